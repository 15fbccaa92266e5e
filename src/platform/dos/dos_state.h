// The DOS services' own state (open handles, the current drive and the
// current directories), reset when the machine is installed and when a
// drive's medium changes (virtual_pc.h).
#pragma once

namespace platform::dos {

// Forgets every handle, search and current directory; the current drive
// becomes `drive` (0 = A).
void resetServices(int currentDrive);
// A new medium is in the drive: its current directory goes back to the root.
void mediumChanged(int drive);

}  // namespace platform::dos
