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

// The instruction takes three cycles for a word but can start one every
// cycle: three independent runs over three neighbouring blocks keep it busy,
// and their registers are joined with a table that moves a register over a
// block (or two) of zero bytes. The register of data A then B is the
// register of A moved over B's length, xor the register of B from zero.
constexpr std::size_t kBlock = 4096;

// A register moved over a fixed number of zero bytes, a byte of it at a
// time: the move is linear, so it is the xor of each byte's own move.
class ZeroShift {
public:
    explicit ZeroShift(std::size_t zeroBytes)
    {
        std::array<std::uint32_t, 32> bit{};
        for (std::size_t i = 0; i < 32; ++i) {
            std::uint32_t c = std::uint32_t{1} << i;
            for (std::size_t n = 0; n < zeroBytes; ++n)
                c = (c >> 8) ^ kTables[0][c & 0xFF];
            bit[i] = c;
        }
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t b = 0; b < 256; ++b) {
                std::uint32_t moved = 0;
                for (std::size_t i = 0; i < 8; ++i)
                    if (b >> i & 1)
                        moved ^= bit[8 * k + i];
                table_[k][b] = moved;
            }
    }

    std::uint32_t operator()(std::uint32_t c) const
    {
        return table_[0][c & 0xFF] ^ table_[1][(c >> 8) & 0xFF] ^ table_[2][(c >> 16) & 0xFF] ^ table_[3][c >> 24];
    }

private:
    std::array<std::array<std::uint32_t, 256>, 4> table_{};
};

// The register of three neighbouring blocks, from the registers of each
// block's run: the first run carried the register in, the other two
// started from zero.
std::uint32_t joinThreeBlocks(std::uint32_t first, std::uint32_t second, std::uint32_t third)
{
    static const ZeroShift overOne(kBlock);
    static const ZeroShift overTwo(2 * kBlock);
    return overTwo(first) ^ overOne(second) ^ third;
}

std::uint64_t wordAt(const std::uint8_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

using Crc32cFunction = std::uint32_t (*)(std::span<const std::uint8_t>, std::uint32_t);

#if defined(__x86_64__)

__attribute__((target("sse4.2"))) std::uint32_t crc32cInstruction(std::span<const std::uint8_t> data, std::uint32_t crc)
{
    std::uint32_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 3 * kBlock; p += 3 * kBlock, n -= 3 * kBlock) {
        std::uint64_t a = c, b = 0, d = 0;
        for (std::size_t i = 0; i < kBlock; i += 8) {
            a = _mm_crc32_u64(a, wordAt(p + i));
            b = _mm_crc32_u64(b, wordAt(p + kBlock + i));
            d = _mm_crc32_u64(d, wordAt(p + 2 * kBlock + i));
        }
        c = joinThreeBlocks(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                            static_cast<std::uint32_t>(d));
    }
    for (; n >= 8; p += 8, n -= 8)
        c = static_cast<std::uint32_t>(_mm_crc32_u64(c, wordAt(p)));
    while (n-- > 0)
        c = _mm_crc32_u8(c, *p++);
    return ~c;
}

bool cpuHasCrc32cInstruction()
{
    return __builtin_cpu_supports("sse4.2");
}

#elif defined(__aarch64__)

__attribute__((target("+crc"))) std::uint32_t crc32cInstruction(std::span<const std::uint8_t> data, std::uint32_t crc)
{
    std::uint32_t c = ~crc;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 3 * kBlock; p += 3 * kBlock, n -= 3 * kBlock) {
        std::uint32_t a = c, b = 0, d = 0;
        for (std::size_t i = 0; i < kBlock; i += 8) {
            a = __crc32cd(a, wordAt(p + i));
            b = __crc32cd(b, wordAt(p + kBlock + i));
            d = __crc32cd(d, wordAt(p + 2 * kBlock + i));
        }
        c = joinThreeBlocks(a, b, d);
    }
    for (; n >= 8; p += 8, n -= 8)
        c = __crc32cd(c, wordAt(p));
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
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                      std::uint32_t{p[3]} << 24);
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
