// The platform's bookkeeping for one fixed disk: the hidden and system flags
// and the archive stamps of its files, and its volume label. Kept in a file
// of the platform's own, never in the user's folder, so that neither backing
// up nor clearing an archive bit touches a source file.
//
// The archive bit of a file reads as set unless the file still matches the
// stamp taken when the bit was last cleared (size, modification time, inode):
// any change by any host program shows the bit again.
#pragma once

#include "platform/name_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

struct StoredAttributes {
    std::uint8_t flags = 0;  // hidden and system bits only
    bool stamped = false;  // archive bit cleared while the file matches `stamp`
    FileStamp stamp;
};

class AttributeStore {
public:
    explicit AttributeStore(std::string file);
    ~AttributeStore();

    // Paths are relative to the drive's root, host names joined with '/'.
    StoredAttributes find(const std::string& path);
    void setFlags(const std::string& path, std::uint8_t flags);
    void setStamp(const std::string& path, const FileStamp& stamp);
    void clearStamp(const std::string& path);
    // Drops the path and everything below it.
    void forget(const std::string& path);
    // Moves the path and everything below it.
    void move(const std::string& from, const std::string& to);

    std::string label();
    void setLabel(const std::string& label);

    // Writes the store when it changed (a new file replaces the old one).
    // False when the file could not be written; saveFailure() then says
    // which file and why ("PATH: No space left on device").
    bool save();
    const std::string& saveFailure() const { return saveFailure_; }

private:
    // The records live in a tree of names: a node for each name of a stored
    // path, under the node of its folder, so that a folder's name is kept
    // once for every path below it. A node without attributes of its own is
    // kept only while nodes below it are.
    //
    // A node is 24 bytes: its links, one word of state, the inode's low half
    // and the modification time. The state holds the size when it is below
    // 128 MiB and the flags when they are the hidden and system bits, as for
    // nearly every file; a node whose size or flags do not fit keeps them
    // beside the tree (`wide`). The inode's high half, zero for nearly every
    // file, is kept beside the node's block, made only for a block where one
    // is not. A folder's count of live nodes below it is kept beside the
    // tree too (`children`): most nodes are files and have none.
    struct Node {
        // No initialisers: a block of nodes is not written before its nodes
        // are made, so its pages are touched only as it fills.
        std::uint32_t parent;  // kRoot for a name in the drive's root
        std::uint32_t name;  // its name's number in the program's pool of names
        // Live, the hidden and system flags (in their own bits), stamped,
        // wide, and the size (above kSizeShift) unless wide.
        std::uint32_t state;
        std::uint32_t inodeLow;
        std::uint32_t modifiedLow;
        std::uint32_t modifiedHigh;

        bool stamped() const { return (state & kStamped) != 0; }
        bool live() const { return (state & kLive) != 0; }
        bool wide() const { return (state & kWide) != 0; }
    };
    static constexpr std::uint32_t kLive = 1u << 0;
    static constexpr std::uint32_t kInlineFlags = 0x06;  // the hidden and system bits
    static constexpr std::uint32_t kStamped = 1u << 3;
    static constexpr std::uint32_t kWide = 1u << 4;
    static constexpr unsigned kSizeShift = 5;
    static constexpr std::uint64_t kInlineSizes = std::uint64_t{1} << (32 - kSizeShift);
    static constexpr std::uint32_t kRoot = 0xFFFFFFFF;
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFE;

    // The size and flags of a node whose state cannot hold them.
    struct Wide {
        std::uint64_t size;
        std::uint8_t flags;
    };

    struct NodeBlock {
        std::unique_ptr<Node[]> nodes;
        std::unique_ptr<std::uint32_t[]> inodeHigh;
    };

    // The tree's storage: nodes in blocks that never move (no copy of the
    // whole on growth), names in the pool shared with the indexes of discs,
    // and an open-addressed table (of any size, grown a quarter at a time)
    // from a (parent, name) pair to its node.
    struct Tree {
        std::vector<NodeBlock> nodeBlocks;
        std::uint32_t nodes = 0;  // made, live or not
        std::uint32_t dead = 0;
        MappedSlots slots;  // node + 1; 0 is a free slot
        std::unordered_map<std::uint32_t, Wide> wide;  // by node
        std::unordered_map<std::uint32_t, std::uint32_t> children;  // by node, for those that have any
    };

    void load();
    void put(const std::string& path, const StoredAttributes& attributes);

    static Node& nodeIn(const Tree& tree, std::uint32_t id);
    static StoredAttributes attributesIn(const Tree& tree, std::uint32_t id);
    void setAttributes(std::uint32_t id, const StoredAttributes& attributes);
    Node& node(std::uint32_t id) const;
    bool carries(std::uint32_t id) const;
    bool hasChildren(std::uint32_t id) const;
    std::string_view nameOf(const Node& node) const;
    std::uint32_t child(std::uint32_t parent, std::string_view name) const;
    std::uint32_t nodeOf(std::string_view path) const;
    std::uint32_t makeNode(std::string_view path);
    std::uint32_t addNode(std::uint32_t parent, std::string_view name);
    std::uint32_t addName(std::string_view name);
    std::size_t homeOf(std::uint32_t parent, std::string_view name) const;
    std::size_t nextSlot(std::size_t i) const;
    std::size_t slotOf(std::uint32_t id) const;
    void growTable(std::size_t live);
    void index(std::uint32_t id);
    void unindex(std::uint32_t id);
    void addChild(std::uint32_t parent);
    void removeChild(std::uint32_t parent);
    void kill(std::uint32_t id);
    void dropUnused(std::uint32_t id);
    void forgetNode(std::uint32_t id);
    bool isBelow(std::uint32_t id, std::uint32_t ancestor) const;
    std::string pathOf(std::uint32_t id) const;
    void compactWhenSparse();

    NamePool& names_;
    std::string file_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::string saveFailure_;
    std::string label_;
    Tree tree_;
};

}  // namespace platform
