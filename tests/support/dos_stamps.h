// DOS packed dates and times, as a test writes them down.
#pragma once

#include <cstdint>

namespace testsupport {

constexpr std::uint16_t packedDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

constexpr std::uint16_t packedTime(int hour, int minute, int second = 0)
{
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

}  // namespace testsupport
