#include "disk_fixture.h"
#include "platform/dos/virtual_pc.h"

#include "state/settings.h"

namespace disktest {

// The machine is installed before a test puts anything on its disks, and formatting the diskette
// image ends with a reset of drive 0, which is A:.
void DiskTest::SetUp()
{
    VirtualPc::SetUp();
    installMachine({fixedDisk('C'), disketteDrive('A', {disketteImage(1)})});
    app::operationSettings.source = "C:";
    app::operationSettings.dest = "A:";
}

void DiskTest::formatDiskette()
{
    VirtualPc::formatDiskette(disketteImage(1));
    platform::resetDrive(0);
}

void DiskTest::makeFile(const std::string& relative, std::size_t size)
{
    VirtualPc::makeFile('C', relative, std::string(size, 'x'));
}

}  // namespace disktest
