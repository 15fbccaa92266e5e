#include "platform/fat/fat_image.h"

#include "platform/fat/fat_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::fat {

namespace {

// The owner, group and other write bits as they apply to this process. Root
// passes access() for any file, so the bits themselves decide: a 0444 image
// is a write-protected diskette for everyone.
bool modeGrantsWrite(const struct stat& st)
{
    // One class of bits decides, as in the kernel's own check: an owner without the write bit is
    // refused even if group or others have it.
    if (geteuid() == st.st_uid)
        return st.st_mode & S_IWUSR;
    bool inGroup = getegid() == st.st_gid;
    if (!inGroup) {
        // A count of 0 asks just for the number of groups. If the second call fails, the process
        // counts as outside the group and the bits for others apply.
        int count = getgroups(0, nullptr);
        std::vector<gid_t> groups(count > 0 ? count : 0);
        if (count > 0 && getgroups(count, groups.data()) == count) {
            for (gid_t g : groups)
                inGroup = inGroup || g == st.st_gid;
        }
    }
    return st.st_mode & (inGroup ? S_IWGRP : S_IWOTH);
}

[[noreturn]] void failOpen(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: failHardware(CriticalError::DriveNotReady);
    default: failHardware(CriticalError::GeneralFailure);
    }
}

// `writable` goes in as the wish and comes out as what was obtained. Only a refusal of write
// access leads to the read-only attempt; other errors go straight to failOpen.
int openImage(const std::string& path, bool& writable)
{
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && writable && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        failOpen(errno);
    return fd;
}

}  // namespace

ImageFile ImageFile::open(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        failOpen(errno);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        failHardware(CriticalError::GeneralFailure);
    bool writable = modeGrantsWrite(st);
    int fd = openImage(path, writable);
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        failHardware(CriticalError::GeneralFailure);
    }
    ImageFile image(path, fd, static_cast<std::uint64_t>(end), writable);
    image.openedModified_ = st.st_mtim;
    return image;
}

ImageFile::ImageFile(std::string path, int fd, std::uint64_t size, bool writable)
    : path_(std::move(path)), fd_(fd), size_(size), writable_(writable)
{ }

ImageFile::ImageFile(ImageFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_), writable_(other.writable_),
      locked_(other.locked_), openedModified_(other.openedModified_)
{ }

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        writable_ = other.writable_;
        locked_ = other.locked_;
        openedModified_ = other.openedModified_;
    }
    return *this;
}

ImageFile::~ImageFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ImageFile::read(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    // Subtracting after the first test avoids overflow in offset plus length. With size 1474560
    // and offset 1474048, 512 bytes pass and 513 fail.
    if (offset > size_ || bytes.size() > size_ - offset)
        failHardware(CriticalError::SectorNotFound);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failHardware(CriticalError::DataError);
        if (n == 0)  // the image became shorter than when it was opened
            failHardware(CriticalError::SectorNotFound);
        done += static_cast<std::size_t>(n);
    }
}

void ImageFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // Comes before the range test, so a protected diskette is reported as such even for a bad
    // offset.
    checkWritePermission();
    if (offset > size_ || bytes.size() > size_ - offset)
        failHardware(CriticalError::SectorNotFound);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EROFS)
            failHardware(CriticalError::WriteProtected);
        if (n <= 0)
            failHardware(CriticalError::WriteFault);
        done += static_cast<std::size_t>(n);
    }
}

void ImageFile::sync()
{
    // EINVAL means the descriptor does not support syncing, which is not counted as a failed
    // write.
    if (::fsync(fd_) != 0 && errno != EINVAL)
        failHardware(CriticalError::WriteFault);
}

// The write-protect tab may move while the diskette is in use: the mode
// bits are looked at before every write. When they allow writing again, the
// same image is opened again for writing (the user asked to retry).
void ImageFile::checkWritePermission()
{
    struct stat st { };
    struct stat mine { };
    if (::stat(path_.c_str(), &st) != 0 || ::fstat(fd_, &mine) != 0 || st.st_dev != mine.st_dev ||
        st.st_ino != mine.st_ino)
        failHardware(CriticalError::DriveNotReady);  // the diskette was taken out
    if (!modeGrantsWrite(st))
        failHardware(CriticalError::WriteProtected);
    if (!writable_) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            failHardware(CriticalError::WriteProtected);
        ::close(fd_);
        fd_ = fd;
        writable_ = true;
        locked_ = false;
    }
    lockForWriting();
}

void ImageFile::unlock()
{
    if (locked_)
        ::flock(fd_, LOCK_UN);
    locked_ = false;
}

// Two programs writing one image would each write the allocation table as
// they last read it, and lose the other's files.
void ImageFile::lockForWriting()
{
    if (locked_)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        failHardware(CriticalError::WriteProtected);
    struct stat now { };
    if (::fstat(fd_, &now) != 0 || now.st_mtim.tv_sec != openedModified_.tv_sec ||
        now.st_mtim.tv_nsec != openedModified_.tv_nsec) {
        ::flock(fd_, LOCK_UN);
        failHardware(CriticalError::WriteProtected);
    }
    locked_ = true;
}

}  // namespace platform::fat
