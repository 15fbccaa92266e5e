// The write-once optical volume: one host image file is one disc.
//
// The image is a header sector followed by records, appended in order and
// never rewritten. All integers are little-endian. Two format versions
// exist: version 2, which new discs are made with, and version 1, which
// older discs have and which are read and appended to as they always were.
//
// Header (the first 512 bytes; an absolute read of sector 0 returns them, so
// they are laid out like a boot sector):
//
//    offset size  field
//      0     3    EB 3C 90 (a jump, as a boot sector starts)
//      3     8    kMagic "QELVDISC" (also the OEM name)
//     11     2    bytes per sector: 512
//     19     2    total 512-byte sectors of the capacity, 0 when >= 65536
//     32     4    total 512-byte sectors, capped at FFFFFFFFh
//     40     8    version 2: the disc's identity, a random number chosen
//                 when the disc is made (version 1: zero)
//     64     4    format version: 1 or 2
//     68     8    capacity in bytes, fixed when the disc is made
//     76     4    CRC-32C of bytes 0 to 75
//    510     2    55 AA
//    all other bytes are zero
//
// Record (a header of recordHeaderSize() bytes: 24 in version 1, 40 in
// version 2; then `length` bytes of payload):
//
//    offset size  field
//      0     4    headerCrc: CRC-32C of header bytes 4 to its end
//      4     1    type (RecordType)
//      5     3    zero
//      8     8    length of the payload
//     16     4    payloadCrc: CRC-32C of the payload
//     20     4    zero
//     24     8    version 2: the offset of the record in the image
//     32     8    version 2: the disc's identity, as in the header
//
// A version 2 header is valid only at its own offset and on its own disc:
// a header copied elsewhere (a disc image, or a piece of this one, backed up
// as a file's data) never passes as a record of the disc that holds it.
//
// Payloads. A path is u16 count, then per name u16 length and its bytes
// (names are bytes as the host has them, from the root down). Times and
// dates are DOS packed (u16 each).
//
//    Data       the bytes of one file version; mounting skips it by length
//    Version    path, u32 number, u8 attribute, u16 time, u16 date,
//               u64 size, u64 dataOffset (offset of its Data record in the
//               image; 0 when size is 0 and there is no Data record)
//    Directory  path, u8 attribute, u16 time, u16 date: a directory made
//    Delete     path: hides an (empty) directory, or a file with all its
//               versions (deleting a file writes Withdraw); space stays used
//    Amend      path, u8 attribute, u16 time, u16 date: new attribute and
//               stamp of a file's newest version not withdrawn, or of a
//               directory
//    Rename     path from, path to: a file and its versions take a new name
//    Label      u16 time, u16 date, u16 length and the label's bytes; an
//               empty label deletes the label
//    Withdraw   path, u32 number: deleting a file takes back its newest
//               version, the one numbered; plain opens then read the version
//               before it, and the name is gone when no version is left.
//               "NAME[n]" of a withdrawn version finds nothing; its space
//               stays used and its number is not given again
//    HostMeta   (version 2 only) u64 of: the image offset of the Version
//               record it belongs to, which it follows right after (in the
//               same write; the same layout after a Directory record is
//               kept for a folder's, which this reader skips); u16 mode: the permission bits (0777 at most,
//               never setuid, setgid or sticky); u64 seconds (signed) and
//               u32 nanoseconds (below 10^9) of the modification time since
//               1970 UTC; u8 kind: 0 a file, 1 a symbolic link; u16 length
//               and the bytes of a link's target (length 0 for a file). The
//               host's metadata beside DOS's attribute and stamp, which
//               stay as they are. One whose Version record is not the one
//               right before it (that one lay in damage) is skipped
//
// A version is committed when its Version record is complete: its Data
// record always lies right before it. A version's data may be written
// straight to the end of the image while its file is open: a pending Data
// header comes first, whose length (FFFFFFFFFFFFFFFFh, payloadCrc 0) runs
// past any image's end; when the file is closed the real header is written
// over it, and then the Version record behind the data. Until then the
// pending header reads as a record cut short, so a crash leaves a torn tail.
//
// Records added to version 2 later. A version 2 reader skips a record whose
// header is valid but whose type it does not know, by its length, and goes
// on: a disc with records of later types stays readable, without what they
// add. A new type must therefore never change what the known records mean;
// it adds to them (the host's metadata of a version, a session mark), and a
// record that belongs to a version comes after its Version record, so that
// a Data record and its Version stay side by side. Type 0 is never used.
// Version 1 knows the types below and no others.
//
// Mounting reads the header, then each record header; it reads the payload
// of every record but Data. A record cut short by the image's end, or a bad
// record followed only by zero bytes, is a torn tail: the next append
// overwrites it. Any other bad record is damage, and the volume is mounted
// read-only so that nothing after the damage is destroyed. A version 1
// scan ends at the damage. A version 2 scan goes on: past a record whose
// header is valid (its length is trusted), and past a bad header to the next
// header that is valid at its own offset with the disc's identity; only
// what lies in the damaged range is lost. Zero bytes (a tail padded or made
// sparse) are skipped by the block, holes without reading them.
// Free space is the capacity minus the end of the last valid record. The
// data of a version never takes the room its Withdraw record would need, so
// that a copy cut short by a full disc can always be deleted.
#pragma once

#include "platform/drive.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::optical::format {

constexpr std::size_t kHeaderSize = 512;
constexpr std::string_view kMagic = "QELVDISC";
constexpr std::uint32_t kFormatVersion = 2;  // of new discs
constexpr std::size_t kMagicOffset = 3;
constexpr std::size_t kBytesPerSectorOffset = 11;
constexpr std::size_t kTotalSectors16Offset = 19;
constexpr std::size_t kTotalSectors32Offset = 32;
constexpr std::size_t kIdentityOffset = 40;
constexpr std::size_t kFormatVersionOffset = 64;
constexpr std::size_t kCapacityOffset = 68;
constexpr std::size_t kHeaderCrcOffset = 76;
constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::uint32_t kSectorSize = 512;

constexpr std::size_t kRecordHeaderSizeV1 = 24;
constexpr std::size_t kRecordHeaderSize = 40;  // version 2's, the larger
constexpr std::size_t kRecordOffsetField = 24;
constexpr std::size_t kRecordIdentityField = 32;

enum class RecordType : std::uint8_t {
    Data = 1,
    Version = 2,
    Directory = 3,
    Delete = 4,
    Amend = 5,
    Rename = 6,
    Label = 7,
    Withdraw = 8,
    HostMeta = 9,  // version 2 only
};

// True for the types this reader knows (a version 2 disc may hold others).
bool knownType(RecordType type);

// What a disc's header says of its records.
struct DiscFormat {
    std::uint32_t version = kFormatVersion;
    std::uint64_t identity = 0;  // version 2 only

    std::size_t recordHeaderSize() const { return version == 1 ? kRecordHeaderSizeV1 : kRecordHeaderSize; }
};

using Header = std::array<std::uint8_t, kHeaderSize>;

Header encodeHeader(std::uint64_t capacity, const DiscFormat& disc);
// False when the bytes are not a valid header of either version.
bool decodeHeader(std::span<const std::uint8_t> bytes, std::uint64_t& capacity, DiscFormat& disc);

struct RecordHeader {
    RecordType type = RecordType::Data;
    std::uint64_t length = 0;
    std::uint32_t payloadCrc = 0;
};

// A record header as it lies in the image: the first `size` bytes.
struct RecordHeaderBytes {
    std::array<std::uint8_t, kRecordHeaderSize> bytes{};
    std::size_t size = kRecordHeaderSize;

    std::uint8_t* data() { return bytes.data(); }
    operator std::span<const std::uint8_t>() const { return {bytes.data(), size}; }
    operator std::span<std::uint8_t>() { return {bytes.data(), size}; }
};

// The header of the record at the image offset, in the disc's format.
RecordHeaderBytes encodeRecordHeader(const DiscFormat& disc, const RecordHeader& header, std::uint64_t offset);
// False when the bytes (at least the disc's header size) are not a valid
// header of the record at the offset: the checksum fails, a zero field is
// not, the type is 0, or one version 1 does not know; in version 2 also
// when the offset or the identity differ.
bool decodeRecordHeader(const DiscFormat& disc, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                        RecordHeader& header);

struct VersionRecord {
    DrivePath path;
    std::uint32_t number = 0;
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
};

struct DirectoryRecord {
    DrivePath path;
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

struct DeleteRecord {
    DrivePath path;
};

struct AmendRecord {
    DrivePath path;
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

struct RenameRecord {
    DrivePath from;
    DrivePath to;
};

struct WithdrawRecord {
    DrivePath path;
    std::uint32_t number = 0;
};

struct LabelRecord {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::string label;
};

struct HostMetaRecord {
    enum Kind : std::uint8_t { File = 0, Link = 1 };
    std::uint64_t of = 0;  // the offset of its Version record
    HostMeta meta;
};

// Every record but Data, whose payload is the file's bytes.
using MetaRecord = std::variant<VersionRecord, DirectoryRecord, DeleteRecord, AmendRecord, RenameRecord, LabelRecord,
                                WithdrawRecord, HostMetaRecord>;

RecordType typeOf(const MetaRecord& record);
std::vector<std::uint8_t> encodePayload(const MetaRecord& record);
// False when the payload does not parse as a record of the type (bytes
// missing or left over, a name longer than its field allows).
bool decodePayload(RecordType type, std::span<const std::uint8_t> payload, MetaRecord& record);

}  // namespace platform::optical::format
