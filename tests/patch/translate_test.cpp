#include "patch/patch_fixture.h"

#include "patch/program_file.h"
#include "patch/translate.h"
#include "platform/cp437.h"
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
        // The menu slots differ in width, so each is read alone at an offset that is the sum of
        // the widths before it.
        texts.push_back(slotTexts(file, Table::Menus, width, 1, offset)[0]);
        offset += width;
    }
    return texts;
}

// Expected texts come from the running executable through its own accessors, so the tests need not
// spell them out.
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
    // The letters follow directly on the '>', so the marker is cut there and not at a NUL as in
    // slotTexts.
    const std::string_view marker = bytes.substr(0, bytes.find('>') + 1);
    return std::string(file.substr(file.find(marker) + marker.size(), count));
}

// Line numbers (1-based) of the layout for the first slot of each area.
using patch::kFirstHelpLine;
using patch::kFirstMenuLine;
using patch::kFirstMessageLine;
constexpr int kFirstNarrowMenuLine = 20;
constexpr int kIndexLettersLine = 69;
constexpr int kAnswerLettersLine = 244;

// A recognisable first line of the main box, as wide as the English one
// (the box's other lines and the message area take their width from it).
std::string mainBoxTop(std::string_view text)
{
    return std::string(text) + std::string(ui::menuLine(0).size() - text.size(), '=');
}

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

// Texts the screen does not show (help lines 19 to 22, the messages only
// printed on the terminal) and the first line of a box have only their slot.
TEST_F(PatchTest, TextsAreCutToTheirSlotAndAnEmptyLineGivesAnEmptyText)
{
    writeProgram(fullProgram());
    std::vector<std::string> lines = englishLines();
    const std::string fits(74, 'F');
    lines[kFirstHelpLine + 19 - 1] = fits + "\r\n";
    lines[kFirstHelpLine + 20 - 1] = std::string(80, 'L') + "\r\n";
    lines[kFirstNarrowMenuLine - 1] = std::string(40, 'n') + "\r\n";
    lines[kFirstHelpLine - 1] = "\r\n";
    lines[kFirstHelpLine] = "\n";  // shorter than a line end: still empty
    lines[kFirstMessageLine - 1] =
        "Bitte eine Taste dr\x81"
        "cken\r\n";
    ASSERT_EQ(translate(writeTranslation(lines)).code, 0);

    const std::string file = readHostFile(program_);
    EXPECT_EQ(menuTexts(file)[18], std::string(30, 'n'));
    const std::vector<std::string> help = slotTexts(file, Table::Help, 75, 21);
    EXPECT_EQ(help[0], "");
    EXPECT_EQ(help[1], "");
    EXPECT_EQ(help[19], fits);
    EXPECT_EQ(help[20], std::string(74, 'L'));
    EXPECT_EQ(slotTexts(file, Table::Messages, 70, 1)[0],
              "Bitte eine Taste dr\x81"
              "cken");
    // The slot's last byte stays its NUL, also when the text fills the slot.
    const std::size_t firstSlot = file.find(tableBytes(Table::Help).substr(0, 27)) + 27;
    EXPECT_EQ(file[firstSlot + 19 * 75 + 74], '\0');
    EXPECT_EQ(file[firstSlot + 20 * 75 + 74], '\0');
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
        lines[kFirstMenuLine - 1] = mainBoxTop("first menu line") + "\r\n";
        lines[kFirstHelpLine - 1] = "first help line\r\n";
        lines[kFirstMessageLine - 1] = "first message\r\n";
        lines[kIndexLettersLine - 1] = std::string(32, ' ') + "SZE-IADE-ANDE-NKE-BNISE-NSE\r\n";
        lines[kAnswerLettersLine - 1] = std::string(46, ' ') + "E-U-W-A-J-N\r\n";
        ASSERT_EQ(translate(writeTranslation(lines)).code, 0);
        const std::string file = readHostFile(program_);
        EXPECT_EQ(menuTexts(file)[0], mainBoxTop("first menu line"));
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
    lines[kFirstMenuLine - 1] = mainBoxTop("found") + "\r\n";
    ASSERT_EQ(translate(writeTranslation(lines)).code, 0);
    EXPECT_EQ(menuTexts(readHostFile(program_))[0], mainBoxTop("found"));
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
    std::string output;  // the program's own messages
    std::string errors = {};  // the reasons beyond them
};

// The English lines with line n (1-based) replaced.
std::vector<std::string> englishWith(int n, const std::string& line)
{
    std::vector<std::string> lines = englishLines();
    lines[n - 1] = line;
    return lines;
}

// The English file as UTF-8, with line n (1-based) replaced by utf8Line.
std::string englishAsUtf8With(int n, const std::string& utf8Line)
{
    std::string text;
    const std::vector<std::string> lines = englishLines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += i + 1 == static_cast<std::size_t>(n)
                    ? utf8Line
                    : platform::cp437ToUtf8(lines[i].substr(0, lines[i].size() - 2)) + "\r\n";
    return text;
}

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
        // Each text against the room of its place on the screen.
        {"a help line wider than the help line", [] { return englishWith(71, std::string(53, 'h') + "\r\n"); }, "",
         "Line 71 of the translation file has 53 characters; the help line has room for 52.\nNothing was changed.\n"},
        {"a message on the log line with what follows it",
         [] { return englishWith(136, "Source and target cannot ever be on the same drive.\r\n"); }, "",
         "Line 136 of the translation file has 51 characters; the log line has room for 46 (48, less 2 for what the "
         "program writes with it).\nNothing was changed.\n"},
        {"two messages of one row",
         [] {
             std::vector<std::string> lines = englishWith(121, std::string(30, 'f') + "\r\n");
             lines[121] = std::string(20, 't') + "\r\n";
             return lines;
         },
         "",
         "Lines 121 and 122 of the translation file have 50 characters together; the message area has room for 43 "
         "(51, less 8 for what the program writes with them).\nNothing was changed.\n"},
        {"a box line wider than its first line", [] { return englishWith(21, "\xBA Incremental     \xBA\r\n"); }, "",
         "Line 21 of the translation file has 19 characters; its box is 18 wide, the length of its first line, line "
         "20.\nNothing was changed.\n"},
        {"a main box wider than the screen", [] { return englishWith(2, std::string(71, '\xCD') + "\r\n"); }, "",
         "Line 2 of the translation file has 71 characters; the main box, which it begins, has room for 70 from its "
         "column on the screen.\nNothing was changed.\n"},
        // The letters the menus and prompts compare keys with.
        {"a lower-case menu letter",
         [] { return englishWith(69, "NLS-SUPPORT-MENU-INDEX-LETTER==>BRQ-iALQ-AULQ-NKQ-UCISQ-NSQ\r\n"); }, "",
         "Line 69: the menu letter i (character 37) is lower case; keys are compared in upper case, so it would "
         "select nothing.\nNothing was changed.\n"},
        {"a group of menu letters one longer",
         [] { return englishWith(69, "NLS-SUPPORT-MENU-INDEX-LETTER==>BRQI-ALQ-AULQ-NKQ-UCISQ-NSQ\r\n"); }, "",
         "Line 69: character 36 must be the - after a group of menu letters; each group keeps its length.\n"
         "Nothing was changed.\n"},
        {"a lower-case answer letter",
         [] { return englishWith(244, "NLS-SUPPORT-QUIT-SKIP-CONTINUE-ABORT-YES-NO==>Q-S-C-A-y-N\r\n"); }, "",
         "Line 244: the answer letter y (character 55) is lower case; keys are compared in upper case, so it would "
         "select nothing.\nNothing was changed.\n"},
    };
    const std::string original = fullProgram();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        writeProgram(original);
        const Ending ending = translate(writeTranslation(refusal.lines()));
        EXPECT_EQ(ending.code, 255);
        EXPECT_EQ(ending.output, refusal.output);
        EXPECT_EQ(ending.errors, refusal.errors);
        EXPECT_EQ(readHostFile(program_), original);
        EXPECT_TRUE(folderNames().empty());
    }
}

// The rooms follow the translation's own main box: the message area is
// its width less 6, the log line less 9, the help line less 5.
TEST_F(PatchTest, ANarrowerMainBoxNarrowsThePlacesInIt)
{
    writeProgram(fullProgram());
    std::vector<std::string> lines = englishLines();
    for (int n = 0; n < 18; ++n) {
        const std::string line(ui::menuLine(n));
        lines[kFirstMenuLine + n - 1] = line.substr(0, 45) + line.back() + "\r\n";
    }
    lines[kFirstMenuLine] = "\xBA Backup Retrieve Quit" + std::string(22, ' ') + "\xBA\r\n";
    const Ending ending = translate(writeTranslation(lines));
    EXPECT_EQ(ending.code, 255);
    for (const char* refusal : {"Line 120 of the translation file has 46 characters; the message area has room for 40.",
                                "Line 131 of the translation file has 38 characters; the log line has room for 37.",
                                "Line 78 of the translation file has 45 characters; the help line has room for 41."})
        EXPECT_NE(ending.errors.find(refusal), std::string::npos) << refusal << "\n" << ending.errors;
    EXPECT_EQ(readHostFile(program_), fullProgram());
}

// What a translator's editor writes: line feeds alone are read as line ends
// and give the program what CR LF gives it.
TEST_F(PatchTest, LineFeedsAloneEndLinesAsCarriageReturnAndLineFeedDo)
{
    writeProgram(fullProgram());
    ASSERT_EQ(translate(writeTranslation(englishLines())).code, 0);
    const std::string withCrLf = readHostFile(program_);

    writeProgram(fullProgram());
    std::vector<std::string> lines = englishLines();
    for (std::string& line : lines)
        line.erase(line.size() - 2, 1);
    const Ending ending = translate(writeTranslation(lines));
    EXPECT_EQ(ending.code, 0) << ending.output << ending.errors;
    EXPECT_EQ(readHostFile(program_), withCrLf);
}

TEST_F(PatchTest, AUtf8FileIsNamedWithTheCommandThatConvertsIt)
{
    writeProgram(fullProgram());
    const std::string text =
        englishAsUtf8With(120, "Source and target \xE2\x82\xAC cannot be \xC5\x91n the same drive.\r\n");
    const fs::path path = folder_ / "texts.nls";
    for (const std::string& bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(bom.size());
        writeHostFile(path, bom + text);
        const Ending ending = translate(path);
        EXPECT_EQ(ending.code, 255);
        EXPECT_EQ(ending.errors,
                  "The translation file looks like UTF-8; the program's texts are code page 437.\n"
                  "Line 120 holds \xE2\x82\xAC \xC5\x91, which code page 437 lacks: write it another way.\n"
                  "Convert the file with: iconv -f UTF-8 -t CP437 " +
                      path.string() + " > " + path.string() + ".cp437\nNothing was changed.\n");
        EXPECT_EQ(readHostFile(program_), fullProgram());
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
    EXPECT_EQ(ending.errors,
              "qelvoran: cannot read " + (folder_ / "missing.nls").string() + ": No such file or directory\n");
    EXPECT_EQ(readHostFile(program_), fullProgram());

    // A file that is there but cannot be read: its name and the reason.
    ending = translate(folder_);
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "Language not found\n");
    EXPECT_EQ(ending.errors, "qelvoran: cannot read " + folder_.string() + ": Is a directory\n");
    if (::geteuid() == 0) {
        std::puts("root reads a file without read permission: that case is left out");
    } else {
        fs::permissions(english, fs::perms::none);
        ending = translate(english);
        EXPECT_EQ(ending.errors, "qelvoran: cannot read " + english.string() + ": Permission denied\n");
    }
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
    lines[kFirstMenuLine - 1] = mainBoxTop("changed") + "\r\n";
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
