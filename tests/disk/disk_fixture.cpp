#include "disk_fixture.h"
#include "platform/dos/virtual_pc.h"

#include "state/give_up.h"
#include "app/menus.h"
#include "state/settings.h"
#include "engine/engine.h"
#include "platform/fat/fat_format.h"

#include <fstream>

namespace disktest {

Outcome run(const std::function<void()>& code, int* exitCode)
{
    try {
        return testsupport::runScript(code) ? Outcome::WaitingForKey : Outcome::Returned;
    } catch (const app::OperationAbandoned&) {
        return Outcome::Abandoned;
    } catch (const app::ProgramExit& exit) {
        if (exitCode)
            *exitCode = exit.code;
        return Outcome::Exited;
    }
}

void DiskTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "qelv-disk-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(fixedRoot());

    platform::MachineConfig config;
    config.drives.push_back({'C', platform::DriveKind::Fixed, {fixedRoot().string()}, 0});
    config.drives.push_back({'A', platform::DriveKind::Diskette, {disketteImage().string()}, 0});
    platform::installMachine(config);

    disk::criticalErrorRecord = {};
    disk::breakRequested = 0;
    app::operationSettings = {};
    app::operationSettings.source = "C:";
    app::operationSettings.dest = "A:";
    engine::engineState.diskChanged = false;
    engine::engineState.targetKind = engine::TargetKind::Ordinary;
    engine::engineState.sourceIsOptical = false;
    engine::engineState.finalPass = false;
    engine::deferredQueue = {};
    app::layoutMainBar();
    disk::installHandlers();
}

void DiskTest::TearDown()
{
    disk::removeHandlers();
    std::error_code ignored;
    fs::permissions(disketteImage(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

void DiskTest::formatDiskette()
{
    ASSERT_TRUE(platform::fat::formatImage(disketteImage().string()).ok());
    platform::resetDrive(0);
}

void DiskTest::makeFile(const std::string& relative, std::size_t size)
{
    const fs::path path = fixedRoot() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

std::string DiskTest::screenText(int row, int column, int width) const
{
    std::string text = testsupport::rowText(console, row, column, width);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string DiskTest::dialogRow(int k) const
{
    return screenText(10 + k, 12, 51);
}

}  // namespace disktest
