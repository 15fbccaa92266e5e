// The write-once optical volume: one host image file is one disc.
//
// The image is a header sector followed by records, appended in order and
// never rewritten. All integers are little-endian.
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
//     64     4    format version: kFormatVersion
//     68     8    capacity in bytes, fixed when the disc is made
//     76     4    CRC-32C of bytes 0 to 75
//    510     2    55 AA
//    all other bytes are zero
//
// Record (kRecordHeaderSize bytes of header, then `length` bytes of payload):
//
//    offset size  field
//      0     4    headerCrc: CRC-32C of header bytes 4 to 23
//      4     1    type (RecordType)
//      5     3    zero
//      8     8    length of the payload
//     16     4    payloadCrc: CRC-32C of the payload
//     20     4    zero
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
//
// A version is committed when its Version record is complete: its Data
// record always lies before it. A version's data may be written straight
// to the end of the image while its file is open: a pending Data header
// comes first, whose length (FFFFFFFFFFFFFFFFh, payloadCrc 0) runs past any
// image's end; when the file is closed the real header is written over it,
// and then the Version record behind the data. Until then the pending
// header reads as a record cut short, so a crash leaves a torn tail. Mounting reads the header, then each record
// header; it reads the payload of every record but Data. A record that is
// cut short, fails a checksum or names an unknown type ends the scan: when
// it is a torn tail (the image ends inside it, or only zero bytes follow),
// the next append overwrites it; otherwise the volume is damaged and is
// mounted read-only so that nothing after the damage is destroyed.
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
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kMagicOffset = 3;
constexpr std::size_t kBytesPerSectorOffset = 11;
constexpr std::size_t kTotalSectors16Offset = 19;
constexpr std::size_t kTotalSectors32Offset = 32;
constexpr std::size_t kFormatVersionOffset = 64;
constexpr std::size_t kCapacityOffset = 68;
constexpr std::size_t kHeaderCrcOffset = 76;
constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::uint32_t kSectorSize = 512;

constexpr std::size_t kRecordHeaderSize = 24;

enum class RecordType : std::uint8_t {
    Data = 1,
    Version = 2,
    Directory = 3,
    Delete = 4,
    Amend = 5,
    Rename = 6,
    Label = 7,
    Withdraw = 8,
};

using Header = std::array<std::uint8_t, kHeaderSize>;

Header encodeHeader(std::uint64_t capacity);
// False when the bytes are not a valid header of this format.
bool decodeHeader(std::span<const std::uint8_t> bytes, std::uint64_t& capacity);

struct RecordHeader {
    RecordType type = RecordType::Data;
    std::uint64_t length = 0;
    std::uint32_t payloadCrc = 0;
};

using RecordHeaderBytes = std::array<std::uint8_t, kRecordHeaderSize>;

RecordHeaderBytes encodeRecordHeader(const RecordHeader& header);
// False when the checksum fails, the type is unknown or a zero field is not.
bool decodeRecordHeader(std::span<const std::uint8_t, kRecordHeaderSize> bytes, RecordHeader& header);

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

// Every record but Data, whose payload is the file's bytes.
using MetaRecord =
    std::variant<VersionRecord, DirectoryRecord, DeleteRecord, AmendRecord, RenameRecord, LabelRecord, WithdrawRecord>;

RecordType typeOf(const MetaRecord& record);
std::vector<std::uint8_t> encodePayload(const MetaRecord& record);
// False when the payload does not parse as a record of the type (bytes
// missing or left over, a name longer than its field allows).
bool decodePayload(RecordType type, std::span<const std::uint8_t> payload, MetaRecord& record);

}  // namespace platform::optical::format
