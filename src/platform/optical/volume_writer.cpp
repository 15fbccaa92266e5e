// Appending to an optical volume image: new images, records, versions with
// their data, and flushing to stable storage.
#include "platform/optical/crc32c.h"
#include "platform/optical/image_io.h"
#include "platform/optical/volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace platform::optical {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// The length a pending Data header claims: more than any image can hold,
// so that a scan cut anywhere in a stream reads it as a record cut short,
// a torn tail, and the next append overwrites it.
constexpr std::uint64_t kPendingLength = ~std::uint64_t{0};

// The image's size after a failed write, which this process no longer
// knows: the next append cuts the image back to end_.
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

// A failing host write as DOS would report it: a read-only medium is
// write-protected, anything else a write fault.
Status writeError(int error)
{
    if (error == EROFS || error == EACCES || error == EPERM || error == EBADF)
        return Status::hardware(CriticalError::WriteProtected);
    return Status::hardware(CriticalError::WriteFault);
}

std::uint64_t pathBytes(const DrivePath& path)
{
    std::uint64_t n = 2;
    for (const auto& name : path)
        n += 2 + name.size();
    return n;
}

}  // namespace

Status makeVolumeImage(const std::string& path, std::uint64_t capacity, std::uint32_t formatVersion)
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
    // The identity tells this disc's records from those of any other disc,
    // whose image may be backed up onto it as a file.
    std::random_device entropy;
    const std::uint64_t identity = std::uint64_t{entropy()} << 32 | entropy();
    const format::Header header = format::encodeHeader(capacity, {formatVersion, identity});
    const bool written =
        writeFully(fd.get(), 0, {header}) && ::fchmod(fd.get(), 0644) == 0 && ::fdatasync(fd.get()) == 0;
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

std::uint64_t Volume::versionFootprint(const DrivePath& path, std::uint64_t size, const HostMeta* host) const
{
    const std::uint64_t versionRecord = headerSize() + pathBytes(path) + 4 + 1 + 2 + 2 + 8 + 8;
    const std::uint64_t hostRecord =
        host && format_.version >= 2 ? headerSize() + 8 + 2 + 8 + 4 + 1 + 2 + host->linkTarget.size() : 0;
    return versionRecord + hostRecord + (size > 0 ? headerSize() + size : 0);
}

std::optional<Volume::EncodedRecord> Volume::hostRecord(std::uint64_t versionOffset, std::uint64_t offset,
                                                        const HostMeta* host) const
{
    if (!host || format_.version < 2)
        return std::nullopt;
    EncodedRecord r;
    r.record = format::HostMetaRecord{versionOffset, *host};
    r.record.meta.mode &= HostMeta::kPermissionBits;
    r.payload = format::encodePayload(r.record);
    r.header = format::encodeRecordHeader(format_, {format::RecordType::HostMeta, r.payload.size(), crc32c(r.payload)},
                                          offset);
    return r;
}

std::uint64_t Volume::withdrawFootprint(const DrivePath& path) const
{
    return headerSize() + pathBytes(path) + 4;
}

Status Volume::prepareAppend(std::uint64_t bytes)
{
    if (readOnly_)
        return Status::hardware(CriticalError::WriteProtected);
    if (bytes > freeBytes())
        return Status::failed(DosError::AccessDenied);
    // The tail goes to this append: a stream there makes way for it. The
    // yield may drop the stream itself, so it is taken out of it first.
    if (stream_) {
        const std::function<void()> yield = std::move(stream_->yield);
        if (yield)
            yield();
        if (stream_)
            dropData();
    }
    // A torn tail, or what a failed append left, is overwritten: cut it off
    // first so that no stale bytes follow the new records.
    dropWindow();
    if (imageSize_ != end_) {
        if (::ftruncate(fd_.get(), static_cast<off_t>(end_)) != 0)
            return writeError(errno);
        imageSize_ = end_;
    }
    return Status::done();
}

Status Volume::writeAt(std::uint64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces)
{
    // Bytes read ahead stand for the image as it was: they go with every
    // write, as with every cut.
    dropWindow();
    unflushed_ = true;
    if (writeFully(fd_.get(), offset, pieces)) {
        for (const auto& piece : pieces)
            offset += piece.size();
        startWriteback(offset);
        return Status::done();
    }
    const int error = errno;
    imageSize_ = kUnknownSize;  // the next append cuts it back to end_
    return writeError(error);
}

// The image only grows at its end, so that a page wholly behind the last
// write is seldom written again (a stream's pending header is, once). Its
// writeback started early keeps the disk busy while the copy goes on: the
// flush at the end then waits for little, where it would otherwise wait for
// every byte of the run (a 2 GiB version: about a quarter of the time).
// Only advice: an error here shows at the flush.
void Volume::startWriteback(std::uint64_t end)
{
    constexpr std::uint64_t kStep = 8 << 20;
    constexpr std::uint64_t kPage = 4096;
    const std::uint64_t upTo = end / kPage * kPage;
    if (upTo < writebackFrom_ + kStep)
        return;
    ::sync_file_range(fd_.get(), static_cast<off_t>(writebackFrom_), static_cast<off_t>(upTo - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = upTo;
}

Status Volume::appendRecord(const format::MetaRecord& record)
{
    const std::vector<std::uint8_t> payload = format::encodePayload(record);
    const format::RecordHeaderBytes header =
        format::encodeRecordHeader(format_, {format::typeOf(record), payload.size(), crc32c(payload)}, end_);
    if (Status s = prepareAppend(header.size + payload.size()); !s.ok())
        return s;
    return commit(record, end_, end_, {header, payload});
}

Status Volume::nextVersion(format::VersionRecord& version)
{
    Node* parent = index_.parentOf(version.path);
    if (!parent)
        return Status::failed(DosError::PathNotFound);
    const Node* existing = index_.exact(*parent, version.path.back());
    if (existing && existing->live && existing->directory)
        return Status::failed(DosError::AccessDenied);
    version.number = existing ? index_.lastNumber(*existing) + 1 : 1;
    return Status::done();
}

Status Volume::appendVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                             std::span<const std::uint8_t> bytes, const HostMeta* host)
{
    if (Status s = prepareAppend(versionFootprint(path, bytes.size(), host)); !s.ok())
        return s;
    const bool hasData = !bytes.empty();
    const std::uint64_t recordOffset = end_ + (hasData ? headerSize() + bytes.size() : 0);
    format::VersionRecord version{path, 0, attribute, time, date, bytes.size(), hasData ? end_ : 0};
    if (Status s = nextVersion(version); !s.ok())
        return s;
    format::RecordHeaderBytes dataHeader{};
    if (hasData)
        dataHeader = format::encodeRecordHeader(format_, {format::RecordType::Data, bytes.size(), crc32c(bytes)}, end_);
    const std::vector<std::uint8_t> payload = format::encodePayload(version);
    const auto header = format::encodeRecordHeader(
        format_, {format::RecordType::Version, payload.size(), crc32c(payload)}, recordOffset);
    const auto meta = hostRecord(recordOffset, recordOffset + header.size + payload.size(), host);
    return commit(version, recordOffset, end_,
                  {hasData ? std::span<const std::uint8_t>(dataHeader) : std::span<const std::uint8_t>(), bytes, header,
                   payload, meta ? std::span<const std::uint8_t>(meta->header) : std::span<const std::uint8_t>(),
                   meta ? std::span<const std::uint8_t>(meta->payload) : std::span<const std::uint8_t>()},
                  meta ? &meta->record : nullptr);
}

Status Volume::appendVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                             std::uint64_t size, const DataSource& data, const HostMeta* host)
{
    if (size == 0)
        return appendVersion(path, attribute, time, date, std::span<const std::uint8_t>(), host);
    if (Status s = prepareAppend(versionFootprint(path, size, host)); !s.ok())
        return s;
    if (Status s = beginData({}); !s.ok())
        return s;
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t done = 0; done < size; done += chunk.size()) {
        chunk.resize(std::min<std::uint64_t>(kChunk, size - done));
        Status s = data(done, chunk);
        if (s.ok())
            s = appendData(chunk);
        if (!s.ok()) {
            dropData();
            return s;
        }
    }
    return finishVersion(path, attribute, time, date, host);
}

void Volume::setStreamBlock(std::size_t bytes)
{
    streamBlockBytes_ = bytes;
    streamBlock_.reset();
}

Status Volume::beginData(std::function<void()> yield)
{
    if (Status s = prepareAppend(headerSize()); !s.ok())
        return s;
    const auto pending = format::encodeRecordHeader(format_, {format::RecordType::Data, kPendingLength, 0}, end_);
    if (Status s = writeAt(end_, {pending}); !s.ok())
        return s;
    imageSize_ = end_ + pending.size;
    if (!streamBlock_)
        streamBlock_ = std::make_unique_for_overwrite<std::uint8_t[]>(streamBlockBytes_);
    stream_ = Stream{0, 0, 0, std::move(yield)};
    return Status::done();
}

Status Volume::appendData(std::span<const std::uint8_t> bytes)
{
    if (!stream_)
        return Status::hardware(CriticalError::WriteFault);
    Stream& stream = *stream_;
    const std::uint64_t at = end_ + headerSize() + stream.length;
    if (bytes.size() > capacity_ - std::min(capacity_, at))
        return Status::failed(DosError::AccessDenied);
    // The bytes up to the last block boundary they reach go to the image
    // behind those held; the rest are held. The held bytes never reach the
    // end of their block, so that the rest always fits behind them. A failed
    // write leaves the stream as it was: a retry writes the same bytes at the
    // same place.
    const std::uint64_t heldFrom = at - stream.held;
    const std::uint64_t blockEnd = (at + bytes.size()) / streamBlockBytes_ * streamBlockBytes_;
    std::span<const std::uint8_t> rest = bytes;
    if (blockEnd > heldFrom) {
        const std::size_t now = blockEnd - at;
        if (Status s = writeAt(heldFrom, {{streamBlock_.get(), stream.held}, bytes.first(now)}); !s.ok())
            return s;
        imageSize_ = blockEnd;
        stream.held = 0;
        rest = bytes.subspan(now);
    }
    std::copy(rest.begin(), rest.end(), streamBlock_.get() + stream.held);
    stream.held += rest.size();
    stream.length += bytes.size();
    stream.crc = crc32c(bytes, stream.crc);
    return Status::done();
}

Status Volume::readStreamed(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    if (!stream_ || offset > stream_->length || bytes.size() > stream_->length - offset)
        return Status::hardware(CriticalError::ReadFault);
    // The bytes before the held ones are in the image.
    const std::uint64_t written = stream_->length - stream_->held;
    const std::size_t fromImage = offset < written ? std::min<std::uint64_t>(bytes.size(), written - offset) : 0;
    if (fromImage > 0 && !readFully(fd_.get(), end_ + headerSize() + offset, bytes.first(fromImage)))
        return Status::hardware(CriticalError::ReadFault);
    if (fromImage < bytes.size())
        std::copy_n(streamBlock_.get() + (offset + fromImage - written), bytes.size() - fromImage,
                    bytes.begin() + static_cast<std::ptrdiff_t>(fromImage));
    return Status::done();
}

Status Volume::finishVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                             const HostMeta* host)
{
    if (!stream_)
        return Status::hardware(CriticalError::WriteFault);
    const Stream stream = *std::exchange(stream_, std::nullopt);
    if (stream.length == 0) {
        dropData();
        return appendVersion(path, attribute, time, date, std::span<const std::uint8_t>(), host);
    }
    const std::uint64_t recordOffset = end_ + headerSize() + stream.length;
    format::VersionRecord version{path, 0, attribute, time, date, stream.length, end_};
    Status s = versionFootprint(path, stream.length, host) > freeBytes() ? Status::failed(DosError::AccessDenied)
                                                                         : nextVersion(version);
    // The held bytes complete the data, and then the real Data header goes
    // over the pending one before the Version record is appended: a cut
    // between the two leaves data without its version, which a scan reads as
    // a torn tail too.
    if (s.ok() && stream.held > 0)
        s = writeAt(recordOffset - stream.held, {{streamBlock_.get(), stream.held}});
    const auto dataHeader =
        format::encodeRecordHeader(format_, {format::RecordType::Data, stream.length, stream.crc}, end_);
    if (s.ok())
        s = writeAt(end_, {dataHeader});
    if (!s.ok()) {
        dropData();
        return s;
    }
    const std::vector<std::uint8_t> payload = format::encodePayload(version);
    const auto header = format::encodeRecordHeader(
        format_, {format::RecordType::Version, payload.size(), crc32c(payload)}, recordOffset);
    const auto meta = hostRecord(recordOffset, recordOffset + header.size + payload.size(), host);
    if (!meta)
        return commit(version, recordOffset, recordOffset, {header, payload});
    return commit(version, recordOffset, recordOffset, {header, payload, meta->header, meta->payload}, &meta->record);
}

void Volume::dropData()
{
    stream_.reset();
    dropWindow();
    // What the stream wrote is a torn tail: cut it off now, so that the host
    // gets its space back even when nothing is appended after it.
    imageSize_ = ::ftruncate(fd_.get(), static_cast<off_t>(end_)) == 0 ? end_ : kUnknownSize;
}

Status Volume::commit(const format::MetaRecord& record, std::uint64_t recordOffset, std::uint64_t offset,
                      std::initializer_list<std::span<const std::uint8_t>> pieces, const format::HostMetaRecord* host)
{
    // The index takes the record first: one it refuses never reaches the
    // image, where it would read as damage at the next mount.
    if (!index_.apply(record, recordOffset)) {
        imageSize_ = kUnknownSize;
        return Status::failed(DosError::AccessDenied);
    }
    if (host)
        index_.apply(*host, 0);
    if (const Status s = writeAt(offset, pieces); !s.ok()) {
        // The index holds a record the image lacks: read the index again.
        rescan();
        return s;
    }
    for (const auto& piece : pieces)
        offset += piece.size();
    end_ = offset;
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
