// Translation of the program's texts (/NLS): the texts of a translation
// file go into the MessageTable's slots inside the program's own executable
// file, which the next start shows. Nothing moves: slot positions and sizes
// stay, only their contents change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace patch {

class ProgramCopy;

// The translation file's lines as read, each with its line end (the last
// line may lack one). The file is read whole and checked before anything is
// written: its first line, its length (the 244 lines of the layout), no
// line longer than the line buffer, and the two letter lines long enough.
struct TranslationFile {
    std::vector<std::string> lines;
    std::size_t next = 0;  // the line the next read takes

    const std::string& readLine() { return lines[next++]; }
};

// The number of lines of the layout.
constexpr int kTranslationLines = 244;

// The first line (1-based) of the menu texts, of the help lines and of the
// messages.
constexpr int kFirstMenuLine = 2;
constexpr int kFirstHelpLine = 71;
constexpr int kFirstMessageLine = 114;

// The messages: 17 groups, each after some skipped lines (headings).
struct MessageGroup {
    int skippedBefore;
    int count;
};
constexpr MessageGroup kMessageGroups[] = {
    {0, 1}, {1, 3},  {1, 47}, {1, 3}, {2, 2}, {3, 4}, {1, 4}, {2, 3}, {3, 2},
    {1, 3}, {1, 12}, {1, 3},  {2, 2}, {1, 7}, {1, 2}, {2, 2}, {1, 5},
};

// Translates the program's file at programPath from the translation file;
// returns when done, every failure ends the program with exit code 255 and
// leaves the file as it was.
void TranslateProgramTexts(const std::string& programPath, const std::string& translationName);

// Writes count slots of width bytes at the copy's position, one line of the
// translation each: the line without its line end (its last two
// characters), cut to width - 1 bytes, and a NUL.
void WriteTextSlots(std::size_t width, int count, ProgramCopy& file, TranslationFile& translation);

}  // namespace patch
