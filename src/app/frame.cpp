#include "app/frame.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/batch.h"
#include "app/menus.h"
#include "app/setup.h"
#include "engine/engine.h"
#include "patch/colours.h"
#include "patch/translate.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/virtual_pc.h"
#include "platform/machine/machine.h"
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

// The message of a refusal: a message that asks nothing but a key to go on
// (its last line one of the "press any key" texts), without that line.
// Empty when the message asks a real question.
std::string refusalOf(const std::string& question)
{
    static constexpr int kAnyKeyMessages[] = {0, 15, 18, 29, 34, 74, 86};
    for (const int n : kAnyKeyMessages) {
        std::string anyKey = platform::cp437ToUtf8(std::string(ui::message(n)));
        anyKey.erase(0, anyKey.find_first_not_of(' '));
        if (anyKey.empty() || question.size() <= anyKey.size() || !question.ends_with(anyKey))
            continue;
        std::string said = question.substr(0, question.size() - anyKey.size());
        while (!said.empty() && said.back() == ' ')
            said.pop_back();
        return said;
    }
    return "";
}

// A line for the error stream: host names may hold any byte, and none
// reaches the terminal as a control.
std::string printable(std::string line)
{
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return line;
}

// The line an abandoned batch run leaves on the error stream, to be read
// after the program has ended (a cron mail, a log): why it was given up,
// the refusal or the question no one answered, and the file in hand.
void reportAbandonedBatch()
{
    std::string line = "qelvoran: the operation was given up";
    const std::string question = ui::lastQuestion();
    const std::string refusal = refusalOf(question);
    if (platform::endRequest() != 0)
        line += ": " + requestedEndReason();
    else if (!refusal.empty())
        line += ": refused: " + refusal;
    else if (!platform::console().hasTerminal() && !question.empty())
        line += ": there was no terminal to answer \"" + question + "\"";
    else if (!question.empty())
        line += " at \"" + question + "\"";
    if (!engine::engineState.fileInHand.empty())
        line += "; it was on " + engine::engineState.fileInHand;
    if (!line.ends_with('.'))
        line += '.';
    platform::printAfterScreen(stderr, printable(line) + "\n");
}

// Leaving the main menu: handlers, screen, keys and cursor put back.
void exitSequence()
{
    disk::removeHandlers();
    ui::restoreUserScreen();
    ui::flushKeys();
}

// What an operation leaves to be said once the terminal is the user's again
// (engine_state.h): the files not copied, those stored under another name,
// and the run's other failures.
struct RunRemarks {
    std::vector<std::string> notCopied;
    std::vector<std::string> renamed;
    std::vector<std::string> failures;

    bool failed() const { return !notCopied.empty() || !failures.empty(); }
};

// Says them on the error stream, where they stay readable after the run.
void reportRemarks(const RunRemarks& remarks)
{
    for (const std::string& line : remarks.notCopied)
        platform::printAfterScreen(stderr, "qelvoran: not copied: " + printable(line) + "\n");
    for (const std::string& line : remarks.renamed)
        platform::printAfterScreen(stderr, "qelvoran: " + printable(line) + "\n");
    for (const std::string& line : remarks.failures)
        platform::printAfterScreen(stderr, "qelvoran: " + printable(line) + "\n");
}

// The remarks of the operation just run (or given up), moved out of the
// engine's state so that none is said twice; added to `into`.
void takeRemarks(RunRemarks& into)
{
    engine::EngineState& e = engine::engineState;
    const auto move = [](std::vector<std::string>& from, std::vector<std::string>& to) {
        for (std::string& line : std::exchange(from, {}))
            to.push_back(std::move(line));
    };
    move(e.notCopied, into.notCopied);
    move(e.renamed, into.renamed);
    move(e.failures, into.failures);
}

RunRemarks takeRemarks()
{
    RunRemarks remarks;
    takeRemarks(remarks);
    return remarks;
}

// One confirmed operation, repeated while the user offers another disk. The
// files each pass did not copy are named once the terminal is the user's
// again: the summary on the screen only counts them.
void runConfirmedOperation()
{
    do {
        engine::runOperation();
        reportRemarks(takeRemarks());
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
    checkMachineDrives();
    runConfirmedOperation();
    return true;
}

// What a batch run did, over every medium it read.
struct BatchTally {
    RunRemarks remarks;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

void tallyOperation(BatchTally& tally)
{
    takeRemarks(tally.remarks);
}

// A retrieve from a drive that holds a set of media (disc{n}.vol, a list of
// images) reads every medium of the set that exists, in turn, as the media
// key and the offer of another disk do at the menus: a restore from the
// first disc alone would be silently incomplete.
void retrieveEveryMedium(BatchTally& tally)
{
    const OperationSettings& s = operationSettings;
    if (s.function != kFunctionRetrieve || s.type == kTypeListOfFiles)
        return;
    const int drive = driveLetter(s.source) - 'A';
    const std::string first = platform::currentMediumPath(drive);
    while (!platform::nextMedium(drive).empty()) {
        const std::string medium = platform::currentMediumPath(drive);
        if (medium == first || !std::filesystem::exists(medium))
            return;
        engine::runOperation();
        tallyOperation(tally);
    }
}

// "1,836": a count with thousands separated.
std::string groupedCount(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string driveWord(const std::string& drive)
{
    return std::string{driveLetter(drive)} + ":";
}

// The one line every batch run leaves on the error stream, also a quiet
// one: what was copied from where to where, what was not, and how long it
// took ("qelvoran: backup C: to D:: 1,836 files copied (40.2 MB), 2 not
// copied, 0.8 s").
void printBatchSummary(const BatchTally& tally)
{
    const OperationSettings& s = operationSettings;
    const engine::EngineState& e = engine::engineState;
    const std::string from = s.type == kTypeListOfFiles ? "list " + s.listFile : driveWord(s.source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tally.started).count();
    char figures[96];
    std::snprintf(figures, sizeof figures, " files copied (%.1f MB), %s not copied, %.1f s",
                  static_cast<double>(e.bytesCopied) / 1e6, groupedCount(tally.remarks.notCopied.size()).c_str(),
                  seconds);
    const std::string line = std::string(s.function == kFunctionBackup ? "backup " : "retrieve ") + from + " to " +
                             driveWord(s.dest) + ": " + groupedCount(static_cast<std::uint64_t>(e.filesCopied)) +
                             figures;
    platform::printAfterScreen(stderr, "qelvoran: " + printable(line) + "\n");
}

// The accepted batch command, run: its exit code (0 done, 2 not every
// selected file copied, 1 or 128 + n given up).
int runBatchOperation()
{
    BatchTally tally;
    try {  // the recovery point of batch mode
        checkMachineDrives();
        engine::runOperation();
        tallyOperation(tally);
        retrieveEveryMedium(tally);
        ui::restoreUserScreen();
    } catch (const OperationAbandoned&) {
        ui::restoreUserScreen();
        tallyOperation(tally);
        reportRemarks(tally.remarks);
        reportAbandonedBatch();
        printBatchSummary(tally);
        const int requested = requestedEndCode();
        return requested != 0 ? requested : 1;
    }
    reportRemarks(tally.remarks);
    printBatchSummary(tally);
    return tally.remarks.failed() ? 2 : 0;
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
    exitProgram(runBatchOperation());
}

void runMainLoop()
{
    for (;;) {
        try {  // the recovery point of interactive mode
            if (!runMainLoopPass())
                return;
        } catch (const OperationAbandoned&) {
            reportRemarks(takeRemarks());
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
