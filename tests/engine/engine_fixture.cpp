#include "engine_fixture.h"
#include "platform/dos/virtual_pc.h"

#include "state/give_up.h"
#include "app/menus.h"
#include "state/settings.h"
#include "state/critical.h"
#include "engine/engine.h"

#include <cstdlib>
#include <fstream>

namespace enginetest {

namespace dos = platform::dos;

void EngineTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "qelv-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The platform's store (archive stamps) lives in this test's folder.
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    for (char letter : {'C', 'E'})
        fs::create_directories(hostFolder(letter));
    for (int n : {1, 2}) {
        const std::string command = "mkfs.fat -C " + diskette(n).string() + " 360 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    installDrives();

    app::layoutMainBar();
    disk::criticalErrorRecord = {};
    disk::breakRequested = 0;
    app::operationSettings = {};
    app::operationSettings.source = "C:";
    app::operationSettings.dest = "D:";
    engine::engineState = {};
    engine::resetEngine();
    disk::installHandlers();
}

void EngineTest::TearDown()
{
    disk::removeHandlers();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void EngineTest::installDrives(const std::vector<platform::DriveSpec>& extra)
{
    std::vector<platform::DriveSpec> drives = {
        {'C', platform::DriveKind::Fixed, {hostFolder('C').string()}, 0},
        {'E', platform::DriveKind::Fixed, {hostFolder('E').string()}, 0},
        {'D', platform::DriveKind::Optical, {(root_ / "d.vol").string()}, 8u << 20},
        {'A', platform::DriveKind::Diskette, {diskette(1).string(), diskette(2).string()}, 0},
    };
    for (const platform::DriveSpec& spec : extra) {
        std::erase_if(drives, [&](const platform::DriveSpec& d) { return d.letter == spec.letter; });
        drives.push_back(spec);
    }
    platform::installMachine({drives, {}});
}

void EngineTest::makeFile(char letter, const std::string& relative, std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    makeFile(letter, relative, content);
}

void EngineTest::makeFile(char letter, const std::string& relative, const std::string& content)
{
    const fs::path path = hostFolder(letter) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void EngineTest::writeDosFile(const std::string& path, const std::string& content, std::uint16_t date,
                              std::uint16_t time, std::uint8_t attribute)
{
    dos::Handle handle = -1;
    ASSERT_EQ(dos::create(path, attribute, handle), platform::DosError::None) << path;
    std::size_t moved = 0;
    ASSERT_EQ(dos::write(handle, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, moved),
              platform::DosError::None);
    if (date != 0)
        dos::setFileTime(handle, time, date);
    ASSERT_EQ(dos::close(handle), platform::DosError::None);
}

std::optional<std::string> EngineTest::readDosFile(const std::string& path)
{
    dos::Handle handle = -1;
    if (dos::open(path, platform::OpenMode::Read, handle) != platform::DosError::None)
        return std::nullopt;
    std::string content;
    std::uint8_t buffer[4096];
    for (std::size_t moved = 0; dos::read(handle, buffer, moved) == platform::DosError::None && moved > 0;)
        content.append(reinterpret_cast<const char*>(buffer), moved);
    dos::close(handle);
    return content;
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
    if (dos::open(path, platform::OpenMode::Read, handle) == platform::DosError::None) {
        dos::getFileTime(handle, time, date);
        dos::close(handle);
    }
    return {date, time};
}

std::string EngineTest::screenText(int row, int column, int width) const
{
    std::string text = testsupport::rowText(console, row, column, width);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool EngineTest::screenHas(const std::string& text) const
{
    for (int row = 0; row < platform::kScreenRows; ++row) {
        if (testsupport::rowText(console, row).find(text) != std::string::npos)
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
