// The small operations over the DOS services.
#include "disk/disk.h"

#include "optical/driver.h"
#include "optical/versions.h"
#include "state/critical.h"
#include "state/engine_state.h"
#include "ui/keyboard.h"

#include <algorithm>

namespace disk {

namespace dos = platform::dos;
using platform::DosError;

namespace {

// DOS's own transfer area, used until the program sets one.
dos::SearchRecord defaultTransferArea;
// Not owned: the search functions below write through this pointer, so a record handed to
// setTransferArea must outlive every search made with it.
dos::SearchRecord* currentTransferArea = &defaultTransferArea;

constexpr std::uint8_t kFilesAndDirectories =
    platform::attr::kReadOnly | platform::attr::kHidden | platform::attr::kSystem | platform::attr::kDirectory;

// "X:\DIR\NAME.EXT[3]": a full path that ends in a version tag.
bool isVersionPath(const std::string& path)
{
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\')
        return false;
    const std::size_t open = path.rfind('[');
    // At least one digit must stand between the brackets: "[3]" takes three characters from the
    // bracket on and passes, "[]" takes two and fails, so the digit test below never runs on an
    // empty range.
    if (open == std::string::npos || path.size() < open + 3 || path.back() != ']')
        return false;
    return std::all_of(path.begin() + open + 1, path.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

int foundOrNone(DosError error)
{
    return error == DosError::None ? 0 : 1;
}

}  // namespace

// Returns 0 on success and 1 on failure; bytes is written only on success, so a caller that
// ignores the result must preset it.
int diskFree(int drive, std::uint64_t& bytes)
{
    platform::DiskSpace space;
    const DosError error = retried([&] { return dos::diskFree(drive, space); });
    if (error != DosError::None)
        return 1;
    bytes = space.freeBytes();
    return 0;
}

// The free-space query is made only for the access it causes; its figure and its result are
// dropped. Drives count from 1 here, hence the drive + 1 in ZapDiskette.
void touchDrive(int drive)
{
    std::uint64_t ignored = 0;
    diskFree(drive, ignored);
}

std::optional<std::uint16_t> getAttributes(const std::string& path)
{
    std::uint16_t attribute = 0;
    const bool known = dos::getAttributes(path, attribute) == DosError::None;
    // A version's attribute is the optical driver's answer about it.
    if (known && isVersionPath(path) && optical::QueryOpticalDrive(ui::upperCase(path[0]) - 'A' + 1) == 0) {
        // An answer of 0 keeps the attribute that DOS gave.
        if (const std::uint8_t version = optical::lookupVersionAttribute(path))
            attribute = version;
    }
    // copyOnce takes the source's attribute from this field, so a failed query sets it to 0 rather
    // than leave the previous file's value.
    engine::engineState.currentAttribute = known ? attribute : 0;
    if (!known)
        return std::nullopt;
    return attribute;
}

DosError setAttributes(const std::string& path, std::uint8_t attribute)
{
    const DosError error = dos::setAttributes(path, attribute);
    // A hardware error raised by this call is dropped, so the next checkCriticalError does not ask
    // about it; the caller learns of the failure from the returned error alone.
    criticalErrorRecord.pending = 0;
    return error;
}

DosError getFileTime(dos::Handle handle, std::uint16_t& time, std::uint16_t& date)
{
    return dos::getFileTime(handle, time, date);
}

DosError setFileTime(dos::Handle handle, std::uint16_t time, std::uint16_t date)
{
    return dos::setFileTime(handle, time, date);
}

void setTransferArea(dos::SearchRecord& area)
{
    currentTransferArea = &area;
}

dos::SearchRecord& transferArea()
{
    return *currentTransferArea;
}

int findFirst(const std::string& pattern, std::uint8_t mask)
{
    return foundOrNone(dos::findFirst(pattern, mask, *currentTransferArea));
}

int findNext()
{
    return foundOrNone(dos::findNext(*currentTransferArea));
}

// The result is 0 for a missing file as well as for an empty one. The search uses a record of its
// own, so one in progress in the current transfer area keeps its place.
std::uint64_t existingFileSize(const std::string& path)
{
    dos::SearchRecord record;
    const DosError error = retried([&] { return dos::findFirst(path, kFilesAndDirectories, record); });
    return error == DosError::None ? record.size : 0;
}

int currentDrive()
{
    return dos::currentDrive();
}

DosError currentDirectory(std::string& path, int drive)
{
    return retried([&] { return dos::currentDirectory(drive, path); });
}

std::int64_t dosRead(dos::Handle handle, std::span<std::uint8_t> buffer)
{
    std::size_t moved = 0;
    if (dos::read(handle, buffer, moved) != DosError::None)
        return -1;
    return static_cast<std::int64_t>(moved);
}

// Fewer bytes than given is not an error here: writeChunk compares the count with the buffer's
// size to notice a full disk.
std::int64_t dosWrite(dos::Handle handle, std::span<const std::uint8_t> buffer)
{
    std::size_t moved = 0;
    if (dos::write(handle, buffer, moved) != DosError::None)
        return -1;
    return static_cast<std::int64_t>(moved);
}

bool isDisketteDrive(char letter)
{
    bool diskette = false;
    const int drive = ui::upperCase(static_cast<std::uint8_t>(letter)) - 'A' + 1;
    // The range test comes first, so a character that is no letter never reaches DOS: '1' gives
    // -15. A failed query counts as not a diskette.
    return drive >= 1 && drive <= 26 && dos::isDiskette(drive, diskette) == DosError::None && diskette;
}

int treeHasFiles(const std::string& directory)
{
    // Each level keeps a search record of its own, so the recursion below
    // cannot disturb this level's search.
    dos::SearchRecord record;
    const std::string pattern = directory + "\\*.*";
    auto search = [&] { return retried([&] { return dos::findFirst(pattern, kFilesAndDirectories, record); }); };
    auto next = [&] { return retried([&] { return dos::findNext(record); }); };

    if (search() != DosError::None)
        return 0;
    do {
        if (record.attribute != platform::attr::kDirectory)
            return 1;
    } while (next() == DosError::None);

    // The first pass ran the record to its end, so the search starts again, this time to descend
    // into the directories.
    if (search() != DosError::None)
        return 0;
    do {
        // Without the tests for "." and ".." the recursion would enter the same directory again or
        // climb to its parent, and never end.
        if (record.attribute == platform::attr::kDirectory && record.name != "." && record.name != ".." &&
            treeHasFiles(directory + "\\" + record.name) == 1)
            return 1;
    } while (next() == DosError::None);
    return 0;
}

}  // namespace disk
