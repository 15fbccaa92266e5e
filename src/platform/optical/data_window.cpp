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
    if (aheadAsked_ != 0 && offset >= ahead_.start && offset - ahead_.start <= aheadAsked_ &&
        length <= aheadAsked_ - (offset - ahead_.start)) {
        ahead_.size = readAhead_.wait();
        aheadAsked_ = 0;
        std::swap(served_, ahead_);
        ++fills_;
        return find(offset, length);
    }
    drop();
    if (offset >= limit)
        return nullptr;
    served_.checked.clear();
    served_.start = offset;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, limit - offset));
    served_.size = readSome(fd_, offset, room(served_, size));
    return find(offset, length);
}

const std::uint8_t* DataWindow::find(std::uint64_t offset, std::size_t length) const
{
    if (offset < served_.start || offset - served_.start > served_.size ||
        length > served_.size - (offset - served_.start))
        return nullptr;
    return served_.bytes.get() + (offset - served_.start);
}

void DataWindow::readAheadFrom(std::uint64_t offset, std::uint64_t limit)
{
    if (aheadAsked_ != 0 || offset >= limit || served_.start + served_.size - offset >= kShortTail)
        return;
    ahead_.start = offset;
    aheadAsked_ = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, limit - offset));
    readAhead_.start(offset, room(ahead_, aheadAsked_), [this](std::size_t got) {
        ahead_.size = got;
        checksumRecords(ahead_);
    });
}

std::optional<std::uint32_t> DataWindow::checksum(std::uint64_t offset) const
{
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

void DataWindow::checksumRecords(Buffer& buffer)
{
    buffer.checked.clear();
    const std::uint8_t* bytes = buffer.bytes.get();
    for (std::size_t at = 0; buffer.size - at >= format::kRecordHeaderSize && buffer.checked.size() < kMaxChecked;) {
        const std::span<const std::uint8_t, format::kRecordHeaderSize> headerBytes(bytes + at,
                                                                                   format::kRecordHeaderSize);
        format::RecordHeader header;
        if (!format::decodeRecordHeader(headerBytes, header) ||
            header.length > buffer.size - at - format::kRecordHeaderSize)
            return;
        const std::size_t length = static_cast<std::size_t>(header.length);
        if (header.type == format::RecordType::Data)
            buffer.checked.push_back({buffer.start + at, crc32c({bytes + at + format::kRecordHeaderSize, length})});
        at += format::kRecordHeaderSize + length;
    }
}

}  // namespace platform::optical
