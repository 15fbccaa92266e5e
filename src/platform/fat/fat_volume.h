// A FAT12 file system mounted from a diskette image: the geometry, the
// allocation table, directories and the files open on it. The drive mounts
// the image afresh for each operation while no file is open, so a diskette
// formatted, zapped or exchanged between two calls is seen as it is now.
#pragma once

#include "platform/drive.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_image.h"
#include "platform/fat/fat_table.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::fat {

// One file open on the volume, shared by every handle that opened it, so two
// handles of one file see one size and one chain.
struct FileNode {
    std::uint64_t entryOffset = 0;  // where its short entry lies on the image
    ShortName name{};  // to recognise that entry again on close
    std::vector<std::uint32_t> clusters;
    std::uint64_t size = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    bool modified = false;
    bool timeSet = false;
    // A file made over an existing one: its entry still describes the old
    // file, whose chain stays allocated until the new file is closed, so
    // that a copy that fails or is killed leaves the old file whole. Only a
    // diskette without room for both gives the old file up earlier.
    bool replacing = false;
    std::vector<std::uint32_t> replacedChain;
    std::uint8_t attribute = 0;  // the entry's attribute once it is the new file's
};

class FatVolume {
public:
    // An image too small for a boot sector, or whose boot sector is not a
    // FAT12 one, is unformatted: general failure.
    static std::shared_ptr<FatVolume> mount(ImageFile image);

    const FatGeometry& geometry() const { return geometry_; }

    // After the image was written at sector level (a zap, a new boot sector)
    // this mount no longer knows what the image holds; files still open on
    // it must not write their stale table or entries over the new state.
    // Its lock on the image goes with it.
    void retire()
    {
        retired_ = true;
        image_.unlock();
    }
    bool retired() const { return retired_; }
    ImageFile& image() { return image_; }
    FatTable& table() { return table_; }

    // Runs one change of the volume: the table is written to every copy when
    // it succeeds and taken back to its last written state when it fails.
    template <class Body>
    void change(Body&& body)
    {
        try {
            body();
            commit();
        } catch (...) {
            table_.restore(stored_);
            throw;
        }
    }

    Directory readDirectory(std::uint32_t cluster);
    // The directory a path names (the root for an empty path). A missing step
    // or one that is not a directory: path not found; a directory met twice
    // (a cycle of a damaged tree): data error. `trail` receives the first
    // cluster of every directory on the way.
    Directory directoryAt(std::span<const std::string> path, std::vector<std::uint32_t>* trail = nullptr);
    // A name in a directory: exactly first, then regardless of ASCII case.
    // Dot entries and the volume label are never found.
    std::optional<DirRecord> find(const Directory& dir, std::string_view name) const;

    // Adds an entry under a name (with long-name slots when the name is not
    // a plain 8.3 one) and writes it. A full root, or a subdirectory that
    // cannot grow: access denied. A name no FAT entry can hold: path not found.
    DirRecord addEntry(Directory& dir, std::string_view name, ShortEntry fields);
    // Adds a label or dot entry: a short entry alone, under its stored name.
    void addRawEntry(Directory& dir, const ShortEntry& entry);
    void rewriteEntry(Directory& dir, std::uint32_t index, const ShortEntry& entry);
    void removeEntry(Directory& dir, const DirRecord& record);
    // Gives an entry a new name in the same directory; the old slots may be
    // reused, and nothing changes when the new name finds no room.
    DirRecord renameEntry(Directory& dir, const DirRecord& record, std::string_view name);
    // Points the ".." entry of a moved directory at its new parent.
    void setParentLink(std::uint32_t directory, std::uint32_t parent);

    // The first cluster of a new empty directory whose ".." is `parent`.
    std::uint32_t makeDirectoryCluster(std::uint32_t parent, const ShortEntry& stamp);

    std::shared_ptr<FileNode> openNode(const Directory& dir, const DirRecord& record);
    bool isOpen(const Directory& dir, const DirRecord& record) const;
    // Starts a new, empty content for an open file's entry (a create over
    // an existing file), the old one kept until the node is stored.
    void startReplacing(FileNode& node, std::uint8_t attribute);
    // Writes the node's size, chain, time and archive bit to its entry; a
    // replaced file's chain is given back then.
    void storeNode(FileNode& node);
    // Drops what a created file's node was given: its chain, and its entry
    // in the directory at `parent` unless the entry is still an old file's.
    void dropNode(FileNode& node, std::uint32_t parent);

    // File data within the node's size (read) or its chain (write).
    void readData(const FileNode& node, std::uint64_t position, std::span<std::uint8_t> bytes) const;
    void writeData(const FileNode& node, std::uint64_t position, std::span<const std::uint8_t> bytes);
    void writeZeros(const FileNode& node, std::uint64_t position, std::uint64_t count);
    // Grows the chain towards `bytes` of room as far as free clusters allow,
    // giving up a replaced old file's chain when nothing else is free;
    // answers the room the chain has then.
    std::uint64_t reserve(FileNode& node, std::uint64_t bytes);
    // Gives back the clusters the node needs no more for `bytes`.
    void trim(FileNode& node, std::uint64_t bytes);

private:
    FatVolume(ImageFile image, const FatGeometry& geometry, std::vector<std::uint8_t> table);
    void commit();
    std::uint64_t entryOffset(const Directory& dir, std::uint32_t index) const;
    void writeSlots(Directory& dir, std::uint32_t first, std::uint32_t count);
    std::uint32_t freeRun(Directory& dir, std::uint32_t count);
    void zeroCluster(std::uint32_t cluster);
    template <class Change>
    void rewriteNodeEntry(const FileNode& node, Change&& change);
    void giveUpReplaced(FileNode& node);
    template <class Transfer>
    void forEachRun(const FileNode& node, std::uint64_t position, std::uint64_t count, Transfer&& transfer) const;

    ImageFile image_;
    FatGeometry geometry_;
    FatTable table_;
    std::vector<std::uint8_t> stored_;  // the table as the image holds it
    std::map<std::uint64_t, std::weak_ptr<FileNode>> openNodes_;
    bool retired_ = false;
};

}  // namespace platform::fat
