// The virtual PC of the platform tests: a machine whose drives live in a
// temporary folder (C: and E: fixed disks, A: numbered diskettes, D: an
// optical volume), the platform store beside them, a recording critical-error
// handler and a console that only counts suspends.
#pragma once

#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/virtual_pc.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace test {

class CountingConsole : public platform::Console {
public:
    bool monochrome() const override { return false; }
    void show(const platform::Cells& cells) override { cells_ = cells; }
    const platform::Cells& shown() const override { return cells_; }
    std::uint16_t readKey() override { return 0x011B; }
    bool keyPending() override { return false; }
    void setCursor(const platform::CursorState& cursor) override { cursor_ = cursor; }
    platform::CursorState cursor() const override { return cursor_; }
    void sound(int, int) override {}
    void suspend() override { ++suspended; }
    void resume() override { ++resumed; }

    // Public so that a test can read them directly. The console is a member of the fixture, which
    // gtest builds anew for each test, so both start at 0.
    int suspended = 0;
    int resumed = 0;

private:
    platform::Cells cells_{};
    platform::CursorState cursor_{};
};

struct CriticalCall {
    int drive;
    int code;
    bool operator==(const CriticalCall&) const = default;
};

// Inline, so the translation units that include this header in one program share one list. SetUp
// empties it, or calls recorded by an earlier test would show up in the next.
inline std::vector<CriticalCall> criticalCalls;
inline void recordCriticalError(int drive, int code)
{
    criticalCalls.push_back({drive, code});
}

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// must tell them apart has to check existence itself.
inline std::string readHostFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeHostFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the content is in the file when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class VirtualPc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart, and the test name
        // separates tests within one. What a killed run with the same name left behind is removed
        // first.
        root = fs::temp_directory_path() /
               ("qelv-platform-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* folder : {"c", "e", "media", "data", "config", "home"})
            fs::create_directories(root / folder);
        // The final 1 replaces values already in the environment, so lookups through these
        // variables lead into the test folder and not into the real home. They are set before
        // install() so that they hold while the machine is installed.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        c = root / "c";
        install();
        criticalCalls.clear();
        platform::dos::installCriticalErrorHandler(recordCriticalError);
        platform::installConsole(&console);
    }

    void TearDown() override
    {
        // Undone before the folder goes: the handler is removed, then a machine without drives
        // replaces the one whose drives point into root. The allocation budget is lifted because a
        // test may have set one.
        platform::dos::removeCriticalErrorHandler();
        platform::installMachine({});
        platform::setAllocationBudget(std::nullopt);
        fs::remove_all(root);
    }

    // (Re)installs the machine, as a new run of the program would.
    void install()
    {
        platform::MachineConfig config;
        config.drives.push_back({'C', platform::DriveKind::Fixed, {(root / "c").string()}, 0});
        config.drives.push_back({'E', platform::DriveKind::Fixed, {(root / "e").string()}, 0});
        config.drives.push_back(
            {'A', platform::DriveKind::Diskette, {(root / "media/disk{n}.img").string()}, platform::kDefaultDisketteSize});
        config.drives.push_back(
            {'D', platform::DriveKind::Optical, {(root / "media/d.vol").string()}, 4 * 1024 * 1024});
        platform::installMachine(config);
    }

    // Writes a whole file through the DOS services.
    void dosWrite(const std::string& path, const std::string& content, std::uint8_t attribute = 0)
    {
        platform::dos::Handle handle = -1;
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_EQ(platform::dos::create(path, attribute, handle), platform::DosError::None) << path;
        std::size_t moved = 0;
        ASSERT_EQ(platform::dos::write(handle, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
                                       moved),
                  platform::DosError::None);
        // Checked apart from the error, as a write that runs out of room can succeed with a short
        // count.
        ASSERT_EQ(moved, content.size());
        ASSERT_EQ(platform::dos::close(handle), platform::DosError::None);
    }

    std::string dosRead(const std::string& path)
    {
        platform::dos::Handle handle = -1;
        // The marker lets a comparison in a test show a failed open, which an empty string would
        // confuse with an empty file.
        if (platform::dos::open(path, platform::OpenMode::Read, handle) != platform::DosError::None)
            return "<not opened>";
        std::string content;
        std::uint8_t buffer[1000];
        std::size_t moved = 0;
        // A count of 0 marks the end. With full reads, 2500 bytes arrive as 1000, 1000 and 500,
        // then 0. An error ends the loop too, and what was read so far is returned.
        while (platform::dos::read(handle, buffer, moved) == platform::DosError::None && moved > 0)
            content.append(reinterpret_cast<char*>(buffer), moved);
        platform::dos::close(handle);
        return content;
    }

    // The names a search finds, in order.
    std::vector<std::string> search(const std::string& pattern, std::uint8_t mask)
    {
        std::vector<std::string> names;
        platform::dos::SearchRecord record;
        // Any error ends the search, whether no more files or a bad path, so an empty result
        // doesn't tell which it was.
        for (auto e = platform::dos::findFirst(pattern, mask, record); e == platform::DosError::None;
             e = platform::dos::findNext(record))
            names.push_back(record.name);
        return names;
    }

    fs::path root;
    fs::path c;
    CountingConsole console;
};

}  // namespace test
