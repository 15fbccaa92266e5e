// The in-memory index of a mounted optical volume: the directory tree with
// every file's versions, built by applying the volume's records in order.
#pragma once

#include "platform/optical/volume_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::optical {

struct Version {
    std::uint32_t number = 0;
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;  // offset of the Data record; 0 without data
    bool withdrawn = false;        // taken back by a delete
};

struct Directory;

// One name of a directory. A deleted name stays as a dead node so that
// version numbers go on from where they were. A file is live while one of
// its versions is not withdrawn.
struct Node {
    std::string name;
    bool live = false;
    bool directory = false;
    std::uint8_t attribute = 0;  // of a directory (a file's is its newest version's)
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::vector<Version> versions;  // of a file, withdrawn ones too, oldest first
    std::uint32_t lastNumber = 0;   // the highest version number this name has had
    std::unique_ptr<Directory> children;

    // The newest version not withdrawn, or null.
    Version* newest();
    const Version* newest() const;
    // The versions not withdrawn, oldest first.
    std::vector<Version> liveVersions() const;
};

struct Directory {
    std::vector<std::unique_ptr<Node>> entries;  // in the order the names first appeared
    std::unordered_map<std::string, std::vector<Node*>> byFoldedName;

    // The node of exactly this name, live or dead.
    Node* exact(std::string_view name) const;
    // A live node: the exact name first, then (matching any case) one
    // matching regardless of ASCII case.
    Node* find(std::string_view name, NameMatch match = NameMatch::AnyCase) const;
    Node& add(std::string name);
    bool hasLiveEntries() const;
};

std::string foldName(std::string_view name);

class VolumeIndex {
public:
    VolumeIndex();

    // Applies one record at its image offset. False when the record does not
    // fit the index (a version of a file in a directory that does not exist,
    // a number that does not go up, ...): the volume is then damaged there.
    bool apply(const format::MetaRecord& record, std::uint64_t offset);

    Node& root() { return root_; }
    const Node& root() const { return root_; }
    // The live node at a path (names resolved as Directory::find; the last
    // one as asked), or null.
    Node* find(const DrivePath& path, NameMatch match = NameMatch::AnyCase);
    // The live directory holding the path's last name, or null.
    Node* parentOf(const DrivePath& path);
    const std::string& label() const { return label_; }
    std::uint64_t versionCount() const { return versionCount_; }

private:
    // The node of the exact stored path (live or dead), or null; the
    // directories on the way must be live.
    Node* exactNode(const DrivePath& path, Node** parent);

    bool applyVersion(const format::VersionRecord& r, std::uint64_t offset);
    bool applyDirectory(const format::DirectoryRecord& r);
    bool applyDelete(const format::DeleteRecord& r);
    bool applyAmend(const format::AmendRecord& r);
    bool applyRename(const format::RenameRecord& r);
    bool applyWithdraw(const format::WithdrawRecord& r);

    Node root_;
    std::string label_;
    std::uint64_t versionCount_ = 0;
};

}  // namespace platform::optical
