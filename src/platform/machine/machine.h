// The virtual PC's machine: which drive letters exist, what kind of drive
// each is, which medium is in it, and the test hooks of the virtual PC
// (failure injection, the allocation budget).
//
// The machine description is machine.conf under $XDG_CONFIG_HOME/qelvoran/
// (default ~/.config/qelvoran/), one drive a line:
//
//     C: fixed    ~/work
//     D: optical  ~/discs/backup.vol          capacity=650M
//     A: diskette ~/floppies/disk{n}.img      size=1440K
//
// Without the file an embedded default serves (C: the current directory,
// D: and A: in $XDG_DATA_HOME/qelvoran/).
#pragma once

#include "platform/drive.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// One line of the machine description.
struct DriveSpec {
    char letter = 'C';                 // upper case
    DriveKind kind = DriveKind::Fixed;
    // Host paths of the media (absolute). A single path may hold "{n}": a
    // numbered list of media 1, 2, ... that grows when it runs out.
    std::vector<std::string> media;
    std::uint64_t mediumSize = 0;      // capacity= (optical) or size= (diskette), bytes; 0 = default
};

struct MachineConfig {
    std::vector<DriveSpec> drives;
    // Where each drive letter is described ("FILE:LINE"); none in the default.
    std::map<char, std::string> origins;
};

// A machine description that cannot be read. what() names the file and
// line ("FILE:LINE: reason"); the program prints it and stops.
class MachineConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::uint64_t kDefaultDisketteSize = 1'474'560;
constexpr std::uint64_t kDefaultOpticalCapacity = 650ull * 1024 * 1024;

// $XDG_CONFIG_HOME/qelvoran/machine.conf (default ~/.config/qelvoran/).
std::string machineConfigPath();
// $XDG_DATA_HOME/qelvoran (default ~/.local/share/qelvoran): the platform's
// own store (default media, archive stamps, hidden and system flags).
std::string platformDataDirectory();

// Reads a description; relative paths are taken against baseDirectory.
// Throws MachineConfigError.
MachineConfig parseMachineConfig(const std::string& text, const std::string& fileName,
                                 const std::string& baseDirectory);
// The file at machineConfigPath(), or the embedded default when it is absent.
MachineConfig loadMachineConfig();
MachineConfig defaultMachineConfig();

// Makes the folder of each fixed disk that does not exist yet (and the
// folders above it), so the drive is an empty disk rather than one whose
// door is open. Answers one line for each folder made, naming its line of
// the description, for the program to print. Throws MachineConfigError when
// a folder cannot be made or the path is not a folder.
std::vector<std::string> makeMissingFixedFolders(const MachineConfig& config);

// Makes the machine current: drives are mounted when first addressed. The
// current drive becomes C:, or the first fixed disk. Also resets the DOS
// services' state (handles, current directories).
void installMachine(const MachineConfig& config);

// Drives by number, 0 = A. A letter the machine lacks has no kind.
bool driveExists(int drive);
std::optional<DriveKind> driveKind(int drive);

// The drive's current medium, mounted on first use. A fixed disk whose
// folder is missing answers DriveNotReady; a diskette drive without an image
// or with an unformatted one mounts and answers those hardware errors on
// use. A letter the machine lacks answers DosError::InvalidDrive. Open files
// keep their medium alive (shared).
Status mountedDrive(int drive, std::shared_ptr<Drive>& mounted);

// What is wrong with the drive's medium beyond what its errors say: for an
// optical disc damaged in the middle, where and how (what follows the damage
// cannot be read, nothing can be added). Empty when nothing is known wrong.
std::string mediumDamage(int drive);

// Forgets the mounted medium so that the next access reads it again (the
// BIOS disk reset).
void resetDrive(int drive);

// Writes what the mounted media hold to stable storage (DOS's flush).
void flushMountedDrives();

// The media key: puts the next medium into the drive. A list goes round; a
// numbered list goes on to the next number, which past the last one is a
// fresh blank medium (made when first addressed), and from a medium still
// blank back to number 1. Answers a short description for the status line,
// e.g. "A: disk2.img"; empty when the drive has a single medium.
std::string nextMedium(int drive);
// The host path of the medium now in the drive ("" when the drive lacks).
std::string currentMediumPath(int drive);

// Failure injection for the tests' virtual PC: the next `calls` DOS calls
// and sector transfers on the drive fail with the hardware error `code`.
// calls = 0 ends it. takeInjectedFailure is what the DOS services ask
// before each call (it counts the call down).
void injectFailure(int drive, CriticalError code, int calls);
std::optional<CriticalError> takeInjectedFailure(int drive);
// The next close of a file on the drive fails with `error`, a refusal
// rather than a hardware error: the file is discarded instead of closed, so
// that a created one is never made.
void injectCloseFailure(int drive, DosError error);
std::optional<DosError> takeInjectedCloseFailure(int drive);

// The allocation layer. allocOrFail and the list builder take their blocks
// here so that tests can give the program a budget. A request beyond the
// budget (or that the heap refuses) answers nullptr.
void setAllocationBudget(std::optional<std::size_t> bytes);  // nullopt: no limit
std::size_t allocatedBytes();
void* allocateMemory(std::size_t size);
void freeMemory(void* block);  // nullptr is allowed

struct MemoryDeleter {
    void operator()(void* block) const { freeMemory(block); }
};
using MemoryBlock = std::unique_ptr<std::uint8_t[], MemoryDeleter>;
// An owning block of `size` bytes; empty when the allocation failed.
MemoryBlock allocateBlock(std::size_t size);

}  // namespace platform
