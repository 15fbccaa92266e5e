// The platform's bookkeeping for one fixed disk: the hidden and system flags
// and the archive stamps of its files, and its volume label. Kept in a file
// of the platform's own, never in the user's folder, so that neither backing
// up nor clearing an archive bit touches a source file.
//
// The archive bit of a file reads as set unless the file still matches the
// stamp taken when the bit was last cleared (size, modification time, inode):
// any change by any host program shows the bit again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace platform {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

struct StoredAttributes {
    std::uint8_t flags = 0;  // hidden and system bits only
    bool stamped = false;    // archive bit cleared while the file matches `stamp`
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
    // False when the file could not be written.
    bool save();

private:
    void load();
    void put(const std::string& path, const StoredAttributes& attributes);

    std::string file_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::string label_;
    std::map<std::string, StoredAttributes> records_;
};

}  // namespace platform
