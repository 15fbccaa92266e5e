/*
 * Sets up the virtual machine the engine tests start from and gives them helpers to fill and
 * inspect it. Set-up runs from base to derived class: the plain machine, the formatted diskettes,
 * the drives, then the shared settings the engine reads. A test can change those settings or call
 * installDrives again before it runs an operation.
 */
#include "engine_fixture.h"
#include "platform/dos/virtual_pc.h"

#include "engine/engine.h"
#include "state/settings.h"

namespace enginetest {

namespace dos = platform::dos;

void EngineTest::SetUp()
{
    VirtualPc::SetUp();
    for (int n : {1, 2})
        formatDiskette(disketteImage(n), 360 * 1024);
    installDrives();
    app::operationSettings.source = "C:";
    app::operationSettings.dest = "D:";
}

void EngineTest::installDrives(const std::vector<platform::DriveSpec>& extra)
{
    std::vector<platform::DriveSpec> drives = {
        fixedDisk('C'),
        fixedDisk('E'),
        opticalDrive('D', 8u << 20),
        disketteDrive('A', {disketteImage(1), disketteImage(2)}),
    };
    for (const platform::DriveSpec& spec : extra) {
        // If extra names one letter twice, the later spec wins. A replaced drive moves to the end
        // of the list.
        std::erase_if(drives, [&](const platform::DriveSpec& d) { return d.letter == spec.letter; });
        drives.push_back(spec);
    }
    installMachine(drives);
}

void EngineTest::makeFile(char letter, const std::string& relative, std::size_t size)
{
    std::string content(size, '\0');
    // The i / 13 term shifts the letters, since i * 7 alone repeats after 26 bytes: byte 0 is 'a',
    // byte 13 is 'o' (91 + 1 = 92, 92 % 26 = 14).
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    makeFile(letter, relative, content);
}

std::uint16_t EngineTest::dosAttribute(const std::string& path)
{
    std::uint16_t attribute = 0;
    EXPECT_EQ(dos::getAttributes(path, attribute), platform::DosError::None) << path;
    return attribute;
}

std::pair<std::uint16_t, std::uint16_t> EngineTest::dosStamp(const std::string& path)
{
    dos::Handle handle = -1;
    std::uint16_t date = 0, time = 0;
    // A file that cannot be opened yields {0, 0} and records no test failure, unlike dosAttribute.
    if (dos::open(path, platform::OpenMode::Read, handle) == platform::DosError::None) {
        dos::getFileTime(handle, time, date);
        dos::close(handle);
    }
    return {date, time};
}

bool EngineTest::screenHas(const std::string& text) const
{
    for (int row = 0; row < platform::kScreenRows; ++row) {
        if (shownText(row).find(text) != std::string::npos)
            return true;
    }
    return false;
}

void OperationTestBase::SetUp()
{
    EngineTest::SetUp();
    app::operationSettings.function = app::kFunctionBackup;
    app::operationSettings.type = app::kTypeAllFiles;
}

Outcome OperationTestBase::operation()
{
    return run([] { engine::runOperation(); });
}

}  // namespace enginetest
