// A disc as a read-only folder: the operations of a file system over the
// volume's index, for the mount (qelv-disc mount) and its tests.
//
// The folder shows the disc as the program's own open reads it: each live
// name with its newest version, "NAME[n]" (by lookup only, never listed)
// version n, a name of its own ending in "[n]" shown as "NAME[n][0]"
// (platform/disc_names.h). Withdrawn versions and deleted names are not
// there, as the program does not show them. The folder ".versions" at the
// top lists every version not withdrawn under the disc's folders, the tag
// before the name's last extension: "DOCS/report.txt" version 3 is
// ".versions/DOCS/report[3].txt" (a name without an extension, or one whose
// only dot leads, takes it at its end: "README[3]", ".profile[3]"). A disc's
// own name ".versions" at the top is found under ".versions" only.
//
// Compacted versions read expanded, as a Retrieve gives them, with their
// expanded size: the first stat of a compacted version decodes it once and
// keeps its size. Bytes that fail their checksum are never served: a read
// answers EIO (the volume checks a version's bytes at its first read).
// Every operation answers 0 or a negated errno, as the mount hands them on.
#pragma once

#include "krimp/compacted_file.h"
#include "mount/expanded_version.h"
#include "platform/optical/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mount {

using platform::optical::Node;

constexpr std::string_view kVersionsFolder = ".versions";

// The attributes a version shows on the host. The disc keeps the DOS view of
// a file: its attribute byte, date and time. Read-only shows as a file no
// one may write, the DOS stamp (local time) as the modification time.
struct HostAttributes {
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};
HostAttributes hostAttributes(std::uint8_t attribute, std::uint16_t time, std::uint16_t date, bool directory,
                              std::uint64_t size);

// Version n's name in the ".versions" folder, and back: the shown name and
// the number, or nothing when the name carries no tag.
std::string versionedName(std::string_view shown, std::uint32_t number);
std::optional<std::pair<std::string, std::uint32_t>> splitVersionedName(std::string_view name);

class DiscView {
public:
    // Called for each name of a directory with its file type (S_IFDIR or
    // S_IFREG) and its attributes, or null where they are not known without
    // expanding the version; answers false when it takes no more.
    using Filler = std::function<bool(const std::string& name, mode_t type, const struct stat* attributes)>;

    explicit DiscView(std::unique_ptr<Volume> volume);
    ~DiscView();

    int getattr(std::string_view path, struct stat& st);
    int readdir(std::string_view path, const Filler& fill);
    // Whether the path opens for reading; any other access is refused.
    int open(std::string_view path, int flags);
    // The bytes of the version at the path from the offset, or a negated
    // errno. Reads need no open handle: the mount leaves opens to the
    // kernel, which then sends one request a read and none an open or close.
    long read(std::string_view path, std::uint64_t offset, std::span<std::uint8_t> bytes);
    int statfs(struct statvfs& st) const;
    // What every write, create, rename, link, removal or change of
    // attributes answers: the disc is never changed through the folder.
    static int refuse() { return -EROFS; }

private:
    // What a path names: a directory of the disc (in the ".versions" tree
    // or not), the ".versions" folder itself, or one version of a file.
    struct Target {
        const Node* node = nullptr;
        std::optional<Version> version;
        bool inVersions = false;
    };
    int resolve(std::string_view path, Target& target);
    // The next name of a directory; false when it names nothing.
    bool step(const Node& directory, std::string_view name, bool inVersions, bool last, Target& target);
    // What a look at a version found.
    struct Examined {
        std::uint64_t size = 0;  // as served: expanded when compacted
        bool compacted = false;
        bool damaged = false;
    };
    // What is known of a version without expanding it: nothing for a
    // compacted one not yet expanded.
    std::optional<Examined> known(const Version& version);
    // What is known, expanding a compacted version the first time.
    Examined examine(const Version& version);
    void fillStat(const Target& target, std::uint64_t size, struct stat& st);
    ExpandedStream& streamOf(const Version& version);

    // Expanded streams kept for the compacted versions read last, so that
    // reads through one go on where the last stopped.
    static constexpr std::size_t kStreams = 8;

    std::unique_ptr<Volume> volume_;
    const uid_t owner_;  // the mounting user's: the folder is theirs
    const gid_t group_;
    krimp::Workspace space_;  // for the expanded sizes
    // The compacted and the damaged versions, by the offset of their data:
    // a plain version is told by its first bytes, and is not kept.
    std::unordered_map<std::uint64_t, Examined> examined_;
    std::unordered_map<std::uint64_t, std::unique_ptr<ExpandedStream>> streams_;
};

}  // namespace mount
