// Keys, the line editor, the cursor and the speaker. Key codes are BIOS key
// codes (scan code x 256 + character code) from the installed console.
#pragma once

#include "platform/bios_keys.h"
#include "platform/console.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ui {

namespace key = platform::key;

// Waits for a key, then drops every key typed ahead; returns the key.
std::uint16_t readKey();
// readKey for a field that waits for text: the keys that follow are the
// rest of what is being typed, pasted or sent in a burst (an expect script,
// keystrokes bunched by SSH), not type-ahead, and are kept.
std::uint16_t readTextKey();

// What the program asked when it last waited for a key (readKey): the text
// of the message area then, its non-blank rows joined by blanks.
std::string lastQuestion();

// Waits for one key (type-ahead kept) and translates it for the menus: 0Dh
// for Enter; 0 for Esc, for the quit answer letter and for extended keys
// other than the arrows; the key code for the four arrows; otherwise the
// upper-cased character.
std::uint16_t readMenuKey();

bool keyPending();
void flushKeys();

namespace detail {
constexpr std::array<std::uint8_t, 256> buildUpperCaseTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    // The code page 437 letters with a capital of their own.
    constexpr std::uint8_t kAccented[][2] = {
        {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99},
    };
    for (const auto& pair : kAccented)
        table[pair[0]] = pair[1];
    return table;
}
}  // namespace detail

// One byte per character code: its upper-case form ('a'..'z' and seven code
// page 437 letters; every other code maps to itself). Constant data of the
// header, so that the translation's check of the letters needs no keyboard.
inline constexpr std::array<std::uint8_t, 256> UpperCaseTable = detail::buildUpperCaseTable();
inline std::uint8_t upperCase(std::uint8_t c)
{
    return UpperCaseTable[c];
}

// The line editor at row, column: characters from 20h up are stored and
// echoed (a-z upper-cased when upperCase is set), Backspace and Left take one
// back, Enter ends (the length, or -1 when nothing was typed), Esc gives up
// (-1). With maximum 1 the first character ends the input. The first
// startLength characters of buffer count as already typed. buffer holds the
// typed characters afterwards. The cursor shows only while editing. The echo
// shows in quiet mode too (a question shown there is answered in sight), and
// every key of a paste or a burst is taken while the field reads; what is
// left of it when the field ends is dropped.
int editLine(std::string& buffer, int maximum, int row, int column, std::uint8_t attribute, int startLength,
             bool upperCase);
// editLine in a field of `width` cells for a text of up to `maximum`
// characters: a longer text scrolls, its end and the cursor in sight.
int editScrolledLine(std::string& buffer, int maximum, int width, int row, int column, std::uint8_t attribute,
                     int startLength);

// Cursor position (row high byte, column low byte) and shape (start scan
// line high, end low; 2000h hides it) on a page (high byte of page).
constexpr std::uint16_t kHiddenCursor = 0x2000;
void setCursor(std::uint16_t position, std::uint16_t shape, std::uint16_t page);
platform::CursorState getCursor();
void hideCursor();
// The shape while a line is edited: 0607h on colour, 0B0Ch on monochrome.
std::uint16_t editCursorShape();

// A note of a tune: duration in units of the tune player, frequency in Hz.
struct Note {
    std::uint16_t duration = 0;
    std::uint16_t frequency = 0;
};
// Each tune ends with a note of duration 0.
extern const std::array<Note, 6> attentionTune;
extern const std::array<Note, 6> completionTune;

// Plays the notes up to the first of duration 0 on the console's speaker.
void playTune(std::span<const Note> tune);

// Sounds the speaker once at the frequency of the timer divisor (1193182 /
// divisor Hz); the list builder's error beep is tone(kErrorBeepDivisor).
constexpr std::uint16_t kErrorBeepDivisor = 6000;
void tone(std::uint16_t divisor);

}  // namespace ui
