// The bytes of a version being written to an optical volume, until the file
// is closed. They are kept where they cost least:
// - in memory while they are few (most files): closing writes the whole
//   version to the image in one write;
// - once they outgrow memory, streamed straight to the volume's tail while
//   they come in order and no other file streams, so that each byte reaches
//   the image once;
// - in a scratch file beside the image otherwise: a write anywhere but at
//   the end of streamed bytes, a cut, another append taking the tail, or a
//   large version opened for writing.
#pragma once

#include "platform/drive.h"
#include "platform/optical/volume.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::optical {

// A nameless host file that goes when it is closed.
class ScratchFile {
public:
    // Made in the folder of the image, on the same file system.
    bool make(const std::string& imagePath);
    // A gap left by a seek reads as zero.
    bool read(std::uint64_t offset, std::span<std::uint8_t> bytes);
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    bool truncate(std::uint64_t size);

private:
    UniqueFd fd_;
};

class PendingData {
public:
    // Bytes beyond memoryLimit leave memory. The memory is taken from the
    // spare buffer and given back to it at the end, so that a run of files
    // reuses one buffer instead of mapping and faulting in fresh pages for
    // each file's bytes.
    PendingData(Volume& volume, std::string imagePath, std::size_t memoryLimit, std::vector<std::uint8_t>& spare);
    ~PendingData();
    PendingData(const PendingData&) = delete;
    PendingData& operator=(const PendingData&) = delete;

    // Starts from the bytes of an existing version.
    Status load(const Version& version);

    std::uint64_t size() const { return size_; }
    // Reads bytes that lie within size().
    Status read(std::uint64_t offset, std::span<std::uint8_t> bytes);
    // Writes at the offset; a gap before it reads as zero.
    Status write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Cuts or extends (with zeros) to the size.
    Status truncate(std::uint64_t size);

    // Records the bytes as the next version of the path.
    Status commit(const DrivePath& path, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                  const HostMeta* host);
    // Gives the bytes up; nothing is recorded.
    void discard();

private:
    enum class Place : std::uint8_t { Memory, Tail, Scratch };

    // Moves the bytes in memory to a stream at the volume's tail.
    Status stream();
    // Moves the bytes to a scratch file.
    Status spill();
    Status fillScratch(const DataSource& source);

    Volume& volume_;
    std::string imagePath_;
    std::size_t memoryLimit_;
    Place place_ = Place::Memory;
    std::vector<std::uint8_t>& spare_;
    std::vector<std::uint8_t> memory_;
    ScratchFile scratch_;
    std::uint64_t size_ = 0;
    // Set when the bytes were lost (the tail was taken and they could not
    // be kept): every later call answers it.
    Status lost_;
};

}  // namespace platform::optical
