// The optical drive: a Drive over a write-once volume image. Every file
// written is kept as a new version; a search lists each file's newest
// version; "NAME.EXT[n]" reads version n; deleting a file withdraws its
// newest version (the one before shows again; the name goes with the last)
// without giving back its space; sector writes are refused as
// write-protected.
#pragma once

#include "platform/drive.h"
#include "platform/optical/volume.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::optical {

class OpticalDrive : public Drive {
public:
    explicit OpticalDrive(std::unique_ptr<Volume> volume, std::string imagePath);
    ~OpticalDrive() override;

    DriveKind kind() const override { return DriveKind::Optical; }
    Status list(const DrivePath& directory, std::vector<DirEntry>& entries) override;
    Status stat(const DrivePath& path, DirEntry& entry) override;
    Status open(const DrivePath& path, OpenMode mode, std::unique_ptr<OpenFile>& file) override;
    Status create(const DrivePath& path, std::uint8_t attribute, std::unique_ptr<OpenFile>& file) override;
    Status remove(const DrivePath& path) override;
    Status rename(const DrivePath& from, const DrivePath& to) override;
    Status makeDirectory(const DrivePath& path) override;
    Status removeDirectory(const DrivePath& path) override;
    Status setAttribute(const DrivePath& path, std::uint8_t attribute) override;
    Status diskSpace(DiskSpace& space) override;
    Status readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer) override;
    Status writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> buffer) override;
    Status volumeLabel(std::string& label) override;
    Status setVolumeLabel(const std::string& label) override;
    Status deleteVolumeLabel() override;
    Status flush() override;

    // What the optical driver answers beyond the DOS verbs.
    // The versions of a file that are not withdrawn, oldest first.
    Status versions(const DrivePath& path, std::vector<Version>& found);
    std::uint64_t capacity() const { return disc_->volume->capacity(); }

    Volume& volume() { return *disc_->volume; }
    const std::string& imagePath() const { return disc_->imagePath; }

    // The largest version a file keeps in memory until it is closed; a
    // larger one streams to the volume's tail. Tests make it small.
    static constexpr std::size_t kMemoryLimit = 1 << 20;
    std::size_t memoryLimit() const { return disc_->memoryLimit; }
    void setMemoryLimit(std::size_t bytes) { disc_->memoryLimit = bytes; }

private:
    friend class OpticalFile;

    // The mounted disc and what the drive's open files take from the drive.
    // The drive and each of its open files share it, so that a file still
    // open when the drive goes reads, writes and closes on its disc as before.
    struct Disc {
        std::unique_ptr<Volume> volume;
        std::string imagePath;
        std::size_t memoryLimit = kMemoryLimit;
        // The memory of the last version held in memory, for the next one.
        std::vector<std::uint8_t> spareBuffer;

        Status writable() const;
    };

    // A path resolved against the index: the node, and the path as stored
    // (the names in their stored case).
    struct Resolved {
        Node* node = nullptr;
        DrivePath stored;
        std::optional<Version> version;  // the version a "[n]" tag named
    };
    // FileNotFound or PathNotFound when the path names nothing live. The
    // directories on the way match any case; the last name as asked.
    Status resolve(const DrivePath& path, Resolved& resolved, bool allowVersionTag,
                   NameMatch match = NameMatch::AnyCase);
    // The stored path of the directory that is to hold the path's last name.
    Status resolveParent(const DrivePath& path, DrivePath& stored);

    std::shared_ptr<Disc> disc_;
};

// Mounts the volume image at the path as a drive, making an empty volume of
// capacityForNew bytes (0: the default capacity) when no file is there. Fails as Volume::mount does.
Status makeOpticalDrive(const std::string& imagePath, std::uint64_t capacityForNew, std::unique_ptr<Drive>& drive);

}  // namespace platform::optical
