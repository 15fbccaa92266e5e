// The main menu (a bar of Backup, Retrieve and Quit on the main box's second
// line) and the boxed vertical menus that cascade from it until the
// operation settings hold a complete choice.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/settings.h"
#include "ui/windows.h"

namespace app {

// Finds the bar labels and their cells in the main box's second line and the
// message width in its first line (ui::barLabels, ui::messageWidth).
void layoutMainBar();

// The bar: chooses operationSettings.function. kLeave when the user leaves
// (Esc, the quit letter, Enter on Quit), kGoOn for Backup or Retrieve.
int runMainMenu();

// A vertical menu of n items in `box`, its last item Quit; letters are the
// menu's selection letters. The chosen item goes into `field`.
int runVerticalMenu(const ui::MenuBox& box, std::int16_t& field, int n, std::string_view letters);

// The sub-menus of the chosen function, the list-file prompt and the date
// entry. On kGoOn the settings are complete except the drives.
int runSubMenus();

}  // namespace app
