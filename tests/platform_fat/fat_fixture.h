// Shared pieces of the diskette tests: a temporary folder, files moved in and
// out through a Drive, and the independent checkers (fsck.fat, mtools) run
// on the image directly.
#pragma once

#include "platform/drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fat_test {

using Bytes = std::vector<std::uint8_t>;

// Provides the tools the test files share. TempDir gives a test a folder of its own, pattern makes
// content that can be made again for comparison, and the host-file helpers read, write or patch an
// image from outside the drive. writeFile and readFile go through the Drive interface, while run
// starts a shell command on which the fsck and mcopy checks are built. Content can thus go in by
// one route and be checked by another.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the text must be a writable string
        // and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qelv-fat-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Everything made in the folder goes with it, so the object must outlive whatever still uses
    // an image there.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The same size and seed give the same bytes, so tests can rebuild content and need not keep it.
// For seed 0, x starts at 1, becomes 0x41C67EA6, and the first byte is 0xC6. A longer pattern
// starts with the shorter one of the same seed.
inline Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after very few
        // steps.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

inline Bytes readHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeHostFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void patchHostFile(const std::string& path, std::uint64_t offset, const Bytes& bytes)
{
    // Opening for both input and output keeps the existing content; output alone would empty the
    // file before the patch.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
    // Stays -1 when the command could not be started or was ended by a signal.
    int status = -1;
    std::string output;
};

// Runs a shell command with mtools reading images directly (no
// configuration of the user's, no geometry check), stderr joined to stdout.
inline CommandResult run(const std::string& command)
{
    // The variables apply to the first simple command and the redirection to the last, so pass one
    // command without pipes or semicolons.
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 " + command + " 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, n);
    // The output is read to its end first, so the command cannot block on a full pipe while pclose
    // waits for it.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Inside single quotes the shell treats nothing as special except the quote itself, which is
// closed, escaped and reopened: a'b becomes 'a'\''b'.
inline std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline void expectFsckClean(const std::string& image)
{
    // With -n the checker changes nothing, so it cannot repair the damage a test should report.
    CommandResult fsck = run("fsck.fat -n " + shellQuoted(image));
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// A file of the image copied out by mtools.
inline Bytes mcopyOut(const std::string& image, const std::string& dosPath, const std::string& scratch)
{
    // Removing the old copy keeps a failed mcopy from passing off the previous file's bytes as
    // this one's.
    std::filesystem::remove(scratch);
    CommandResult copy = run("mcopy -n -i " + shellQuoted(image) + " " + shellQuoted("::" + dosPath) + " " + shellQuoted(scratch));
    EXPECT_EQ(copy.status, 0) << dosPath << ": " << copy.output;
    return readHostFile(scratch);
}

inline void writeFile(platform::Drive& drive, const platform::DrivePath& path, const Bytes& bytes)
{
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive.create(path, 0, file).ok());
    std::size_t moved = 0;
    ASSERT_TRUE(file->write(bytes, moved).ok());
    // A write to a full disk can succeed with fewer bytes, so success alone does not prove that
    // the content is there. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(moved, bytes.size());
    ASSERT_TRUE(file->close().ok());
}

inline Bytes readFile(platform::Drive& drive, const platform::DrivePath& path)
{
    std::unique_ptr<platform::OpenFile> file;
    platform::Status opened = drive.open(path, platform::OpenMode::Read, file);
    EXPECT_TRUE(opened.ok()) << "DOS error " << int(opened.error);
    if (!opened.ok())
        return {};
    Bytes bytes;
    // 7000 is 13 sectors and 344 bytes, so reads of longer files start and stop in the middle of
    // sectors.
    std::uint8_t chunk[7000];
    std::size_t moved = 0;
    do {
        EXPECT_TRUE(file->read(chunk, moved).ok());
        bytes.insert(bytes.end(), chunk, chunk + moved);
    } while (moved > 0);
    EXPECT_TRUE(file->close().ok());
    return bytes;
}

inline std::uint16_t packDate(int year, int month, int day)
{
    // Seven bits of year from 1980, four of month, five of day: 2010-06-07 is 30, 6 and 7, or
    // 0x3CC7. Years outside 1980 to 2107 do not fit.
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

inline std::uint16_t packTime(int hour, int minute, int second)
{
    // Seconds are kept in steps of two, so an odd second is rounded down: 08:09:10 becomes 8, 9
    // and 5, or 0x4125.
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace fat_test
