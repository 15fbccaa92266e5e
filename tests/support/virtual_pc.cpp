/*
 * Gives each test a PC inside a temporary folder and puts the program's globals back before and
 * after it. SetUp prepares folders, environment, main bar and handlers; the fixture then describes
 * its drives as DriveSpec values and hands them to installMachine. Files are written on the host
 * or through the DOS services, and the screen is read back from the virtual console. TearDown
 * resets the globals again and restores the environment.
 */
#include "support/virtual_pc.h"

#include "app/menus.h"
#include "app/setup.h"
#include "disk/disk.h"
#include "engine/engine.h"
#include "listbuilder/file_list.h"
#include "listbuilder/list_store.h"
#include "listbuilder/tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/optical_driver.h"
#include "platform/fat/fat_format.h"
#include "state/critical.h"
#include "state/settings.h"
#include "ui/dates.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cctype>
#include <cstdlib>

namespace testsupport {

namespace dos = platform::dos;

namespace {

// What the program starts with where it is not the type's default, taken
// before any test runs: both are constants of the program's image.
const int programMessageWidth = ui::messageWidth;
// A reference, not a copy: it names the record itself, which resetProgramState passes back to
// setTransferArea.
dos::SearchRecord& programTransferArea = disk::transferArea();

// A drive letter as the name of its medium's file or folder.
std::string lowerCase(char letter)
{
    // The cast to unsigned char comes first because tolower is undefined for a negative char.
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
}

}  // namespace

void resetProgramState()
{
    app::operationSettings = {};
    app::screenState = {};
    ui::countryFormat = {};
    ui::shadowScreen = blankScreen();
    ui::barLabels = {};
    ui::barLabelCount = 0;
    ui::messageWidth = programMessageWidth;

    engine::engineState = {};
    engine::deferredQueue = {};

    disk::removeHandlers();
    disk::criticalErrorRecord = {};
    disk::breakRequested = 0;
    disk::setTransferArea(programTransferArea);

    listbuilder::treeView = {};
    listbuilder::releaseListStore();
    listbuilder::listView = {};

    // A handler a test installed on the platform itself, below the program's.
    dos::removeCriticalErrorHandler();
    platform::optical::installOpticalDriver(nullptr);
    platform::installMachine({});
    platform::setAllocationBudget(std::nullopt);
}

void VirtualPc::SetUp()
{
    // The reset clears the bar's labels and removes the handlers, so it has to come before the
    // layout and the installation below.
    resetProgramState();
    for (const char* folder : {"media", "data", "config", "home"})
        fs::create_directories(root() / folder);
    setEnvironment("XDG_DATA_HOME", root() / "data");
    setEnvironment("XDG_CONFIG_HOME", root() / "config");
    setEnvironment("HOME", root() / "home");
    app::layoutMainBar();
    // This virtual call comes last, so an override finds the folders made and the environment
    // already pointing at them.
    installHandlers();
}

void VirtualPc::TearDown()
{
    resetProgramState();
    for (const auto& [name, value] : savedEnvironment_) {
        // A variable that did not exist before the test is removed again, not left behind as an
        // empty string.
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
}

void VirtualPc::installHandlers()
{
    disk::installHandlers();
}

void VirtualPc::setEnvironment(const char* name, const fs::path& value)
{
    const char* before = std::getenv(name);
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not outlive the change. nullopt records that the variable was unset, which differs from
    // empty.
    savedEnvironment_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
}

void VirtualPc::installMachine(const std::vector<platform::DriveSpec>& drives)
{
    platform::installMachine({drives, {}});
}

platform::DriveSpec VirtualPc::fixedDisk(char letter)
{
    // A folder that already exists is kept with its files, so describing the same disk again for a
    // next run loses nothing.
    fs::create_directories(hostFolder(letter));
    return {letter, platform::DriveKind::Fixed, {hostFolder(letter).string()}, 0};
}

platform::DriveSpec VirtualPc::opticalDrive(char letter, std::uint64_t capacity) const
{
    return {letter, platform::DriveKind::Optical, {opticalVolume(letter).string()}, capacity};
}

platform::DriveSpec VirtualPc::disketteDrive(char letter, const std::vector<fs::path>& images, std::uint64_t size) const
{
    platform::DriveSpec spec{letter, platform::DriveKind::Diskette, {}, size};
    for (const fs::path& image : images)
        spec.media.push_back(image.string());
    return spec;
}

fs::path VirtualPc::hostFolder(char letter) const
{
    return root() / lowerCase(letter);
}

fs::path VirtualPc::opticalVolume(char letter) const
{
    return root() / "media" / (lowerCase(letter) + ".vol");
}

fs::path VirtualPc::disketteImage(int n) const
{
    return root() / "media" / ("disk" + std::to_string(n) + ".img");
}

void VirtualPc::formatDiskette(const fs::path& image, std::uint64_t bytes)
{
    platform::fat::FormatOptions options;
    options.bytes = bytes;
    // A failed ASSERT returns from this function only; the calling test carries on unless it looks
    // for the failure itself.
    ASSERT_TRUE(platform::fat::formatImage(image.string(), options).ok()) << image;
}

void VirtualPc::makeFile(char letter, const std::string& relative, std::string_view content)
{
    writeHostFile(hostFolder(letter) / relative, content);
}

void VirtualPc::writeDosFile(const std::string& path, std::string_view content, std::uint8_t attribute,
                             std::uint16_t date, std::uint16_t time)
{
    dos::Handle handle = -1;
    ASSERT_EQ(dos::create(path, attribute, handle), platform::DosError::None) << path;
    std::size_t moved = 0;
    ASSERT_EQ(dos::write(handle, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, moved),
              platform::DosError::None);
    ASSERT_EQ(moved, content.size());
    // The stamp needs the open handle, so it is set after the write and before the close. With
    // date 0 a given time is ignored too.
    if (date != 0)
        dos::setFileTime(handle, time, date);
    ASSERT_EQ(dos::close(handle), platform::DosError::None);
}

std::optional<std::string> VirtualPc::readDosFile(const std::string& path)
{
    dos::Handle handle = -1;
    if (dos::open(path, platform::OpenMode::Read, handle) != platform::DosError::None)
        return std::nullopt;
    std::string content;
    std::uint8_t buffer[4096];
    // Reads up to 4096 bytes at a time until a read moves nothing or fails; in both cases the
    // content gathered so far is returned.
    for (std::size_t moved = 0; dos::read(handle, buffer, moved) == platform::DosError::None && moved > 0;)
        content.append(reinterpret_cast<const char*>(buffer), moved);
    dos::close(handle);
    return content;
}

std::string VirtualPc::shownText(int row, int column, int width) const
{
    return rowText(console, row, column, width);
}

std::string VirtualPc::screenText(int row, int column, int width) const
{
    // Width 0 is worked out from the column: from column 15 of an 80-column screen it becomes 65.
    std::string text = shownText(row, column, width > 0 ? width : platform::kScreenColumns - column);
    // For "Disk  " the last character that is not blank is at 3, so the text is cut from 4. In a
    // row of blanks the search gives npos, and adding 1 wraps it to 0, which empties the text.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string VirtualPc::dialogRow(int k) const
{
    // Row 0 of the dialog is screen row 10, so dialogRow(2) reads row 12, columns 12 to 62.
    return screenText(10 + k, 12, 51);
}

std::string VirtualPc::logLine() const
{
    return screenText(20, 15, 51);
}

std::uint8_t VirtualPc::shownAttr(int row, int column) const
{
    return attrAt(console.shown(), row, column);
}

std::string VirtualPc::screenDump() const
{
    return dumpScreen(console.shown());
}

}  // namespace testsupport
