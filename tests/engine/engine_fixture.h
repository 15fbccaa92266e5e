// A small virtual PC for the engine's tests: fixed disks C: and E: on
// temporary folders, an optical drive D: on a volume image, a diskette
// drive A: with two formatted 360K diskettes (the media key swaps them),
// the virtual console, and the program's handlers installed.
#pragma once

#include "support/virtual_console.h"

#include "platform/dos/dos.h"
#include "platform/machine/machine_config.h"
#include "platform/bios_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace enginetest {

namespace fs = std::filesystem;

using testsupport::Outcome;
using testsupport::run;

// A DOS packed date and time.
constexpr std::uint16_t packedDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t packedTime(int hour, int minute, int second)
{
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The machine, with extra drives (an extra spec replaces one of the same
    // letter).
    void installDrives(const std::vector<platform::DriveSpec>& extra = {});

    fs::path hostFolder(char letter) const { return root_ / std::string(1, static_cast<char>(letter + 32)); }
    fs::path diskette(int n) const { return root_ / ("a" + std::to_string(n) + ".img"); }
    fs::path root() const { return root_; }

    // A host file on a fixed disk (relative path with '/'), `size` bytes of
    // a pattern, or the given content.
    void makeFile(char letter, const std::string& relative, std::size_t size);
    void makeFile(char letter, const std::string& relative, const std::string& content);
    // Writes a file through the DOS services (on any drive) with a stamp.
    void writeDosFile(const std::string& path, const std::string& content, std::uint16_t date = 0,
                      std::uint16_t time = 0, std::uint8_t attribute = 0);
    // The content of a file through the DOS services; nothing when it cannot
    // be opened.
    std::optional<std::string> readDosFile(const std::string& path);
    std::uint16_t dosAttribute(const std::string& path);
    std::pair<std::uint16_t, std::uint16_t> dosStamp(const std::string& path);  // date, time

    // Dialog row k (k rows below the message origin), the log line, and any
    // screen text, without trailing blanks.
    std::string dialogRow(int k) const { return screenText(10 + k, 12, 51); }
    std::string logLine() const { return screenText(20, 15, 51); }
    std::string screenText(int row, int column, int width) const;
    // True when any row of the display holds the text.
    bool screenHas(const std::string& text) const;

    testsupport::VirtualConsole console;

private:
    fs::path root_;
};

// Tests of whole operations: a Backup of all files unless the test sets
// otherwise.
class OperationTestBase : public EngineTest {
protected:
    void SetUp() override;

    // runOperation, as the main loop calls it.
    Outcome operation();
};

}  // namespace enginetest
