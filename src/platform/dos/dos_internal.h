// What the DOS services' source files share: resolving a DOS path to a
// mounted drive, and answering a drive's Status as DOS does.
#pragma once

#include "platform/dos/dos.h"

#include <memory>

namespace platform::dos {

// A DOS path resolved against the current drive and directory.
struct ResolvedPath {
    int drive = 0;  // 0 = A
    DrivePath path;
};

// Parses a DOS path (no drive access). PathNotFound for an empty path or a
// drive letter the machine lacks.
DosError resolvePath(const std::string& text, ResolvedPath& resolved);

// Counts one DOS call on the drive and mounts its medium. A hardware error
// (injected, or of the mount) goes to the critical-error handler.
DosError enterDrive(int drive, std::shared_ptr<Drive>& mounted);

// resolvePath and enterDrive together.
DosError enterPath(const std::string& text, ResolvedPath& resolved, std::shared_ptr<Drive>& mounted);

// DosError::None for a good Status; a hardware error calls the
// critical-error handler and answers AccessDenied.
DosError answer(int drive, const Status& status);

}  // namespace platform::dos
