/*
 * Stands in for the program's console and drives the program from a queue of steps. A test queues
 * keys and checks; readKey then takes one step at a time, runs its checks against the cells last
 * shown and returns its key. An empty queue ends the run by an exception, which runScript and run
 * turn into a result. The free functions below them decode cells and cursor into text and numbers
 * for the checks.
 */
#include "support/virtual_console.h"

#include "platform/bios_keys.h"
#include "platform/cp437.h"
#include "state/give_up.h"

#include <cstdio>
#include <utility>

namespace testsupport {

namespace {

// The console installed before any virtual one: none, in a test executable.
platform::Console* installedConsole = nullptr;

}  // namespace

// previous_ takes the installed console before the body replaces it, so nested consoles restore
// each other as long as they are destroyed in reverse order.
VirtualConsole::VirtualConsole(bool monochrome) : monochrome_(monochrome), previous_(installedConsole)
{
    cells_ = blankScreen();
    installedConsole = this;
    platform::installConsole(this);
}

VirtualConsole::~VirtualConsole()
{
    installedConsole = previous_;
    platform::installConsole(previous_);
}

VirtualConsole& VirtualConsole::press(std::uint16_t keyCode)
{
    // The exchange moves the waiting checks into this step and leaves the list empty, so a check
    // belongs to the first key queued after it and to no other.
    steps_.push_back({std::exchange(pendingChecks_, {}), keyCode, false});
    return *this;
}

VirtualConsole& VirtualConsole::type(std::string_view characters)
{
    for (const char c : characters)
        press(platform::key::forChar(static_cast<unsigned char>(c)));
    return *this;
}

VirtualConsole& VirtualConsole::typeAhead(std::uint16_t keyCode)
{
    steps_.push_back({std::exchange(pendingChecks_, {}), keyCode, true});
    return *this;
}

VirtualConsole& VirtualConsole::paste(std::string_view characters)
{
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::uint16_t code = platform::key::forChar(static_cast<unsigned char>(characters[i]));
        // Pasting "abc" queues a with the waiting checks, then b and c typed ahead with none, so
        // keyPending answers true once a has been read.
        steps_.push_back({i == 0 ? std::exchange(pendingChecks_, {}) : std::vector<Check>{}, code, i > 0});
    }
    return *this;
}

VirtualConsole& VirtualConsole::check(Check check)
{
    pendingChecks_.push_back(std::move(check));
    return *this;
}

void VirtualConsole::show(const platform::Cells& cells)
{
    cells_ = cells;
    ++showCount;
}

std::uint16_t VirtualConsole::readKey()
{
    if (steps_.empty()) {
        // Checks queued after the last key run where the program waits.
        for (const Check& check : std::exchange(pendingChecks_, {}))
            check(*this);
        throw ScriptEnded();
    }
    // The step leaves the queue before its checks run, so keysLeft called from a check no longer
    // counts the key about to be returned.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    for (const Check& check : step.checks)
        check(*this);
    return step.key;
}

bool VirtualConsole::keyPending()
{
    return !steps_.empty() && steps_.front().typedAhead;
}

void VirtualConsole::sound(int frequencyHz, int milliseconds)
{
    notes.push_back({frequencyHz, milliseconds});
}

bool runScript(const std::function<void()>& code)
{
    try {
        code();
        return false;
    } catch (const ScriptEnded&) {
        return true;
    }
}

Outcome run(const std::function<void()>& code, int* exitCode)
{
    // ScriptEnded is caught inside runScript, so only the program's own exceptions arrive here;
    // one of another type passes on to the caller. exitCode is written for Exited alone.
    try {
        return runScript(code) ? Outcome::WaitingForKey : Outcome::Returned;
    } catch (const app::OperationAbandoned&) {
        return Outcome::Abandoned;
    } catch (const app::ProgramExit& exit) {
        if (exitCode)
            *exitCode = exit.code;
        return Outcome::Exited;
    }
}

std::string rowText(const platform::Cells& cells, int row, int column, int width)
{
    std::string cp437;
    for (int i = 0; i < width; ++i)
        cp437.push_back(static_cast<char>(charAt(cells, row, column + i)));
    return platform::cp437ToUtf8(cp437);
}

std::string rowText(const VirtualConsole& console, int row, int column, int width)
{
    return rowText(console.shown(), row, column, width);
}

std::uint8_t charAt(const platform::Cells& cells, int row, int column)
{
    // Cells lie row by row, the character in the low byte and the attribute in the high one: with
    // 80 columns, row 1, column 2 is cell 82, and 0x0741 there is an A in attribute 0x07.
    return cells[row * platform::kScreenColumns + column] & 0xFF;
}

std::uint8_t attrAt(const platform::Cells& cells, int row, int column)
{
    return cells[row * platform::kScreenColumns + column] >> 8;
}

int cursorRow(const VirtualConsole& console)
{
    // The row is the high byte and the column the low one: position 0x0A0C is row 10, column 12.
    return console.cursor().position >> 8;
}

int cursorColumn(const VirtualConsole& console)
{
    return console.cursor().position & 0xFF;
}

bool cursorVisible(const VirtualConsole& console)
{
    return (console.cursor().shape & 0x2000) == 0;
}

std::string dumpScreen(const platform::Cells& cells)
{
    std::string out = "\n";
    for (int row = 0; row < platform::kScreenRows; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d|", row);
        out += number + rowText(cells, row) + "|\n";
    }
    return out;
}

platform::Cells blankScreen(std::uint8_t attribute)
{
    platform::Cells cells;
    cells.fill(static_cast<std::uint16_t>(attribute << 8 | ' '));
    return cells;
}

}  // namespace testsupport
