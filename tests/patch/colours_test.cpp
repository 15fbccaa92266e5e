#include "patch/patch_fixture.h"

#include "patch/colours.h"
#include "patch/program_file.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"
#include "state/critical.h"
#include "ui/color_table.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace patchtest {
namespace {

patch::ColourEntries shippedTable()
{
    patch::ColourEntries table;
    for (int i = 0; i < ui::kColorEntryCount; ++i)
        table[i] = ui::colorEntry(i);
    return table;
}

class ColourTest : public PatchTest {
protected:
    fs::path writeColours(std::string_view text)
    {
        const fs::path path = folder_ / "colours.txt";
        writeHostFile(path, text);
        return path;
    }

    Ending patchColours(const fs::path& colours)
    {
        return run([&] { patch::PatchColours(program_.string(), colours.string()); });
    }

    // The 34 bytes behind the marker in the program file.
    std::string tableInFile()
    {
        const std::string file = readHostFile(program_);
        return file.substr(file.find(patch::colourMarker()) + 12, ui::kColorEntryCount);
    }
};

struct ColourCase {
    const char* file;
    std::map<int, std::uint8_t> changed;  // entries that differ from the shipped table
    int settings;  // the valid lines
};

TEST_F(ColourTest, ColourFileLines)
{
    const std::vector<ColourCase> cases = {
        // The background loses its top bit: white (15) becomes light grey.
        {"colormainbody white blue\n", {{ui::COLORMAINBODY, 0x71}}, 1},
        {"MONOTREE BLACK LIGHTGREY\n", {{ui::MONOTREE, 0x07}}, 1},
        {"COLORWINDOW YELLOW BLUE\n", {{ui::COLORWINDOW, 0x61}}, 1},
        {"COLORTREE BLUE\n", {}, 0},  // two words: the missing colour is empty
        {"COLORTREE BLUE NAVY\n", {}, 0},
        {"BLUE COLORTREE RED\n", {}, 0},  // a colour name is no entry name
        {"NOTANENTRY RED BLUE\n", {}, 0},
        {"COLORTREE red BLUE and more words\r\n", {{ui::COLORTREE, 0x41}}, 1},
        {"\tMonoInvCurPathTree   Cyan\tLightMagenta", {{ui::MONOINVCURPATHTREE, 0x3D}}, 1},
        // The last valid line for an entry wins; an invalid one changes nothing.
        {"COLORWINDOW RED BLUE\nCOLORWINDOW GREEN WHITE\nCOLORWINDOW PINK BLUE\n", {{ui::COLORWINDOW, 0x2F}}, 2},
        {"", {}, 0},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.file);
        patch::ColourEntries table = shippedTable();
        EXPECT_EQ(patch::ApplyColourLines(c.file, table), c.settings);
        patch::ColourEntries expected = shippedTable();
        for (const auto& [entry, value] : c.changed)
            expected[entry] = value;
        EXPECT_EQ(table, expected);
    }
}

TEST_F(ColourTest, PatchWritesAllEntriesAndLeavesTheRunningProgramsColours)
{
    // The file's table differs from the running program's everywhere: the
    // patch writes the running program's table with the file's lines applied.
    std::string bytes = fullProgram();
    const std::size_t entries = bytes.find(patch::colourMarker()) + 12;
    bytes.replace(entries, ui::kColorEntryCount, std::string(ui::kColorEntryCount, '\x5A'));
    // The copy a killed patch run left goes with this run.
    testsupport::writeHostFile(writeProgram(bytes).parent_path() / ".qelvoran.patch-Ab12yZ", bytes);

    const Ending ending = patchColours(writeColours("COLORMAINBODY BLUE YELLOW\nMONOMAINBODY WHITE BLACK\n"));
    EXPECT_EQ(ending.code, 0);
    EXPECT_EQ(ending.output, "");
    patch::ColourEntries expected = shippedTable();
    expected[ui::COLORMAINBODY] = 0x1E;
    expected[ui::MONOMAINBODY] = 0x70;
    EXPECT_EQ(tableInFile(), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ui::colorEntry(ui::COLORMAINBODY), 0x07);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(ColourTest, FailuresLeaveTheProgramUntouched)
{
    const fs::path colours = writeColours("COLORMAINBODY BLUE YELLOW\n");
    Ending ending = patchColours(colours);
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "Program File QELVORAN.EXE not found\n");

    const std::string original = fullProgram();
    writeProgram(original);
    ending = patchColours(folder_ / "missing.txt");
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output,
              "Colour file not found: " + (folder_ / "missing.txt").string() + "\nNothing was changed.\n");
    EXPECT_EQ(readHostFile(program_), original);

    // A binary file, a translation file: no valid setting.
    writeHostFile(folder_ / "binary", std::string("\x7f"
                                                  "ELF\0\1\2",
                                                  7));
    writeHostFile(folder_ / "texts.nls", "MENUS\n1 Backup\n");
    for (const fs::path& wrong : {folder_ / "binary", folder_ / "texts.nls"}) {
        ending = patchColours(wrong);
        EXPECT_EQ(ending.code, 255) << wrong;
        EXPECT_EQ(ending.output, "No colour setting in " + wrong.string() + "\nNothing was changed.\n");
        EXPECT_EQ(readHostFile(program_), original);
    }
    fs::remove(folder_ / "binary");

    const std::string withoutTable = programBytes({{Table::Menus, 100}, {Table::Help, 4000}});
    writeProgram(withoutTable);
    ending = patchColours(colours);
    EXPECT_EQ(ending.code, 255);
    EXPECT_EQ(ending.output, "NLS marker not found translation process canceled\nthe marker is =>" +
                                 std::string(patch::colourMarker()) + "\n");
    EXPECT_EQ(readHostFile(program_), withoutTable);
    EXPECT_TRUE(folderNames().empty());
}

// Whether some process waits for a lock on the file of the inode: the
// kernel lists a waiter with "->" before the lock it waits for.
bool someoneWaitsToLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(":" + std::to_string(inode) + " ") != std::string::npos)
            return true;
    }
    return false;
}

// This test plays another patch run: it holds the program's file as a run
// does, replaces it with its own result and lets go. A colour patch started
// meanwhile waits, then patches the new file: both changes are kept.
TEST_F(ColourTest, APatchWaitsForAnotherOfTheSameProgramAndKeepsBothChanges)
{
    if (!fs::exists("/proc/locks"))
        GTEST_SKIP() << "no /proc/locks to see the colour patch wait";
    std::string otherResult = fullProgram();
    writeProgram(otherResult);
    const platform::UniqueFd held(::open(program_.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    struct stat status { };
    ASSERT_EQ(::fstat(held.get(), &status), 0);

    const fs::path colours = writeColours("COLORMAINBODY BLUE YELLOW\n");
    Ending ending{};
    std::atomic<bool> done = false;
    std::thread colourRun([&] {
        ending = patchColours(colours);
        done = true;
    });
    while (!done && !someoneWaitsToLock(status.st_ino))
        std::this_thread::yield();
    otherResult[1] = 'X';  // a byte of no table
    writeHostFile(folder_ / "other", otherResult);
    fs::rename(folder_ / "other", program_);
    ::flock(held.get(), LOCK_UN);
    colourRun.join();

    EXPECT_EQ(ending.code, 0);
    EXPECT_EQ(ending.errors,
              "qelvoran: waiting for another patch of " + fs::canonical(program_).string() + " to end\n");
    EXPECT_EQ(readHostFile(program_)[1], 'X');
    EXPECT_EQ(static_cast<std::uint8_t>(tableInFile()[ui::COLORMAINBODY]), 0x1E);
    EXPECT_TRUE(folderNames().empty());
}

// Only a regular file of the size such a file can have is read: a FIFO
// would block the open, a device would be read until the memory runs out.
// Each is named with the reason, for both patch modes, and changes nothing.
TEST_F(ColourTest, InputsThatAreNoRegularFileOrTooLargeAreRefused)
{
    const std::string original = fullProgram();
    writeProgram(original);
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path bigColours = folder_ / "big.colors";
    std::string colours;
    while (colours.size() <= 64 * 1024)
        colours += "COLORMAINBODY BLUE YELLOW\n";
    writeHostFile(bigColours, colours);
    // The translation at the largest the layout can take, and a byte more.
    std::vector<std::string> lines = englishLines();
    const std::size_t largest = 244 * 101;
    lines.back() += std::string(largest - joinLines(lines).size(), ' ');
    const fs::path fits = writeTranslation(lines);
    const fs::path bigTranslation = folder_ / "big.nls";
    writeHostFile(bigTranslation, joinLines(lines) + " ");

    struct Case {
        fs::path file;
        std::string reason;
    };
    const std::string tooLargeColours = "larger than 65536 bytes, more than such a file holds";
    const std::vector<Case> colourCases = {
        {fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a device)"},
        {"/dev/urandom", "not a regular file (a device)"},
        {folder_, "Is a directory"},
        {bigColours, tooLargeColours},
    };
    for (const Case& c : colourCases) {
        const Ending ending = patchColours(c.file);
        EXPECT_EQ(ending.code, 255) << c.file;
        EXPECT_EQ(ending.output,
                  "Cannot read the colour file " + c.file.string() + ": " + c.reason + "\nNothing was changed.\n");
    }
    const std::vector<Case> translationCases = {
        {fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a device)"},
        {bigTranslation, "larger than 24644 bytes, more than such a file holds"},
    };
    for (const Case& c : translationCases) {
        const Ending ending = translate(c.file);
        EXPECT_EQ(ending.code, 255) << c.file;
        EXPECT_EQ(ending.output, "Language not found\n");
        EXPECT_EQ(ending.errors, "qelvoran: cannot read " + c.file.string() + ": " + c.reason + "\n");
    }
    EXPECT_EQ(readHostFile(program_), original);
    EXPECT_EQ(translate(fits).code, 0);
}

// A request to end (an end signal, or Ctrl-C) ends the run before its copy
// replaces the program's file: the file as it was, the copy gone.
TEST_F(ColourTest, AnEndRequestStopsThePatchBeforeItsRename)
{
    const std::string original = fullProgram();
    writeProgram(original);
    const fs::path colours = writeColours("COLORMAINBODY BLUE YELLOW\n");
    const std::string unchanged = "; " + fs::canonical(program_).string() + " is unchanged.\n";

    disk::breakRequested = 1;
    Ending ending = patchColours(colours);
    disk::breakRequested = 0;
    EXPECT_EQ(ending.code, 130);
    EXPECT_EQ(ending.errors, "qelvoran: ended by signal 2 (Interrupt)" + unchanged);

    platform::requestEnd(SIGTERM);  // stays asked for the rest of this test's process
    ending = translate(writeTranslation(englishLines()));
    EXPECT_EQ(ending.code, 143);
    EXPECT_EQ(ending.errors, "qelvoran: ended by signal 15 (Terminated)" + unchanged);
    EXPECT_EQ(readHostFile(program_), original);
    EXPECT_TRUE(folderNames().empty());
}

}  // namespace
}  // namespace patchtest
