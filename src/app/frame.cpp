#include "app/frame.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/batch.h"
#include "app/menus.h"
#include "app/setup.h"
#include "engine/engine.h"
#include "patch/colours.h"
#include "patch/translate.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/signals.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace app {

namespace {

constexpr int kRow = platform::kScreenColumns;

// The program's own executable file, which the patch modes rewrite. The
// command line's first word cannot serve: it may be a bare name found
// through PATH, and it has been upper-cased.
std::string ownExecutable()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// Start-up up to the dispatch of the command line; each step relies on the
// ones before it.
void startUp()
{
    readCountryFormat();
    layoutMainBar();
    ui::detectDisplay();
    screenState.normalAttr = ui::pickColor(ui::COLORMAINBODY, ui::MONOMAINBODY);
    screenState.inverseAttr = ui::pickColor(ui::COLORINVMAINBODY, ui::MONOINVMAINBODY);
    screenState.savedCursor = ui::getCursor();
    // The user-screen copy and the ShadowScreen are static arrays: nothing to
    // allocate, so nothing can fail before the recovery point exists.
    disk::installHandlers();
    ui::saveVideo(screenState.savedScreen);
    ui::shadowScreen = screenState.savedScreen;
}

// The exit code of an end that came from outside the program: 128 and the
// signal's number, or 1 (an abandoned run) when the terminal went away; 0
// when nothing asked the program to end.
int requestedEndCode()
{
    const int request = platform::endRequest();
    if (request == 0)
        return 0;
    return request == platform::kTerminalLost ? 1 : 128 + request;
}

// Why the program ends without the user: what asked it to.
std::string requestedEndReason()
{
    const int request = platform::endRequest();
    if (request == platform::kTerminalLost)
        return "the terminal went away";
    return "ended by signal " + std::to_string(request) + " (" + strsignal(request) + ")";
}

// The line an abandoned batch run leaves on the error stream, to be read
// after the program has ended (a cron mail, a log): why it was given up,
// the question no one answered, and the file in hand.
void reportAbandonedBatch()
{
    std::string line = "qelvoran: the operation was given up";
    const std::string question = ui::lastQuestion();
    if (platform::endRequest() != 0)
        line += ": " + requestedEndReason();
    else if (!platform::console().hasTerminal() && !question.empty())
        line += ": there was no terminal to answer \"" + question + "\"";
    else if (!question.empty())
        line += " at \"" + question + "\"";
    if (!engine::engineState.fileInHand.empty())
        line += "; it was on " + engine::engineState.fileInHand;
    platform::printAfterScreen(stderr, line + ".\n");
}

// Leaving the main menu: handlers, screen, keys and cursor put back.
void exitSequence()
{
    disk::removeHandlers();
    ui::restoreUserScreen();
    ui::flushKeys();
}

// Says on the error stream, where it stays readable after the run, which
// files the batch operation could not copy; true when there were any.
bool reportFilesNotCopied()
{
    for (std::string line : engine::engineState.notCopied) {
        // Host names may hold any byte: none reaches the terminal as a control.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        platform::printAfterScreen(stderr, "qelvoran: not copied: " + line + "\n");
    }
    return !engine::engineState.notCopied.empty();
}

// One confirmed operation, repeated while the user offers another disk.
void runConfirmedOperation()
{
    do {
        engine::runOperation();
    } while (askAnotherDisk());
}

// One pass of the main loop; false when the user left the main menu.
bool runMainLoopPass()
{
    engine::resetEngine();
    if (runMainMenu() == kLeave)
        return false;
    ui::drawMainScreen();
    if (runSubMenus() == kLeave || askDrives() == kLeave || confirmOperation() == kLeave)
        return true;
    runConfirmedOperation();
    return true;
}

}  // namespace

void upcaseArguments(std::vector<std::string>& words)
{
    for (std::string& word : words) {
        for (char& c : word) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

void dispatchArguments(std::vector<std::string> words)
{
    engine::resetEngine();
    if (words.size() <= 1)
        return;
    // The patch modes name a host file, whose case matters on this system:
    // they get the name as typed, the comparisons the upper-cased words.
    const std::vector<std::string> typed = words;
    upcaseArguments(words);
    const bool oneFileNamed = words.size() == 3;
    if (words[1] == "/COLOR") {
        if (oneFileNamed)
            patch::PatchColours(ownExecutable(), typed[2]);
        exitProgram(0);
    }
    if (words[1] == "/NLS") {
        if (oneFileNamed) {
            platform::printAfterScreen(stdout, "translating...");
            patch::TranslateProgramTexts(ownExecutable(), typed[2]);
        }
        exitProgram(0);
    }
    if (!parseBatchCommand(words))
        exitProgram(0);
    try {  // the recovery point of batch mode
        engine::runOperation();
    } catch (const OperationAbandoned&) {
        ui::restoreUserScreen();
        reportFilesNotCopied();
        reportAbandonedBatch();
        const int requested = requestedEndCode();
        exitProgram(requested != 0 ? requested : 1);
    }
    ui::restoreUserScreen();
    exitProgram(reportFilesNotCopied() ? 2 : 0);
}

void runMainLoop()
{
    for (;;) {
        try {  // the recovery point of interactive mode
            if (!runMainLoopPass())
                return;
        } catch (const OperationAbandoned&) {
        }
    }
}

int runQelvoran(const std::vector<std::string>& words)
{
    try {
        startUp();
        dispatchArguments(words);
        ui::hideCursor();
        runMainLoop();
        exitSequence();
        // An end asked from outside leaves the main menu as Esc does.
        if (platform::endRequest() != 0)
            platform::printAfterScreen(stderr, "qelvoran: " + requestedEndReason() + ".\n");
        return requestedEndCode();
    } catch (const ProgramExit& exit) {
        return exit.code;
    } catch (const OperationAbandoned&) {
        // Given up before a recovery point existed: end as a batch run that
        // gave up.
        disk::removeHandlers();
        return 1;
    }
}

}  // namespace app
