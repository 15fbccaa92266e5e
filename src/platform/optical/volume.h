// A mounted optical volume image: its index, reading version data, and
// appending records (the writer). The layout is in volume_format.h.
#pragma once

#include "platform/drive.h"
#include "platform/optical/data_window.h"
#include "platform/optical/volume_format.h"
#include "platform/optical/volume_index.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::optical {

// How the scan of an image ended.
enum class ScanEnd : std::uint8_t {
    Clean,  // the last record ends where the image ends
    Torn,  // a record cut short by a crash; the next append overwrites it
    Damaged,  // bad records with more data behind them; the volume is read-only
};

// Bytes of the image that hold no valid record, or a record that is bad.
struct DamagedRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;  // the first byte after it
    std::string problem;
};

struct ScanResult {
    ScanEnd end = ScanEnd::Clean;
    std::uint64_t validEnd = 0;  // where the valid records end (a torn tail starts there)
    std::uint64_t records = 0;  // valid records read
    std::uint64_t unknown = 0;  // valid records of types this reader does not know, skipped
    std::uint64_t bytesRead = 0;  // bytes read from the image (header included)
    std::uint64_t imageSize = 0;
    std::string problem;  // what was wrong at validEnd when Torn; at the first damage when Damaged
    // A Torn end where nothing but zero bytes follows the last record: an
    // image padded (as a burned disc is) or made sparse, or pages a crash
    // left unwritten; nothing of a record was written there.
    bool zeroTail = false;
    std::vector<DamagedRange> damage;  // in image order; a range to imageSize ends a scan that stopped there
};

struct ScanOptions {
    // The bytes of Data records are read and their checksums verified too
    // (the check command); without it they are skipped.
    bool verifyData = false;
    // A version 1 disc, too, is searched past damage for further valid
    // records (a best effort: the data of a file may hold what passes for
    // a version 1 record). A version 2 disc always is.
    bool salvage = false;
    // Told of the image offset the scan has come to, now and then.
    std::function<void(std::uint64_t offset)> progress;
};

// Scans the records of an open image whose header is valid. Calls onRecord
// for each valid record of a known type (meta is null for Data records;
// pastDamage once the scan has gone on past damage); onRecord answers false
// when the record does not fit what came before, which makes the record
// damage.
using RecordVisitor = std::function<bool(std::uint64_t offset, const format::RecordHeader& header,
                                         const format::MetaRecord* meta, bool pastDamage)>;
ScanResult scanRecords(int fd, std::uint64_t imageSize, std::uint64_t capacity, const format::DiscFormat& disc,
                       const ScanOptions& options, const RecordVisitor& onRecord);

// What the user is told of a damaged volume: where it is damaged and what
// was wrong there; when the scan stopped at the damage, that what was
// written after it cannot be read. Empty when the scan met no damage.
std::string damageDescription(const ScanResult& scan);

// Where the bytes of a new version come from: fills the span with the bytes
// at the offset (the span never runs past the version's size).
using DataSource = std::function<Status(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// Makes an empty volume image of the given capacity (at least one header
// sector), of the current format version unless told (tests and benchmarks
// make version 1 discs), with a fresh identity. The image appears whole or
// not at all; an existing file is left alone and answers AccessDenied.
Status makeVolumeImage(const std::string& path, std::uint64_t capacity,
                       std::uint32_t formatVersion = format::kFormatVersion);

class Volume {
public:
    // The largest version whose data a read holds in memory.
    static constexpr std::uint64_t kHeldData = 4 << 20;

    // Mounts the image at the path; with a capacity, makes an empty volume
    // of that capacity first when no file is there. Answers DriveNotReady
    // when there is no image (or its folder is missing), GeneralFailure when
    // the file is not a volume. An image that cannot be written, is locked
    // by another writer or is damaged mounts read-only; so does every image
    // mounted with readOnly (it then leaves the writer's lock alone).
    static Status mount(const std::string& path, std::optional<std::uint64_t> capacityForNew,
                        std::unique_ptr<Volume>& volume, bool readOnly = false);
    ~Volume();

    VolumeIndex& index() { return index_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t freeBytes() const { return capacity_ - end_; }
    bool readOnly() const { return readOnly_; }
    const ScanResult& scan() const { return scan_; }

    // The image bytes of a version's data from the offset; moved is short at
    // the version's end. The first read of a version checks its whole Data
    // record against its checksum: bytes that fail it are a data error, never
    // handed out. A read of a whole version lands in the bytes themselves;
    // another of a version of up to kHeldData bytes reads it once, with its
    // record header, and its further reads are served from memory. While the
    // first reads of versions follow one another in image order, the bytes
    // behind them are read ahead on a second thread (a window of a fixed few
    // MiB), and such versions are checked and served from there.
    Status readData(const Version& version, std::uint64_t offset, std::span<std::uint8_t> bytes, std::size_t& moved);
    // The image offset of the Data record of the last version whose read
    // failed (its data is damaged there); 0 while none has.
    std::uint64_t lastDataError() const { return lastDataError_; }
    // Raw image bytes (absolute sector reads); beyond the written end of the
    // image they read as zero.
    Status readImage(std::uint64_t offset, std::span<std::uint8_t> bytes);

    const format::DiscFormat& discFormat() const { return format_; }
    // The image space a version of the given size takes; with the host's
    // metadata given, their record too on a version 2 disc.
    std::uint64_t versionFootprint(const DrivePath& path, std::uint64_t size, const HostMeta* host = nullptr) const;
    // The image space the withdrawal of a version of the path takes.
    std::uint64_t withdrawFootprint(const DrivePath& path) const;

    // Appends a new version of the file at the exact stored path (its
    // directory must exist): a Data record, when it has bytes, then its
    // Version record. The version number is the next of that name. A volume
    // without the room answers DosError::AccessDenied and writes nothing.
    // Bytes in memory go to the image in one write with both records;
    // bytes from a source stream through the tail (below). With the host's
    // metadata, a version 2 disc writes its HostMeta record right behind
    // the Version record, in the same write; a version 1 disc has no room
    // for them and records the version without.
    Status appendVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                         std::span<const std::uint8_t> bytes, const HostMeta* host = nullptr);
    Status appendVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                         std::uint64_t size, const DataSource& data, const HostMeta* host = nullptr);

    // Streaming a version's data straight to the tail, so that each byte
    // reaches the image once: beginData writes a pending Data header (one a
    // scan reads as a torn tail), appendData the bytes behind it with their
    // running checksum, finishVersion the real Data header and then the
    // Version record (as appendVersion above); dropData gives the tail back
    // and records nothing. One stream at a time. Any other append first
    // calls the stream's yield, whose owner may still read its bytes with
    // readStreamed to keep them elsewhere; then the stream is dropped.
    // The image takes a stream's bytes in whole blocks, aligned on the
    // image's offsets; the last bytes wait in memory until their block is
    // full or the version finishes. The host's page cache takes such writes
    // in large pages and writes them back in large pieces: the copy's pieces
    // of 65,024 bytes, written as they came, took about 1.4 times as long to
    // reach an ext4 disk as the same bytes in aligned blocks of 128 KiB.
    // Blocks of a MiB were slower to take again (pages that large are
    // dearer for the kernel to find).
    static constexpr std::size_t kStreamBlock = 128 << 10;
    // Another block size (tests take small ones); only while no stream is
    // under way.
    void setStreamBlock(std::size_t bytes);
    bool streaming() const { return stream_.has_value(); }
    Status beginData(std::function<void()> yield);
    Status appendData(std::span<const std::uint8_t> bytes);
    Status readStreamed(std::uint64_t offset, std::span<std::uint8_t> bytes);
    Status finishVersion(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                         const HostMeta* host = nullptr);
    void dropData();

    // Appends a Directory, Delete, Amend, Rename, Label or Withdraw record.
    Status appendRecord(const format::MetaRecord& record);

    // Everything appended so far reaches stable storage.
    Status flush();

private:
    Volume() = default;
    std::size_t headerSize() const { return format_.recordHeaderSize(); }
    Status readChecked(const Version& version, std::uint64_t offset, std::span<std::uint8_t> bytes, std::size_t& moved);
    // Rebuilds the index from the image's records.
    Status rescan();
    Status prepareAppend(std::uint64_t bytes);
    // The Version record of the next version of the path, when the path can
    // take one.
    Status nextVersion(format::VersionRecord& version);
    // Applies a record to the index and writes the pieces at the offset in
    // one write; the record is the last piece, at recordOffset, but for the
    // version's HostMeta record that may follow it.
    Status commit(const format::MetaRecord& record, std::uint64_t recordOffset, std::uint64_t offset,
                  std::initializer_list<std::span<const std::uint8_t>> pieces,
                  const format::HostMetaRecord* host = nullptr);
    // The version's HostMeta record behind its Version record ending at the
    // offset, encoded as the disc has it; none on a version 1 disc or
    // without metadata.
    struct EncodedRecord {
        format::HostMetaRecord record;
        format::RecordHeaderBytes header;
        std::vector<std::uint8_t> payload;
    };
    std::optional<EncodedRecord> hostRecord(std::uint64_t versionOffset, std::uint64_t offset,
                                            const HostMeta* host) const;
    Status writeAt(std::uint64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces);
    // Has the host start writing the image's whole pages before the offset
    // to the disk, in steps of some MiB, without waiting for them.
    void startWriteback(std::uint64_t end);
    // Checks the Data record at the offset once per mount.
    Status verifyData(std::uint64_t recordOffset);
    // The version's checked Data record when it is held; null when not.
    const std::uint8_t* heldRecord(const Version& version) const;
    // Serves a version's Data record from the window when its first read
    // follows the last in image order, checked there and then held; the
    // record is null when the window does not take it.
    Status takeFromWindow(const Version& version, const std::uint8_t*& record);
    // Forgets the window's bytes: the image changed, or reads went elsewhere.
    void dropWindow();
    // Reads a version's whole Data record into held_ and checks it there.
    Status holdData(const Version& version);
    // Reads a version's whole data straight into the bytes (its record
    // header beside them) and checks it there.
    Status readWhole(const Version& version, std::span<std::uint8_t> bytes);

    UniqueFd fd_;
    format::DiscFormat format_;
    VolumeIndex index_;
    ScanResult scan_;
    std::uint64_t capacity_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t imageSize_ = 0;  // the host file's size as this process knows it
    bool readOnly_ = false;
    bool unflushed_ = false;
    std::uint64_t writebackFrom_ = 0;  // the image's bytes before it are on their way to the disk
    std::unordered_set<std::uint64_t> verified_;  // Data records too large to hold whose checksum held
    // The last small Data record read, header and data, checked: in held_,
    // or in the window while it serves the same bytes (its fills() then
    // heldFill_); the offset of the record held, or 0 (no record lies there).
    std::unique_ptr<std::uint8_t[]> held_;
    std::uint64_t heldOffset_ = 0;
    bool heldInWindow_ = false;
    std::uint64_t heldFill_ = 0;
    // The committed bytes behind the last Data record read, read ahead while
    // reads go through the image in order; made with the first such read.
    std::unique_ptr<DataWindow> window_;
    std::uint64_t lastDataEnd_ = 0;  // the end of the Data record read last, or 0
    std::uint64_t lastDataError_ = 0;

    // The Data record being streamed; its pending header lies at end_.
    struct Stream {
        std::uint64_t length = 0;  // data bytes given behind the header
        std::uint32_t crc = 0;  // of those bytes
        std::size_t held = 0;  // the last of them, waiting in streamBlock_
        std::function<void()> yield;
    };
    std::optional<Stream> stream_;
    std::size_t streamBlockBytes_ = kStreamBlock;
    std::unique_ptr<std::uint8_t[]> streamBlock_;  // made with the first stream
};

}  // namespace platform::optical
