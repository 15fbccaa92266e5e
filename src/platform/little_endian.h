// Little-endian fields of on-disk and in-memory records (boot sectors,
// directory entries, driver request blocks, the optical volume's records),
// as the PC lays them out: 16, 32 and 64 bits, at a pointer or at an offset
// into a span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// The width is fixed where it is read or written, so that the compiler makes
// one load or store of it: a mount reads several fields of every record.
template <int Bytes>
std::uint64_t getLe(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

template <int Bytes>
void putLe(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < Bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t getLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(getLe<2>(p));
}
inline std::uint32_t getLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(getLe<4>(p));
}
inline std::uint64_t getLe64(const std::uint8_t* p)
{
    return getLe<8>(p);
}
inline void putLe16(std::uint8_t* p, std::uint16_t v)
{
    putLe<2>(p, v);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v)
{
    putLe<4>(p, v);
}
inline void putLe64(std::uint8_t* p, std::uint64_t v)
{
    putLe<8>(p, v);
}

inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return getLe16(&bytes[at]);
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return getLe32(&bytes[at]);
}

inline std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return getLe64(&bytes[at]);
}

inline void writeLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value)
{
    putLe16(&bytes[at], value);
}

inline void writeLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    putLe32(&bytes[at], value);
}

inline void writeLe64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value)
{
    putLe64(&bytes[at], value);
}

}  // namespace platform
