// The virtual PC's machine: the drives of the machine description, the
// medium in each, and the test hooks of the virtual PC (failure injection).
#pragma once

#include "platform/drive.h"
#include "platform/machine/machine_config.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Makes the description's drives the machine's (the DOS services' own
// installMachine, in dos/virtual_pc.h, calls it): drives are mounted when
// first addressed. Answers the drive to make current: C:, or the first fixed
// disk, or the first drive there is (C: in a machine without drives).
int setMachineDrives(const MachineConfig& config);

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

// Where the last failed read of a file on the drive met damage: for an
// optical disc, "damaged on the disc at byte N", the offset of the
// version's data. Empty when nothing is known.
std::string readDamage(int drive);

// Forgets the mounted medium so that the next access reads it again (the
// BIOS disk reset).
void resetDrive(int drive);

// Writes what the mounted media hold to stable storage (DOS's flush). Says
// what could not be done, a line for each drive ("C: the archive stamps
// could not be saved (...)"); none when all was.
std::vector<std::string> flushMountedDrives();

// The media key's change of medium (the DOS services' own nextMedium, in
// dos/virtual_pc.h, calls it): puts the next medium into the drive. A list
// goes round; a numbered list goes on to the next number, which past the
// last one is a fresh blank medium (made when first addressed), and from a
// medium still blank back to number 1. Answers a short description for the
// status line, e.g. "A: disk2.img"; empty when the drive has a single medium.
std::string changeMedium(int drive);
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

}  // namespace platform
