/*
 * Plays the disk and the allocation layer for the driver out of a map of byte vectors, with
 * counters in place of real limits. The file objects from openInput and createTarget work directly
 * on the map's entries and charge their writes to the host's spaceLeft, which createTarget and
 * remove pay back. Failures are set up beforehand through the host's public fields, and its
 * counters and texts tell afterwards what happened.
 */
#include "krimp/memory_host.h"

#include <algorithm>
#include <cstring>

namespace krimp {

namespace {

// Holds a reference into the map: other entries may come and go without moving this one, but the
// file must not be used once its own entry is removed.
class MemoryFile : public HostFile {
public:
    MemoryFile(MemoryHost& host, MemoryHost::File& file) : host_(host), file_(file) { }

    std::int64_t read(std::span<std::uint8_t> buffer) override
    {
        // The size of the request decides, not the bytes present: with readFailsAt 100, a first
        // read of 64 succeeds and a second fails, as 128 is past 100.
        if (host_.readFailsAt && position_ + buffer.size() > *host_.readFailsAt) {
            return -1;
        }
        const std::size_t count = std::min(buffer.size(), file_.bytes.size() - position_);
        if (count != 0) {
            std::memcpy(buffer.data(), file_.bytes.data() + position_, count);
        }
        position_ += count;
        return static_cast<std::int64_t>(count);
    }

    std::int64_t write(std::span<const std::uint8_t> data) override
    {
        // With spaceLeft 10, a write of 16 appends 10 bytes, leaves 0, counts one short write and
        // returns 10.
        const std::size_t count = std::min<std::uint64_t>(data.size(), host_.spaceLeft);
        host_.spaceLeft -= count;
        host_.shortWrites += count < data.size() ? 1 : 0;
        file_.bytes.insert(file_.bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<std::int64_t>(count);
    }

    std::uint64_t size() override { return file_.bytes.size(); }
    std::optional<FileStamp> getTime() override { return file_.stamp; }

    bool setTime(FileStamp stamp) override
    {
        file_.stamp = stamp;
        return true;
    }

private:
    MemoryHost& host_;
    MemoryHost::File& file_;
    std::size_t position_ = 0;
};

}  // namespace

std::unique_ptr<HostFile> MemoryHost::openInput(const std::string& path)
{
    const auto found = files.find(path);
    if (found == files.end()) {
        errorStream("cannot open " + path + "\n");
        return nullptr;
    }
    return std::make_unique<MemoryFile>(*this, found->second);
}

bool MemoryHost::exists(const std::string& path)
{
    return files.count(path) != 0;
}

bool MemoryHost::sameFile(const std::string& first, const std::string& second)
{
    return first == second && exists(first);
}

std::unique_ptr<HostFile> MemoryHost::createTarget(std::string& path)
{
    if (std::find(uncreatable.begin(), uncreatable.end(), path) != uncreatable.end()) {
        errorStream("cannot create " + path + "\n");
        return nullptr;
    }
    // An existing file is emptied in place: it keeps its memory, so repeated
    // runs in a benchmark do not measure the growth of a fresh buffer.
    File& file = files[path];
    // Bytes put straight into the map were not charged, so emptying such a file lifts spaceLeft
    // above its starting value.
    spaceLeft += file.bytes.size();
    file.bytes.clear();
    return std::make_unique<MemoryFile>(*this, file);
}

void MemoryHost::remove(const std::string& path)
{
    const auto found = files.find(path);
    if (found != files.end()) {
        spaceLeft += found->second.bytes.size();
        files.erase(found);
    }
}

std::uint64_t MemoryHost::diskFree(const std::string&)
{
    return spaceLeft;
}

void MemoryHost::touchDrive(const std::string&)
{
    ++touches;
}

int MemoryHost::handleDiskFull(const std::string& path)
{
    diskFullCalls.push_back(path);
    // The callback gets the host, so it can raise spaceLeft or remove files before it answers 1.
    return onDiskFull(*this, path);
}

bool MemoryHost::reserveMemory(std::size_t bytes)
{
    if (bytes > memoryLeft) {
        return false;
    }
    memoryLeft -= bytes;
    return true;
}

void MemoryHost::errorStream(const std::string& text)
{
    errors += text;
}

void MemoryHost::memoryFull()
{
    throw Ended("Memory full - exit program immediately.");
}

void MemoryHost::noMemoryForKrimp()
{
    throw Ended("No memory for krimp option");
}

void MemoryHost::refuseArguments()
{
    throw Ended("arguments refused");
}

}  // namespace krimp
