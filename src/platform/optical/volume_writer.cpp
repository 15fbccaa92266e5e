// Appending to an optical volume image: new images, records, versions with
// their data, and flushing to stable storage.
#include "platform/optical/crc32c.h"
#include "platform/optical/volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::optical {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// A failing host write as DOS would report it: a read-only medium is
// write-protected, anything else a write fault.
Status writeError(int error)
{
    if (error == EROFS || error == EACCES || error == EPERM || error == EBADF)
        return Status::hardware(CriticalError::WriteProtected);
    return Status::hardware(CriticalError::WriteFault);
}

bool writeFully(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t pathBytes(const DrivePath& path)
{
    std::uint64_t n = 2;
    for (const auto& name : path)
        n += 2 + name.size();
    return n;
}

}  // namespace

Status makeVolumeImage(const std::string& path, std::uint64_t capacity)
{
    if (capacity < format::kHeaderSize)
        return Status::failed(DosError::InvalidAccess);
    // Written under a temporary name and linked into place, so that a crash
    // never leaves a half-made image that would read as unformatted.
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.valid())
        return Status::hardware(errno == ENOENT || errno == ENOTDIR ? CriticalError::DriveNotReady
                                                                   : CriticalError::WriteProtected);
    const format::Header header = format::encodeHeader(capacity);
    const bool written = writeFully(fd.get(), 0, header) && ::fchmod(fd.get(), 0644) == 0 &&
                         ::fdatasync(fd.get()) == 0;
    const int error = errno;
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!written)
        return writeError(error);
    if (!linked)
        return linkError == EEXIST ? Status::failed(DosError::AccessDenied) : writeError(linkError);
    return Status::done();
}

Volume::~Volume()
{
    flush();
}

std::uint64_t Volume::versionFootprint(const DrivePath& path, std::uint64_t size)
{
    const std::uint64_t versionRecord = format::kRecordHeaderSize + pathBytes(path) + 4 + 1 + 2 + 2 + 8 + 8;
    return versionRecord + (size > 0 ? format::kRecordHeaderSize + size : 0);
}

std::uint64_t Volume::withdrawFootprint(const DrivePath& path)
{
    return format::kRecordHeaderSize + pathBytes(path) + 4;
}

Status Volume::prepareAppend(std::uint64_t bytes)
{
    if (readOnly_)
        return Status::hardware(CriticalError::WriteProtected);
    if (bytes > freeBytes())
        return Status::failed(DosError::AccessDenied);
    // A torn tail, or what a failed append left, is overwritten: cut it off
    // first so that no stale bytes follow the new records.
    if (imageSize_ != end_) {
        if (::ftruncate(fd_.get(), static_cast<off_t>(end_)) != 0)
            return writeError(errno);
        imageSize_ = end_;
    }
    return Status::done();
}

Status Volume::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    unflushed_ = true;
    if (writeFully(fd_.get(), offset, bytes))
        return Status::done();
    const int error = errno;
    imageSize_ = ~std::uint64_t{0};  // unknown: the next append cuts it back to end_
    return writeError(error);
}

Status Volume::appendRecord(const format::MetaRecord& record)
{
    const std::vector<std::uint8_t> payload = format::encodePayload(record);
    const format::RecordHeaderBytes header =
        format::encodeRecordHeader({format::typeOf(record), payload.size(), crc32c(payload)});
    const std::uint64_t total = header.size() + payload.size();
    Status s = prepareAppend(total);
    if (!s.ok())
        return s;
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return commit(record, end_, bytes);
}

Status Volume::appendVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                             std::uint64_t size, const DataSource& data, std::optional<std::uint32_t> dataCrc)
{
    Status s = prepareAppend(versionFootprint(path, size));
    if (!s.ok())
        return s;
    Node* parent = index_.parentOf(path);
    if (!parent)
        return Status::failed(DosError::PathNotFound);
    const Node* existing = parent->children->exact(path.back());
    if (existing && existing->live && existing->directory)
        return Status::failed(DosError::AccessDenied);

    std::uint64_t dataOffset = 0;
    std::uint64_t pos = end_;
    if (size > 0) {
        std::vector<std::uint8_t> chunk;
        if (!dataCrc) {
            std::uint32_t crc = 0;
            for (std::uint64_t done = 0; done < size; done += chunk.size()) {
                chunk.resize(std::min<std::uint64_t>(kChunk, size - done));
                if (s = data(done, chunk); !s.ok())
                    return s;
                crc = crc32c(chunk, crc);
            }
            dataCrc = crc;
        }
        dataOffset = pos;
        const auto header = format::encodeRecordHeader({format::RecordType::Data, size, *dataCrc});
        if (s = writeAt(pos, header); !s.ok())
            return s;
        pos += header.size();
        for (std::uint64_t done = 0; done < size; done += chunk.size()) {
            chunk.resize(std::min<std::uint64_t>(kChunk, size - done));
            if (s = data(done, chunk); !s.ok()) {
                imageSize_ = ~std::uint64_t{0};
                return s;
            }
            if (s = writeAt(pos + done, chunk); !s.ok())
                return s;
        }
        pos += size;
    }

    const Node* node = parent->children->exact(path.back());
    format::VersionRecord version{path, node ? node->lastNumber + 1 : 1, attribute, time, date, size, dataOffset};
    const std::vector<std::uint8_t> payload = format::encodePayload(version);
    const auto header = format::encodeRecordHeader({format::RecordType::Version, payload.size(), crc32c(payload)});
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return commit(version, pos, bytes);
}

Status Volume::commit(const format::MetaRecord& record, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // The index takes the record first: one it refuses never reaches the
    // image, where it would read as damage at the next mount.
    if (!index_.apply(record, offset)) {
        imageSize_ = ~std::uint64_t{0};
        return Status::failed(DosError::AccessDenied);
    }
    if (const Status s = writeAt(offset, bytes); !s.ok()) {
        // The index holds a record the image lacks: read the index again.
        rescan();
        return s;
    }
    end_ = offset + bytes.size();
    imageSize_ = end_;
    return Status::done();
}

Status Volume::flush()
{
    if (!unflushed_)
        return Status::done();
    if (::fdatasync(fd_.get()) != 0)
        return writeError(errno);
    unflushed_ = false;
    return Status::done();
}

}  // namespace platform::optical
