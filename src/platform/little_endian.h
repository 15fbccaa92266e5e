// Little-endian fields of on-disk and in-memory records (boot sectors,
// directory entries, driver request blocks), as the PC lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return readLe16(bytes, at) | std::uint32_t{readLe16(bytes, at + 2)} << 16;
}

inline void writeLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    writeLe16(bytes, at, static_cast<std::uint16_t>(value));
    writeLe16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace platform
