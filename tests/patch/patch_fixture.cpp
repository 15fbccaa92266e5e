#include "patch/patch_fixture.h"

#include "patch/translate.h"
#include "state/give_up.h"
#include "ui/color_table.h"
#include "ui/message_table.h"

namespace patchtest {

std::string_view tableBytes(Table table)
{
    switch (table) {
    case Table::Menus: return ui::menusSectionBytes();
    case Table::IndexLetters: return ui::indexLettersBytes();
    case Table::Help: return ui::helpSectionBytes();
    case Table::Messages: return ui::messagesSectionBytes();
    case Table::AnswerLetters: return ui::answerLettersBytes();
    case Table::Colours: return ui::colorTableBytes();
    }
    return {};
}

std::vector<std::string> englishLines()
{
    const std::string text = readHostFile(fs::path(QELV_SOURCE_DIR) / "examples" / "english.nls");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    // Adds no line ends, so a test decides for each line whether it ends in CR LF, LF or nothing.
    for (const std::string& line : lines)
        text += line;
    return text;
}

void PatchTest::SetUp()
{
    VirtualPc::SetUp();
    fs::create_directories(folder_);
}

std::string PatchTest::programBytes(const std::vector<std::pair<Table, std::size_t>>& layout)
{
    // Filler that holds no marker: a repeating run of printable bytes and
    // zeros, as an executable's other data would look.
    std::string bytes;
    const auto fillTo = [&bytes](std::size_t size) {
        // Positions divisible by 7 get a zero and the others a letter from a to w: position 1
        // gives b, and so does position 24.
        while (bytes.size() < size)
            bytes += static_cast<char>(bytes.size() % 7 == 0 ? 0 : 'a' + bytes.size() % 23);
    };
    for (const auto& [table, offset] : layout) {
        fillTo(offset);
        // Puts the table exactly at its offset: if the previous table ran past it, that table's
        // tail is cut, otherwise nothing changes.
        bytes.resize(offset);
        bytes += tableBytes(table);
    }
    fillTo(bytes.size() + 3000);
    return bytes;
}

std::string PatchTest::fullProgram()
{
    // The order differs from the translation file, where the menus come first and the answer
    // letters last, so a patch has to find each table by its marker.
    return programBytes({{Table::Colours, 5000},
                         {Table::AnswerLetters, 9000},
                         {Table::IndexLetters, 12000},
                         {Table::Messages, 15000},
                         {Table::Help, 25000},
                         {Table::Menus, 30000}});
}

fs::path PatchTest::writeProgram(std::string_view bytes)
{
    writeHostFile(program_, bytes);
    fs::permissions(program_, static_cast<fs::perms>(0751));
    return program_;
}

fs::path PatchTest::writeTranslation(const std::vector<std::string>& lines)
{
    const fs::path path = folder_ / "texts.nls";
    writeHostFile(path, joinLines(lines));
    return path;
}

Ending PatchTest::run(const std::function<void()>& patch)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = 0;
    try {
        patch();
    } catch (const app::ProgramExit& exit) {
        code = exit.code;
    }
    std::string output = ::testing::internal::GetCapturedStdout();
    return {code, std::move(output), ::testing::internal::GetCapturedStderr()};
}

Ending PatchTest::translate(const fs::path& translation)
{
    return run([&] { patch::TranslateProgramTexts(program_.string(), translation.string()); });
}

std::vector<std::string> PatchTest::folderNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (name != "qelvoran" && name != "texts.nls" && name != "colours.txt")
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> slotTexts(std::string_view file, Table table, std::size_t width, int count,
                                   std::size_t firstSlotOffset)
{
    const std::string_view bytes = tableBytes(table);
    // The marker includes its NUL, so the search position lands on the first slot; with width 75,
    // slot 2 begins 150 bytes further on.
    const std::string_view marker = bytes.substr(0, bytes.find('\0') + 1);
    std::size_t at = file.find(marker) + marker.size() + firstSlotOffset;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i, at += width) {
        const std::string_view slot = file.substr(at, width);
        texts.emplace_back(slot.substr(0, slot.find('\0')));
    }
    return texts;
}

}  // namespace patchtest
