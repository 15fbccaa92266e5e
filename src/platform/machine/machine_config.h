// The machine description: which drive letters exist, what kind of drive
// each is and where its media are on the host.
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

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// One line of the machine description.
struct DriveSpec {
    char letter = 'C';  // upper case
    DriveKind kind = DriveKind::Fixed;
    // Host paths of the media (absolute). A single path may hold "{n}": a
    // numbered list of media 1, 2, ... that grows when it runs out.
    std::vector<std::string> media;
    std::uint64_t mediumSize = 0;  // capacity= (optical) or size= (diskette), bytes; 0 = default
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

}  // namespace platform
