/*
 * Changes the drives or a medium first, then tells the DOS services, except when nextMedium gets
 * an empty description.
 */
#include "platform/dos/virtual_pc.h"

#include "platform/dos/dos_state.h"

namespace platform {

void installMachine(const MachineConfig& config)
{
    dos::resetServices(setMachineDrives(config));
}

std::string nextMedium(int drive)
{
    std::string medium = changeMedium(drive);
    if (!medium.empty())
        dos::mediumChanged(drive);
    return medium;
}

}  // namespace platform
