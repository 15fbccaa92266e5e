// The console of the tests: the 2000 cells and the cursor read back, the
// speaker's notes recorded, and keys from a script. Each step of the script is
// an optional check of the screen, run at the moment the program waits for a
// key, followed by that key. When the script runs out, readKey throws
// ScriptEnded, which ends the run: no threads, no sleeps.
//
//     VirtualConsole console;            // installs itself
//     console.check([](const VirtualConsole& c) { EXPECT_EQ(rowText(c, 8), ...); })
//            .press(key::Down).type("c").press(key::Enter);
//     runScript([] { app::runMainMenu(); });
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Thrown by VirtualConsole::readKey when the script has no key left.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("the key script ran out") { }
};

class VirtualConsole final : public platform::Console {
public:
    using Check = std::function<void(const VirtualConsole&)>;

    struct Note {
        int frequencyHz;
        int milliseconds;
        bool operator==(const Note&) const = default;
    };

    // Installs itself as the console; the destructor puts the previous one
    // back, so no test leaves a dangling console behind.
    explicit VirtualConsole(bool monochrome = false);
    ~VirtualConsole() override;
    VirtualConsole(const VirtualConsole&) = delete;
    VirtualConsole& operator=(const VirtualConsole&) = delete;

    // --- the script ---
    // The next key to press, after the checks queued before it.
    VirtualConsole& press(std::uint16_t keyCode);
    // Each character as the key that types it (scan code included).
    VirtualConsole& type(std::string_view characters);
    // A key typed ahead: it waits in the buffer before the program asks, so
    // keyPending sees it and readKey's flush drops it.
    VirtualConsole& typeAhead(std::uint16_t keyCode);
    // Characters pasted at once (the terminal's bracketed paste): the first
    // is read as a key, the rest wait behind it, typed ahead.
    VirtualConsole& paste(std::string_view characters);
    // A check of the screen at the next point where the program waits.
    VirtualConsole& check(Check check);
    // Keys not yet read.
    std::size_t keysLeft() const { return steps_.size(); }

    // --- what the program did ---
    std::vector<Note> notes;
    int showCount = 0;  // how many times the display was shown
    int suspendCount = 0;
    int resumeCount = 0;

    // --- Console ---
    bool monochrome() const override { return monochrome_; }
    void show(const platform::Cells& cells) override;
    const platform::Cells& shown() const override { return cells_; }
    std::uint16_t readKey() override;
    bool keyPending() override;
    void setCursor(const platform::CursorState& cursor) override { cursor_ = cursor; }
    platform::CursorState cursor() const override { return cursor_; }
    void sound(int frequencyHz, int milliseconds) override;
    void suspend() override { ++suspendCount; }
    void resume() override { ++resumeCount; }

    // Sets the cells as if the user's screen showed them.
    void setShown(const platform::Cells& cells) { cells_ = cells; }

private:
    struct Step {
        std::vector<Check> checks;
        std::uint16_t key = 0;
        bool typedAhead = false;
    };
    std::deque<Step> steps_;
    std::vector<Check> pendingChecks_;
    platform::Cells cells_{};
    platform::CursorState cursor_{};
    bool monochrome_;
    platform::Console* previous_;
};

// Runs code until it returns or the script runs out. True when it ran out
// (the code was still waiting for a key), false when it returned.
bool runScript(const std::function<void()>& code);

// How program code run on the script ended: it returned, abandoned the
// operation, ended the program (with the exit code it gives to exitCode when
// asked), or was still waiting for a key.
enum class Outcome { Returned, Abandoned, Exited, WaitingForKey };
Outcome run(const std::function<void()>& code, int* exitCode = nullptr);

// --- reading a screen ---
// The text of row (from column, width cells) as UTF-8, trailing blanks kept.
std::string rowText(const platform::Cells& cells, int row, int column = 0, int width = 80);
std::string rowText(const VirtualConsole& console, int row, int column = 0, int width = 80);
// The code page 437 character and the attribute of one cell.
std::uint8_t charAt(const platform::Cells& cells, int row, int column);
std::uint8_t attrAt(const platform::Cells& cells, int row, int column);
// Row, column of the cursor; whether it is visible.
int cursorRow(const VirtualConsole& console);
int cursorColumn(const VirtualConsole& console);
bool cursorVisible(const VirtualConsole& console);
// The whole screen as 25 numbered lines of UTF-8 text, for failure messages.
std::string dumpScreen(const platform::Cells& cells);

// A screen of blanks in one attribute.
platform::Cells blankScreen(std::uint8_t attribute = 0x07);

}  // namespace testsupport
