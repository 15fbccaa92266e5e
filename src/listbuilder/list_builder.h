// The list builder behind "Create a list": its run from the drive prompt to
// the end, and what its screens share.
#pragma once

#include <string>
#include <string_view>

namespace listbuilder {

// The whole list builder; returns to the list sub-menu.
void runListBuilder();

// The screen kept before a prompt box is drawn over the top rows, and put
// back (into the ShadowScreen and the display) when the prompt is done.
void saveScreenForPrompt();
void restoreScreenAfterPrompt();

// The error tone of the list builder.
void errorBeep();

// The cells a host name shows as in a field of `width` cells: the name
// through its code page 437 glyphs, and when it is longer than the field,
// its first width - 1 cells and the mark kShortenedMark. Only the screen is
// shortened: the program keeps and writes the whole name.
std::string shownName(std::string_view name, std::size_t width);
inline constexpr char kShortenedMark = static_cast<char>(0xAF);  // »

// The directory search's entries for the folder itself and its parent, which
// neither the tree nor the file list shows. Other names that begin with a dot
// (.bashrc, .config) are files and folders like any other, and the engine
// backs them up.
inline bool isSelfOrParent(std::string_view name)
{
    return name == "." || name == "..";
}

}  // namespace listbuilder
