// The emulated optical file system driver: the resident driver the program
// calls for its optical drives. It identifies itself, answers register-level
// requests (the drive query, the capacity request 29h), keeps the control
// record of INT 21h 4405h and answers the version enquiry of INT 21h 4404h.
// The program calls into it directly (there is no entry address to jump to
// on this machine): the memory a request's addresses name is handed beside
// the request.
#pragma once

#include "platform/drive.h"
#include "platform/optical/volume_index.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::optical {

constexpr std::string_view kDriverIdentification = "FILE SYSTEM DRIVER";

// The registers of a driver request, and of its answer. AH is the status
// of an answer: 0 done, kNotReady try again, kInvalidRequest refused.
struct DriverRegisters {
    std::uint8_t ah = 0, al = 0;
    std::uint8_t bh = 0, bl = 0;
    std::uint8_t ch = 0, cl = 0;
    std::uint8_t dh = 0, dl = 0;
    std::uint16_t es = 0;
};

constexpr std::uint8_t kDriveQuery = 0x00;  // with DH FFh: does drive DL (1 = A) belong to the driver?
constexpr std::uint8_t kCapacityRequest = 0x29;
constexpr std::uint8_t kNotReady = 0x0B;
constexpr std::uint8_t kInvalidRequest = 0x01;
// The capacity answer, in the memory at ES:BX: the sector size (16-bit) and
// the sector count (32-bit); capacity = size x count.
constexpr std::size_t kCapacitySectorSizeOffset = 12;
constexpr std::size_t kCapacitySectorsOffset = 14;
constexpr std::size_t kCapacityAnswerSize = 18;

// The control block of the version enquiry (INT 21h 4404h): 30 bytes,
// words little-endian. The program fills it; the driver answers in it.
struct VersionQuery {
    static constexpr std::size_t kSize = 30;

    std::uint8_t requestCode = 1;  // offset 0
    std::uint8_t queryMode = 3;  // offset 2
    std::uint8_t versionAttribute = 0x17;  // offset 3: asked with 17h, answered per version
    std::uint16_t versionCount = 0;  // offset 6: answered by the first request
    std::uint16_t versionNumber = 0;  // offset 8: answered by each further request
    std::uint32_t pathAddress = 0;  // offset 12 (offset, then segment)
    std::uint16_t pathLength = 0;  // offset 16
    std::uint32_t answerAddress = 0;  // offset 18
    std::uint16_t versionTime = 0;  // offset 26
    std::uint16_t versionDate = 0;  // offset 28
    // Offsets 1, 4, 5, 10, 11, 22 to 25 are zero.

    std::array<std::uint8_t, kSize> bytes() const;
    static VersionQuery fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

// The drives the driver serves, by number (1 = A).
struct DriveSource {
    // The drive's kind; none for a letter the machine lacks.
    std::function<std::optional<DriveKind>(int drive)> kind;
    // The drive with its medium; held for the length of one request.
    std::function<Status(int drive, std::shared_ptr<Drive>& mounted)> mount;
};

// The drives of the installed machine (machine.h).
DriveSource machineDriveSource();

class EmulatedDriver {
public:
    explicit EmulatedDriver(DriveSource drives, std::string identification = std::string(kDriverIdentification));

    // The text at entry address + 3 (without its closing zero byte).
    const std::string& identification() const { return identification_; }
    // True when one of the drives A to Z is optical.
    bool hasOpticalDrive() const;

    // A register-level request; memory is what ES:BX addresses.
    void request(DriverRegisters& registers, std::span<std::uint8_t> memory);

    // INT 21h 4405h: the control record for a drive, kept as it came. Its
    // drive is the one the capacity request then answers for.
    DosError sendControl(int drive, std::span<const std::uint8_t> block);
    const std::vector<std::uint8_t>& lastControl() const { return lastControl_; }

    // INT 21h 4404h with a VersionQuery block; path is the memory at its
    // path address (pathLength bytes of it are the path: "X:\DIR\NAME.EXT"
    // or "DIR\NAME.EXT", from the drive's root). The first request answers
    // the number of versions; each further identical request the next
    // version (oldest first); then the request is refused.
    DosError receiveControl(int drive, std::span<std::uint8_t> block, std::string_view path);

private:
    bool isOptical(int drive) const;
    void answerDriveQuery(DriverRegisters& registers);
    void answerCapacity(DriverRegisters& registers, std::span<std::uint8_t> memory);

    struct Enumeration {
        int drive = 0;
        DrivePath path;
        std::vector<Version> versions;
        std::size_t next = 0;
        std::uint16_t count = 0;
        std::uint16_t lastNumber = 0;
    };

    DriveSource drives_;
    std::string identification_;
    std::vector<std::uint8_t> lastControl_;
    int controlDrive_ = 0;
    std::optional<Enumeration> enumeration_;
};

// The driver the program calls: the one installed for the tests, else the
// one over the machine's drives; null when its drives hold no optical drive
// (no driver is installed then).
EmulatedDriver* opticalDriver();
// Installs a driver in place of the machine's; null puts the machine's back.
void installOpticalDriver(std::unique_ptr<EmulatedDriver> driver);

}  // namespace platform::optical
