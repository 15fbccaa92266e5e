// The walk of the source drive: every file offered to the selection rules
// and, when selected, to the copier; the DeferredQueue drained before each.
#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/selection.h"

namespace engine {

namespace {

namespace dos = platform::dos;
using platform::attr::kDirectory;

// Files, hidden, system and directory entries; no volume label.
constexpr std::uint8_t kSearchMask = 0x17;

// The first search of a directory, which also says what it could not
// offer: names DOS cannot carry, entries no medium keeps (a socket, a FIFO,
// a device), and a directory that cannot be read (no permission). Each is
// reported as not copied, and the walk goes on.
bool findFirstReporting(const std::string& directory, const std::string& pattern)
{
    dos::SearchRecord& search = disk::transferArea();
    const platform::DosError error = disk::retried([&] { return dos::findFirst(pattern, kSearchMask, search); });
    for (const dos::SearchRecord::LeftOut& entry : search.leftOut)
        reportNotCopied(directory + '\\' + entry.name, entry.reason);
    if (error != platform::DosError::None && error != platform::DosError::NoMoreFiles)
        reportNotCopied(directory, error == platform::DosError::AccessDenied
                                       ? "cannot be read (access denied)"
                                       : disk::formatText("cannot be read (DOS error %d)", static_cast<int>(error)));
    return error == platform::DosError::None;
}

bool findNext()
{
    return disk::retried([] { return disk::findNext(); }) == 0;
}

bool isDirectory(const dos::SearchRecord& entry)
{
    return (entry.attribute & kDirectory) != 0;
}

// A directory is entered unless it is hidden or a system directory; "." and
// ".." never are. Other names beginning with a dot are ordinary names here.
bool isEnteredDirectory(const dos::SearchRecord& entry)
{
    constexpr std::uint8_t kHiddenOrSystem = platform::attr::kHidden | platform::attr::kSystem;
    return isDirectory(entry) && !(entry.attribute & kHiddenOrSystem) && entry.name != "." && entry.name != "..";
}

// One file of a directory: the queue is drained first, then the file is
// offered with the attribute of its directory entry.
void offerEntry(const std::string& directory, dos::SearchRecord& entry)
{
    EngineState& e = engineState;
    std::string path;
    e.attributeKnown = false;
    drainDeferred(path);
    e.attributeKnown = true;
    e.currentAttribute = entry.attribute;
    path = directory + '\\' + entry.name;
    if (isEligible(path)) {
        ++e.filesProcessed;
        copyFile(path);
    }
    e.attributeKnown = false;
    // The copier and the selection rules search with areas of their own.
    disk::setTransferArea(entry);
}

}  // namespace

void walkTree(const std::string& directory)
{
    dos::SearchRecord search;
    disk::setTransferArea(search);
    const std::string pattern = directory + "\\*.*";
    if (!findFirstReporting(directory, pattern))
        return;
    // One search serves both passes: the files are offered as they come, and
    // the directories to enter are kept, in directory order, for after them.
    // A directory entry is never offered as a file: opening it would fail
    // and end the whole operation.
    std::vector<std::string> subdirectories;
    bool holdsEntries = false;
    do {
        if (search.name == "." || search.name == "..")
            continue;
        holdsEntries = true;
        if (!isDirectory(search))
            offerEntry(directory, search);
        else if (isEnteredDirectory(search))
            subdirectories.push_back(search.name);
    } while (findNext());
    // A folder that holds nothing is made on the target all the same: no
    // file's copy would make it, and it is part of the tree.
    if (!holdsEntries && directory.find('\\') != std::string::npos)
        makeDirectories(targetPathOf(directory) + '\\');

    for (const std::string& name : subdirectories)
        walkTree(directory + '\\' + name);
}

void walkPattern(const std::string& pattern)
{
    dos::SearchRecord search;
    disk::setTransferArea(search);
    const std::string directory = pattern.substr(0, pattern.rfind('\\'));
    if (!findFirstReporting(directory, pattern))
        return;
    do {
        if (!isDirectory(search))
            offerEntry(directory, search);
    } while (findNext());
}

}  // namespace engine
