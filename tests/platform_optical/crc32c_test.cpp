#include "platform/optical/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace platform::optical {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32c, KnownValues)
{
    EXPECT_EQ(crc32c(bytesOf("")), 0u);
    EXPECT_EQ(crc32c(bytesOf("123456789")), 0xE3069283u);
    EXPECT_EQ(crc32cPortable(bytesOf("123456789")), 0xE3069283u);
    const std::vector<std::uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32c(zeros), 0x8A9136AAu);
}

// Every length and alignment up to a few words, and a running checksum
// extended piece by piece, give the same value as the table-driven form.
TEST(Crc32c, ChosenFormMatchesThePortableOne)
{
    // Long enough for the instruction's three interleaved blocks, and more.
    std::vector<std::uint8_t> data(4 * 3 * 4096 + 4096 + 64);
    std::mt19937 random(7);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    const std::span<const std::uint8_t> all(data);
    for (std::size_t offset = 0; offset < 9; ++offset)
        for (std::size_t length = 0; length < 40; ++length)
            ASSERT_EQ(crc32c(all.subspan(offset, length)), crc32cPortable(all.subspan(offset, length)))
                << "offset " << offset << " length " << length;
    const std::uint32_t whole = crc32cPortable(all);
    EXPECT_EQ(crc32c(all), whole);
    EXPECT_EQ(crc32c(all.subspan(1003), crc32c(all.first(1003))), whole);
    for (const std::size_t length : {3 * 4096 - 1, 3 * 4096, 3 * 4096 + 1, 2 * 3 * 4096 + 7})
        for (const std::size_t offset : {0, 3})
            ASSERT_EQ(crc32c(all.subspan(offset, length), 0x12345678u),
                      crc32cPortable(all.subspan(offset, length), 0x12345678u))
                << "offset " << offset << " length " << length;
}

}  // namespace
}  // namespace platform::optical
