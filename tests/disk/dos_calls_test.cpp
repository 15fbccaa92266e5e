// The small operations over the DOS services.
#include "disk_fixture.h"

#include "disk/disk.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

namespace disktest {
namespace {

namespace key = platform::key;
using DosCallsTest = DiskTest;

// Runs the small disk functions on host folders that serve as C: and compares their answers with
// what was put there. Where a call fails, the tests also look at what must stay as it was, such as
// the caller's value or the current directory. Only the change to a missing directory opens a
// dialog, so it alone goes through run with a key queued.
TEST_F(DosCallsTest, TreeHasFilesLooksThroughEveryLevel)
{
    struct Case {
        const char* what;
        std::vector<std::string> directories;
        std::vector<std::string> files;
        int expected;
    };
    const Case cases[] = {
        {"empty root", {}, {}, 0},
        {"only empty directories", {"A/B/C", "D"}, {}, 0},
        {"a file in the root", {"A"}, {"ROOT.TXT"}, 1},
        {"a file three levels down", {"D", "A/B"}, {"A/B/C/DEEP.TXT"}, 1},
    };
    for (const Case& c : cases) {
        // The cases share one folder; a file left by an earlier case would turn an expected 0 into
        // 1.
        for (const auto& entry : fs::directory_iterator(hostFolder('C')))
            fs::remove_all(entry.path());
        for (const std::string& d : c.directories)
            fs::create_directories(hostFolder('C') / d);
        for (const std::string& f : c.files)
            makeFile(f);
        EXPECT_EQ(disk::treeHasFiles("C:"), c.expected) << c.what;
    }
}

TEST_F(DosCallsTest, TreeHasFilesAnswersForASubdirectory)
{
    makeFile("FULL/X/F.TXT");
    fs::create_directories(hostFolder('C') / "EMPTY/Y");
    EXPECT_EQ(disk::treeHasFiles("C:\\FULL"), 1);
    EXPECT_EQ(disk::treeHasFiles("C:\\EMPTY"), 0);
}

TEST_F(DosCallsTest, ChangeDirectoryMovesOrSaysThePathDoesNotExist)
{
    fs::create_directories(hostFolder('C') / "DOCS");
    EXPECT_EQ(disk::changeDirectory("C:\\DOCS"), 1);
    std::string current;
    // Drive 3 is C: here, and the path comes back without drive letter or leading backslash.
    EXPECT_EQ(disk::currentDirectory(current, 3), platform::DosError::None);
    EXPECT_EQ(current, "DOCS");

    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The path name does not exist.");
            EXPECT_EQ(dialogRow(1), "");
            EXPECT_EQ(dialogRow(2), "            (Press any key to continue)");
        })
        .press(key::Enter);
    int answer = 0;
    EXPECT_EQ(run([&] { answer = disk::changeDirectory("C:\\NOWHERE"); }), Outcome::Returned);
    // A failed change answers with the key that closed the dialog, a successful one with 1.
    EXPECT_EQ(answer, key::Enter);
    EXPECT_EQ(disk::currentDirectory(current, 3), platform::DosError::None);
    EXPECT_EQ(current, "DOCS");
}

TEST_F(DosCallsTest, DiskFreeOfAMissingDriveAnswersOneAndLeavesTheValue)
{
    std::uint64_t bytes = 12345;
    // diskFree counts drives from 1, so 26 is Z: and 3 is C:. The odd start value shows whether a
    // failed call wrote to it.
    EXPECT_EQ(disk::diskFree(26, bytes), 1);  // Z:
    EXPECT_EQ(bytes, 12345u);
    EXPECT_EQ(disk::diskFree(3, bytes), 0);
    EXPECT_NE(bytes, 12345u);
}

TEST_F(DosCallsTest, ExistingFileSizeIsZeroWithoutTheFileAndKeepsTheTransferArea)
{
    makeFile("DATA/BIG.BIN", 70000);
    makeFile("OTHER.TXT", 3);
    platform::dos::SearchRecord walk;
    // The caller's own search is under way in walk while existingFileSize looks up other files.
    // Afterwards the transfer area must point to walk again, with its record intact, or the caller
    // would continue from the wrong entry.
    disk::setTransferArea(walk);
    ASSERT_EQ(disk::findFirst("C:\\OTHER.TXT", 0), 0);

    EXPECT_EQ(disk::existingFileSize("C:\\DATA\\BIG.BIN"), 70000u);
    EXPECT_EQ(disk::existingFileSize("C:\\DATA\\NONE.BIN"), 0u);
    EXPECT_EQ(&disk::transferArea(), &walk);
    EXPECT_EQ(walk.name, "OTHER.TXT");
}

TEST_F(DosCallsTest, SetAttributesForgetsAHardwareError)
{
    makeFile("F.TXT");
    // One failure on drive 2, which is C: as this call counts from 0. The error is returned, but
    // no record stays behind to raise a prompt later.
    platform::injectFailure(2, platform::CriticalError::WriteProtected, 1);
    EXPECT_NE(disk::setAttributes("C:\\F.TXT", 0), platform::DosError::None);
    EXPECT_EQ(disk::criticalErrorRecord.pending, 0);
    EXPECT_EQ(disk::checkCriticalError(), 0);
}

}  // namespace
}  // namespace disktest
