#include "platform/optical/data_window.h"

#include "platform/optical/crc32c.h"
#include "platform/optical/image_io.h"

#include <algorithm>
#include <utility>

namespace platform::optical {

const std::uint8_t* DataWindow::take(std::uint64_t offset, std::size_t length, std::uint64_t limit)
{
    if (const std::uint8_t* bytes = find(offset, length))
        return bytes;
    // Judged by the bytes asked for, since the thread sets ahead_.size. With start 900 and 1100
    // bytes asked, offset 1500 can take at most 500.
    if (aheadAsked_ != 0 && offset >= ahead_.start && offset - ahead_.start <= aheadAsked_ &&
        length <= aheadAsked_ - (offset - ahead_.start)) {
        readAhead_.wait();
        aheadAsked_ = 0;
        std::swap(served_, ahead_);
        ++fills_;
        // A short read leaves fewer bytes than were asked, so the range can still be missing here.
        return find(offset, length);
    }
    // The thread may still be copying from served_, so it has to end before that buffer is
    // refilled.
    drop();
    if (offset >= limit)
        return nullptr;
    served_.start = offset;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, limit - offset));
    served_.size = readSome(fd_, offset, room(served_, size));
    // The walk takes no checksums here, but it clears those of the old bytes and sets whole for
    // readAhead.
    walkRecords(served_, false);
    return find(offset, length);
}

const std::uint8_t* DataWindow::find(std::uint64_t offset, std::size_t length) const
{
    // Each subtraction follows the comparison that keeps it from wrapping; offset + length could
    // overflow.
    if (offset < served_.start || offset - served_.start > served_.size ||
        length > served_.size - (offset - served_.start))
        return nullptr;
    return served_.bytes.get() + (offset - served_.start);
}

// The thread reads the image on behind the served buffer's end, then copies
// the records that run past that end in front of what it read; the served
// buffer does not change until the thread is waited for.
void DataWindow::readAhead(std::uint64_t limit)
{
    const std::uint64_t end = served_.start + served_.size;
    // With bytes 0 to 1000 served and whole at 900, 100 bytes are carried: the next buffer starts
    // at 900, and the image is read from 1000 into its byte 100.
    const std::size_t carried = static_cast<std::size_t>(end - served_.whole);
    // If everything would be carried, no record lies whole, and the next buffer would start at the
    // same offset again.
    if (aheadAsked_ != 0 || served_.size == 0 || end >= limit || carried == served_.size)
        return;
    const std::size_t read = static_cast<std::size_t>(std::min<std::uint64_t>(kSize - carried, limit - end));
    ahead_.start = served_.whole;
    aheadAsked_ = carried + read;
    const std::span<std::uint8_t> into = room(ahead_, aheadAsked_);
    readAhead_.start(end, into.subspan(carried), [this, carried](std::size_t got) {
        std::copy_n(served_.bytes.get() + (served_.whole - served_.start), carried, ahead_.bytes.get());
        ahead_.size = carried + got;
        walkRecords(ahead_, true);
    });
}

std::optional<std::uint32_t> DataWindow::checksum(std::uint64_t offset) const
{
    // The binary search relies on walkRecords adding entries at rising offsets.
    const auto at = std::lower_bound(served_.checked.begin(), served_.checked.end(), offset,
                                     [](const Checked& c, std::uint64_t o) { return c.offset < o; });
    if (at == served_.checked.end() || at->offset != offset)
        return std::nullopt;
    return at->crc;
}

void DataWindow::drop()
{
    if (aheadAsked_ != 0) {
        readAhead_.wait();
        aheadAsked_ = 0;
    }
    served_.size = 0;
    ++fills_;
}

std::span<std::uint8_t> DataWindow::room(Buffer& buffer, std::size_t size)
{
    if (!buffer.bytes) {
        buffer.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
        buffer.checked.reserve(kMaxChecked);
    }
    return {buffer.bytes.get(), size};
}

void DataWindow::walkRecords(Buffer& buffer, bool checksums) const
{
    buffer.checked.clear();
    const std::uint8_t* bytes = buffer.bytes.get();
    const std::size_t headerSize = disc_.recordHeaderSize();
    std::size_t at = 0;
    while (buffer.size - at >= headerSize) {
        format::RecordHeader header;
        if (!format::decodeRecordHeader(disc_, {bytes + at, headerSize}, buffer.start + at, header) ||
            header.length > buffer.size - at - headerSize)
            break;
        const std::size_t length = static_cast<std::size_t>(header.length);
        if (checksums && header.type == format::RecordType::Data && buffer.checked.size() < kMaxChecked)
            buffer.checked.push_back({buffer.start + at, crc32c({bytes + at + headerSize, length})});
        at += headerSize + length;
    }
    buffer.whole = buffer.start + at;
}

}  // namespace platform::optical
