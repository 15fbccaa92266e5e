// A fixed disk over a host folder. The folder is a jail: no DOS path leaves
// it, symbolic links are never written through and never entered as
// directories. Hidden and system flags, the archive stamps and the volume
// label live in the platform's own store, never in the user's folder.
#pragma once

#include "platform/drive.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A medium of the machine (an optical volume or a diskette image, by its
// host path; "{n}" in the name stands for every number). Should it lie inside
// a fixed disk's folder, that disk never shows it and never makes an entry of
// its name: a backup never copies a disc into itself, a retrieve never
// writes over one.
using MediumPaths = std::vector<std::string>;

// root: the host folder that is the drive's root directory. storeFile: the
// platform's bookkeeping file for this drive (made when first needed).
// platformFolder: the platform's own folder, never shown should it lie
// inside the root. Fails with DriveNotReady when the root is not a
// directory.
Status makeHostDrive(const std::string& root, const std::string& storeFile, const std::string& platformFolder,
                     const MediumPaths& media, std::unique_ptr<Drive>& drive);

// The host path of an existing regular file of a fixed disk (for running it
// as a child program), resolved inside the jail. FileNotFound for a drive
// of another kind.
Status hostFilePath(Drive& drive, const DrivePath& path, std::string& hostPath);

}  // namespace platform
