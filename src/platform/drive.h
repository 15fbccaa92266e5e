// The drive seam: one interface with the DOS verbs, one implementation per
// medium (a host folder, a FAT12 diskette image, a write-once optical volume).
// The DOS services above choose the drive by letter, keep the handles, the
// current directories and the directory searches, and turn a hardware error
// into a call of the critical-error handler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// DOS error codes as INT 21h answers them.
enum class DosError : std::uint16_t {
    None = 0x00,
    InvalidFunction = 0x01,
    FileNotFound = 0x02,
    PathNotFound = 0x03,
    TooManyOpenFiles = 0x04,
    AccessDenied = 0x05,
    InvalidHandle = 0x06,
    InsufficientMemory = 0x08,
    BadEnvironment = 0x0A,
    BadFormat = 0x0B,
    InvalidAccess = 0x0C,
    InvalidDrive = 0x0F,
    RemoveCurrentDirectory = 0x10,
    NotSameDevice = 0x11,
    NoMoreFiles = 0x12,
    FileExists = 0x50,
    CannotMake = 0x52,
};

// Hardware error codes as DOS hands them to the critical-error handler.
enum class CriticalError : std::uint8_t {
    WriteProtected = 0,
    UnknownUnit = 1,
    DriveNotReady = 2,
    UnknownCommand = 3,
    DataError = 4,
    BadRequest = 5,
    SeekError = 6,
    UnknownMedia = 7,
    SectorNotFound = 8,
    OutOfPaper = 9,
    WriteFault = 10,
    ReadFault = 11,
    GeneralFailure = 12,
};

// The outcome of a drive operation: done, a DOS error, or a hardware error
// (which the DOS services report through the critical-error handler and then
// answer as DOS error 5).
struct Status {
    DosError error = DosError::None;
    std::optional<CriticalError> critical;

    static Status done() { return {}; }
    static Status failed(DosError e) { return {e, std::nullopt}; }
    static Status hardware(CriticalError c) { return {DosError::AccessDenied, c}; }
    bool ok() const { return error == DosError::None && !critical; }
};

// DOS attribute bits.
namespace attr {
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
}  // namespace attr

// A path inside one drive: the names from the root down, without "." and
// "..", as the user or a list file gave them (a drive matches a name exactly
// first, then regardless of ASCII case). Names are bytes; nothing is converted.
using DrivePath = std::vector<std::string>;

// How a drive matches the names of a path. Finding an existing entry
// (open, search, stat, attributes, change directory, delete) takes the exact
// name first, then one regardless of ASCII case; making an entry (create,
// make directory, the new name of a rename) takes the exact name only, so
// that names differing only in case stay two entries.
enum class NameMatch : std::uint8_t { AnyCase, Exact };

// A name DOS can carry: not empty, not "." or "..", without a path
// separator ("\\" or "/") or NUL. Other names are never offered.
bool carriedName(std::string_view name);

struct DirEntry {
    std::string name;  // the name as stored (a long name where the medium keeps one)
    std::string shortName;  // the 8.3 alias where the medium keeps one, else empty
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // DOS packed time
    std::uint16_t date = 0;  // DOS packed date
    std::uint64_t size = 0;
    // Set: an entry DOS cannot offer (a socket, a FIFO, a device), listed
    // only so that the caller can name it with this reason.
    const char* leftOut = nullptr;
};

struct DiskSpace {
    std::uint32_t bytesPerSector = 512;
    std::uint32_t sectorsPerCluster = 1;
    std::uint64_t freeClusters = 0;
    std::uint64_t totalClusters = 0;

    std::uint64_t clusterBytes() const { return std::uint64_t{bytesPerSector} * sectorsPerCluster; }
    std::uint64_t freeBytes() const { return freeClusters * clusterBytes(); }
};

// What a host keeps of a file beyond DOS's attribute and stamp. It travels
// beside them, as DOS's extended attributes did (INT 21h 5702h to 5704h
// copied them with the date and time): each medium keeps what it can.
struct HostMeta {
    static constexpr std::uint16_t kPermissionBits = 0777;  // rwx of user, group and others, nothing more
    std::uint16_t mode = 0;  // the permission bits
    std::int64_t seconds = 0;  // the modification time: seconds since 1970 (UTC) ...
    std::uint32_t nanoseconds = 0;  // ... and nanoseconds within it
    std::string linkTarget;  // a symbolic link's target text; empty for a file

    bool operator==(const HostMeta&) const = default;
};

enum class OpenMode : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekOrigin : std::uint8_t { Start = 0, Current = 1, End = 2 };

// An open file of a drive. Closing commits it: a diskette writes its
// directory entry, an optical disc records the version.
//
// Lifetime: an open file holds what it uses of its medium itself, never a
// reference into the Drive that opened it: a fixed disk's file its host
// descriptors, a diskette's file the FAT volume as it was mounted, an
// optical disc's file the mounted volume. It may therefore outlive its
// Drive: the drive may be destroyed, or mount its medium afresh, while the
// file is open, and the file still reads, writes and closes on the medium
// it was opened on. It holds the medium only while open: once closed or
// discarded it lets it go (an optical volume mounted again meanwhile is
// write-protected until then, as the image is still in use). A file
// destroyed while open ends as the medium ends a file its program let go:
// on a fixed disk a created file leaves nothing and an opened one is
// closed; on a diskette it is closed; on an optical disc no version is
// recorded.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    virtual Status read(std::span<std::uint8_t> buffer, std::size_t& moved) = 0;
    // A write of zero bytes cuts the file at the current position, as DOS does.
    virtual Status write(std::span<const std::uint8_t> buffer, std::size_t& moved) = 0;
    virtual Status seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) = 0;
    virtual Status getTime(std::uint16_t& time, std::uint16_t& date) = 0;
    // Takes effect when the file is closed, as DOS does.
    virtual Status setTime(std::uint16_t time, std::uint16_t date) = 0;
    // The host's metadata of the file, where its medium keeps them: a fixed
    // disk's file has them, an optical disc's version has them when it was
    // recorded with them, a diskette's file never.
    virtual std::optional<HostMeta> hostMeta() { return std::nullopt; }
    // Takes effect when the file is closed, after its time, whose place it
    // takes to the nanosecond; a medium that keeps none ignores them.
    virtual Status setHostMeta(const HostMeta&) { return Status::done(); }
    virtual Status close() = 0;
    // Closes a created file without keeping what was written: a fixed disk
    // and a diskette keep the file it would have replaced (or none), an
    // optical disc records no version. A diskette without room for the old
    // file and the new one empties the old one once the new one needs its
    // clusters; a discard then deletes it. An opened file is closed.
    virtual Status discard() { return close(); }
};

enum class DriveKind : std::uint8_t { Fixed, Diskette, Optical };

// The size of a new medium when the machine description gives none.
constexpr std::uint64_t kDefaultDisketteSize = 1'474'560;
constexpr std::uint64_t kDefaultOpticalCapacity = 650ull * 1024 * 1024;

// One medium in a drive. A drive without a medium, an unformatted diskette
// or a write-protected image answers hardware errors.
//
// Lifetime: a drive keeps no hold on the files it opened, and destroying it
// closes none of them (see OpenFile): each file lives on with what it holds
// of the medium, until it is closed or destroyed. The same holds for every
// medium: a fixed disk, a diskette, an optical disc. (The DOS services keep
// the drive itself alive as long as a handle on it is open.)
class Drive {
public:
    virtual ~Drive() = default;
    virtual DriveKind kind() const = 0;

    // Every entry of a directory in stored order, without "." and ".."
    // (the DOS services add those), without the volume label.
    virtual Status list(const DrivePath& directory, std::vector<DirEntry>& entries) = 0;
    virtual Status stat(const DrivePath& path, DirEntry& entry) = 0;

    virtual Status open(const DrivePath& path, OpenMode mode, std::unique_ptr<OpenFile>& file) = 0;
    // Makes a new empty file, or empties an existing one of exactly that name
    // (on an optical disc: starts its next version), with the given attribute.
    virtual Status create(const DrivePath& path, std::uint8_t attribute, std::unique_ptr<OpenFile>& file) = 0;
    virtual Status remove(const DrivePath& path) = 0;
    virtual Status rename(const DrivePath& from, const DrivePath& to) = 0;
    virtual Status makeDirectory(const DrivePath& path) = 0;
    virtual Status removeDirectory(const DrivePath& path) = 0;
    virtual Status setAttribute(const DrivePath& path, std::uint8_t attribute) = 0;

    virtual Status diskSpace(DiskSpace& space) = 0;

    // Absolute sector access in 512-byte sectors; sector 0 is the boot sector.
    virtual Status readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer) = 0;
    virtual Status writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> buffer) = 0;

    // The volume label: empty when there is none.
    virtual Status volumeLabel(std::string& label) = 0;
    virtual Status setVolumeLabel(const std::string& label) = 0;
    virtual Status deleteVolumeLabel() = 0;

    // Everything written so far reaches stable storage.
    virtual Status flush() = 0;
    // What the last flush that failed could not do, in words for the user;
    // empty where its status says it all.
    virtual std::string flushFailure() const { return {}; }
};

}  // namespace platform
