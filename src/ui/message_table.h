// The MessageTable: every visible text of the interactive program, by section
// and number, with the menus' selection letters and the prompts' answer
// letters. Its sections lie in the executable behind their marker texts in a
// fixed layout, so that the translation mode can rewrite them in the file;
// message_table.cpp holds that layout. Texts are code page 437 bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace ui {

// Section sizes and slot sizes of the layout.
constexpr int kMenuLineCount = 66;
constexpr int kHelpLineCount = 41;
constexpr int kMessageCount = 105;
constexpr std::size_t kWideSlot = 75;
constexpr std::size_t kNarrowSlot = 31;
constexpr std::size_t kMessageSlot = 70;

// The marker texts are deliberately not constants here: each must exist in
// the executable exactly once, inside its table. Code that needs a marker
// (to search a file for it) takes it from the table's bytes below.

// The text of menu line n (0 to 65), help line n (0 to 40), message n
// (0 to 104): the slot's bytes up to its NUL.
std::string_view menuLine(int n);
std::string_view helpLine(int n);
std::string_view message(int n);

// Size in bytes of the slot of menu line n (75 or 31).
std::size_t menuSlotSize(int n);

// The letter group of menu number m (0 to 5) in IndexLetters, e.g. "BRQ".
std::string_view indexLetters(int menuNumber);

// The answer letters by meaning, as the prompts compare keys with them.
enum class Answer { Quit = 0, Skip, Continue, Abort, Yes, No };
unsigned char answerLetter(Answer answer);

// The raw bytes of each section as laid out in the executable, marker
// included: the marker of a section is the text up to the first NUL; the
// letter strings' markers end with their first '>'.
std::string_view menusSectionBytes();
std::string_view helpSectionBytes();
std::string_view messagesSectionBytes();
std::string_view indexLettersBytes();
std::string_view answerLettersBytes();

}  // namespace ui
