// Laying a fresh file system on an image, for each standard diskette size.
#include "fat_fixture.h"

#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"

#include <sys/stat.h>

using namespace fat_test;
using platform::DiskSpace;
using platform::DosError;
using platform::fat::FatDrive;
using platform::fat::formatImage;

namespace {

// Formats image files at five diskette sizes and checks the result from two sides: through a
// FatDrive for cluster counts, label and content, and on the image itself with fsck.fat and mcopy.
// The second test reformats an image that a drive is already using, then tries sizes, a label and
// a read-only file that must be refused. Each test works in its own TempFolder, so they share no
// state.
TEST(FatFormat, EachStandardSizeMakesASoundDiskette)
{
    struct Case {
        std::uint64_t bytes;
        std::uint32_t sectorsPerCluster;
        std::uint64_t clusters;
    };
    // 368640 bytes are 720 sectors; 354 clusters of 2 take 708 of them and leave 12 for the boot
    // sector, FATs and root directory.
    const Case cases[] = {
        {368640, 2, 354}, {737280, 2, 713}, {1228800, 1, 2371}, {1474560, 1, 2847}, {2949120, 2, 2863},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempFolder dir;
        std::string image = dir / "f.img";
        ASSERT_TRUE(formatImage(image, {.bytes = c.bytes, .label = "Disk One", .serial = 7}).ok());
        EXPECT_EQ(std::filesystem::file_size(image), c.bytes);
        FatDrive drive(image);
        DiskSpace space;
        ASSERT_TRUE(drive.diskSpace(space).ok());
        EXPECT_EQ(space.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(space.totalClusters, c.clusters);
        EXPECT_EQ(space.freeClusters, c.clusters);
        std::string label;
        ASSERT_TRUE(drive.volumeLabel(label).ok());
        EXPECT_EQ(label, "DISK ONE");

        Bytes content = pattern(100000, 3);
        writeFile(drive, {"Some File.bin"}, content);
        expectFsckClean(image);
        EXPECT_EQ(mcopyOut(image, "/Some File.bin", dir / "out"), content);
    }
}

TEST(FatFormat, FormattingEmptiesAUsedImageAndRefusesOddSizes)
{
    TempFolder dir;
    std::string image = dir / "used.img";
    ASSERT_TRUE(formatImage(image).ok());  // missing: made at 1.44 MB
    EXPECT_EQ(std::filesystem::file_size(image), 1474560u);
    FatDrive drive(image);
    ASSERT_TRUE(drive.makeDirectory({"OLD"}).ok());
    writeFile(drive, {"OLD", "SECRET.TXT"}, Bytes(5000, 'S'));

    // The drive opened above stays in use across the reformat, so it must show the new empty root
    // and not the directory it made.
    ASSERT_TRUE(formatImage(image).ok());
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(drive.list({}, entries).ok());
    EXPECT_TRUE(entries.empty());
    Bytes after = readHostBytes(image);
    // A run of 64 is looked for because a lone 'S' byte could belong to the new file system
    // itself.
    EXPECT_EQ(std::search_n(after.begin(), after.end(), 64, 'S'), after.end());  // old data is gone
    expectFsckClean(image);

    // Another standard size on request; a size no diskette has is refused.
    ASSERT_TRUE(formatImage(image, {.bytes = 737280, .label = "", .serial = 0}).ok());
    EXPECT_EQ(std::filesystem::file_size(image), 737280u);
    EXPECT_EQ(formatImage(image, {.bytes = 1000000, .label = "", .serial = 0}).error, DosError::InvalidFunction);
    EXPECT_EQ(formatImage(image, {.bytes = 0, .label = "BAD*LABEL"}).error, DosError::AccessDenied);
    writeHostFile(dir / "odd.img", Bytes(1000000, 0));
    // With no size asked for, the existing file's own size decides, and 1000000 bytes is refused.
    EXPECT_EQ(formatImage(dir / "odd.img").error, DosError::InvalidFunction);

    // A write-protected image stays as it was.
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const Bytes before = readHostBytes(image);
    platform::Status status = formatImage(image);
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(status.critical);
    EXPECT_EQ(*status.critical, platform::CriticalError::WriteProtected);
    EXPECT_EQ(readHostBytes(image), before);
}

}  // namespace
