// The compacted-file format and the buffered file layer under the codec's
// callbacks.
//
// A compacted file:
//   offset 0  0x06 0xFF                      the signature
//   offset 2  time of the plain file's last write, DOS packed, low byte first
//   offset 4  date of the plain file's last write, DOS packed, low byte first
//   offset 6  triples of two 12-bit codes each, first code first, high bits first:
//             byte 0 = first >> 4, byte 1 = (first & 0xF) << 4 | second >> 8,
//             byte 2 = second & 0xFF
// The code stream is the codec's codes followed by two end codes 0; when the
// count is odd the last end code is not written. Nothing else is stored.
#pragma once

#include "krimp/codec.h"
#include "krimp/host.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace krimp {

constexpr std::uint8_t kSignature0 = 0x06;
constexpr std::uint8_t kSignature1 = 0xFF;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kStagingSize = 768;  // 256 triples
constexpr std::size_t kCodeSlots = 512;
constexpr std::size_t kByteArea = 1024;
constexpr std::size_t kDecodeWindow = 768;

// True when the bytes start with the signature.
bool isCompacted(std::span<const std::uint8_t> firstBytes);

// The driver's work areas: allocated on first use and kept for the run.
struct WorkAreas {
    std::array<std::uint8_t, kStagingSize> staging;
    std::array<std::uint16_t, kCodeSlots> codeSlots;
    std::array<std::uint8_t, kByteArea> byteArea;
    CodecTables tables;
};

// The buffered layer's state. The buffers are allocated on the first file
// and kept; every file resets the counters. Each buffer holds at least 1024
// bytes, more than any single write of the layer carries (1023 or 768), so a
// write never has to go around the buffer.
struct FileBuffers {
    std::unique_ptr<std::uint8_t[]> readArea;  // owns the read buffer (and a split write buffer)
    std::unique_ptr<std::uint8_t[]> writeArea;  // owns the write buffer when it has its own block
    std::uint8_t* readBuffer = nullptr;
    std::uint8_t* writeBuffer = nullptr;
    std::size_t readCapacity = 0;
    std::size_t readCount = 0;
    std::size_t readPos = 0;
    std::uint64_t totalRead = 0;
    std::size_t writeCapacity = 0;
    std::size_t writeCount = 0;
    std::uint64_t totalWritten = 0;
    // Free bytes of the target when the file was started, minus every byte
    // handed to the writer since. Signed: a projection is compared with it.
    std::int64_t freeSpace = 0;
};

// What the driver keeps from one file to the next.
struct Workspace {
    std::unique_ptr<WorkAreas> areas;
    FileBuffers buffers;
};

// The way back to the driver's recovery point: 1 = do the file again (room
// has been made), 2 = give the file up.
struct Recovery {
    int value;
};

// One file pair being processed, with the per-file state of the packer and
// the unpacker.
struct FileJob {
    Host& host;
    Workspace& space;
    std::string& outputPath;
    std::unique_ptr<HostFile> input{};
    std::unique_ptr<HostFile> output{};
    std::uint64_t fileSize = 0;  // of the input: the space projection reads it
    bool progressDigits = false;

    // Direction detection.
    std::array<std::uint8_t, kHeaderSize> detected{};
    std::size_t detectedCount = 0;
    char progressDigit = '0';

    // Packer.
    CodeQueue codes{};
    bool codePending = false;
    std::uint16_t pendingCode = 0;
    std::size_t stagingCount = 0;

    // Unpacker.
    const std::uint8_t* window = nullptr;
    std::size_t windowCount = 0;
    std::size_t windowPos = 0;
    bool unpackPending = false;
    int unpackCode = 0;
    bool endOfInput = false;
    std::uint64_t streamBytes = 0;  // bytes of the code stream taken so far
};

// A view into the read buffer.
struct Window {
    std::uint8_t* data = nullptr;
    std::int64_t count = 0;  // -1 after a read error
};

// Allocates the buffers on the first call (asking "No memory for krimp
// option" when even the smallest cannot be had) and resets the counters.
void PrepareBuffers(FileJob& job);

// The next at most n bytes of the input, in place in the read buffer; 0 at
// the end of the file, -1 after a read error.
Window ReadWindow(FileJob& job, std::size_t n);

// Queues n bytes for the output: n, 0 when the file took fewer bytes, -1 on
// a write error.
std::int64_t WriteBlock(FileJob& job, const std::uint8_t* source, std::size_t n);
// WriteBlock, or the disk-full path when it does not take all n bytes.
void WriteOrAbort(FileJob& job, const std::uint8_t* source, std::size_t n);
// Writes what waits in the write buffer, or takes the disk-full path.
void FlushWrites(FileJob& job);
// Closes both files, deletes the output, asks the host, and goes back to the
// recovery point.
[[noreturn]] void takeDiskFullPath(FileJob& job);

// Packing: the codec's flush, and one more code into the queue.
int FlushCodes(FileJob& job, CodeQueue& queue);
void PutCode(FileJob& job, std::uint16_t code);

// Unpacking: the next code; -1 after a read error, kMissingCode when the
// input ended before the code was complete.
constexpr int kMissingCode = -2;
int GetCode(FileJob& job);
int RefillCodes(FileJob& job, CodeQueue& queue);

// The encoder's input and the decoder's output.
int RefillBytes(FileJob& job, ByteQueue& queue);
int FlushBytes(FileJob& job, ByteQueue& queue);

}  // namespace krimp
