// Mounting and reading an optical volume image: the header, the scan of the
// records into the index, and reads of version data.
#include "platform/block_array.h"
#include "platform/little_endian.h"
#include "platform/optical/crc32c.h"
#include "platform/optical/data_window.h"
#include "platform/optical/image_io.h"
#include "platform/optical/read_ahead.h"
#include "platform/optical/volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace platform::optical {

namespace {

// No directory record comes near this; a larger length is damage.
constexpr std::uint64_t kMaxMetaPayload = 1 << 20;
constexpr std::size_t kChunk = 1 << 20;

// The checksum of the bytes at the offset; nothing when they cannot be read.
// Tells `passed` of the image offset it has come to after each chunk.
std::optional<std::uint32_t> checksumOf(int fd, std::uint64_t offset, std::uint64_t length,
                                        const std::function<void(std::uint64_t)>& passed = {})
{
    std::vector<std::uint8_t> chunk;
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < length;) {
        chunk.resize(std::min<std::uint64_t>(kChunk, length - done));
        if (!readFully(fd, offset + done, chunk))
            return std::nullopt;
        crc = crc32c(chunk, crc);
        done += chunk.size();
        if (passed)
            passed(offset + done);
    }
    return crc;
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return bytes.empty() || (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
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
    Scanner(int fd, std::uint64_t imageSize, std::uint64_t capacity, const format::DiscFormat& disc,
            const ScanOptions& options, const RecordVisitor& onRecord)
        : fd_(fd), imageSize_(imageSize), capacity_(capacity), disc_(disc), headerSize_(disc.recordHeaderSize()),
          options_(options), resumes_(disc.version >= 2 || options.salvage), onRecord_(onRecord), blocks_(fd, imageSize)
    {
        result_.imageSize = imageSize;
    }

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
            passed(pos);
            if (pos >= imageSize_)
                return result_;
            if (imageSize_ - pos < headerSize_)
                return stop(ScanEnd::Torn, "record header cut short");
            const auto headerBytes = read(pos, headerSize_);
            if (!headerBytes)
                return result_;
            format::RecordHeader header;
            std::optional<std::uint64_t> next;
            if (!format::decodeRecordHeader(disc_, *headerBytes, pos, header)) {
                if (zeroFrom(pos)) {
                    result_.zeroTail = true;
                    return stop(ScanEnd::Torn, "only zero bytes");
                }
                next = resync(pos, "bad record header");
            } else if (header.length > imageSize_ - (pos + headerSize_)) {
                return stop(ScanEnd::Torn, "record cut short");
            } else if (pos + headerSize_ + header.length > capacity_) {
                next = resync(pos, "record beyond the capacity");
            } else {
                next = record(pos, header);
            }
            if (!next)
                return result_;
            pos = *next;
        }
    }

    // The valid header's record at pos: where the scan goes on, nothing
    // when it ends there.
    std::optional<std::uint64_t> record(std::uint64_t pos, const format::RecordHeader& header)
    {
        const std::uint64_t payloadStart = pos + headerSize_;
        const std::uint64_t recordEnd = payloadStart + header.length;
        blocks_.prefetch(recordEnd);
        if (!format::knownType(header.type)) {
            // A later record type of version 2: its length is trusted.
            blocks_.passOver(payloadStart, header.length);
            ++result_.unknown;
            return recordEnd;
        }
        if (header.type == format::RecordType::Data) {
            if (options_.verifyData && !dataMatches(payloadStart, header))
                return ioFailed_ ? std::nullopt : skipRecord(pos, recordEnd, "bad data checksum");
            blocks_.passOver(payloadStart, header.length);
            onRecord_(pos, header, nullptr, !result_.damage.empty());
            trailingData_ = pos;
        } else {
            if (header.length > kMaxMetaPayload)
                return skipRecord(pos, recordEnd, "record too long");
            const auto payload = read(payloadStart, static_cast<std::size_t>(header.length));
            if (!payload)
                return std::nullopt;
            if (crc32c(*payload) != header.payloadCrc) {
                if (zeroFrom(payloadStart)) {
                    stop(ScanEnd::Torn, "bad record checksum");
                    return std::nullopt;
                }
                return skipRecord(pos, recordEnd, "bad record checksum");
            }
            if (!format::decodePayload(header.type, *payload, record_))
                return skipRecord(pos, recordEnd, "record does not parse");
            if (!onRecord_(pos, header, &record_, !result_.damage.empty()))
                return skipRecord(pos, recordEnd, "record does not fit the volume");
            trailingData_.reset();
        }
        ++result_.records;
        return recordEnd;
    }

    std::optional<std::span<const std::uint8_t>> read(std::uint64_t offset, std::size_t length)
    {
        const auto bytes = blocks_.bytesAt(offset, length);
        if (!bytes)
            cannotRead(offset);
        return bytes;
    }

    void cannotRead(std::uint64_t offset)
    {
        ioFailed_ = true;
        damaged(offset, imageSize_, "the image cannot be read");
    }

    ScanResult stop(ScanEnd end, const char* problem)
    {
        if (end == ScanEnd::Damaged) {
            damaged(result_.validEnd, imageSize_, problem);
            return result_;
        }
        result_.end = end;
        result_.problem = problem;
        return result_;
    }

    void damaged(std::uint64_t from, std::uint64_t to, const char* problem)
    {
        result_.end = ScanEnd::Damaged;
        if (result_.problem.empty())
            result_.problem = problem;
        result_.damage.push_back({from, to, problem});
    }

    // A bad record whose header is valid, from pos to its end: where the
    // scan goes on, or nothing when it ends at the damage (version 1).
    std::optional<std::uint64_t> skipRecord(std::uint64_t pos, std::uint64_t recordEnd, const char* problem)
    {
        if (!resumes_) {
            stop(ScanEnd::Damaged, problem);
            return std::nullopt;
        }
        damaged(pos, recordEnd, problem);
        trailingData_.reset();
        return recordEnd;
    }

    // A bad header at pos: the next valid record, with the range before it
    // damaged; nothing when the scan ends at the damage.
    std::optional<std::uint64_t> resync(std::uint64_t pos, const char* problem)
    {
        const std::optional<std::uint64_t> next = resumes_ ? findHeader(pos + 1) : std::nullopt;
        if (ioFailed_)
            return std::nullopt;
        damaged(pos, next.value_or(imageSize_), problem);
        trailingData_.reset();
        return next;
    }

    // The offset of the first valid record header at or after the offset,
    // searched in blocks. In version 2 a header bears the disc's identity
    // and its own offset, so only such places are decoded; a version 1 disc
    // (salvage) is tried at every byte whose zero fields are zero, a best
    // effort, as the data of a file may hold what passes for a header.
    std::optional<std::uint64_t> findHeader(std::uint64_t from)
    {
        std::uint8_t identity[8];
        putLe64(identity, disc_.identity);
        std::vector<std::uint8_t> block;
        for (std::uint64_t at = from; at < imageSize_ && imageSize_ - at >= headerSize_;) {
            // A hole holds no header; one may end just inside the data after it.
            const std::uint64_t data = nextData(at);
            if (data > at + headerSize_) {
                at = data - headerSize_;
                continue;
            }
            block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk + headerSize_, imageSize_ - at)));
            if (!readFully(fd_, at, block)) {
                cannotRead(at);
                return std::nullopt;
            }
            result_.bytesRead += block.size();
            passed(at);
            const std::size_t candidates = block.size() - headerSize_ + 1;
            if (const std::optional<std::size_t> found =
                    disc_.version >= 2 ? findV2(block, candidates, identity, at) : findV1(block, candidates, at))
                return at + *found;
            at += candidates;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> findV2(std::span<const std::uint8_t> block, std::size_t candidates,
                                      const std::uint8_t (&identity)[8], std::uint64_t at) const
    {
        const std::uint8_t* begin = block.data() + format::kRecordIdentityField;
        const std::uint8_t* end = block.data() + format::kRecordIdentityField + candidates - 1 + sizeof identity;
        for (const std::uint8_t* p = begin;; ++p) {
            p = static_cast<const std::uint8_t*>(
                memmem(p, static_cast<std::size_t>(end - p), identity, sizeof identity));
            if (!p)
                return std::nullopt;
            const std::size_t i = static_cast<std::size_t>(p - begin);
            format::RecordHeader header;
            if (format::decodeRecordHeader(disc_, block.subspan(i, headerSize_), at + i, header))
                return i;
        }
    }

    std::optional<std::size_t> findV1(std::span<const std::uint8_t> block, std::size_t candidates,
                                      std::uint64_t at) const
    {
        for (std::size_t i = 0; i < candidates; ++i) {
            const std::uint8_t* b = block.data() + i;
            if (b[4] == 0 || b[4] > static_cast<std::uint8_t>(format::RecordType::Withdraw) || b[5] | b[6] | b[7] ||
                b[20] | b[21] | b[22] | b[23])
                continue;
            format::RecordHeader header;
            if (format::decodeRecordHeader(disc_, block.subspan(i, headerSize_), at + i, header))
                return i;
        }
        return std::nullopt;
    }

    // The first offset from the one given that is not in a hole of the
    // file; the image's size when only a hole is left. The offset itself
    // where the file system cannot tell.
    std::uint64_t nextData(std::uint64_t offset) const
    {
        const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (data >= 0)
            return std::max<std::uint64_t>(static_cast<std::uint64_t>(data), offset);
        return errno == ENXIO ? imageSize_ : offset;
    }

    // True when every byte from the offset to the image's end is zero: what
    // a crash leaves when the file grew but its last pages were not written,
    // or an image padded or made sparse. Holes are passed without reading.
    bool zeroFrom(std::uint64_t offset)
    {
        std::vector<std::uint8_t> chunk;
        for (offset = nextData(offset); offset < imageSize_; offset = nextData(offset)) {
            chunk.resize(std::min<std::uint64_t>(kChunk, imageSize_ - offset));
            result_.bytesRead += chunk.size();
            if (!readFully(fd_, offset, chunk)) {
                cannotRead(offset);
                return false;
            }
            if (!allZero(chunk))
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
        const std::optional<std::uint32_t> crc =
            checksumOf(fd_, offset, header.length, [this](std::uint64_t at) { passed(at); });
        if (!crc)
            cannotRead(offset);
        return crc == header.payloadCrc;
    }

    void passed(std::uint64_t offset) const
    {
        if (options_.progress)
            options_.progress(offset);
    }

    int fd_;
    std::uint64_t imageSize_;
    std::uint64_t capacity_;
    format::DiscFormat disc_;
    std::size_t headerSize_;
    ScanOptions options_;
    bool resumes_;  // the scan goes on past damage
    RecordVisitor onRecord_;
    BlockReader blocks_;
    ScanResult result_;
    bool ioFailed_ = false;
    std::optional<std::uint64_t> trailingData_;  // start of the last record when it is Data
    format::MetaRecord record_;  // decoded into again for each record, keeping its memory
};

}  // namespace

ScanResult scanRecords(int fd, std::uint64_t imageSize, std::uint64_t capacity, const format::DiscFormat& disc,
                       const ScanOptions& options, const RecordVisitor& onRecord)
{
    return Scanner(fd, imageSize, capacity, disc, options, onRecord).run();
}

std::string damageDescription(const ScanResult& scan)
{
    if (scan.damage.empty())
        return "";
    const DamagedRange& only = scan.damage.front();
    if (scan.damage.size() == 1 && only.to == scan.imageSize)
        return "the disc is damaged at byte " + std::to_string(only.from) + " (" + only.problem +
               "): what was written after it cannot be read";
    constexpr std::size_t kRangesNamed = 3;
    std::string said = "the disc is damaged at bytes ";
    for (std::size_t i = 0; i < scan.damage.size() && i < kRangesNamed; ++i) {
        const DamagedRange& range = scan.damage[i];
        said += (i > 0 ? ", " : "") + std::to_string(range.from) + " to " + std::to_string(range.to) + " (" +
                range.problem + ")";
    }
    if (scan.damage.size() > kRangesNamed)
        said += " and in " + std::to_string(scan.damage.size() - kRangesNamed) + " more places";
    return said + ": what lies there cannot be read";
}

namespace {

// The bytes an image holds: a file's size, or a block device's.
std::optional<std::uint64_t> storedSize(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    if (!S_ISBLK(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        return std::nullopt;
    return bytes;
}

}  // namespace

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
    if (::fstat(v->fd_.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        return Status::hardware(CriticalError::GeneralFailure);
    // A block device is a disc burned (or an image copied) whole: it is
    // only read, never appended to.
    if (S_ISBLK(st.st_mode)) {
        v->fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        v->readOnly_ = true;
    }
    const std::optional<std::uint64_t> size = v->fd_.valid() ? storedSize(v->fd_.get()) : std::nullopt;

    format::Header header{};
    if (!size || *size < header.size() || !readFully(v->fd_.get(), 0, header) ||
        !format::decodeHeader(header, v->capacity_, v->format_))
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
    const std::optional<std::uint64_t> size = storedSize(fd_.get());
    if (!size)
        return Status::hardware(CriticalError::DataError);
    imageSize_ = *size;
    const NamePool::Finding finding(sharedNames());  // a disc read again finds its names
    index_ = VolumeIndex(headerSize());
    Scanner scanner(fd_.get(), imageSize_, capacity_, format_, {},
                    [this](std::uint64_t offset, const format::RecordHeader&, const format::MetaRecord* meta,
                           bool pastDamage) { return !meta || index_.apply(*meta, offset, pastDamage); });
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
bool matchesRecord(const format::DiscFormat& disc, std::span<const std::uint8_t> headerBytes, const Version& version,
                   std::span<const std::uint8_t> data, std::optional<std::uint32_t> taken = std::nullopt)
{
    format::RecordHeader header;
    return format::decodeRecordHeader(disc, headerBytes, version.dataOffset, header) &&
           header.type == format::RecordType::Data && header.length == version.size && data.size() == version.size &&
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
        std::copy_n(record + headerSize() + offset, n, bytes.begin());
    } else if (offset == 0 && n == version.size) {
        if (const Status s = readWhole(version, bytes.first(n)); !s.ok())
            return s;
    } else if (version.size <= kHeldData) {
        if (const Status s = holdData(version); !s.ok())
            return s;
        std::copy_n(held_.get() + headerSize() + offset, n, bytes.begin());
    } else {
        // Too large to hold: checked as a whole first, then read where it
        // lies (the second read mostly from the page cache).
        if (const Status s = verifyData(version.dataOffset); !s.ok())
            return s;
        if (!readFully(fd_.get(), version.dataOffset + headerSize() + offset, bytes.first(n)))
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
    return window_->fills() == heldFill_ ? window_->find(version.dataOffset, headerSize() + version.size) : nullptr;
}

Status Volume::takeFromWindow(const Version& version, const std::uint8_t*& record)
{
    static_assert(format::kRecordHeaderSize + kHeldData <= DataWindow::kLargestRange);
    const std::uint64_t length = headerSize() + version.size;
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
        window_ = std::make_unique<DataWindow>(fd_.get(), format_);
    const std::uint8_t* bytes = window_->take(version.dataOffset, static_cast<std::size_t>(length), end_);
    if (!bytes)
        return Status::done();
    if (!matchesRecord(format_, {bytes, headerSize()}, version,
                       {bytes + headerSize(), static_cast<std::size_t>(version.size)},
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
    const std::span<std::uint8_t> record(held_.get(), headerSize() + version.size);
    if (!readFully(fd_.get(), version.dataOffset, record) ||
        !matchesRecord(format_, record.first(headerSize()), version, record.subspan(headerSize())))
        return Status::hardware(CriticalError::DataError);
    heldOffset_ = version.dataOffset;
    return Status::done();
}

Status Volume::readWhole(const Version& version, std::span<std::uint8_t> bytes)
{
    format::RecordHeaderBytes headerBytes;
    headerBytes.size = headerSize();
    if (!readFully(fd_.get(), version.dataOffset, {headerBytes, bytes}) ||
        !matchesRecord(format_, headerBytes, version, bytes)) {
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
    format::RecordHeaderBytes headerBytes;
    headerBytes.size = headerSize();
    format::RecordHeader header;
    if (!readFully(fd_.get(), recordOffset, headerBytes) ||
        !format::decodeRecordHeader(format_, headerBytes, recordOffset, header) ||
        header.type != format::RecordType::Data ||
        checksumOf(fd_.get(), recordOffset + headerSize(), header.length) != header.payloadCrc)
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
