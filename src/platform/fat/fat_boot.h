// The boot sector of a diskette and the geometry its parameter block gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform::fat {

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kEntryBytes = 32;
// A FAT with this many clusters or more is FAT16, which a diskette never has.
constexpr std::uint32_t kMaxFat12Clusters = 4084;

// Offsets in the boot sector of the extended parameter block that mkfs-style
// formatters write: signature 29h, serial number, label, file system type.
constexpr std::size_t kExtendedSignatureOffset = 38;
constexpr std::uint8_t kExtendedSignature = 0x29;
constexpr std::size_t kSerialOffset = 39;
constexpr std::size_t kBootLabelOffset = 43;

struct FatGeometry {
    std::uint16_t bytesPerSector = kSectorBytes;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reservedSectors = 1;
    std::uint8_t fatCount = 2;
    std::uint16_t rootEntries = 224;
    std::uint32_t totalSectors = 2880;
    std::uint8_t mediaByte = 0xF0;
    std::uint16_t sectorsPerFat = 9;
    std::uint16_t sectorsPerTrack = 18;
    std::uint16_t heads = 2;

    std::uint32_t rootSector() const { return reservedSectors + std::uint32_t{fatCount} * sectorsPerFat; }
    std::uint32_t rootSectors() const
    {
        return (std::uint32_t{rootEntries} * kEntryBytes + bytesPerSector - 1) / bytesPerSector;
    }
    std::uint32_t firstDataSector() const { return rootSector() + rootSectors(); }
    std::uint32_t clusterCount() const { return (totalSectors - firstDataSector()) / sectorsPerCluster; }
    std::uint32_t clusterBytes() const { return std::uint32_t{bytesPerSector} * sectorsPerCluster; }
    std::uint64_t sectorOffset(std::uint32_t sector) const { return std::uint64_t{sector} * bytesPerSector; }
    // The image offset of a data cluster (numbered from 2).
    std::uint64_t clusterOffset(std::uint32_t cluster) const
    {
        return sectorOffset(firstDataSector()) + std::uint64_t{cluster - 2} * clusterBytes();
    }
    std::uint64_t imageBytes() const { return sectorOffset(totalSectors); }
};

// The geometry of a boot sector that describes a FAT12 file system of
// 512-byte sectors whose tables hold all its clusters; nullopt for anything
// else (a blank or foreign diskette).
std::optional<FatGeometry> parseBootSector(std::span<const std::uint8_t> sector);

// A boot sector for the geometry: jump, OEM name, parameter block, extended
// block with the serial number and label, a stub that halts if booted, 55AAh.
void writeBootSector(const FatGeometry& geometry, std::uint32_t serial, std::span<const std::uint8_t, 11> label,
                     std::span<std::uint8_t> sector);

}  // namespace platform::fat
