/*
 * Holds the off-screen image of the text screen and moves it to and from the console. Texts, fills
 * and blanked rows all go through putCell, which drops cells outside the image, and drawing
 * becomes visible only when refreshScreen hands over the whole image. The quiet setting is tested
 * in putText alone, so scrolling, clearing and refreshing also work in quiet mode.
 */
#include "ui/shadow_screen.h"

#include "state/settings.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"

#include <algorithm>
#include <cstring>

namespace ui {

platform::Cells shadowScreen{};

namespace {

constexpr std::uint16_t makeCell(unsigned char character, std::uint8_t attribute)
{
    // For example, 'A' (41h) in attribute 07h becomes 0741h.
    return static_cast<std::uint16_t>(attribute << 8 | character);
}

// Cells outside the screen are skipped: a run past cell 1999 is a caller's
// error, which must not write outside the image.
void putCell(int at, unsigned char character, std::uint8_t attribute)
{
    if (at >= 0 && at < platform::kScreenCells)
        shadowScreen[at] = makeCell(character, attribute);
}

void fillCells(int from, int count, unsigned char character, std::uint8_t attribute)
{
    for (int i = 0; i < count; ++i)
        putCell(from + i, character, attribute);
}

void writeText(std::string_view text, int count, std::uint8_t attribute, int cell)
{
    if (count > 0) {
        // The caller gives the length; it never reads beyond the text.
        const int n = std::min<int>(count, static_cast<int>(text.size()));
        for (int i = 0; i < n; ++i)
            putCell(cell + i, static_cast<unsigned char>(text[i]), attribute);
    } else {
        // An empty text has no first character to repeat, so it fills with blanks.
        const unsigned char character = text.empty() ? ' ' : static_cast<unsigned char>(text[0]);
        fillCells(cell, -count, character, attribute);
    }
}

}  // namespace

void putText(std::string_view text, int count, std::uint8_t attribute, int cell)
{
    if (!app::operationSettings.quiet)
        writeText(text, count, attribute, cell);
}

void putTextAlways(std::string_view text, int count, std::uint8_t attribute, int cell)
{
    writeText(text, count, attribute, cell);
}

void scrollRegionUp(int cell, int n, int width, std::uint8_t attribute)
{
    constexpr int columns = platform::kScreenColumns;
    // Rows are copied from the top down, so each row is read before it is overwritten.
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < width; ++i) {
            const int to = cell + r * columns + i;
            const int from = to + columns;
            if (to >= 0 && from < platform::kScreenCells)
                shadowScreen[to] = shadowScreen[from];
        }
    }
    fillCells(cell + n * columns, width, ' ', attribute);
}

void clearTopRows()
{
    fillCells(0, cellIndex(5, 0), ' ', 0x07);
}

void clearTreeRows()
{
    // 1840 - 400 = 1440 cells, which is 18 rows.
    fillCells(cellIndex(5, 0), cellIndex(23, 0) - cellIndex(5, 0), ' ', pickColor(COLORTREE, MONOTREE));
}

void refreshScreen()
{
    platform::console().show(shadowScreen);
}

void saveVideo(platform::Cells& buffer)
{
    // Reads the console, not shadowScreen, so drawing that has not been refreshed yet is missing
    // from the buffer.
    buffer = platform::console().shown();
}

void restoreVideo(const platform::Cells& buffer)
{
    shadowScreen = buffer;
    refreshScreen();
}

void restoreUserScreen()
{
    const platform::CursorState& cursor = app::screenState.savedCursor;
    restoreVideo(app::screenState.savedScreen);
    setCursor(cursor.position, cursor.shape, cursor.page);
}

int boundedLength(std::string_view text)
{
    constexpr std::size_t kMaximum = 299;
    // strnlen stops at text.size(), so a view without a NUL is not read past its end.
    return static_cast<int>(std::min(strnlen(text.data(), text.size()), kMaximum));
}

void detectDisplay()
{
    app::screenState.colorDisplay = !platform::console().monochrome();
}

}  // namespace ui
