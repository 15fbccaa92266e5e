/*
 * Checks the diskette format code on bytes in memory, without a drive: decoding a boot sector,
 * deriving where its areas start, deciding whether a diskette may be zapped, and clearing a FAT.
 * One hand-made boot sector feeds both the decoding test and the table of accepted and refused
 * layouts. The FAT tests pack and unpack entries with helpers of their own, so the clearing is not
 * judged by its own arithmetic. Each test builds its own data, so their order does not matter.
 */
#include "disk/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two 12-bit entries share three bytes. An even entry takes a whole byte and the low nibble of the
// next; an odd one takes the high nibble and the whole byte after it. Entry 3 starts at 3 * 3 / 2
// = 4 and uses the top of byte 4 and all of byte 5. The caller must make sure that byte o + 1
// exists.
std::uint16_t fatEntry(const std::vector<std::uint8_t>& fat, std::size_t entry)
{
    const std::size_t o = entry * 3 / 2;
    return entry % 2 == 0 ? (fat[o] | (fat[o + 1] & 0x0F) << 8) : (fat[o] >> 4 | fat[o + 1] << 4);
}

// Keeps the neighbour's nibble in the shared byte, so entries can be set in any order. The value
// must fit 12 bits, or an even entry would spill into its neighbour. Entry 2 = 0x003 and entry 3 =
// 0xFF7 give bytes 3 to 5 as 03 70 FF.
void setFatEntry(std::vector<std::uint8_t>& fat, std::size_t entry, std::uint16_t value)
{
    const std::size_t o = entry * 3 / 2;
    if (entry % 2 == 0) {
        fat[o] = value & 0xFF;
        fat[o + 1] = (fat[o + 1] & 0xF0) | (value >> 8);
    } else {
        fat[o] = (fat[o] & 0x0F) | (value & 0x0F) << 4;
        fat[o + 1] = value >> 4;
    }
}

// The boot sector of a standard 1.44 MB diskette.
std::array<std::uint8_t, disk::kSectorSize> bootSector144()
{
    std::array<std::uint8_t, disk::kSectorSize> s{};
    // Words are stored low byte first: 0x40, 0x0B is 0x0B40, or 2880 sectors.
    const std::uint8_t head[] = {0xEB, 0x3C, 0x90, 'M',  'K',  'F',  'S',  '.',  'F',  'A',  'T',  0x00,
                                 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00};
    std::copy(std::begin(head), std::end(head), s.begin());
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(BootParameters, ReadsTheFieldsAndDerivesTheAreas)
{
    const auto sector = bootSector144();
    const disk::BootParameters boot = disk::readBootParameters(sector);
    EXPECT_EQ(boot.oemName[3], 'M');
    EXPECT_EQ(boot.bytesPerSector, 512);
    EXPECT_EQ(boot.sectorsPerCluster, 1);
    EXPECT_EQ(boot.reservedSectors, 1);
    EXPECT_EQ(boot.fatCount, 2);
    EXPECT_EQ(boot.rootEntries, 224);
    EXPECT_EQ(boot.totalSectors, 2880);
    EXPECT_EQ(boot.mediaByte, 0xF0);
    EXPECT_EQ(boot.sectorsPerFat, 9);
    EXPECT_EQ(boot.firstFatSector(), 1u);
    // One reserved sector and two FATs of 9 put the root at 19; its 224 entries of 32 bytes fill
    // 14 sectors, so data starts at 33.
    EXPECT_EQ(boot.rootSector(), 19u);
    EXPECT_EQ(boot.firstDataSector(), 33u);
}

TEST(BootParameters, RootEntriesNotAMultipleOfSixteenTakeAnotherSector)
{
    disk::BootParameters boot;
    boot.reservedSectors = 1;
    boot.fatCount = 2;
    boot.sectorsPerFat = 3;
    boot.rootEntries = 17;
    // The root starts at 1 + 2 * 3 = 7, and 17 entries need 544 bytes, which rounds up to two
    // sectors.
    EXPECT_EQ(boot.firstDataSector(), 7u + 2u);
}

TEST(IsZappable, AcceptsOnlySmallFat12Diskettes)
{
    const disk::BootParameters standard = disk::readBootParameters(bootSector144());
    struct Case {
        const char* what;
        void (*change)(disk::BootParameters&);
        bool zappable;
    };
    // 9000 sectors are 4,608,000 bytes, within the size limit, so that row depends on the cluster
    // count. 30 sectors end before the first data sector, 33.
    const Case cases[] = {
        {"1.44 MB diskette", [](disk::BootParameters&) {}, true},
        {"720 KB diskette",
         [](disk::BootParameters& b) {
             b.totalSectors = 1440;
             b.sectorsPerCluster = 2;
             b.rootEntries = 112;
             b.sectorsPerFat = 3;
         },
         true},
        {"no reserved sectors", [](disk::BootParameters& b) { b.reservedSectors = 0; }, false},
        {"more than 5,000,000 bytes", [](disk::BootParameters& b) { b.totalSectors = 9800; }, false},
        {"too many clusters for FAT12", [](disk::BootParameters& b) { b.totalSectors = 9000; }, false},
        {"sectors of another size", [](disk::BootParameters& b) { b.bytesPerSector = 1024; }, false},
        {"no cluster size", [](disk::BootParameters& b) { b.sectorsPerCluster = 0; }, false},
        {"no FAT", [](disk::BootParameters& b) { b.fatCount = 0; }, false},
        {"total sectors in the 32-bit field", [](disk::BootParameters& b) { b.totalSectors = 0; }, false},
        {"root directory past the end", [](disk::BootParameters& b) { b.totalSectors = 30; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        disk::BootParameters boot = standard;
        c.change(boot);
        EXPECT_EQ(disk::IsZappable(boot), c.zappable) << c.what;
    }
}

TEST(ClearFat12, FreesEveryEntryButBadClustersEachJudgedOnItsOwn)
{
    // Entries 0 to 7 fill exactly 12 bytes; the thirteenth is a guard against writing too far.
    std::vector<std::uint8_t> fat(13, 0);
    fat[0] = 0xF0;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
    setFatEntry(fat, 2, 0x003);  // allocated, shares bytes 3..5 with a bad mark
    setFatEntry(fat, 3, 0xFF7);
    setFatEntry(fat, 4, 0xFF7);  // bad, shares bytes 6..8 with an end of chain
    setFatEntry(fat, 5, 0xFFF);
    setFatEntry(fat, 6, 0x123);
    setFatEntry(fat, 7, 0xFF7);
    fat[12] = 0xAB;  // beyond the length handed over

    disk::ClearFat12(std::span(fat).first(12));

    EXPECT_EQ(fat[0], 0xF0);
    EXPECT_EQ(fat[1], 0xFF);
    EXPECT_EQ(fat[2], 0xFF);
    // Starts at entry 2, because the first two entries are checked as raw bytes above. 0xFFF must
    // be freed although it differs from the bad mark only in its low nibble.
    const std::uint16_t expected[] = {0, 0xFF7, 0xFF7, 0, 0, 0xFF7};
    for (std::size_t entry = 2; entry < 8; ++entry)
        EXPECT_EQ(fatEntry(fat, entry), expected[entry - 2]) << "entry " << entry;
    EXPECT_EQ(fat[12], 0xAB);
}

TEST(ClearFat12, LeavesAnEntryCutByTheLengthAlone)
{
    // Bytes 3 and 4 hold entry 2 as 0x234, which would be freed if the span covered both.
    std::vector<std::uint8_t> fat = {0xF0, 0xFF, 0xFF, 0x34, 0x12};
    disk::ClearFat12(std::span(fat).first(4));  // entry 2 would need bytes 3 and 4
    EXPECT_EQ(fat[3], 0x34);
    EXPECT_EQ(fat[4], 0x12);
}

}  // namespace
