// The one-line menu bar of the list builder's file list screen, its layout
// rule with the three internal errors, its drawing and key rules, and the
// function-key table that both list-builder screens dispatch F2 to F10 through.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace listbuilder {

struct ListView;

// An item handler gets the item's 0-based index and the screen's view.
using ItemHandler = std::function<void(int item, ListView& view)>;

struct MenuBarItem {
    std::string_view label;
    std::uint16_t labelLength = 0;  // set by the layout
    std::string_view help;
    std::uint16_t helpLength = 0;  // set by the layout
    char keyLetter = 0;  // 0: derived from the label by the layout, once
    ItemHandler handler;  // none for the exit item (the last)
    std::uint16_t column = 0;  // set by the layout: the blank before the label
};

// F1 to F10 in that order; only F2 to F10 are dispatched.
struct FunctionKeyEntry {
    bool enabled = false;
    ItemHandler handler;
};
using FunctionKeyTable = std::array<FunctionKeyEntry, 10>;

// What stops the layout: the menu's texts (a translation) break the bar.
enum class MenuBarFault { TooManyItems, HelpTooLong, NoKeyLetter };

// The layout rule itself: fills labelLength, helpLength, keyLetter (where 0)
// and column, or names the first rule the items break.
std::optional<MenuBarFault> checkMenuBarLayout(std::span<MenuBarItem> items);

// The internal error's text, exactly as written to the standard output.
std::string_view internalErrorText(MenuBarFault fault);

// checkMenuBarLayout, and on a fault the internal error: its text on the
// standard output without a line end, once the terminal is given back, and
// the end of the program with exit code 255.
void layoutMenuBar(std::span<MenuBarItem> items);

// clearTopRows and the double frame over rows 0 to 3 in WINDOW.
void drawMenuFrame();
// The footing on row 23, the labels on row 1, the highlight on item
// `selected` (1-based) with its help line; refreshes.
void drawMenuBar(std::span<const MenuBarItem> items, int selected, std::string_view footing);
// Moves the highlight from item `from` to item `to` (1-based) and shows the
// help line of `to`; no refresh.
void moveMenuHighlight(std::span<const MenuBarItem> items, int from, int to);

// 0 when F2 to F10 found an enabled entry and its handler ran, else -1.
int dispatchFunctionKey(std::uint16_t key, FunctionKeyTable& table, ListView& view);

}  // namespace listbuilder
