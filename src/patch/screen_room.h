// The room each text of a translation has where the program shows it. Texts
// are drawn with their own length: one longer than its place runs over a box
// border, or past the cells that the next text on that place blanks, and
// stays on the screen. A slot of the MessageTable is wider than most places,
// so the translation checks each text against its place when the file is
// read. Most places lie in the main box, whose width is the translation's
// own first menu line.
#pragma once

#include <string>
#include <vector>

namespace patch {

// One line for each text of the translation (its lines as read, each with
// its line end) that does not fit its place on the screen, naming the text's
// line, its length and the room there; empty when every text fits.
std::vector<std::string> textsTooWide(const std::vector<std::string>& lines);

}  // namespace patch
