// CRC-32C (Castagnoli), the checksum of every record of an optical volume.
#pragma once

#include <cstdint>
#include <span>

namespace platform::optical {

// Extends a running checksum: crc32c(b, crc32c(a)) == crc32c(a + b).
// Uses the CPU's CRC32C instruction where it has one (chosen once, at the
// first call), the table-driven form below elsewhere.
std::uint32_t crc32c(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// The table-driven form: the same values on every CPU.
std::uint32_t crc32cPortable(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace platform::optical
