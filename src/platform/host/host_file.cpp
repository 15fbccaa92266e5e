#include "platform/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

Status hostFailure(int error, DosError missing, bool writing)
{
    switch (error) {
    case ENOENT:
        return Status::failed(missing);
    case ENOTDIR:
    case ENAMETOOLONG:
        return Status::failed(DosError::PathNotFound);
    case EMFILE:
    case ENFILE:
        return Status::failed(DosError::TooManyOpenFiles);
    case ENOMEM:
        return Status::failed(DosError::InsufficientMemory);
    case EROFS:
        return Status::hardware(CriticalError::WriteProtected);
    case ENOMEDIUM:
    case ENODEV:
        return Status::hardware(CriticalError::DriveNotReady);
    case EIO:
        return Status::hardware(writing ? CriticalError::WriteFault : CriticalError::ReadFault);
    default:  // EACCES, EPERM, ELOOP, EEXIST, EISDIR, ENOTEMPTY, ENOSPC, ENXIO, ...
        return Status::failed(DosError::AccessDenied);
    }
}

HostFile::HostFile(UniqueFd fd, bool writable, bool readOnlyOnClose, std::optional<PendingName> pending)
    : fd_(std::move(fd)), writable_(writable), readOnlyOnClose_(readOnlyOnClose), pending_(std::move(pending))
{
}

HostFile::~HostFile()
{
    if (pending_)
        discard();
    else
        close();
}

Status HostFile::read(std::span<std::uint8_t> buffer, std::size_t& moved)
{
    moved = 0;
    while (moved < buffer.size()) {
        const ssize_t n = ::read(fd_.get(), buffer.data() + moved, buffer.size() - moved);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return hostFailure(errno, DosError::AccessDenied, false);
        if (n == 0)
            break;
        moved += static_cast<std::size_t>(n);
    }
    return Status::done();
}

Status HostFile::write(std::span<const std::uint8_t> buffer, std::size_t& moved)
{
    moved = 0;
    if (!writable_)
        return Status::failed(DosError::AccessDenied);
    if (buffer.empty()) {
        const off_t position = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(fd_.get(), position) != 0)
            return hostFailure(errno, DosError::AccessDenied, true);
        return Status::done();
    }
    while (moved < buffer.size()) {
        const ssize_t n = ::write(fd_.get(), buffer.data() + moved, buffer.size() - moved);
        if (n < 0 && errno == EINTR)
            continue;
        // A full disk is a short count, as DOS answers it.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            break;
        if (n < 0)
            return hostFailure(errno, DosError::AccessDenied, true);
        moved += static_cast<std::size_t>(n);
    }
    return Status::done();
}

Status HostFile::seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position)
{
    const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd_.get(), offset, whence);
    if (result < 0)
        return Status::failed(DosError::InvalidFunction);
    position = static_cast<std::uint64_t>(result);
    return Status::done();
}

Status HostFile::getTime(std::uint16_t& time, std::uint16_t& date)
{
    if (pendingTime_) {
        time = pendingTime_->time;
        date = pendingTime_->date;
        return Status::done();
    }
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0)
        return hostFailure(errno, DosError::InvalidHandle, false);
    const PackedDateTime packed = packDateTime(st.st_mtim.tv_sec);
    time = packed.time;
    date = packed.date;
    return Status::done();
}

Status HostFile::setTime(std::uint16_t time, std::uint16_t date)
{
    pendingTime_ = PackedDateTime{time, date};
    return Status::done();
}

Status HostFile::close()
{
    if (!fd_.valid())
        return Status::done();
    Status status = Status::done();
    if (pendingTime_) {
        timespec times[2] = {{0, UTIME_OMIT}, {unpackDateTime(pendingTime_->time, pendingTime_->date), 0}};
        if (::futimens(fd_.get(), times) != 0)
            status = hostFailure(errno, DosError::AccessDenied, true);
    }
    if (pending_ && pending_->replaced) {
        // The new file takes the place of the old one, with its mode and,
        // where this process may give it, its owner.
        ::fchmod(fd_.get(), pending_->replaced->st_mode & 07777);
        if (::geteuid() == 0)
            ::fchown(fd_.get(), pending_->replaced->st_uid, pending_->replaced->st_gid);
    }
    if (readOnlyOnClose_) {
        struct stat st{};
        if (::fstat(fd_.get(), &st) == 0)
            ::fchmod(fd_.get(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
    }
    if (status.ok() && pending_)
        status = linkIntoPlace();
    if (!status.ok() && pending_) {
        discard();
        return status;
    }
    if (::close(fd_.release()) != 0 && errno == EIO && status.ok())
        status = Status::hardware(CriticalError::WriteFault);
    return status;
}

// Gives the whole file its name: a nameless file is linked to it when the
// name is free; otherwise the file gets a temporary name beside it and is
// renamed over the old file in one step.
Status HostFile::linkIntoPlace()
{
    PendingName& p = *pending_;
    const int directory = p.directory.get();
    if (p.temporary.empty()) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
        if (::linkat(AT_FDCWD, self, directory, p.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return Status::done();
        if (errno != EEXIST)
            return hostFailure(errno, DosError::PathNotFound, true);
        for (int attempt = 0; p.temporary.empty(); ++attempt) {
            std::string name = ".qelv-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
            if (::linkat(AT_FDCWD, self, directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                p.temporary = std::move(name);
            else if (errno != EEXIST)
                return hostFailure(errno, DosError::PathNotFound, true);
        }
    }
    if (::renameat(directory, p.temporary.c_str(), directory, p.name.c_str()) != 0)
        return hostFailure(errno, DosError::AccessDenied, true);
    p.temporary.clear();
    return Status::done();
}

Status HostFile::discard()
{
    if (pending_ && !pending_->temporary.empty())
        ::unlinkat(pending_->directory.get(), pending_->temporary.c_str(), 0);
    pending_.reset();
    fd_.reset();
    return Status::done();
}

}  // namespace platform
