/*
 * Answers a program's requests to an optical disc driver: whether a drive is optical, how much it
 * holds, and which versions a file has. request() serves the register calls, while sendControl()
 * and receiveControl() take control blocks. Two things carry over between calls: the drive last
 * addressed by sendControl(), which a capacity request uses, and the enumeration through which
 * receiveControl() hands out versions one by one. Drives are numbered from 1 here and reached
 * through a DriveSource, and opticalDriver() picks the driver to ask.
 */
#include "platform/dos/optical_driver.h"

#include "platform/little_endian.h"
#include "platform/machine/machine.h"
#include "platform/optical/optical_drive.h"

#include <algorithm>
#include <cctype>

namespace platform::optical {

namespace {

constexpr int kDriveCount = 26;

// "X:\DIR\NAME.EXT" or "DIR\NAME.EXT" as names from the root; ".." stops at
// the root.
DrivePath parseQueryPath(std::string_view text)
{
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
        text.remove_prefix(2);
    DrivePath path;
    while (!text.empty()) {
        // find answers npos, the largest value, for a missing separator, so min takes the nearer
        // of the two, or npos when the rest is the last name.
        const std::size_t cut = std::min(text.find('\\'), text.find('/'));
        const std::string_view name = text.substr(0, cut);
        if (name == "..") {
            if (!path.empty())
                path.pop_back();
        } else if (!name.empty() && name != ".") {
            path.emplace_back(name);
        }
        text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    }
    return path;
}

// The capacity as a sector size that fits a signed 16-bit word and a count
// that fits 32 bits.
void capacityAnswer(std::uint64_t capacity, std::uint16_t& sectorSize, std::uint32_t& sectors)
{
    sectorSize = 512;
    // The size stops at 16384 because 32768 would no longer fit a signed word. For 4 TiB, 512
    // gives 2^33 sectors and 1024 gives 2^32, one too many, so 2048 is used with 2^31. A capacity
    // too large even for 16384 is answered as FFFFFFFFh sectors.
    while (capacity / sectorSize > 0xFFFFFFFFu && sectorSize < 16384)
        sectorSize *= 2;
    sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity / sectorSize, 0xFFFFFFFFu));
}

// Empty until a driver is installed; opticalDriver() then falls back to the machine's own.
std::unique_ptr<EmulatedDriver>& installedDriver()
{
    static std::unique_ptr<EmulatedDriver> driver;
    return driver;
}

}  // namespace

// Lays the fields out at their fixed offsets, low byte first. Bytes that belong to no field (1, 4,
// 5, 10, 11 and 22 to 25) come out zero, so writing the whole result over a program's block would
// wipe what it keeps there. The offsets must stay in step with fromBytes().
std::array<std::uint8_t, VersionQuery::kSize> VersionQuery::bytes() const
{
    std::array<std::uint8_t, kSize> b{};
    b[0] = requestCode;
    b[2] = queryMode;
    b[3] = versionAttribute;
    writeLe16(b, 6, versionCount);
    writeLe16(b, 8, versionNumber);
    writeLe32(b, 12, pathAddress);
    writeLe16(b, 16, pathLength);
    writeLe32(b, 18, answerAddress);
    writeLe16(b, 26, versionTime);
    writeLe16(b, 28, versionDate);
    return b;
}

VersionQuery VersionQuery::fromBytes(std::span<const std::uint8_t, kSize> b)
{
    VersionQuery q;
    q.requestCode = b[0];
    q.queryMode = b[2];
    q.versionAttribute = b[3];
    q.versionCount = readLe16(b, 6);
    q.versionNumber = readLe16(b, 8);
    q.pathAddress = readLe32(b, 12);
    q.pathLength = readLe16(b, 16);
    q.answerAddress = readLe32(b, 18);
    q.versionTime = readLe16(b, 26);
    q.versionDate = readLe16(b, 28);
    return q;
}

// The driver counts drives from 1 = A and the machine from 0 = A, hence the subtraction in both
// calls.
DriveSource machineDriveSource()
{
    return {
        [](int drive) { return platform::driveKind(drive - 1); },
        [](int drive, std::shared_ptr<Drive>& mounted) { return platform::mountedDrive(drive - 1, mounted); },
    };
}

EmulatedDriver::EmulatedDriver(DriveSource drives, std::string identification)
    : drives_(std::move(drives)), identification_(std::move(identification))
{ }

bool EmulatedDriver::isOptical(int drive) const
{
    // The range test comes first, so the source is never asked about a number outside 1 to 26.
    return drive >= 1 && drive <= kDriveCount && drives_.kind(drive) == DriveKind::Optical;
}

bool EmulatedDriver::hasOpticalDrive() const
{
    for (int drive = 1; drive <= kDriveCount; ++drive)
        if (isOptical(drive))
            return true;
    return false;
}

void EmulatedDriver::request(DriverRegisters& registers, std::span<std::uint8_t> memory)
{
    if (registers.ah == kDriveQuery && registers.dh == 0xFF)
        answerDriveQuery(registers);
    else if (registers.ah == kCapacityRequest)
        answerCapacity(registers, memory);
    else
        registers.ah = kInvalidRequest;
}

void EmulatedDriver::answerDriveQuery(DriverRegisters& registers)
{
    registers.ah = 0;
    // The query itself succeeds for any drive number; al alone tells the result, 0 for an optical
    // drive and 1 for anything else.
    registers.al = isOptical(registers.dl) ? 0 : 1;
}

void EmulatedDriver::answerCapacity(DriverRegisters& registers, std::span<std::uint8_t> memory)
{
    // The drive the last control record addressed; before any, the first
    // optical drive.
    int drive = controlDrive_;
    // Leaves the drive alone if it is optical, otherwise tries 1, 2 and so on. With no optical
    // drive it ends on 26, which the next test rejects.
    for (int d = 1; d <= kDriveCount && !isOptical(drive); ++d)
        drive = d;
    if (!isOptical(drive) || memory.size() < kCapacityAnswerSize) {
        registers.ah = kInvalidRequest;
        return;
    }
    std::shared_ptr<Drive> mounted;
    // A failed mount and a drive of another class both end as a null pointer, answered as not
    // ready.
    auto* optical = drives_.mount(drive, mounted).ok() ? dynamic_cast<OpticalDrive*>(mounted.get()) : nullptr;
    if (!optical) {
        registers.ah = kNotReady;
        return;
    }
    std::uint16_t sectorSize = 0;
    std::uint32_t sectors = 0;
    capacityAnswer(optical->capacity(), sectorSize, sectors);
    writeLe16(memory, kCapacitySectorSizeOffset, sectorSize);
    writeLe32(memory, kCapacitySectorsOffset, sectors);
    registers.ah = 0;
}

DosError EmulatedDriver::sendControl(int drive, std::span<const std::uint8_t> block)
{
    if (!isOptical(drive))
        return DosError::InvalidFunction;
    lastControl_.assign(block.begin(), block.end());
    controlDrive_ = drive;
    return DosError::None;
}

// Lists a file's versions over repeated calls with the same block. The first call answers the
// count and number 0, and each later one gives one version. For a file with three versions, calls
// two to four give them and the fifth answers NoMoreFiles and ends the listing. The program must
// hand back the count and number unchanged, since any difference starts over.
DosError EmulatedDriver::receiveControl(int drive, std::span<std::uint8_t> block, std::string_view path)
{
    if (!isOptical(drive) || block.size() < VersionQuery::kSize)
        return DosError::InvalidFunction;
    const auto fixed = block.first<VersionQuery::kSize>();
    VersionQuery query = VersionQuery::fromBytes(fixed);
    // The length comes from the program's block, so it is checked against the text really given
    // before the path is cut to it.
    if (query.requestCode != 1 || query.queryMode != 3 || query.pathLength > path.size())
        return DosError::InvalidFunction;
    const DrivePath names = parseQueryPath(path.substr(0, query.pathLength));

    // A further request is the block the last answer left, for the same file.
    const bool further = enumeration_ && enumeration_->drive == drive && enumeration_->path == names &&
                         query.versionCount == enumeration_->count && query.versionNumber == enumeration_->lastNumber;
    if (further) {
        Enumeration& e = *enumeration_;
        if (e.next >= e.versions.size()) {
            enumeration_.reset();
            return DosError::NoMoreFiles;
        }
        const Version& v = e.versions[e.next++];
        query.versionNumber = static_cast<std::uint16_t>(v.number);
        query.versionAttribute = v.attribute;
        query.versionTime = v.time;
        query.versionDate = v.date;
        // Remembered as the 16-bit value the program sees, because the next call is recognised by
        // comparing it with the block.
        e.lastNumber = query.versionNumber;
    } else {
        enumeration_.reset();
        std::shared_ptr<Drive> mounted;
        if (names.empty() || !drives_.mount(drive, mounted).ok())
            return DosError::FileNotFound;
        auto* optical = dynamic_cast<OpticalDrive*>(mounted.get());
        Enumeration e{drive, names, {}, 0, 0, 0};
        if (!optical || !optical->versions(names, e.versions).ok())
            return DosError::FileNotFound;
        // The count field has 16 bits, so the list is cut to 65535 entries as well, keeping the
        // announced count and the versions handed out equal.
        e.count = static_cast<std::uint16_t>(std::min<std::size_t>(e.versions.size(), 0xFFFF));
        e.versions.resize(e.count);
        query.versionCount = e.count;
        query.versionNumber = 0;
        enumeration_ = std::move(e);
    }
    const auto answered = query.bytes();
    // Only the answer's fields change; the bytes the program leaves alone stay.
    for (const std::size_t at : {3, 6, 7, 8, 9, 26, 27, 28, 29})
        fixed[at] = answered[at];
    return DosError::None;
}

// Null when the chosen driver finds no optical drive. The pointer is not the caller's to delete,
// and one to an installed driver dies when another is installed.
EmulatedDriver* opticalDriver()
{
    static EmulatedDriver machineDriver(machineDriveSource());
    EmulatedDriver* driver = installedDriver() ? installedDriver().get() : &machineDriver;
    return driver->hasOpticalDrive() ? driver : nullptr;
}

void installOpticalDriver(std::unique_ptr<EmulatedDriver> driver)
{
    // Destroys the driver installed before; passing null brings the machine's own back.
    installedDriver() = std::move(driver);
}

}  // namespace platform::optical
