// The offer to format a diskette, and zapping a diskette in place.
#include "disk_fixture.h"
#include "support/host_commands.h"

#include "disk/disk.h"
#include "disk/format.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

#include <fstream>

namespace disktest {
namespace {

namespace key = platform::key;

// Covers the offer to format a diskette after a general failure, and the zap that empties the FATs
// and the root directory in place. FormatTest writes the error record by hand and lets
// checkCriticalError act on it, so no drive has to fail. ZapTest compares the bytes of the image
// file before and after the call. Where a test changes the image from the host side, it resets the
// drive before the next disk call. A diskette that cannot be zapped leads to the same offer as a
// failed one.
class FormatTest : public DiskTest {
protected:
    // An unformatted diskette reported in drive `drive`.
    void recordGeneralFailure(int drive) { disk::criticalErrorRecord = {1, 12, static_cast<std::uint16_t>(drive)}; }

    void expectOffer()
    {
        console.check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "A:Target disk is not initialized or formatted.");
            EXPECT_EQ(dialogRow(1), "Either insert a new diskette or");
            EXPECT_EQ(dialogRow(2), "type Y to format the diskette,");
            EXPECT_EQ(dialogRow(3), "type N to retry with inserted");
            EXPECT_EQ(dialogRow(4), "diskette or <Esc> to quit.");
        });
    }
};

TEST_F(FormatTest, NoRetriesAtOnceAndEscAbandons)
{
    recordGeneralFailure(0);
    expectOffer();
    console.type("n");
    int answer = -1;
    EXPECT_EQ(run([&] { answer = disk::checkCriticalError(); }), Outcome::Returned);
    // 1 tells the caller to repeat its call. The record is cleared with it, so it has to be
    // written anew for the Esc round below.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(disk::criticalErrorRecord.pending, 0);

    recordGeneralFailure(0);
    expectOffer();
    console.press(key::Esc);
    EXPECT_EQ(run([] { disk::checkCriticalError(); }), Outcome::Abandoned);
}

TEST_F(FormatTest, AFixedDiskIsNeverFormatted)
{
    // Drive 2 is C:. The y that would accept the offer for a diskette is just any key here, and
    // the run ends.
    recordGeneralFailure(2);
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "Either QELV cannot format the fixed disk,");
            EXPECT_EQ(dialogRow(1), "or I/O was interrupted and data is corrupted.");
            EXPECT_EQ(dialogRow(2), "program cannot continue. Press any key to go on.");
        })
        .type("y");
    EXPECT_EQ(run([] { disk::checkCriticalError(); }), Outcome::Abandoned);
}

TEST_F(FormatTest, YesRunsTheFormatterOfTheCautionFolderWithTheDrive)
{
    const fs::path marker = root() / "ran";
    // The stream below creates no folders, so the file is made first; its ten bytes are then
    // replaced by a shell script that writes its own path and arguments to the marker.
    makeFile("caution/format.com");
    std::ofstream(hostFolder('C') / "caution/format.com")
        << "#!/bin/sh\necho \"$0 $*\" > '" << marker.string() << "'\n";
    // Without the execute permission the host could not run the script.
    fs::permissions(hostFolder('C') / "caution/format.com", fs::perms::owner_exec, fs::perm_options::add);

    recordGeneralFailure(0);
    expectOffer();
    console.type("y");
    int answer = -1;
    EXPECT_EQ(run([&] { answer = disk::checkCriticalError(); }), Outcome::Returned);
    EXPECT_EQ(answer, 1);
    std::string ran;
    std::getline(std::ifstream(marker), ran);
    // The path shows which formatter ran, and the argument that drive 0 was passed on as A:. Other
    // folders may precede the match, hence the search.
    EXPECT_NE(ran.find("caution/format.com A:"), std::string::npos) << ran;
}

class ZapTest : public DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        formatDiskette();
    }

    void createOnDiskette(const std::string& path)
    {
        platform::dos::Handle handle = -1;
        ASSERT_EQ(platform::dos::create(path, 0, handle), platform::DosError::None);
        // 3000 bytes take six clusters of 512 bytes, so each file leaves a chain in the FATs for
        // the zap to free.
        const std::vector<std::uint8_t> data(3000, 0x42);
        std::size_t moved = 0;
        ASSERT_EQ(platform::dos::write(handle, data, moved), platform::DosError::None);
        ASSERT_EQ(platform::dos::close(handle), platform::DosError::None);
    }
};

TEST_F(ZapTest, EmptiesTablesAndRootButKeepsBootSectorDataAndBadClusters)
{
    ASSERT_EQ(platform::dos::makeDirectory("A:\\SUB"), platform::DosError::None);
    createOnDiskette("A:\\SUB\\INNER.TXT");
    createOnDiskette("A:\\ROOT.TXT");
    // The image is read from the host next, so writes still held back must reach it first.
    platform::dos::flushBuffers();

    // Mark cluster 2000 bad in both FATs (FATs at sectors 1 and 10).
    std::vector<std::uint8_t> image = testsupport::readHostBytes(disketteImage(1));
    for (std::size_t fatStart : {512u, 10u * 512u}) {
        // A FAT12 entry takes one and a half bytes: cluster 2000 lies at offset 3000 of its table,
        // at byte 3512 of the image in the first FAT and 8120 in the second. For an even cluster
        // the first byte holds the low eight bits and the low half of the second byte the rest,
        // giving 0xFF7, the mark for a bad cluster. The high half belongs to cluster 2001 and is
        // kept.
        const std::size_t o = fatStart + 2000 * 3 / 2;  // cluster 2000, even
        image[o] = 0xF7;
        image[o + 1] = (image[o + 1] & 0xF0) | 0x0F;
    }
    testsupport::writeHostFile(disketteImage(1), image);
    // The image was changed without the DOS services, which could otherwise go on with the old
    // tables.
    platform::resetDrive(0);
    const std::vector<std::uint8_t> before = testsupport::readHostBytes(disketteImage(1));

    ASSERT_EQ(run([] { disk::ZapDiskette(0); }), Outcome::Returned);

    EXPECT_EQ(disk::treeHasFiles("A:"), 0);
    const std::vector<std::uint8_t> after = testsupport::readHostBytes(disketteImage(1));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, before.begin())) << "boot sector kept";
    // One boot sector, two FATs of 9 sectors and 14 sectors of root directory put the start of the
    // data area at sector 33.
    EXPECT_TRUE(std::equal(after.begin() + 33 * 512, after.end(), before.begin() + 33 * 512)) << "data area kept";
    for (std::size_t fatStart : {512u, 10u * 512u}) {
        EXPECT_EQ(after[fatStart], 0xF0);
        const std::size_t o = fatStart + 2000 * 3 / 2;
        EXPECT_EQ(after[o], 0xF7);
        EXPECT_EQ(after[o + 1] & 0x0F, 0x0F);
        // Cluster 2 is the first one for data, and its entry starts at 2 * 3 / 2 = 3; zero means
        // free.
        EXPECT_EQ(after[fatStart + 3], 0) << "cluster 2 freed";
    }
    EXPECT_TRUE(std::all_of(after.begin() + 19 * 512, after.begin() + 33 * 512, [](std::uint8_t b) { return b == 0; }))
        << "root directory emptied";
    testsupport::expectFsckClean(disketteImage(1));
}

TEST_F(ZapTest, TheVolumeLabelGoes)
{
    platform::dos::Handle label = -1;
    ASSERT_EQ(platform::dos::create("A:\\BACKUP1", platform::attr::kVolumeLabel, label), platform::DosError::None);
    platform::dos::close(label);

    ASSERT_EQ(run([] { disk::ZapDiskette(0); }), Outcome::Returned);

    // The label is an entry of the root directory, so it goes when the root is emptied.
    platform::dos::SearchRecord record;
    EXPECT_NE(platform::dos::findFirst("A:\\*.*", platform::attr::kVolumeLabel, record), platform::DosError::None);
}

TEST_F(ZapTest, ADisketteThatDoesNotQualifyIsOfferedToTheFormatter)
{
    // A boot sector without reserved sectors.
    std::vector<std::uint8_t> image = testsupport::readHostBytes(disketteImage(1));
    // Bytes 14 and 15 hold the number of reserved sectors, low byte first; it counts the boot
    // sector, so a usable diskette has at least 1.
    image[14] = 0;
    image[15] = 0;
    testsupport::writeHostFile(disketteImage(1), image);
    platform::resetDrive(0);

    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "A:Target disk is not initialized or formatted.");
        })
        .type("n");
    EXPECT_EQ(run([] { disk::ZapDiskette(0); }), Outcome::Returned);
    // The comparison is with the altered image, so it shows that the boot sector is examined
    // before the first write.
    EXPECT_EQ(testsupport::readHostBytes(disketteImage(1)), image) << "nothing written";
}

}  // namespace
}  // namespace disktest
