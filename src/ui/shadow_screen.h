// The ShadowScreen: the off-screen image of the 80 x 25 text screen that all
// drawing goes into, and its copy to and from the display (the installed
// console). Positions are cell indexes, row x 80 + column; a text that runs
// past column 79 continues on the next row.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <string_view>

namespace ui {

// 2000 cells, character (code page 437) in the low byte, attribute high.
extern platform::Cells shadowScreen;

constexpr int cellIndex(int row, int column)
{
    return row * platform::kScreenColumns + column;
}

// count > 0: writes the first count characters of text from cell on, each
// with the attribute. count <= 0: writes the first character of text into
// -count cells (count 0 writes nothing). Writes nothing when quiet is set.
// Cells beyond the screen are not written.
void putText(std::string_view text, int count, std::uint8_t attribute, int cell);
inline void putText(char character, int count, std::uint8_t attribute, int cell)
{
    putText(std::string_view(&character, 1), count, attribute, cell);
}

// The same, also in quiet mode: for messages that must be seen.
void putTextAlways(std::string_view text, int count, std::uint8_t attribute, int cell);
inline void putTextAlways(char character, int count, std::uint8_t attribute, int cell)
{
    putTextAlways(std::string_view(&character, 1), count, attribute, cell);
}

// Scrolls the region of n + 1 rows and width cells starting at cell up by one
// row: region row r + 1 moves onto row r, row n is blanked in the attribute.
void scrollRegionUp(int cell, int n, int width, std::uint8_t attribute);

// Blanks rows 0 to 4 in attribute 07h (no refresh).
void clearTopRows();
// Blanks rows 5 to 22 in the TREE attribute (no refresh).
void clearTreeRows();

// Shows the whole ShadowScreen on the display.
void refreshScreen();
// Copies the cells now displayed into the buffer.
void saveVideo(platform::Cells& buffer);
// Copies the buffer into the ShadowScreen and shows it.
void restoreVideo(const platform::Cells& buffer);
// Puts the user's screen and cursor back as they were at start-up (kept in
// app::screenState).
void restoreUserScreen();

// Length of a text up to its first NUL, at most 299.
int boundedLength(std::string_view text);

// Finds the display kind (colour or monochrome) and stores it in
// app::screenState.colorDisplay.
void detectDisplay();

}  // namespace ui
