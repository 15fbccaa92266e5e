/*
 * Converts between host time and DOS's packed time and date words, taken in the local time zone.
 * Packing clamps to the years DOS can hold, 1980 to 2107; unpacking does no range check.
 */
#include "platform/dos/dos_time.h"

namespace platform {

namespace {
constexpr PackedDateTime kEarliest{0, (0 << 9) | (1 << 5) | 1};                        // 1980-01-01 00:00:00
constexpr PackedDateTime kLatest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58
}

PackedDateTime packDateTime(std::time_t hostTime)
{
    std::tm local{};
    if (localtime_r(&hostTime, &local) == nullptr)
        return hostTime < 0 ? kEarliest : kLatest;
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return kEarliest;
    if (year > 2107)
        return kLatest;
    PackedDateTime packed;
    // Seconds are stored halved, so odd ones round down: 13:45:31 packs as 13, 45 and 15, giving
    // 6DAFh.
    packed.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    packed.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return packed;
}

std::time_t unpackDateTime(std::uint16_t time, std::uint16_t date)
{
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // A negative flag makes mktime work out for itself whether daylight saving applied on that
    // date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace platform
