// List files: how lines become entries, and the directive lines.
#include "engine_fixture.h"

#include "engine/list_file.h"
#include "state/settings.h"

namespace enginetest {
namespace {

namespace key = platform::key;

using ListFileTest = EngineTest;

// Reads the text to its end, with `at` carrying the position from one call to the next. Directive
// lines take effect during these calls, so a text that may open a dialog has to be read inside
// run().
std::vector<std::string> entriesOf(const std::string& text)
{
    std::vector<std::string> entries;
    std::size_t at = 0;
    for (std::string entry; engine::readListEntry(text, at, entry);)
        entries.push_back(entry);
    return entries;
}

TEST_F(ListFileTest, LinesBecomeEntries)
{
    const std::string longPath = "C:\\" + std::string(96, 'L');  // 99 characters
    // The literals are split after \x81 and \x1A because the C that follows is a hex digit and
    // would be taken into the escape. Byte 0x1A ends the text, so AFTER.TXT is never reached.
    const std::string text =
        "C:\\A.TXT\r\n"
        "C:\\DOCS\\B.TXT       an annotation after the name\r\n"
        "   C:\\INDENTED.TXT\r\n"
        "\r\n"
        "\tC:\\TABBED.TXT\n"
        "\x81"
        "C:\\HIGH.TXT\n"
        "DOCS\\README\n"
        "c:\\lower.txt\n" +
        longPath + "TAIL\n" +  // cut after 99 characters
        longPath +
        "     the list builder's blanks\n"
        "C:\\LAST.TXT\x1A"
        "C:\\AFTER.TXT\n";
    // Lines that start with a blank, a tab or the 0x81 byte give no entry. What follows the 99th
    // character is read like a new line: TAIL becomes an entry, while the list builder's blanks
    // make the rest of their line drop out.
    EXPECT_EQ(entriesOf(text), (std::vector<std::string>{"C:\\A.TXT", "C:\\DOCS\\B.TXT", "DOCS\\README",
                                                         "c:\\lower.txt", longPath, "TAIL", longPath, "C:\\LAST.TXT"}));
    EXPECT_TRUE(entriesOf("").empty());
    // An editor's byte-order mark at the start is not part of the first entry.
    EXPECT_EQ(entriesOf("\xEF\xBB\xBF"
                        "C:\\A.TXT\r\nC:\\B.TXT\r\n"),
              (std::vector<std::string>{"C:\\A.TXT", "C:\\B.TXT"}));
}

// The form is a shared setting, and it is still set after the last read has found no more entries.
TEST_F(ListFileTest, ACompactedEntryLosesItsMarkAndSetsTheKrimpForm)
{
    EXPECT_EQ(entriesOf("-C:\\DATA\\BIG.DB\n"), std::vector<std::string>{"C:\\DATA\\BIG.DB"});
    EXPECT_EQ(app::operationSettings.form, app::kFormKrimp);
}

TEST_F(ListFileTest, AVolumeLabelLineRelabelsTheTarget)
{
    app::operationSettings.dest = "A:";
    // The second round starts with a label already on the diskette, so it shows that the old one
    // is replaced. The directive itself yields no entry, which leaves only C:\X.
    for (const char* label : {"BACKUP 1", "BACKUP 2"}) {
        ASSERT_EQ(run([&] { EXPECT_TRUE(entriesOf(std::string("&") + label + "\r\nC:\\X\r\n").size() == 1); }),
                  Outcome::Returned);
        platform::dos::SearchRecord found;
        ASSERT_EQ(platform::dos::findFirst("A:\\*.*", platform::attr::kVolumeLabel, found), platform::DosError::None);
        EXPECT_EQ(found.name, label);
    }
}

TEST_F(ListFileTest, ANewDisketteLineWaitsForTheUser)
{
    const std::string line = "+Put in diskette 2";
    // The keys are scripted before the read starts, because the read waits for them. The check
    // looks at the dialog before y is typed.
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(2), line);
            EXPECT_EQ(dialogRow(3), "Type Y after inserting a new diskette.");
            EXPECT_EQ(dialogRow(4), "Type Z to Zap the new diskette");
        })
        .type("y");
    std::vector<std::string> entries;
    ASSERT_EQ(run([&] { entries = entriesOf(line + "\nC:\\NEXT\n"); }), Outcome::Returned);
    EXPECT_EQ(entries, std::vector<std::string>{"C:\\NEXT"});

    console.press(key::Esc);
    // Esc gives up the whole run, so this read never returns a list.
    EXPECT_EQ(run([&] { entriesOf(line + "\n"); }), Outcome::Abandoned);
}

// The check goes by the name alone: no list file is created here, yet names off the target drive
// pass.
TEST_F(ListFileTest, AListFileOnTheTargetDriveIsRefused)
{
    app::operationSettings.type = app::kTypeListOfFiles;
    app::operationSettings.dest = "A:";
    // A name without a drive lies on the current drive, C:.
    for (const char* listFile : {"X.LST", "C:\\X.LST"}) {
        app::operationSettings.listFile = listFile;
        EXPECT_TRUE(engine::checkListFileDrive()) << listFile;
    }
    // The lower-case letter shows that case does not matter when the drive is compared with A:.
    app::operationSettings.listFile = "a:\\LISTS\\X.LST";
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_TRUE(screenHas("The list file cannot be on target disk."));
        })
        .press(key::Enter);
    // The refusal does not come back as false: once Enter closes the message, the run is
    // abandoned.
    EXPECT_EQ(run([] { engine::checkListFileDrive(); }), Outcome::Abandoned);
}

}  // namespace
}  // namespace enginetest
