/*
 * Looks up the attribute of one version of a file by stepping through the driver's answers. A
 * query is filled once; requestVersion then sends it and, on success, overwrites it with the
 * reply, so the same object must be passed on from call to call. The first reply gives the count,
 * the later ones the versions in turn.
 */
#include "optical/versions.h"

#include <array>
#include <cstdlib>

#include "optical/driver.h"

namespace optical {

namespace {

// The block and the 50-byte answer buffer placed right behind it.
constexpr std::size_t kAnswerBufferSize = 50;

int driveOf(char letter)
{
    return std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1;
}

}  // namespace

VersionQuery makeVersionQuery(std::size_t pathLength)
{
    VersionQuery query;
    query.pathLength = static_cast<std::uint16_t>(pathLength);
    query.answerAddress = VersionQuery::kSize;
    return query;
}

bool requestVersion(int drive, VersionQuery& query, const std::string& path)
{
    platform::optical::EmulatedDriver* driver = platform::optical::opticalDriver();
    if (!driver)
        return false;
    std::array<std::uint8_t, VersionQuery::kSize + kAnswerBufferSize> block{};
    const auto bytes = query.bytes();
    std::copy(bytes.begin(), bytes.end(), block.begin());
    if (driver->receiveControl(drive, block, path) != platform::DosError::None)
        return false;
    query =
        VersionQuery::fromBytes(std::span<const std::uint8_t, VersionQuery::kSize>(block.data(), VersionQuery::kSize));
    return true;
}

std::uint8_t lookupVersionAttribute(const std::string& path)
{
    if (path.empty() || QueryOpticalDrive(driveOf(path[0])) != 0)
        return 0;
    const std::size_t open = path.find('[');
    if (open == std::string::npos || path.size() < 3)
        return 0;
    const int wanted = std::atoi(path.c_str() + open + 1);
    // Drops the three characters of drive and root: "C:\DIR\A.TXT[2]" gives "DIR\A.TXT", with 2 as
    // the wanted number. The min keeps substr in range when the bracket stands before position 3.
    const std::string file = path.substr(0, open).substr(std::min<std::size_t>(3, open));
    const int drive = driveOf(path[0]);
    VersionQuery query = makeVersionQuery(file.size());
    if (!requestVersion(drive, query, file))
        return 0;
    // Taken before the loop, since each further answer overwrites the whole query.
    const int count = query.versionCount;
    for (int i = 0; i < count; ++i) {
        if (!requestVersion(drive, query, file))
            return 0;
        if (query.versionNumber == wanted)
            return query.versionAttribute;
    }
    return query.versionAttribute;
}

}  // namespace optical
