// Colour patch of the program (/COLOR): named settings from a colour file go
// into the ColorTable's 34 bytes inside the program's own executable file,
// which the next start uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/color_table.h"

namespace patch {

// The ColorTable's entries, as the patch builds them before writing.
using ColourEntries = std::array<std::uint8_t, ui::kColorEntryCount>;

// Applies the colour file to the running program's ColorTable (a copy; the
// program keeps its own colours) and writes all 34 entries into the
// program's file at programPath. Every failure ends the program with exit
// code 255 and leaves the file as it was.
void PatchColours(const std::string& programPath, const std::string& colourName);

// Applies each valid line of a colour file's text (entry name, background
// and foreground colour names, in any letter case) to table; the number of
// valid lines.
int ApplyColourLines(const std::string& text, ColourEntries& table);

// Sets table[index] from two colour names, with the attribute's top bit
// cleared (a background from 8 to 15 becomes 0 to 7); unchanged when either
// word is no colour name (false).
bool SetColourEntry(ColourEntries& table, int index, std::string_view background, std::string_view foreground);

}  // namespace patch
