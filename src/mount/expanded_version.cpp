/*
 * Runs the krimp decoder on a version of the disc, either once through to count its expanded bytes
 * or as a stream that serves reads at an offset. The decoder pushes its output, while a read
 * pulls, so each stream runs the decode on a thread of its own and the two take turns through
 * decoding_ under one mutex. The decoder moves only while a read waits for it, and is otherwise
 * parked in take or finished. The volume is therefore not used by a stream's thread between reads.
 * Going backwards past the kept bytes means a new decode from the start.
 */
#include "mount/expanded_version.h"

#include "krimp/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace mount {

namespace {

// The compacted version's bytes, read through the volume: the first read
// checks them against their checksum, and bytes that fail it are an input
// error of the decode.
class VersionInput : public krimp::HostFile {
public:
    VersionInput(Volume& volume, const Version& version) : volume_(volume), version_(version) { }

    // Each call goes on where the last one stopped, and at_ advances by what was really moved.
    std::int64_t read(std::span<std::uint8_t> buffer) override
    {
        std::size_t moved = 0;
        if (!volume_.readData(version_, at_, buffer, moved).ok())
            return -1;
        at_ += moved;
        return static_cast<std::int64_t>(moved);
    }
    std::int64_t write(std::span<const std::uint8_t>) override { return -1; }
    std::uint64_t size() override { return version_.size; }
    std::optional<krimp::FileStamp> getTime() override { return krimp::FileStamp{version_.time, version_.date}; }
    bool setTime(krimp::FileStamp) override { return false; }

private:
    Volume& volume_;
    const Version version_;
    std::uint64_t at_ = 0;
};

using Sink = std::function<void(std::span<const std::uint8_t>)>;

// The expanded bytes, handed to the sink as the driver writes them.
class ExpandedOutput : public krimp::HostFile {
public:
    // Only a reference to the sink is kept, so the sink must outlive the decode; both callers hold
    // theirs until decodeVersion returns.
    explicit ExpandedOutput(const Sink& sink) : sink_(sink) { }

    std::int64_t read(std::span<std::uint8_t>) override { return -1; }
    std::int64_t write(std::span<const std::uint8_t> data) override
    {
        sink_(data);
        return static_cast<std::int64_t>(data.size());
    }
    std::uint64_t size() override { return 0; }
    std::optional<krimp::FileStamp> getTime() override { return std::nullopt; }
    bool setTime(krimp::FileStamp) override { return true; }

private:
    const Sink& sink_;
};

// The driver's machine for a decode into memory: no files to name, no
// dialogs, no messages (the decode's result says all the view needs).
class DecodeHost : public krimp::Host {
public:
    // Opening and creating files can answer null because decodeVersion puts the input and output
    // into the job itself.
    std::unique_ptr<krimp::HostFile> openInput(const std::string&) override { return nullptr; }
    bool exists(const std::string&) override { return false; }
    bool sameFile(const std::string&, const std::string&) override { return false; }
    std::unique_ptr<krimp::HostFile> createTarget(std::string&) override { return nullptr; }
    void remove(const std::string&) override { }
    std::uint64_t diskFree(const std::string&) override { return std::numeric_limits<std::uint64_t>::max(); }
    void touchDrive(const std::string&) override { }
    int handleDiskFull(const std::string&) override { return 0; }
    bool reserveMemory(std::size_t) override { return true; }
    void errorStream(const std::string&) override { }
    void memoryFull() override { throw std::bad_alloc(); }
    void noMemoryForKrimp() override { throw std::bad_alloc(); }
    void refuseArguments() override { throw std::logic_error("the decode takes no arguments"); }
};

// Decodes the version into the sink; true when the whole stream decoded.
bool decodeVersion(Volume& volume, const Version& version, krimp::Workspace& space, const Sink& sink)
{
    DecodeHost host;
    std::string outputPath;
    krimp::FileJob job{host, space, outputPath};
    job.input = std::make_unique<VersionInput>(volume, version);
    job.output = std::make_unique<ExpandedOutput>(sink);
    job.fileSize = version.size;
    // The work areas are made on the first decode and stay in the workspace, so later decodes with
    // it use them again. Two decodes must not share a workspace at the same time.
    if (!space.areas)
        space.areas = std::make_unique<krimp::WorkAreas>();
    krimp::PrepareBuffers(job);
    space.buffers.freeSpace = std::numeric_limits<std::int64_t>::max() / 2;
    try {
        return krimp::DecodeFile(job) == 0;
    } catch (const krimp::Recovery&) {
        return false;  // an output the driver gave up: never a whole stream
    }
}

}  // namespace

bool isCompactedVersion(const Version& version, std::span<const std::uint8_t> firstBytes)
{
    return version.size >= krimp::kHeaderSize && krimp::isCompacted(firstBytes);
}

// Decodes the whole version and stores none of it. A decode that fails gives nothing, even if
// pieces were already counted.
std::optional<std::uint64_t> expandedSize(Volume& volume, const Version& version, krimp::Workspace& space)
{
    std::uint64_t size = 0;
    const Sink count = [&size](std::span<const std::uint8_t> piece) { size += piece.size(); };
    if (!decodeVersion(volume, version, space, count))
        return std::nullopt;
    return size;
}

ExpandedStream::ExpandedStream(Volume& volume, const Version& version) : volume_(volume), version_(version)
{ }

ExpandedStream::~ExpandedStream()
{
    // Destroying a std::thread that is still joinable ends the program, so the decoder has to be
    // joined first.
    stop();
}

void ExpandedStream::start()
{
    // Set without the lock, as no decoder runs at this point: read calls stop first.
    produced_ = keptAt_ = 0;
    kept_.clear();
    ended_ = failed_ = stopping_ = decoding_ = false;
    decoder_ = std::thread([this] { decode(); });
}

void ExpandedStream::stop()
{
    if (!decoder_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        turn_.notify_all();
    }
    // Joined after the lock is released, since the decoder needs the mutex to wake and see
    // stopping_. After the join the thread is no longer joinable, which makes the next read start
    // afresh.
    decoder_.join();
}

void ExpandedStream::decode()
{
    {
        std::unique_lock lock(mutex_);
        // Waits for the first request, so that wanted_ is set before any piece reaches take.
        turn_.wait(lock, [this] { return decoding_ || stopping_; });
        if (stopping_)
            return;
    }
    bool whole = false;
    try {
        whole = decodeVersion(volume_, version_, space_, [this](std::span<const std::uint8_t> piece) { take(piece); });
    } catch (const Stopped&) {
        return;
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    failed_ = !whole;
    // Hands the turn back even if the request is not filled; the waiting read then returns what it
    // got, or EIO after a failed decode.
    decoding_ = false;
    turn_.notify_all();
}

// Runs on the decoder's thread for each piece. For 1000 bytes wanted at 5000 and pieces of 4096,
// the first piece is dropped; from the second, 904 bytes are skipped and 1000 copied, and the
// other 2192 are kept with keptAt_ at 6000.
void ExpandedStream::take(std::span<const std::uint8_t> piece)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t at = produced_;
    produced_ += piece.size();
    const std::uint64_t next = wantedAt_ + filled_;  // the next byte the read wants
    if (produced_ <= next) {
        kept_.clear();
        keptAt_ = produced_;
        return;
    }
    const std::size_t from = static_cast<std::size_t>(std::max(at, next) - at);
    const std::size_t n = std::min(piece.size() - from, wanted_.size() - filled_);
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(from), n,
                wanted_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += n;
    if (filled_ < wanted_.size()) {
        kept_.clear();
        keptAt_ = produced_;
        return;
    }
    // The rest must be copied before parking, because the read returns and later reads take their
    // bytes from here. kept_ always covers keptAt_ up to produced_.
    kept_.assign(piece.begin() + static_cast<std::ptrdiff_t>(from + n), piece.end());
    keptAt_ = at + from + n;
    decoding_ = false;
    turn_.notify_all();
    turn_.wait(lock, [this] { return decoding_ || stopping_; });
    // The exception is the way out of the middle of a decode; decode catches it and ends the
    // thread.
    if (stopping_)
        throw Stopped{};
}

// Gives 0 when the offset lies outside the kept bytes. They are not used up, so the same range can
// be read again.
std::size_t ExpandedStream::fromKept(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    if (offset < keptAt_ || offset >= produced_)
        return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), produced_ - offset));
    std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(offset - keptAt_), n, bytes.begin());
    return n;
}

long ExpandedStream::read(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    // Output before keptAt_ is gone and the decoder cannot go back. An offset further on needs no
    // restart: take drops the pieces in between.
    if (!decoder_.joinable() || offset < keptAt_) {
        stop();
        start();
    }
    std::unique_lock lock(mutex_);
    std::size_t moved = fromKept(offset, bytes);
    if (moved < bytes.size() && !ended_) {
        wanted_ = bytes.subspan(moved);
        wantedAt_ = offset + moved;
        filled_ = 0;
        decoding_ = true;
        turn_.notify_all();
        turn_.wait(lock, [this] { return !decoding_; });
        moved += filled_;
        // The span points into the caller's buffer, which must not be used after this call
        // returns.
        wanted_ = {};
    }
    // A request that the kept bytes fill whole still succeeds after a failed decode; one that runs
    // past them gives EIO. After a whole decode a short count, or 0, marks the end.
    if (moved < bytes.size() && failed_)
        return -EIO;
    return static_cast<long>(moved);
}

}  // namespace mount
