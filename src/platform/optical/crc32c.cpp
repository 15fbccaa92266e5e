#include "platform/optical/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#elif defined(__aarch64__)
#include <arm_acle.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace platform::optical {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected Castagnoli polynomial

// Eight tables for slicing by eight bytes: table[k][b] is the checksum of
// byte b followed by k zero bytes.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables()
{
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

using Crc32cFunction = std::uint32_t (*)(std::span<const std::uint8_t>, std::uint32_t);

#if defined(__x86_64__)

__attribute__((target("sse4.2"))) std::uint32_t crc32cInstruction(std::span<const std::uint8_t> data,
                                                                   std::uint32_t crc)
{
    std::uint64_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        c = _mm_crc32_u64(c, word);
    }
    auto c32 = static_cast<std::uint32_t>(c);
    while (n-- > 0)
        c32 = _mm_crc32_u8(c32, *p++);
    return ~c32;
}

bool cpuHasCrc32cInstruction()
{
    return __builtin_cpu_supports("sse4.2");
}

#elif defined(__aarch64__)

__attribute__((target("+crc"))) std::uint32_t crc32cInstruction(std::span<const std::uint8_t> data,
                                                                 std::uint32_t crc)
{
    std::uint32_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        c = __crc32cd(c, word);
    }
    while (n-- > 0)
        c = __crc32cb(c, *p++);
    return ~c;
}

bool cpuHasCrc32cInstruction()
{
    return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
}

#endif

Crc32cFunction chooseCrc32c()
{
#if defined(__x86_64__) || defined(__aarch64__)
    if (cpuHasCrc32cInstruction())
        return crc32cInstruction;
#endif
    return crc32cPortable;
}

}  // namespace

std::uint32_t crc32c(std::span<const std::uint8_t> data, std::uint32_t crc)
{
    static const Crc32cFunction chosen = chooseCrc32c();
    return chosen(data, crc);
}

std::uint32_t crc32cPortable(std::span<const std::uint8_t> data, std::uint32_t crc)
{
    std::uint32_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    while (n >= 8) {
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                      std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return ~c;
}

}  // namespace platform::optical
