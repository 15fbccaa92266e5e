// Mounting and reading an optical volume image: the header, the scan of the
// records into the index, and reads of version data.
#include "platform/block_array.h"
#include "platform/optical/crc32c.h"
#include "platform/optical/data_window.h"
#include "platform/optical/image_io.h"
#include "platform/optical/read_ahead.h"
#include "platform/optical/volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace platform::optical {

namespace {

// No directory record comes near this; a larger length is damage.
constexpr std::uint64_t kMaxMetaPayload = 1 << 20;
constexpr std::size_t kChunk = 1 << 20;

// The checksum of the bytes at the offset; nothing when they cannot be read.
std::optional<std::uint32_t> checksumOf(int fd, std::uint64_t offset, std::uint64_t length)
{
    std::vector<std::uint8_t> chunk;
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < length;) {
        chunk.resize(std::min<std::uint64_t>(kChunk, length - done));
        if (!readFully(fd, offset + done, chunk))
            return std::nullopt;
        crc = crc32c(chunk, crc);
        done += chunk.size();
    }
    return crc;
}

// Room for one block of the image, behind room for the carried start of a
// record that ran past the block before: in the heap while blocks are
// small, in a huge-page block once they are large (its pages then cost the
// kernel one fault instead of hundreds), or from the start for a large
// image, whose blocks soon are. What it held goes when it grows.
class BlockBuffer {
public:
    static constexpr std::size_t kCarried = 64 << 10;

    explicit BlockBuffer(bool largeImage) : largeImage_(largeImage) { }

    std::span<std::uint8_t> room(std::size_t size)
    {
        const std::size_t need = kCarried + size;
        if (need > capacity_) {
            if (need > kInHeap || largeImage_) {
                huge_ = hugeBlock();
                heap_.reset();
                data_ = reinterpret_cast<std::uint8_t*>(huge_.get());
                capacity_ = kHugeBlock;
            } else {
                heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(need);
                data_ = heap_.get();
                capacity_ = need;
            }
        }
        return {data_ + kCarried, size};
    }
    // The start of the room for a block.
    std::uint8_t* block() const { return data_ + kCarried; }

private:
    static constexpr std::size_t kInHeap = 256 << 10;
    bool largeImage_;
    std::unique_ptr<std::uint8_t[]> heap_;
    HugeBlock huge_;
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// The image's records read in sequential blocks, so that mounting takes one
// system call for many small records. A block grows while records keep
// running past its end, up to kMaxBlock; after a file's data too large to
// be worth reading through, it starts small again, so that a disc of large
// files costs one small read a version rather than a block of data each.
// While blocks are at their largest, the next one is read ahead on a
// thread of its own; the bytes of a record that runs past the end of a
// block are copied in front of the next.
class BlockReader {
public:
    BlockReader(int fd, std::uint64_t imageSize)
        : fd_(fd), imageSize_(imageSize), buffer_(imageSize >= kLargeImage), ahead_(imageSize >= kLargeImage),
          readAhead_(fd)
    { }

    // The bytes at the offset, read with the block that begins there when
    // the buffer does not hold them all; empty when they cannot be read.
    std::optional<std::span<const std::uint8_t>> bytesAt(std::uint64_t offset, std::size_t length)
    {
        if (!holds(offset, length) && !takeAhead(offset, length) && !fill(offset, length))
            return std::nullopt;
        return std::span<const std::uint8_t>(held_, heldSize_)
            .subspan(static_cast<std::size_t>(offset - start_), length);
    }

    // True when the buffer holds every byte of the range.
    bool holds(std::uint64_t offset, std::uint64_t length) const
    {
        return offset >= start_ && offset - start_ <= heldSize_ && length <= heldSize_ - (offset - start_);
    }

    // Asks the processor for the byte at the offset, when the buffer holds
    // it, so that it is at hand when the scan comes to it.
    void prefetch(std::uint64_t offset) const
    {
        if (holds(offset, 1))
            __builtin_prefetch(held_ + (offset - start_));
    }

    // The scan steps over a file's data at the offset.
    void passOver(std::uint64_t offset, std::uint64_t length)
    {
        if (!holds(offset, length) && length > kReadThrough)
            blockSize_ = kMinBlock;
    }

    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    // Data shorter than this costs less to read through than a system call.
    static constexpr std::size_t kReadThrough = 32 << 10;
    static constexpr std::size_t kMinBlock = 4 << 10;
    static constexpr std::size_t kMaxBlock = 1 << 20;
    static constexpr std::uint64_t kLargeImage = 4 * kMaxBlock;
    // A record that starts further back than this before the end of a block
    // is read again instead of carried.
    static constexpr std::size_t kCarried = BlockBuffer::kCarried;
    static_assert(kCarried + kMaxBlock <= kHugeBlock);

    bool fill(std::uint64_t offset, std::size_t length)
    {
        // Bytes that another program may have cut off the image's end since
        // it was measured are not needed: only what was asked for must come.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(blockSize_, length), imageSize_ - offset));
        const std::size_t got = readSome(fd_, offset, buffer_.room(want));
        bytesRead_ += got;
        hold(buffer_, offset, 0, got);
        blockSize_ = std::min(blockSize_ * 2, kMaxBlock);
        readNextAhead();
        return heldSize_ >= length;
    }

    // Takes the block read ahead when it holds the bytes, with the start of
    // a record that began in the block before copied in front of it.
    bool takeAhead(std::uint64_t offset, std::size_t length)
    {
        if (!aheadAsked_)
            return false;
        aheadAsked_ = false;
        const std::size_t got = readAhead_.wait();
        bytesRead_ += got;
        std::size_t carried = 0;
        if (offset < aheadStart_) {
            if (aheadStart_ - offset > kCarried || !holds(offset, aheadStart_ - offset))
                return false;
            carried = static_cast<std::size_t>(aheadStart_ - offset);
            std::copy_n(held_ + (offset - start_), carried, ahead_.block() - carried);
        }
        if (offset + length > aheadStart_ + got)
            return false;
        std::swap(buffer_, ahead_);
        hold(buffer_, aheadStart_ - carried, carried, got);
        readNextAhead();
        return true;
    }

    // Starts reading the block behind the one held, while blocks are at
    // their largest.
    void readNextAhead()
    {
        const std::uint64_t next = start_ + heldSize_;
        if (blockSize_ < kMaxBlock || next >= imageSize_)
            return;
        aheadStart_ = next;
        readAhead_.start(next,
                         ahead_.room(static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBlock, imageSize_ - next))));
        aheadAsked_ = true;
    }

    // The buffer now holds the image's bytes from the offset: carried bytes
    // in front of its block, then those read into it.
    void hold(const BlockBuffer& buffer, std::uint64_t offset, std::size_t carried, std::size_t read)
    {
        held_ = buffer.block() - carried;
        heldSize_ = carried + read;
        start_ = offset;
    }

    int fd_;
    std::uint64_t imageSize_;
    BlockBuffer buffer_;
    const std::uint8_t* held_ = nullptr;  // the bytes held, in buffer_
    std::size_t heldSize_ = 0;
    std::uint64_t start_ = 0;  // the image offset of held_[0]
    std::size_t blockSize_ = kMinBlock;
    std::uint64_t bytesRead_ = 0;
    BlockBuffer ahead_;  // the block read ahead, when asked
    std::uint64_t aheadStart_ = 0;
    bool aheadAsked_ = false;
    ReadAhead readAhead_;  // last, so that a read under way ends before the buffers go
};

class Scanner {
public:
    Scanner(int fd, std::uint64_t imageSize, std::uint64_t capacity, bool verifyData, const RecordVisitor& onRecord)
        : fd_(fd), imageSize_(imageSize), capacity_(capacity), verifyData_(verifyData), onRecord_(onRecord),
          blocks_(fd, imageSize)
    { }

    ScanResult run()
    {
        ScanResult r = records();
        r.bytesRead += blocks_.bytesRead();
        // A Data record with no Version behind it is a version whose append
        // was cut short: it belongs to the torn tail.
        if (r.end != ScanEnd::Damaged && trailingData_) {
            r.end = ScanEnd::Torn;
            r.validEnd = *trailingData_;
            r.problem = "data without its version";
            --r.records;
        }
        return r;
    }

    bool ioFailed() const { return ioFailed_; }

private:
    ScanResult records()
    {
        std::uint64_t pos = format::kHeaderSize;
        for (;;) {
            result_.validEnd = pos;
            if (pos >= imageSize_)
                return result_;
            if (imageSize_ - pos < format::kRecordHeaderSize)
                return stop(ScanEnd::Torn, "record header cut short");
            const auto headerBytes = read(pos, format::kRecordHeaderSize);
            if (!headerBytes)
                return result_;
            format::RecordHeader header;
            if (!format::decodeRecordHeader(headerBytes->first<format::kRecordHeaderSize>(), header))
                return stop(zeroFrom(pos) ? ScanEnd::Torn : ScanEnd::Damaged, "bad record header");
            const std::uint64_t payloadStart = pos + format::kRecordHeaderSize;
            if (header.length > imageSize_ - payloadStart)
                return stop(ScanEnd::Torn, "record cut short");
            const std::uint64_t recordEnd = payloadStart + header.length;
            if (recordEnd > capacity_)
                return stop(ScanEnd::Damaged, "record beyond the capacity");
            blocks_.prefetch(recordEnd);

            if (header.type == format::RecordType::Data) {
                if (verifyData_ && !dataMatches(payloadStart, header))
                    return stop(ScanEnd::Damaged, "bad data checksum");
                blocks_.passOver(payloadStart, header.length);
                onRecord_(pos, header, nullptr);
                trailingData_ = pos;
            } else {
                if (header.length > kMaxMetaPayload)
                    return stop(ScanEnd::Damaged, "record too long");
                const auto payload = read(payloadStart, static_cast<std::size_t>(header.length));
                if (!payload)
                    return result_;
                if (crc32c(*payload) != header.payloadCrc)
                    return stop(zeroFrom(payloadStart) ? ScanEnd::Torn : ScanEnd::Damaged, "bad record checksum");
                if (!format::decodePayload(header.type, *payload, record_))
                    return stop(ScanEnd::Damaged, "record does not parse");
                if (!onRecord_(pos, header, &record_))
                    return stop(ScanEnd::Damaged, "record does not fit the volume");
                trailingData_.reset();
            }
            ++result_.records;
            pos = recordEnd;
        }
    }

    std::optional<std::span<const std::uint8_t>> read(std::uint64_t offset, std::size_t length)
    {
        const auto bytes = blocks_.bytesAt(offset, length);
        if (!bytes)
            cannotRead();
        return bytes;
    }

    void cannotRead()
    {
        ioFailed_ = true;
        stop(ScanEnd::Damaged, "the image cannot be read");
    }

    ScanResult stop(ScanEnd end, const char* problem)
    {
        result_.end = end;
        result_.problem = problem;
        return result_;
    }

    // True when every byte from the offset to the image's end is zero: what
    // a crash leaves when the file grew but its last pages were not written.
    bool zeroFrom(std::uint64_t offset)
    {
        std::vector<std::uint8_t> chunk;
        while (offset < imageSize_) {
            chunk.resize(std::min<std::uint64_t>(kChunk, imageSize_ - offset));
            result_.bytesRead += chunk.size();
            if (!readFully(fd_, offset, chunk)) {
                cannotRead();
                return false;
            }
            if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; }))
                return false;
            offset += chunk.size();
        }
        return true;
    }

    // Data the buffer already holds is checked there; the rest is read.
    bool dataMatches(std::uint64_t offset, const format::RecordHeader& header)
    {
        if (blocks_.holds(offset, header.length))
            return crc32c(*blocks_.bytesAt(offset, static_cast<std::size_t>(header.length))) == header.payloadCrc;
        result_.bytesRead += header.length;
        const std::optional<std::uint32_t> crc = checksumOf(fd_, offset, header.length);
        ioFailed_ = ioFailed_ || !crc;
        return crc == header.payloadCrc;
    }

    int fd_;
    std::uint64_t imageSize_;
    std::uint64_t capacity_;
    bool verifyData_;
    RecordVisitor onRecord_;
    BlockReader blocks_;
    ScanResult result_;
    bool ioFailed_ = false;
    std::optional<std::uint64_t> trailingData_;  // start of the last record when it is Data
    format::MetaRecord record_;  // decoded into again for each record, keeping its memory
};

}  // namespace

ScanResult scanRecords(int fd, std::uint64_t imageSize, std::uint64_t capacity, bool verifyData,
                       const RecordVisitor& onRecord)
{
    return Scanner(fd, imageSize, capacity, verifyData, onRecord).run();
}

std::string damageDescription(const ScanResult& scan)
{
    if (scan.end != ScanEnd::Damaged)
        return "";
    return "the disc is damaged at byte " + std::to_string(scan.validEnd) + " (" + scan.problem +
           "): what was written after it cannot be read";
}

Status Volume::mount(const std::string& path, std::optional<std::uint64_t> capacityForNew,
                     std::unique_ptr<Volume>& volume, bool readOnly)
{
    std::unique_ptr<Volume> v(new Volume);
    v->readOnly_ = readOnly;
    if (!readOnly)
        v->fd_.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!readOnly && !v->fd_.valid() && errno == ENOENT && capacityForNew) {
        const Status made = makeVolumeImage(path, *capacityForNew);
        if (!made.ok())
            return made;
        v->fd_.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    }
    if (readOnly || (!v->fd_.valid() && (errno == EACCES || errno == EROFS || errno == EPERM))) {
        v->fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        v->readOnly_ = true;
    }
    if (!v->fd_.valid())
        return Status::hardware(CriticalError::DriveNotReady);

    struct stat st { };
    if (::fstat(v->fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Status::hardware(CriticalError::GeneralFailure);

    format::Header header{};
    if (static_cast<std::uint64_t>(st.st_size) < header.size() || !readFully(v->fd_.get(), 0, header) ||
        !format::decodeHeader(header, v->capacity_))
        return Status::hardware(CriticalError::GeneralFailure);

    // One writer at a time: a second program on the same image only reads.
    if (!v->readOnly_ && ::flock(v->fd_.get(), LOCK_EX | LOCK_NB) != 0)
        v->readOnly_ = true;

    if (const Status s = v->rescan(); !s.ok())
        return s;
    v->scan_.bytesRead += header.size();
    volume = std::move(v);
    return Status::done();
}

Status Volume::rescan()
{
    struct stat st { };
    if (::fstat(fd_.get(), &st) != 0)
        return Status::hardware(CriticalError::DataError);
    imageSize_ = static_cast<std::uint64_t>(st.st_size);
    const NamePool::Finding finding(sharedNames());  // a disc read again finds its names
    index_ = VolumeIndex();
    Scanner scanner(fd_.get(), imageSize_, capacity_, false,
                    [this](std::uint64_t offset, const format::RecordHeader&, const format::MetaRecord* meta) {
                        return !meta || index_.apply(*meta, offset);
                    });
    scan_ = scanner.run();
    end_ = scan_.validEnd;
    if (scanner.ioFailed())
        return Status::hardware(CriticalError::DataError);
    if (scan_.end == ScanEnd::Damaged)
        readOnly_ = true;
    return Status::done();
}

namespace {

// Whether a Data record's header and bytes are the version's data whole,
// their checksum included (taken here unless it was taken already).
bool matchesRecord(std::span<const std::uint8_t, format::kRecordHeaderSize> headerBytes, const Version& version,
                   std::span<const std::uint8_t> data, std::optional<std::uint32_t> taken = std::nullopt)
{
    format::RecordHeader header;
    return format::decodeRecordHeader(headerBytes, header) && header.type == format::RecordType::Data &&
           header.length == version.size && data.size() == version.size &&
           (taken ? *taken : crc32c(data)) == header.payloadCrc;
}

}  // namespace

Status Volume::readData(const Version& version, std::uint64_t offset, std::span<std::uint8_t> bytes, std::size_t& moved)
{
    const Status s = readChecked(version, offset, bytes, moved);
    if (!s.ok())
        lastDataError_ = version.dataOffset;
    return s;
}

Status Volume::readChecked(const Version& version, std::uint64_t offset, std::span<std::uint8_t> bytes,
                           std::size_t& moved)
{
    moved = 0;
    if (offset >= version.size)
        return Status::done();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), version.size - offset));
    const std::uint8_t* record = heldRecord(version);
    if (!record && offset == 0) {
        if (const Status s = takeFromWindow(version, record); !s.ok())
            return s;
    }
    if (record) {
        std::copy_n(record + format::kRecordHeaderSize + offset, n, bytes.begin());
    } else if (offset == 0 && n == version.size) {
        if (const Status s = readWhole(version, bytes.first(n)); !s.ok())
            return s;
    } else if (version.size <= kHeldData) {
        if (const Status s = holdData(version); !s.ok())
            return s;
        std::copy_n(held_.get() + format::kRecordHeaderSize + offset, n, bytes.begin());
    } else {
        // Too large to hold: checked as a whole first, then read where it
        // lies (the second read mostly from the page cache).
        if (const Status s = verifyData(version.dataOffset); !s.ok())
            return s;
        if (!readFully(fd_.get(), version.dataOffset + format::kRecordHeaderSize + offset, bytes.first(n)))
            return Status::hardware(CriticalError::DataError);
    }
    moved = n;
    return Status::done();
}

const std::uint8_t* Volume::heldRecord(const Version& version) const
{
    if (heldOffset_ != version.dataOffset)
        return nullptr;
    if (!heldInWindow_)
        return held_.get();
    return window_->fills() == heldFill_ ? window_->find(version.dataOffset, format::kRecordHeaderSize + version.size)
                                         : nullptr;
}

Status Volume::takeFromWindow(const Version& version, const std::uint8_t*& record)
{
    static_assert(format::kRecordHeaderSize + kHeldData <= DataWindow::kLargestRange);
    const std::uint64_t length = format::kRecordHeaderSize + version.size;
    const bool follows = lastDataEnd_ != 0 && version.dataOffset >= lastDataEnd_ &&
                         version.dataOffset - lastDataEnd_ <= DataWindow::kGap;
    lastDataEnd_ = version.dataOffset + length;
    if (!follows) {
        if (window_)
            window_->drop();
        return Status::done();
    }
    if (version.size > kHeldData)
        return Status::done();
    if (!window_)
        window_ = std::make_unique<DataWindow>(fd_.get());
    const std::uint8_t* bytes = window_->take(version.dataOffset, static_cast<std::size_t>(length), end_);
    if (!bytes)
        return Status::done();
    if (!matchesRecord(std::span<const std::uint8_t, format::kRecordHeaderSize>(bytes, format::kRecordHeaderSize),
                       version, {bytes + format::kRecordHeaderSize, static_cast<std::size_t>(version.size)},
                       window_->checksum(version.dataOffset)))
        return Status::hardware(CriticalError::DataError);
    heldOffset_ = version.dataOffset;
    heldInWindow_ = true;
    heldFill_ = window_->fills();
    window_->readAhead(end_);
    record = bytes;
    return Status::done();
}

void Volume::dropWindow()
{
    if (window_)
        window_->drop();
    lastDataEnd_ = 0;
}

Status Volume::holdData(const Version& version)
{
    heldOffset_ = 0;
    heldInWindow_ = false;
    if (!held_)
        held_ = std::make_unique_for_overwrite<std::uint8_t[]>(format::kRecordHeaderSize + kHeldData);
    const std::span<std::uint8_t> record(held_.get(), format::kRecordHeaderSize + version.size);
    if (!readFully(fd_.get(), version.dataOffset, record) ||
        !matchesRecord(record.first<format::kRecordHeaderSize>(), version, record.subspan(format::kRecordHeaderSize)))
        return Status::hardware(CriticalError::DataError);
    heldOffset_ = version.dataOffset;
    return Status::done();
}

Status Volume::readWhole(const Version& version, std::span<std::uint8_t> bytes)
{
    format::RecordHeaderBytes headerBytes{};
    if (!readFully(fd_.get(), version.dataOffset, {headerBytes, bytes}) ||
        !matchesRecord(headerBytes, version, bytes)) {
        // What failed the check never reaches the caller.
        std::fill(bytes.begin(), bytes.end(), 0);
        return Status::hardware(CriticalError::DataError);
    }
    return Status::done();
}

Status Volume::verifyData(std::uint64_t recordOffset)
{
    if (verified_.contains(recordOffset))
        return Status::done();
    format::RecordHeaderBytes headerBytes{};
    format::RecordHeader header;
    if (!readFully(fd_.get(), recordOffset, headerBytes) || !format::decodeRecordHeader(headerBytes, header) ||
        header.type != format::RecordType::Data ||
        checksumOf(fd_.get(), recordOffset + format::kRecordHeaderSize, header.length) != header.payloadCrc)
        return Status::hardware(CriticalError::DataError);
    verified_.insert(recordOffset);
    return Status::done();
}

Status Volume::readImage(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    std::fill(bytes.begin(), bytes.end(), 0);
    if (offset >= end_)
        return Status::done();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end_ - offset));
    if (!readFully(fd_.get(), offset, bytes.first(n)))
        return Status::hardware(CriticalError::DataError);
    return Status::done();
}

}  // namespace platform::optical
