// The program frame: the command-line dispatch, the main loop, the exit
// sequence, and the services that give up an operation.
#include "app/frame.h"
#include "state/give_up.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app_fixture.h"
#include "disk/format.h"
#include "engine/copy.h"
#include "platform/dos/virtual_pc.h"
#include "platform/memory.h"
#include "state/critical.h"
#include "ui/windows.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The program on a machine of its own: C: and E: fixed disks (empty folders)
// and D: an optical disc, all in a temporary folder, like the platform's
// store.
class FrameTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        installMachine({fixedDisk('C'), fixedDisk('E'), opticalDrive('D', 1024 * 1024)});

        // The user's screen: a line of text and a cursor of its own.
        platform::Cells user = testsupport::blankScreen();
        for (std::size_t i = 0; i < 5; ++i)
            user[ui::cellIndex(24, 0) + i] = static_cast<std::uint16_t>(0x0700 | "$ ls "[i]);
        console.setShown(user);
        userScreen = user;
        userCursor = platform::CursorState{0x1805, 0x0607, 0};
        console.setCursor(userCursor);
    }

    // Runs the whole program; the exit code, or -1 when it still waited.
    int runProgram(const std::vector<std::string>& words)
    {
        int code = -1;
        testsupport::runScript([&] { code = app::runQelvoran(words); });
        return code;
    }

    platform::Cells userScreen;
    platform::CursorState userCursor;
};

TEST_F(FrameTest, UpcaseArgumentsChangesOnlyAsciiLetters)
{
    std::vector<std::string> words{"qelvoran", "/nls", "x.txt", "caf\x82", "A1-b_z"};
    app::upcaseArguments(words);
    EXPECT_EQ(words, (std::vector<std::string>{"QELVORAN", "/NLS", "X.TXT", "CAF\x82", "A1-B_Z"}));
}

TEST_F(FrameTest, InteractiveRunRestoresTheUserScreen)
{
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(24, 0, 5), "$ ls ");  // drawn over the user's screen
        EXPECT_EQ(shownText(8, 13, 6), "Backup");
        EXPECT_EQ(shownAttr(8, 13), kInverse);
        EXPECT_FALSE(testsupport::cursorVisible(console));
    });
    console.press(key::Left).press(key::Enter);  // Enter on Quit
    EXPECT_EQ(runProgram({"qelvoran"}), 0);
    EXPECT_EQ(console.shown(), userScreen);
    EXPECT_EQ(console.cursor().position, userCursor.position);
    EXPECT_EQ(console.cursor().shape, userCursor.shape);
}

TEST_F(FrameTest, MainLoopRunsOperationsAndComesBack)
{
    // Backup, All files, KRIMP, C to D, confirmed: an empty drive.
    console.type("bakcdc");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 24), "Total files processed: 0") << screenDump();
    });
    console.press(key::Space);
    // The main menu again: the choices of the pass are kept, the sub-menus
    // start again at their first item.
    console.check([this](const VirtualConsole&) { EXPECT_EQ(shownAttr(8, 13), kInverse) << screenDump(); });
    console.type("r");
    console.check([this](const VirtualConsole&) { EXPECT_EQ(shownAttr(10, 35), kInverse) << screenDump(); });
    console.type("adc");  // Retrieve All files from D to C
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(13, 12, 43), "Type C to continue or A abort the function.") << screenDump();
    });
    console.type("c");
    console.press(key::Space);  // the summary
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(13, 12, 34), "insert the new disk and press C to") << screenDump();
    });
    console.type("c");  // another disk: the same retrieve again
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 24), "Total files processed: 0") << screenDump();
    });
    console.press(key::Space);
    console.press(key::Esc);  // no further disk
    // An operation that gives up comes back to the main menu: two fixed disks.
    console.type("bance");
    console.type("c");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 45), "The source or target must be an optical disk.") << screenDump();
    });
    console.press(key::Space);
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(23, 13, 29), "Make a copy of files on disk.") << screenDump();
    });
    console.press(key::Esc);  // leave the main menu
    EXPECT_EQ(runProgram({"qelvoran"}), 0);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(app::operationSettings.form, app::kFormNormal);
    EXPECT_EQ(app::operationSettings.dest, "E");
}

TEST_F(FrameTest, LeavingAnyStepReturnsToTheMainMenu)
{
    const char* const scripts[] = {
        "bq",  // a sub-menu
        "ban\x1b",  // the drive prompt
        "bancc ",  // the same drive, and a key after the refusal
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        console.type(script).press(key::Esc);
        EXPECT_EQ(runProgram({"qelvoran"}), 0) << screenDump();
        EXPECT_EQ(console.keysLeft(), 0u);
    }
}

TEST_F(FrameTest, CommandLineDispatch)
{
    struct Case {
        std::vector<std::string> words;
        int code;
        const char* printed;
    };
    const Case cases[] = {
        {{"qelvoran", "/COLOR"}, 0, ""},
        {{"qelvoran", "/color", "a", "b"}, 0, ""},
        {{"qelvoran", "/NLS"}, 0, ""},
        // The patch modes take the file name as typed; these files do not
        // exist, so nothing is written.
        {{"qelvoran", "/nls", "x.txt"}, 255, "translating...Language not found\n"},
        {{"qelvoran", "/color", "x.txt"}, 255, "Colour file not found: x.txt\nNothing was changed.\n"},
        {{"qelvoran", "/HELP"}, 0, "Invalid batch command.\n"},
        {{"qelvoran", "/COLOR:", "x"}, 0, "Invalid batch command.\n"},
        {{"qelvoran", "/backup", "/source", "c:", "/dest", "d:", "/quiet"}, 0, ""},
        {{"qelvoran", "/retrieve", "/source", "d:", "/dest", "c:", "/quiet"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        app::operationSettings = app::OperationSettings{};
        ::testing::internal::CaptureStdout();
        const int code = runProgram(c.words);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(console.shown(), userScreen);
    }
}

TEST_F(FrameTest, BatchOperationEndsWithItsExitCode)
{
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 24), "Total files processed: 0") << screenDump();
    });
    console.press(key::Space);
    EXPECT_EQ(runProgram({"qelvoran", "/SOURCE", "C:", "/DEST", "D:"}), 0);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(console.shown(), userScreen);

    // An abandoned operation: exit code 1, the user's screen back.
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 45), "The source or target must be an optical disk.") << screenDump();
    });
    console.press(key::Space);
    EXPECT_EQ(runProgram({"qelvoran", "/source", "c", "/dest", "e", "/quiet"}), 1);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(console.shown(), userScreen);
}

// What a batch run leaves on the error stream when it ends: the refusal it
// met in words of its own, and one summary line, also when it is quiet.
TEST_F(FrameTest, BatchRunsSayWhatTheyDidOnTheErrorStream)
{
    makeFile('C', "DOCS/A.TXT", std::string(300000, 'a'));
    const struct {
        std::vector<std::string> words;
        int code;
        std::vector<std::string> said;  // lines, or their beginnings, in order
    } cases[] = {
        {{"q", "/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET"},
         0,
         {"qelvoran: backup C: to D:: 1 files copied (0.3 MB), 0 not copied, "}},
        // A drive the machine lacks is named, not "Disk is unreadable" with
        // the end of the program.
        {{"q", "/SOURCE", "C:", "/DEST", "Q:", "/QUIET"},
         1,
         {"qelvoran: drive Q: is not in ",
          "qelvoran: the operation was given up: refused: Drive Q: is not in machine.conf.\n",
          "qelvoran: backup C: to Q:: 0 files copied (0.0 MB), 0 not copied, "}},
        {{"q", "/TYPE", "LIST", "/LISTFILE", "R:\\A.LST", "/DEST", "D:", "/QUIET"},
         1,
         {"qelvoran: drive R: is not in "}},
        // A refusal asks nothing: it is not a question without an answer.
        {{"q", "/SOURCE", "C:", "/DEST", "E:", "/QUIET"},
         1,
         {"qelvoran: the operation was given up: refused: The source or target must be an optical disk.\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        if (c.code != 0)
            console.press(key::Space);  // the key after the refusal
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runProgram(c.words), c.code);
        const std::string said = ::testing::internal::GetCapturedStderr();
        std::size_t at = 0;
        for (const std::string& line : c.said) {
            at = said.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << said;
        }
        EXPECT_EQ(said.find("no terminal to answer"), std::string::npos) << said;
        EXPECT_EQ(said.back(), '\n');
        EXPECT_EQ(console.keysLeft(), 0u);
    }
}

// A batch run that did not do all it was asked ends with exit code 2 and
// says why: archive stamps that could not be saved (the next Incremental
// Backup would copy every file again), a list entry without its drive, a
// quoted entry that is not well formed.
TEST_F(FrameTest, WhatABatchRunCouldNotDoIsSaidWithExitCodeTwo)
{
    makeFile('C', "A.TXT", "a");
    makeFile('C', "RUN.LST", "A.TXT\r\nC:\\A.TXT\r\n\"C:\\A%G1.TXT\"\r\n");
    const fs::path stores = root() / "data" / "qelvoran" / "fixed";
    const struct {
        std::vector<std::string> words;
        bool storesBlocked;
        std::vector<std::string> said;
    } cases[] = {
        {{"q", "/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET"},
         true,
         {"qelvoran: C: the archive stamps could not be saved (" + stores.string() + "/"}},
        {{"q", "/TYPE", "LIST", "/LISTFILE", "C:\\RUN.LST", "/DEST", "D:", "/QUIET"},
         false,
         {"qelvoran: not copied: A.TXT: line 1 of C:\\RUN.LST: an entry without its drive (X:\\)\n",
          "qelvoran: not copied: \"C:\\A%G1.TXT\": line 3 of C:\\RUN.LST: a quoted entry that is not well formed\n",
          "1 files copied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        fs::remove_all(stores);
        fs::create_directories(stores.parent_path());
        if (c.storesBlocked)
            testsupport::writeHostFile(stores, "not a folder");
        if (!c.storesBlocked)
            console.press(key::Space).press(key::Space);  // the keys of the list's two dialogs
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runProgram(c.words), 2);
        EXPECT_EQ(console.keysLeft(), 0u);
        const std::string said = ::testing::internal::GetCapturedStderr();
        for (const std::string& line : c.said)
            EXPECT_NE(said.find(line), std::string::npos) << line << " in\n" << said;
        fs::remove_all(stores);
    }
}

// A retrieve from a drive that holds a set of discs reads every disc of the
// set that exists, not the first alone, and makes no blank disc past them.
TEST_F(FrameTest, BatchRetrieveReadsEveryDiscOfASet)
{
    const fs::path set = root() / "media" / "disc{n}.vol";
    const auto backUp = [&](const char* name, int disc) {
        platform::DriveSpec optical = opticalDrive('D', 1024 * 1024);
        optical.media = {(root() / "media" / ("disc" + std::to_string(disc) + ".vol")).string()};
        installMachine({fixedDisk('C'), fixedDisk('E'), optical});
        fs::remove_all(hostFolder('C'));
        makeFile('C', name, name);
        ASSERT_EQ(runProgram({"q", "/BACKUP", "/TYPE", "ALL", "/SOURCE", "C:", "/DEST", "D:", "/QUIET"}), 0);
    };
    backUp("ONE.TXT", 1);
    backUp("TWO.TXT", 2);
    platform::DriveSpec optical = opticalDrive('D', 1024 * 1024);
    optical.media = {set.string()};
    installMachine({fixedDisk('C'), fixedDisk('E'), optical});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runProgram({"q", "/RETRIEVE", "/TYPE", "ALL", "/SOURCE", "D:", "/DEST", "E:", "/QUIET"}), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(hostFolder('E') / "ONE.TXT"));
    EXPECT_TRUE(fs::exists(hostFolder('E') / "TWO.TXT"));
    EXPECT_FALSE(fs::exists(root() / "media" / "disc3.vol"));
    EXPECT_NE(said.find("retrieve D: to E:: 2 files copied"), std::string::npos) << said;
}

// At the menus a drive the machine lacks gives the operation up and comes
// back to the main menu; a file not copied is named on the error stream,
// where it stays once the terminal is given back.
TEST_F(FrameTest, MenusRefuseAnUnknownDriveAndNameTheFilesNotCopied)
{
    console.type("bancq").type("c");  // Backup, Incremental, Normal, C to Q
    console.check(
        [this](const VirtualConsole&) { EXPECT_EQ(dialogRow(0), "Drive Q: is not in machine.conf.") << screenDump(); });
    console.press(key::Space);
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(23, 13, 29), "Make a copy of files on disk.") << screenDump();
        makeFile('C', "A.TXT", "a");
        platform::injectCloseFailure(3, platform::DosError::AccessDenied);
    });
    console.type("bancd").type("c");  // Backup, Incremental, Normal, C to D
    console.press(key::Space);  // the summary
    console.press(key::Esc);  // leave the main menu
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runProgram({"qelvoran"}), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_NE(said.find("qelvoran: drive Q: is not in "), std::string::npos) << said;
    EXPECT_NE(said.find("qelvoran: not copied: C:\\A.TXT: the target could not be written\n"), std::string::npos)
        << said;
}

TEST_F(FrameTest, AllocationFailureAbandons)
{
    platform::setAllocationBudget(platform::allocatedBytes() + 100);
    EXPECT_TRUE(engine::allocOrFail(100));
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 39), "Memory full - exit program immediately.") << screenDump();
        EXPECT_EQ(shownText(11, 12, 27), "Press any key to continue..");
    });
    console.press(key::Space);
    bool abandoned = false;
    testsupport::runScript([&] {
        try {
            engine::allocOrFail(4000);
        } catch (const app::OperationAbandoned&) {
            abandoned = true;
        }
    });
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(FrameTest, CheckBreak)
{
    engine::checkBreak();  // no break: nothing happens
    EXPECT_EQ(console.showCount, 0);

    disk::breakRequested = 1;
    app::operationSettings.quiet = true;  // seen even in a quiet run
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 22), "Ctrl-Break recognized.") << screenDump();
        EXPECT_EQ(shownText(13, 12, 27), "Press any key to continue..");
    });
    console.press(key::Space);
    bool abandoned = false;
    testsupport::runScript([&] {
        try {
            engine::checkBreak();
        } catch (const app::OperationAbandoned&) {
            abandoned = true;
        }
    });
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(disk::breakRequested, 0);
}

TEST_F(FrameTest, RunProgramRunsTheChildOnTheUserScreen)
{
    // A child that runs, whatever its exit code: the main screen comes back.
    const fs::path child = hostFolder('C') / "CHILD.SH";
    {
        std::FILE* file = std::fopen(child.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("#!/bin/sh\nexit 3\n", file);
        std::fclose(file);
    }
    fs::permissions(child, fs::perms::owner_all);
    app::screenState.savedScreen = userScreen;
    disk::runProgram("C:\\CHILD.SH", "A:");
    EXPECT_EQ(console.suspendCount, 1);
    EXPECT_EQ(shownText(8, 13, 6), "Backup");

    // A child that cannot be started: its message (seen even in a quiet
    // run), a key, and the operation is given up.
    app::operationSettings.quiet = true;
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 44), "File or Pathname not found for child process") << screenDump();
        EXPECT_EQ(shownText(13, 12, 27), "Press any key to continue..");
    });
    console.press(key::Space);
    bool abandoned = false;
    testsupport::runScript([&] {
        try {
            disk::runProgram("C:\\NOWHERE.EXE", "A:");
        } catch (const app::OperationAbandoned&) {
            abandoned = true;
        }
    });
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(console.keysLeft(), 0u);
}

}  // namespace
}  // namespace apptest
