#include "app/frame.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/batch.h"
#include "app/menus.h"
#include "app/settings.h"
#include "app/setup.h"
#include "disk/critical.h"
#include "engine/engine.h"
#include "patch/colours.h"
#include "patch/translate.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/signals.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace app {

namespace {

constexpr int kRow = platform::kScreenColumns;

// A message at the message origin, and "Press any key to continue.." some
// rows below it, visible even in quiet mode; then a key.
void showAndWait(int messageNumber, int rowsToPrompt)
{
    ui::putLineAlways(ui::message(messageNumber), screenState.normalAttr, ui::kMessageOrigin);
    ui::putLineAlways(ui::message(0), screenState.normalAttr, ui::kMessageOrigin + rowsToPrompt * kRow);
    ui::refreshScreen();
    ui::readKey();
}

// Puts the user's screen and cursor back as they were at start-up.
void restoreUserScreen()
{
    const platform::CursorState& cursor = screenState.savedCursor;
    ui::restoreVideo(screenState.savedScreen);
    ui::setCursor(cursor.position, cursor.shape, cursor.page);
}

// The message for a child program that could not be started.
std::string_view childFailure(platform::DosError error)
{
    switch (error) {
    case platform::DosError::FileNotFound:
    case platform::DosError::PathNotFound:
        return "File or Pathname not found for child process";
    case platform::DosError::BadEnvironment:
        return "Args > 128 bytes or environment info > 32K";
    case platform::DosError::BadFormat:
        return "Invalid executable file for child process";
    case platform::DosError::InsufficientMemory:
        return "Not enough memory for child process";
    default:
        return "unknown error executing child process";
    }
}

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
    restoreUserScreen();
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

void abandonOperation()
{
    throw OperationAbandoned{};
}

void exitProgram(int code)
{
    disk::removeHandlers();
    throw ProgramExit{code};
}

platform::MemoryBlock allocOrFail(std::size_t size)
{
    platform::MemoryBlock block = platform::allocateBlock(size);
    if (block)
        return block;
    ui::showMainScreenForMessage();
    showAndWait(47, 1);
    abandonOperation();
}

void checkBreak()
{
    // Asked to end from outside: no one may be there to answer a question.
    if (platform::endRequest() != 0)
        abandonOperation();
    if (!disk::breakRequested)
        return;
    disk::breakRequested = 0;
    ui::drawMainScreenAlways();
    showAndWait(24, 3);
    abandonOperation();
}

void runProgram(const std::string& path, const std::string& argument)
{
    restoreUserScreen();
    const platform::DosError error = platform::dos::runProgram(path, argument);
    if (error == platform::DosError::None) {
        ui::drawMainScreen();
        return;
    }
    // The message waits for a key: it shows in a quiet run too.
    ui::showMainScreenForMessage();
    ui::putLineAlways(childFailure(error), screenState.normalAttr, ui::kMessageOrigin);
    ui::putLineAlways(ui::message(0), screenState.normalAttr, ui::kMessageOrigin + 3 * kRow);
    ui::refreshScreen();
    ui::readKey();
    abandonOperation();
}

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
        restoreUserScreen();
        reportFilesNotCopied();
        reportAbandonedBatch();
        const int requested = requestedEndCode();
        exitProgram(requested != 0 ? requested : 1);
    }
    restoreUserScreen();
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
