#include "patch/patch_fixture.h"

#include "patch/program_file.h"
#include "patch/translate.h"
#include "ui/message_table.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace patchtest {
namespace {

// The menu slot widths in file order.
std::vector<std::size_t> menuWidths()
{
    std::vector<std::size_t> widths;
    for (int n = 0; n < ui::kMenuLineCount; ++n)
        widths.push_back(ui::menuSlotSize(n));
    return widths;
}

std::vector<std::string> menuTexts(std::string_view file)
{
    std::vector<std::string> texts;
    std::size_t offset = 0;
    for (std::size_t width : menuWidths()) {
        texts.push_back(slotTexts(file, Table::Menus, width, 1, offset)[0]);
        offset += width;
    }
    return texts;
}

template <typename Text>
std::vector<std::string> programTexts(int count, Text text)
{
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n)
        texts.emplace_back(text(n));
    return texts;
}

// The bytes that follow a letter table's marker ('>' included).
std::string lettersAfterMarker(std::string_view file, Table table, std::size_t count)
{
    const std::string_view bytes = tableBytes(table);
    const std::string_view marker = bytes.substr(0, bytes.find('>') + 1);
    return std::string(file.substr(file.find(marker) + marker.size(), count));
}

// Line numbers (1-based) of the layout for the first slot of each area.
constexpr int kFirstMenuLine = 2;
constexpr int kFirstNarrowMenuLine = 20;
constexpr int kFirstHelpLine = 71;
constexpr int kFirstMessageLine = 114;
constexpr int kIndexLettersLine = 69;
constexpr int kAnswerLettersLine = 244;

TEST_F(PatchTest, EnglishTranslationChangesNoTextAndTranslatingTwiceChangesNothingMore)
{
    writeProgram(fullProgram());
    const fs::path english = writeTranslation(englishLines());
    ASSERT_EQ(englishLines().size(), 244u);

    const Ending first = translate(english);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.output, "");
    const std::string once = readHostFile(program_);
    EXPECT_EQ(menuTexts(once), programTexts(ui::kMenuLineCount, ui::menuLine));
    EXPECT_EQ(slotTexts(once, Table::Help, 75, 41), programTexts(ui::kHelpLineCount, ui::helpLine));
    EXPECT_EQ(slotTexts(once, Table::Messages, 70, 105), programTexts(ui::kMessageCount, ui::message));
    EXPECT_EQ(lettersAfterMarker(once, Table::IndexLetters, 28), "BRQ-IALQ-AULQ-NKQ-UCISQ-NSQ" + std::string(1, '\0'));
    EXPECT_EQ(lettersAfterMarker(once, Table::AnswerLetters, 12), "Q-S-C-A-Y-N\r");
    EXPECT_EQ(once.size(), fullProgram().size());

    EXPECT_EQ(translate(english).code, 0);
    EXPECT_EQ(readHostFile(program_), once);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(PatchTest, TextsAreCutToTheirSlotAndAnEmptyLineGivesAnEmptyText)
{
    writeProgram(fullProgram());
    std::vector<std::string> lines = englishLines();
    const std::string fits(74, 'F');
    lines[kFirstMenuLine - 1] = fits + "\r\n";
    lines[kFirstMenuLine] = std::string(80, 'L') + "\r\n";
    lines[kFirstNarrowMenuLine - 1] = std::string(40, 'n') + "\r\n";
    lines[kFirstHelpLine - 1] = "\r\n";
    lines[kFirstHelpLine] = "\n";  // shorter than a line end: still empty
    lines[kFirstMessageLine - 1] =
        "Bitte eine Taste dr\x81"
        "cken\r\n";
    ASSERT_EQ(translate(writeTranslation(lines)).code, 0);

    const std::string file = readHostFile(program_);
    const std::vector<std::string> menus = menuTexts(file);
    EXPECT_EQ(menus[0], fits);
    EXPECT_EQ(menus[1], std::string(74, 'L'));
    EXPECT_EQ(menus[18], std::string(30, 'n'));
    const std::vector<std::string> help = slotTexts(file, Table::Help, 75, 2);
    EXPECT_EQ(help[0], "");
    EXPECT_EQ(help[1], "");
    EXPECT_EQ(slotTexts(file, Table::Messages, 70, 1)[0],
              "Bitte eine Taste dr\x81"
              "cken");
    // The slot's last byte stays its NUL, also when the text fills the slot.
    const std::size_t firstSlot = file.find(tableBytes(Table::Menus).substr(0, 24)) + 24;
    EXPECT_EQ(file[firstSlot + 74], '\0');
    EXPECT_EQ(file[firstSlot + 75 + 74], '\0');
}

TEST_F(PatchTest, LettersAreTakenByPosition)
{
    writeProgram(fullProgram());
    std::vector<std::string> lines = englishLines();
    // The text before the letters is not compared.
    lines[kIndexLettersLine - 1] = std::string(32, '*') + "SZE-IADE-ANDE-NKE-BNISE-NSE\r\n";
    lines[kAnswerLettersLine - 1] = std::string(46, '#') + "E-U-W-A-J-N\r\n";
    ASSERT_EQ(translate(writeTranslation(lines)).code, 0);
    const std::string file = readHostFile(program_);
    EXPECT_EQ(lettersAfterMarker(file, Table::IndexLetters, 27), "SZE-IADE-ANDE-NKE-BNISE-NSE");
    EXPECT_EQ(lettersAfterMarker(file, Table::AnswerLetters, 12), "E-U-W-A-J-N\r");
}

// Each table with its marker straddling a 2048-byte window edge (the next
// window starts the marker's length before the end of the last), or
// starting right at one.
TEST_F(PatchTest, MarkersCutByAWindowEdgeAreFound)
{
    for (const std::size_t cut : {1u, 10u, 22u, 0u}) {
        SCOPED_TRACE(cut);
        writeProgram(programBytes({{Table::Menus, 2048 - cut},
                                   {Table::IndexLetters, 3 * 2048 - 2 * 23 - cut},
                                   {Table::Help, 6 * 2048 - cut},
                                   {Table::Messages, 12 * 2048 - cut},
                                   {Table::AnswerLetters, 20 * 2048 - cut},
                                   {Table::Colours, 22 * 2048 - cut}}));
        std::vector<std::string> lines = englishLines();
        lines[kFirstMenuLine - 1] = "first menu line\r\n";
        lines[kFirstHelpLine - 1] = "first help line\r\n";
        lines[kFirstMessageLine - 1] = "first message\r\n";
        lines[kIndexLettersLine - 1] = std::string(32, ' ') + "SZE-IADE-ANDE-NKE-BNISE-NSE\r\n";
        lines[kAnswerLettersLine - 1] = std::string(46, ' ') + "E-U-W-A-J-N\r\n";
        ASSERT_EQ(translate(writeTranslation(lines)).code, 0);
        const std::string file = readHostFile(program_);
        EXPECT_EQ(menuTexts(file)[0], "first menu line");
        EXPECT_EQ(slotTexts(file, Table::Help, 75, 1)[0], "first help line");
        EXPECT_EQ(slotTexts(file, Table::Messages, 70, 1)[0], "first message");
        EXPECT_EQ(lettersAfterMarker(file, Table::IndexLetters, 27), "SZE-IADE-ANDE-NKE-BNISE-NSE");
        EXPECT_EQ(lettersAfterMarker(file, Table::AnswerLetters, 11), "E-U-W-A-J-N");
    }
}

TEST_F(PatchTest, AMarkerRightBehindAPartialOneIsFound)
{
    // "NNLS-..." and "NLS-SUPPORT-BEGIN-MENNLS-SUPPORT-BEGIN-MENUS": the scan
    // goes on after the partial match's first byte, not after its mismatch.
    const std::string_view menus = tableBytes(Table::Menus);
    std::string bytes = fullProgram();
    const std::size_t at = bytes.find(menus.substr(0, 23));
    bytes.insert(at, std::string(menus.substr(0, 21)) + "N");
    const std::string_view colours = tableBytes(Table::Colours);
    bytes.insert(bytes.find(colours.substr(0, 11)), "PATC");
    writeProgram(bytes);
    std::vector<std::string> lines = englishLines();
    lines[kFirstMenuLine - 1] = "found\r\n";
    ASSERT_EQ(translate(writeTranslation(lines)).code, 0);
    EXPECT_EQ(menuTexts(readHostFile(program_))[0], "found");
}

TEST_F(PatchTest, PatchedFileKeepsItsModeAndReplacesTheOldOne)
{
    writeProgram(fullProgram());
    struct stat before { };
    ASSERT_EQ(::stat(program_.c_str(), &before), 0);
    ASSERT_EQ(translate(writeTranslation(englishLines())).code, 0);
    struct stat after { };
    ASSERT_EQ(::stat(program_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino);  // a running program keeps its old file
    EXPECT_TRUE(folderNames().empty());
}

struct Refusal {
    const char* name;
    std::function<std::vector<std::string>()> lines;
    std::string output;
};

// Translation files the patch refuses before it writes anything.
TEST_F(PatchTest, RefusedTranslationFilesLeaveTheProgramUntouched)
{
    const std::vector<Refusal> refusals = {
        {"foreign",
         [] {
             return std::vector<std::string>{"hello\r\n", "world\r\n"};
         },
         "Canceled, not an NLS file.\n"},
        {"empty", [] { return std::vector<std::string>{}; }, "Canceled, not an NLS file.\n"},
        {"short",
         [] {
             std::vector<std::string> lines = englishLines();
             lines.resize(243);
             return lines;
         },
         "The translation file has 243 lines; the layout needs 244.\nNothing was changed.\n"},
        {"long line",
         [] {
             std::vector<std::string> lines = englishLines();
             lines[150] = std::string(98, 'x') + "\r\n";
             return lines;
         },
         "Line 151 of the translation file is longer than 99 characters.\nNothing was changed.\n"},
        {"index letters cut",
         [] {
             std::vector<std::string> lines = englishLines();
             lines[kIndexLettersLine - 1] = "NLS-SUPPORT-MENU-INDEX-LETTER==>BRQ\r\n";
             return lines;
         },
         "Line 69 of the translation file ends before its 27 index letters (characters 33 to 59).\n"
         "Nothing was changed.\n"},
        {"answer letters cut",
         [] {
             std::vector<std::string> lines = englishLines();
             lines[kAnswerLettersLine - 1] = "NLS-SUPPORT-QUIT-SKIP-CONTINUE-ABORT-YES-NO==>Q-S-C";
             return lines;
         },
         "Line 244 of the translation file ends before its answer letters (characters 47 to 57).\n"
         "Nothing was changed.\n"},
    };
    const std::string original = fullProgram();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        writeProgram(original);
        const Ending ending = translate(writeTranslation(refusal.lines()));
        EXPECT_EQ(ending.code, 255);
        EXPECT_EQ(ending.output, refusal.output);
        EXPECT_EQ(readHostFile(program_), original);
        EXPECT_TRUE(folderNames().empty());
    }
}

TEST_F(PatchTest, MissingProgramOrTranslationFile)
{
    const fs::path english = writeTranslation(englishLines());
    Ending ending = translate(english);
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "Program File QELVORAN.EXE not found\n");

    writeProgram(fullProgram());
    ending = translate(folder_ / "missing.nls");
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "Language not found\n");
    EXPECT_EQ(readHostFile(program_), fullProgram());
}

TEST_F(PatchTest, AMissingMarkerNamesItAndChangesNothing)
{
    // The help section is missing: the menus and index letters before it are
    // not written either, since the copy is thrown away.
    const std::string original = programBytes({{Table::Menus, 100},
                                               {Table::IndexLetters, 4000},
                                               {Table::Messages, 6000},
                                               {Table::AnswerLetters, 14000},
                                               {Table::Colours, 15000}});
    writeProgram(original);
    std::vector<std::string> lines = englishLines();
    lines[kFirstMenuLine - 1] = "changed\r\n";
    const Ending ending = translate(writeTranslation(lines));
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "NLS marker not found translation process canceled\nthe marker is =>" +
                                 std::string(patch::helpMarker()) + "\n");
    EXPECT_EQ(readHostFile(program_), original);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(PatchTest, ATextThatWouldRepeatAMarkerIsRefused)
{
    // The colour table lies after the messages here: a message holding its
    // marker would take the next colour patch to the wrong place.
    const std::string original = programBytes({{Table::Menus, 100},
                                               {Table::IndexLetters, 4000},
                                               {Table::Help, 5000},
                                               {Table::Messages, 9000},
                                               {Table::AnswerLetters, 17000},
                                               {Table::Colours, 18000}});
    writeProgram(original);
    std::vector<std::string> lines = englishLines();
    lines[kFirstMessageLine - 1] = std::string(patch::colourMarker()) + "\r\n";
    const Ending ending = translate(writeTranslation(lines));
    EXPECT_EQ(ending.code, 255);
    EXPECT_NE(ending.output.find(std::string(patch::colourMarker()) + " is no longer there once"), std::string::npos);
    EXPECT_NE(ending.output.find(program_.string() + " is unchanged."), std::string::npos);
    EXPECT_EQ(readHostFile(program_), original);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(PatchTest, AFullDiskDuringTheCopyLeavesTheProgramUntouched)
{
    // A file size limit makes the copy's writes fail part way, as a full
    // disk does.
    const std::string original = fullProgram();
    writeProgram(original);
    const fs::path english = writeTranslation(englishLines());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Ending ending = translate(english);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output.rfind("Cannot write the patched copy of " + program_.string() + ": ", 0), 0u)
        << ending.output;
    EXPECT_NE(ending.output.find(program_.string() + " is unchanged."), std::string::npos);
    EXPECT_EQ(readHostFile(program_), original);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(PatchTest, AFolderTheUserCannotWriteToIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to any folder; the end-to-end test runs this case as another user";
    const std::string original = fullProgram();
    writeProgram(original);
    const fs::path english = writeTranslation(englishLines());
    fs::permissions(folder_, static_cast<fs::perms>(0555));
    const Ending ending = translate(english);
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output.rfind("Cannot write the patched program beside " + program_.string(), 0), 0u)
        << ending.output;
    EXPECT_EQ(readHostFile(program_), original);
}

}  // namespace
}  // namespace patchtest
