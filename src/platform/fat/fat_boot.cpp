#include "platform/fat/fat_boot.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::fat {

namespace {

std::uint16_t word(std::span<const std::uint8_t> s, std::size_t at)
{
    return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8));
}

std::uint32_t dword(std::span<const std::uint8_t> s, std::size_t at)
{
    return word(s, at) | (std::uint32_t{word(s, at + 2)} << 16);
}

void putWord(std::span<std::uint8_t> s, std::size_t at, std::uint16_t v)
{
    s[at] = static_cast<std::uint8_t>(v);
    s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putDword(std::span<std::uint8_t> s, std::size_t at, std::uint32_t v)
{
    putWord(s, at, static_cast<std::uint16_t>(v));
    putWord(s, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::optional<FatGeometry> parseBootSector(std::span<const std::uint8_t> s)
{
    if (s.size() < kSectorBytes)
        return std::nullopt;
    FatGeometry g;
    g.bytesPerSector = word(s, 11);
    g.sectorsPerCluster = s[13];
    g.reservedSectors = word(s, 14);
    g.fatCount = s[16];
    g.rootEntries = word(s, 17);
    g.totalSectors = word(s, 19) != 0 ? word(s, 19) : dword(s, 32);
    g.mediaByte = s[21];
    g.sectorsPerFat = word(s, 22);
    g.sectorsPerTrack = word(s, 24);
    g.heads = word(s, 26);

    bool sane = g.bytesPerSector == kSectorBytes && g.sectorsPerCluster != 0 && std::has_single_bit(g.sectorsPerCluster) &&
                g.reservedSectors >= 1 && g.fatCount >= 1 && g.fatCount <= 4 && g.rootEntries >= 1 &&
                g.sectorsPerFat >= 1 && (g.mediaByte == 0xF0 || g.mediaByte >= 0xF8) &&
                g.firstDataSector() < g.totalSectors;
    if (!sane)
        return std::nullopt;
    std::uint32_t clusters = g.clusterCount();
    std::uint64_t tableEntries = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector * 2 / 3;
    if (clusters < 1 || clusters > kMaxFat12Clusters || tableEntries < clusters + 2)
        return std::nullopt;
    return g;
}

void writeBootSector(const FatGeometry& g, std::uint32_t serial, std::span<const std::uint8_t, 11> label,
                     std::span<std::uint8_t> s)
{
    std::fill(s.begin(), s.begin() + kSectorBytes, 0);
    const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::copy(std::begin(jump), std::end(jump), s.begin());
    std::memcpy(&s[3], "QELVORAN", 8);
    putWord(s, 11, g.bytesPerSector);
    s[13] = g.sectorsPerCluster;
    putWord(s, 14, g.reservedSectors);
    s[16] = g.fatCount;
    putWord(s, 17, g.rootEntries);
    putWord(s, 19, g.totalSectors <= 0xFFFF ? static_cast<std::uint16_t>(g.totalSectors) : 0);
    s[21] = g.mediaByte;
    putWord(s, 22, g.sectorsPerFat);
    putWord(s, 24, g.sectorsPerTrack);
    putWord(s, 26, g.heads);
    putDword(s, 28, 0);  // hidden sectors
    putDword(s, 32, g.totalSectors <= 0xFFFF ? 0 : g.totalSectors);
    s[36] = 0x00;  // BIOS drive number of a diskette
    s[kExtendedSignatureOffset] = kExtendedSignature;
    putDword(s, kSerialOffset, serial);
    std::copy(label.begin(), label.end(), s.begin() + kBootLabelOffset);
    std::memcpy(&s[54], "FAT12   ", 8);
    // Booted by mistake, the stub stops the machine: cli; hlt; jmp back to hlt.
    const std::uint8_t stub[] = {0xFA, 0xF4, 0xEB, 0xFD};
    std::copy(std::begin(stub), std::end(stub), s.begin() + 62);
    s[510] = 0x55;
    s[511] = 0xAA;
}

}  // namespace platform::fat
