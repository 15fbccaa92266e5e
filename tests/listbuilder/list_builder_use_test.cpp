// The list builder in use: a save never destroys a file that
// is not a list, the Add item field holds a long path, dot names show, a
// folder opened again shows its marks and never stores an entry twice, and
// cut names can be told apart.
#include "listbuilder_fixture.h"

#include <unistd.h>

namespace lbtest {
namespace {

class ListBuilderUse : public ListBuilderTest {
protected:
    // The list builder on the script; the list file E:\NAME's bytes.
    std::string savedList(const std::string& name)
    {
        EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
        const fs::path path = hostFolder('E') / name;
        return fs::exists(path) ? readHostFile(path) : "(none)";
    }
    void markRootFileAndSave(const std::string& name)
    {
        console.press(key::Enter).press(key::Space).press(key::Esc);  // the root's A.TXT marked
        console.press(key::F2).type(name).press(key::Enter);
    }
};

TEST_F(ListBuilderUse, SavingOverAnExistingNameKeepsWhatIsNotAList)
{
    const std::string list = "C:\\A.TXT          \r\n";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> lay;  // what lies at E:\OLD before the save
        const char* keys;  // after the name: the answer, then a name for the prompt again
        std::string after;  // E:\OLD's bytes afterwards
    } cases[] = {
        {"a list file is saved over", [&](const fs::path& p) { testsupport::writeHostFile(p, "C:\\X.TXT\r\n"); }, "",
         list},
        {"a document is kept on N", [](const fs::path& p) { testsupport::writeHostFile(p, "Dear Sir,\r\n"); }, "n",
         "Dear Sir,\r\n"},
        {"a document is replaced on Y", [](const fs::path& p) { testsupport::writeHostFile(p, "Dear Sir,\r\n"); }, "y",
         list},
        {"a folder is never replaced", [](const fs::path& p) { fs::create_directories(p / "INSIDE"); }, " ",
         "(folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeFile("A.TXT");
        const fs::path old = hostFolder('E') / "OLD";
        fs::remove_all(old);
        c.lay(old);
        startOnDrive();
        markRootFileAndSave("E:\\OLD");
        console.type(c.keys);
        if (c.after != list)  // the prompt again: a name of its own
            console.type("E:\\NEW.LST").press(key::Enter);
        savedList("NEW.LST");
        EXPECT_EQ(fs::is_directory(old) ? "(folder)" : readHostFile(old), c.after);
        if (c.after != list) {
            EXPECT_EQ(readHostFile(hostFolder('E') / "NEW.LST"), list);
        }
    }
}

TEST_F(ListBuilderUse, ALinkIsNeverWrittenThrough)
{
    makeFile("A.TXT");
    testsupport::writeHostFile(root() / "outside.txt", "the user's own\n");
    fs::create_symlink(root() / "outside.txt", hostFolder('E') / "LINK.LST");
    startOnDrive();
    markRootFileAndSave("E:\\LINK.LST");
    console.type("y").type("E:\\NEW.LST").press(key::Enter);
    savedList("NEW.LST");
    EXPECT_TRUE(fs::is_symlink(hostFolder('E') / "LINK.LST"));
    EXPECT_EQ(readHostFile(root() / "outside.txt"), "the user's own\n");
}

// F6 in a folder whose path is longer than the field: the field scrolls,
// holds the whole path and what is typed after it; Enter on the path alone
// adds nothing.
TEST_F(ListBuilderUse, AddItemHoldsALongPathAndTheUntouchedPathAddsNothing)
{
    const std::string folder = std::string(40, 'F') + "/" + std::string(40, 'G');
    makeFolder(folder);
    const std::string dosFolder = "C:\\" + std::string(40, 'F') + "\\" + std::string(40, 'G') + "\\";
    startOnDrive();
    console.press(key::Right).press(key::Right);  // the deepest folder
    console.press(key::F6);
    console.check([&](const auto&) {
        // The end of the path and the cursor after it, within the frame.
        EXPECT_EQ(screenText(2, 3, 75), dosFolder.substr(dosFolder.size() - 74));
        EXPECT_EQ(testsupport::charAt(console.shown(), 2, 78), 0xBA) << screenDump();
    });
    console.type("NOTE.TXT").press(key::Enter);
    console.press(key::F6).press(key::Enter);  // the folder's path alone
    console.press(key::F2).type("E:\\LONG.LST").press(key::Enter).press(key::Esc);  // asked twice in navigation
    const std::string saved = savedList("LONG.LST");
    EXPECT_EQ(saved.substr(0, saved.find(' ')), "\"" + dosFolder + "NOTE.TXT\"") << saved;
    EXPECT_EQ(saved.find("\r\n"), saved.size() - 2) << saved;  // one item, the folder not added
}

TEST_F(ListBuilderUse, DotNamesShowInTheTreeAndTheFileList)
{
    makeFile(".config/app.conf");
    makeFile(".bashrc");
    startOnDrive();
    console.check([&](const auto&) { EXPECT_EQ(screenText(5, 3, 25), "C:\\────────────.config") << screenDump(); });
    console.press(key::Enter);
    console.check([&](const auto&) { EXPECT_EQ(screenText(5, 1, 7), ".bashrc") << screenDump(); });
    console.press(key::Esc).press(key::Esc);
    savedList("-");
}

// A folder opened again shows what was marked in it; marking again, or
// leaving it marked, stores each entry once; unmarking takes it out.
TEST_F(ListBuilderUse, AFolderOpenedAgainShowsItsMarksAndStoresEachEntryOnce)
{
    makeFile("A.TXT");
    makeFile("B.TXT");
    startOnDrive();
    console.press(key::Enter).press(key::Space).press(key::Esc);  // A marked
    console.press(key::Enter);
    console.check([&](const auto&) {
        EXPECT_EQ(testsupport::charAt(console.shown(), 5, 0), 0x10) << screenDump();
        EXPECT_EQ(testsupport::charAt(console.shown(), 6, 0), ' ');
    });
    console.type("a").press(key::Esc);  // All: A again, and B
    console.press(key::Enter).press(key::Down).press(key::Space).press(key::Esc);  // B unmarked
    console.press(key::F2).type("E:\\ONCE.LST").press(key::Enter);
    EXPECT_EQ(savedList("ONCE.LST"), "C:\\A.TXT          \r\n");
}

// Names cut with » show whole below the list, with the folder above it.
TEST_F(ListBuilderUse, TheWholeNameUnderTheCursorAndTheFolderShow)
{
    for (const char* name : {"IMG_20190704_101.JPG", "IMG_20190704_102.JPG"})
        makeFile(std::string("PHOTOS/") + name);
    startOnDrive();
    console.press(key::Right).press(key::Enter).press(key::Down);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(6, 1, 15), "IMG_20190704_1»");
        EXPECT_EQ(screenText(24), "IMG_20190704_102.JPG") << screenDump();
        EXPECT_EQ(screenText(4), "C:\\PHOTOS\\");
    });
    console.press(key::Esc);
    console.check([&](const auto&) { EXPECT_EQ(screenText(24), ""); });
    console.press(key::Esc);
    savedList("-");
}

}  // namespace
}  // namespace lbtest
