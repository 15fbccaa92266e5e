// qelvoran: the interactive backup and retrieve program, or one operation
// from a batch command line.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "app/frame.h"
#include "app/on_demand_console.h"
#include "platform/dos/virtual_pc.h"
#include "platform/headless_console.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminfo.h"
#include "state/critical.h"

namespace {

// The patch modes print on the plain terminal and need no screen at all.
bool isPatchMode(const std::vector<std::string>& words)
{
    return words.size() > 1 &&
           (strcasecmp(words[1].c_str(), "/NLS") == 0 || strcasecmp(words[1].c_str(), "/COLOR") == 0);
}

// --help and -h: no batch word starts with a dash, so these change the
// meaning of no command line.
bool asksForHelp(const std::vector<std::string>& words)
{
    return words.size() == 2 && (words[1] == "--help" || words[1] == "-h");
}

void printUsage()
{
    std::fputs(
        "Usage: qelvoran                  the menus (a terminal of at least 80 x 25)\n"
        "       qelvoran WORDS...         one backup or retrieve without menus (batch mode)\n"
        "       qelvoran /NLS FILE        translates the program's texts from FILE\n"
        "       qelvoran /COLOR FILE      changes the program's colours from FILE\n"
        "       qelvoran --help | -h      this text\n"
        "\n"
        "Batch words (upper or lower case):\n"
        "  /BACKUP or /RETRIEVE\n"
        "  /TYPE INCREMENTAL|ALL|LIST     which files a backup takes\n"
        "  /TYPE ALL|UPDATED|LIST         which files a retrieve takes: UPDATED only\n"
        "                                 those newer than the copy on the target;\n"
        "                                 INCREMENTAL is ALL, which replaces files\n"
        "                                 edited since the backup\n"
        "  /FORM NORMAL|COMPRESS          how a backup stores them\n"
        "  /LISTTYPE INCREMENTAL|DATE     only changed files, or those changed since\n"
        "  /MONTH m /DAY d /YEAR yyyy     the date of /LISTTYPE DATE\n"
        "  /SOURCE X:  /DEST X:           the drives\n"
        "  /LISTFILE X:\\PATH\\NAME.LST     the list file, on a drive of the machine\n"
        "  /QUIET                         draws nothing but questions\n"
        "\n"
        "Example: qelvoran /BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET\n"
        "A batch run ends with one line on the error stream saying what it copied;\n"
        "a refused command names the word refused or missing there.\n"
        "\n"
        "The drives are described in $XDG_CONFIG_HOME/qelvoran/machine.conf\n"
        "(default ~/.config/qelvoran/machine.conf). See qelvoran(1).\n"
        "Exit codes: 0 done, 1 abandoned (a drive not in machine.conf included) or\n"
        "cannot start, 2 a batch run that did not\n"
        "copy every selected file (each is named on the error stream), 128 + n ended\n"
        "by signal n, 255 a disk unreadable or unwritable at sector level, a list-\n"
        "builder menu label without a capital letter, or /NLS or /COLOR failed.\n",
        stdout);
}

// A terminal console whose media key (Ctrl-F4) puts the next medium into
// every drive that holds a list of media; the status line says what went
// in (below the PC screen where the terminal has a row for it, else over
// its last row for a moment).
std::unique_ptr<platform::TerminalConsole> makeTerminalConsole()
{
    auto terminal = std::make_unique<platform::TerminalConsole>();
    platform::TerminalConsole* shown = terminal.get();
    terminal->onMediaKey = [shown] {
        std::string changed;
        for (int drive = 0; drive < 26; ++drive) {
            const std::string medium = platform::nextMedium(drive);
            if (!medium.empty())
                changed += (changed.empty() ? "" : "   ") + medium;
        }
        shown->announce(changed.empty() ? "Ctrl-F4: no drive holds a list of media" : "Ctrl-F4 put in " + changed);
    };
    terminal->setStatusLine("Ctrl-F4 puts the next medium into the drives");
    return terminal;
}

// Prints "qelvoran: " and the text on the error stream, where the user sees
// it after the program has ended.
void printError(const std::string& text)
{
    platform::printAfterScreen(stderr, "qelvoran: " + text + "\n");
}

bool isQuietBatch(const std::vector<std::string>& words)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (strcasecmp(words[i].c_str(), "/QUIET") == 0)
            return true;
    }
    return false;
}

// The console for this run. Interactive mode needs a terminal of at least
// 80 x 25; a batch run without one gets the headless console, whose every
// key is Esc, so a question abandons the operation instead of hanging. A
// batch run in a terminal it cannot use says so, unless it is quiet.
std::unique_ptr<platform::Console> chooseConsole(const std::vector<std::string>& words)
{
    const bool interactive = words.size() <= 1;
    const std::optional<std::string> problem = platform::terminalProblem();
    if (interactive) {
        if (problem) {
            printError(*problem);
            return nullptr;
        }
        return makeTerminalConsole();
    }
    if (isPatchMode(words))
        return std::make_unique<platform::HeadlessConsole>();
    if (problem) {
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !isQuietBatch(words))
            printError(*problem +
                       " The batch run goes on without a screen: a question that needs an "
                       "answer gives the operation up.");
        return std::make_unique<platform::HeadlessConsole>();
    }
    return std::make_unique<app::OnDemandConsole>([] { return makeTerminalConsole(); }, platform::terminalLacksColours);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv, argv + argc);
    if (asksForHelp(words)) {
        printUsage();
        return 0;
    }
    platform::installEndSignals();
    try {
        const platform::MachineConfig machine = platform::loadMachineConfig();
        for (const std::string& made : platform::makeMissingFixedFolders(machine))
            printError(made);
        platform::installMachine(machine);
    } catch (const platform::MachineConfigError& error) {
        printError(error.what());
        return 1;
    }

    int code = 255;
    std::string failure;
    {
        std::unique_ptr<platform::Console> console;
        try {
            console = chooseConsole(words);
        } catch (const std::exception& error) {
            printError(error.what());
        }
        if (!console)
            return 1;
        platform::installConsole(console.get());
        try {
            code = app::runQelvoran(words);
        } catch (const std::exception& error) {
            // Nothing the program expects ends here; the terminal must still
            // come back before the message is printed.
            disk::removeHandlers();
            failure = error.what();
        } catch (...) {
            disk::removeHandlers();
            failure = "unknown exception";
        }
        platform::installConsole(nullptr);
    }
    if (!failure.empty())
        printError("internal error: " + failure);
    return code;
}
