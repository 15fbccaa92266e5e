// Making a diskette usable without leaving the program: running the
// formatter on an unformatted diskette, and zapping a formatted one (its
// file allocation tables and root directory emptied in place, bad clusters
// kept).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace disk {

// The geometry read from a diskette's boot sector (words little-endian,
// read byte by byte since they are not aligned).
struct BootParameters {
    std::array<std::uint8_t, 11> oemName{};
    std::uint16_t bytesPerSector = 0;
    std::uint8_t sectorsPerCluster = 0;
    std::uint16_t reservedSectors = 0;  // also the first FAT sector
    std::uint8_t fatCount = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t totalSectors = 0;
    std::uint8_t mediaByte = 0;
    std::uint16_t sectorsPerFat = 0;

    std::uint32_t firstFatSector() const { return reservedSectors; }
    std::uint32_t rootSector() const { return reservedSectors + std::uint32_t{fatCount} * sectorsPerFat; }
    // 16 directory entries of 32 bytes fill one 512-byte sector.
    std::uint32_t firstDataSector() const { return rootSector() + (rootEntries + 15u) / 16u; }
};

constexpr std::size_t kSectorSize = 512;

BootParameters readBootParameters(std::span<const std::uint8_t, kSectorSize> sector);

// True when the diskette may be zapped: a FAT12 diskette of at most
// 5,000,000 bytes whose geometry lies inside the medium.
bool IsZappable(const BootParameters& boot);

// Frees every cluster of a 12-bit FAT except those marked bad (0xFF7); the
// first two entries (the media byte) stay as they are.
void ClearFat12(std::span<std::uint8_t> fat);

// Empties every sector of the root directory of the diskette in the drive
// (0 = A); the volume label goes with it.
void ClearRootDirectory(const BootParameters& boot, int drive);

// The dialog for a critical error of code 12 (general failure, as an
// unformatted diskette gives): run the formatter on the recorded drive, retry
// with the diskette now inserted, or abandon (Esc, and always for a fixed
// disk).
void OfferFormat();

// Runs a child program with one argument on the user's screen, then draws
// the main screen again. A child that cannot be started is reported and the
// operation abandoned.
void runProgram(const std::string& path, const std::string& argument);

// Empties the diskette in the drive (0 = A) in place. A diskette that does
// not qualify is offered to the formatter instead.
void ZapDiskette(int drive);

}  // namespace disk
