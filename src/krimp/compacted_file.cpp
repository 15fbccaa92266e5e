/*
 * Moves bytes between a job's files and the codec's ring queues, through one read and one write
 * buffer that the workspace keeps from file to file. When encoding, RefillBytes points the byte
 * queue into the read buffer and FlushCodes packs each two twelve-bit codes into three bytes; when
 * decoding, RefillCodes unpacks them and FlushBytes writes the decoded bytes. PrepareBuffers has
 * to run before each file's first read or write, and FlushWrites after the last write, or the
 * buffered tail stays unwritten. Failed reads come back as -1, while failed writes leave through
 * takeDiskFullPath as a thrown Recovery.
 */
#include "krimp/compacted_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace krimp {

namespace {

std::uint16_t advance(std::uint16_t index, std::uint16_t last)
{
    return index == last ? 0 : index + 1;
}

// The host must grant the size before the heap is asked. The non-throwing new turns a failure into
// false, so the caller can try a smaller size.
bool tryAllocate(Host& host, std::unique_ptr<std::uint8_t[]>& owner, std::size_t size)
{
    if (!host.reserveMemory(size)) {
        return false;
    }
    owner.reset(new (std::nothrow) std::uint8_t[size]);
    return owner != nullptr;
}

// Projects from the ratio so far whether the rest of the output will fit,
// and gives the file up at once when it will not.
void projectSpace(FileJob& job)
{
    const FileBuffers& b = job.space.buffers;
    if (b.totalWritten == 0) {
        return;
    }
    // Counts the bytes ReadWindow has handed out, not those merely buffered; the 1 added keeps the
    // divisor above zero. With 50,000 of 100,000 bytes consumed and 20,000 written, just under
    // 20,000 are still to come.
    const double consumed = static_cast<double>(b.totalRead - b.readCount + b.readPos) + 1;
    const double written = static_cast<double>(b.totalWritten);
    const double toCome = written * static_cast<double>(job.fileSize) / consumed - written;
    if (toCome > static_cast<double>(b.freeSpace)) {
        takeDiskFullPath(job);
    }
}

}  // namespace

bool isCompacted(std::span<const std::uint8_t> firstBytes)
{
    return firstBytes.size() >= 2 && firstBytes[0] == kSignature0 && firstBytes[1] == kSignature1;
}

// Resets the counters for every file but allocates only once. Sizes go down from 20480 by halves
// to 1280, and the first one that yields a read block ends the search.
void PrepareBuffers(FileJob& job)
{
    FileBuffers& b = job.space.buffers;
    b.readCount = b.readPos = b.writeCount = 0;
    b.totalRead = b.totalWritten = 0;
    if (b.readBuffer != nullptr) {
        return;
    }
    std::size_t size = 20480;
    bool haveRead = false;
    bool haveWrite = false;
    for (int attempt = 0; attempt < 5; ++attempt, size /= 2) {
        if (!tryAllocate(job.host, b.readArea, size)) {
            continue;
        }
        haveRead = true;
        if (tryAllocate(job.host, b.writeArea, size)) {
            haveWrite = true;
        } else if (size >= 2048) {
            // Share the read buffer's block: each half keeps 1024 bytes or more.
            size /= 2;
            haveWrite = true;
        } else {
            // Only the 1280 attempt gets here. The read block is given back so that the last try,
            // a pair of 2048 bytes each, starts with nothing held.
            b.readArea.reset();
            haveRead = false;
        }
        break;
    }
    if (!haveRead) {
        size = 2048;
        haveRead = tryAllocate(job.host, b.readArea, size);
        haveWrite = haveRead && tryAllocate(job.host, b.writeArea, size);
    }
    if (!haveRead || !haveWrite) {
        b.readArea.reset();
        b.writeArea.reset();
        job.host.noMemoryForKrimp();
        throw std::logic_error("the host returned from noMemoryForKrimp");
    }
    b.readBuffer = b.readArea.get();
    // Without a block of its own, the write buffer is the upper half of the read block; size was
    // halved above, so a 20480 block gives 10240 to each.
    b.writeBuffer = b.writeArea ? b.writeArea.get() : b.readArea.get() + size;
    b.readCapacity = b.writeCapacity = size;
}

// The window points into the read buffer and holds only until a later call refills it. It can be
// shorter than n before the end of the file: with 480 bytes left in the buffer, a request for 4096
// gets 480. A count of 0 means end of input, -1 a failed read.
Window ReadWindow(FileJob& job, std::size_t n)
{
    FileBuffers& b = job.space.buffers;
    if (b.readPos == b.readCount) {
        const std::int64_t got = job.input->read({b.readBuffer, b.readCapacity});
        if (got < 0) {
            return {nullptr, -1};
        }
        b.readCount = static_cast<std::size_t>(got);
        b.totalRead += b.readCount;
        b.readPos = 0;
    }
    const std::size_t count = std::min(n, b.readCount - b.readPos);
    Window window{b.readBuffer + b.readPos, static_cast<std::int64_t>(count)};
    b.readPos += count;
    return window;
}

// Answers n on success, 0 after a short write and -1 after a failed one. n must not exceed
// writeCapacity, because the copy follows at most one flush and has no check of its own.
std::int64_t WriteBlock(FileJob& job, const std::uint8_t* source, std::size_t n)
{
    projectSpace(job);
    FileBuffers& b = job.space.buffers;
    b.freeSpace -= static_cast<std::int64_t>(n);
    // The old contents go out before the new block is copied: with a capacity of 20480 and 18,000
    // bytes held, a block of 3000 first writes the 18,000 and then waits in the buffer.
    if (b.writeCount + n >= b.writeCapacity) {
        b.totalWritten += b.writeCount;
        const std::int64_t written = job.output->write({b.writeBuffer, b.writeCount});
        if (written < 0) {
            return -1;
        }
        if (static_cast<std::size_t>(written) < b.writeCount) {
            return 0;
        }
        b.writeCount = 0;
    }
    std::memcpy(b.writeBuffer + b.writeCount, source, n);
    b.writeCount += n;
    return static_cast<std::int64_t>(n);
}

// Short and failed writes are treated alike, so a caller that gets control back knows the whole
// block was accepted.
void WriteOrAbort(FileJob& job, const std::uint8_t* source, std::size_t n)
{
    if (WriteBlock(job, source, n) != static_cast<std::int64_t>(n)) {
        takeDiskFullPath(job);
    }
}

void FlushWrites(FileJob& job)
{
    FileBuffers& b = job.space.buffers;
    if (b.writeCount == 0) {
        return;
    }
    if (job.output->write({b.writeBuffer, b.writeCount}) != static_cast<std::int64_t>(b.writeCount)) {
        takeDiskFullPath(job);
    }
    b.totalWritten += b.writeCount;
    b.writeCount = 0;
}

// Never returns. Both files are released before the output is removed, and the host's answer picks
// the Recovery value: 1 for nonzero, 2 for zero.
void takeDiskFullPath(FileJob& job)
{
    job.input.reset();
    job.output.reset();
    job.host.remove(job.outputPath);
    const int answer = job.host.handleDiskFull(job.outputPath);
    throw Recovery{answer != 0 ? 1 : 2};
}

// Empties the queue. A code without a partner and the triples that have not filled the staging
// area stay in the job for the next call. The result is always 0, since write failures are thrown.
int FlushCodes(FileJob& job, CodeQueue& queue)
{
    std::uint8_t* const staging = job.space.areas->staging.data();
    const std::uint16_t* const codes = queue.codes;
    const int last = queue.last;
    const int end = queue.writeIndex;
    int read = queue.readIndex;
    // Counters in locals: the byte stores into the staging area could alias
    // the job's fields and would make the compiler reload them per code.
    bool pending = job.codePending;
    std::uint16_t first = job.pendingCode;
    std::size_t count = job.stagingCount;
    while (read != end) {
        const std::uint16_t code = codes[read];
        read = read == last ? 0 : read + 1;
        if (!pending) {
            first = code;
            pending = true;
            continue;
        }
        // Tested for equality before a triple is stored, which relies on kStagingSize being a
        // multiple of 3.
        if (count == kStagingSize) {
            queue.readIndex = static_cast<std::uint16_t>(read);
            WriteOrAbort(job, staging, kStagingSize);
            count = 0;
        }
        std::uint8_t* triple = staging + count;
        // Codes 0x101 and 0x042 become the bytes 10 10 42 in hex: the middle byte takes the low
        // four bits of the first code and the high four of the second.
        triple[0] = static_cast<std::uint8_t>(first >> 4);
        triple[1] = static_cast<std::uint8_t>((first & 0x0F) << 4 | (code >> 8 & 0x0F));
        triple[2] = static_cast<std::uint8_t>(code);
        count += 3;
        pending = false;
    }
    queue.readIndex = static_cast<std::uint16_t>(read);
    job.codePending = pending;
    job.pendingCode = first;
    job.stagingCount = count;
    return 0;
}

void PutCode(FileJob& job, std::uint16_t code)
{
    CodeQueue& queue = job.codes;
    const std::uint16_t next = advance(queue.writeIndex, queue.last);
    // The queue is full when advancing writeIndex would meet readIndex, as that would look like
    // empty. One flush drains it.
    while (next == queue.readIndex) {
        FlushCodes(job, queue);
    }
    queue.codes[queue.writeIndex] = code;
    queue.writeIndex = next;
}

// Answers a code, kMissingCode when the file has no complete code left, or -1 for a failed read.
// Each triple yields two codes, the second kept in unpackCode for the next call.
int GetCode(FileJob& job)
{
    if (job.unpackPending) {
        job.unpackPending = false;
        return job.unpackCode;
    }
    if (job.endOfInput) {
        return kMissingCode;
    }
    if (job.windowCount - job.windowPos >= 3) {
        const std::uint8_t* triple = job.window + job.windowPos;
        job.windowPos += 3;
        job.streamBytes += 3;
        job.unpackPending = true;
        job.unpackCode = (triple[1] & 0x0F) << 8 | triple[2];
        return triple[0] << 4 | triple[1] >> 4;
    }
    // The triple straddles two windows, or the file ends inside it.
    std::array<std::uint8_t, 3> bytes{};
    std::size_t have = 0;
    while (have < 3) {
        if (job.windowPos == job.windowCount) {
            const Window next = ReadWindow(job, kDecodeWindow);
            if (next.count < 0) {
                return -1;
            }
            if (next.count == 0) {
                job.endOfInput = true;
                break;
            }
            job.window = next.data;
            job.windowCount = static_cast<std::size_t>(next.count);
            job.windowPos = 0;
        }
        // Bytes are copied out one by one because the next ReadWindow may overwrite the buffer
        // that the current window points into.
        bytes[have++] = job.window[job.windowPos++];
    }
    job.streamBytes += have;
    if (have == 0) {
        return kMissingCode;
    }
    // A code is taken only when all of its twelve bits are in the file.
    job.unpackPending = true;
    job.unpackCode = have == 3 ? ((bytes[1] & 0x0F) << 8 | bytes[2]) : kMissingCode;
    // Two bytes hold the first code whole but only four bits of the second; a single byte holds
    // neither.
    return have >= 2 ? (bytes[0] << 4 | bytes[1] >> 4) : kMissingCode;
}

namespace {

// Moves whole triples of the window into the queue, two codes at a time,
// as far as the slots free in one piece allow. True once an end code is
// stored: the decoder reads nothing after it, so the other code of its
// triple may go in with it.
bool UnpackTriples(FileJob& job, CodeQueue& queue)
{
    // The caller makes sure that no second code is pending, and that there is a whole triple and
    // room for two codes, so at least one pair is moved.
    const std::uint8_t* triple = job.window + job.windowPos;
    const std::size_t triples = (job.windowCount - job.windowPos) / 3;
    const auto pairs = static_cast<std::size_t>(contiguousRoom(queue) / 2);
    const std::uint8_t* const end = triple + 3 * std::min(triples, pairs);
    std::uint16_t* codes = queue.codes + queue.writeIndex;
    bool ended = false;
    while (triple != end && !ended) {
        const auto first = static_cast<std::uint16_t>(triple[0] << 4 | triple[1] >> 4);
        const auto second = static_cast<std::uint16_t>((triple[1] & 0x0F) << 8 | triple[2]);
        codes[0] = first;
        codes[1] = second;
        codes += 2;
        triple += 3;
        ended = (first == kEndCode) | (second == kEndCode);
    }
    const auto taken = static_cast<std::size_t>(triple - (job.window + job.windowPos));
    job.windowPos += taken;
    job.streamBytes += taken;
    // A run that fills the last slot ends one past it, and this brings the index back to 0.
    queue.writeIndex = ringIndex(codes - queue.codes, queue.last);
    return ended;
}

}  // namespace

// Fills the queue until it is full or an end code is stored. A failed read gives -1 even if codes
// were stored before it.
int RefillCodes(FileJob& job, CodeQueue& queue)
{
    if (job.progressDigits) {
        job.host.errorStream(std::string(1, job.progressDigit));
        job.progressDigit = job.progressDigit == '9' ? '0' : static_cast<char>(job.progressDigit + 1);
    }
    bool stored = false;
    for (;;) {
        const std::uint16_t next = advance(queue.writeIndex, queue.last);
        if (next == queue.readIndex) {
            return 0;
        }
        // A pending second code has to go out first through GetCode, or the codes would change
        // order. GetCode also serves a single free slot before the wrap and triples split between
        // windows.
        if (!job.unpackPending && job.windowCount - job.windowPos >= 3 && contiguousRoom(queue) >= 2) {
            // Whole triples in the window, and room for both codes of one.
            stored = true;
            if (UnpackTriples(job, queue)) {
                return 0;
            }
            continue;
        }
        int code = GetCode(job);
        if (code == -1) {
            return -1;
        }
        if (code == kMissingCode) {
            // A file that is only a header holds an empty stream. Any other
            // stream that ends before its end code has been cut short: the
            // codes before the cut are decoded, then the decode fails.
            if (job.streamBytes != 0) {
                // Codes stored before the cut are handed over with 0; the next refill finds
                // nothing to store and answers -1.
                return stored ? 0 : -1;
            }
            code = kEndCode;
        }
        queue.codes[queue.writeIndex] = static_cast<std::uint16_t>(code);
        queue.writeIndex = next;
        stored = true;
        if (code == kEndCode) {
            return 0;
        }
    }
}

int RefillBytes(FileJob& job, ByteQueue& queue)
{
    // Asking for at most queue.last bytes keeps writeIndex within the ring and one slot free.
    const Window window = ReadWindow(job, queue.last);
    if (window.count < 0) {
        return -1;
    }
    // The codec reads straight out of the read buffer.
    queue.data = window.data;
    queue.readIndex = 0;
    queue.writeIndex = static_cast<std::uint16_t>(window.count);
    if (window.count == 0) {
        queue.atEnd = true;
    }
    return 0;
}

int FlushBytes(FileJob& job, ByteQueue& queue)
{
    if (queue.readIndex <= queue.writeIndex) {
        if (queue.writeIndex != queue.readIndex) {
            WriteOrAbort(job, queue.data + queue.readIndex, queue.writeIndex - queue.readIndex);
        }
    } else {
        // Wrapped contents go out as two runs: with last 7, readIndex 5 and writeIndex 2, slots 5
        // to 7 are written first, then 0 and 1.
        WriteOrAbort(job, queue.data + queue.readIndex, queue.last + 1u - queue.readIndex);
        if (queue.writeIndex != 0) {
            WriteOrAbort(job, queue.data, queue.writeIndex);
        }
    }
    queue.readIndex = queue.writeIndex;
    return 0;
}

}  // namespace krimp
