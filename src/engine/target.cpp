// Creating the target file and the directories on its path.
#include <algorithm>
#include <cstdio>

#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/cp437.h"
#include "platform/dos/file.h"
#include "platform/fat/fat_names.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

constexpr int kTypedNameRow = 14;
constexpr int kTypedNamePromptColumn = 21;
constexpr int kTypedNameColumn = 24;
constexpr int kTypedNameLength = 12;
constexpr std::uint64_t kLeastRoomForDirectory = 2048;

DosError createRetried(const std::string& path, dos::File& file)
{
    return disk::retried([&] { return dos::create(path, engineState.createAttribute, file); });
}

// A dialog that needs an answer is drawn even in a quiet batch run.
void showDialog(std::initializer_list<std::pair<int, std::string>> rows)
{
    ui::showMainScreenForMessage();
    for (const auto& [row, text] : rows)
        disk::putRow(row, text);
}

// The name of the target is held by a directory: the user types another
// name for the file, which replaces the path's last component. Esc or an
// empty name abandons the operation.
void askAnotherName(std::string& targetPath)
{
    showDialog({{0, disk::text(25)}, {1, ui::nameForScreen(targetPath)}, {2, disk::text(26)}, {3, disk::text(27)}});
    ui::putLineAlways("=> ", app::screenState.normalAttr, ui::cellIndex(kTypedNameRow, kTypedNamePromptColumn));
    ui::refreshScreen();
    std::string name;
    const int length =
        ui::editLine(name, kTypedNameLength, kTypedNameRow, kTypedNameColumn, app::screenState.normalAttr, 0, true);
    if (length <= 0)
        app::abandonOperation();
    // Typed on the PC keyboard in code page 437; host names are UTF-8.
    targetPath = targetPath.substr(0, targetPath.rfind('\\') + 1) +
                 platform::cp437ToUtf8(name.substr(0, static_cast<std::size_t>(length)));
    disk::restoreQuietScreen();
    ui::drawMainScreen();
}

// Whether a file or directory of that name (in any case) is there.
bool holdsName(const std::string& path)
{
    std::uint16_t attribute = 0;
    return dos::getAttributes(path, attribute) == DosError::None;
}

[[noreturn]] void reportCreateFailure(const std::string& targetPath)
{
    showDialog({{0, disk::text(28)}, {1, ui::nameForScreen(targetPath)}, {3, disk::text(29)}});
    ui::refreshScreen();
    ui::readKey();
    disk::restoreQuietScreen();
    app::abandonOperation();
}

// The path with "~n" before the last name's extension.
std::string withTail(const std::string& path, unsigned n)
{
    const std::size_t nameStart = path.rfind('\\') + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    return path.substr(0, dot) + "~" + std::to_string(n) + path.substr(dot);
}

// A name the diskette cannot hold (a character FAT refuses, bytes that are
// not UTF-8) would end the run: the file is stored under one it can hold
// instead, each such character as '_', with "~n" when that name is taken
// (the user's own file of that name is never written over). The log says
// so, and the error stream after the run.
void holdOnDiskette(std::string& targetPath)
{
    const std::size_t root = targetPath.find('\\');
    if (root == std::string::npos || !disk::isDisketteDrive(targetPath.at(0)))
        return;
    std::string held = targetPath.substr(0, root);
    for (std::size_t start = root + 1; start <= targetPath.size();) {
        const std::size_t end = std::min(targetPath.find('\\', start), targetPath.size());
        held += '\\' + platform::fat::holdableName(std::string_view(targetPath).substr(start, end - start));
        start = end + 1;
    }
    if (held == targetPath)
        return;
    const std::string plain = held;
    for (unsigned n = 1; holdsName(held); ++n)
        held = withTail(plain, n);
    const std::string note = targetPath + ": stored as " + held;
    std::vector<std::string>& renamed = engineState.renamed;
    if (std::find(renamed.begin(), renamed.end(), note) == renamed.end())
        renamed.push_back(note);
    logProgress(ui::shortened(targetPath));
    logProgress("  stored as " + ui::shortened(held));
    targetPath = held;
}

}  // namespace

std::optional<dos::File> createTarget(std::string& targetPath)
{
    holdOnDiskette(targetPath);
    for (;;) {
        dos::File file;
        if (createRetried(targetPath, file) == DosError::None)
            return file;

        // The directories on the path may be missing. A create repeated after
        // a disk error makes them again first (the diskette may be new).
        DosError error;
        do {
            if (!makeDirectories(targetPath))
                return std::nullopt;
            error = dos::create(targetPath, engineState.createAttribute, file);
        } while (disk::checkCriticalError() == 1);
        if (error == DosError::None)
            return file;
        // A folder that takes no new file: the copy would have to cut the
        // existing file and write it in place, which a failure or a kill
        // would leave cut. The file is not copied; the run goes on.
        if (error == DosError::CannotMake) {
            reportNotCopied(engineState.fileInHand,
                            "the target's folder cannot be written (a file there of that name is left as it was)");
            return std::nullopt;
        }

        // A read-only file of that name is replaced.
        const std::uint8_t writable =
            engineState.createAttribute & ~(platform::attr::kReadOnly | platform::attr::kVolumeLabel);
        disk::setAttributes(targetPath, writable);
        error = createRetried(targetPath, file);
        if (error == DosError::None)
            return file;

        if (error != DosError::AccessDenied)
            reportCreateFailure(targetPath);
        if (disk::isDisketteDrive(targetPath.at(0)) && !holdsName(targetPath)) {
            // Nothing holds the name: the diskette's root directory is full,
            // as good as a full diskette.
            if (disk::handleDiskFull(targetPath) != 1)
                return std::nullopt;
            continue;
        }
        askAnotherName(targetPath);
    }
}

bool makeDirectories(const std::string& path)
{
    // The walk starts at the backslash after the drive ("C:\").
    const std::size_t start = path.find('\\');
    if (start == std::string::npos)
        return true;
    std::size_t at = start;
    while ((at = path.find('\\', at + 1)) != std::string::npos) {
        switch (makeDirectory(path.substr(0, at), path)) {
        case MakeDirectoryResult::GiveUp: return false;
        case MakeDirectoryResult::StartAgain: at = start; break;
        case MakeDirectoryResult::Done: break;
        }
    }
    return true;
}

MakeDirectoryResult makeDirectory(const std::string& directory, const std::string& filePath)
{
    if (dos::makeDirectory(directory) == DosError::None) {
        const std::string caption = disk::text(50);
        const std::size_t width = static_cast<std::size_t>(ui::messageWidth - 4);
        std::string shown = ui::nameForScreen(directory);
        if (caption.size() + shown.size() > width) {
            const std::size_t keep = width > caption.size() + 3 ? width - caption.size() - 3 : 0;
            shown = "..." + shown.substr(shown.size() - std::min(keep, shown.size()));
        }
        logProgress(caption + shown);
        ui::refreshScreen();
        return MakeDirectoryResult::Done;
    }
    if (disk::checkCriticalError() == 1)
        return MakeDirectoryResult::StartAgain;
    std::uint64_t freeBytes = kLeastRoomForDirectory;
    disk::diskFree(targetDriveNumber(), freeBytes);
    // A directory that could not be made though nothing holds its name
    // means a full root directory on a diskette: as good as a full diskette.
    const bool rootFull = disk::isDisketteDrive(directory.at(0)) && !holdsName(directory);
    if (freeBytes < kLeastRoomForDirectory || rootFull)
        return disk::handleDiskFull(filePath) == 1 ? MakeDirectoryResult::StartAgain : MakeDirectoryResult::GiveUp;
    return MakeDirectoryResult::Done;
}

}  // namespace engine
