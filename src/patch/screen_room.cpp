#include "patch/screen_room.h"

#include "patch/translate.h"
#include "platform/console.h"
#include "ui/message_table.h"
#include "ui/windows.h"

#include <algorithm>
#include <initializer_list>

namespace patch {

namespace {

enum class Section { Menu, Help, Message };

struct TextRef {
    Section section;
    int number;
};

TextRef menu(int n)
{
    return {Section::Menu, n};
}
TextRef help(int n)
{
    return {Section::Help, n};
}
TextRef message(int n)
{
    return {Section::Message, n};
}

// The translation file's line (1-based) that holds the text.
int fileLine(TextRef text)
{
    switch (text.section) {
    case Section::Menu: return kFirstMenuLine + text.number;
    case Section::Help: return kFirstHelpLine + text.number;
    case Section::Message: break;
    }
    int line = kFirstMessageLine;
    int first = 0;
    for (const MessageGroup& group : kMessageGroups) {
        line += group.skippedBefore;
        if (text.number < first + group.count)
            break;
        first += group.count;
        line += group.count;
    }
    return line + text.number - first;
}

// A place on the screen: a fixed number of cells, or the main box's width
// less some cells.
struct Place {
    const char* name;
    int cells;
    int lessThanMainBox;
};

constexpr int kLogIndent =
    ui::kSecondMessageOrigin % platform::kScreenColumns - ui::kMessageOrigin % platform::kScreenColumns;

// The cells the help line blanks before each help text.
constexpr Place kHelpLine{"the help line", 0, 5};
// The message width, from the message origin to the space gauge.
constexpr Place kMessageArea{"the message area", 0, 6};
// The log line starts further in; the log scrolls the message width only.
constexpr Place kLogLine{"the log line", 0, 6 + kLogIndent};
// The captions of the statistics footer, between the main box's borders.
constexpr Place kFooter{"the statistics footer", 0, 2};
constexpr Place kTopWindow{"the list builder's top window", 58, 0};
// From column 15 to the prompt box's frame in column 78.
constexpr Place kPromptBox{"the list builder's prompt box", 63, 0};
// Inside the list builder's frame: its menu bar and the help row below it.
constexpr Place kMenuBar{"the list builder's menu bar", 78, 0};
constexpr Place kMenuBarHelp{"the help row of the list builder's menu bar", 77, 0};
constexpr Place kKeyLine{"the list builder's key line", platform::kScreenColumns, 0};
// The file line of the list builder: a label and its value of 10 cells, the
// next label 20 columns on; the last one has the rest of the row.
constexpr Place kFileLineLabel{"the list builder's file line", 10, 0};
constexpr Place kLastFileLineLabel{"the list builder's file line", 30, 0};

// Texts shown side by side on one row of a place, and how many characters
// the program writes with them there (blanks, a drive letter, a number).
struct Shown {
    Place place;
    std::vector<TextRef> texts;
    int added = 0;
};

// The widest number the program shows beside a text: a count, a 64-bit
// byte count, a critical error's code.
constexpr int kCountDigits = 10;
constexpr int kByteCountDigits = 20;
constexpr int kErrorCodeDigits = 2;
// " [A:]" after a message about a drive.
constexpr int kDriveTag = 5;

void addEach(std::vector<Shown>& shown, Place place, Section section, std::initializer_list<int> numbers)
{
    for (const int n : numbers)
        shown.push_back({place, {{section, n}}});
}

// Where each text the program shows is drawn (unused texts and those only
// printed on the terminal keep the room of their slot).
std::vector<Shown> shownTexts()
{
    std::vector<Shown> shown;
    // The main box's menus: their help lines; the tree scan's count.
    addEach(shown, kHelpLine, Section::Help,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 36, 37, 38});
    addEach(shown, kHelpLine, Section::Message, {81});

    addEach(shown, kMessageArea, Section::Message,
            {1,  2,  3,  4,  7,  8,  9,  10, 11, 12, 24, 25, 26, 27, 28, 29, 31, 35, 36, 37, 47, 51,
             52, 53, 54, 58, 60, 61, 62, 63, 64, 65, 66, 69, 70, 71, 74, 76, 94, 95, 98, 99, 100});
    shown.push_back({kMessageArea, {message(5), message(6)}, 4 * 2});  // "from drive C: to drive D: "
    shown.push_back({kMessageArea, {message(13)}, 3});
    shown.push_back({kMessageArea, {message(14)}, 3});
    shown.push_back({kMessageArea, {message(21)}, 1 + kCountDigits});
    shown.push_back({kMessageArea, {message(32)}, kDriveTag});
    shown.push_back({kMessageArea, {message(33)}, kDriveTag});
    shown.push_back({kMessageArea, {message(55)}, kDriveTag});
    shown.push_back({kMessageArea, {message(38), message(39)}, 1 + kErrorCodeDigits + 1 + kDriveTag});
    shown.push_back({kMessageArea, {message(40)}, 1 + kByteCountDigits});
    shown.push_back({kMessageArea, {message(43)}, 2});
    shown.push_back({kMessageArea, {message(44), message(45)}, 1 + kByteCountDigits + 1});
    shown.push_back({kMessageArea, {message(50)}, 4 + 3});  // the log's margin and "..." of a long folder
    shown.push_back({kMessageArea, {message(89)}, 1});  // one column in
    shown.push_back({kMessageArea, {message(93)}, 8});  // and the date

    addEach(shown, kLogLine, Section::Message, {0, 15, 16, 17, 18, 48, 49, 57});
    shown.push_back({kLogLine, {message(19)}, 1});
    shown.push_back({kLogLine, {message(20)}, 2});  // " D"

    shown.push_back({kFooter, {message(22), message(44), message(45), message(23)}, 3});

    addEach(shown, kTopWindow, Section::Message, {72, 73, 75, 78, 79, 86, 87, 88});
    addEach(shown, kTopWindow, Section::Help, {28, 29});
    addEach(shown, kPromptBox, Section::Message, {80, 83});
    addEach(shown, kPromptBox, Section::Help, {27});
    // The labels with a blank on each side.
    shown.push_back({kMenuBar, {help(30), help(31), help(32), help(39), help(33)}, 2 * 5});
    addEach(shown, kMenuBarHelp, Section::Help, {23, 24, 25, 26, 40});
    addEach(shown, kKeyLine, Section::Help, {34, 35});
    addEach(shown, kFileLineLabel, Section::Message, {90, 91});
    addEach(shown, kLastFileLineLabel, Section::Message, {92});
    return shown;
}

// The boxes, by first and last menu line: each drawn with the width of its
// first line, or (the about box, the date box) line by line inside the main
// box.
struct Box {
    int first;
    int last;
};
constexpr Box kBoxes[] = {{0, 17},  {18, 23}, {24, 29}, {30, 34}, {35, 38},
                          {39, 41}, {42, 48}, {49, 55}, {56, 60}, {61, 65}};

// The length of a text as the translation gives it: its line without the
// line end.
int textLength(const std::vector<std::string>& lines, TextRef text)
{
    const std::string& line = lines[fileLine(text) - 1];
    return static_cast<int>(line.size() >= 2 ? line.size() - 2 : 0);
}

// The length of the text the program keeps of it: cut to its slot.
int storedLength(const std::vector<std::string>& lines, TextRef text)
{
    const std::size_t slot = text.section == Section::Menu   ? ui::menuSlotSize(text.number)
                             : text.section == Section::Help ? ui::kWideSlot
                                                             : ui::kMessageSlot;
    return std::min(textLength(lines, text), static_cast<int>(slot) - 1);
}

std::string lineNumbers(const std::vector<TextRef>& texts)
{
    std::string list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            list += i + 1 == texts.size() ? " and " : ", ";
        list += std::to_string(fileLine(texts[i]));
    }
    return list;
}

std::string tooWide(const Shown& shown, int length, int room)
{
    const bool one = shown.texts.size() == 1;
    std::string why = (one ? "Line " : "Lines ") + lineNumbers(shown.texts) + " of the translation file " +
                      (one ? "has " : "have ") + std::to_string(length) + " characters" + (one ? "" : " together") +
                      "; " + shown.place.name + " has room for " + std::to_string(std::max(room - shown.added, 0));
    if (shown.added > 0)
        why += " (" + std::to_string(room) + ", less " + std::to_string(shown.added) + " for what the program writes" +
               (one ? " with it)" : " with them)");
    return why + ".";
}

}  // namespace

std::vector<std::string> textsTooWide(const std::vector<std::string>& lines)
{
    // By the line they name first, so that they read in the file's order.
    std::vector<std::pair<int, std::string>> refusals;
    // Boxes are as wide as the text the slot of their first line keeps.
    const int mainBox = storedLength(lines, menu(0));
    const int screenRoom = platform::kScreenColumns - ui::kMainBoxColumn;
    if (mainBox > screenRoom)
        refusals.emplace_back(fileLine(menu(0)), "Line " + std::to_string(fileLine(menu(0))) +
                                                     " of the translation file has " + std::to_string(mainBox) +
                                                     " characters; the main box, which it begins, has room for " +
                                                     std::to_string(screenRoom) + " from its column on the screen.");

    for (const Box& box : kBoxes) {
        const int width = storedLength(lines, menu(box.first));
        for (int n = box.first + 1; n <= box.last; ++n) {
            const int length = textLength(lines, menu(n));
            if (length > width)
                refusals.emplace_back(fileLine(menu(n)), "Line " + std::to_string(fileLine(menu(n))) +
                                                             " of the translation file has " + std::to_string(length) +
                                                             " characters; its box is " + std::to_string(width) +
                                                             " wide, the length of its first line, line " +
                                                             std::to_string(fileLine(menu(box.first))) + ".");
        }
    }

    for (const Shown& shown : shownTexts()) {
        int length = shown.added;
        for (const TextRef text : shown.texts)
            length += textLength(lines, text);
        const int room = shown.place.cells > 0 ? shown.place.cells : mainBox - shown.place.lessThanMainBox;
        if (length > room)
            refusals.emplace_back(fileLine(shown.texts[0]), tooWide(shown, length - shown.added, room));
    }
    std::stable_sort(refusals.begin(), refusals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (auto& refusal : refusals)
        texts.push_back(std::move(refusal.second));
    return texts;
}

}  // namespace patch
