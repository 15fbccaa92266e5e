// The virtual PC as a whole: the machine's drives with the DOS services
// above them. Changing the drives or a drive's medium goes through here, so
// that the services forget the handles and current directories that belonged
// to what was there before.
#pragma once

#include "platform/machine/machine.h"

#include <string>

namespace platform {

// Makes the machine current: drives are mounted when first addressed. The
// current drive becomes C:, or the first fixed disk. Also resets the DOS
// services' state (handles, current directories).
void installMachine(const MachineConfig& config);

// The media key: puts the next medium into the drive (see changeMedium) and
// sends the drive's current directory back to the root. Answers a short
// description for the status line, e.g. "A: disk2.img"; empty when the
// drive has a single medium.
std::string nextMedium(int drive);

}  // namespace platform
