#include "platform/optical/volume_index.h"

#include <algorithm>
#include <utility>

namespace platform::optical {

namespace {

constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 48;
// A directory with more names than this finds them through a table; a
// table is at most three quarters full.
constexpr std::size_t kTableFrom = 32;
constexpr std::size_t kFirstTableSlots = 64;
// The most versions a number is found through (see StoredVersion).
constexpr std::uint32_t kLongestRun = 64;

// What the index costs a version and a name: keep it so.
static_assert(sizeof(Node) == 16);

char folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// The part of a name's hash its node keeps in a table: the bits above those
// that place it in all but the largest tables.
std::uint8_t nameCheck(std::uint32_t hash)
{
    return static_cast<std::uint8_t>(hash >> 24);
}

// FNV-1a over the folded bytes, mixed so that the low bits index a table.
std::uint32_t foldedHash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (const char c : name)
        h = (h ^ static_cast<std::uint8_t>(folded(c))) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

}  // namespace

VolumeIndex::VolumeIndex(std::size_t recordHeaderSize) : names_(&sharedNames()), recordHeaderSize_(recordHeaderSize)
{
    // An index made when the pool already holds names (the disc read again
    // after a failed write, another disc) would keep names an earlier one
    // keeps: from then on the pool finds them. The first index of a run, as
    // a one-off listing builds, keeps its names without the pool's table.
    if (!names_->empty())
        names_->share();
    Node& root = nodes_.push_back(Node{});
    root.live = true;
    root.directory = true;
    makeFolder(root);
    folderOf(root).stamp.attribute = 0x10;
}

std::string_view VolumeIndex::name(const Node& node) const
{
    return node.nameAt == kNone ? std::string_view() : names_->name(node.nameAt, node.nameLength);
}

DirectoryStamp VolumeIndex::stamp(const Node& directory) const
{
    return directory.hasFolder ? folderOf(directory).stamp : DirectoryStamp{};
}

// Names are kept in the program's pool of names, where the archive stamps of
// the files copied to the disc hold the same names.
bool VolumeIndex::storeName(Node& node, std::string_view name)
{
    node.nameAt = names_->add(name);
    node.nameLength = static_cast<std::uint16_t>(name.size());
    return node.nameAt != NamePool::kFull;
}

void VolumeIndex::makeFolder(Node& node)
{
    Folder folder;
    folder.newestVersion = node.link;
    folders_.push_back(folder);
    node.link = static_cast<std::uint32_t>(folders_.size() - 1);
    node.hasFolder = true;
}

VersionId VolumeIndex::newestId(const Node& file) const
{
    return file.hasFolder ? folderOf(file).newestVersion : file.link;
}

void VolumeIndex::setNewest(Node& file, VersionId id)
{
    (file.hasFolder ? folderOf(file).newestVersion : file.link) = id;
}

std::uint32_t VolumeIndex::lastNumber(const Node& node) const
{
    const VersionId head = newestId(node);
    return head == kNone ? 0 : numberOf(head);
}

std::uint32_t VolumeIndex::numberOf(VersionId v) const
{
    for (std::uint32_t above = 0;; ++above) {
        const StoredVersion& version = versions_[v];
        if (version.ownNumber) {
            const auto own = std::lower_bound(ownNumbers_.begin(), ownNumbers_.end(), std::pair(v, 0u));
            return own->second + above;
        }
        if (version.older == kNone)
            return 1 + above;
        v = version.older;
    }
}

bool VolumeIndex::addVersion(StoredVersion version, std::uint32_t number)
{
    if (versions_.size() >= kNone)
        return false;
    const auto id = static_cast<VersionId>(versions_.size());
    bool follows = !version.mark && number == 1 && version.older == kNone;
    if (!version.mark && version.older != kNone && number == std::uint64_t{numberOf(version.older)} + 1) {
        // A run that follows is cut every kLongestRun versions.
        std::uint32_t run = 1;
        for (VersionId v = version.older; run < kLongestRun && !versions_[v].ownNumber && versions_[v].older != kNone;
             v = versions_[v].older)
            ++run;
        follows = run < kLongestRun;
    }
    version.ownNumber = !follows;
    if (!follows)
        ownNumbers_.emplace_back(id, number);
    versions_.push_back(version);
    return true;
}

bool VolumeIndex::markNumber(Node& node, std::uint32_t number, VersionId older)
{
    if (!addVersion(StoredVersion{0, 0, older, 0, 0, 0, true, true, true}, number))
        return false;
    setNewest(node, static_cast<VersionId>(versions_.size() - 1));
    return true;
}

bool VolumeIndex::hideVersions(Node& node)
{
    return newestId(node) == kNone || markNumber(node, lastNumber(node), kNone);
}

Version VolumeIndex::given(VersionId id) const
{
    const StoredVersion& v = versions_[id];
    Version given{v.size, v.dataOffset, numberOf(id), v.time, v.date, v.attribute, v.withdrawn, std::nullopt};
    const auto meta = std::lower_bound(hostMeta_.begin(), hostMeta_.end(), id,
                                       [](const StoredHostMeta& m, VersionId v) { return m.version < v; });
    if (meta != hostMeta_.end() && meta->version == id)
        given.host = HostMeta{meta->mode, meta->seconds, meta->nanoseconds,
                              meta->linkTarget == kNone ? std::string() : linkTargets_[meta->linkTarget]};
    return given;
}

Node* VolumeIndex::add(Node& directory, std::string_view name)
{
    // Only names the DOS view can carry enter the index, so that a crafted
    // disc cannot offer one ("a\\..", ".."): a record naming another does
    // not fit, as its path then holds a name the index does not have.
    if (!carriedName(name) || nodes_.size() >= kNone)
        return nullptr;
    Node node;
    if (!storeName(node, name))
        return nullptr;
    const auto id = static_cast<NodeId>(nodes_.size());
    Folder& folder = folderOf(directory);
    node.nextSibling = folder.firstChild;
    Node& added = nodes_.push_back(node);
    folder.firstChild = id;
    ++folder.names;
    addToTable(directory, id);
    return &added;
}

NodeId VolumeIndex::firstChild(const Node& directory) const
{
    return directory.hasFolder ? folderOf(directory).firstChild : kNone;
}

void VolumeIndex::addToTable(Node& directory, NodeId id)
{
    Folder& folder = folderOf(directory);
    if (folder.table == kNone) {
        if (folder.names > kTableFrom) {
            folder.table = static_cast<std::uint32_t>(tables_.size());
            tables_.emplace_back();
            buildTable(directory, kFirstTableSlots);
        }
        return;
    }
    Table& table = tables_[folder.table];
    if (folder.names * 4 > table.slots.size() * 3)
        return buildTable(directory, table.slots.size() * 2);
    putInTable(table, id);
}

void VolumeIndex::putInTable(Table& table, NodeId id)
{
    const std::size_t mask = table.slots.size() - 1;
    Node& node = nodes_[id];
    const std::uint32_t hash = foldedHash(name(node));
    std::size_t i = hash & mask;
    while (table.slots[i] != kNone)
        i = (i + 1) & mask;
    table.slots[i] = id;
    node.check = nameCheck(hash);
}

void VolumeIndex::buildTable(Node& directory, std::size_t slots)
{
    const Folder& folder = folderOf(directory);
    Table& table = tables_[folder.table];
    table.slots.assign(slots, kNone);
    for (NodeId c = folder.firstChild; c != kNone; c = nodes_[c].nextSibling)
        putInTable(table, c);
}

// The length first: most names a lookup passes differ in it, and it is in
// the node, where the name's bytes are elsewhere.
inline bool VolumeIndex::hasFoldedName(const Node& node, std::string_view name) const
{
    return node.nameLength == name.size() && sameFolded(this->name(node), name);
}

template <class Visit>
void VolumeIndex::forEachFolded(const Node& directory, std::string_view name, Visit visit)
{
    if (!directory.hasFolder)
        return;
    const Folder& folder = folderOf(directory);
    if (folder.table == kNone) {
        for (NodeId c = folder.firstChild; c != kNone; c = nodes_[c].nextSibling)
            if (hasFoldedName(nodes_[c], name) && !visit(c))
                return;
        return;
    }
    const Table& table = tables_[folder.table];
    const std::size_t mask = table.slots.size() - 1;
    const std::uint32_t hash = foldedHash(name);
    for (std::size_t i = hash & mask; table.slots[i] != kNone; i = (i + 1) & mask) {
        const NodeId id = table.slots[i];
        if (nodes_[id].check == nameCheck(hash) && hasFoldedName(nodes_[id], name) && !visit(id))
            return;
    }
}

NodeId VolumeIndex::exactId(const Node& directory, std::string_view name)
{
    NodeId found = kNone;
    forEachFolded(directory, name, [&](NodeId id) {
        if (this->name(nodes_[id]) != name)
            return true;
        found = id;
        return false;
    });
    return found;
}

Node* VolumeIndex::exact(const Node& directory, std::string_view name)
{
    const NodeId id = exactId(directory, name);
    return id == kNone ? nullptr : &nodes_[id];
}

Node* VolumeIndex::find(const Node& directory, std::string_view name, NameMatch match)
{
    Node* exactLive = nullptr;
    NodeId anyCase = kNone;  // the first to appear: the lowest number
    forEachFolded(directory, name, [&](NodeId id) {
        if (!nodes_[id].live)
            return true;
        if (this->name(nodes_[id]) == name) {
            exactLive = &nodes_[id];
            return false;
        }
        if (match == NameMatch::AnyCase)
            anyCase = std::min(anyCase, id);
        return true;
    });
    if (exactLive || anyCase == kNone)
        return exactLive;
    return &nodes_[anyCase];
}

std::vector<const Node*> VolumeIndex::entries(const Node& directory) const
{
    std::vector<const Node*> found;
    for (NodeId c = firstChild(directory); c != kNone; c = nodes_[c].nextSibling)
        found.push_back(&nodes_[c]);
    std::reverse(found.begin(), found.end());
    return found;
}

bool VolumeIndex::hasLiveEntries(const Node& directory) const
{
    for (NodeId c = firstChild(directory); c != kNone; c = nodes_[c].nextSibling)
        if (nodes_[c].live)
            return true;
    return false;
}

VersionId VolumeIndex::newestLive(const Node& file) const
{
    VersionId v = newestId(file);
    while (v != kNone && versions_[v].withdrawn)
        v = versions_[v].older;
    return v;
}

std::optional<Version> VolumeIndex::newest(const Node& file) const
{
    const VersionId v = newestLive(file);
    return v == kNone ? std::nullopt : std::optional(given(v));
}

std::vector<Version> VolumeIndex::versions(const Node& file) const
{
    std::vector<Version> found;
    versions(file, found);
    return found;
}

void VolumeIndex::versions(const Node& file, std::vector<Version>& found) const
{
    found.clear();
    for (VersionId v = newestId(file); v != kNone; v = versions_[v].older)
        if (!versions_[v].mark)
            found.push_back(given(v));
    std::reverse(found.begin(), found.end());
}

std::vector<Version> VolumeIndex::liveVersions(const Node& file) const
{
    std::vector<Version> found = versions(file);
    std::erase_if(found, [](const Version& v) { return v.withdrawn; });
    return found;
}

Node* VolumeIndex::find(const DrivePath& path, NameMatch match)
{
    Node* node = &root();
    for (const auto& name : path) {
        if (!node->directory)
            return nullptr;
        node = find(*node, name, match);
        if (!node)
            return nullptr;
    }
    return node;
}

Node* VolumeIndex::parentOf(const DrivePath& path)
{
    if (path.empty())
        return nullptr;
    Node* parent = find(DrivePath(path.begin(), path.end() - 1));
    return parent && parent->directory ? parent : nullptr;
}

Node* VolumeIndex::exactNode(const DrivePath& path, Node** parent)
{
    if (path.empty())
        return nullptr;
    // Records come folder by folder, and the folders of records near each
    // other share their first names: the folders on the way to the last
    // record's are remembered, and the walk goes on from the deepest one
    // this path shares.
    const std::size_t depth = path.size() - 1;
    std::size_t shared = 0;
    while (shared < std::min(depth, walkedPath_.size()) && walkedPath_[shared] == path[shared])
        ++shared;
    walkedPath_.resize(shared);
    walked_.resize(shared);
    NodeId dir = shared > 0 ? walked_.back() : 0;
    for (std::size_t i = shared; i < depth; ++i) {
        dir = exactId(nodes_[dir], path[i]);
        if (dir == kNone || !nodes_[dir].live || !nodes_[dir].directory)
            return nullptr;
        walkedPath_.push_back(path[i]);
        walked_.push_back(dir);
    }
    *parent = &nodes_[dir];
    return exact(**parent, path.back());
}

bool VolumeIndex::apply(const format::MetaRecord& record, std::uint64_t offset, bool pastDamage)
{
    using namespace format;
    if (const auto* v = std::get_if<VersionRecord>(&record))
        return applyVersion(*v, offset) || (pastDamage && makeMissingDirectories(v->path) && applyVersion(*v, offset));
    if (const auto* d = std::get_if<DirectoryRecord>(&record))
        return applyDirectory(*d) || (pastDamage && makeMissingDirectories(d->path) && applyDirectory(*d));
    if (const auto* x = std::get_if<DeleteRecord>(&record))
        return applyDelete(*x);
    if (const auto* a = std::get_if<AmendRecord>(&record))
        return applyAmend(*a);
    if (const auto* n = std::get_if<RenameRecord>(&record))
        return applyRename(*n);
    if (const auto* w = std::get_if<WithdrawRecord>(&record))
        return applyWithdraw(*w);
    if (const auto* h = std::get_if<HostMetaRecord>(&record)) {
        applyHostMeta(*h);
        return true;
    }
    label_ = std::get<LabelRecord>(record).label;
    return true;
}

bool VolumeIndex::applyVersion(const format::VersionRecord& r, std::uint64_t offset)
{
    // The writer puts a version's Data record right before it. Compared by
    // subtraction: a crafted size near 2^64 must not wrap to a match.
    const bool fitsBefore = r.size < offset && offset - r.size >= format::kHeaderSize + recordHeaderSize_;
    if (r.size > 0 && (!fitsBefore || r.dataOffset != offset - r.size - recordHeaderSize_))
        return false;
    if (r.size == 0 && r.dataOffset != 0)
        return false;
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!parent)
        return false;
    if (node && ((node->live && node->directory) || r.number <= lastNumber(*node)))
        return false;
    if (versions_.size() >= kNone || r.size >= kMaxOffset || r.dataOffset >= kMaxOffset ||
        (!node && !(node = add(*parent, r.path.back()))))
        return false;
    node->live = true;
    node->directory = false;
    addVersion(StoredVersion{r.size, r.dataOffset, newestId(*node), r.time, r.date, r.attribute, false, false, false},
               r.number);
    setNewest(*node, static_cast<VersionId>(versions_.size() - 1));
    ++versionCount_;
    lastVersionOffset_ = offset;
    lastVersion_ = static_cast<VersionId>(versions_.size() - 1);
    return true;
}

// Only the version right before it takes it: one whose Version record lay
// in damage, or was refused, keeps what DOS keeps.
void VolumeIndex::applyHostMeta(const format::HostMetaRecord& r)
{
    if (lastVersion_ == kNone || r.of != lastVersionOffset_)
        return;
    const VersionId id = std::exchange(lastVersion_, kNone);
    std::uint32_t target = kNone;
    if (!r.meta.linkTarget.empty()) {
        target = static_cast<std::uint32_t>(linkTargets_.size());
        linkTargets_.push_back(r.meta.linkTarget);
    }
    hostMeta_.push_back({id, r.meta.mode, r.meta.seconds, r.meta.nanoseconds, target});
}

bool VolumeIndex::makeMissingDirectories(const DrivePath& path)
{
    bool made = false;
    for (std::size_t depth = 1; depth < path.size(); ++depth) {
        const DrivePath on(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        Node* parent = nullptr;
        const Node* node = exactNode(on, &parent);
        if (node && node->live && !node->directory)
            return false;
        if (!node || !node->live) {
            if (!applyDirectory({on, attr::kDirectory, 0, 0}))
                return false;
            made = true;
        }
    }
    return made;
}

bool VolumeIndex::applyDirectory(const format::DirectoryRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!parent || (node && node->live))
        return false;
    if (!node && !(node = add(*parent, r.path.back())))
        return false;
    if (!node->hasFolder)
        makeFolder(*node);
    node->live = true;
    node->directory = true;
    folderOf(*node).stamp = {r.attribute, r.time, r.date};
    return true;
}

bool VolumeIndex::applyDelete(const format::DeleteRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live)
        return false;
    if (node->directory && hasLiveEntries(*node))
        return false;
    const std::size_t live = liveVersions(*node).size();
    if (!hideVersions(*node))
        return false;
    node->live = false;
    walkedPath_.clear();  // it may have been on the way
    walked_.clear();
    versionCount_ -= live;
    return true;
}

bool VolumeIndex::applyWithdraw(const format::WithdrawRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live || node->directory)
        return false;
    // Only the newest version is taken back, and the record names it.
    const VersionId newest = newestLive(*node);
    if (numberOf(newest) != r.number)
        return false;
    versions_[newest].withdrawn = true;
    --versionCount_;
    node->live = newestLive(*node) != kNone;
    return true;
}

bool VolumeIndex::applyAmend(const format::AmendRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live)
        return false;
    if (node->directory) {
        folderOf(*node).stamp = {r.attribute, r.time, r.date};
    } else {
        StoredVersion& newest = versions_[newestLive(*node)];
        newest.attribute = r.attribute;
        newest.time = r.time;
        newest.date = r.date;
    }
    return true;
}

bool VolumeIndex::applyRename(const format::RenameRecord& r)
{
    Node* fromParent = nullptr;
    Node* from = exactNode(r.from, &fromParent);
    if (!from || !from->live || from->directory)
        return false;
    Node* toParent = nullptr;
    Node* to = exactNode(r.to, &toParent);
    if (!toParent || (to && to->live))
        return false;
    if (versions_.size() >= kNone - 2 || (!to && !(to = add(*toParent, r.to.back()))))
        return false;
    // The name moved to takes the versions, and keeps its own higher last
    // number in a mark before them; the name moved from keeps its number.
    const VersionId moved = newestId(*from);
    const std::uint32_t toNumber = lastNumber(*to);
    const std::uint32_t fromNumber = lastNumber(*from);
    hideVersions(*from);
    from->live = false;
    setNewest(*to, moved);
    if (toNumber > fromNumber)
        markNumber(*to, toNumber, moved);
    to->live = true;
    to->directory = false;
    return true;
}

}  // namespace platform::optical
