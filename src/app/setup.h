// The screens between the menus and the operation: the drive prompts, the
// confirmation, the since-date entry and the offer of another disk; and the
// reading of the country format at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/settings.h"

namespace app {

// Fills ui::countryFormat from the platform (the host locale).
void readCountryFormat();

// A number typed by the user: leading blanks skipped, an optional sign, the
// digits up to the first other character. Empty when there is no number.
// Values beyond the int range are held at its ends.
std::optional<int> parseDecimal(const std::string& text);

// The DOS packed date of month, day and year (four digits). Packs even an
// invalid date; answers whether it is valid: 1980 to 2099, month 1 to 12,
// day 1 to 31 (the day is not checked against the month).
bool packDate(int month, int day, int year, std::uint16_t& packed);

// The drive box and its one-keystroke fields: source and target, or the
// target alone for a list of files. kLeave on Esc or Enter alone.
int askDrives();

// The summary of the chosen operation and its C(ontinue)/A(bort) prompt;
// refuses the same drive as source and target. kGoOn when confirmed.
int confirmOperation();

// Refuses an operation that names a drive letter the machine lacks (source,
// target, the list file's drive): says on the error stream which letter is
// not in which machine description, shows it, waits for a key and abandons
// the operation (back to the main menu, or the end of a batch run).
void checkMachineDrives();

// After a retrieve: offers to run it again with another disk. True when the
// user pressed the continue letter.
bool askAnotherDisk();

// Month, day and year in the date box (already drawn) into `field`.
// kLeave on Esc, an empty field or an invalid date (after saying so).
int enterDate(std::uint16_t& field);

}  // namespace app
