// Compacted versions served expanded, as a Retrieve gives them: the KRIMP
// driver's decode of a version's bytes, read through the volume.
#pragma once

#include "krimp/compacted_file.h"
#include "platform/optical/volume.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace mount {

using platform::optical::Version;
using platform::optical::Volume;

// Whether a version whose first bytes these are is expanded by a Retrieve:
// it starts with the signature and holds at least the compacted header.
bool isCompactedVersion(const Version& version, std::span<const std::uint8_t> firstBytes);

// The size of a compacted version expanded: one whole decode that keeps no
// byte. Nothing when the decode fails (bytes that fail their checksum, a
// stream cut short or one naming a code that does not exist).
std::optional<std::uint64_t> expandedSize(Volume& volume, const Version& version, krimp::Workspace& space);

// One open compacted version, expanded as it is read. The decoder cannot
// stop in the middle and go on later, so it runs on a thread of its own
// that takes turns with the reader: it runs only while a read waits for its
// bytes and parks once the read has them, keeping what it expanded beyond.
// One of the two runs at a time, so the volume sees one caller, as before.
// A read before the bytes kept starts the decode again from the beginning
// (reads through a file come in order, so that is rare).
class ExpandedStream {
public:
    ExpandedStream(Volume& volume, const Version& version);
    ~ExpandedStream();
    ExpandedStream(const ExpandedStream&) = delete;
    ExpandedStream& operator=(const ExpandedStream&) = delete;

    // Fills the bytes from the offset of the expanded stream; the bytes
    // moved, short at its end, or -EIO when the decode failed before them.
    long read(std::uint64_t offset, std::span<std::uint8_t> bytes);

private:
    struct Stopped { };

    void start();
    void stop();
    void decode();
    // The decoder's output: serves the waiting read from the piece, keeps
    // the rest, and parks once the read is served.
    void take(std::span<const std::uint8_t> piece);
    // The bytes kept that lie at the offset, into the bytes; how many.
    std::size_t fromKept(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

    Volume& volume_;
    const Version version_;
    krimp::Workspace space_;
    std::thread decoder_;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool decoding_ = false;  // the decoder's turn
    bool stopping_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::uint64_t produced_ = 0;  // bytes expanded so far
    std::vector<std::uint8_t> kept_;  // the last of them, from keptAt_ to produced_
    std::uint64_t keptAt_ = 0;
    // The read waiting for the decoder: its bytes from wantedAt_, filled_ of them filled.
    std::span<std::uint8_t> wanted_;
    std::uint64_t wantedAt_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace mount
