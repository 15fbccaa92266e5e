// The fixed screen layout of the interactive program and the drawing
// operations on the ShadowScreen: the main box with its bar, the boxed menus,
// the help line, the message area, the about box, the list builder's top
// window, the statistics footer and space gauge, and the answer-key prompt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace ui {

// Geometry constants of the layout (row, column 0-based).
constexpr int kMainBoxRow = 7;
constexpr int kMainBoxColumn = 10;
constexpr int kMainBoxLines = 18;  // menu lines 0 to 17
constexpr int kMessageOrigin = 812;  // row 10, column 12
constexpr int kSecondMessageOrigin = 1615;  // row 20, column 15: the engine's log line
constexpr std::uint8_t kGaugeBarAttr = 0x14;
constexpr std::uint8_t kEsc = 0x1B;  // the Esc character for waitForKeys

// Width of the main box: the length of menu line 0 (57 as shipped).
int mainBoxWidth();

// A label of the main bar (menu line 1) and its cell.
struct BarLabel {
    std::string text;  // up to 19 characters
    int cell = 0;
};

// Filled at start-up from the texts by the frame (layoutMainBar); the drawing
// operations read them. As shipped: Backup 653, Retrieve 674, Quit 699.
extern std::array<BarLabel, 3> barLabels;
extern int barLabelCount;
// The message width: main box width - 6 (51 as shipped).
extern int messageWidth;

// The cell of the help line: the Backup label's cell + 1200 (row 23).
int helpLineCell();

// A box drawn as a menu or a fixed box: menu lines firstLine to firstLine +
// lineCount - 1, line i at its top-left cell + 80 x i. The top-left cell is
// the anchor label's cell + offset; the menu flow adds to offset while a box
// cascades below a chosen item and takes it back afterwards.
struct MenuBox {
    int firstLine = 0;
    int lineCount = 0;
    int offset = 0;
    int anchorLabel = 0;  // index in barLabels: 0 Backup, 1 Retrieve
    int menuNumber = 0;  // picks MenuHelp and the letter group
};

extern MenuBox backupBox;  // B: Backup sub-menu, lines 18 to 23
extern MenuBox retrieveBox;  // R: Retrieve sub-menu, lines 24 to 29
extern MenuBox formBox;  // F: Normal, KRIMP, Quit, lines 30 to 34
extern MenuBox driveBox;  // source and target drive box, lines 35 to 38
extern MenuBox targetDriveBox;  // target-only drive box, lines 39 to 41
extern MenuBox listBox;  // L: list sub-menu, lines 49 to 55
extern MenuBox normalSinceBox;  // N: Normal/Since box, lines 56 to 60

int menuBoxCell(const MenuBox& box);

// The first help line of each menu (by menu number); its letters are
// indexLetters(menu number).
struct MenuHelp {
    int firstHelpLine = 0;
};
extern const std::array<MenuHelp, 6> menuHelp;

// putText of a whole text (its own length) and the same in quiet mode.
void putLine(std::string_view text, std::uint8_t attribute, int cell);
void putLineAlways(std::string_view text, std::uint8_t attribute, int cell);

// The main box in normalAttr with the current bar label (operationSettings.
// function) highlighted and an empty help line; refreshes.
void drawMainScreen();
// The main box and a blank help line even in quiet mode, no highlight; refreshes.
void drawMainScreenAlways();
// In quiet mode first keeps the display in screenState.savedScreen (the end
// of the batch run restores what it showed now); then drawMainScreenAlways.
void showMainScreenForMessage();

// Blanks the help line over main box width - 5 cells and writes help line n.
void showHelpLine(int n);

void drawMenuBox(const MenuBox& box);
// Moves the highlight of a vertical menu from item oldItem to newItem and
// shows the new item's help line; refreshes.
void highlightMenuItem(const MenuBox& box, int oldItem, int newItem);
// The same for the main bar (items 0 to 2, help lines 0 to 2).
void highlightBarItem(int oldItem, int newItem);
void drawAboutBox();

// A double-line frame; no refresh.
void drawFrame(int top, int left, int bottom, int right, std::uint8_t attribute);
// The list builder's top window frame, rows 0 to 4, columns 10 to 69; no refresh.
void drawTopWindow();
// The three text lines of the top window (rows 1 to 3, column 11); no refresh.
void putTopWindowLines(std::string_view line1, std::string_view line2, std::string_view line3);

// The footer of the file copy: a rule on row 21 and the labels on row 22.
void drawStatisticsFooter();
// The gauge of the target's used space, columns 63 to 65, rows 9 to 21.
void drawSpaceGauge(std::uint64_t capacity, std::uint64_t freeBytes);

// The text of the message area of the cells (rows 10 to 20, the message
// width from column 12): its non-blank rows, trimmed and joined by blanks.
std::string messageAreaText(const platform::Cells& cells);

// Cuts a text longer than messageWidth - 3 to "..." and its last
// messageWidth - 6 characters; returns the length now shown.
int shortenPath(std::string& text);
// A host path as the screen shows it (nameForScreen), cut by shortenPath
// for the log and the dialogs.
std::string shortened(std::string_view path);

// Waits until a key whose upper-cased character is a, b, c or d is pressed;
// returns that upper-cased character.
std::uint8_t waitForKeys(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

}  // namespace ui
