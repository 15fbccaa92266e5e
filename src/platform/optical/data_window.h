// A window onto the image's committed bytes for reads that go through it in
// order, read ahead on a thread while the caller works on the bytes before.
#pragma once

#include "platform/optical/read_ahead.h"
#include "platform/optical/volume_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::optical {

// Two buffers of kSize bytes: the one served and the one the thread fills.
// As soon as the caller takes a range from a buffer newly served, the
// thread starts on the next: the records that run past the served buffer's
// end are copied to its front (they were read once already), and the image
// is read on behind them, so that the next range in order lies whole in one
// of the two and the thread has the time the caller takes over a whole
// buffer to fill it. Nothing is ever read at or beyond the limit the caller
// gives (the volume's committed end). The thread also takes the checksum of
// each Data record that lies whole in what it read, so that checking them
// costs the caller nothing more.
class DataWindow {
public:
    static constexpr std::size_t kLargestRange = (4 << 20) + format::kRecordHeaderSize;
    static constexpr std::size_t kGap = 64 << 10;
    // Room for more than the largest range, so that a buffer serves several.
    static constexpr std::size_t kSize = kLargestRange + kGap + (2 << 20);

    DataWindow(int fd, const format::DiscFormat& disc) : readAhead_(fd), fd_(fd), disc_(disc) { }

    // The bytes of the range: from the buffer served, else from the one read
    // ahead (waited for, then served), else read here into the buffer served
    // from the range's start up to the limit. Null when they cannot be read.
    const std::uint8_t* take(std::uint64_t offset, std::size_t length, std::uint64_t limit);
    // The bytes of the range when the buffer served holds them; null when not.
    const std::uint8_t* find(std::uint64_t offset, std::size_t length) const;
    // Starts filling the next buffer, unless it is under way or filled: from
    // the first record that does not lie whole in the buffer served.
    void readAhead(std::uint64_t limit);
    // Waits for a read under way and forgets every byte held.
    void drop();
    // The checksum of the bytes of the Data record at the offset, taken where
    // the buffer served was read ahead; nothing when it was not taken.
    std::optional<std::uint32_t> checksum(std::uint64_t offset) const;
    // Counts the changes of the buffer served: bytes found in it stay as
    // they are while this stays the same.
    std::uint64_t fills() const { return fills_; }

private:
    // The checksum of a Data record's bytes, by the offset of its header.
    struct Checked {
        std::uint64_t offset;
        std::uint32_t crc;
    };
    // The most records of a buffer whose checksums the thread takes.
    static constexpr std::size_t kMaxChecked = 4096;

    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint64_t start = 0;  // the image offset of bytes[0]
        std::size_t size = 0;  // bytes held
        std::uint64_t whole = 0;  // the image offset where the records lying whole from its start end
        std::vector<Checked> checked;  // in image order
    };
    static std::span<std::uint8_t> room(Buffer& buffer, std::size_t size);
    // Walks the records from the buffer's start, one after the other, until
    // one does not lie whole in it; takes the checksums of the Data records
    // on the way when asked.
    void walkRecords(Buffer& buffer, bool checksums) const;

    Buffer served_;
    Buffer ahead_;
    std::size_t aheadAsked_ = 0;  // the bytes the next buffer is to hold, 0 when none is asked
    std::uint64_t fills_ = 0;
    ReadAhead readAhead_;  // after the buffers, so that a read under way ends before they go
    int fd_;
    format::DiscFormat disc_;
};

}  // namespace platform::optical
