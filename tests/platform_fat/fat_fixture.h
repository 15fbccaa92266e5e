// Shared pieces of the diskette tests: files moved in and out through a
// Drive, and the independent checkers (fsck.fat, mtools) run on the image
// directly.
#pragma once

#include "support/dos_stamps.h"
#include "support/host_commands.h"
#include "support/temp_folder.h"

#include "platform/drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fat_test {

using Bytes = std::vector<std::uint8_t>;

using testsupport::CommandResult;
using testsupport::expectFsckClean;
using testsupport::findProgram;
using testsupport::packedDate;
using testsupport::packedTime;
using testsupport::readHostBytes;
using testsupport::shellQuoted;
using testsupport::TempFolder;
using testsupport::writeHostFile;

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

inline void patchHostFile(const std::string& path, std::uint64_t offset, const Bytes& bytes)
{
    // Opening for both input and output keeps the existing content; output alone would empty the
    // file before the patch.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command with mtools reading images directly (no
// configuration of the user's, no geometry check), stderr joined to stdout.
inline CommandResult run(const std::string& command)
{
    return testsupport::runCommand("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 " + command);
}

// A file of the image copied out by mtools.
inline Bytes mcopyOut(const std::string& image, const std::string& dosPath, const std::string& scratch)
{
    std::filesystem::remove(scratch);
    CommandResult copy =
        run("mcopy -n -i " + shellQuoted(image) + " " + shellQuoted("::" + dosPath) + " " + shellQuoted(scratch));
    EXPECT_EQ(copy.exitCode, 0) << dosPath << ": " << copy.output;
    return readHostBytes(scratch);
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

}  // namespace fat_test
