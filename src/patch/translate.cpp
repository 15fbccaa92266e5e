#include "patch/translate.h"

#include "patch/input_file.h"
#include "patch/program_file.h"
#include "patch/screen_room.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "state/give_up.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace patch {

namespace {

// A line, its line end included, must fit the line buffer with its NUL.
constexpr std::size_t kLineBuffer = 100;
constexpr std::size_t kLongestLine = kLineBuffer - 1;
// The layout's lines at their longest, with CR LF beyond the line buffer's
// count: no translation file is larger.
constexpr std::size_t kLargestTranslation = kTranslationLines * (kLongestLine + 2);

// The letter lines: where their letters start (0-based) and how many bytes
// are taken from there.
constexpr int kIndexLettersLine = 69;
constexpr std::size_t kIndexLettersAt = 32;
constexpr std::size_t kIndexLettersCount = 27;
constexpr int kAnswerLettersLine = 244;
constexpr std::size_t kAnswerLettersAt = 46;
constexpr std::size_t kAnswerLettersCount = 11;
constexpr std::size_t kAnswerBytesWritten = 12;  // the letters and the byte after them

struct SlotGroup {
    std::size_t width;
    int count;
};

// The menus section, group by group in file order.
constexpr SlotGroup kMenuGroups[] = {
    {ui::kWideSlot, 18}, {ui::kNarrowSlot, 6}, {ui::kNarrowSlot, 6},  {ui::kNarrowSlot, 5},
    {ui::kWideSlot, 4},  {ui::kWideSlot, 3},   {ui::kNarrowSlot, 24},
};

// Separators of the index letters' six groups, and where each answer
// letter stands, counted from the first letter.
constexpr std::size_t kIndexSeparators[] = {3, 8, 13, 17, 23};
constexpr std::size_t kAnswerLetterCount = 6;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

[[noreturn]] void refuse(const std::string& why)
{
    failPatch(why + "\nNothing was changed.\n");
}

// The same for the reasons beyond the program's own messages, which go to
// the error stream, one a line.
[[noreturn]] void refuseOnErrorStream(const std::vector<std::string>& why)
{
    std::string text;
    for (const std::string& line : why)
        text += line + "\n";
    platform::printAfterScreen(stderr, text + "Nothing was changed.\n");
    app::exitProgram(255);
}

// "Language not found", and on the error stream the file and the reason.
[[noreturn]] void failUnreadable(const std::string& name, const std::string& reason)
{
    platform::printAfterScreen(stderr, "qelvoran: cannot read " + name + ": " + reason + "\n");
    failPatch("Language not found\n");
}

// The lines with their line ends. A line that ends in a line feed alone (as
// editors on Linux write it) gets the carriage return the layout counts on,
// so that its text loses its line end and nothing else.
std::vector<std::string> splitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, next - start));
        std::string& line = lines.back();
        if (line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r'))
            line.insert(line.size() - 1, 1, '\r');
        start = next;
    }
    return lines;
}

// Whether the bytes are UTF-8 with at least one character beyond ASCII
// (code page 437 text with letters beyond ASCII almost never is).
bool looksLikeUtf8(std::string_view bytes)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        if (!platform::decodeStrictUtf8(bytes, i))
            return false;
        beyondAscii = beyondAscii || i - start > 1;
    }
    return beyondAscii;
}

// Refuses a UTF-8 file with the command that converts it, after naming each
// line that holds a character code page 437 lacks (the conversion would stop
// there).
[[noreturn]] void refuseUtf8(const std::string& name, const std::vector<std::string>& lines)
{
    std::vector<std::string> why = {"The translation file looks like UTF-8; the program's texts are code page 437."};
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string lacking;
        for (std::size_t i = 0; i < lines[n].size();) {
            const std::size_t start = i;
            const char32_t c = platform::decodeUtf8(lines[n], i);
            if (platform::unicodeToCp437(c) < 0 && !(n == 0 && start == 0 && c == 0xFEFF))
                lacking += (lacking.empty() ? "" : " ") + lines[n].substr(start, i - start);
        }
        if (!lacking.empty())
            why.push_back("Line " + std::to_string(n + 1) + " holds " + lacking +
                          ", which code page 437 lacks: write it another way.");
    }
    why.push_back("Convert the file with: iconv -f UTF-8 -t CP437 " + name + " > " + name + ".cp437");
    refuseOnErrorStream(why);
}

// The menus compare the upper-cased key with their letters, so a lower-case
// letter selects nothing; each group of the index letters keeps its place.
std::vector<std::string> letterFaults(const std::vector<std::string>& lines)
{
    std::vector<std::string> faults;
    const auto lowerCase = [&](int line, std::size_t at, const char* what) {
        const auto letter = static_cast<std::uint8_t>(lines[line - 1][at]);
        if (ui::upperCase(letter) != letter)
            faults.push_back("Line " + std::to_string(line) + ": the " + what + " letter " +
                             platform::cp437ToUtf8(std::string(1, static_cast<char>(letter))) + " (character " +
                             std::to_string(at + 1) +
                             ") is lower case; keys are compared in upper case, so it would select nothing.");
    };
    const std::string& index = lines[kIndexLettersLine - 1];
    for (std::size_t i = 0; i < kIndexLettersCount; ++i) {
        const bool separator =
            std::find(std::begin(kIndexSeparators), std::end(kIndexSeparators), i) != std::end(kIndexSeparators);
        if (!separator)
            lowerCase(kIndexLettersLine, kIndexLettersAt + i, "menu");
        else if (index[kIndexLettersAt + i] != '-')
            faults.push_back("Line 69: character " + std::to_string(kIndexLettersAt + i + 1) +
                             " must be the - after a group of menu letters; each group keeps its length.");
    }
    for (std::size_t i = 0; i < kAnswerLetterCount; ++i)
        lowerCase(kAnswerLettersLine, kAnswerLettersAt + 2 * i, "answer");
    return faults;
}

// Reads the translation file whole and refuses, before anything is written,
// a file that the layout cannot take: not an NLS file, too few lines, a
// line the line buffer cannot hold, letter lines without their letters.
TranslationFile readTranslationFile(const std::string& name)
{
    const InputFile file = readInputFile(name, kLargestTranslation);
    if (!file.refusal.empty())
        failUnreadable(name, file.refusal);
    const std::string& bytes = file.bytes;

    TranslationFile translation{splitLines(bytes)};
    const std::vector<std::string>& lines = translation.lines;
    const std::string_view first = lines.empty() ? std::string_view() : std::string_view(lines[0]);
    const bool marked = first.starts_with(menusMarker());
    if (!marked && !first.starts_with(std::string(kByteOrderMark) + std::string(menusMarker())))
        failPatch("Canceled, not an NLS file.\n");
    if (!marked || looksLikeUtf8(bytes))
        refuseUtf8(name, lines);
    if (lines.size() < kTranslationLines)
        refuse("The translation file has " + std::to_string(lines.size()) + " lines; the layout needs " +
               std::to_string(kTranslationLines) + ".");
    for (int i = 0; i < kTranslationLines; ++i) {
        if (lines[i].size() > kLongestLine)
            refuse("Line " + std::to_string(i + 1) + " of the translation file is longer than " +
                   std::to_string(kLongestLine) + " characters.");
    }
    if (lines[kIndexLettersLine - 1].size() < kIndexLettersAt + kIndexLettersCount)
        refuse("Line 69 of the translation file ends before its 27 index letters (characters 33 to 59).");
    if (lines[kAnswerLettersLine - 1].size() < kAnswerLettersAt + kAnswerLettersCount)
        refuse("Line 244 of the translation file ends before its answer letters (characters 47 to 57).");
    if (const std::vector<std::string> faults = letterFaults(lines); !faults.empty())
        refuseOnErrorStream(faults);
    if (const std::vector<std::string> faults = textsTooWide(lines); !faults.empty())
        refuseOnErrorStream(faults);
    return translation;
}

void skipLines(TranslationFile& translation, int count)
{
    for (int i = 0; i < count; ++i)
        translation.readLine();
}

// count bytes of the next line from position at; a line end missing from
// the last line reads as a NUL, as the line buffer holds there.
void writeLetters(TranslationFile& translation, std::size_t at, std::size_t count, ProgramCopy& file)
{
    std::string letters = translation.readLine().substr(at, count);
    letters.resize(count, '\0');
    file.write(letters.data(), letters.size());
}

}  // namespace

void WriteTextSlots(std::size_t width, int count, ProgramCopy& file, TranslationFile& translation)
{
    // One buffer for the group, blank at first: the bytes of a slot after
    // its text's NUL are what earlier lines left there. Nothing reads them.
    std::array<char, kLineBuffer> buffer;
    buffer.fill(' ');
    for (int i = 0; i < count; ++i) {
        const std::string& line = translation.readLine();
        std::memcpy(buffer.data(), line.data(), line.size());
        buffer[line.size()] = '\0';
        buffer[line.size() >= 2 ? line.size() - 2 : 0] = '\0';  // the line end goes
        buffer[width - 1] = '\0';
        file.write(buffer.data(), width);
    }
}

void TranslateProgramTexts(const std::string& programPath, const std::string& translationName)
{
    const ProgramFile program = OpenProgramFile(programPath);
    TranslationFile translation = readTranslationFile(translationName);
    SearchBuffer buffer;
    ProgramCopy copy(program);

    FindMarker(buffer, menusMarker(), copy);
    translation.readLine();  // line 1, the marker, checked on reading
    for (const SlotGroup& group : kMenuGroups)
        WriteTextSlots(group.width, group.count, copy, translation);

    skipLines(translation, 1);  // line 68
    FindMarker(buffer, indexLettersMarker(), copy);
    writeLetters(translation, kIndexLettersAt, kIndexLettersCount, copy);

    FindMarker(buffer, helpMarker(), copy);
    skipLines(translation, 1);  // line 70
    WriteTextSlots(ui::kWideSlot, ui::kHelpLineCount, copy, translation);

    skipLines(translation, 1);  // line 112
    FindMarker(buffer, messagesMarker(), copy);
    skipLines(translation, 1);  // line 113
    for (const MessageGroup& group : kMessageGroups) {
        skipLines(translation, group.skippedBefore);
        WriteTextSlots(ui::kMessageSlot, group.count, copy, translation);
    }

    skipLines(translation, 1);  // line 243
    FindMarker(buffer, answerLettersMarker(), copy);
    writeLetters(translation, kAnswerLettersAt, kAnswerBytesWritten, copy);

    copy.replaceProgram();
}

}  // namespace patch
