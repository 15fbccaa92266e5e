/*
 * Draws the fixed layout of the interactive program into the ShadowScreen and reads messages back
 * from screen cells. Menu boxes, the help line and the about box are placed relative to barLabels,
 * so the labels must be filled before these are drawn. Box widths come from the lengths of the
 * menu texts, so a changed text can change the layout. A highlight moves by rewriting the old item
 * in the normal attribute and then the new one in inverse. Functions that do not refresh leave
 * their drawing unseen until a later refresh.
 */
#include "ui/windows.h"

#include "platform/cp437.h"
#include "state/settings.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"

#include <string>

namespace ui {

std::array<BarLabel, 3> barLabels;
int barLabelCount = 0;
int messageWidth = 51;

// Offsets count cells from the anchor label: with Backup at 653, 80 gives 733, which is row 9,
// column 13, directly below the label.
MenuBox backupBox{18, 6, 80, 0, 1};
MenuBox retrieveBox{24, 6, 80, 1, 2};
// 241 is three rows and one column: 653 + 241 = 894, which is row 11, column 14.
MenuBox formBox{30, 5, 241, 0, 3};
MenuBox driveBox{35, 4, 720, 0, 0};
MenuBox targetDriveBox{39, 3, 720, 0, 0};
MenuBox listBox{49, 7, 241, 0, 4};
MenuBox normalSinceBox{56, 5, 241, 0, 5};

const std::array<MenuHelp, 6> menuHelp = {{{0}, {3}, {7}, {11}, {14}, {36}}};

namespace {

// Code page 437 line and block characters of the frame and the gauge.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kSingleHorizontal = '\xC4';
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalfBlock = '\xDC';

// The 13 pieces of the gauge's frame, top to bottom: "┌─┐", eleven "├ │",
// "└▀┘". They are program data but not part of a translated section.
constexpr std::string_view kGaugeTop = "\xDA\xC4\xBF";
constexpr std::string_view kGaugeMiddle = "\xC3 \xB3";
constexpr std::string_view kGaugeBottom = "\xC0\xDF\xD9";
constexpr int kGaugeTopRow = 9;
constexpr int kGaugeBottomRow = 21;
// Two halves for each of the eleven rows 10 to 20 between the top and bottom pieces.
constexpr int kGaugeHalfCells = 22;

using PutFunction = void (*)(std::string_view, int, std::uint8_t, int);

// The caller passes putText or putTextAlways, so one routine serves both normal and quiet mode
// drawing.
void blankHelpLine(PutFunction put)
{
    put(" ", -(mainBoxWidth() - 5), app::screenState.normalAttr, helpLineCell());
}

void putMainBox(PutFunction put)
{
    const int width = mainBoxWidth();
    for (int i = 0; i < kMainBoxLines; ++i)
        put(menuLine(i), width, app::screenState.normalAttr, cellIndex(kMainBoxRow + i, kMainBoxColumn));
}

// Rewrites the text of box line `item + 1` between its borders.
void putMenuItem(const MenuBox& box, int item, std::uint8_t attribute)
{
    // The width is that of the box's first item line without its two borders, so it is the same
    // limit for each item.
    const int width = static_cast<int>(menuLine(box.firstLine + 1).size()) - 2;
    const std::string_view line = menuLine(box.firstLine + item + 1);
    // Skips the left border; the min keeps substr from throwing on an empty line.
    putText(line.substr(std::min<std::size_t>(1, line.size())), width, attribute,
            menuBoxCell(box) + platform::kScreenColumns * (item + 1) + 1);
}

// Half cells of the used part of the disk, 0 to 22; negative when the free
// count exceeds the capacity.
int gaugeHalfCells(std::uint64_t capacity, std::uint64_t freeBytes)
{
    // Avoids a division by zero when the capacity is 0; the gauge then stays empty.
    if (capacity == 0)
        return 0;
    const double used = 1.0 - static_cast<double>(freeBytes) / static_cast<double>(capacity);
    // The cast cuts off the fraction: capacity 100 with 30 free gives 0.7 x 22 = 15.4, so 15 half
    // cells.
    return static_cast<int>(used * kGaugeHalfCells);
}

}  // namespace

int mainBoxWidth()
{
    return static_cast<int>(menuLine(0).size());
}

int helpLineCell()
{
    // 1200 cells are 15 rows, so the help line starts in the same column as the Backup label.
    return barLabels[0].cell + 1200;
}

int menuBoxCell(const MenuBox& box)
{
    return barLabels[box.anchorLabel].cell + box.offset;
}

void putLine(std::string_view text, std::uint8_t attribute, int cell)
{
    putText(text, static_cast<int>(text.size()), attribute, cell);
}

void putLineAlways(std::string_view text, std::uint8_t attribute, int cell)
{
    putTextAlways(text, static_cast<int>(text.size()), attribute, cell);
}

void drawMainScreen()
{
    putMainBox(putText);
    // With the old and new item equal, the inverse text is written last and stays. This call also
    // writes the item's help line, so the blanking has to follow it.
    highlightBarItem(app::operationSettings.function, app::operationSettings.function);
    blankHelpLine(putText);
    refreshScreen();
}

void drawMainScreenAlways()
{
    putMainBox(putTextAlways);
    blankHelpLine(putTextAlways);
    refreshScreen();
}

void showMainScreenForMessage()
{
    if (app::operationSettings.quiet)
        saveVideo(app::screenState.savedScreen);
    drawMainScreenAlways();
}

void showHelpLine(int n)
{
    blankHelpLine(putText);
    putLine(helpLine(n), app::screenState.normalAttr, helpLineCell());
}

void drawMenuBox(const MenuBox& box)
{
    const int width = static_cast<int>(menuLine(box.firstLine).size());
    for (int i = 0; i < box.lineCount; ++i)
        putText(menuLine(box.firstLine + i), width, app::screenState.normalAttr,
                menuBoxCell(box) + platform::kScreenColumns * i);
    refreshScreen();
}

void highlightMenuItem(const MenuBox& box, int oldItem, int newItem)
{
    showHelpLine(menuHelp[box.menuNumber].firstHelpLine + newItem);
    putMenuItem(box, oldItem, app::screenState.normalAttr);
    putMenuItem(box, newItem, app::screenState.inverseAttr);
    refreshScreen();
}

void highlightBarItem(int oldItem, int newItem)
{
    showHelpLine(menuHelp[0].firstHelpLine + newItem);
    putLine(barLabels[oldItem].text, app::screenState.normalAttr, barLabels[oldItem].cell);
    putLine(barLabels[newItem].text, app::screenState.inverseAttr, barLabels[newItem].cell);
    refreshScreen();
}

void drawAboutBox()
{
    constexpr int kFirst = 42;
    constexpr int kLast = 48;
    // With Retrieve at 674 this is cell 826, which is row 10, column 26.
    const int cell = barLabels[1].cell + 152;
    for (int i = kFirst; i <= kLast; ++i)
        putLine(menuLine(i), app::screenState.normalAttr, cell + platform::kScreenColumns * (i - kFirst));
    refreshScreen();
}

void drawFrame(int top, int left, int bottom, int right, std::uint8_t attribute)
{
    // The cells between the corners, 58 for columns 10 and 69; passed negated below, it makes
    // putText repeat the line character.
    const int inner = right - left - 1;
    putText(kDoubleTopLeft, 1, attribute, cellIndex(top, left));
    putText(kDoubleHorizontal, -inner, attribute, cellIndex(top, left + 1));
    putText(kDoubleTopRight, 1, attribute, cellIndex(top, right));
    for (int row = top + 1; row < bottom; ++row) {
        putText(kDoubleVertical, 1, attribute, cellIndex(row, left));
        putText(kDoubleVertical, 1, attribute, cellIndex(row, right));
    }
    putText(kDoubleBottomLeft, 1, attribute, cellIndex(bottom, left));
    putText(kDoubleHorizontal, -inner, attribute, cellIndex(bottom, left + 1));
    putText(kDoubleBottomRight, 1, attribute, cellIndex(bottom, right));
}

void drawTopWindow()
{
    drawFrame(0, 10, 4, 69, pickColor(COLORWINDOW, MONOWINDOW));
}

void putTopWindowLines(std::string_view line1, std::string_view line2, std::string_view line3)
{
    constexpr int kColumn = 11;
    constexpr int kWidth = 58;
    const std::uint8_t attribute = pickColor(COLORWINDOWMSG, MONOWINDOWMSG);
    const std::string_view lines[] = {line1, line2, line3};
    for (int row = 1; row <= 3; ++row) {
        // Blanking first removes the rest of a longer earlier text. Only the blanks are limited to
        // 58 cells; the text is written at its full length, so callers must keep it within the
        // frame.
        putText(' ', -kWidth, attribute, cellIndex(row, kColumn));
        putLine(lines[row - 1], attribute, cellIndex(row, kColumn));
    }
}

void drawStatisticsFooter()
{
    const int width = mainBoxWidth();
    const std::uint8_t attribute = app::screenState.normalAttr;
    const int ruleRow = kMainBoxRow + 14;
    // At the shipped width of 57 the rule takes 52 cells, columns 11 to 62, and so ends just
    // before the gauge at column 63.
    putText(kSingleHorizontal, -(width - 5), attribute, cellIndex(ruleRow, kMainBoxColumn + 1));
    putLine(message(22), attribute, cellIndex(ruleRow + 1, kMainBoxColumn + 1));
    const std::string sizeLabel = std::string(message(44)) + " " + std::string(message(45));
    // 674 + 1116 = 1790, which is row 22, column 30, on the same row as the other two labels.
    putLine(sizeLabel, attribute, barLabels[1].cell + 1116);
    const std::string_view diskspace = message(23);
    // Aligns the label to the right: its last character falls in column 65 at width 57, whatever
    // its length.
    const int column = kMainBoxColumn + width - static_cast<int>(diskspace.size()) - 1;
    putLine(diskspace, attribute, cellIndex(ruleRow + 1, column));
    refreshScreen();
}

void drawSpaceGauge(std::uint64_t capacity, std::uint64_t freeBytes)
{
    const int column = kMainBoxColumn + mainBoxWidth() - 4;
    const std::uint8_t attribute = app::screenState.normalAttr;
    putLine(kGaugeTop, attribute, cellIndex(kGaugeTopRow, column));
    // The blank in the middle of each piece also erases the bar of an earlier call, so a shrinking
    // fill leaves nothing behind.
    for (int row = kGaugeTopRow + 1; row < kGaugeBottomRow; ++row)
        putLine(kGaugeMiddle, attribute, cellIndex(row, column));
    putLine(kGaugeBottom, attribute, cellIndex(kGaugeBottomRow, column));

    // The bar grows upwards from the row above the bottom piece; a free count
    // above the capacity (a negative fill) draws no bar.
    const int halfCells = gaugeHalfCells(capacity, freeBytes);
    if (halfCells > 0) {
        int row = kGaugeBottomRow - 1;
        // Two half cells make one full block: 15 fill rows 20 up to 14, and the odd one becomes a
        // lower half block in row 13.
        for (int i = 0; i < halfCells / 2; ++i, --row)
            putText(kFullBlock, 1, kGaugeBarAttr, cellIndex(row, column + 1));
        if (halfCells % 2 != 0)
            putText(kLowerHalfBlock, 1, kGaugeBarAttr, cellIndex(row, column + 1));
    }
    refreshScreen();
}

std::string messageAreaText(const platform::Cells& cells)
{
    constexpr int kFirstRow = kMessageOrigin / platform::kScreenColumns;
    constexpr int kLastRow = kSecondMessageOrigin / platform::kScreenColumns;
    constexpr int kColumn = kMessageOrigin % platform::kScreenColumns;
    std::string text;
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        std::string line;
        for (int column = kColumn; column < kColumn + messageWidth; ++column)
            line.push_back(static_cast<char>(cells[cellIndex(row, column)] & 0xFF));
        // A row of blanks only is skipped; it has no first character from which substr could
        // start.
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(' ') - first + 1);
        text += (text.empty() ? "" : " ") + line;
    }
    // Converted only at the end, so that trimming and joining work on one byte per cell.
    return platform::cp437ToUtf8(text);
}

int shortenPath(std::string& text)
{
    const int length = static_cast<int>(text.size());
    const int shown = messageWidth - 3;
    if (length <= shown)
        return length;
    // At messageWidth 51 a text of 60 characters becomes the dots and its last 45, 48 in all; the
    // end of the path, with the file name, is what remains.
    text = "..." + text.substr(text.size() - (messageWidth - 6));
    return shown;
}

std::string shortened(std::string_view path)
{
    // Converting before cutting makes bytes equal cells, so the cut cannot split a UTF-8
    // character.
    std::string cells = nameForScreen(path);
    shortenPath(cells);
    return cells;
}

std::uint8_t waitForKeys(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    for (;;) {
        // Only the low byte of the key is compared, after upper-casing, so letters passed in must
        // be upper case to match. Callers with fewer than four answers can repeat one.
        const std::uint8_t answer = upperCase(static_cast<std::uint8_t>(readKey() & 0xFF));
        if (answer == a || answer == b || answer == c || answer == d)
            return answer;
    }
}

}  // namespace ui
