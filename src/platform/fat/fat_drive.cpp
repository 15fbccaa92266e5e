/*
 * Carries out DOS file, directory, label and sector calls on a diskette image. The drive's calls
 * run inside guarded, which turns a failure raised at any depth into a Status, and those that edit
 * files or directories do so inside the volume's change. A path is resolved to its parent
 * directory and record, the refusals are checked, and then the volume edits the table and entries.
 * Open files are handles that share ownership of the volume, while the drive only refers to it, so
 * it lasts as long as a handle or a running call holds it. A raw sector write retires the mounted
 * volume, and its handles then refuse reads and writes.
 */
#include "platform/fat/fat_drive.h"

#include "platform/dos_time.h"
#include "platform/fat/fat_error.h"
#include "platform/fat/fat_volume.h"

#include <algorithm>
#include <array>
#include <limits>

namespace platform::fat {

namespace {

// A FAT entry keeps a file's size in 32 bits.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFF;
// The bits a caller may choose. Masking with them in create and setAttribute keeps the directory
// and label bits out of the caller's hands.
constexpr std::uint8_t kStoredAttributes = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
// Goes into the boot sector when the label is deleted, padded with spaces to the 11 bytes of the
// field.
constexpr std::array<std::uint8_t, 11> kNoLabel = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};

DirEntry toDirEntry(const DirRecord& record)
{
    DirEntry entry;
    entry.name = record.name();
    entry.shortName = record.shortName();
    entry.attribute = record.entry.attribute;
    entry.time = record.entry.time;
    entry.date = record.entry.date;
    // A directory is reported with size 0, whatever its entry's size field holds.
    entry.size = record.entry.isDirectory() ? 0 : record.entry.size;
    return entry;
}

// The directory that holds a path's last name, and the entry of that name
// when it exists. The root has no entry: naming it where an entry is needed
// is refused.
struct Located {
    Directory parent;
    std::optional<DirRecord> record;
    std::string name;
};

// Reads the directory that all names but the last lead to, then looks the last one up there. For
// DOS, EDIT.COM it reads DOS and seeks EDIT.COM in it. A name that is not found leaves record
// empty, and the caller decides whether that is an error: remove refuses it, makeDirectory needs
// it.
Located locate(FatVolume& volume, const DrivePath& path, std::vector<std::uint32_t>* trail = nullptr)
{
    // This has to come before the subtraction below, since size() - 1 would wrap round on an empty
    // path.
    if (path.empty())
        failDos(DosError::AccessDenied);
    Located found;
    found.parent = volume.directoryAt(std::span(path).first(path.size() - 1), trail);
    found.name = path.back();
    found.record = volume.find(found.parent, found.name);
    return found;
}

// Gives the first label in stored order, as a copy that outlives the list of records. Its index is
// good only for the directory it was found in.
std::optional<DirRecord> findLabel(const Directory& root)
{
    for (const DirRecord& record : root.records()) {
        if (record.entry.isVolumeLabel())
            return record;
    }
    return std::nullopt;
}

// Keeps the label copy in the extended boot parameter block equal to the
// root's label entry, where the boot sector has that block.
void writeBootLabel(FatVolume& volume, const ShortName& label)
{
    // The whole sector is read and written back with only the 11 label bytes changed. Without the
    // signature those bytes may belong to something else, such as boot code, so they are left
    // alone.
    std::array<std::uint8_t, kSectorBytes> boot{};
    volume.image().read(0, boot);
    if (boot[kExtendedSignatureOffset] != kExtendedSignature)
        return;
    std::copy(label.begin(), label.end(), boot.begin() + kBootLabelOffset);
    volume.image().write(0, boot);
}

// A handle on an open file. Position and mode belong to the handle; the size, times and cluster
// chain are in the shared node. Writing marks the node as modified, and close hands it to
// storeNode, so a handle must be closed for its changes to be recorded.
class FatOpenFile final : public OpenFile {
public:
    // `createdIn`: the first cluster of the directory a created file was
    // made in (0 for the root), which its discard removes it from.
    FatOpenFile(std::shared_ptr<FatVolume> volume, std::shared_ptr<FileNode> node, OpenMode mode,
                std::optional<std::uint32_t> createdIn = std::nullopt)
        : volume_(std::move(volume)), node_(std::move(node)), mode_(mode), createdIn_(createdIn)
    { }

    // Closes a handle that was dropped while open. The Status is lost here, so a caller who needs
    // to know that the changes were stored has to call close itself.
    ~FatOpenFile() override
    {
        if (!closed_)
            close();
    }

    Status read(std::span<std::uint8_t> buffer, std::size_t& moved) override
    {
        moved = 0;
        // The order of the two tests matters: once the handle is closed, volume_ is null and must
        // not be asked anything.
        if (closed_ || volume_->retired())
            return Status::failed(DosError::InvalidHandle);
        if (mode_ == OpenMode::Write)
            return Status::failed(DosError::AccessDenied);
        return guarded([&] {
            // A seek may have left the position beyond the end, where the unsigned subtraction
            // would wrap. With size 1000, a read of 512 bytes at 900 moves 100, and one at 1200
            // succeeds with 0.
            std::uint64_t left = position_ < node_->size ? node_->size - position_ : 0;
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
            volume_->readData(*node_, position_, buffer.first(count));
            // The position moves only after the data has been read, so a failed read can be
            // repeated from the same place.
            position_ += count;
            moved = count;
        });
    }

    Status write(std::span<const std::uint8_t> buffer, std::size_t& moved) override
    {
        moved = 0;
        if (closed_ || volume_->retired())
            return Status::failed(DosError::InvalidHandle);
        if (mode_ == OpenMode::Read)
            return Status::failed(DosError::AccessDenied);
        // A failed write changes nothing: the table goes back, and so do the
        // chain, size and position the write had advanced.
        FileNode& node = *node_;
        const FileNode before = node;
        const std::uint64_t positionBefore = position_;
        Status status = guarded([&] {
            volume_->change([&] {
                if (buffer.empty())
                    resize(position_);
                else
                    moved = writeAt(buffer);
            });
        });
        if (!status.ok()) {
            // This assigns through the reference, so the shared node itself is put back, not just
            // this handle's view of it.
            node = before;
            position_ = positionBefore;
            moved = 0;
        }
        return status;
    }

    Status seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override
    {
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        std::int64_t base = origin == SeekOrigin::Start     ? 0
                            : origin == SeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                            : static_cast<std::int64_t>(node_->size);
        // Both tests avoid signed overflow: a negative offset is added to a base that is not
        // negative, and a positive one is compared with the room left. With size 1000, End and
        // -1200 is refused, while End and +200 gives 1200, beyond the end, which is allowed.
        if ((offset < 0 && base + offset < 0) ||
            (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
            return Status::failed(DosError::InvalidFunction);
        position_ = static_cast<std::uint64_t>(base + offset);
        position = position_;
        return Status::done();
    }

    Status getTime(std::uint16_t& time, std::uint16_t& date) override
    {
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        time = node_->time;
        date = node_->date;
        return Status::done();
    }

    Status setTime(std::uint16_t time, std::uint16_t date) override
    {
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        node_->time = time;
        node_->date = date;
        // Makes close store the node even if no data was written.
        node_->timeSet = true;
        return Status::done();
    }

    // A close that fails (a write-protected diskette) leaves the handle open,
    // so the caller can repeat it once the user has put things right.
    Status close() override
    {
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        // The node describes a file system that a raw sector write may have replaced, so nothing
        // is stored and the handle is simply let go.
        if (volume_->retired()) {
            release();
            return Status::failed(DosError::InvalidHandle);
        }
        Status status = guarded([&] {
            // A file that was only read is closed without a write, which also works on a
            // write-protected diskette. The replacing flag counts as a change because a file
            // created over an old one has to take its place even when nothing was written to it.
            if (node_->modified || node_->timeSet || node_->replacing)
                volume_->change([&] { volume_->storeNode(*node_); });
        });
        if (status.ok())
            release();
        return status;
    }

    // A created file goes without a trace: the file it was to replace stays
    // as it was, unless the diskette had no room for both (then it was
    // emptied to make room), and the cut file is deleted. An opened file
    // is closed.
    Status discard() override
    {
        if (closed_ || !createdIn_)
            return close();
        if (volume_->retired()) {
            release();
            return Status::failed(DosError::InvalidHandle);
        }
        Status status = guarded([&] { volume_->change([&] { volume_->dropNode(*node_, *createdIn_); }); });
        // Unlike close, this lets go even after a failure. Were the handle left open, the
        // destructor would close it and store the file that was meant to vanish.
        release();
        return status;
    }

private:
    // The file is no longer open, even while this handle object lives.
    void release()
    {
        // The other methods test this flag before they use the two pointers, which are null from
        // here on. Dropping volume_ can end the volume's life if this was its last holder.
        closed_ = true;
        node_.reset();
        volume_.reset();
    }

    // Writes what fits: a full disk gives a short count, as DOS does. A gap
    // left by a seek beyond the end reads back as zeros.
    std::size_t writeAt(std::span<const std::uint8_t> buffer)
    {
        FileNode& node = *node_;
        // The cap can bring the end down to the position or below it, as when the position is
        // already at the size limit; nothing is written then.
        std::uint64_t end = std::min(position_ + buffer.size(), kMaxFileBytes);
        if (end <= position_)
            return 0;
        // Reserve tells how far the file's clusters can reach, which may be short of the end or
        // past it. With size 1000, position 3000, 500 bytes to write and room up to 3072, stop is
        // 3072: bytes 1000 to 2999 become zeros and 72 bytes are written.
        std::uint64_t stop = std::min(end, volume_->reserve(node, end));
        if (stop <= position_) {
            // There is no room for even one byte at the position, so clusters reserved for the gap
            // before it are given back.
            volume_->trim(node, node.size);
            return 0;
        }
        // The gap has to be filled while node.size still holds the old end, because that is where
        // it starts.
        if (position_ > node.size)
            volume_->writeZeros(node, node.size, position_ - node.size);
        volume_->writeData(node, position_, buffer.first(static_cast<std::size_t>(stop - position_)));
        node.size = std::max(node.size, stop);
        node.modified = true;
        // Trimming comes after the size is raised; with the old size it would cut off the clusters
        // just written.
        volume_->trim(node, node.size);
        auto count = static_cast<std::size_t>(stop - position_);
        position_ = stop;
        return count;
    }

    // A write of nothing sets the end of the file at the position: it cuts
    // the file, or lengthens it with zeros as far as the disk allows.
    void resize(std::uint64_t length)
    {
        FileNode& node = *node_;
        length = std::min(length, kMaxFileBytes);
        if (length > node.size) {
            // On a full disk the file grows only as far as its clusters reach. With size 1000, a
            // wanted length of 5000 and room up to 2048, it ends at 2048, while the position stays
            // at 5000.
            std::uint64_t stop = std::min(length, volume_->reserve(node, length));
            volume_->writeZeros(node, node.size, stop - node.size);
            length = stop;
        }
        node.size = length;
        node.modified = true;
        volume_->trim(node, node.size);
    }

    std::shared_ptr<FatVolume> volume_;
    std::shared_ptr<FileNode> node_;
    OpenMode mode_;
    std::optional<std::uint32_t> createdIn_;
    std::uint64_t position_ = 0;
    bool closed_ = false;
};

}  // namespace

FatDrive::FatDrive(std::string imagePath) : imagePath_(std::move(imagePath))
{ }

// Returns the mounted volume while anyone still holds it, so that open files and new calls work on
// the same table and nodes. Otherwise the image is mounted anew. Callers must keep the returned
// pointer for as long as they use the volume, since mounted_ does not keep it alive.
std::shared_ptr<FatVolume> FatDrive::volume()
{
    if (auto alive = mounted_.lock())
        return alive;
    auto fresh = FatVolume::mount(ImageFile::open(imagePath_));
    mounted_ = fresh;
    return fresh;
}

// Gives raw access without mounting, so sectors can be read and written on a diskette that has no
// file system yet. A mounted volume's own image is used when there is one; otherwise the image is
// open just for this call.
template <class Use>
void FatDrive::withImage(Use&& use)
{
    if (auto alive = mounted_.lock()) {
        use(alive->image());
        return;
    }
    ImageFile image = ImageFile::open(imagePath_);
    use(image);
}

Status FatDrive::list(const DrivePath& directory, std::vector<DirEntry>& entries)
{
    return guarded([&] {
        Directory dir = volume()->directoryAt(directory);
        // Gathered apart, so the caller's list is untouched if a step fails.
        std::vector<DirEntry> found;
        for (const DirRecord& record : dir.records()) {
            if (!record.entry.isDotEntry() && !record.entry.isVolumeLabel())
                found.push_back(toDirEntry(record));
        }
        entries = std::move(found);
    });
}

Status FatDrive::stat(const DrivePath& path, DirEntry& entry)
{
    return guarded([&] {
        auto vol = volume();
        // The root has no entry to report, so one is made up with just the directory attribute.
        if (path.empty()) {
            entry = DirEntry{};
            entry.attribute = attr::kDirectory;
            return;
        }
        Located found = locate(*vol, path);
        if (!found.record)
            failDos(DosError::FileNotFound);
        entry = toDirEntry(*found.record);
    });
}

Status FatDrive::open(const DrivePath& path, OpenMode mode, std::unique_ptr<OpenFile>& file)
{
    return guarded([&] {
        auto vol = volume();
        Located found = locate(*vol, path);
        if (!found.record)
            failDos(DosError::FileNotFound);
        const ShortEntry& entry = found.record->entry;
        // A read-only file can still be opened, but only for reading.
        if (entry.isDirectory() || (mode != OpenMode::Read && (entry.attribute & attr::kReadOnly)))
            failDos(DosError::AccessDenied);
        file = std::make_unique<FatOpenFile>(vol, vol->openNode(found.parent, *found.record), mode);
    });
}

// Either starts the replacement of an existing file or adds a new entry, and returns a handle that
// remembers the parent's cluster so that discard can undo the creation.
Status FatDrive::create(const DrivePath& path, std::uint8_t attribute, std::unique_ptr<OpenFile>& file)
{
    return guarded([&] {
        if (attribute & (attr::kVolumeLabel | attr::kDirectory))
            failDos(DosError::AccessDenied);
        auto vol = volume();
        std::shared_ptr<FileNode> node;
        std::uint32_t parent = 0;
        vol->change([&] {
            Located found = locate(*vol, path);
            // DOS marks every file it makes as one to back up.
            std::uint8_t stored = (attribute & kStoredAttributes) | attr::kArchive;
            DirRecord record;
            if (found.record) {
                record = *found.record;
                // Names that differ only in case are one entry here: making
                // one over the other would overwrite it, so it is refused as
                // a name in use is.
                const std::string exact = normaliseLongName(found.name).value_or(found.name);
                // With a long name Readme.txt stored beside the short name README.TXT, creating
                // either of these replaces the file, while readme.TXT is found by the lookup but
                // refused here.
                if (!record.matches(exact, false) || record.entry.isDirectory() ||
                    (record.entry.attribute & attr::kReadOnly) || vol->isOpen(found.parent, record))
                    failDos(DosError::AccessDenied);
                // The old file stays whole until the new one is closed.
                node = vol->openNode(found.parent, record);
                vol->startReplacing(*node, stored);
            } else {
                record = vol->addEntry(found.parent, found.name, stampedEntry({}, stored));
                node = vol->openNode(found.parent, record);
            }
            parent = found.parent.cluster;
        });
        // Reached only when the whole change has succeeded, so a refusal hands out no handle.
        file = std::make_unique<FatOpenFile>(vol, node, OpenMode::ReadWrite, parent);
    });
}

Status FatDrive::remove(const DrivePath& path)
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Located found = locate(*vol, path);
            if (!found.record)
                failDos(DosError::FileNotFound);
            const ShortEntry& entry = found.record->entry;
            if (entry.isDirectory() || (entry.attribute & attr::kReadOnly) || vol->isOpen(found.parent, *found.record))
                failDos(DosError::AccessDenied);
            // An empty file has cluster 0 and therefore no chain to release.
            if (entry.cluster != 0)
                vol->table().release(vol->table().chain(entry.cluster));
            vol->removeEntry(found.parent, *found.record);
        });
    });
}

// Within one directory the entry is renamed; between two, it is added to the target and removed
// from the source. The file's data stays where it is, because the entry carries its first cluster
// along.
Status FatDrive::rename(const DrivePath& from, const DrivePath& to)
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Located source = locate(*vol, from);
            if (!source.record)
                failDos(DosError::FileNotFound);
            std::vector<std::uint32_t> trail;
            Located target = locate(*vol, to, &trail);
            const DirRecord& moving = *source.record;
            bool sameDirectory = source.parent.cluster == target.parent.cluster;
            // Finding the moving entry itself under the new name is no clash. This is what lets
            // readme.txt be renamed to README.TXT.
            bool sameEntry = sameDirectory && target.record && target.record->index == moving.index;
            if ((target.record && !sameEntry) || vol->isOpen(source.parent, moving))
                failDos(DosError::AccessDenied);
            // The trail holds the clusters passed on the way to the target directory. Moving A to
            // A\B\C meets A's own cluster there; allowing it would cut A and everything below it
            // off from the root.
            if (moving.entry.isDirectory() &&
                (std::find(trail.begin(), trail.end(), moving.entry.cluster) != trail.end()))
                failDos(DosError::AccessDenied);  // into itself
            if (sameDirectory) {
                vol->renameEntry(source.parent, moving, target.name);
                return;
            }
            // Adding comes first, so that a target directory without room fails while the source
            // entry is still in place.
            vol->addEntry(target.parent, target.name, moving.entry);
            vol->removeEntry(source.parent, moving);
            // The moved directory's link to its parent still names the old one.
            if (moving.entry.isDirectory())
                vol->setParentLink(moving.entry.cluster, target.parent.cluster);
        });
    });
}

Status FatDrive::makeDirectory(const DrivePath& path)
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Located found = locate(*vol, path);
            if (found.record)
                failDos(DosError::AccessDenied);
            ShortEntry entry = stampedEntry({}, attr::kDirectory);
            // The cluster is made before the entry is added, because the entry has to carry its
            // number.
            entry.cluster = vol->makeDirectoryCluster(found.parent.cluster, entry);
            vol->addEntry(found.parent, found.name, entry);
        });
    });
}

Status FatDrive::removeDirectory(const DrivePath& path)
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Located found = locate(*vol, path);
            if (!found.record || !found.record->entry.isDirectory())
                failDos(DosError::PathNotFound);
            // This must be checked before the directory is read: cluster 0 stands for the root, so
            // a damaged entry holding 0 would have the root examined in its place.
            if (!vol->table().isDataCluster(found.record->entry.cluster))
                failCorrupt();
            Directory dir = vol->readDirectory(found.record->entry.cluster);
            // Anything besides the dot entries counts as content, a volume label included.
            for (const DirRecord& record : dir.records()) {
                if (!record.entry.isDotEntry())
                    failDos(DosError::AccessDenied);
            }
            vol->table().release(dir.clusters);
            vol->removeEntry(found.parent, *found.record);
        });
    });
}

Status FatDrive::setAttribute(const DrivePath& path, std::uint8_t attribute)
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Located found = locate(*vol, path);
            if (!found.record)
                failDos(DosError::FileNotFound);
            ShortEntry entry = found.record->entry;
            if ((attribute & attr::kVolumeLabel) || ((attribute & attr::kDirectory) && !entry.isDirectory()))
                failDos(DosError::AccessDenied);
            // The directory bit comes from the entry, not from the caller: asking for 02h on a
            // directory stores 12h.
            entry.attribute =
                static_cast<std::uint8_t>((attribute & kStoredAttributes) | (entry.attribute & attr::kDirectory));
            vol->rewriteEntry(found.parent, found.record->index, entry);
        });
    });
}

Status FatDrive::diskSpace(DiskSpace& space)
{
    return guarded([&] {
        auto vol = volume();
        const FatGeometry& g = vol->geometry();
        space.bytesPerSector = g.bytesPerSector;
        space.sectorsPerCluster = g.sectorsPerCluster;
        // Counts data clusters only. The default geometry has 1 + 18 + 14 = 33 sectors before the
        // data, so 2880 sectors give 2847 clusters.
        space.totalClusters = g.clusterCount();
        space.freeClusters = vol->table().freeCount();
    });
}

namespace {
// The byte range of an absolute transfer, or a failure when the caller's
// buffer is too small or the sectors lie beyond any image.
std::uint64_t sectorRange(std::uint64_t first, std::uint32_t count, std::size_t bufferBytes)
{
    std::uint64_t bytes = std::uint64_t{count} * kSectorBytes;
    if (bufferBytes < bytes)
        failDos(DosError::InvalidFunction);
    // Keeps the byte offset of the last sector's end within 64 bits. The test is written as a
    // subtraction because first + count could itself overflow.
    if (first > std::numeric_limits<std::uint64_t>::max() / kSectorBytes - count)
        failHardware(CriticalError::SectorNotFound);
    return bytes;
}
}  // namespace

Status FatDrive::readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer)
{
    return guarded([&] {
        std::uint64_t bytes = sectorRange(first, count, buffer.size());
        withImage([&](ImageFile& image) { image.read(first * kSectorBytes, buffer.first(bytes)); });
    });
}

Status FatDrive::writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> buffer)
{
    return guarded([&] {
        std::uint64_t bytes = sectorRange(first, count, buffer.size());
        withImage([&](ImageFile& image) { image.write(first * kSectorBytes, buffer.first(bytes)); });
        // The write may have changed the table or directories beneath the mounted volume. Retiring
        // it makes the open handles fail instead of storing outdated state, and the reset makes
        // the next call mount what the image holds now.
        if (auto alive = mounted_.lock())
            alive->retire();
        mounted_.reset();
    });
}

Status FatDrive::volumeLabel(std::string& label)
{
    return guarded([&] {
        // The label is taken from the root directory, not from the copy in the boot sector. A
        // diskette without one gives an empty string and success.
        auto found = findLabel(volume()->readDirectory(0));
        label = found ? unpackVolumeLabel(found->entry.name) : std::string{};
    });
}

Status FatDrive::setVolumeLabel(const std::string& label)
{
    return guarded([&] {
        auto packed = packVolumeLabel(label);
        if (!packed)
            failDos(DosError::AccessDenied);
        auto vol = volume();
        vol->change([&] {
            Directory root = vol->readDirectory(0);
            ShortEntry entry = stampedEntry(*packed, attr::kVolumeLabel);
            // An existing label is rewritten in its own slot, so the root does not gain a second
            // one.
            if (auto existing = findLabel(root))
                vol->rewriteEntry(root, existing->index, entry);
            else
                vol->addRawEntry(root, entry);
            writeBootLabel(*vol, *packed);
        });
    });
}

Status FatDrive::deleteVolumeLabel()
{
    return guarded([&] {
        auto vol = volume();
        vol->change([&] {
            Directory root = vol->readDirectory(0);
            auto existing = findLabel(root);
            // Deleting a label that is not there is an error, though volumeLabel reports the same
            // state as success.
            if (!existing)
                failDos(DosError::FileNotFound);
            vol->removeEntry(root, *existing);
            writeBootLabel(*vol, kNoLabel);
        });
    });
}

// Works with or without a mounted volume. It syncs the image only; changes still waiting in open
// handles are stored by their close.
Status FatDrive::flush()
{
    return guarded([&] { withImage([](ImageFile& image) { image.sync(); }); });
}

}  // namespace platform::fat
