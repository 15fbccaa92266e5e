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
#include "disk/critical.h"
#include "platform/headless_console.h"
#include "platform/machine/machine.h"
#include "platform/terminal/terminal_console.h"

// Last: terminfo defines many short macro names.
#include <curses.h>
#include <term.h>

namespace {

// Whether the terminal has fewer than eight colours, read from its terminfo
// entry without taking the terminal.
bool terminalLacksColours()
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return false;
    const int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    return colours < 8;
}

// The patch modes print on the plain terminal and need no screen at all.
bool isPatchMode(const std::vector<std::string>& words)
{
    return words.size() > 1 &&
           (strcasecmp(words[1].c_str(), "/NLS") == 0 || strcasecmp(words[1].c_str(), "/COLOR") == 0);
}

// A terminal console whose media key (Ctrl-F4) puts the next medium into
// every drive that holds a list of media; the status line below the PC
// screen, where the terminal has one, says what went in.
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
        shown->setStatusLine(changed.empty() ? "Ctrl-F4: no drive holds a list of media"
                                             : "Ctrl-F4 put in " + changed);
    };
    terminal->setStatusLine("Ctrl-F4 puts the next medium into the drives");
    return terminal;
}

// The console for this run. Interactive mode needs a terminal of at least
// 80 x 25; a batch run without one gets the headless console, whose every
// key is Esc, so a question abandons the operation instead of hanging.
std::unique_ptr<platform::Console> chooseConsole(const std::vector<std::string>& words)
{
    const bool interactive = words.size() <= 1;
    const std::optional<std::string> problem = platform::terminalProblem();
    if (interactive) {
        if (problem) {
            std::fprintf(stderr, "qelvoran: %s\n", problem->c_str());
            return nullptr;
        }
        return makeTerminalConsole();
    }
    if (problem || isPatchMode(words))
        return std::make_unique<platform::HeadlessConsole>();
    return std::make_unique<app::OnDemandConsole>([] { return makeTerminalConsole(); },
                                                  terminalLacksColours);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv, argv + argc);
    try {
        platform::installMachine(platform::loadMachineConfig());
    } catch (const platform::MachineConfigError& error) {
        std::fprintf(stderr, "qelvoran: %s\n", error.what());
        return 1;
    }

    int code = 255;
    std::string failure;
    {
        std::unique_ptr<platform::Console> console = chooseConsole(words);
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
        std::fprintf(stderr, "qelvoran: internal error: %s\n", failure.c_str());
    return code;
}
