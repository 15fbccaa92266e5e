/*
 * Lays out, draws and highlights a row of menu buttons, and passes function keys to the handlers
 * in a table. layoutMenuBar has to run before drawMenuBar or moveMenuHighlight, because both use
 * the column and lengths it stored in each item. Of the drawing functions only drawMenuBar asks
 * for a refresh, so a caller that moves the highlight refreshes for itself. dispatchFunctionKey
 * stands apart from the bar and shares no state with it.
 */
#include "listbuilder/menu_bar.h"

#include <cstdio>

#include "platform/console.h"
#include "state/give_up.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace listbuilder {

namespace {

constexpr int kBarRow = 1;
constexpr int kHelpRow = 2;
constexpr int kFootingRow = 23;
constexpr int kBarWidth = 78;  // columns 1 to 78 inside the frame
constexpr int kHelpColumn = 2;

std::uint8_t buttonAttr()
{
    return ui::pickColor(ui::COLORBUTTON, ui::MONOBUTTON);
}

std::uint8_t buttonMessageAttr()
{
    return ui::pickColor(ui::COLORBUTTONMSG, ui::MONOBUTTONMSG);
}

// The label of an item with one blank on each side, in the attribute.
void putItem(const MenuBarItem& item, std::uint8_t attribute)
{
    ui::putText(' ', 1, attribute, ui::cellIndex(kBarRow, item.column));
    ui::putLine(item.label, attribute, ui::cellIndex(kBarRow, item.column + 1));
    ui::putText(' ', 1, attribute, ui::cellIndex(kBarRow, item.column + 1 + item.labelLength));
}

char firstCapital(std::string_view label)
{
    for (const char c : label)
        if (c >= 'A' && c <= 'Z')
            return c;
    return 0;
}

}  // namespace

std::optional<MenuBarFault> checkMenuBarLayout(std::span<MenuBarItem> items)
{
    std::uint16_t total = 0;
    for (MenuBarItem& item : items) {
        item.labelLength = static_cast<std::uint16_t>(item.label.size());
        total = static_cast<std::uint16_t>(total + item.labelLength + 2);
        if (total > kBarWidth)
            return MenuBarFault::TooManyItems;
        item.helpLength = static_cast<std::uint16_t>(item.help.size());
        if (item.helpLength > kBarWidth)
            return MenuBarFault::HelpTooLong;
        // Runs only while the letter is 0, so one set by the caller or by an earlier layout is
        // kept.
        if (item.keyLetter == 0)
            item.keyLetter = firstCapital(item.label);
        if (item.keyLetter == 0)
            return MenuBarFault::NoKeyLetter;
    }
    // The free cells are shared out before, between and after the items, and the division's
    // remainder stays at the right. Three labels of 4 give total 18 and gap 62 / 4 = 15, so the
    // items start at columns 16, 37 and 58.
    const std::uint16_t gap = static_cast<std::uint16_t>((80 - total) / (items.size() + 1));
    std::uint16_t column = static_cast<std::uint16_t>(gap + 1);
    for (MenuBarItem& item : items) {
        item.column = column;
        column = static_cast<std::uint16_t>(column + item.labelLength + gap + 2);
    }
    return std::nullopt;
}

std::string_view internalErrorText(MenuBarFault fault)
{
    switch (fault) {
    case MenuBarFault::TooManyItems: return "QUARN INTERNAL ERROR : TOO MANY ITEMS";
    case MenuBarFault::HelpTooLong: return "QUARN INTERNAL ERROR : HELP_ITEM TOO LONG";
    case MenuBarFault::NoKeyLetter: return "QUARN INTERNAL ERROR : CAN'T INITIALIZE KEY_STROKE";
    }
    return {};
}

void layoutMenuBar(std::span<MenuBarItem> items)
{
    const std::optional<MenuBarFault> fault = checkMenuBarLayout(items);
    if (!fault)
        return;
    // Printed once the terminal is the user's again, so it stays readable
    // after the program has ended.
    platform::printAfterScreen(stdout, internalErrorText(*fault));
    app::exitProgram(255);
}

void drawMenuFrame()
{
    ui::clearTopRows();
    ui::drawFrame(0, 0, 3, 79, ui::pickColor(ui::COLORWINDOW, ui::MONOWINDOW));
}

void drawMenuBar(std::span<const MenuBarItem> items, int selected, std::string_view footing)
{
    const std::uint8_t pfkeys = ui::pickColor(ui::COLORPFKEYS, ui::MONOPFKEYS);
    ui::putText(' ', -2 * 80, pfkeys, ui::cellIndex(kFootingRow, 0));
    ui::putLine(footing, pfkeys, ui::cellIndex(kFootingRow, 0));
    for (const int row : {kBarRow, kHelpRow})
        ui::putText(' ', -kBarWidth, buttonMessageAttr(), ui::cellIndex(row, 1));
    for (const MenuBarItem& item : items)
        ui::putLine(item.label, buttonAttr(), ui::cellIndex(kBarRow, item.column + 1));
    // With the same item passed twice, it is painted as a plain button first and as the active one
    // last, so it ends highlighted.
    moveMenuHighlight(items, selected, selected);
    ui::refreshScreen();
}

void moveMenuHighlight(std::span<const MenuBarItem> items, int from, int to)
{
    // Both numbers count from 1, so 0 would index outside the items.
    putItem(items[from - 1], buttonAttr());
    const MenuBarItem& item = items[to - 1];
    putItem(item, ui::pickColor(ui::COLORACTIVEBUTTON, ui::MONOACTIVEBUTTON));
    ui::putLine(item.help, buttonMessageAttr(), ui::cellIndex(kHelpRow, kHelpColumn));
    // Clears what a longer help line left behind: a text of 20 cells ends at column 21, so 57
    // blanks fill columns 22 to 78.
    const int rest = kBarWidth + 1 - kHelpColumn - item.helpLength;
    if (rest > 0)
        ui::putText(' ', -rest, buttonMessageAttr(), ui::cellIndex(kHelpRow, kHelpColumn + item.helpLength));
}

int dispatchFunctionKey(std::uint16_t key, FunctionKeyTable& table, ListView& view)
{
    const int scan = key >> 8;
    if (scan < 0x3C || scan > 0x44)
        return -1;
    // F1 has scan code 0x3B and index 0, so F2 (0x3C) takes index 1 and F10 (0x44) index 9. The
    // key's low byte is not looked at here; the tree screen tests it before calling.
    FunctionKeyEntry& entry = table[scan - 0x3B];
    if (!entry.enabled)
        return -1;
    entry.handler(scan - 0x3B, view);
    return 0;
}

}  // namespace listbuilder
