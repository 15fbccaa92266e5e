/*
 * Turns the disc header, record headers and record payloads of the volume image into bytes and
 * back, working on memory alone without touching the image. decodeHeader fills the DiscFormat that
 * the record header functions then need, since it sets a header's size and what it is checked
 * against. A payload is built by PayloadWriter and parsed by PayloadReader, field by field in the
 * same order. The payload's checksum is only carried in the record header here; comparing it with
 * the payload is left to the caller.
 */
#include "platform/optical/volume_format.h"

#include "platform/little_endian.h"
#include "platform/optical/crc32c.h"

#include <algorithm>

namespace platform::optical::format {

namespace {

// Appends fields to a payload.
class PayloadWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { append(v, 2); }
    void u32(std::uint32_t v) { append(v, 4); }
    void u64(std::uint64_t v) { append(v, 8); }
    void text(std::string_view s)
    {
        u16(static_cast<std::uint16_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    void path(const DrivePath& p)
    {
        u16(static_cast<std::uint16_t>(p.size()));
        for (const auto& name : p)
            text(name);
    }
    // Moves the bytes out, so it is the last call on a writer.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    // Pushes the low n bytes of v, lowest first, whatever the host's byte order: 0x1234 with n = 2
    // gives 34 12.
    void append(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

// Reads fields from a payload; any read past the end makes it fail.
class PayloadReader {
public:
    // Keeps only a view, so the payload must outlive the reader.
    explicit PayloadReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) { }

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    // A failed read answers 0 and every later one fails too, so a decoder can read all its fields
    // in a row and ask ok() once at the end.
    std::uint8_t u8() { return static_cast<std::uint8_t>(take<1>()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take<2>()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take<4>()); }
    std::uint64_t u64() { return take<8>(); }
    // Text and paths are read into what the caller holds, keeping the room
    // it already has: a mount decodes a path for every record.
    void text(std::string& s)
    {
        const std::size_t n = u16();
        // pos_ never passes the end, so the subtraction cannot wrap; adding n to pos_ is put off
        // until the name is known to fit.
        if (!ok_ || bytes_.size() - pos_ < n) {
            ok_ = false;
            s.clear();
            return;
        }
        // Records come folder by folder: most names of a path are the ones
        // the path before had, and are then kept as they are.
        const std::string_view read(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        if (s != read)
            s.assign(read);
        pos_ += n;
    }
    std::string text()
    {
        std::string s;
        text(s);
        return s;
    }
    void path(DrivePath& p)
    {
        // Names that stay keep their strings for text() to compare with. A failed count reads as 0
        // and empties the path; a count too large for the payload makes at most 65,535 names,
        // which text() clears once the bytes run out.
        p.resize(u16());
        for (auto& name : p)
            text(name);
    }
    DrivePath path()
    {
        DrivePath p;
        path(p);
        return p;
    }

private:
    template <int Bytes>
    std::uint64_t take()
    {
        if (!ok_ || bytes_.size() - pos_ < Bytes) {
            ok_ = false;
            return 0;
        }
        const std::uint64_t v = getLe<Bytes>(bytes_.data() + pos_);
        pos_ += Bytes;
        return v;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Merges lambdas into one visitor, whose overloads std::visit chooses between by record type. A
// MetaRecord alternative without a matching lambda does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (the fuzz
// targets are built with clang).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

bool knownType(RecordType type)
{
    // A range test, which holds because the enum's values run from 1 to 9 without a gap; a type
    // added after HostMeta must become the upper bound here.
    return type >= RecordType::Data && type <= RecordType::HostMeta;
}

Header encodeHeader(std::uint64_t capacity, const DiscFormat& disc)
{
    // Zeroed first, so that every byte not set below is zero in the image.
    Header h{};
    h[0] = 0xEB;
    h[1] = 0x3C;
    h[2] = 0x90;
    std::copy(kMagic.begin(), kMagic.end(), h.begin() + kMagicOffset);
    putLe16(&h[kBytesPerSectorOffset], kSectorSize);
    // A capacity of 1,474,560 bytes gives 2,880 sectors, written to both fields. With 65,536
    // sectors the 16-bit field gets 0 and only the 32-bit one holds the count. The exact capacity
    // is stored apart, as these fields round down and are capped.
    const std::uint64_t sectors = capacity / kSectorSize;
    putLe16(&h[kTotalSectors16Offset], sectors < 0x10000 ? static_cast<std::uint16_t>(sectors) : 0);
    putLe32(&h[kTotalSectors32Offset], static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0xFFFFFFFFu)));
    if (disc.version >= 2)
        putLe64(&h[kIdentityOffset], disc.identity);
    putLe32(&h[kFormatVersionOffset], disc.version);
    putLe64(&h[kCapacityOffset], capacity);
    // Comes after every field below kHeaderCrcOffset, as it covers them; the two signature bytes
    // lie outside it.
    putLe32(&h[kHeaderCrcOffset], crc32c(std::span(h).first(kHeaderCrcOffset)));
    h[kBootSignatureOffset] = 0x55;
    h[kBootSignatureOffset + 1] = 0xAA;
    return h;
}

bool decodeHeader(std::span<const std::uint8_t> bytes, std::uint64_t& capacity, DiscFormat& disc)
{
    // Comes first, because the checks below index fixed offsets without looking at the size again.
    if (bytes.size() < kHeaderSize)
        return false;
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + kMagicOffset))
        return false;
    if (getLe<4>(&bytes[kHeaderCrcOffset]) != crc32c(bytes.first(kHeaderCrcOffset)))
        return false;
    // Read only after the checksum held. Neither disc nor capacity is touched before the version
    // is accepted, but both are already set when a capacity below kHeaderSize makes the answer
    // false.
    const auto version = static_cast<std::uint32_t>(getLe<4>(&bytes[kFormatVersionOffset]));
    if (version != 1 && version != 2)
        return false;
    disc.version = version;
    disc.identity = version >= 2 ? getLe<8>(&bytes[kIdentityOffset]) : 0;
    capacity = getLe<8>(&bytes[kCapacityOffset]);
    return capacity >= kHeaderSize;
}

RecordHeaderBytes encodeRecordHeader(const DiscFormat& disc, const RecordHeader& header, std::uint64_t offset)
{
    // Starts out all zero, which gives bytes 5 to 7 and 20 to 23 the zeros that decodeRecordHeader
    // insists on.
    RecordHeaderBytes h;
    h.size = disc.recordHeaderSize();
    std::uint8_t* b = h.data();
    b[4] = static_cast<std::uint8_t>(header.type);
    putLe64(&b[8], header.length);
    putLe32(&b[16], header.payloadCrc);
    if (disc.version >= 2) {
        putLe64(&b[kRecordOffsetField], offset);
        putLe64(&b[kRecordIdentityField], disc.identity);
    }
    // Must be last: it covers all the bytes behind itself, 20 of them in version 1 and 36 in
    // version 2.
    putLe32(&b[0], crc32c({b + 4, h.size - 4}));
    return h;
}

bool decodeRecordHeader(const DiscFormat& disc, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                        RecordHeader& header)
{
    const std::size_t size = disc.recordHeaderSize();
    // The size is tested first, so neither the checksum nor the fields are read past a short span.
    if (bytes.size() < size || getLe<4>(&bytes[0]) != crc32c(bytes.subspan(4, size - 4)))
        return false;
    // Version 2 lets an unknown type through, so that the caller still gets the length to skip it
    // by; callers there must ask knownType() before decoding the payload.
    const auto type = static_cast<RecordType>(bytes[4]);
    if (bytes[4] == 0 || (disc.version == 1 && (!knownType(type) || type == RecordType::HostMeta)))
        return false;
    if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0 || getLe<4>(&bytes[20]) != 0)
        return false;
    // A header written for offset 512 and found at 4,096 fails here although its checksum holds.
    if (disc.version >= 2 &&
        (getLe<8>(&bytes[kRecordOffsetField]) != offset || getLe<8>(&bytes[kRecordIdentityField]) != disc.identity))
        return false;
    // Set only once all checks have passed; a refused header leaves the caller's as it was.
    header.type = type;
    header.length = getLe<8>(&bytes[8]);
    header.payloadCrc = static_cast<std::uint32_t>(getLe<4>(&bytes[16]));
    return true;
}

RecordType typeOf(const MetaRecord& record)
{
    return std::visit(Overloaded{
                          [](const VersionRecord&) { return RecordType::Version; },
                          [](const DirectoryRecord&) { return RecordType::Directory; },
                          [](const DeleteRecord&) { return RecordType::Delete; },
                          [](const AmendRecord&) { return RecordType::Amend; },
                          [](const RenameRecord&) { return RecordType::Rename; },
                          [](const LabelRecord&) { return RecordType::Label; },
                          [](const WithdrawRecord&) { return RecordType::Withdraw; },
                          [](const HostMetaRecord&) { return RecordType::HostMeta; },
                      },
                      record);
}

std::vector<std::uint8_t> encodePayload(const MetaRecord& record)
{
    // The order and widths of the fields below are the disc format: a change must be made in
    // decodePayload too, and would make existing discs unreadable.
    PayloadWriter w;
    std::visit(Overloaded{
                   [&](const VersionRecord& r) {
                       w.path(r.path);
                       w.u32(r.number);
                       w.u8(r.attribute);
                       w.u16(r.time);
                       w.u16(r.date);
                       w.u64(r.size);
                       w.u64(r.dataOffset);
                   },
                   [&](const DirectoryRecord& r) {
                       w.path(r.path);
                       w.u8(r.attribute);
                       w.u16(r.time);
                       w.u16(r.date);
                   },
                   [&](const DeleteRecord& r) { w.path(r.path); },
                   [&](const AmendRecord& r) {
                       w.path(r.path);
                       w.u8(r.attribute);
                       w.u16(r.time);
                       w.u16(r.date);
                   },
                   [&](const RenameRecord& r) {
                       w.path(r.from);
                       w.path(r.to);
                   },
                   [&](const LabelRecord& r) {
                       w.u16(r.time);
                       w.u16(r.date);
                       w.text(r.label);
                   },
                   [&](const WithdrawRecord& r) {
                       w.path(r.path);
                       w.u32(r.number);
                   },
                   [&](const HostMetaRecord& r) {
                       w.u64(r.of);
                       w.u16(r.meta.mode);
                       // The sign survives the cast: -1 is written as eight FF bytes, and the cast
                       // back in decodePayload gives -1 again.
                       w.u64(static_cast<std::uint64_t>(r.meta.seconds));
                       w.u32(r.meta.nanoseconds);
                       w.u8(r.meta.linkTarget.empty() ? HostMetaRecord::File : HostMetaRecord::Link);
                       w.text(r.meta.linkTarget);
                   },
               },
               record);
    return w.take();
}

bool decodePayload(RecordType type, std::span<const std::uint8_t> payload, MetaRecord& record)
{
    // Reads go on after a failure and the record is filled regardless, so when the answer is false
    // its contents may be partly new and must not be used.
    PayloadReader r(payload);
    switch (type) {
    case RecordType::Version: {
        // Most records are versions: one decoded over another reuses its path.
        auto* v = std::get_if<VersionRecord>(&record);
        if (!v)
            v = &record.emplace<VersionRecord>();
        // Every field is read anew, so nothing but the path's storage carries over from the record
        // before.
        r.path(v->path);
        v->number = r.u32();
        v->attribute = r.u8();
        v->time = r.u16();
        v->date = r.u16();
        v->size = r.u64();
        v->dataOffset = r.u64();
        break;
    }
    case RecordType::Directory: {
        DirectoryRecord d;
        d.path = r.path();
        d.attribute = r.u8();
        d.time = r.u16();
        d.date = r.u16();
        record = std::move(d);
        break;
    }
    case RecordType::Delete: record = DeleteRecord{r.path()}; break;
    case RecordType::Amend: {
        AmendRecord a;
        a.path = r.path();
        a.attribute = r.u8();
        a.time = r.u16();
        a.date = r.u16();
        record = std::move(a);
        break;
    }
    case RecordType::Rename: {
        RenameRecord n;
        // Two statements fix the order of the reads: the old path lies before the new one.
        n.from = r.path();
        n.to = r.path();
        record = std::move(n);
        break;
    }
    case RecordType::Label: {
        LabelRecord l;
        l.time = r.u16();
        l.date = r.u16();
        l.label = r.text();
        record = std::move(l);
        break;
    }
    case RecordType::Withdraw: {
        WithdrawRecord x;
        x.path = r.path();
        x.number = r.u32();
        record = std::move(x);
        break;
    }
    case RecordType::HostMeta: {
        HostMetaRecord h;
        h.of = r.u64();
        h.meta.mode = r.u16();
        h.meta.seconds = static_cast<std::int64_t>(r.u64());
        h.meta.nanoseconds = r.u32();
        // Says the same as whether the target is empty, and the two must agree. A payload cut
        // short can still pass the test below, with zeros and an empty target, and is then refused
        // by r.ok() at the end.
        const std::uint8_t kind = r.u8();
        h.meta.linkTarget = r.text();
        // A link's target is never empty, a file has none.
        if (h.meta.mode > HostMeta::kPermissionBits || h.meta.nanoseconds >= 1'000'000'000 ||
            kind != (h.meta.linkTarget.empty() ? HostMetaRecord::File : HostMetaRecord::Link))
            return false;
        record = std::move(h);
        break;
    }
    // A file's bytes have no fields to parse and MetaRecord has no alternative for them.
    case RecordType::Data: return false;
    }
    // Both are needed: ok() catches missing bytes, atEnd() those left over. A Delete of the one
    // name "A" is 01 00 01 00 41; four of these bytes fail the first test, a sixth byte the
    // second.
    return r.ok() && r.atEnd();
}

}  // namespace platform::optical::format
