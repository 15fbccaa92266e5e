#include "platform/optical/volume_index.h"

#include <algorithm>
#include <iterator>

namespace platform::optical {

std::string foldName(std::string_view name)
{
    std::string folded(name);
    for (auto& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

Version* Node::newest()
{
    const auto it = std::find_if(versions.rbegin(), versions.rend(), [](const Version& v) { return !v.withdrawn; });
    return it == versions.rend() ? nullptr : &*it;
}

const Version* Node::newest() const
{
    return const_cast<Node*>(this)->newest();
}

std::vector<Version> Node::liveVersions() const
{
    std::vector<Version> found;
    std::copy_if(versions.begin(), versions.end(), std::back_inserter(found),
                 [](const Version& v) { return !v.withdrawn; });
    return found;
}

Node* Directory::exact(std::string_view name) const
{
    const auto it = byFoldedName.find(foldName(name));
    if (it == byFoldedName.end())
        return nullptr;
    for (Node* n : it->second)
        if (n->name == name)
            return n;
    return nullptr;
}

Node* Directory::find(std::string_view name, NameMatch match) const
{
    const auto it = byFoldedName.find(foldName(name));
    if (it == byFoldedName.end())
        return nullptr;
    Node* anyCase = nullptr;
    for (Node* n : it->second) {
        if (!n->live)
            continue;
        if (n->name == name)
            return n;
        if (!anyCase && match == NameMatch::AnyCase)
            anyCase = n;
    }
    return anyCase;
}

Node& Directory::add(std::string name)
{
    auto node = std::make_unique<Node>();
    node->name = std::move(name);
    Node& added = *node;
    byFoldedName[foldName(added.name)].push_back(&added);
    entries.push_back(std::move(node));
    return added;
}

bool Directory::hasLiveEntries() const
{
    return std::any_of(entries.begin(), entries.end(), [](const auto& n) { return n->live; });
}

VolumeIndex::VolumeIndex()
{
    root_.live = true;
    root_.directory = true;
    root_.attribute = 0x10;
    root_.children = std::make_unique<Directory>();
}

Node* VolumeIndex::find(const DrivePath& path, NameMatch match)
{
    Node* node = &root_;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!node->directory)
            return nullptr;
        node = node->children->find(path[i], match);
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
    Node* dir = &root_;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        dir = dir->children->exact(path[i]);
        if (!dir || !dir->live || !dir->directory)
            return nullptr;
    }
    *parent = dir;
    return dir->children->exact(path.back());
}

namespace {

// Every name a record holds, so that a crafted disc cannot offer a name the
// DOS view cannot carry ("a\\..", "..").
bool carriedNames(const format::MetaRecord& record)
{
    const auto carried = [](const DrivePath& path) { return std::all_of(path.begin(), path.end(), carriedName); };
    if (const auto* n = std::get_if<format::RenameRecord>(&record))
        return carried(n->from) && carried(n->to);
    return std::visit(
        [&](const auto& r) {
            if constexpr (requires { r.path; })
                return carried(r.path);
            return true;
        },
        record);
}

}  // namespace

bool VolumeIndex::apply(const format::MetaRecord& record, std::uint64_t offset)
{
    using namespace format;
    if (!carriedNames(record))
        return false;
    if (const auto* v = std::get_if<VersionRecord>(&record))
        return applyVersion(*v, offset);
    if (const auto* d = std::get_if<DirectoryRecord>(&record))
        return applyDirectory(*d);
    if (const auto* x = std::get_if<DeleteRecord>(&record))
        return applyDelete(*x);
    if (const auto* a = std::get_if<AmendRecord>(&record))
        return applyAmend(*a);
    if (const auto* n = std::get_if<RenameRecord>(&record))
        return applyRename(*n);
    if (const auto* w = std::get_if<WithdrawRecord>(&record))
        return applyWithdraw(*w);
    label_ = std::get<LabelRecord>(record).label;
    return true;
}

bool VolumeIndex::applyVersion(const format::VersionRecord& r, std::uint64_t offset)
{
    // The writer puts a version's Data record right before it. Compared by
    // subtraction: a crafted size near 2^64 must not wrap to a match.
    const bool fitsBefore = r.size < offset && offset - r.size >= format::kHeaderSize + format::kRecordHeaderSize;
    if (r.size > 0 && (!fitsBefore || r.dataOffset != offset - r.size - format::kRecordHeaderSize))
        return false;
    if (r.size == 0 && r.dataOffset != 0)
        return false;
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!parent)
        return false;
    if (!node)
        node = &parent->children->add(r.path.back());
    if ((node->live && node->directory) || r.number <= node->lastNumber)
        return false;
    node->live = true;
    node->directory = false;
    node->versions.push_back({r.number, r.attribute, r.time, r.date, r.size, r.dataOffset});
    node->lastNumber = r.number;
    ++versionCount_;
    return true;
}

bool VolumeIndex::applyDirectory(const format::DirectoryRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!parent)
        return false;
    if (!node)
        node = &parent->children->add(r.path.back());
    if (node->live)
        return false;
    node->live = true;
    node->directory = true;
    node->attribute = r.attribute;
    node->time = r.time;
    node->date = r.date;
    if (!node->children)
        node->children = std::make_unique<Directory>();
    return true;
}

bool VolumeIndex::applyDelete(const format::DeleteRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live)
        return false;
    if (node->directory && node->children->hasLiveEntries())
        return false;
    node->live = false;
    versionCount_ -= node->liveVersions().size();
    node->versions.clear();
    return true;
}

bool VolumeIndex::applyWithdraw(const format::WithdrawRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live || node->directory)
        return false;
    // Only the newest version is taken back, and the record names it.
    Version* newest = node->newest();
    if (newest->number != r.number)
        return false;
    newest->withdrawn = true;
    --versionCount_;
    node->live = node->newest() != nullptr;
    return true;
}

bool VolumeIndex::applyAmend(const format::AmendRecord& r)
{
    Node* parent = nullptr;
    Node* node = exactNode(r.path, &parent);
    if (!node || !node->live)
        return false;
    if (node->directory) {
        node->attribute = r.attribute;
        node->time = r.time;
        node->date = r.date;
    } else {
        Version* newest = node->newest();
        newest->attribute = r.attribute;
        newest->time = r.time;
        newest->date = r.date;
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
    if (!to)
        to = &toParent->children->add(r.to.back());
    to->live = true;
    to->directory = false;
    to->versions = std::move(from->versions);
    to->lastNumber = std::max(to->lastNumber, from->lastNumber);
    from->versions.clear();
    from->live = false;
    return true;
}

}  // namespace platform::optical
