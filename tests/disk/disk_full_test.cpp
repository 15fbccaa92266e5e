// The dialog for a file that does not fit on the target, branch by branch.
#include "disk_fixture.h"

#include "disk/disk.h"
#include "engine/engine.h"
#include "platform/dos/dos.h"
#include "state/settings.h"

namespace disktest {
namespace {

namespace key = platform::key;

// Calls disk::handleDiskFull directly with a pretended file size, so that no copy has to fill a
// disk first. The tests arrange the target (fixed, optical, an empty or a used diskette, a full
// queue) and then look at the answer, the outcome and the deferred queue. Screen checks and keys
// are queued before the call, because the dialog uses them up while it runs. The answer 0 means
// that the file was skipped or put aside, and 1 that it is to be tried again.
constexpr const char* kTarget = "A:\\DOCS\\BIG.DAT";
constexpr const char* kSource = "C:\\DOCS\\BIG.DAT";

class DiskFullTest : public DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        // The size is only claimed, as the file made below has 100 bytes. 2,000,000 is more than
        // the 1,457,664 bytes free on an empty diskette, so the file cannot fit even there.
        engine::engineState.fileSize = 2'000'000;
        engine::engineState.fileInHand = kSource;
        makeFile("DOCS/BIG.DAT", 100);
    }

    // An empty file is enough to make the diskette count as holding files. A failed ASSERT leaves
    // only this helper, and the calling test runs on.
    void putFileOnDiskette(const std::string& path)
    {
        platform::dos::Handle handle = -1;
        ASSERT_EQ(platform::dos::create(path, 0, handle), platform::DosError::None);
        ASSERT_EQ(platform::dos::close(handle), platform::DosError::None);
    }

    std::string filesizeText() const { return screenText(22, 30, 30); }
};

TEST_F(DiskFullTest, AFullFixedDiskStopsTheOperation)
{
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(logLine(), kSource);
            EXPECT_EQ(filesizeText(), "filesize 2000000 bytes");
            EXPECT_EQ(dialogRow(0), "The disk is full.  Backup cannot continue.");
            EXPECT_EQ(dialogRow(3), "Type any key to stop this function.");
        })
        .type("y");
    // The y counts as any key here: this dialog offers no way to go on, so the run is abandoned.
    EXPECT_EQ(run([] { disk::handleDiskFull("E:\\DOCS\\BIG.DAT"); }), Outcome::Abandoned);
    EXPECT_TRUE(engine::engineState.diskChanged);
}

TEST_F(DiskFullTest, AnOpticalTargetHasADialogOfItsOwn)
{
    engine::engineState.targetKind = engine::TargetKind::Optical;
    EXPECT_EQ(disk::handleDiskFull("D:\\DOCS\\BIG.DAT"), 0);
    ASSERT_EQ(engine::deferredQueue.count, 1) << "the file was put aside";
    EXPECT_EQ(engine::deferredQueue.slots[0].path, kSource);
}

TEST_F(DiskFullTest, AFileLargerThanAnEmptyDisketteCanOnlyBeSkipped)
{
    formatDiskette();
    struct Case {
        std::uint16_t key;
        Outcome outcome;
    };
    const Case cases[] = {
        {key::forChar('s'), Outcome::Returned},
        {key::forChar('A'), Outcome::Abandoned},
        {key::Esc, Outcome::Abandoned},
    };
    for (const Case& c : cases) {
        // The attributes are cleared in each round, so the archive bit found at the end was set by
        // this call and not left over from the round before.
        ASSERT_EQ(platform::dos::setAttributes(kSource, 0), platform::DosError::None);
        console
            .check([&](const testsupport::VirtualConsole&) {
                EXPECT_EQ(logLine(), kSource);
                EXPECT_EQ(filesizeText(), "filesize 2000000 bytes");
                EXPECT_EQ(dialogRow(0), "This file is too large to backup:");
                // The diskette has 2880 sectors, of which 33 hold the boot sector, the FATs and
                // the root directory: 2847 * 512 = 1457664.
                EXPECT_EQ(dialogRow(1), "Bytes left on disk: 1457664");
                EXPECT_EQ(dialogRow(3), "Type S to skip this file");
                EXPECT_EQ(dialogRow(4), "and continue with the next file.");
                EXPECT_EQ(dialogRow(5), "Type A to abort.");
            })
            .type("q")  // not an answer: ignored
            .press(c.key);
        // Looked at only when the call returns, since an abandoned run never gets to the
        // assignment.
        int answer = -1;
        EXPECT_EQ(run([&] { answer = disk::handleDiskFull(kTarget); }), c.outcome);
        if (c.outcome == Outcome::Returned) {
            EXPECT_EQ(answer, 0);
        }
        std::uint16_t attribute = 0;
        ASSERT_EQ(platform::dos::getAttributes(kSource, attribute), platform::DosError::None);
        EXPECT_EQ(attribute & platform::attr::kArchive, platform::attr::kArchive)
            << "the source stays selected for the next incremental backup";
    }
}

TEST_F(DiskFullTest, ADisketteHoldingFilesPutsTheFileAside)
{
    formatDiskette();
    putFileOnDiskette("A:\\OLD.TXT");
    // No key is queued, so this branch has to finish without a question. The single small file on
    // the diskette is what separates it from the dialog for a file that is too large.
    EXPECT_EQ(disk::handleDiskFull(kTarget), 0);
    EXPECT_EQ(testsupport::charAt(console.shown(), 20, 15), 0x10);
    ASSERT_EQ(engine::deferredQueue.count, 1);
    EXPECT_EQ(engine::deferredQueue.slots[0].path, kSource);
    EXPECT_EQ(engine::deferredQueue.slots[0].size, 2'000'000u);
}

// Fills the deferred queue to its last slot, so that the file can no longer be put aside and the
// user has to be asked.
class FullQueueTest : public DiskFullTest {
protected:
    void SetUp() override
    {
        DiskFullTest::SetUp();
        formatDiskette();
        putFileOnDiskette("A:\\OLD.TXT");
        for (int i = 0; i < engine::kDeferredSlots; ++i)
            ASSERT_TRUE(engine::deferFile("C:\\Q" + std::to_string(i), 1));
    }

    void expectTooFullDialog()
    {
        console.check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(logLine(), kSource);
            EXPECT_EQ(filesizeText(), "filesize 2000000 bytes");
            EXPECT_EQ(dialogRow(0), "The target disk is too full for this file:");
            // rfind from position 0 can match only at the start of the row; the number of bytes
            // after the text is left open.
            EXPECT_EQ(dialogRow(1).rfind("Bytes left on disk: ", 0), 0u);
            EXPECT_EQ(dialogRow(3), "Type Y after inserting a new diskette.");
            EXPECT_EQ(dialogRow(4), "Type Z to Zap the new diskette");
        });
    }
};

TEST_F(FullQueueTest, YAsksForTheFileAgain)
{
    expectTooFullDialog();
    console.type("y");
    int answer = -1;
    EXPECT_EQ(run([&] { answer = disk::handleDiskFull(kTarget); }), Outcome::Returned);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(filesizeText(), "") << "the size text is blanked after the answer";
    EXPECT_EQ(engine::deferredQueue.next, 0) << "the waiting files are offered on the new diskette";
}

TEST_F(FullQueueTest, EscAbandons)
{
    expectTooFullDialog();
    console.press(key::Esc);
    EXPECT_EQ(run([] { disk::handleDiskFull(kTarget); }), Outcome::Abandoned);
}

TEST_F(FullQueueTest, ZapThenAbortErasesNothing)
{
    expectTooFullDialog();
    console.type("z")
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(3), "WARNING, the disk will be erased.");
            EXPECT_EQ(dialogRow(4), "Type C to continue or A abort the function.");
        })
        .type("a");
    int answer = -1;
    // Turning down the warning still answers 1, so the file is asked for again, while OLD.TXT
    // stays on the diskette.
    EXPECT_EQ(run([&] { answer = disk::handleDiskFull(kTarget); }), Outcome::Returned);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(disk::treeHasFiles("A:"), 1);
}

TEST_F(FullQueueTest, ZapThenContinueEmptiesTheDiskette)
{
    expectTooFullDialog();
    // The z opens the warning and the c confirms it; the answer is 1 as after a plain Y, but the
    // diskette is now empty.
    console.type("zc");
    int answer = -1;
    EXPECT_EQ(run([&] { answer = disk::handleDiskFull(kTarget); }), Outcome::Returned);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(disk::treeHasFiles("A:"), 0);
}

}  // namespace
}  // namespace disktest
