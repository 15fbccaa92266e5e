// The version enquiry: the versions the optical disc keeps of a file, asked
// of the optical file system driver with a VersionQuery through the device
// control call that receives control data (INT 21h 4404h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/optical_driver.h"

namespace optical {

using platform::optical::VersionQuery;

// A query as both callers fill it, for a path of `pathLength` bytes.
VersionQuery makeVersionQuery(std::size_t pathLength);

// One request for the drive (1 = A) about the path; false when the driver
// refuses it. The first request answers versionCount, each further one the
// next version.
bool requestVersion(int drive, VersionQuery& query, const std::string& path);

// The attribute byte of version n of "X:\DIR\NAME.EXT[n]", or 0 when the
// drive is not optical or the driver does not answer. When no answer has
// the number, the attribute of the last answer.
std::uint8_t lookupVersionAttribute(const std::string& path);

}  // namespace optical
