// The one seam between the compaction driver and the machine it runs on:
// the file operations it needs and the few dialogs it may have to start.
//
// Three implementations exist or are planned:
// - FileHost (file_host.h): the host's own files, for the `krimp` command;
//   where the program would ask on its screen it says so on the error stream.
// - MemoryHost (memory_host.h): files in memory with a byte budget, for the
//   tests, the fuzz targets and the benchmarks.
// - the program's own, over the DOS services and the disk layer's dialogs.
//   Each operation below names what it stands for there.
//
// Every call comes back with its final outcome only. An implementation over
// DOS makes each open, read, write and close through the retry protocol
// (repeat while the critical-error check answers 1) and lets an abandoned
// operation leave as its exception; the driver lets that exception pass and
// closes what it holds on the way out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace krimp {

// The time and date of a file's last write in DOS packed form:
// time = hours << 11 | minutes << 5 | seconds / 2,
// date = (year - 1980) << 9 | month << 5 | day.
struct FileStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    bool operator==(const FileStamp&) const = default;
};

// An open file. Destroying it closes it.
class HostFile {
public:
    virtual ~HostFile() = default;
    // Bytes read into the buffer (0 at the end of the file), or -1 after a
    // read error.
    virtual std::int64_t read(std::span<std::uint8_t> buffer) = 0;
    // Bytes written: fewer than given when the disk is full, -1 after a
    // write error.
    virtual std::int64_t write(std::span<const std::uint8_t> data) = 0;
    virtual std::uint64_t size() = 0;
    // The time and date of the last write; nothing when they cannot be read.
    virtual std::optional<FileStamp> getTime() = 0;
    // Stamps the file; no write may follow.
    virtual bool setTime(FileStamp stamp) = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Opens the input for reading (DOS: open for reading, retried). Nothing
    // when it cannot be opened; the host has told the user why.
    virtual std::unique_ptr<HostFile> openInput(const std::string& path) = 0;

    // True when a file of that name exists (DOS: an open for reading that
    // succeeds).
    virtual bool exists(const std::string& path) = 0;

    // True when both names lead to one file.
    virtual bool sameFile(const std::string& first, const std::string& second) = 0;

    // Creates the output, empty, with the directories on its path, and opens
    // it for writing (DOS: `createTarget`, then an open for writing). The
    // host may replace the last component of the path with a name the user
    // gives. Nothing when the file is to be skipped; the host has said why.
    virtual std::unique_ptr<HostFile> createTarget(std::string& path) = 0;

    // Deletes a file; a file that is not there is no error.
    virtual void remove(const std::string& path) = 0;

    // Free bytes of the drive the output goes to (DOS: `diskFree` of the
    // operation's target drive).
    virtual std::uint64_t diskFree(const std::string& path) = 0;

    // Lets the machine notice that the medium of the path's drive has been
    // changed (DOS: `touchDrive`).
    virtual void touchDrive(const std::string& path) = 0;

    // The output did not fit and has been deleted (DOS: `handleDiskFull`).
    // 1: room has been made, the file is to be done again; 0: the file is
    // given up. It may also abandon the operation.
    virtual int handleDiskFull(const std::string& path) = 0;

    // Asks the machine's allocation layer for a block of this size; true
    // when it can be had. The driver's blocks are kept for the whole run.
    virtual bool reserveMemory(std::size_t bytes) = 0;

    // Text for the error stream (the driver's messages and progress digits).
    virtual void errorStream(const std::string& text) = 0;

    // The following three end what is going on and must not return.
    // The driver's work areas cannot be had (DOS: the `allocOrFail` report,
    // "Memory full - exit program immediately.", then `abandonOperation`).
    virtual void memoryFull() = 0;
    // The file layer's buffers cannot be had (DOS: the attention tune,
    // "No memory for krimp option" on the main screen, a key, then
    // `abandonOperation`).
    virtual void noMemoryForKrimp() = 0;
    // The driver has printed why it refuses its arguments (DOS:
    // `exitProgram` with exit code 0; the engine's calls never get here).
    virtual void refuseArguments() = 0;
};

}  // namespace krimp
