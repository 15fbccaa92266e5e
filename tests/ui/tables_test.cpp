// The text and colour tables as they lie in the built executable: each
// marker exactly once, each section right behind it in the fixed layout, the
// texts in code page 437.
#include "platform/cp437.h"
#include "ui/color_table.h"
#include "ui/message_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The markers are assembled at run time from pieces, so that this test adds
// no further copy of a whole marker to the executable it searches.
std::string piece(std::string a, std::string_view b)
{
    return a.append(b);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int occurrences(const std::string& haystack, const std::string& needle)
{
    int count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

std::string cp437(std::string_view utf8)
{
    return platform::utf8ToCp437(utf8);
}

// The executables to check: the shipped program, which the patch mode
// searches, and this test itself (it links the tables like any program of
// the project).
std::vector<std::filesystem::path> executables()
{
    return {std::filesystem::path(QELV_BINARY_DIR) / "qelvoran", std::filesystem::read_symlink("/proc/self/exe")};
}

struct Section {
    std::string name;
    std::string marker;  // the search text
    std::string_view bytes;  // the table in memory, marker included
};

std::vector<Section> sections()
{
    const std::string nls = "NLS-SUPPORT-";
    return {
        {"menus", piece(nls, "BEGIN-MENUS") + '\0', ui::menusSectionBytes()},
        {"help", piece(nls, "BEGIN-HELPMSGS") + '\0', ui::helpSectionBytes()},
        {"messages", piece(nls, "BEGIN-ZMSGS") + '\0', ui::messagesSectionBytes()},
        {"index letters", piece(nls, "MENU-INDEX-LETTER=="), ui::indexLettersBytes()},
        {"answer letters", piece(nls, "QUIT-SKIP-CONTINUE-ABORT-YES-NO=="), ui::answerLettersBytes()},
        {"colours", piece("PATCH-", "COLOR") + '\0', ui::colorTableBytes()},
    };
}

TEST(TablesInExecutable, EachMarkerOnceWithItsTableBehindIt)
{
    for (const auto& path : executables()) {
        SCOPED_TRACE(path.string());
        const std::string file = readFile(path);
        ASSERT_FALSE(file.empty()) << "cannot read " << path << " (is it built?)";
        for (const Section& section : sections()) {
            SCOPED_TRACE(section.name);
            EXPECT_EQ(occurrences(file, section.marker), 1);
            const auto at = file.find(section.marker);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(file.substr(at, section.bytes.size()), section.bytes);
        }
    }
}

TEST(TablesInExecutable, SectionLayout)
{
    // Marker with its NUL, then the slots without gaps.
    EXPECT_EQ(ui::menusSectionBytes().size(), 24u + 18 * 75 + 6 * 31 + 6 * 31 + 5 * 31 + 4 * 75 + 3 * 75 + 24 * 31);
    EXPECT_EQ(ui::helpSectionBytes().size(), 27u + 41 * 75);
    EXPECT_EQ(ui::messagesSectionBytes().size(), 24u + 105 * 70);

    const std::string_view menus = ui::menusSectionBytes();
    std::size_t at = 24;
    for (int n = 0; n < ui::kMenuLineCount; ++n) {
        SCOPED_TRACE(n);
        const std::size_t size = ui::menuSlotSize(n);
        const bool wide = n < 18 || (n >= 35 && n <= 41);
        EXPECT_EQ(size, wide ? 75u : 31u);
        EXPECT_EQ(menus.substr(at, ui::menuLine(n).size()), ui::menuLine(n));
        EXPECT_EQ(menus[at + size - 1], '\0');  // the slot's last byte
        at += size;
    }
    EXPECT_EQ(at, menus.size());

    const std::string_view messages = ui::messagesSectionBytes();
    EXPECT_EQ(messages.substr(24 + 104 * 70, 23), std::string_view("Invalid batch command.\0", 23));
    const std::string_view help = ui::helpSectionBytes();
    EXPECT_EQ(help.substr(27 + 40 * 75, ui::helpLine(40).size()), ui::helpLine(40));
    // Help line 34 fills its slot: 74 characters, the 75th byte its NUL.
    EXPECT_EQ(ui::helpLine(34).size(), 74u);
    EXPECT_EQ(help[27 + 34 * 75 + 74], '\0');

    EXPECT_EQ(ui::indexLettersBytes().substr(31), std::string_view(">BRQ-IALQ-AULQ-NKQ-UCISQ-NSQ\0", 29));
    EXPECT_EQ(ui::answerLettersBytes().substr(45), ">Q-S-C-A-Y-N\r");  // no NUL follows
}

TEST(MessageTable, TextsInCodePage437)
{
    struct Case {
        std::string_view (*table)(int);
        int n;
        std::string_view utf8;
    };
    const Case cases[] = {
        {ui::menuLine, 0, "╔═══════════════════════════════════════════════════════╗"},
        {ui::menuLine, 1, "║  Backup               Retrieve                 Quit   ║"},
        {ui::menuLine, 17, "╚═══════════════════════════════════════════════════════╝"},
        {ui::menuLine, 32, "║ Krimp  ║"},
        {ui::menuLine, 36, "║   <==Which drive do you wish to copy from?║"},
        {ui::menuLine, 42, "┌───────────────────────┐"},
        {ui::menuLine, 44, "│ QELVORAN    Vers 1.00 │"},
        {ui::menuLine, 64, "║     <== Year 1980-2099║"},
        {ui::helpLine, 0, "Make a copy of files on disk."},
        {ui::helpLine, 26, "Use space bar to mark/unmark a file, ↑ and ↓ key to scroll list."},
        {ui::helpLine, 34, "            F2= Save    F3= Quit     F4= New Tree             F6= Add item"},
        {ui::helpLine, 40, "Add annotation to the file highlighted below."},
        {ui::message, 0, "Press any key to continue.."},
        {ui::message, 47, "Memory full - exit program immediately."},
        {ui::message, 72, "          (Press <ESC> to abort function)"},
        {ui::message, 104, "Invalid batch command."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(c.table(c.n), cp437(c.utf8));
    }
    // ↑ and ↓ are the code page's 18h and 19h; the box corners C9h and BBh.
    EXPECT_NE(ui::helpLine(26).find("\x18 and \x19"), std::string_view::npos);
    EXPECT_EQ(ui::menuLine(0).front(), '\xC9');
    EXPECT_EQ(ui::menuLine(0).back(), '\xBB');
}

TEST(MessageTable, EveryLineOfABoxHasTheFirstLinesLength)
{
    // Boxes are drawn line by line with the first line's length.
    const std::pair<int, int> boxes[] = {{0, 17},  {18, 23}, {24, 29}, {30, 34}, {35, 38},
                                         {39, 41}, {42, 48}, {49, 55}, {56, 60}, {61, 65}};
    for (const auto& [first, last] : boxes) {
        for (int n = first; n <= last; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(ui::menuLine(n).size(), ui::menuLine(first).size());
        }
    }
    EXPECT_EQ(ui::menuLine(0).size(), 57u);
}

TEST(MessageTable, LettersByMenuAndByMeaning)
{
    const std::string_view groups[] = {"BRQ", "IALQ", "AULQ", "NKQ", "UCISQ", "NSQ"};
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(ui::indexLetters(m), groups[m]);
    EXPECT_EQ(ui::answerLetter(ui::Answer::Quit), 'Q');
    EXPECT_EQ(ui::answerLetter(ui::Answer::Skip), 'S');
    EXPECT_EQ(ui::answerLetter(ui::Answer::Continue), 'C');
    EXPECT_EQ(ui::answerLetter(ui::Answer::Abort), 'A');
    EXPECT_EQ(ui::answerLetter(ui::Answer::Yes), 'Y');
    EXPECT_EQ(ui::answerLetter(ui::Answer::No), 'N');
}

TEST(ColorTable, ShippedEntriesAndNames)
{
    const std::uint8_t shipped[] = {0x07, 0x70, 0x07, 0x70, 0x07, 0x07, 0x78, 0x78, 0x07, 0x07, 0x07, 0x07,
                                    0x07, 0x70, 0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x70,
                                    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x70, 0x0F, 0x70};
    for (int n = 0; n < ui::kColorEntryCount; ++n)
        EXPECT_EQ(ui::colorEntry(n), shipped[n]) << n;
    EXPECT_EQ(ui::colorTableBytes().size(), 12u + 34);
    EXPECT_EQ(ui::kColorNamesAndKeys[0], "BLACK");
    EXPECT_EQ(ui::kColorNamesAndKeys[15], "WHITE");
    EXPECT_EQ(ui::kColorNamesAndKeys[16 + ui::COLORMAINBODY], "COLORMAINBODY");
    EXPECT_EQ(ui::kColorNamesAndKeys[16 + ui::MONOINVCURPATHTREE], "MONOINVCURPATHTREE");
}

}  // namespace
