// The operation driver: the drive checks, the walk of the source drive or
// of a list file, the final pass over the files put aside, and the summary.
#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/list_file.h"
#include "engine/log.h"
#include "engine/selection.h"
#include "optical/driver.h"
#include "platform/little_endian.h"
#include "platform/machine/machine.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <algorithm>

namespace engine {

namespace {

namespace dos = platform::dos;

enum class DriveAnswer { Optical = 0, NotOptical = 1, NoDriver = 2 };

char sourceLetter()
{
    return app::driveLetter(app::operationSettings.source);
}

char targetLetter()
{
    return app::driveLetter(app::operationSettings.dest);
}

DriveAnswer queryDrive(char letter)
{
    return static_cast<DriveAnswer>(optical::QueryOpticalDrive(letter - 'A' + 1));
}

// The text in rows of the message width, broken between words.
std::vector<std::string> wrapped(const std::string& text)
{
    const std::size_t width = static_cast<std::size_t>(ui::messageWidth - 4);
    std::vector<std::string> rows{""};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!rows.back().empty() && rows.back().size() + 1 + word.size() > width)
            rows.emplace_back();
        rows.back() += (rows.back().empty() ? "" : " ") + word;
        at = end + 1;
    }
    return rows;
}

[[noreturn]] void refuseOperation(const std::string& text)
{
    ui::showMainScreenForMessage();
    const std::vector<std::string> rows = wrapped(text);
    for (std::size_t i = 0; i < rows.size(); ++i)
        disk::putRow(static_cast<int>(i), rows[i]);
    disk::putRow(static_cast<int>(rows.size()), ui::message(0));
    ui::refreshScreen();
    ui::readKey();
    disk::restoreQuietScreen();
    app::abandonOperation();
}

// The size of the medium from its boot sector: bytes per sector times the
// total sectors, the 32-bit count when the 16-bit one is 0 (a large disk).
std::uint64_t capacityFromBootSector(const std::array<std::uint8_t, 512>& sector)
{
    std::uint64_t sectors = platform::readLe16(sector, 19);
    if (sectors == 0)
        sectors = platform::readLe32(sector, 32);
    return std::uint64_t{platform::readLe16(sector, 11)} * sectors;
}

void readTargetBootSector()
{
    disk::readSectors(targetLetter() - 'A', 1, 0, engineState.sectorBuffer);
}

// The target drive's current directory ("X:\DIR"), put back at the end of
// the operation whichever way it ends, together with a flush of every
// drive (an optical volume is committed to stable storage at the latest
// then).
class TargetDirectoryKeeper {
public:
    TargetDirectoryKeeper()
    {
        const char letter = targetLetter();
        std::string current;
        disk::currentDirectory(current, letter - 'A' + 1);
        directory_ = std::string{letter} + ":\\" + current;
    }
    // What the flush could not do (archive stamps not saved) is a failure
    // of the run, said after it.
    ~TargetDirectoryKeeper()
    {
        for (std::string& failure : dos::flushBuffers())
            engineState.failures.push_back(std::move(failure));
        dos::changeDirectory(directory_);
    }
    TargetDirectoryKeeper(const TargetDirectoryKeeper&) = delete;
    TargetDirectoryKeeper& operator=(const TargetDirectoryKeeper&) = delete;

private:
    std::string directory_;
};

void showSummary()
{
    ui::drawMainScreen();
    const std::uint8_t attr = app::screenState.normalAttr;
    ui::putLine(disk::formatText("%s %d", disk::text(21).c_str(), engineState.filesProcessed), attr,
                ui::kMessageOrigin);
    if (!engineState.notCopied.empty())
        ui::putLine(disk::formatText("Files not copied: %d", static_cast<int>(engineState.notCopied.size())), attr,
                    disk::dialogRow(1));
    ui::putLine(ui::message(0), attr, disk::dialogRow(2));
    ui::refreshScreen();
    if (!app::operationSettings.quiet) {
        ui::playTune(ui::completionTune);
        ui::readKey();
    }
}

// A disc damaged in the middle shows only what precedes the damage: a
// retrieve from it says so and counts as not having copied everything; a
// backup to it is refused, as nothing can be added after the damage.
void checkDamage()
{
    EngineState& e = engineState;
    if (e.targetKind == TargetKind::Optical) {
        const std::string damage = platform::mediumDamage(targetLetter() - 'A');
        if (!damage.empty())
            refuseOperation(std::string{targetLetter()} + ": " + damage);
    }
    if (!e.sourceIsOptical)
        return;
    const std::string damage = platform::mediumDamage(sourceLetter() - 'A');
    const std::string disc = std::string{sourceLetter()} + ":\\";
    const std::string said = disc + ": " + damage;
    if (!damage.empty() && std::find(e.notCopied.begin(), e.notCopied.end(), said) == e.notCopied.end())
        reportNotCopied(disc, damage);
}

}  // namespace

void runOperation()
{
    EngineState& e = engineState;
    disk::breakRequested = 0;
    e.attributeKnown = false;
    TargetDirectoryKeeper keeper;
    ui::drawMainScreen();
    e.filesProcessed = 0;
    e.notCopied.clear();
    e.diskChanged = true;
    prepareTarget();

    std::string path;
    if (checkListFileDrive()) {
        walkListFile(path);
    } else {
        checkDrives();
        walkTree(std::string{sourceLetter()} + ':');
    }
    runFinalPass(path);
    showSummary();
}

void prepareTarget()
{
    if (engineState.targetKind == TargetKind::Optical)
        return;
    readTargetBootSector();
}

void checkDrives()
{
    EngineState& e = engineState;
    const DriveAnswer source = queryDrive(sourceLetter());
    const DriveAnswer target = queryDrive(targetLetter());
    if (source == DriveAnswer::NoDriver || target == DriveAnswer::NoDriver)
        refuseOperation(std::string(ui::message(101)));
    e.sourceIsOptical = source == DriveAnswer::Optical;
    e.targetKind = target == DriveAnswer::Optical ? TargetKind::Optical : TargetKind::Ordinary;
    if (!e.sourceIsOptical && e.targetKind != TargetKind::Optical)
        refuseOperation(std::string(ui::message(102)));
    if (e.sourceIsOptical)
        optical::SendOpticalControl(sourceLetter());
    if (e.targetKind == TargetKind::Optical)
        optical::SendOpticalControl(targetLetter());
    checkDamage();

    if (!e.diskChanged)
        return;
    e.diskChanged = false;
    if (e.targetKind == TargetKind::Optical) {
        optical::ReadOpticalCapacity();
    } else {
        readTargetBootSector();
        e.targetCapacity = capacityFromBootSector(e.sectorBuffer);
    }
}

}  // namespace engine
