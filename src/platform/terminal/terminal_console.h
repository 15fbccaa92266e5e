// The console on a real terminal: ncursesw on the alternate screen, so the
// user's terminal comes back exactly when the program ends. Cells are shown
// as Unicode glyphs of code page 437 in 16 colours (or, on a terminal without
// colours, as normal, bright, underline and reverse); keys arrive as BIOS key
// codes. The terminal stays in cbreak mode, so Ctrl-C still raises SIGINT.
#pragma once

#include "platform/console.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace platform {

// Why the interactive program cannot run on this process's terminal (no
// terminal on standard input or output, or one smaller than 80 x 25), or
// nothing when it can. Touches nothing: call it before opening the console,
// print the answer on the error stream and end with a non-zero exit code.
std::optional<std::string> terminalProblem();

// How a code page 437 byte is written to the terminal: a character of the
// locale's set, or a letter of the terminal's line-drawing set.
struct TerminalGlyph {
    wchar_t character = L' ';
    bool lineDrawing = false;
};

class TerminalConsole final : public Console {
public:
    // Takes the terminal (alternate screen, cbreak, no echo, keypad).
    TerminalConsole();
    // Gives the terminal back exactly as it was.
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    bool monochrome() const override;
    void show(const Cells& cells) override;
    const Cells& shown() const override;
    // Waits for a key; answers Esc at once when the program is asked to end
    // (a signal, or the terminal gone), so every question gives up.
    std::uint16_t readKey() override;
    bool keyPending() override;
    void setCursor(const CursorState& cursor) override;
    CursorState cursor() const override;
    void sound(int frequencyHz, int milliseconds) override;
    void suspend() override;
    void resume() override;

    // The platform's own status line (media in the drives, the media key),
    // shown on the row below the 25 of the PC screen when the terminal has
    // one; the 25 rows stay the program's alone.
    void setStatusLine(const std::string& text);
    // Sets the status line and makes sure it is seen: on a terminal of only
    // 25 rows it covers the program's last row for a moment.
    void announce(const std::string& text);

    // Called for Ctrl-F4, the media key (the machine puts the next medium
    // into a drive); the key itself is not handed to the program.
    std::function<void()> onMediaKey;

private:
    // The next key the terminal has, without waiting.
    std::optional<std::uint16_t> nextWaitingKey();
    // One input of curses as a BIOS key code; nothing for input that is not
    // a key of the PC (a resize, the media key, the marks around a paste).
    std::optional<std::uint16_t> translate(int kind, std::uint32_t input);
    std::optional<std::uint16_t> translateEscape();
    // Sleeps until the terminal has input or the program is asked to end;
    // a terminal that has gone away is reported as a request to end.
    void waitForInput();
    void setBracketedPaste(bool on);
    void draw();
    void putStatusLine(int row, const std::string& text);
    bool announcing() const;
    void placeCursor();

    Cells cells_{};
    std::array<TerminalGlyph, 256> glyphs_{};
    CursorState cursor_{};
    bool monochrome_ = false;
    bool sixteenColours_ = false;
    std::chrono::steady_clock::time_point lastBell_{};
    bool suspended_ = false;
    std::optional<std::uint16_t> pending_;
    std::map<int, std::uint16_t> extraKeys_;  // curses key code -> BIOS key code
    std::string statusLine_;
    std::chrono::steady_clock::time_point announcedUntil_{};
    // The terminal's bracketed paste: the sequences that turn it on and off
    // (empty when the terminal lacks it).
    std::string pasteOn_;
    std::string pasteOff_;
};

}  // namespace platform
