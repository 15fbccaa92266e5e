// The in-memory index of a mounted optical volume: the directory tree with
// every file's versions, built by applying the volume's records in order.
//
// It grows with every version on the disc, so it is kept compact: nodes and
// versions lie in block arrays and name each other by number, a file's
// versions form a chain from the newest, names lie in the program's pool
// (shared with the archive stamps of the files copied), what only
// a directory has lies in a folder of its own, and a large directory finds
// its names through a table of node numbers hashed by the name in upper
// case.
#pragma once

#include "platform/block_array.h"
#include "platform/name_pool.h"
#include "platform/optical/volume_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::optical {

// The number of a node or a version in the index; kNone for none.
using NodeId = std::uint32_t;
using VersionId = std::uint32_t;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// A version of a file as the index gives it out.
struct Version {
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;  // offset of the Data record; 0 without data
    std::uint32_t number = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint8_t attribute = 0;
    bool withdrawn = false;  // taken back by a delete
    std::optional<HostMeta> host;  // when it was recorded with the host's metadata
};

// The attribute and stamp of a directory.
struct DirectoryStamp {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// One name of a directory. A deleted name stays as a dead node so that
// version numbers go on from where they were. A file is live while one of
// its versions is not withdrawn. Its name, versions, last version number,
// stamp as a directory and names within are the index's to give
// (VolumeIndex::name, newest, versions, lastNumber, stamp, entries).
struct Node {
    std::uint32_t nameAt = kNone;  // in the program's pool of names (platform/name_pool.h); kNone for the root
    NodeId nextSibling = kNone;  // the name of the same directory that appeared before it
    std::uint32_t link = kNone;  // the newest version of a file, or its folder (hasFolder)
    std::uint16_t nameLength = 0;
    bool live : 1 = false;
    bool directory : 1 = false;
    bool hasFolder : 1 = false;  // it has been a directory: its names within and newest version are in its folder
    std::uint8_t check = 0;  // 8 bits of its folded name's hash, once its directory has a table
};

class VolumeIndex {
public:
    // The index of a disc whose record headers are of the size (its format
    // version's).
    explicit VolumeIndex(std::size_t recordHeaderSize = format::kRecordHeaderSize);

    // Applies one record at its image offset. False when the record does not
    // fit the index (a version of a file in a directory that does not exist,
    // a number that does not go up, ...): the volume is then damaged there.
    // Past damage, the directories missing on the way of a Version or
    // Directory record are made first (their records may have lain in the
    // damage), without a stamp, so that what follows the damage stays
    // reachable.
    bool apply(const format::MetaRecord& record, std::uint64_t offset, bool pastDamage = false);

    Node& root() { return nodes_.front(); }
    const Node& root() const { return nodes_.front(); }
    std::string_view name(const Node& node) const;
    DirectoryStamp stamp(const Node& directory) const;

    // The node of exactly this name in the directory, live or dead.
    Node* exact(const Node& directory, std::string_view name);
    // A live node of the directory: the exact name first, then (matching any
    // case) the first to appear of those matching regardless of ASCII case.
    Node* find(const Node& directory, std::string_view name, NameMatch match = NameMatch::AnyCase);
    // The names of a directory, live and dead, in the order they first appeared.
    std::vector<const Node*> entries(const Node& directory) const;
    bool hasLiveEntries(const Node& directory) const;

    // The highest version number the name has had, 0 for none.
    std::uint32_t lastNumber(const Node& node) const;
    // The newest version of a file not withdrawn, or none.
    std::optional<Version> newest(const Node& file) const;
    // Every version of a file, withdrawn ones too, oldest first.
    std::vector<Version> versions(const Node& file) const;
    void versions(const Node& file, std::vector<Version>& found) const;
    // The versions not withdrawn, oldest first.
    std::vector<Version> liveVersions(const Node& file) const;

    // The live node at a path (names resolved as find; the last one as
    // asked), or null.
    Node* find(const DrivePath& path, NameMatch match = NameMatch::AnyCase);
    // The live directory holding the path's last name, or null.
    Node* parentOf(const DrivePath& path);
    const std::string& label() const { return label_; }
    std::uint64_t versionCount() const { return versionCount_; }

private:
    // A version as the index keeps it: sizes and offsets in 48 bits (256
    // TiB), packed to 22 bytes. Its number is one above the version's before
    // it (1 for the first of a name), as the writer numbers them; only one
    // that does not follow (a disc written otherwise, a mark) keeps its own,
    // beside the versions, and so does every 64th of a run that follows, so
    // that finding a number walks at most 64 versions. The head of a name's
    // chain is its last number; where that is not a version's (the versions
    // hidden by a delete or moved by a rename), a mark carries it: a
    // withdrawn entry no list shows.
    struct [[gnu::packed]] StoredVersion {
        std::uint64_t size : 48;
        std::uint64_t dataOffset : 48;
        VersionId older;  // the file's version before it
        std::uint16_t time;
        std::uint16_t date;
        std::uint8_t attribute;
        bool withdrawn : 1;
        bool mark : 1;
        bool ownNumber : 1;  // its number is in ownNumbers_
    };
    static_assert(sizeof(StoredVersion) == 22);
    // What a node has once it has been a directory: its names within, its
    // stamp, and the newest version it keeps should it become a file again.
    // A large directory has a table of its names: node numbers by the hash of
    // the folded name (open addressing, kNone where empty, a power of two
    // slots). Each node in it keeps 8 bits of the hash, above those that
    // place it, so that a probe reads a name only when they match.
    struct Folder {
        NodeId firstChild = kNone;  // the name that appeared last
        std::uint32_t names = 0;
        std::uint32_t table = kNone;
        VersionId newestVersion = kNone;
        DirectoryStamp stamp;
    };
    struct Table {
        std::vector<NodeId> slots;
    };

    // The node of the exact stored path (live or dead), or null; the
    // directories on the way must be live.
    Node* exactNode(const DrivePath& path, Node** parent);
    NodeId exactId(const Node& directory, std::string_view name);
    // A new dead node of the name in the directory; null when the name
    // cannot be carried or the index is full.
    Node* add(Node& directory, std::string_view name);
    bool storeName(Node& node, std::string_view name);
    // True when the node's name matches the name in any case.
    bool hasFoldedName(const Node& node, std::string_view name) const;
    // Calls visit for each node of the directory whose name matches the name
    // in any case, until it answers false.
    template <class Visit>
    void forEachFolded(const Node& directory, std::string_view name, Visit visit);
    NodeId firstChild(const Node& directory) const;
    Folder& folderOf(Node& directory) { return folders_[directory.link]; }
    const Folder& folderOf(const Node& directory) const { return folders_[directory.link]; }
    void makeFolder(Node& node);
    VersionId newestId(const Node& file) const;
    // Puts a mark of the number at the head of the name's chain, before the
    // older version; false when the index is full.
    bool markNumber(Node& node, std::uint32_t number, VersionId older);
    // Hides every version of the name, keeping its last number.
    bool hideVersions(Node& node);
    // The newest version not withdrawn, or kNone.
    VersionId newestLive(const Node& file) const;
    void setNewest(Node& file, VersionId id);
    Version given(VersionId v) const;
    std::uint32_t numberOf(VersionId v) const;
    // Appends the version of the number, keeping the number beside it when
    // it does not follow the older version's; false when the index is full.
    bool addVersion(StoredVersion version, std::uint32_t number);
    void addToTable(Node& directory, NodeId id);
    void buildTable(Node& directory, std::size_t slots);
    void putInTable(Table& table, NodeId id);

    bool applyVersion(const format::VersionRecord& r, std::uint64_t offset);
    // Makes the directories missing on the way to the path's last name;
    // false when a name on the way is a live file.
    bool makeMissingDirectories(const DrivePath& path);
    bool applyDirectory(const format::DirectoryRecord& r);
    bool applyDelete(const format::DeleteRecord& r);
    bool applyAmend(const format::AmendRecord& r);
    bool applyRename(const format::RenameRecord& r);
    bool applyWithdraw(const format::WithdrawRecord& r);
    void applyHostMeta(const format::HostMetaRecord& r);

    NamePool* names_;
    std::size_t recordHeaderSize_;
    BlockArray<Node> nodes_;  // the root first
    BlockArray<StoredVersion> versions_;
    std::vector<std::pair<VersionId, std::uint32_t>> ownNumbers_;  // by version
    // The host's metadata of the versions recorded with them, by version;
    // a link's target in linkTargets_ (kNone for a file).
    struct [[gnu::packed]] StoredHostMeta {
        VersionId version;
        std::uint16_t mode;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        std::uint32_t linkTarget;
    };
    std::vector<StoredHostMeta> hostMeta_;
    std::vector<std::string> linkTargets_;
    // The Version record applied last, which a HostMeta record follows.
    std::uint64_t lastVersionOffset_ = 0;
    VersionId lastVersion_ = kNone;
    BlockArray<Folder> folders_;
    std::vector<Table> tables_;
    std::string label_;
    std::uint64_t versionCount_ = 0;
    // The live folders on the way to the last record's, and their names.
    std::vector<NodeId> walked_;
    DrivePath walkedPath_;
};

}  // namespace platform::optical
