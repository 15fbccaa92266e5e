#include "platform/host/host_drive.h"

#include "platform/dos_time.h"
#include "platform/host/attribute_store.h"
#include "platform/host/folder_watch.h"
#include "platform/host/host_file.h"
#include "platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

constexpr std::uint32_t kSectorSize = 512;

bool validName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// openat2 with RESOLVE_BENEATH: the kernel refuses any step that leaves the
// directory, whatever links the path holds.
int openBeneath(int directory, const std::string& name, int flags,
                std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = resolve;
    return static_cast<int>(syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how));
}

// A path the kernel resolves in one call: beneath the directory, through no
// symbolic link and across no mount.
constexpr std::uint64_t kExactlyBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;

// False on a kernel without openat2 (before Linux 5.6) or in a sandbox that
// forbids it.
bool resolvesBeneath(int directory)
{
    return UniqueFd(openBeneath(directory, ".", O_PATH | O_DIRECTORY, kExactlyBeneath)).valid();
}

// The time in a stamp is the file's status change time: it moves with every
// write, as the modification time does, and also with a change of the
// permission bits alone, which a backup keeps too (and with a rename or a
// new hard link: the file is then copied once more, never once less).
FileStamp stampOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_size),
            std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino)};
}

// Why an entry of the folder is no file and no folder to offer: none can
// be copied to any medium.
const char* notKept(const struct stat& st)
{
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    return nullptr;
}

bool readOnly(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) == 0;
}

std::string join(const std::string& directory, const std::string& name)
{
    return directory.empty() ? name : directory + "/" + name;
}

// Changes the mode of the regular file `statted` found in the directory,
// through a descriptor of the entry itself, never through a link put in its
// place meanwhile (fchmod refuses O_PATH descriptors, chmod of its /proc
// name does not).
// Changes the mode of the file the status describes; the status is then
// the file's after the change.
Status changeMode(int directory, const std::string& name, struct stat& statted, mode_t mode)
{
    UniqueFd fd(::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st { };
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return hostFailure(errno, DosError::FileNotFound, true);
    if (!S_ISREG(st.st_mode) || st.st_dev != statted.st_dev || st.st_ino != statted.st_ino)
        return Status::failed(DosError::AccessDenied);
    if (::chmod(descriptorPath(fd.get()).c_str(), mode) != 0)
        return hostFailure(errno, DosError::AccessDenied, true);
    if (::fstat(fd.get(), &statted) != 0)
        return hostFailure(errno, DosError::FileNotFound, true);
    return Status::done();
}

// True when a host name is the medium's name; "{n}" in it matches any run
// of decimal digits.
bool isMediumName(std::string_view medium, std::string_view name)
{
    const std::size_t number = medium.find("{n}");
    if (number == std::string_view::npos)
        return medium == name;
    const std::string_view before = medium.substr(0, number), after = medium.substr(number + 3);
    if (name.size() <= before.size() + after.size() || !name.starts_with(before) || !name.ends_with(after))
        return false;
    const std::string_view digits = name.substr(before.size(), name.size() - before.size() - after.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class HostDrive final : public Drive {
public:
    HostDrive(UniqueFd root, const std::string& storeFile, const std::string& platformFolder, const MediumPaths& media)
        : root_(std::move(root)), store_(storeFile), resolvesBeneath_(resolvesBeneath(root_.get()))
    {
        findPlatformFolder(platformFolder);
        for (const std::string& path : media) {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                media_.push_back({path.substr(0, std::max<std::size_t>(slash, 1)), path.substr(slash + 1)});
        }
    }

    DriveKind kind() const override { return DriveKind::Fixed; }

    Status list(const DrivePath& directory, std::vector<DirEntry>& entries) override
    {
        entries.clear();
        UniqueFd dir;
        std::string relative;
        if (Status s = openDirectory(directory, directory.size(), dir, relative); !s.ok())
            return s;
        std::vector<std::string> names;
        if (Status s = readNames(dir.get(), names); !s.ok())
            return s;
        for (const std::string& name : names) {
            DirEntry entry;
            struct stat st { };
            if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::string path = join(relative, name);
            if (describe(dir.get(), name, path, st, entry)) {
                entries.push_back(std::move(entry));
            } else if (const char* reason = notOffered(dir.get(), name, st)) {
                entry.name = name;
                entry.leftOut = reason;
                entries.push_back(std::move(entry));
            }
        }
        return Status::done();
    }

    Status stat(const DrivePath& path, DirEntry& entry) override
    {
        if (path.empty()) {
            entry = DirEntry{};
            entry.attribute = attr::kDirectory;
            return Status::done();
        }
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        if (!place.exists || !describe(place.parent.get(), place.name, place.relative, place.status, entry))
            return Status::failed(DosError::FileNotFound);
        return Status::done();
    }

    Status open(const DrivePath& path, OpenMode mode, std::unique_ptr<OpenFile>& file) override
    {
        const bool writing = mode != OpenMode::Read;
        const int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
        // O_NONBLOCK keeps the open from waiting on a pipe or device put
        // in place of a file; a regular file's reads and writes ignore it.
        UniqueFd fd;
        if (Status s = openEntry(path, flags | O_NONBLOCK, writing, fd); !s.ok())
            return s;
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Status::failed(DosError::AccessDenied);
        if (writing && readOnly(st))
            return Status::failed(DosError::AccessDenied);
        noteOpened(path, writing, st);
        file = std::make_unique<HostFile>(std::move(fd), st, writing, false);
        return Status::done();
    }

    Status create(const DrivePath& path, std::uint8_t attribute, std::unique_ptr<OpenFile>& file) override
    {
        lastRead_.reset();
        if (attribute & (attr::kDirectory | attr::kVolumeLabel))
            return Status::failed(DosError::AccessDenied);
        Located place;
        std::shared_ptr<const UniqueFd> folder = findInKeptFolder(path, place);
        const bool kept = folder != nullptr;
        if (!kept) {
            if (Status s = locate(path, place, NameMatch::Exact); !s.ok())
                return s;
            if (path.empty() || !validName(place.name))
                return Status::failed(DosError::PathNotFound);
            folder = keepFolder(path, std::move(place.parent), parentOf(place.relative));
        }
        if (place.medium)
            return Status::failed(DosError::AccessDenied);
        PendingName pending;
        if (place.exists) {
            if (!S_ISREG(place.status.st_mode) || readOnly(place.status))
                return Status::failed(DosError::AccessDenied);
            pending.replaced = place.status;
        }
        UniqueFd fd(::openat(folder->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // A host file system without nameless files: a temporary name.
            for (int attempt = 0; !fd.valid(); ++attempt) {
                pending.temporary = temporaryName(attempt, ".new");
                fd.reset(::openat(folder->get(), pending.temporary.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
                if (!fd.valid() && errno != EEXIST)
                    break;
            }
        }
        if (!fd.valid() && kept) {
            // The kept folder failed where a fresh lookup might not.
            kept_.watch.stop();
            return create(path, attribute, file);
        }
        // A folder that takes no new file: an existing file there is never
        // emptied and written in place, where a copy that fails or is
        // killed would leave it cut.
        if (!fd.valid() && (errno == EACCES || errno == EPERM))
            return Status::failed(DosError::CannotMake);
        if (!fd.valid())
            return hostFailure(errno, DosError::PathNotFound, true);
        pending.directory = std::move(folder);
        pending.name = place.name;
        noteCreated(place.relative, attribute);
        file = std::make_unique<HostFile>(std::move(fd), std::nullopt, true, (attribute & attr::kReadOnly) != 0,
                                          std::move(pending));
        return Status::done();
    }

    Status remove(const DrivePath& path) override
    {
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        // Only what the DOS view shows can be deleted.
        DirEntry entry;
        if (!place.exists || !describe(place.parent.get(), place.name, place.relative, place.status, entry))
            return Status::failed(DosError::FileNotFound);
        const struct stat& st = place.status;
        if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && readOnly(st)))
            return Status::failed(DosError::AccessDenied);
        if (::unlinkat(place.parent.get(), place.name.c_str(), 0) != 0)
            return hostFailure(errno, DosError::FileNotFound, true);
        store_.forget(place.relative);
        return Status::done();
    }

    Status rename(const DrivePath& from, const DrivePath& to) override
    {
        Located source, target;
        if (Status s = locate(from, source); !s.ok())
            return s;
        DirEntry entry;
        if (!source.exists || !describe(source.parent.get(), source.name, source.relative, source.status, entry))
            return Status::failed(DosError::FileNotFound);
        if (Status s = locate(to, target, NameMatch::Exact); !s.ok())
            return s;
        if (to.empty() || !validName(target.name))
            return Status::failed(DosError::PathNotFound);
        if (target.medium)
            return Status::failed(DosError::AccessDenied);
        // A rename never replaces an entry, unless it is the source itself.
        unsigned flags = RENAME_NOREPLACE;
        if (target.exists) {
            if (target.relative != source.relative)
                return Status::failed(DosError::AccessDenied);
            flags = 0;
        }
        if (::renameat2(source.parent.get(), source.name.c_str(), target.parent.get(), target.name.c_str(), flags) != 0)
            return hostFailure(errno, DosError::FileNotFound, true);
        store_.move(source.relative, join(parentOf(target.relative), target.name));
        return Status::done();
    }

    Status makeDirectory(const DrivePath& path) override
    {
        Located place;
        if (Status s = locate(path, place, NameMatch::Exact); !s.ok())
            return s;
        if (path.empty() || place.exists || place.medium || !validName(place.name))
            return Status::failed(DosError::AccessDenied);
        if (::mkdirat(place.parent.get(), place.name.c_str(), 0777) != 0)
            return hostFailure(errno, DosError::PathNotFound, true);
        noteAdded(place.parent.get(), place.name);
        return Status::done();
    }

    Status removeDirectory(const DrivePath& path) override
    {
        if (path.empty())
            return Status::failed(DosError::AccessDenied);
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        if (!place.exists || !S_ISDIR(place.status.st_mode))
            return Status::failed(DosError::PathNotFound);
        if (::unlinkat(place.parent.get(), place.name.c_str(), AT_REMOVEDIR) != 0)
            return hostFailure(errno, DosError::PathNotFound, true);
        store_.forget(place.relative);
        return Status::done();
    }

    Status setAttribute(const DrivePath& path, std::uint8_t attribute) override
    {
        std::optional<FileStamp> read = stampWhenRead(path);
        if (path.empty())
            return Status::failed(DosError::AccessDenied);
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        if (!place.exists)
            return Status::failed(DosError::FileNotFound);
        struct stat st = place.status;
        const std::uint8_t flags = attribute & (attr::kHidden | attr::kSystem);
        if (S_ISDIR(st.st_mode)) {
            store_.setFlags(place.relative, flags);
            return Status::done();
        }
        if (S_ISLNK(st.st_mode)) {
            // The stamp and flags of a link are the platform's; its target's
            // permissions are never changed through it.
            DirEntry entry;
            if (!describe(place.parent.get(), place.name, place.relative, entry))
                return Status::failed(DosError::FileNotFound);
            if ((entry.attribute & attr::kReadOnly) != (attribute & attr::kReadOnly))
                return Status::failed(DosError::AccessDenied);
            UniqueFd target(openBeneath(place.parent.get(), place.name, O_PATH));
            if (!target.valid() || ::fstat(target.get(), &st) != 0)
                return Status::failed(DosError::FileNotFound);
        } else if (!S_ISREG(st.st_mode)) {
            return Status::failed(DosError::FileNotFound);
        } else if (readOnly(st) != ((attribute & attr::kReadOnly) != 0)) {
            const mode_t mode =
                (attribute & attr::kReadOnly) ? st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : st.st_mode | S_IWUSR;
            const FileStamp before = stampOf(st);
            if (Status s = changeMode(place.parent.get(), place.name, st, mode & 07777); !s.ok())
                return s;
            // The read-only attribute set here is no change of the file: a
            // stamp taken when it was read, and still true, moves with it.
            if (read && *read == before)
                read = stampOf(st);
        }
        store_.setFlags(place.relative, flags);
        if (attribute & attr::kArchive)
            store_.clearStamp(place.relative);
        else
            store_.setStamp(place.relative, read.value_or(stampOf(st)));
        return Status::done();
    }

    Status diskSpace(DiskSpace& space) override
    {
        struct statvfs vfs { };
        if (::fstatvfs(root_.get(), &vfs) != 0)
            return hostFailure(errno, DosError::AccessDenied, false);
        const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        space.bytesPerSector = kSectorSize;
        space.sectorsPerCluster = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, unit / kSectorSize));
        const std::uint64_t cluster = space.clusterBytes();
        space.freeClusters = std::uint64_t{vfs.f_bavail} * unit / cluster;
        space.totalClusters = std::uint64_t{vfs.f_blocks} * unit / cluster;
        return Status::done();
    }

    Status readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer) override
    {
        if (buffer.size() < std::uint64_t{count} * kSectorSize)
            return Status::failed(DosError::InvalidFunction);
        DiskSpace space;
        if (Status s = diskSpace(space); !s.ok())
            return s;
        const std::uint64_t total = space.totalClusters * space.sectorsPerCluster;
        if (first + count > total)
            return Status::hardware(CriticalError::SectorNotFound);
        std::fill(buffer.begin(), buffer.begin() + std::uint64_t{count} * kSectorSize, 0);
        if (first == 0 && count > 0)
            writeBootSector(space, buffer.first(kSectorSize));
        return Status::done();
    }

    // The user's own disk is never written at sector level.
    Status writeSectors(std::uint64_t, std::uint32_t, std::span<const std::uint8_t>) override
    {
        return Status::hardware(CriticalError::WriteProtected);
    }

    Status volumeLabel(std::string& label) override
    {
        label = store_.label();
        return Status::done();
    }

    Status setVolumeLabel(const std::string& label) override
    {
        store_.setLabel(label);
        return Status::done();
    }

    Status deleteVolumeLabel() override
    {
        if (store_.label().empty())
            return Status::failed(DosError::FileNotFound);
        store_.setLabel("");
        return Status::done();
    }

    Status flush() override { return store_.save() ? Status::done() : Status::hardware(CriticalError::WriteFault); }

    std::string flushFailure() const override
    {
        return "the archive stamps could not be saved (" + store_.saveFailure() + ")";
    }

private:
    // Where a path leads: its parent directory (opened), the entry's name as
    // the host has it (or as given, when it does not exist yet) and its path
    // from the root for the store.
    struct Located {
        UniqueFd parent;
        std::string name;
        std::string relative;
        struct stat status { };  // the entry's, its link not followed, when it exists
        bool exists = false;
        bool medium = false;  // the name of a medium of the machine: neither found nor made
    };

    // The stamp of the file last opened for reading, as it was at the open,
    // is the one its archive bit is cleared with: a backup clears the bit
    // once the copy is whole, and a change made to the file while it was
    // copied (or since) then still shows the bit, so that the next
    // Incremental Backup takes the file again. An open for writing, a
    // create, or any change of attributes ends it.
    void noteOpened(const DrivePath& path, bool writing, const struct stat& st)
    {
        lastRead_.reset();
        if (writing)
            return;
        lastReadPath_ = path;
        lastRead_ = stampOf(st);
    }

    std::optional<FileStamp> stampWhenRead(const DrivePath& path)
    {
        const std::optional<FileStamp> read = std::exchange(lastRead_, std::nullopt);
        return read && path == lastReadPath_ ? read : std::nullopt;
    }

    // A created file starts with the attribute's hidden and system flags and
    // its archive bit set.
    void noteCreated(const std::string& relative, std::uint8_t attribute)
    {
        store_.setFlags(relative, attribute & (attr::kHidden | attr::kSystem));
        store_.clearStamp(relative);
    }

    // Files are made folder after folder. The folder of the last create
    // stays open, and once a second file in a row is made in it, it is
    // watched (FolderWatch): while the watch holds, the creates that follow
    // in it neither look it up again from the root nor ask the host about a
    // name it cannot hold. The jail holds as with a fresh lookup: the folder
    // is used only while it is where the lookup found it.
    struct KeptFolder {
        DrivePath names;  // its names from the root, as the create gave them
        std::string relative;  // its path from the root, as the host spells it
        std::shared_ptr<const UniqueFd> directory;
        FolderWatch watch;
    };

    // True when the first `depth` names of the path are the kept folder's.
    bool isKeptFolder(const DrivePath& path, std::size_t depth) const
    {
        return kept_.names.size() == depth && std::equal(kept_.names.begin(), kept_.names.end(), path.begin());
    }

    // The kept folder, with what a lookup of the path's last name in it
    // would find, while the watch holds; none otherwise.
    std::shared_ptr<const UniqueFd> findInKeptFolder(const DrivePath& path, Located& place)
    {
        if (path.empty() || !kept_.watch.watching() || !isKeptFolder(path, path.size() - 1) ||
            !validName(path.back()) || !kept_.watch.holds())
            return nullptr;
        const int folder = kept_.directory->get();
        // A folder removed while it is open sends no event until the last
        // descriptor of it goes, but its link count is 0 at once (and some
        // file systems still make nameless files in it).
        struct stat own { };
        if (::fstat(folder, &own) != 0 || own.st_nlink == 0) {
            kept_.watch.stop();
            return nullptr;
        }
        place.name = path.back();
        place.exists = kept_.watch.mayHold(place.name) &&
                       ::fstatat(folder, place.name.c_str(), &place.status, AT_SYMLINK_NOFOLLOW) == 0;
        place.medium = isMedium(folder, place.name, place.exists ? &place.status : nullptr);
        place.exists = place.exists && !place.medium;
        place.relative = join(kept_.relative, place.name);
        return kept_.directory;
    }

    // Keeps the folder a lookup found for a create of the path, and watches
    // it when the create before was in it too.
    std::shared_ptr<const UniqueFd> keepFolder(const DrivePath& path, UniqueFd folder, std::string relative)
    {
        const std::size_t depth = path.size() - 1;
        const bool again = isKeptFolder(path, depth);
        if (!again) {
            kept_.names.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
            removeStaleTemporaries(folder.get());
        }
        kept_.relative = std::move(relative);
        kept_.directory = std::make_shared<const UniqueFd>(std::move(folder));
        if (again)
            kept_.watch.start(root_.get(), kept_.directory->get(), depth);
        else
            kept_.watch.stop();
        return kept_.directory;
    }

    // A copy killed between naming its file and the rename leaves the file
    // under its temporary name: it goes once the drive writes in its folder
    // again (the first create there in a row).
    static void removeStaleTemporaries(int folder)
    {
        std::vector<std::string> names;
        if (!readNames(folder, names).ok())
            return;
        for (const std::string& name : names) {
            struct stat st { };
            if (isStaleTemporaryName(name) && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode))
                ::unlinkat(folder, name.c_str(), 0);
        }
    }

    struct Medium {
        std::string folder;
        std::string name;
    };

    bool mayBeMedium(const std::string& name) const
    {
        return std::any_of(media_.begin(), media_.end(),
                           [&](const Medium& medium) { return isMediumName(medium.name, name); });
    }

    // True when the name in the directory is (or would be) one of the
    // machine's media, or when the entry there (status, when one exists) is
    // one of them under another name.
    bool isMedium(int directory, const std::string& name, const struct stat* status) const
    {
        if (isNamedMedium(directory, name))
            return true;
        if (status == nullptr || media_.empty())
            return false;
        struct stat file = *status;
        if (S_ISLNK(file.st_mode)) {
            UniqueFd target(openBeneath(directory, name, O_PATH));
            return target.valid() && ::fstat(target.get(), &file) == 0 && isMediumFile(file);
        }
        return file.st_nlink > 1 && isMediumFile(file);
    }

    // True when the file is one of the machine's media by device and inode:
    // a hard link to one, or the file a symbolic link leads to. Only a file
    // of more than one name can be a medium under another name, so most
    // entries need no look.
    bool isMediumFile(const struct stat& file) const
    {
        return S_ISREG(file.st_mode) &&
               std::any_of(media_.begin(), media_.end(), [&](const Medium& m) { return isFileOf(m, file); });
    }

    // True when the file is the medium, or one of a numbered list's.
    static bool isFileOf(const Medium& medium, const struct stat& file)
    {
        const auto same = [&](const struct stat& st) { return st.st_dev == file.st_dev && st.st_ino == file.st_ino; };
        struct stat st { };
        if (medium.name.find("{n}") == std::string::npos)
            return ::stat((medium.folder + "/" + medium.name).c_str(), &st) == 0 && same(st);
        UniqueFd folder(::open(medium.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> names;
        if (!folder.valid() || !readNames(folder.get(), names).ok())
            return false;
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return isMediumName(medium.name, name) && ::fstatat(folder.get(), name.c_str(), &st, 0) == 0 && same(st);
        });
    }

    // True when the name in the directory is one of the machine's media by
    // its path.
    bool isNamedMedium(int directory, const std::string& name) const
    {
        struct stat here { };
        bool statted = false;
        for (const Medium& medium : media_) {
            if (!isMediumName(medium.name, name))
                continue;
            if (!statted && ::fstat(directory, &here) != 0)
                return false;
            statted = true;
            struct stat folder { };
            if (::stat(medium.folder.c_str(), &folder) == 0 && folder.st_dev == here.st_dev &&
                folder.st_ino == here.st_ino)
                return true;
        }
        return false;
    }

    static std::string parentOf(const std::string& relative)
    {
        const auto slash = relative.rfind('/');
        return slash == std::string::npos ? std::string() : relative.substr(0, slash);
    }

    static Status readNames(int directory, std::vector<std::string>& names)
    {
        DIR* dir = openListing(directory);
        if (dir == nullptr)
            return hostFailure(errno, DosError::PathNotFound, false);
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return Status::done();
    }

    // The names of one directory folded to ASCII lower case, each with the
    // least host name of that spelling. Valid while the directory's
    // modification time is the one it was read at; the drive's own additions
    // keep it current, so that making many files in one directory does not
    // read the directory again for each.
    struct FoldedNames {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        std::unordered_map<std::string, std::string> names;
    };

    static std::string folded(std::string_view name)
    {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }

    static bool sameTime(const timespec& a, const timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    FoldedNames* foldedNames(int directory)
    {
        struct stat st { };
        if (::fstat(directory, &st) != 0)
            return nullptr;
        if (folded_ && folded_->device == st.st_dev && folded_->inode == st.st_ino &&
            sameTime(folded_->modified, st.st_mtim))
            return &*folded_;
        folded_.reset();
        DIR* dir = openListing(directory);
        if (dir == nullptr)
            return nullptr;
        FoldedNames table{st.st_dev, st.st_ino, st.st_mtim, {}};
        while (const dirent* d = ::readdir(dir)) {
            auto [slot, added] = table.names.try_emplace(folded(d->d_name), d->d_name);
            if (!added && slot->second > d->d_name)
                slot->second = d->d_name;
        }
        ::closedir(dir);
        folded_ = std::move(table);
        return &*folded_;
    }

    // The drive added a name to a directory: the table stays current.
    void noteAdded(int directory, const std::string& name)
    {
        struct stat st { };
        if (!folded_ || ::fstat(directory, &st) != 0 || folded_->device != st.st_dev || folded_->inode != st.st_ino)
            return;
        auto [slot, added] = folded_->names.try_emplace(folded(name), name);
        if (!added && slot->second > name)
            slot->second = name;
        folded_->modified = st.st_mtim;
    }

    // The host name of `wanted` in a directory and its status, its link not
    // followed: the exact name when it is there, otherwise (matching any
    // case) the least name equal to it regardless of ASCII case, so that the
    // choice does not depend on the directory's order.
    bool findName(int directory, const std::string& wanted, NameMatch match, std::string& found, struct stat& status)
    {
        if (::fstatat(directory, wanted.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            found = wanted;
            return true;
        }
        if (match == NameMatch::Exact)
            return false;
        FoldedNames* table = foldedNames(directory);
        if (table == nullptr)
            return false;
        const auto spelling = table->names.find(folded(wanted));
        if (spelling == table->names.end() ||
            ::fstatat(directory, spelling->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        found = spelling->second;
        return true;
    }

    // The platform's own folder (its stores, the default media) may lie
    // inside a fixed disk (C: as the home folder); DOS never sees it. Where
    // it lies is known from the paths when the drive is made, its identity
    // once it exists, so that no lookup has to stat it.
    struct PlatformFolder {
        std::string path;
        std::string place;  // its path from the root, ASCII lower case; empty when outside the drive
        std::size_t depth = 0;  // the number of names in `place`
        bool known = false;  // the identity below is the folder's
        dev_t device = 0;
        ino_t inode = 0;
    };

    void findPlatformFolder(const std::string& folder)
    {
        platform_.path = folder;
        learnPlatformFolder();
        if (folder.empty())
            return;
        // The root as the kernel holds it open, links resolved.
        std::error_code error;
        const std::filesystem::path root = std::filesystem::canonical(descriptorPath(root_.get()), error);
        if (error)
            return;
        const std::filesystem::path target = std::filesystem::weakly_canonical(folder, error);
        if (error)
            return;
        std::string place;
        std::size_t depth = 0;
        for (const auto& name : target.lexically_relative(root)) {
            if (name == ".." || name == ".")
                return;
            if (!name.empty()) {
                place = join(place, name.string());
                ++depth;
            }
        }
        platform_.place = folded(place);
        platform_.depth = depth;
    }

    bool learnPlatformFolder()
    {
        struct stat st { };
        platform_.known = ::stat(platform_.path.c_str(), &st) == 0;
        platform_.device = st.st_dev;
        platform_.inode = st.st_ino;
        return platform_.known;
    }

    // A directory (its path from the root and its status) is the platform
    // folder by its identity; one met at the folder's place is checked once
    // more against the host, as the folder may have been made (or made
    // again) since the identity was taken.
    bool isPlatformFolder(const std::string& relative, const struct stat& directory)
    {
        auto same = [&] {
            return platform_.known && platform_.device == directory.st_dev && platform_.inode == directory.st_ino;
        };
        if (same())
            return true;
        if (platform_.place.empty() || relative.size() != platform_.place.size() || folded(relative) != platform_.place)
            return false;
        return learnPlatformFolder() && same();
    }

    // True when the first `depth` names of a path may lead through the
    // platform folder: they begin with its place, regardless of ASCII case.
    bool mayPassPlatformFolder(const DrivePath& path, std::size_t depth) const
    {
        if (platform_.place.empty() || depth < platform_.depth)
            return false;
        std::string names;
        for (std::size_t i = 0; i < platform_.depth; ++i)
            names = join(names, folded(path[i]));
        return names == platform_.place;
    }

    // Opens an existing entry of the drive: in one call when the kernel
    // resolves its exact path, otherwise through the directory the lookup
    // finds. A link is read through only while it stays inside the drive; a
    // file is never written through one.
    Status openEntry(const DrivePath& path, int flags, bool writing, UniqueFd& fd)
    {
        if (openFileInOneCall(path, flags, fd))
            return Status::done();
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        if (!place.exists)
            return Status::failed(DosError::FileNotFound);
        fd.reset(::openat(place.parent.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() && errno == ELOOP && !writing)
            fd.reset(openBeneath(place.parent.get(), place.name, flags));
        if (!fd.valid())
            return hostFailure(errno, DosError::FileNotFound, writing);
        return Status::done();
    }

    // Opens the directory made of the first `depth` names of the path. Exact
    // names are resolved by the kernel in one call; any path that call does
    // not take is walked one step at a time.
    Status openDirectory(const DrivePath& path, std::size_t depth, UniqueFd& directory, std::string& relative,
                         NameMatch match = NameMatch::AnyCase)
    {
        if (openInOneCall(path, depth, directory, relative))
            return Status::done();
        return walkToDirectory(path, depth, directory, relative, match);
    }

    // The kernel resolves the path beneath the root, entering no link and
    // crossing no mount (the platform folder might be seen again through a
    // bind mount). A name in another case, a link, a mount or a path through
    // the platform folder's place fails here and is left to the walk, which
    // checks every level. Nothing is kept between lookups (but a create's
    // folder, under watch: KeptFolder): a directory that another program
    // renames or replaces is found where it is now.
    bool openInOneCall(const DrivePath& path, std::size_t depth, UniqueFd& directory, std::string& relative)
    {
        std::string names;
        if (!exactPath(path, depth, names))
            return false;
        directory.reset(openBeneath(root_.get(), names.empty() ? "." : names, O_PATH | O_DIRECTORY, kExactlyBeneath));
        if (!directory.valid())
            return false;
        relative = std::move(names);
        return true;
    }

    // The same for a file, whose name must not be a medium's: whether it is
    // one depends on the folder it lies in, which only the walk knows.
    bool openFileInOneCall(const DrivePath& path, int flags, UniqueFd& fd)
    {
        std::string names;
        if (path.empty() || !exactPath(path, path.size() - 1, names) || !validName(path.back()) ||
            mayBeMedium(path.back()))
            return false;
        fd.reset(openBeneath(root_.get(), join(names, path.back()), flags | O_NOFOLLOW, kExactlyBeneath));
        struct stat st { };
        if (fd.valid() && !media_.empty() && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 1 && isMediumFile(st))
            fd.reset();  // the lookup below refuses it
        return fd.valid();
    }

    // The first `depth` names of the path joined for the kernel, when they
    // may be resolved in one call: each a valid name, not leading through the
    // platform folder's place, and the kernel able to.
    bool exactPath(const DrivePath& path, std::size_t depth, std::string& names) const
    {
        if (!resolvesBeneath_ || mayPassPlatformFolder(path, depth))
            return false;
        for (std::size_t i = 0; i < depth; ++i) {
            if (!validName(path[i]))
                return false;
            names = join(names, path[i]);
        }
        return true;
    }

    // One step at a time from the root, each name matched as asked; a
    // symbolic link is never entered.
    Status walkToDirectory(const DrivePath& path, std::size_t depth, UniqueFd& directory, std::string& relative,
                           NameMatch match)
    {
        directory.reset(::openat(root_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory.valid())
            return Status::hardware(CriticalError::DriveNotReady);
        relative.clear();
        for (std::size_t i = 0; i < depth; ++i) {
            std::string name;
            struct stat st { };
            if (!validName(path[i]) || !findName(directory.get(), path[i], match, name, st))
                return Status::failed(DosError::PathNotFound);
            UniqueFd next(::openat(directory.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            relative = join(relative, name);
            if (!next.valid() || ::fstat(next.get(), &st) != 0 || isPlatformFolder(relative, st))
                return Status::failed(DosError::PathNotFound);
            directory = std::move(next);
        }
        return Status::done();
    }

    // Every name of the path matches as asked: making an entry takes exact
    // names all the way, so a folder differing only in case is never merged.
    Status locate(const DrivePath& path, Located& place, NameMatch match = NameMatch::AnyCase)
    {
        if (path.empty())
            return Status::failed(DosError::PathNotFound);
        std::string parentRelative;
        if (Status s = openDirectory(path, path.size() - 1, place.parent, parentRelative, match); !s.ok())
            return s;
        const std::string& wanted = path.back();
        if (!validName(wanted))
            return Status::failed(DosError::FileNotFound);
        place.exists = findName(place.parent.get(), wanted, match, place.name, place.status);
        if (!place.exists)
            place.name = wanted;
        place.medium = isMedium(place.parent.get(), place.name, place.exists ? &place.status : nullptr);
        place.exists = place.exists && !place.medium;
        place.relative = join(parentRelative, place.name);
        return Status::done();
    }

    // The DOS view of one host entry. False for what DOS must not see: links
    // to directories, links that lead out of their directory or nowhere,
    // devices, pipes and sockets.
    bool describe(int directory, const std::string& name, const std::string& relative, DirEntry& entry)
    {
        struct stat st { };
        return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               describe(directory, name, relative, st, entry);
    }

    // The same, from the entry's status as a lookup found it.
    bool describe(int directory, const std::string& name, const std::string& relative, struct stat st, DirEntry& entry)
    {
        if (isMedium(directory, name, &st) || (S_ISREG(st.st_mode) && isTemporaryName(name)))
            return false;
        if (S_ISLNK(st.st_mode)) {
            UniqueFd target(openBeneath(directory, name, O_PATH));
            if (!target.valid() || ::fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return false;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return false;
        if (S_ISDIR(st.st_mode) && isPlatformFolder(relative, st))
            return false;
        const StoredAttributes stored = store_.find(relative);
        entry = DirEntry{};
        entry.name = name;
        entry.attribute = stored.flags;
        if (S_ISDIR(st.st_mode)) {
            entry.attribute |= attr::kDirectory;
        } else {
            entry.size = static_cast<std::uint64_t>(st.st_size);
            if (readOnly(st))
                entry.attribute |= attr::kReadOnly;
            if (!stored.stamped || !(stored.stamp == stampOf(st)))
                entry.attribute |= attr::kArchive;
        }
        const PackedDateTime packed = packDateTime(st.st_mtim.tv_sec);
        entry.time = packed.time;
        entry.date = packed.date;
        return true;
    }

    // Why an entry describe() does not offer is left out, when it is one
    // to name: a socket, a FIFO, a device, or a symbolic link the jail does
    // not follow (to a folder, out of its own folder, to nothing). A medium
    // is never named.
    const char* notOffered(int directory, const std::string& name, const struct stat& st) const
    {
        if (const char* reason = notKept(st))
            return reason;
        if (S_ISLNK(st.st_mode) && !isMedium(directory, name, &st))
            return "a symbolic link that is not followed (links are not kept)";
        return nullptr;
    }

    // A boot sector as DOS would find on a disk of this size: 512-byte
    // sectors; the 16-bit total is 0 and the 32-bit count at offset 32 holds
    // it when it does not fit.
    static void writeBootSector(const DiskSpace& space, std::span<std::uint8_t> sector)
    {
        auto put16 = [&](std::size_t at, std::uint32_t v) {
            sector[at] = v & 0xFF;
            sector[at + 1] = (v >> 8) & 0xFF;
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        const std::uint64_t total = space.totalClusters * space.sectorsPerCluster;
        const std::uint32_t clusterSectors = std::min<std::uint32_t>(space.sectorsPerCluster, 128);
        sector[0] = 0xEB;
        sector[1] = 0x3C;
        sector[2] = 0x90;
        std::memcpy(sector.data() + 3, "QELVORAN", 8);
        put16(11, kSectorSize);
        sector[13] = static_cast<std::uint8_t>(clusterSectors);
        put16(14, 1);  // reserved sectors
        sector[16] = 2;  // FAT copies
        put16(17, 512);  // root directory entries
        put16(19, total <= 0xFFFF ? static_cast<std::uint32_t>(total) : 0);
        sector[21] = 0xF8;  // fixed disk
        put16(22, 0xFFFF);  // sectors per FAT: a placeholder, the disk has none
        put32(32, total <= 0xFFFF ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
        sector[510] = 0x55;
        sector[511] = 0xAA;
    }

public:
    Status hostPath(const DrivePath& path, std::string& hostPath)
    {
        Located place;
        if (Status s = locate(path, place); !s.ok())
            return s;
        if (!place.exists || !S_ISREG(place.status.st_mode))
            return Status::failed(DosError::FileNotFound);
        std::error_code error;
        const auto directory = std::filesystem::read_symlink(descriptorPath(place.parent.get()), error);
        if (error)
            return Status::failed(DosError::FileNotFound);
        hostPath = (directory / place.name).string();
        return Status::done();
    }

private:
    UniqueFd root_;
    AttributeStore store_;
    PlatformFolder platform_;
    bool resolvesBeneath_;  // the kernel has openat2
    std::vector<Medium> media_;
    std::optional<FoldedNames> folded_;
    KeptFolder kept_;
    DrivePath lastReadPath_;  // kept, so that each open reuses its strings
    std::optional<FileStamp> lastRead_;
};

}  // namespace

Status hostFilePath(Drive& drive, const DrivePath& path, std::string& hostPath)
{
    auto* host = dynamic_cast<HostDrive*>(&drive);
    if (host == nullptr)
        return Status::failed(DosError::FileNotFound);
    return host->hostPath(path, hostPath);
}

Status makeHostDrive(const std::string& root, const std::string& storeFile, const std::string& platformFolder,
                     const MediumPaths& media, std::unique_ptr<Drive>& drive)
{
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return Status::hardware(CriticalError::DriveNotReady);
    drive = std::make_unique<HostDrive>(std::move(fd), storeFile, platformFolder, media);
    return Status::done();
}

}  // namespace platform
