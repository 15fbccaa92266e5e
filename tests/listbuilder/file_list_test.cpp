// The file list: scrolling, marking, the information line, annotation,
// growth past 512 entries and F5's versions on the optical drive.
#include "listbuilder_fixture.h"

#include <cstdio>
#include <sys/stat.h>

#include "disk/disk.h"
#include "optical/versions.h"
#include "platform/memory.h"
#include "ui/message_table.h"

namespace lbtest {
namespace {

// Name of file i of a numbered folder: F000.TXT, F001.TXT, ...
std::string numbered(int i)
{
    char name[32];
    // The zero padding makes name order equal to number order up to F999, so an index can be
    // turned straight into the name expected on a row.
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    return name;
}

class FileListScreen : public ListBuilderTest {
protected:
    void makeNumbered(int count)
    {
        for (int i = 0; i < count; ++i)
            makeFile("N/" + numbered(i));
    }
    // The attribute of the row under the cursor, for a colour or a monochrome screen. The tests
    // find the cursor by comparing a row's attribute with it.
    std::uint8_t inverse() const { return ui::pickColor(ui::COLORINVFILELIST, ui::MONOINVFILELIST); }
};

// Rows 5 to 21 show the entries, which makes 17. With 18 entries, End has to scroll by one, so row
// 5 shows F001.TXT and row 21 shows F017.TXT.
TEST_F(FileListScreen, SeventeenEntriesNeverScrollEighteenDo)
{
    for (const int count : {17, 18}) {
        SCOPED_TRACE(count);
        // Each pass starts without the files of the one before, so the folder holds exactly count
        // entries.
        std::filesystem::remove_all(hostFolder('C') / "N");
        makeNumbered(count);
        startOnDrive();
        openFirstFolder();
        console.press(key::End);
        // Keys and checks are only queued here and take place in order during run. The lambdas
        // capture by reference, so what they use must still exist when run is called.
        console.check([&](const auto&) {
            EXPECT_EQ(screenText(5, 1), numbered(count == 17 ? 0 : 1));
            EXPECT_EQ(screenText(21, 1), numbered(count - 1));
            EXPECT_EQ(shownAttr(21, 1), inverse());
        });
        console.press(key::Down);  // past the last entry: nothing changes
        console.check([&](const auto&) { EXPECT_EQ(shownAttr(21, 1), inverse()); });
        console.press(key::Home);
        console.check([&](const auto&) {
            EXPECT_EQ(screenText(5, 1), numbered(0));
            EXPECT_EQ(shownAttr(5, 1), inverse());
        });
        console.press(key::Up);
        console.check([&](const auto&) { EXPECT_EQ(shownAttr(5, 1), inverse()); });
        // The first Esc goes from the list back to the tree and the second ends the program. No
        // save prompt comes between, because nothing was marked.
        console.press(key::Esc).press(key::Esc);
        EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    }
}

TEST_F(FileListScreen, PageDownScrollsOnceTheCursorPassesTheMiddle)
{
    makeNumbered(40);
    startOnDrive();
    openFirstFolder();
    console.press(key::PageDown);
    console.check([&](const auto&) {
        // The cursor goes from entry 0 to entry 16, but the list scrolls by only 8. Entry 16
        // therefore stands at row 5 + 16 - 8 = 13, the middle of rows 5 to 21.
        EXPECT_EQ(screenText(5, 1), numbered(8));
        EXPECT_EQ(screenText(13, 1), numbered(16));
        EXPECT_EQ(shownAttr(13, 1), inverse());
    });
    console.press(key::Esc).press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(FileListScreen, GrowsPast512Entries)
{
    makeNumbered(600);
    startOnDrive();
    openFirstFolder();
    console.press(key::End);
    console.check([&](const auto&) {
        EXPECT_EQ(listbuilder::entryCount(), 600);
        // The 600 entries do not fit in 512, and the capacity has become 1024. The last name on
        // row 21 shows that the entries beyond the old limit are usable.
        EXPECT_EQ(listbuilder::directoryList.capacity, 1024u);
        EXPECT_EQ(screenText(21, 1), numbered(599));
    });
    console.press(key::Esc).press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(FileListScreen, NoMemoryForTheEntriesShowsTheBoxAndTheTreeReturns)
{
    makeNumbered(3);
    startOnDrive();
    // The budget is set from within the script, once the tree is up, to exactly what is in use by
    // then. Start-up is unaffected, and the next request for more memory, made on opening the
    // folder, fails.
    console.check([&](const auto&) { platform::setAllocationBudget(platform::allocatedBytes()); });
    openFirstFolder();
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(1, 11, 58), ui::message(87));
        // The limit is lifted while the box is still showing, so the return to the tree and
        // everything after it can allocate again.
        platform::setAllocationBudget(std::nullopt);
    });
    console.press(key::Space);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(1, 10), "║ Select a subdirectory using the Up,Down,Left,Right keys  ║");
    });
    // One Esc is enough here, since the file list never opened and the tree is already in front.
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(FileListScreen, MarkingAnnotationAndTheInformationLineReachTheListFile)
{
    makeFile("N/A.TXT");
    makeFile("N/B.TXT");
    makeFile("N/C.TXT");
    makeFile("M/Z.TXT");
    ::chmod((hostFolder('C') / "N/C.TXT").c_str(), 0444);
    startOnDrive();
    // The tree lists M before N, so Right reaches M and Down moves on to N.
    console.press(key::Right).press(key::Down).press(key::Enter);  // N
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(5, 1), "A.TXT");
        EXPECT_EQ(screenText(22, 40), "Attribute:A---");
    });
    console.type("a");  // All
    console.check([&](const auto&) {
        for (int row = 5; row <= 7; ++row)
            EXPECT_EQ(testsupport::charAt(console.shown(), row, 0), 0x10);
    });
    console.type("u");  // Unmarkall
    console.check([&](const auto&) { EXPECT_EQ(testsupport::charAt(console.shown(), 5, 0), ' '); });
    // Space leaves the cursor where it is, so two Downs lead from A on row 5 to C on row 7.
    console.press(key::Space).press(key::Down).press(key::Down).press(key::Space);  // A and C
    // The R comes from the host file's mode 0444, set before the start. A.TXT, which kept its
    // mode, shows A--- above.
    console.check([&](const auto&) { EXPECT_EQ(screenText(22, 40), "Attribute:A--R"); });
    console.type("n").type(std::string(41, 'x')).press(key::Enter);  // annotation of C, 40 kept
    console.check([&](const auto&) { EXPECT_EQ(screenText(7, 31), std::string(40, 'x')); });
    console.press(key::Esc);  // back to the tree: A and C go to the store
    console.press(key::Up).press(key::Enter).press(key::Space).press(key::F3);  // M: Z marked
    console.press(key::F2).type("E:\\MARKED.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    // Folders appear in the order in which their marks were stored, N before M, not in tree order.
    // B is missing because Unmarkall cleared it. The 41 characters typed as annotation arrive as
    // 40.
    EXPECT_EQ(readHostFile(hostFolder('E') / "MARKED.LST"),
              "C:\\N\\A.TXT          \r\n"
              "C:\\N\\C.TXT                         " +
                  std::string(40, 'x') +
                  "\r\n"
                  "C:\\M\\Z.TXT          \r\n");
}

class Versions : public ListBuilderTest {
protected:
    // Creating the same name again on D: adds a version and keeps the earlier ones. The attribute
    // is given at creation, while the date needs the open handle and so is set before the close.
    void writeVersion(const std::string& content, std::uint16_t date, std::uint8_t attribute)
    {
        platform::dos::Handle handle = -1;
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(platform::dos::create("D:\\V\\F.TXT", attribute, handle), platform::DosError::None);
        std::size_t moved = 0;
        platform::dos::write(handle, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, moved);
        platform::dos::setFileTime(handle, 0x6000, date);
        platform::dos::close(handle);
    }
};

TEST_F(Versions, F5ListsEachVersionAndAMarkedVersionIsSavedWithItsTag)
{
    ASSERT_EQ(platform::dos::makeDirectory("D:\\V"), platform::DosError::None);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below
    // that: 46, 1 and 1 are 1 January 2026. Each version has its own date, and only the second has
    // the system bit, 0x24 against 0x20, so the information line shows which version is under the
    // cursor.
    writeVersion("one", (46 << 9) | (1 << 5) | 1, 0x20);
    writeVersion("two", (46 << 9) | (2 << 5) | 2, 0x24);
    writeVersion("three", (46 << 9) | (3 << 5) | 3, 0x20);
    makeFile("G.TXT");
    // The drive is chosen by its letter, as the versions are on D: and not on the C: that makeFile
    // writes to.
    console.type("D").press(key::Enter);
    openFirstFolder();
    console.press(key::F5);
    console.check([&](const auto&) {
        // The file itself keeps its row and its three versions are added below it, oldest first.
        EXPECT_EQ(listbuilder::entryCount(), 4);
        EXPECT_EQ(screenText(5, 1), "F.TXT");
        EXPECT_EQ(screenText(6, 1), "[1]    F.TXT");
        EXPECT_EQ(screenText(7, 1), "[2]    F.TXT");
        EXPECT_EQ(screenText(8, 1), "[3]    F.TXT");
        EXPECT_EQ(beeps(), 0u);
    });
    console.press(key::Down).press(key::Down);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(22, 0, 20), "Date: 2/02/26");
        EXPECT_EQ(screenText(22, 40), "Attribute:AS--");
    });
    // The refused F5 must leave the mark just set in place, because the saved list below depends
    // on it.
    console.press(key::Space).press(key::F5);  // F5 on a version beeps
    console.check([&](const auto&) { EXPECT_EQ(beeps(), 1u); });
    console.press(key::Esc);
    console.press(key::F2).type("E:\\V.LST").press(key::Enter);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
    // The name and its tag take 8 cells and are padded to 21, so 13 blanks follow.
    EXPECT_EQ(readHostFile(hostFolder('E') / "V.LST"), "D:\\V\\F.TXT[2]" + std::string(13, ' ') + "\r\n");
    EXPECT_EQ(optical::lookupVersionAttribute("D:\\V\\F.TXT[2]"), 0x24);
    EXPECT_EQ(optical::lookupVersionAttribute("D:\\V\\F.TXT[3]"), 0x20);
    // G.TXT does exist, but on a drive without versions, so the lookup gives 0.
    EXPECT_EQ(optical::lookupVersionAttribute("C:\\G.TXT[1]"), 0);
    // The engine's attribute query asks the driver about a version.
    EXPECT_EQ(disk::getAttributes("D:\\V\\F.TXT[2]"), 0x24);
}

TEST_F(Versions, F5OnAFixedDiskBeeps)
{
    makeFile("N/A.TXT");
    startOnDrive();
    openFirstFolder();
    console.press(key::F5);
    console.check([&](const auto&) {
        EXPECT_EQ(beeps(), 1u);
        // After the beep the list still holds just the one file: the refused key added no rows.
        EXPECT_EQ(listbuilder::entryCount(), 1);
    });
    console.press(key::Esc).press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

}  // namespace
}  // namespace lbtest
