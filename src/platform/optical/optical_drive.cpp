#include "platform/optical/optical_drive.h"
#include "platform/disc_names.h"

#include "platform/dos_time.h"
#include "platform/optical/pending_data.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace platform::optical {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::uint32_t kSectorsPerCluster = 4;  // 2048-byte clusters, an optical disc's sector
// The attribute bits a file record may carry. Masking with it drops the directory and volume label
// bits, which would make the entry look like something other than a file.
constexpr std::uint8_t kFileAttributes = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;

bool validName(const std::string& name)
{
    return name.size() <= kMaxNameLength && carriedName(name);
}

// True for an empty path as well, so a caller that needs a last name tests for empty itself.
bool validPath(const DrivePath& path)
{
    return std::all_of(path.begin(), path.end(), validName);
}

// The newest version of a file is dereferenced without a test, so a file node passed here has to
// be live: one with all its versions withdrawn has none to show. A directory takes its time and
// attribute from its stamp and leaves the size at the entry's default.
DirEntry entryOf(const VolumeIndex& index, const Node& node)
{
    DirEntry e;
    e.name = shownDiscName(std::string(index.name(node)));
    if (node.directory) {
        const DirectoryStamp stamp = index.stamp(node);
        e.attribute = stamp.attribute | attr::kDirectory;
        e.time = stamp.time;
        e.date = stamp.date;
    } else {
        const Version newest = *index.newest(node);
        e.attribute = newest.attribute;
        e.time = newest.time;
        e.date = newest.date;
        e.size = newest.size;
    }
    return e;
}

}  // namespace

// An open file of the optical drive. Reading reads the version it was
// opened on; the first write starts the pending bytes of the next version
// from it (a created file starts empty), and closing records them.
class OpticalFile : public OpenFile {
public:
    OpticalFile(std::shared_ptr<OpticalDrive::Disc> disc, DrivePath stored, OpenMode mode,
                std::optional<Version> version)
        : disc_(std::move(disc)), stored_(std::move(stored)), mode_(mode), version_(version)
    { }

    // A created file: empty, recorded as a version when closed.
    static Status created(std::shared_ptr<OpticalDrive::Disc> disc, DrivePath stored, std::uint8_t attribute,
                          std::unique_ptr<OpenFile>& file)
    {
        auto f = std::make_unique<OpticalFile>(std::move(disc), std::move(stored), OpenMode::ReadWrite, std::nullopt);
        f->startPending();
        f->createAttribute_ = attribute;
        file = std::move(f);
        return Status::done();
    }

    // A file that was never closed (an operation abandoned in the middle of
    // a copy) is dropped, not recorded: a cut copy must not become the
    // newest version and hide the good one before it.
    ~OpticalFile() override = default;

    Status read(std::span<std::uint8_t> buffer, std::size_t& moved) override
    {
        moved = 0;
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        if (mode_ == OpenMode::Write)
            return Status::failed(DosError::AccessDenied);
        const std::uint64_t size = this->size();
        if (position_ >= size)
            return Status::done();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - position_));
        Status s = Status::done();
        if (pending_) {
            s = pending_->read(position_, buffer.first(n));
            if (s.ok())
                moved = n;
        } else {
            s = disc_->volume->readData(*version_, position_, buffer.first(n), moved);
        }
        if (s.ok())
            position_ += moved;
        return s;
    }

    Status write(std::span<const std::uint8_t> buffer, std::size_t& moved) override
    {
        moved = 0;
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        if (mode_ == OpenMode::Read)
            return Status::failed(DosError::AccessDenied);
        if (Status s = disc_->writable(); !s.ok())
            return s;
        if (buffer.empty()) {
            Status s = ensurePending();
            return s.ok() ? pending_->truncate(position_) : s;
        }
        // A disc without the room takes what fits: a short count, as DOS
        // reports a full disk.
        const std::uint64_t room = roomForData();
        const std::size_t n =
            position_ >= room ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room - position_));
        if (n == 0)
            return Status::done();
        if (Status s = ensurePending(); !s.ok())
            return s;
        if (Status s = pending_->write(position_, buffer.first(n)); !s.ok())
            return s;
        position_ += n;
        moved = n;
        return Status::done();
    }

    // A position past the end is accepted; one before the start fails and leaves the old position.
    // From the end of a 100-byte file, an offset of -30 gives 70, where the end is that of the
    // pending bytes once there are any.
    Status seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override
    {
        std::int64_t base = 0;
        if (origin == SeekOrigin::Current)
            base = static_cast<std::int64_t>(position_);
        else if (origin == SeekOrigin::End)
            base = static_cast<std::int64_t>(size());
        if (base + offset < 0)
            return Status::failed(DosError::InvalidFunction);
        position_ = static_cast<std::uint64_t>(base + offset);
        position = position_;
        return Status::done();
    }

    Status getTime(std::uint16_t& time, std::uint16_t& date) override
    {
        if (stamp_) {
            time = stamp_->time;
            date = stamp_->date;
        } else if (version_ && !pending_) {
            time = version_->time;
            date = version_->date;
        } else {
            const PackedDateTime t = packedNow();
            time = t.time;
            date = t.date;
        }
        return Status::done();
    }

    // Only remembered here; closing records it, with the new version if there is one and else as
    // an amendment of the existing file.
    Status setTime(std::uint16_t time, std::uint16_t date) override
    {
        stamp_ = PackedDateTime{time, date};
        return Status::done();
    }

    std::optional<HostMeta> hostMeta() override
    {
        if (host_)
            return host_;
        return version_ && !pending_ ? version_->host : std::nullopt;
    }

    // Kept with the next version this file records.
    Status setHostMeta(const HostMeta& meta) override
    {
        host_ = meta;
        return Status::done();
    }

    Status close() override
    {
        if (closed_)
            return Status::failed(DosError::InvalidHandle);
        const Status status = pending_ ? recordVersion() : stamp_ ? recordStamp() : Status::done();
        release();
        return status;
    }

    Status discard() override
    {
        if (pending_)
            pending_->discard();
        release();
        return Status::done();
    }

private:
    // A closed file lets its disc go: once the drive has gone too, the image
    // is free for the next mount.
    void release()
    {
        closed_ = true;
        pending_.reset();
        disc_.reset();
    }

    std::uint64_t size() const { return pending_ ? pending_->size() : version_ ? version_->size : 0; }

    void startPending() { pending_.emplace(*disc_->volume, disc_->imagePath, disc_->memoryLimit, disc_->spareBuffer); }

    // Makes the pending bytes from the opened version, once. The version can be dereferenced
    // because a created file has its pending bytes from the start and returns early.
    Status ensurePending()
    {
        if (pending_)
            return Status::done();
        startPending();
        if (Status s = pending_->load(*version_); !s.ok()) {
            // Half-loaded bytes must not stay: they would be read as the file and recorded on
            // close. Without them the handle shows the opened version again, and the next write
            // loads anew.
            pending_.reset();
            return s;
        }
        return Status::done();
    }

    // The data a version may still take: besides its own records, the room
    // to withdraw it stays free, so that a copy cut short by a full disc can
    // be deleted and the version before it shows again.
    std::uint64_t roomForData() const
    {
        const Volume& volume = *disc_->volume;
        // The host's metadata given by then take their room too (the copy
        // gives them before the data).
        const std::uint64_t overhead =
            volume.versionFootprint(stored_, 1, host_ ? &*host_ : nullptr) - 1 + volume.withdrawFootprint(stored_);
        const std::uint64_t free = volume.freeBytes();
        return free > overhead ? free - overhead : 0;
    }

    Status recordVersion()
    {
        if (Status s = disc_->writable(); !s.ok())
            return s;
        const PackedDateTime stamp = stamp_ ? *stamp_ : packedNow();
        // Another handle may have changed the attribute since this one opened.
        std::uint8_t attribute = version_ ? currentAttribute().value_or(version_->attribute) : createAttribute_;
        attribute = static_cast<std::uint8_t>((attribute & kFileAttributes) | attr::kArchive);
        return pending_->commit(stored_, attribute, stamp.time, stamp.date, host_ ? &*host_ : nullptr);
    }

    Status recordStamp()
    {
        const auto attribute = currentAttribute();
        if (!attribute)
            return Status::done();  // deleted meanwhile: nothing to stamp
        if (Status s = disc_->writable(); !s.ok())
            return s;
        return disc_->volume->appendRecord(format::AmendRecord{stored_, *attribute, stamp_->time, stamp_->date});
    }

    std::optional<std::uint8_t> currentAttribute()
    {
        Node* node = disc_->volume->index().find(stored_, NameMatch::Exact);
        if (!node || node->directory)
            return std::nullopt;
        return disc_->volume->index().newest(*node)->attribute;
    }

    // First, so that it goes last: the pending bytes use the disc's volume
    // and spare buffer until they go.
    std::shared_ptr<OpticalDrive::Disc> disc_;
    DrivePath stored_;
    OpenMode mode_;
    std::optional<Version> version_;  // the version opened; none for a created file
    std::uint8_t createAttribute_ = 0;
    std::uint64_t position_ = 0;
    std::optional<PendingData> pending_;  // the next version's bytes, once written
    bool closed_ = false;
    std::optional<PackedDateTime> stamp_;
    std::optional<HostMeta> host_;
};

OpticalDrive::OpticalDrive(std::unique_ptr<Volume> volume, std::string imagePath)
    : disc_(std::make_shared<Disc>(Disc{std::move(volume), std::move(imagePath), kMemoryLimit, {}}))
{ }

OpticalDrive::~OpticalDrive() = default;

Status OpticalDrive::Disc::writable() const
{
    return volume->readOnly() ? Status::hardware(CriticalError::WriteProtected) : Status::done();
}

Status OpticalDrive::resolve(const DrivePath& path, Resolved& resolved, bool allowVersionTag, NameMatch match)
{
    VolumeIndex& index = disc_->volume->index();
    Node* node = &index.root();
    resolved.stored.clear();
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool last = i + 1 == path.size();
        if (!node->directory)
            return Status::failed(last ? DosError::FileNotFound : DosError::PathNotFound);
        // "NAME[n]" as the last name is version n, never a file of that
        // name: such a file is shown as "NAME[n][0]".
        const auto tag = last && allowVersionTag ? splitVersionTag(path[i]) : std::nullopt;
        Node* next = index.find(*node, storedDiscName(tag ? tag->first : path[i]), match);
        if (next && tag) {
            if (next->directory)
                return Status::failed(DosError::FileNotFound);
            const auto versions = index.versions(*next);
            const auto it = std::find_if(versions.begin(), versions.end(),
                                         [&](const Version& v) { return v.number == tag->second && !v.withdrawn; });
            if (it == versions.end())
                return Status::failed(DosError::FileNotFound);
            resolved.version = *it;
        }
        if (!next)
            return Status::failed(last ? DosError::FileNotFound : DosError::PathNotFound);
        resolved.stored.emplace_back(index.name(*next));
        node = next;
    }
    resolved.node = node;
    return Status::done();
}

Status OpticalDrive::resolveParent(const DrivePath& path, DrivePath& stored)
{
    if (path.empty() || !validPath(path))
        return Status::failed(DosError::PathNotFound);
    // Only entries are made under a parent, so its names match exactly: a
    // folder differing only in case is a folder of its own.
    Resolved parent;
    // For "A\B\NEW.TXT" this resolves "A\B" and the caller adds the last name to the stored path.
    // A single name resolves to the root, with an empty stored path. The path was found not empty
    // above, which end() - 1 relies on.
    if (!resolve(DrivePath(path.begin(), path.end() - 1), parent, false, NameMatch::Exact).ok() ||
        !parent.node->directory)
        return Status::failed(DosError::PathNotFound);
    stored = std::move(parent.stored);
    return Status::done();
}

Status OpticalDrive::list(const DrivePath& directory, std::vector<DirEntry>& entries)
{
    Resolved dir;
    if (!resolve(directory, dir, false).ok() || !dir.node->directory)
        return Status::failed(DosError::PathNotFound);
    entries.clear();
    const VolumeIndex& index = disc_->volume->index();
    for (const Node* node : index.entries(*dir.node))
        if (node->live)
            entries.push_back(entryOf(index, *node));
    return Status::done();
}

Status OpticalDrive::stat(const DrivePath& path, DirEntry& entry)
{
    Resolved r;
    if (Status s = resolve(path, r, true); !s.ok())
        return s;
    entry = entryOf(disc_->volume->index(), *r.node);
    if (r.version) {
        entry.name += "[" + std::to_string(r.version->number) + "]";
        entry.attribute = r.version->attribute;
        entry.time = r.version->time;
        entry.date = r.version->date;
        entry.size = r.version->size;
    }
    return Status::done();
}

Status OpticalDrive::open(const DrivePath& path, OpenMode mode, std::unique_ptr<OpenFile>& file)
{
    Resolved r;
    if (Status s = resolve(path, r, true); !s.ok())
        return s;
    if (r.node->directory)
        return Status::failed(DosError::AccessDenied);
    const Version version = r.version ? *r.version : *disc_->volume->index().newest(*r.node);
    if (mode != OpenMode::Read) {
        // Versions are history; a read-only file is not opened for writing.
        if (r.version || (version.attribute & attr::kReadOnly))
            return Status::failed(DosError::AccessDenied);
        if (Status s = disc_->writable(); !s.ok())
            return s;
    }
    file = std::make_unique<OpticalFile>(disc_, std::move(r.stored), mode, version);
    return Status::done();
}

Status OpticalDrive::create(const DrivePath& path, std::uint8_t attribute, std::unique_ptr<OpenFile>& file)
{
    DrivePath stored;
    if (Status s = resolveParent(path, stored); !s.ok())
        return s;
    if (attribute & (attr::kVolumeLabel | attr::kDirectory))
        return Status::failed(DosError::AccessDenied);
    // Only a name of exactly this spelling gets a new version; another
    // spelling is a file of its own.
    Resolved existing;
    if (resolve(path, existing, false, NameMatch::Exact).ok() &&
        (existing.node->directory || (disc_->volume->index().newest(*existing.node)->attribute & attr::kReadOnly)))
        return Status::failed(DosError::AccessDenied);
    stored.push_back(storedDiscName(path.back()));
    if (Status s = disc_->writable(); !s.ok())
        return s;
    if (disc_->volume->versionFootprint(stored, 0) > disc_->volume->freeBytes())
        return Status::failed(DosError::AccessDenied);
    return OpticalFile::created(disc_, std::move(stored), attribute, file);
}

Status OpticalDrive::remove(const DrivePath& path)
{
    Resolved r;
    if (Status s = resolve(path, r, false); !s.ok())
        return s;
    if (r.node->directory || (disc_->volume->index().newest(*r.node)->attribute & attr::kReadOnly))
        return Status::failed(DosError::AccessDenied);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    // Write-once: the newest version is withdrawn and the one before shows
    // again, so that deleting a failed copy never hides earlier backups.
    const std::uint32_t newest = disc_->volume->index().newest(*r.node)->number;
    return disc_->volume->appendRecord(format::WithdrawRecord{r.stored, newest});
}

Status OpticalDrive::rename(const DrivePath& from, const DrivePath& to)
{
    Resolved source;
    if (Status s = resolve(from, source, false); !s.ok())
        return s;
    if (source.node->directory)
        return Status::failed(DosError::AccessDenied);
    DrivePath target;
    if (Status s = resolveParent(to, target); !s.ok())
        return s;
    Resolved clash;
    if (resolve(to, clash, false, NameMatch::Exact).ok() && clash.node != source.node)
        return Status::failed(DosError::AccessDenied);
    target.push_back(storedDiscName(to.back()));
    if (target == source.stored)
        return Status::done();
    if (Status s = disc_->writable(); !s.ok())
        return s;
    return disc_->volume->appendRecord(format::RenameRecord{source.stored, target});
}

Status OpticalDrive::makeDirectory(const DrivePath& path)
{
    DrivePath stored;
    if (Status s = resolveParent(path, stored); !s.ok())
        return s;
    Resolved existing;
    if (resolve(path, existing, false, NameMatch::Exact).ok())
        return Status::failed(DosError::AccessDenied);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    stored.push_back(storedDiscName(path.back()));
    const PackedDateTime t = packedNow();
    return disc_->volume->appendRecord(format::DirectoryRecord{stored, attr::kDirectory, t.time, t.date});
}

Status OpticalDrive::removeDirectory(const DrivePath& path)
{
    Resolved r;
    if (Status s = resolve(path, r, false); !s.ok())
        return s.error == DosError::FileNotFound ? Status::failed(DosError::PathNotFound) : s;
    if (path.empty() || !r.node->directory || disc_->volume->index().hasLiveEntries(*r.node))
        return Status::failed(path.empty() || r.node->directory ? DosError::AccessDenied : DosError::PathNotFound);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    return disc_->volume->appendRecord(format::DeleteRecord{r.stored});
}

Status OpticalDrive::setAttribute(const DrivePath& path, std::uint8_t attribute)
{
    Resolved r;
    if (Status s = resolve(path, r, false); !s.ok())
        return s;
    if (path.empty() || (attribute & attr::kVolumeLabel) || (!r.node->directory && (attribute & attr::kDirectory)))
        return Status::failed(DosError::AccessDenied);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    std::uint8_t kept = attribute & kFileAttributes;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    if (r.node->directory) {
        kept |= attr::kDirectory;
        const DirectoryStamp stamp = disc_->volume->index().stamp(*r.node);
        time = stamp.time;
        date = stamp.date;
    } else {
        const Version newest = *disc_->volume->index().newest(*r.node);
        time = newest.time;
        date = newest.date;
    }
    return disc_->volume->appendRecord(format::AmendRecord{r.stored, kept, time, date});
}

Status OpticalDrive::diskSpace(DiskSpace& space)
{
    space.bytesPerSector = format::kSectorSize;
    space.sectorsPerCluster = kSectorsPerCluster;
    space.freeClusters = disc_->volume->freeBytes() / space.clusterBytes();
    space.totalClusters = disc_->volume->capacity() / space.clusterBytes();
    return Status::done();
}

Status OpticalDrive::readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer)
{
    const std::uint64_t bytes = std::uint64_t{count} * format::kSectorSize;
    if (buffer.size() < bytes)
        return Status::hardware(CriticalError::BadRequest);
    const std::uint64_t sectors = (disc_->volume->capacity() + format::kSectorSize - 1) / format::kSectorSize;
    if (first > sectors || count > sectors - first)
        return Status::hardware(CriticalError::SectorNotFound);
    return disc_->volume->readImage(first * format::kSectorSize, buffer.first(bytes));
}

Status OpticalDrive::writeSectors(std::uint64_t, std::uint32_t, std::span<const std::uint8_t>)
{
    // What is written on a write-once disc stays: no sector is written over.
    return Status::hardware(CriticalError::WriteProtected);
}

Status OpticalDrive::volumeLabel(std::string& label)
{
    label = disc_->volume->index().label();
    return Status::done();
}

Status OpticalDrive::setVolumeLabel(const std::string& label)
{
    if (label.empty() || label.size() > kMaxNameLength)
        return Status::failed(DosError::AccessDenied);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    const PackedDateTime t = packedNow();
    return disc_->volume->appendRecord(format::LabelRecord{t.time, t.date, label});
}

Status OpticalDrive::deleteVolumeLabel()
{
    if (disc_->volume->index().label().empty())
        return Status::failed(DosError::FileNotFound);
    if (Status s = disc_->writable(); !s.ok())
        return s;
    const PackedDateTime t = packedNow();
    return disc_->volume->appendRecord(format::LabelRecord{t.time, t.date, {}});
}

Status OpticalDrive::flush()
{
    return disc_->volume->flush();
}

Status OpticalDrive::versions(const DrivePath& path, std::vector<Version>& found)
{
    Resolved r;
    if (Status s = resolve(path, r, false); !s.ok())
        return s;
    if (r.node->directory || path.empty())
        return Status::failed(DosError::FileNotFound);
    found = disc_->volume->index().liveVersions(*r.node);
    return Status::done();
}

Status makeOpticalDrive(const std::string& imagePath, std::uint64_t capacityForNew, std::unique_ptr<Drive>& drive)
{
    std::unique_ptr<Volume> volume;
    // The capacity matters only when the mount makes a new volume; an existing image is not
    // resized to it.
    const std::uint64_t capacity = capacityForNew ? capacityForNew : kDefaultOpticalCapacity;
    if (Status s = Volume::mount(imagePath, capacity, volume); !s.ok())
        return s;
    drive = std::make_unique<OpticalDrive>(std::move(volume), imagePath);
    return Status::done();
}

}  // namespace platform::optical
