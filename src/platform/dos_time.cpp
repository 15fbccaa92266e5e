#include "platform/dos_time.h"

#include <algorithm>

namespace platform {

namespace {

constexpr PackedDateTime kEarliest{0, (0 << 9) | (1 << 5) | 1};  // 1980-01-01 00:00:00
constexpr PackedDateTime kLatest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58

// The host's offset from UTC at a moment, in seconds.
long offsetAt(std::time_t moment)
{
    std::tm local{};
    return localtime_r(&moment, &local) ? local.tm_gmtoff : 0;
}

}  // namespace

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
    // A leap second (60) would pack as 30, a time DOS never has.
    packed.time =
        static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
    packed.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return packed;
}

PackedDateTime packedNow()
{
    return packDateTime(std::time(nullptr));
}

std::tm unpackedFields(std::uint16_t time, std::uint16_t date)
{
    std::tm fields{};
    fields.tm_year = (date >> 9) + 80;
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_mday = date & 0x1F;
    fields.tm_hour = time >> 11;
    fields.tm_min = (time >> 5) & 0x3F;
    fields.tm_sec = (time & 0x1F) * 2;
    return fields;
}

// mktime would do, but it reads the zone's rules again at every call (the
// C library stats the zone file each time), once for every file a copy
// stamps; localtime_r reads them once. The fields are read as UTC, with
// mktime's normalisation, then moved by the offset in force: a local time
// that comes twice (clocks put back) is the earlier moment, as mktime takes
// it; one that never comes (clocks put forward) is read with the offset
// before the change.
std::time_t unpackDateTime(std::uint16_t time, std::uint16_t date)
{
    std::tm fields = unpackedFields(time, date);
    const std::time_t asUtc = timegm(&fields);
    constexpr std::time_t kDay = 24 * 60 * 60;
    const long before = offsetAt(asUtc - kDay), after = offsetAt(asUtc + kDay);
    for (const long offset : {std::max(before, after), std::min(before, after)})
        if (offsetAt(asUtc - offset) == offset)
            return asUtc - offset;
    return asUtc - before;
}

}  // namespace platform
