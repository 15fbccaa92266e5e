#include "ui/keyboard.h"

#include <algorithm>

#include "state/settings.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace ui {

namespace {

// Tune and tone lengths were busy-loop counts on the PC: 260 turns a unit
// for tunes, 65536 turns for a tone. A unit is taken as one millisecond, and
// the tone as the same 260 turns a millisecond.
constexpr int kMillisecondsPerUnit = 1;
constexpr int kToneMilliseconds = 65536 / 260;
constexpr std::uint32_t kTimerClockHz = 1193182;

std::uint16_t cursorPosition(int row, int column)
{
    return static_cast<std::uint16_t>(row << 8 | column);
}

bool isArrow(std::uint16_t code)
{
    return code == key::Up || code == key::Down || code == key::Left || code == key::Right;
}

// The screen as it was when the program last waited for a key.
platform::Cells screenWhenAsked = [] {
    platform::Cells blank;
    blank.fill(0x0720);
    return blank;
}();

}  // namespace

const std::array<Note, 6> attentionTune = {{{150, 262}, {300, 523}, {150, 330}, {150, 392}, {150, 523}, {0, 0}}};
const std::array<Note, 6> completionTune = {{{263, 488}, {225, 462}, {212, 437}, {200, 412}, {188, 388}, {0, 0}}};

std::uint16_t readKey()
{
    screenWhenAsked = shadowScreen;
    const std::uint16_t code = platform::console().readKey();
    flushKeys();
    return code;
}

std::uint16_t readTextKey()
{
    screenWhenAsked = shadowScreen;
    return platform::console().readKey();
}

std::string lastQuestion()
{
    return messageAreaText(screenWhenAsked);
}

std::uint16_t readMenuKey()
{
    const std::uint16_t code = platform::console().readKey();
    const std::uint8_t character = code & 0xFF;
    if (character == 0x0D)
        return 0x0D;
    if (character == 0x1B)
        return 0;
    const std::uint8_t upper = upperCase(character);
    if (upper == answerLetter(Answer::Quit))
        return 0;
    if (isArrow(code))
        return code;
    return upper;
}

bool keyPending()
{
    return platform::console().keyPending();
}

void flushKeys()
{
    while (keyPending())
        platform::console().readKey();
}

namespace {

// The line editor behind editLine and editScrolledLine: a field of `width`
// cells that holds up to `maximum` characters; a text longer than the field
// scrolls, so that its end and the cursor stay in sight.
int editField(std::string& buffer, int maximum, int width, int row, int column, std::uint8_t attribute, int startLength,
              bool upperCaseLetters)
{
    int n = startLength;
    if (static_cast<int>(buffer.size()) < n)
        buffer.resize(n, ' ');
    // The first character in sight: the end of the text and the cell after
    // it stay within the field.
    const auto firstShown = [&] { return std::max(0, n - (width - 1)); };
    const auto place = [&] { setCursor(cursorPosition(row, column + n - firstShown()), editCursorShape(), 0); };
    const auto showField = [&] {
        const int first = firstShown();
        for (int cell = 0; cell < width; ++cell) {
            const int at = first + cell;
            putTextAlways(at < n ? buffer[at] : ' ', 1, attribute, cellIndex(row, column + cell));
        }
        refreshScreen();
    };
    if (n >= width)
        showField();
    place();

    // What is left of a burst or a paste when the field ends is not for the
    // next question.
    const auto finish = [&] {
        buffer.resize(n);
        hideCursor();
        flushKeys();
        return n > 0 ? n : -1;
    };
    for (;;) {
        const std::uint16_t code = readTextKey();
        std::uint8_t character = code & 0xFF;
        if (code == key::Enter)
            return finish();
        if (character > 0x1F && n < maximum) {
            if (upperCaseLetters && character >= 'a' && character <= 'z')
                character -= 0x20;
            buffer.resize(n);
            buffer.push_back(static_cast<char>(character));
            ++n;
            if (n >= width) {
                showField();
            } else {
                putTextAlways(static_cast<char>(character), 1, attribute, cellIndex(row, column + n - 1));
                refreshScreen();
            }
            place();
            if (maximum == 1)
                return finish();
        } else if ((code == key::Backspace || code == key::Left) && n > 0) {
            --n;
            if (n >= width - 1) {
                showField();
            } else {
                putTextAlways(' ', 1, attribute, cellIndex(row, column + n));
                refreshScreen();
            }
            place();
        } else if (code == key::Esc) {
            finish();
            return -1;
        }
    }
}

}  // namespace

int editLine(std::string& buffer, int maximum, int row, int column, std::uint8_t attribute, int startLength,
             bool upperCaseLetters)
{
    // A field as wide as it holds never scrolls: one cell more for the
    // cursor after the last character.
    return editField(buffer, maximum, maximum + 1, row, column, attribute, startLength, upperCaseLetters);
}

int editScrolledLine(std::string& buffer, int maximum, int width, int row, int column, std::uint8_t attribute,
                     int startLength)
{
    return editField(buffer, maximum, width, row, column, attribute, startLength, false);
}

void setCursor(std::uint16_t position, std::uint16_t shape, std::uint16_t page)
{
    platform::console().setCursor({position, shape, page});
}

platform::CursorState getCursor()
{
    return platform::console().cursor();
}

void hideCursor()
{
    const platform::CursorState now = getCursor();
    setCursor(now.position, kHiddenCursor, now.page);
}

std::uint16_t editCursorShape()
{
    return app::screenState.colorDisplay ? 0x0607 : 0x0B0C;
}

void playTune(std::span<const Note> tune)
{
    for (const Note& note : tune) {
        if (note.duration == 0)
            break;
        // A frequency of 0 would divide by zero in the timer's divisor; it
        // is played as a rest.
        platform::console().sound(note.frequency, note.duration * kMillisecondsPerUnit);
    }
}

void tone(std::uint16_t divisor)
{
    // The timer counts a divisor of 0 as 65536.
    const std::uint32_t counts = divisor == 0 ? 65536 : divisor;
    platform::console().sound(static_cast<int>(kTimerClockHz / counts), kToneMilliseconds);
}

}  // namespace ui
