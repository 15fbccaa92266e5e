#include "patch/translate.h"

#include "patch/program_file.h"
#include "ui/message_table.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace patch {

namespace {

// A line, its line end included, must fit the line buffer with its NUL.
constexpr std::size_t kLineBuffer = 100;
constexpr std::size_t kLongestLine = kLineBuffer - 1;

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

// The messages: 17 groups, each after some skipped lines (headings).
struct MessageGroup {
    int skippedBefore;
    int count;
};
constexpr MessageGroup kMessageGroups[] = {
    {0, 1}, {1, 3},  {1, 47}, {1, 3}, {2, 2}, {3, 4}, {1, 4}, {2, 3}, {3, 2},
    {1, 3}, {1, 12}, {1, 3},  {2, 2}, {1, 7}, {1, 2}, {2, 2}, {1, 5},
};

[[noreturn]] void refuse(const std::string& why)
{
    failPatch(why + "\nNothing was changed.\n");
}

std::vector<std::string> splitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Reads the translation file whole and refuses, before anything is written,
// a file that the layout cannot take: not an NLS file, too few lines, a
// line the line buffer cannot hold, letter lines without their letters.
TranslationFile readTranslationFile(const std::string& name)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
    if (!file)
        failPatch("Language not found\n");
    std::string bytes;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get()))
        bytes.append(chunk, n);
    if (std::ferror(file.get()))
        failPatch("Language not found\n");

    TranslationFile translation{splitLines(bytes)};
    const std::vector<std::string>& lines = translation.lines;
    if (lines.empty() || lines[0].compare(0, menusMarker().size(), menusMarker()) != 0)
        failPatch("Canceled, not an NLS file.\n");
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
