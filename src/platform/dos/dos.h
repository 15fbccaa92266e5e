// The DOS services of the virtual PC (what INT 21h, 25h and 26h gave the
// program), over the drives of the installed machine (machine.h).
//
// Paths are DOS paths: an optional drive letter and colon, then names
// separated by backslashes or slashes, absolute or relative to the drive's
// current directory; ".." at the root stays at the root. Names are bytes;
// a name that matches no entry exactly matches one regardless of ASCII case,
// except the name that create, makeDirectory and the new name of rename
// make: it matches exactly or makes a new entry (NameMatch in drive.h).
// A name with "[n]" goes to the optical drive as it is (version n).
//
// Every call answers a DosError (None on success), as DOS answers the carry
// flag and AX. When a drive meets a hardware error, the installed
// critical-error handler is called with the drive (0 = A) and DOS's
// critical-error code, and the call then fails with DosError::AccessDenied.
#pragma once

#include "platform/drive.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::dos {

// File handles as DOS numbers them: 0 to 4 are the standard devices, files
// get 5 and up.
using Handle = int;

// ---- Handlers (INT 24h) ----

// Called during a failing DOS call with the drive (0 = A) and the DOS
// critical-error code (0 to 12). It only records; the call then fails with
// DosError::AccessDenied.
using CriticalErrorHandler = void (*)(int drive, int code);
// Installs a handler, keeping the one before; remove puts that one back.
void installCriticalErrorHandler(CriticalErrorHandler handler);
void removeCriticalErrorHandler();

// ---- Drives and directories ----

int currentDrive();  // 0 = A (INT 21h 19h)
DosError setCurrentDrive(int drive);  // 0 = A (INT 21h 0Eh)
// The current directory of a drive (1 = A, 0 = current), without the drive
// and the leading backslash: "" at the root, "DOCS\\OLD" below (INT 21h 47h).
DosError currentDirectory(int drive, std::string& path);
DosError changeDirectory(const std::string& path);  // INT 21h 3Bh
DosError makeDirectory(const std::string& path);  // INT 21h 39h
DosError removeDirectory(const std::string& path);  // INT 21h 3Ah

// Free space of a drive (1 = A, 0 = current); DosError::InvalidDrive for a
// letter the machine lacks (INT 21h 36h). Sizes are 64-bit.
DosError diskFree(int drive, DiskSpace& space);

// Whether a drive's medium is a diskette (1 = A, 0 = current), whatever its
// letter: the removable-media query (IOCTL 4408h) answers "removable" for a
// diskette drive only. DosError::InvalidDrive for a letter the machine lacks.
DosError isDiskette(int drive, bool& diskette);

// ---- Files ----

// Opens an existing file. A DOS device name (CON, NUL, PRN, AUX, COMn, LPTn,
// CLOCK$, with any extension, in any directory) opens a device when the
// drive holds no entry of that name: a host folder may hold such a file,
// and it stays the user's file.
DosError open(const std::string& path, OpenMode mode, Handle& handle);  // INT 21h 3Dh
// Makes a new empty file, or empties an existing one of exactly that name
// (on an optical disc: starts its next version). A device name makes an
// ordinary file: a file restored under such a name is never lost to a
// device. Attribute 08h makes the path's name the volume label of its
// drive instead, when it has none (the handle then holds nothing and is
// only to be closed).
DosError create(const std::string& path, std::uint8_t attribute, Handle& handle);  // 3Ch
DosError read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& moved);  // 3Fh
// A write of zero bytes cuts the file at the current position.
DosError write(Handle handle, std::span<const std::uint8_t> buffer, std::size_t& moved);  // 40h
DosError seek(Handle handle, std::int64_t offset, SeekOrigin origin, std::uint64_t& position);  // 42h
DosError close(Handle handle);  // 3Eh
// Closes a created file without keeping it: on a fixed disk the file it
// would have replaced stays as it was (or no file is left), on an optical
// disc no version is recorded, on a diskette the file it would have
// replaced stays too (unless it was emptied for want of room: then it is
// deleted, as a new cut file is). (No
// DOS call does this; the copy calls it when a copy fails.)
DosError discard(Handle handle);
// The size of an open file (the file status of the handle).
DosError fileSize(Handle handle, std::uint64_t& size);
DosError remove(const std::string& path);  // 41h
DosError rename(const std::string& from, const std::string& to);  // 56h

// Device information (IOCTL 4400h): bit 7 set for a character device (then
// bit 0 console input, bit 1 console output, bit 2 NUL); for a file bit 7
// clear and the low bits the drive (0 = A).
DosError deviceInformation(Handle handle, std::uint16_t& information);

// Packed DOS time and date of an open file (INT 21h 5700h, 5701h). A time
// set takes effect when the file is closed.
DosError getFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date);
DosError setFileTime(Handle handle, std::uint16_t time, std::uint16_t date);
// The host's metadata of an open file, given and taken with its date and
// time as DOS's extended attributes were (INT 21h 5702h to 5704h): none from
// a medium that keeps none, and a medium that keeps none ignores them.
DosError getHostMeta(Handle handle, std::optional<HostMeta>& meta);
DosError setHostMeta(Handle handle, const HostMeta& meta);

// Attributes of a file or directory (INT 21h 4300h, 4301h). Setting cannot
// change the directory and volume-label bits.
DosError getAttributes(const std::string& path, std::uint16_t& attribute);
DosError setAttributes(const std::string& path, std::uint8_t attribute);

// The full path of a file or directory with each existing name in the
// spelling the drive stores ("c:\\DOCS\\README.TXT" -> "C:\\docs\\readme.txt");
// names that do not exist (a pattern, a file still to be made) stay as
// given (INT 21h 60h).
DosError trueName(const std::string& path, std::string& stored);

// ---- Directory searches (INT 21h 4Eh, 4Fh) ----

// The disk transfer area of a search. DOS's 128-byte record holds the search
// state in bytes 0 to 20, then the found entry:
//   byte 21     attribute        -> attribute
//   bytes 22-23 packed time      -> time
//   bytes 24-25 packed date      -> date
//   bytes 26-29 size, 32-bit     -> size (the whole 64-bit size here)
//   bytes 30-42 8.3 name and NUL -> name (the whole name, long or 8.3; no
//                                   length limit), and shortName (the 8.3
//                                   alias where the medium keeps one)
// The record also carries the search state; each level of a walk keeps a
// record of its own, as it kept a transfer area of its own.
struct SearchRecord {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint64_t size = 0;
    std::string name;
    std::string shortName;

    // Search state: the matching entries, taken when the search began.
    std::vector<DirEntry> matches;
    // Matching entries that are never offered, only named with the reason,
    // so that the caller can say so: names DOS cannot carry (carriedName in
    // drive.h), and what a drive lists as left out (DirEntry::leftOut).
    struct LeftOut {
        std::string name;
        std::string reason;
    };
    std::vector<LeftOut> leftOut;
    std::size_t next = 0;
};

// Starts a search for the pattern (path with wildcards * and ? in its last
// name) and fills the record with the first match. Hidden, system and
// directory entries are found only when the mask holds their bit; the volume
// label only with 08h (mask 08h alone finds only the label); "." and ".."
// appear in subdirectories when the mask asks for directories.
// DosError::NoMoreFiles (or FileNotFound, PathNotFound) when nothing is found.
DosError findFirst(const std::string& pattern, std::uint8_t mask, SearchRecord& record);
DosError findNext(SearchRecord& record);

// True when a file name matches a pattern. One rule for every name, long or
// 8.3: "*" matches any run of characters, dots included, "?" any one
// character, and "X.*" also matches "X" (so "*.*" matches every name).
// ASCII case is ignored.
bool matchesPattern(const std::string& name, const std::string& pattern);

// ---- Volume labels ----

// Deletes through an extended file control block (INT 21h 13h): byte 0 FFh,
// bytes 1-5 zero, byte 6 the attribute (08h for the volume label), byte 7
// the drive (0 = current, 1 = A), bytes 8-18 the name in FCB form, blank
// filled ("?" matches any character). At least 19 bytes.
DosError deleteWithFcb(std::span<const std::uint8_t> fcb);

// ---- Absolute sectors (INT 25h, 26h) ----

// Sector transfers do not reach the critical-error handler: a hardware error
// is answered in the Status (drive 0 = A; 512-byte sectors).
Status readSectors(int drive, std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer);
Status writeSectors(int drive, std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> buffer);

// Writes everything of every drive to stable storage (INT 21h 0Dh); says
// what could not be done (flushMountedDrives).
std::vector<std::string> flushBuffers();

// ---- Child programs (INT 21h 4Bh) ----

// Runs a child program with one argument and waits for it. The program is a
// DOS path naming a host executable on a fixed disk, or the bare name
// FORMAT.COM, which runs the platform's formatter qelv-format (found beside
// this program's executable) as `qelv-format A: --image HOSTPATH`: the drive
// text, and the host image now in that diskette drive (only the drive text
// when it names no diskette drive). The drive's medium is mounted afresh
// afterwards. The user's terminal is given back during the run
// (console().suspend/resume).
// Answers None when the child ran (whatever its exit code), FileNotFound,
// BadEnvironment (argument list too long), BadFormat (not an executable) or
// InsufficientMemory.
DosError runProgram(const std::string& program, const std::string& argument);

// ---- Country and version (INT 21h 38h, 30h) ----

struct CountryInfo {
    int dateOrder = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char dateSeparator = '/';
    char timeSeparator = ':';
    bool clock24 = false;
};

// From the host locale (LC_TIME): date order and separator from D_FMT, the
// 24-hour clock from T_FMT.
CountryInfo countryInfo();
// The same from strftime formats as nl_langinfo gives them ("%d.%m.%Y",
// "%H:%M:%S").
CountryInfo countryFromFormats(const std::string& dateFormat, const std::string& timeFormat);

// 3.30: major in the low byte, minor in the high byte, as AX answers.
constexpr std::uint16_t kDosVersion = 0x1E03;

}  // namespace platform::dos
