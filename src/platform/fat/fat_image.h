// The diskette medium: one image file (or block device) on the host, read and
// written at byte offsets and never beyond its end. Host failures become the
// hardware errors a diskette drive gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <time.h>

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
    // write-protected. The first write takes the image's lock, held until
    // the image is closed: while another program holds it, or when another
    // program wrote the image after it was opened here (what this mount
    // read of it is out of date), the diskette is write-protected. Reading
    // takes no lock, so a program that only reads never keeps a writer out.
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void sync();
    // Gives up the lock the first write took.
    void unlock();

private:
    ImageFile(std::string path, int fd, std::uint64_t size, bool writable);
    void checkWritePermission();
    void lockForWriting();

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool writable_ = false;
    bool locked_ = false;
    struct timespec openedModified_ { };  // the image's modification time when opened
};

}  // namespace platform::fat
