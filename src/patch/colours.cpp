#include "patch/colours.h"

#include "patch/input_file.h"
#include "patch/program_file.h"

#include <sstream>

namespace patch {

namespace {

constexpr int kColourCount = 16;  // the colour names come first among the 50 names

// A setting for each of the 34 entries takes less than 2 KB; the rest leaves
// room for comments and other lines, which are ignored.
constexpr std::size_t kLargestColourFile = 64 * 1024;

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

// The word's position among the 50 names in [first, last), or -1.
int findName(std::string_view word, int first, int last)
{
    for (int i = first; i < last; ++i) {
        if (sameIgnoringCase(word, ui::kColorNamesAndKeys[i]))
            return i;
    }
    return -1;
}

ColourEntries loadedTable()
{
    const std::string_view bytes = ui::colorTableBytes();
    // The entries are the last bytes of the table's section; what precedes them includes the
    // marker.
    const std::string_view entries = bytes.substr(bytes.size() - ui::kColorEntryCount);
    ColourEntries table;
    for (int i = 0; i < ui::kColorEntryCount; ++i)
        table[i] = static_cast<std::uint8_t>(entries[i]);
    return table;
}

}  // namespace

bool SetColourEntry(ColourEntries& table, int index, std::string_view background, std::string_view foreground)
{
    const int back = findName(background, 0, kColourCount);
    const int fore = findName(foreground, 0, kColourCount);
    if (back < 0 || fore < 0)
        return false;
    table[index] = static_cast<std::uint8_t>(((back << 4) | fore) & 0x7F);
    return true;
}

int ApplyColourLines(const std::string& text, ColourEntries& table)
{
    int settings = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, background, foreground;  // a missing word stays empty
        words >> name >> background >> foreground;
        const int key = findName(name, kColourCount, static_cast<int>(ui::kColorNamesAndKeys.size()));
        if (key >= 0 && SetColourEntry(table, key - kColourCount, background, foreground))
            ++settings;
    }
    return settings;
}

void PatchColours(const std::string& programPath, const std::string& colourName)
{
    ColourEntries table = loadedTable();
    const InputFile file = readInputFile(colourName, kLargestColourFile);
    if (!file.opened)
        failPatch("Colour file not found: " + colourName + "\nNothing was changed.\n");
    if (!file.refusal.empty())
        failPatch("Cannot read the colour file " + colourName + ": " + file.refusal + "\nNothing was changed.\n");
    const int settings = ApplyColourLines(file.bytes, table);
    // A binary file or a translation file given by mistake has no line to
    // apply: that is said, not answered by rewriting the program as
    // it was.
    if (settings == 0)
        failPatch("No colour setting in " + colourName + "\nNothing was changed.\n");
    const ProgramFile program = OpenProgramFile(programPath);
    SearchBuffer buffer;
    ProgramCopy copy(program);
    FindMarker(buffer, colourMarker(), copy);
    copy.write(reinterpret_cast<const char*>(table.data()), table.size());
    copy.replaceProgram();
}

}  // namespace patch
