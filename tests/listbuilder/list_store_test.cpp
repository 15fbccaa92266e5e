// The list store and the list file: the lines written for plain, annotated
// and version entries, awkward names read back by the engine as the same
// files, and the save prompts.
#include "listbuilder_fixture.h"

#include "engine/list_file.h"
#include "ui/message_table.h"

namespace lbtest {
namespace {

using listbuilder::ListEntry;
using listbuilder::StoreItem;

// The entries the engine's reader finds in a list file's bytes.
std::vector<std::string> readEntries(const std::string& bytes)
{
    std::vector<std::string> entries;
    std::size_t at = 0;
    // The reader moves the position on past each entry it returns, so the same variable must be
    // passed to every call. The loop ends when it reports that no entry is left.
    for (std::string entry; engine::readListEntry(bytes, at, entry);)
        entries.push_back(entry);
    return entries;
}

// Builds an entry as if it had been marked on the screen. Version 0 stands for the plain file and
// puts no tag in the line.
ListEntry marked(const std::string& name, int version = 0, const std::string& annotation = {})
{
    ListEntry entry;
    entry.name = name;
    entry.version = version;
    entry.annotation = annotation;
    entry.mark = listbuilder::kMarked;
    return entry;
}

TEST(ListLine, EightThreeNamesKeepTheirLines)
{
    // Without an annotation, a plain name is padded to 15 cells, here 8 and 7 blanks. A name with
    // a version tag is padded to 21, here 11 and 10 blanks.
    EXPECT_EQ(listbuilder::listLine("C:\\DOS\\", marked("ANSI.SYS")), "C:\\DOS\\ANSI.SYS       ");
    EXPECT_EQ(listbuilder::listLine("C:\\DIR\\", marked("NAME.EXT", 3)), "C:\\DIR\\NAME.EXT[3]          ");
    // An annotation moves further right: 5 cells of name and 25 blanks put it 30 cells after the
    // folder. With the tag [12] in the next case it is 9 and 20, so 29.
    EXPECT_EQ(listbuilder::listLine("C:\\", marked("A.TXT", 0, "a note")),
              "C:\\A.TXT" + std::string(25, ' ') + "a note");
    EXPECT_EQ(listbuilder::listLine("C:\\", marked("A.TXT", 12, "v")), "C:\\A.TXT[12]" + std::string(20, ' ') + "v");
}

TEST(ListLine, TodaysListsKeepTheirMeaning)
{
    // In an unquoted line the entry ends at the first blank, which drops the note. A line that
    // begins with a blank is passed over, and a version tag stays part of the entry.
    const std::string list =
        "C:\\DOS\\ANSI.SYS   note\r\n"
        " C:\\SKIPPED.TXT\r\n"
        "C:\\DIR\\NAME.EXT[3]\r\n";
    EXPECT_EQ(readEntries(list), (std::vector<std::string>{"C:\\DOS\\ANSI.SYS", "C:\\DIR\\NAME.EXT[3]"}));
    // A quoted line that is not well formed names no file of its own.
    EXPECT_EQ(readEntries("\"C:\\A%4\"\r\n\"C:\\B\r\n"), (std::vector<std::string>{"\"C:\\A%4\"", "\"C:\\B"}));
}

class ListFileNames : public ListBuilderTest { };

TEST_F(ListFileNames, AwkwardNamesComeBackAsTheSameFiles)
{
    // Several of these would be misread if written bare: a blank would end the entry early, and
    // the [2] inside a name must not be taken for a version tag.
    const std::string names[] = {
        "a-long-file-name-well-past-the-fifteen-cells-of-its-field.txt",
        "My Notes.txt",
        "caf\xc3\xa9 cr\xc3\xa8me.txt",
        "not utf8 \xff\xfe",
        "report[2].txt",
        "-leading dash.txt",
        "&ampersand.txt",
        "50% \"off\".txt",
        "tab\there",
        std::string(255, 'n'),
        std::string(200, 'w') + " blank",
    };
    listbuilder::prepareListStore();
    auto& items = listbuilder::listStore.items;
    // The first member marks a folder item. The entries after it carry only their names and belong
    // to that folder, so it has to be pushed before them.
    items.push_back({true, "C:\\dir\\", {}});
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        // Each file contains its own name, so reading it back proves that the entry opened that
        // very file and not a similar one.
        makeFile("dir/" + name, name);
        items.push_back({false, {}, marked(name, 0, "annotated " + name.substr(0, 8))});
        expected.push_back("C:\\dir\\" + name);
    }
    // This entry tests only the text of the line, since C: holds no second version. It is last so
    // that the loop below can leave it out by stopping one short.
    items.push_back({false, {}, marked("My Notes.txt", 2)});
    expected.push_back("C:\\dir\\My Notes.txt[2]");

    ASSERT_EQ(run([] { EXPECT_EQ(listbuilder::writeListFile("E:\\list.txt"), 1); }), Outcome::Returned);
    const std::vector<std::string> entries = readEntries(readHostFile(hostFolder('E') / "list.txt"));
    // This has to stop the test on a mismatch, because the loop uses the index of an entry to look
    // up its name.
    ASSERT_EQ(entries, expected);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        platform::dos::Handle handle = -1;
        ASSERT_EQ(platform::dos::open(entries[i], platform::OpenMode::Read, handle), platform::DosError::None)
            << entries[i];
        // One byte more than the name, so that a file with longer content would show up in the
        // comparison instead of being cut to fit.
        std::string content(names[i].size() + 1, '\0');
        std::size_t moved = 0;
        platform::dos::read(handle, {reinterpret_cast<std::uint8_t*>(content.data()), content.size()}, moved);
        platform::dos::close(handle);
        EXPECT_EQ(content.substr(0, moved), names[i]);
    }
}

class SavePrompts : public ListBuilderTest { };

// The empty file is made even though the store has no lines to write, and F2 asks for its name all
// the same.
TEST_F(SavePrompts, F2WithNothingMarkedWritesAnEmptyFile)
{
    startOnDrive();
    console.press(key::F2).type("E:\\EMPTY.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    EXPECT_TRUE(fs::exists(hostFolder('E') / "EMPTY.LST"));
    EXPECT_EQ(readHostFile(hostFolder('E') / "EMPTY.LST"), "");
}

TEST_F(SavePrompts, ANameThatCannotBeCreatedShowsTheErrorAndThePromptAgain)
{
    makeFile("A.TXT");
    startOnDrive();
    console.press(key::Enter).press(key::Space).press(key::Esc);  // the root's files, A.TXT marked
    // There is no drive Q: in this setup, so creating the file fails after the name has been
    // accepted.
    console.press(key::F2).type("Q:\\NO.LST").press(key::Enter);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(1, 11, 58), ui::helpLine(28));
        EXPECT_EQ(screenText(2, 11, 58), ui::helpLine(29));
    });
    console.press(key::Space);
    // Space closes the error box and the prompt returns with the marks kept, so the second name
    // receives the full list.
    console.check([&](const auto&) { EXPECT_EQ(screenText(1, 15, 60), ui::message(80)); });
    console.type("E:\\GOOD.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    EXPECT_EQ(readHostFile(hostFolder('E') / "GOOD.LST"), "C:\\A.TXT          \r\n");
}

TEST_F(SavePrompts, F2InNavigationAsksTwiceAndBothFilesHoldTheSameLines)
{
    makeFile("A.TXT");
    makeFolder("SUB");
    startOnDrive();
    console.press(key::Enter).press(key::Space).press(key::Esc);
    // Without this key, F2 straight after leaving the file list asks for only one name, as in the
    // test above. Moving in the tree first is what brings the second prompt.
    console.press(key::Down);  // navigation (a beep: the root has no siblings)
    console.press(key::F2).type("E:\\ONE.LST").press(key::Enter);
    console.check([&](const auto&) { EXPECT_EQ(screenText(1, 15, 60), ui::message(80)); });
    console.type("E:\\TWO.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    EXPECT_EQ(readHostFile(hostFolder('E') / "ONE.LST"), "C:\\A.TXT          \r\n");
    // The first file was compared with the literal line, so equality is enough to show that the
    // first save did not use up the stored marks.
    EXPECT_EQ(readHostFile(hostFolder('E') / "TWO.LST"), readHostFile(hostFolder('E') / "ONE.LST"));
}

TEST_F(SavePrompts, QuitAsksOnlyWhenSomethingWasMarkedAndAddItemKeepsTheWholeName)
{
    makeFolder("SUB");
    startOnDrive();
    console.press(key::F6);
    console.check([&](const auto&) { EXPECT_EQ(screenText(2, 2, 40), ">C:\\"); });
    // The field already holds the current folder, so only the name is typed. No such file was
    // made, and the item is stored nevertheless.
    console.type("a long typed name.txt").press(key::Enter);
    console.press(key::Esc);
    // The added item counts as something to save, so Esc brings up a prompt for a list name
    // instead of ending the program at once.
    console.check([&](const auto&) { EXPECT_EQ(screenText(1, 15, 60), ui::helpLine(27)); });
    console.type("E:\\ADDED.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    // The name contains blanks, so the file is read with the engine's reader, which must return it
    // whole and without padding.
    EXPECT_EQ(readEntries(readHostFile(hostFolder('E') / "ADDED.LST")),
              (std::vector<std::string>{"C:\\a long typed name.txt"}));
}

}  // namespace
}  // namespace lbtest
