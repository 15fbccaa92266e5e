// The console seam: the 80 x 25 text display, the keyboard and the speaker of
// the virtual PC. The program reaches them through the one installed Console;
// the terminal build installs the ncurses console, tests install the virtual
// console (scripted keys, the cells read back, notes recorded).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// One cell as in PC text-mode video memory: the code page 437 character in
// the low byte, the attribute in the high byte.
using Cells = std::array<std::uint16_t, kScreenCells>;

struct CursorState {
    std::uint16_t position = 0;  // row in the high byte, column in the low byte
    std::uint16_t shape = 0x0607;  // start scan line high, end scan line low; 2000h hides it
    std::uint16_t page = 0;
};

class Console {
public:
    virtual ~Console() = default;

    // True on a display without colours: attributes are shown as normal,
    // bright, underline and reverse.
    virtual bool monochrome() const = 0;

    // False for a console with no terminal behind it: nothing shown is seen,
    // and every key read answers Esc.
    virtual bool hasTerminal() const { return true; }

    // Shows the 2000 cells; shown() answers the cells last shown.
    virtual void show(const Cells& cells) = 0;
    virtual const Cells& shown() const = 0;

    // Keys as BIOS key codes (scan code x 256 + character). readKey waits.
    virtual std::uint16_t readKey() = 0;
    virtual bool keyPending() = 0;

    virtual void setCursor(const CursorState& cursor) = 0;
    virtual CursorState cursor() const = 0;

    // One note of the speaker; 0 Hz is a rest.
    virtual void sound(int frequencyHz, int milliseconds) = 0;

    // Gives the user's terminal back while a child program runs, and takes
    // the screen again afterwards.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

// The installed console. Installing replaces the previous one (not owned).
Console& console();
void installConsole(Console* console);

// Prints text on a standard stream (stdout or stderr) so that the user sees
// it after the program has ended. While a full screen holds the terminal,
// text written there would vanish with the screen: it is kept, in order, and
// printed as soon as the terminal is given back (at the end, or while a child
// program runs). Otherwise it is printed at once. Every message the program
// prints to a stream goes through here.
void printAfterScreen(std::FILE* stream, std::string_view text);

// Called by a console that takes the user's terminal for its full screen
// (true) and gives it back (false); giving it back prints what was kept.
void setTerminalTaken(bool taken);

}  // namespace platform
