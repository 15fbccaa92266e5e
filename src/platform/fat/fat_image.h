// The diskette medium: one image file (or block device) on the host, read and
// written at byte offsets and never beyond its end. Host failures become the
// hardware errors a diskette drive gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::fat {

class ImageFile {
public:
    // No file at the path is an empty drive (drive not ready). The image is
    // opened for writing when its mode bits let this user write it; otherwise
    // it is a write-protected diskette.
    static ImageFile open(const std::string& path);

    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    std::uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

    // Beyond the end: sector not found; a failing read: data error.
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    // Without write permission (looked at anew for every write):
    // write-protected.
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void sync();

private:
    ImageFile(std::string path, int fd, std::uint64_t size, bool writable);
    void checkWritePermission();

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool writable_ = false;
};

}  // namespace platform::fat
