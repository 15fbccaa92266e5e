#include "engine/selection.h"

#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "platform/dos/file.h"
#include "state/settings.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

struct FileStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

FileStamp stampOf(const dos::File& file)
{
    FileStamp stamp;
    disk::getFileTime(file.handle(), stamp.time, stamp.date);
    return stamp;
}

// The source's own date and time; nothing for a file that cannot be read
// (reported by openSource).
std::optional<FileStamp> sourceStamp(const std::string& path)
{
    const std::optional<dos::File> file = openSource(path);
    if (!file)
        return std::nullopt;
    return stampOf(*file);
}

// Whether the target holds a file of exactly this name: "readme.txt" beside
// "README.txt" is a file of its own, missing until it is retrieved. Every
// entry the name matches as a pattern is looked at; its own spelling is
// among them.
bool holdsExactName(const std::string& target)
{
    const std::string name = target.substr(target.rfind('\\') + 1);
    dos::SearchRecord found;
    constexpr std::uint8_t kFiles = platform::attr::kReadOnly | platform::attr::kHidden | platform::attr::kSystem;
    for (DosError e = disk::retried([&] { return dos::findFirst(target, kFiles, found); }); e == DosError::None;
         e = dos::findNext(found)) {
        if (found.name == name || found.shortName == name)
            return true;
    }
    return false;
}

// The date and time of the file of the same name on the target, or nothing
// when there is none.
std::optional<FileStamp> targetStamp(const std::string& path)
{
    const std::string target = targetPathOf(path);
    if (!holdsExactName(target))
        return std::nullopt;
    dos::File file;
    const DosError error = disk::retried([&] { return dos::open(target, platform::OpenMode::Read, file); });
    if (error != DosError::None)
        return std::nullopt;
    return stampOf(file);
}

// Packed DOS dates and times order as unsigned 16-bit numbers.
bool isNewer(const FileStamp& a, const FileStamp& b)
{
    return a.date > b.date || (a.date == b.date && a.time > b.time);
}

}  // namespace

bool isEligible(const std::string& path)
{
    const app::OperationSettings& s = app::operationSettings;
    EngineState& e = engineState;
    const bool backup = s.function == app::kFunctionBackup;
    const bool retrieveUpdated = !backup && s.type == app::kTypeRetrieveUpdated;
    const bool sinceDate = s.listType == app::kListSinceDate;

    // Retrieve Updated files and Retrieve List of files (plain or since a
    // date) take every file, hidden and system ones too, and create the
    // copies with attribute 0.
    if (backup || s.type == 0 || s.listType == app::kListIncremental) {
        if (!e.attributeKnown)
            e.currentAttribute = disk::getAttributes(path).value_or(0);
    } else {
        e.currentAttribute = 0;
    }
    if (e.currentAttribute & (platform::attr::kHidden | platform::attr::kSystem))
        return false;
    const bool archived = (e.currentAttribute & platform::attr::kArchive) != 0;
    if (backup && (s.type == app::kTypeIncremental || s.listType == app::kListIncremental) && !archived)
        return false;
    if (!backup && s.listType == app::kListIncremental && !archived)
        return false;
    if (!retrieveUpdated && !sinceDate)
        return true;

    const std::optional<FileStamp> source = sourceStamp(path);
    if (!source)
        return false;
    if (sinceDate)
        return source->date >= s.sinceDate;
    const std::optional<FileStamp> target = targetStamp(path);
    return !target || isNewer(*source, *target);
}

}  // namespace engine
