// DOS packed dates and times: local time, two-second resolution, 1980 to
// 2107. A host time outside that range is clamped to its ends.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

struct PackedDateTime {
    std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

PackedDateTime packDateTime(std::time_t hostTime);
// The host's clock now, packed.
PackedDateTime packedNow();
// The calendar fields of a packed date and time, as given (not normalised).
std::tm unpackedFields(std::uint16_t time, std::uint16_t date);
// The host time of a packed local date and time (fields out of range are
// normalised the way mktime does).
std::time_t unpackDateTime(std::uint16_t time, std::uint16_t date);

}  // namespace platform
