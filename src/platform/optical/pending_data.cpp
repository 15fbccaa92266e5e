/*
 * Holds the bytes of a version not yet recorded in one of three places and moves them on as writes
 * demand. Bytes go from memory to the volume's tail or to a scratch file, and from the tail to a
 * scratch file; they don't move back as the data shrinks. Reads, writes, cuts and the final commit
 * branch on the current place, and the size is tracked apart from it. The volume can force a move
 * as well, through the callback handed over when streaming begins, so the place may change between
 * two calls on this object.
 */
#include "platform/optical/pending_data.h"

#include "platform/optical/image_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace platform::optical {

namespace {

// Bounds the memory a copy to a scratch file needs, however large the version is.
constexpr std::size_t kChunk = 1 << 20;

}  // namespace

bool ScratchFile::make(const std::string& imagePath)
{
    // The folder keeps its slash: "/a/b.img" gives "/a/", while a bare "b.img" gives ".".
    const std::size_t slash = imagePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : imagePath.substr(0, slash + 1);
    fd_.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_.valid()) {
        // Where an unnamed file can't be opened, a named one is made and unlinked at once; the
        // open descriptor keeps its bytes reachable. mkostemp writes the chosen name into the
        // string, so unlink gets the real one.
        std::string name = folder + "/.qelv-scratch-XXXXXX";
        fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (fd_.valid())
            ::unlink(name.c_str());
    }
    return fd_.valid();
}

bool ScratchFile::read(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    return readFully(fd_.get(), offset, bytes);
}

bool ScratchFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    return writeFully(fd_.get(), offset, {bytes});
}

bool ScratchFile::truncate(std::uint64_t size)
{
    return ::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0;
}

PendingData::PendingData(Volume& volume, std::string imagePath, std::size_t memoryLimit,
                         std::vector<std::uint8_t>& spare)
    : volume_(volume), imagePath_(std::move(imagePath)), memoryLimit_(memoryLimit), spare_(spare)
{
    // The swap leaves the spare empty, so a second object made meanwhile grows its own buffer.
    // Clearing drops the old bytes but keeps the capacity.
    memory_.swap(spare_);
    memory_.clear();
}

PendingData::~PendingData()
{
    discard();
    // Of the two buffers the larger stays as the spare.
    if (memory_.capacity() > spare_.capacity())
        memory_.swap(spare_);
}

Status PendingData::load(const Version& version)
{
    const DataSource source = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        std::size_t moved = 0;
        const Status s = volume_.readData(version, offset, bytes, moved);
        // A short read counts as a fault, since the caller would otherwise take unfilled bytes for
        // data.
        return s.ok() && moved != bytes.size() ? Status::hardware(CriticalError::ReadFault) : s;
    };
    // Set before the copy, because fillScratch runs up to size_.
    size_ = version.size;
    if (size_ <= memoryLimit_) {
        memory_.resize(size_);
        return size_ == 0 ? Status::done() : source(0, memory_);
    }
    return fillScratch(source);
}

Status PendingData::read(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    // Must come first: after a loss the place reads Memory but the buffer is empty, and the copy
    // below would run past it.
    if (!lost_.ok())
        return lost_;
    switch (place_) {
    case Place::Memory:
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
        return Status::done();
    case Place::Tail: return volume_.readStreamed(offset, bytes);
    case Place::Scratch: break;
    }
    return scratch_.read(offset, bytes) ? Status::done() : Status::hardware(CriticalError::ReadFault);
}

Status PendingData::write(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (!lost_.ok())
        return lost_;
    const std::uint64_t end = offset + bytes.size();
    // With a limit of 1048576 and 1048000 bytes held, appending 4096 ends at 1052096, so the bytes
    // leave memory.
    const bool appends = offset == size_;
    if (place_ == Place::Memory && end <= memoryLimit_) {
        // Reserving the whole limit at once spares repeated reallocation as small writes arrive.
        if (memory_.capacity() < end)
            memory_.reserve(memoryLimit_);
        if (appends) {
            memory_.insert(memory_.end(), bytes.begin(), bytes.end());
        } else {
            // Taking the larger end keeps what lies behind an overwrite: with 100 bytes held, 10
            // written at 20 leave 100, and 10 written at 150 make 160 with zeros from 100 to 149.
            memory_.resize(std::max<std::uint64_t>(size_, end));
            std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        size_ = memory_.size();
        return Status::done();
    }
    // Bytes that come in order take the tail when no other file streams;
    // any other write needs a file it can go back into.
    Status s = Status::done();
    // Either move changes place_, which is why it is tested again below; bytes already in a
    // scratch file skip both.
    if (place_ == Place::Memory && appends && !volume_.streaming())
        s = stream();
    else if (place_ == Place::Memory || (place_ == Place::Tail && !appends))
        s = spill();
    if (!s.ok())
        return s;
    if (place_ == Place::Tail)
        s = volume_.appendData(bytes);
    else if (!scratch_.write(offset, bytes))
        s = Status::hardware(CriticalError::WriteFault);
    if (!s.ok())
        return s;
    // Grows once the write has succeeded, so a failed one leaves the size as it was.
    size_ = std::max(size_, end);
    return Status::done();
}

Status PendingData::truncate(std::uint64_t size)
{
    if (!lost_.ok())
        return lost_;
    if (size == size_)
        return Status::done();
    if (place_ == Place::Memory && size <= memoryLimit_) {
        memory_.resize(size);
        size_ = size;
        return Status::done();
    }
    // Streamed bytes can't be cut in place, and an extension past the limit doesn't fit in memory.
    if (place_ != Place::Scratch)
        if (Status s = spill(); !s.ok())
            return s;
    if (!scratch_.truncate(size))
        return Status::hardware(CriticalError::WriteFault);
    size_ = size;
    return Status::done();
}

Status PendingData::commit(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                           const HostMeta* host)
{
    if (!lost_.ok())
        return lost_;
    switch (place_) {
    case Place::Memory: return volume_.appendVersion(path, attribute, time, date, memory_, host);
    case Place::Tail:
        // Set before finishing, so that the discard in the destructor doesn't drop a stream this
        // object no longer owns.
        place_ = Place::Memory;  // the stream ends here, recorded or not
        return volume_.finishVersion(path, attribute, time, date, host);
    case Place::Scratch: break;
    }
    return volume_.appendVersion(
        path, attribute, time, date, size_,
        [this](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            return scratch_.read(offset, bytes) ? Status::done() : Status::hardware(CriticalError::ReadFault);
        },
        host);
}

// A recorded loss stays: lost_ is not reset here.
void PendingData::discard()
{
    if (place_ == Place::Tail)
        volume_.dropData();
    place_ = Place::Memory;
    memory_.clear();
    size_ = 0;
}

Status PendingData::stream()
{
    // Should another append take the tail, the bytes streamed so far move to
    // a scratch file and the writes go on there.
    if (Status s = volume_.beginData([this] { spill(); }); !s.ok())
        return s;
    if (Status s = volume_.appendData(memory_); !s.ok()) {
        volume_.dropData();  // the bytes are still in memory
        return s;
    }
    // Changed after the append succeeds, so on failure the buffer is still the valid copy.
    place_ = Place::Tail;
    memory_.clear();
    return Status::done();
}

Status PendingData::spill()
{
    // Remembered up front, because a successful fillScratch sets place_ to Scratch.
    const bool streamed = place_ == Place::Tail;
    const Status s = fillScratch([this, streamed](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (streamed)
            return volume_.readStreamed(offset, bytes);
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
        return Status::done();
    });
    if (streamed) {
        // Dropped after the copy, which reads from the tail.
        volume_.dropData();
        if (!s.ok()) {
            // The tail is given up whatever happened: bytes not kept are lost.
            place_ = Place::Memory;
            // The buffer was emptied when streaming began, so no other copy exists. A failed move
            // out of memory loses nothing and sets no such mark.
            lost_ = s;
        }
    }
    if (s.ok())
        memory_.clear();
    return s;
}

// Copies size_ bytes in chunks: 2.5 MiB goes as 1, 1 and 0.5 MiB. The place changes after the last
// chunk, so the source stays the current place if a step fails.
Status PendingData::fillScratch(const DataSource& source)
{
    if (!scratch_.make(imagePath_))
        return Status::hardware(CriticalError::WriteFault);
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t done = 0; done < size_; done += chunk.size()) {
        chunk.resize(std::min<std::uint64_t>(kChunk, size_ - done));
        if (Status s = source(done, chunk); !s.ok())
            return s;
        if (!scratch_.write(done, chunk))
            return Status::hardware(CriticalError::WriteFault);
    }
    place_ = Place::Scratch;
    return Status::done();
}

}  // namespace platform::optical
