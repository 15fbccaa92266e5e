// A diskette drive: platform::Drive over one FAT12 image file (or block
// device). No file at the path is an empty drive, an image without a valid
// boot sector an unformatted diskette, an image the user may not write a
// write-protected one.
#pragma once

#include "platform/drive.h"

#include <memory>
#include <string>

namespace platform::fat {

class FatVolume;

class FatDrive final : public Drive {
public:
    explicit FatDrive(std::string imagePath);

    const std::string& imagePath() const { return imagePath_; }

    DriveKind kind() const override { return DriveKind::Diskette; }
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

private:
    // The file system as the image holds it now: the one the open files use
    // while any is open, else mounted afresh.
    std::shared_ptr<FatVolume> volume();
    template <class Use>
    void withImage(Use&& use);

    std::string imagePath_;
    std::weak_ptr<FatVolume> mounted_;
};

}  // namespace platform::fat
