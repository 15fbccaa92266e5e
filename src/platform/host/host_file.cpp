#include "platform/host/host_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

namespace platform {

Status hostFailure(int error, DosError missing, bool writing)
{
    switch (error) {
    case ENOENT: return Status::failed(missing);
    case ENOTDIR:
    case ENAMETOOLONG: return Status::failed(DosError::PathNotFound);
    case EMFILE:
    case ENFILE: return Status::failed(DosError::TooManyOpenFiles);
    case ENOMEM: return Status::failed(DosError::InsufficientMemory);
    case EROFS: return Status::hardware(CriticalError::WriteProtected);
    case ENOMEDIUM:
    case ENODEV: return Status::hardware(CriticalError::DriveNotReady);
    case EIO: return Status::hardware(writing ? CriticalError::WriteFault : CriticalError::ReadFault);
    default:  // EACCES, EPERM, ELOOP, EEXIST, EISDIR, ENOTEMPTY, ENOSPC, ENXIO, ...
        return Status::failed(DosError::AccessDenied);
    }
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".qelv-";

// The process id of a temporary name, or 0 for another name.
pid_t temporaryNameOwner(std::string_view name)
{
    if (!name.starts_with(kTemporaryPrefix) || !(name.ends_with(".tmp") || name.ends_with(".new")))
        return 0;
    name = name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - 4);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size())
        return 0;
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    pid_t pid = 0;
    const std::string_view number = name.substr(0, dash);
    if (!digits(number) || !digits(name.substr(dash + 1)) ||
        std::from_chars(number.data(), number.data() + number.size(), pid).ec != std::errc{})
        return 0;
    return pid;
}

}  // namespace

std::string temporaryName(int attempt, std::string_view suffix)
{
    return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
           std::string(suffix);
}

bool isTemporaryName(std::string_view name)
{
    return temporaryNameOwner(name) > 0;
}

bool isStaleTemporaryName(std::string_view name)
{
    const pid_t owner = temporaryNameOwner(name);
    return owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

HostFile::HostFile(UniqueFd fd, const std::optional<struct stat>& opened, bool writable, bool readOnlyOnClose,
                   std::optional<PendingName> pending)
    : fd_(std::move(fd)), writable_(writable), readOnlyOnClose_(readOnlyOnClose),
      size_(opened ? static_cast<std::uint64_t>(opened->st_size) : 0), modified_(opened ? opened->st_mtim : timespec{}),
      mode_(opened ? opened->st_mode & HostMeta::kPermissionBits : 0), written_(!opened), pending_(std::move(pending))
{ }

HostFile::~HostFile()
{
    if (pending_)
        discard();
    else
        close();
}

// A read is short only at the end of the file. The host may hand over less
// than asked before the end as it last knew it (a slow file system), so it
// is asked again there; past that end a short answer is the end, without a
// further call to find it.
Status HostFile::read(std::span<std::uint8_t> buffer, std::size_t& moved)
{
    moved = 0;
    while (moved < buffer.size()) {
        const ssize_t n =
            ::pread(fd_.get(), buffer.data() + moved, buffer.size() - moved, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return hostFailure(errno, DosError::AccessDenied, false);
        if (n == 0)
            break;
        moved += static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
        if (position_ >= size_) {
            size_ = position_;  // the file grew since it was opened
            break;
        }
    }
    return Status::done();
}

Status HostFile::write(std::span<const std::uint8_t> buffer, std::size_t& moved)
{
    moved = 0;
    if (!writable_)
        return Status::failed(DosError::AccessDenied);
    written_ = true;
    if (buffer.empty()) {
        if (::ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0)
            return hostFailure(errno, DosError::AccessDenied, true);
        size_ = position_;
        return Status::done();
    }
    while (moved < buffer.size()) {
        const ssize_t n =
            ::pwrite(fd_.get(), buffer.data() + moved, buffer.size() - moved, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR)
            continue;
        // A full disk is a short count, as DOS answers it.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            break;
        if (n < 0)
            return hostFailure(errno, DosError::AccessDenied, true);
        moved += static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
    size_ = std::max(size_, position_);
    return Status::done();
}

// A position may lie past the end, as DOS allows; a write there fills the
// gap. One before the start, or past what the host can address, is refused.
Status HostFile::seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position)
{
    const std::uint64_t base = origin == SeekOrigin::Start ? 0 : origin == SeekOrigin::Current ? position_ : size_;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (base > limit || (offset < 0 && static_cast<std::uint64_t>(-(offset + 1)) >= base) ||
        (offset > 0 && static_cast<std::uint64_t>(offset) > limit - base))
        return Status::failed(DosError::InvalidFunction);
    position_ = base + static_cast<std::uint64_t>(offset);
    position = position_;
    return Status::done();
}

Status HostFile::getTime(std::uint16_t& time, std::uint16_t& date)
{
    if (pendingTime_) {
        time = pendingTime_->time;
        date = pendingTime_->date;
        return Status::done();
    }
    std::time_t modified = modified_.tv_sec;
    if (written_) {
        struct stat st { };
        if (::fstat(fd_.get(), &st) != 0)
            return hostFailure(errno, DosError::InvalidHandle, false);
        modified = st.st_mtim.tv_sec;
    }
    const PackedDateTime packed = packDateTime(modified);
    time = packed.time;
    date = packed.date;
    return Status::done();
}

Status HostFile::setTime(std::uint16_t time, std::uint16_t date)
{
    pendingTime_ = PackedDateTime{time, date};
    return Status::done();
}

// The time and the permission bits as the file had them where it came from;
// the time at the open, or as written since, while it has not been given.
std::optional<HostMeta> HostFile::hostMeta()
{
    if (pendingMeta_)
        return pendingMeta_;
    timespec modified = modified_;
    mode_t mode = mode_;
    if (written_) {
        struct stat st { };
        if (::fstat(fd_.get(), &st) != 0)
            return std::nullopt;
        modified = st.st_mtim;
        mode = st.st_mode & HostMeta::kPermissionBits;
    }
    return HostMeta{
        static_cast<std::uint16_t>(mode), modified.tv_sec, static_cast<std::uint32_t>(modified.tv_nsec), {}};
}

Status HostFile::setHostMeta(const HostMeta& meta)
{
    pendingMeta_ = meta;
    return Status::done();
}

Status HostFile::close()
{
    if (!fd_.valid())
        return Status::done();
    Status status = Status::done();
    if (pendingTime_ || pendingMeta_) {
        // The host's exact time, where it came with the file, stands for the
        // DOS stamp it was rounded to.
        const timespec modified = pendingMeta_ ? timespec{static_cast<std::time_t>(pendingMeta_->seconds),
                                                          static_cast<long>(pendingMeta_->nanoseconds)}
                                               : timespec{unpackDateTime(pendingTime_->time, pendingTime_->date), 0};
        timespec times[2] = {{0, UTIME_OMIT}, modified};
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
    // The permission bits it came with, never more (no setuid, setgid or
    // sticky bit); the read-only attribute below still takes the write bits.
    if (pendingMeta_ && ::fchmod(fd_.get(), pendingMeta_->mode & HostMeta::kPermissionBits) != 0 && status.ok())
        status = hostFailure(errno, DosError::AccessDenied, true);
    if (readOnlyOnClose_) {
        struct stat st { };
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

namespace {

// Whether the kernel links an open nameless file by its descriptor alone
// (AT_EMPTY_PATH without privileges, Linux 6.10 on); until one refuses, it
// is assumed to.
bool linksByDescriptor = true;

// Links the open file to the name in the directory: by its descriptor where
// the kernel allows, which spares the walk through /proc on every file, else
// through its /proc path.
int linkOpenFile(int fd, int directory, const char* name)
{
    if (linksByDescriptor) {
        if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        linksByDescriptor = false;
    }
    return ::linkat(AT_FDCWD, descriptorPath(fd).c_str(), directory, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

// Gives the whole file its name: a nameless file is linked to it when the
// name is free; otherwise the file gets a temporary name beside it and is
// renamed over the old file in one step.
Status HostFile::linkIntoPlace()
{
    PendingName& p = *pending_;
    const int directory = p.directory->get();
    if (p.temporary.empty()) {
        if (linkOpenFile(fd_.get(), directory, p.name.c_str()) == 0)
            return Status::done();
        if (errno != EEXIST)
            return hostFailure(errno, DosError::PathNotFound, true);
        for (int attempt = 0; p.temporary.empty(); ++attempt) {
            std::string name = temporaryName(attempt, ".tmp");
            if (linkOpenFile(fd_.get(), directory, name.c_str()) == 0)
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
        ::unlinkat(pending_->directory->get(), pending_->temporary.c_str(), 0);
    pending_.reset();
    fd_.reset();
    return Status::done();
}

}  // namespace platform
