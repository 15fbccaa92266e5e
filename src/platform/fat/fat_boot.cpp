/*
 * Turns a diskette's boot sector into a FatGeometry and back. Parsing reads the fields at fixed
 * offsets, then gives a geometry only if its values agree with each other and with FAT12's limits.
 * Writing puts the fields at the same offsets but tests nothing, so the caller must pass a
 * consistent geometry.
 */
#include "platform/fat/fat_boot.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/little_endian.h"

namespace platform::fat {

std::optional<FatGeometry> parseBootSector(std::span<const std::uint8_t> s)
{
    if (s.size() < kSectorBytes)
        return std::nullopt;
    FatGeometry g;
    g.bytesPerSector = readLe16(s, 11);
    g.sectorsPerCluster = s[13];
    g.reservedSectors = readLe16(s, 14);
    g.fatCount = s[16];
    g.rootEntries = readLe16(s, 17);
    // A 16-bit count of zero means that the 32-bit field holds the count.
    g.totalSectors = readLe16(s, 19) != 0 ? readLe16(s, 19) : readLe32(s, 32);
    g.mediaByte = s[21];
    g.sectorsPerFat = readLe16(s, 22);
    g.sectorsPerTrack = readLe16(s, 24);
    g.heads = readLe16(s, 26);

    // These tests come before clusterCount(), so it is not asked about zero sectors per cluster or
    // a data area starting beyond the end.
    bool sane = g.bytesPerSector == kSectorBytes && g.sectorsPerCluster != 0 &&
                std::has_single_bit(g.sectorsPerCluster) && g.reservedSectors >= 1 && g.fatCount >= 1 &&
                g.fatCount <= 4 && g.rootEntries >= 1 && g.sectorsPerFat >= 1 &&
                (g.mediaByte == 0xF0 || g.mediaByte >= 0xF8) && g.firstDataSector() < g.totalSectors;
    if (!sane)
        return std::nullopt;
    std::uint32_t clusters = g.clusterCount();
    // An entry takes 12 bits: 9 sectors hold 4608 bytes, so 3072 entries. The first two belong to
    // no cluster, hence the + 2 below.
    std::uint64_t tableEntries = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector * 2 / 3;
    if (clusters < 1 || clusters > kMaxFat12Clusters || tableEntries < clusters + 2)
        return std::nullopt;
    return g;
}

void writeBootSector(const FatGeometry& g, std::uint32_t serial, std::span<const std::uint8_t, 11> label,
                     std::span<std::uint8_t> s)
{
    std::fill(s.begin(), s.begin() + kSectorBytes, 0);
    // The jump's distance 3Ch (60) counts from offset 2, so it lands on the stub at 62.
    const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::copy(std::begin(jump), std::end(jump), s.begin());
    std::memcpy(&s[3], "QELVORAN", 8);
    writeLe16(s, 11, g.bytesPerSector);
    s[13] = g.sectorsPerCluster;
    writeLe16(s, 14, g.reservedSectors);
    s[16] = g.fatCount;
    writeLe16(s, 17, g.rootEntries);
    // Only one of the two counts is set: 70000 sectors leave zero here and go to offset 32.
    writeLe16(s, 19, g.totalSectors <= 0xFFFF ? static_cast<std::uint16_t>(g.totalSectors) : 0);
    s[21] = g.mediaByte;
    writeLe16(s, 22, g.sectorsPerFat);
    writeLe16(s, 24, g.sectorsPerTrack);
    writeLe16(s, 26, g.heads);
    writeLe32(s, 28, 0);  // hidden sectors
    writeLe32(s, 32, g.totalSectors <= 0xFFFF ? 0 : g.totalSectors);
    s[36] = 0x00;  // BIOS drive number of a diskette
    s[kExtendedSignatureOffset] = kExtendedSignature;
    writeLe32(s, kSerialOffset, serial);
    std::copy(label.begin(), label.end(), s.begin() + kBootLabelOffset);
    std::memcpy(&s[54], "FAT12   ", 8);
    // Booted by mistake, the stub stops the machine: cli; hlt; jmp back to hlt.
    const std::uint8_t stub[] = {0xFA, 0xF4, 0xEB, 0xFD};
    std::copy(std::begin(stub), std::end(stub), s.begin() + 62);
    s[510] = 0x55;
    s[511] = 0xAA;
}

}  // namespace platform::fat
