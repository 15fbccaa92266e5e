/*
 * Answers the file system calls of a read-only mount from a disc volume's index. Each call that
 * takes a path walks it afresh, name by name, to a directory node or to one version of a file, and
 * works from that result. Plain versions are read straight from the volume; a compacted one is
 * decoded once to find its expanded size and then read through a stream kept between calls. Those
 * findings and streams are held under the offset of a version's data. Nothing here takes a lock,
 * so calls on one view must come one at a time.
 */
#include "mount/disc_view.h"

#include "platform/disc_names.h"
#include "platform/dos_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace mount {

namespace {

constexpr std::uint16_t kFirstDosDate = 1 << 5 | 1;  // 1980-01-01: a stamp never set reads as the first day
constexpr unsigned long kOpticalSector = 2048;
constexpr unsigned long kLongestName = 255;

// Where a shown name's tag goes in ".versions": before its last dot, unless
// that dot leads the name or there is none.
std::size_t tagPlace(std::string_view name)
{
    // "report.txt" gives 6; "README" and ".profile" give their whole lengths, 6 and 8.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// "[n]" at the end of the text, after a name: the number, or nothing.
std::optional<std::uint32_t> trailingTag(std::string_view text, std::size_t& open)
{
    if (text.size() < 3 || text.back() != ']')
        return std::nullopt;
    open = text.rfind('[');
    // A name must stand before the bracket and the number may not start with 0, so "[3]", "a[]",
    // "a[0]" and "a[03]" carry no tag and each number has one spelling.
    if (open == std::string_view::npos || open == 0 || open + 2 == text.size() || text[open + 1] == '0')
        return std::nullopt;
    std::uint32_t number = 0;
    const char* last = text.data() + text.size() - 1;
    const auto [end, error] = std::from_chars(text.data() + open + 1, last, number);
    // from_chars stops at the first character that is no digit, so "a[3x]" ends short of the
    // bracket and is refused, as is a number too large for 32 bits.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return number;
}

// Empty pieces are dropped: "/DOCS//A" gives DOCS and A, and "/" gives no names, which resolve
// takes as the root. The names are views into the path and last only as long as its characters.
std::vector<std::string_view> namesOf(std::string_view path)
{
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

std::optional<Version> liveVersion(const platform::optical::VolumeIndex& index, const Node& file, std::uint32_t number)
{
    for (const Version& v : index.liveVersions(file))
        if (v.number == number)
            return v;
    return std::nullopt;
}

}  // namespace

// A directory ignores its read-only bit and the size passed in. A zero date has neither month nor
// day, so the first DOS day stands in for it and the time is dropped with it.
HostAttributes hostAttributes(std::uint8_t attribute, std::uint16_t time, std::uint16_t date, bool directory,
                              std::uint64_t size)
{
    HostAttributes a;
    if (directory)
        a.mode = S_IFDIR | 0755;
    else
        a.mode = S_IFREG | ((attribute & platform::attr::kReadOnly) ? 0444 : 0644);
    a.size = directory ? 0 : size;
    a.modified = date == 0 ? platform::unpackDateTime(0, kFirstDosDate) : platform::unpackDateTime(time, date);
    return a;
}

std::string versionedName(std::string_view shown, std::uint32_t number)
{
    const std::size_t place = tagPlace(shown);
    std::string name(shown.substr(0, place));
    name += '[';
    name += std::to_string(number);
    name += ']';
    name += shown.substr(place);
    return name;
}

// Undoes versionedName: in "report[3].txt" the last dot is at 9 and the tag opens at 6, so
// "report" and ".txt" are joined again and 3 is returned. Only the part before the last dot is
// searched, so "a.b[3]" has no tag here.
std::optional<std::pair<std::string, std::uint32_t>> splitVersionedName(std::string_view name)
{
    const std::size_t place = tagPlace(name);
    std::size_t open = 0;
    const auto number = trailingTag(name.substr(0, place), open);
    if (!number)
        return std::nullopt;
    std::string shown(name.substr(0, open));
    shown += name.substr(place);
    return std::pair{std::move(shown), *number};
}

DiscView::DiscView(std::unique_ptr<Volume> volume) : volume_(std::move(volume)), owner_(::getuid()), group_(::getgid())
{ }

// Members go in reverse order of declaration, so the streams go before the volume. That order must
// stay: each stream's thread holds a reference to the volume until the stream has joined it.
DiscView::~DiscView() = default;

// On failure target.node tells resolve the reason: a file reached before the last name means the
// path went on below a file, while the parent directory or null means the name was not found.
bool DiscView::step(const Node& directory, std::string_view name, bool inVersions, bool last, Target& target)
{
    auto& index = volume_->index();
    if (inVersions) {
        // A version's name first; a folder of the same name would be hidden.
        if (const auto tagged = splitVersionedName(name)) {
            const Node* file = index.exact(directory, platform::storedDiscName(tagged->first));
            if (file && file->live && !file->directory) {
                target.version = liveVersion(index, *file, tagged->second);
                if (target.version) {
                    target.node = file;
                    return last;
                }
            }
        }
        const Node* folder = index.exact(directory, platform::storedDiscName(std::string(name)));
        target.node = folder;
        return folder && folder->live && folder->directory;
    }
    // As the program reads a name: "NAME[n]" last is version n, never a
    // file of that name (shown as "NAME[n][0]").
    const auto tag = last ? platform::splitVersionTag(std::string(name)) : std::nullopt;
    const Node* node = index.exact(directory, platform::storedDiscName(tag ? tag->first : std::string(name)));
    // Tested before target.node is set, so the node stays at the parent directory. A tag on a
    // folder, such as "DOCS[2]", names nothing.
    if (!node || !node->live || (tag && node->directory))
        return false;
    target.node = node;
    if (!node->directory)
        target.version = tag ? liveVersion(index, *node, tag->second) : index.newest(*node);
    return node->directory || (last && target.version);
}

int DiscView::resolve(std::string_view path, Target& target)
{
    target = Target{&volume_->index().root(), std::nullopt, false};
    const std::vector<std::string_view> names = namesOf(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (target.version)
            return -ENOTDIR;
        // Only the flag changes and the walk stays at the root node, so the folder shows the
        // disc's own tree under the other naming rules. A ".versions" further down is an ordinary
        // name.
        if (i == 0 && names[0] == kVersionsFolder) {
            target.inVersions = true;
            continue;
        }
        if (names[i].size() > kLongestName)
            return -ENAMETOOLONG;
        // For "DOCS/report.txt/x" the second step leaves the node at the file and fails with a
        // name still to come, which gives ENOTDIR; an unknown name gives ENOENT.
        if (!step(*target.node, names[i], target.inVersions, i + 1 == names.size(), target))
            return target.node && !target.node->directory && i + 1 < names.size() ? -ENOTDIR : -ENOENT;
    }
    return 0;
}

std::optional<DiscView::Examined> DiscView::known(const Version& version)
{
    const Examined plain{version.size, false, false};
    if (version.size < krimp::kHeaderSize)
        return plain;
    if (const auto found = examined_.find(version.dataOffset); found != examined_.end())
        return found->second;
    // The first bytes straight from the image, unchecked: they only tell
    // whether the version is compacted. A plain version's bytes are checked
    // by its first read, a compacted one's by the decode that finds its size.
    std::array<std::uint8_t, krimp::kHeaderSize> first{};
    // The data lies behind a record header, which the offset has to skip. If this read fails the
    // version passes as plain, and the error is left to the read of its data.
    if (!volume_->readImage(version.dataOffset + volume_->discFormat().recordHeaderSize(), first).ok() ||
        !isCompactedVersion(version, first))
        return plain;
    return std::nullopt;
}

// A compacted version's first look runs a whole decode, be it for getattr or read. If the decode
// fails, the stored size stands in and the entry is marked damaged, so getattr still answers while
// read gives EIO.
DiscView::Examined DiscView::examine(const Version& version)
{
    if (const std::optional<Examined> found = known(version))
        return *found;
    const auto size = expandedSize(*volume_, version, space_);
    const Examined compacted{size.value_or(version.size), true, !size};
    examined_.emplace(version.dataOffset, compacted);
    return compacted;
}

// The size has to be the one served, which for a compacted version differs from the stored
// version.size; a directory does not use it.
void DiscView::fillStat(const Target& target, std::uint64_t size, struct stat& st)
{
    HostAttributes a;
    if (target.version) {
        const Version& v = *target.version;
        a = hostAttributes(v.attribute, v.time, v.date, false, size);
    } else {
        const platform::optical::DirectoryStamp stamp = volume_->index().stamp(*target.node);
        a = hostAttributes(stamp.attribute, stamp.time, stamp.date, true, 0);
    }
    st = {};
    st.st_mode = a.mode;
    st.st_nlink = S_ISDIR(a.mode) ? 2 : 1;
    st.st_uid = owner_;
    st.st_gid = group_;
    st.st_size = static_cast<off_t>(a.size);
    st.st_blksize = kOpticalSector;
    // Counted in 512-byte units whatever st_blksize says, and rounded up: 2049 bytes give 5.
    st.st_blocks = static_cast<blkcnt_t>((a.size + 511) / 512);
    st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = a.modified;
}

int DiscView::getattr(std::string_view path, struct stat& st)
{
    Target target;
    if (const int error = resolve(path, target); error != 0)
        return error;
    fillStat(target, target.version ? examine(*target.version).size : 0, st);
    return 0;
}

// A fill that answers false ends the listing early, and that still counts as success.
int DiscView::readdir(std::string_view path, const Filler& fill)
{
    Target target;
    if (const int error = resolve(path, target); error != 0)
        return error;
    if (target.version)
        return -ENOTDIR;
    if (!fill(".", S_IFDIR, nullptr) || !fill("..", S_IFDIR, nullptr))
        return 0;
    auto& index = volume_->index();
    // At the top the versions folder stands in for a name of its own.
    const bool top = target.node == &index.root() && !target.inVersions;
    if (top && !fill(std::string(kVersionsFolder), S_IFDIR, nullptr))
        return 0;
    struct stat st { };
    // The entry of a name: with its attributes where they are known.
    const auto entry = [&](const std::string& name, const Node& node, const std::optional<Version>& version) {
        const Target named{&node, version, target.inVersions};
        // Empty for a compacted version not yet decoded. It is then listed without attributes, so
        // that listing a folder never starts a decode.
        const std::optional<Examined> found = version ? known(*version) : Examined{};
        if (found)
            fillStat(named, found->size, st);
        return fill(name, node.directory ? S_IFDIR : S_IFREG, found ? &st : nullptr);
    };
    for (const Node* node : index.entries(*target.node)) {
        if (!node->live)
            continue;
        const std::string shown = platform::shownDiscName(std::string(index.name(*node)));
        if (top && shown == kVersionsFolder)
            continue;
        // Folders keep their names in both trees. Under ".versions" a file gives one entry for
        // each live version instead: "report.txt" with 1 and 3 live becomes "report[1].txt" and
        // "report[3].txt".
        if (node->directory || !target.inVersions) {
            if (!entry(shown, *node, node->directory ? std::nullopt : index.newest(*node)))
                return 0;
            continue;
        }
        for (const Version& v : index.liveVersions(*node))
            if (!entry(versionedName(shown, v.number), *node, v))
                return 0;
    }
    return 0;
}

int DiscView::open(std::string_view path, int flags)
{
    // Tested before the path, so opening a missing name for writing answers EROFS too. O_TRUNC is
    // refused even with O_RDONLY, as it asks for a change.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC))
        return refuse();
    Target target;
    if (const int error = resolve(path, target); error != 0)
        return error;
    return target.version ? 0 : -EISDIR;
}

// At the limit one stream is erased first, which joins its thread; a later read of that version
// decodes from its start again. The reference holds until a later call erases the stream.
ExpandedStream& DiscView::streamOf(const Version& version)
{
    auto found = streams_.find(version.dataOffset);
    if (found == streams_.end()) {
        if (streams_.size() >= kStreams)
            streams_.erase(streams_.begin());
        found = streams_.emplace(version.dataOffset, std::make_unique<ExpandedStream>(*volume_, version)).first;
    }
    return *found->second;
}

long DiscView::read(std::string_view path, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    Target target;
    if (const int error = resolve(path, target); error != 0)
        return error;
    if (!target.version)
        return -EISDIR;
    const Version& version = *target.version;
    // Looked up before either way of reading, so a version already found damaged fails here
    // without another decode or check.
    Examined examined = examine(version);
    if (examined.damaged)
        return -EIO;
    if (examined.compacted)
        return streamOf(version).read(offset, bytes);
    std::size_t moved = 0;
    if (!volume_->readData(version, offset, bytes, moved).ok()) {
        // Kept, so that the next reads answer at once: the volume would
        // check a large version whole again each time.
        examined.damaged = true;
        examined_.insert_or_assign(version.dataOffset, examined);
        return -EIO;
    }
    return static_cast<long>(moved);
}

int DiscView::statfs(struct statvfs& st) const
{
    st = {};
    // Block counts are in whole sectors and round down: 5000 free bytes show as 2 blocks.
    st.f_bsize = st.f_frsize = kOpticalSector;
    st.f_blocks = volume_->capacity() / kOpticalSector;
    st.f_bfree = st.f_bavail = volume_->freeBytes() / kOpticalSector;
    st.f_files = volume_->index().versionCount();
    st.f_namemax = kLongestName;
    st.f_flag = ST_RDONLY;
    return 0;
}

}  // namespace mount
