// The MessageTable as it lies in the executable. Each section is one
// non-const object of initialised data (so it is neither merged with equal
// constants nor placed where the translation cannot reach it), built at
// compile time from the texts below. [[gnu::used]] keeps the linker and the
// optimiser from dropping a section no code happens to read.
#include "ui/message_table.h"

#include "ui/table_builder.h"

#include <cstring>

namespace ui {

namespace {

using detail::Slot;

// The position in this list is the number menuLine takes, so an entry added, removed or moved
// renumbers the rows after it. The first member is the number of bytes the row occupies in the
// section, not the length of its text: row 19 is 18 characters wide but has a slot of 31, of which
// slotText hands out at most 30. The rows of one box stand together from its top border to its
// bottom one, for example 18 to 23.
constexpr Slot kMenuSlots[] = {
    {75, "╔═══════════════════════════════════════════════════════╗"},  // 0
    {75, "║  Backup               Retrieve                 Quit   ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},  // 5
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},  // 10
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},
    {75, "║                                                       ║"},  // 15
    {75, "║                                                       ║"},
    {75, "╚═══════════════════════════════════════════════════════╝"},
    {31, "╔════════════════╗"},
    {31, "║ Incremental    ║"},
    {31, "║ All files      ║"},  // 20
    {31, "║ List of files  ║"},
    {31, "║ Quit           ║"},
    {31, "╚════════════════╝"},
    {31, "╔═══════════════╗"},
    {31, "║ All files     ║"},  // 25
    {31, "║ Updated files ║"},
    {31, "║ List of files ║"},
    {31, "║ Quit          ║"},
    {31, "╚═══════════════╝"},
    {31, "╔════════╗"},  // 30
    {31, "║ Normal ║"},
    {31, "║ Krimp  ║"},
    {31, "║ Quit   ║"},
    {31, "╚════════╝"},
    {75, "╔═══════════════════════════════════════════╗"},  // 35
    {75, "║   <==Which drive do you wish to copy from?║"},
    {75, "║   <==Which drive do you wish to copy to?  ║"},
    {75, "╚═══════════════════════════════════════════╝"},
    {75, "╔═════════════════════════════════════════╗"},
    {75, "║   <==Which drive do you wish to copy to?║"},  // 40
    {75, "╚═════════════════════════════════════════╝"},
    {31, "┌───────────────────────┐"},
    {31, "│                       │"},
    {31, "│ QELVORAN    Vers 1.00 │"},
    {31, "│                       │"},  // 45
    {31, "│  (C) The QELVORAN     │"},
    {31, "│      developers       │"},
    {31, "└───────────────────────┘"},
    {31, "╔══════════════════╗"},
    {31, "║ Use a list       ║"},  // 50
    {31, "║ Create a list    ║"},
    {31, "║ Incremental      ║"},
    {31, "║ Since date given ║"},
    {31, "║ Quit             ║"},
    {31, "╚══════════════════╝"},  // 55
    {31, "╔═════════════════╗"},
    {31, "║ Normal          ║"},
    {31, "║ Since date given║"},
    {31, "║ Quit            ║"},
    {31, "╚═════════════════╝"},  // 60
    {31, "╔═══════════════════════╗"},
    {31, "║     <== Month   1-12  ║"},
    {31, "║     <== Day     1-31  ║"},
    {31, "║     <== Year 1980-2099║"},
    {31, "╚═══════════════════════╝"},  // 65
};
// The array takes its length from the list, so a row added or lost would compile and shift the
// numbers without this check. Two rows that have changed places still pass it.
static_assert(std::size(kMenuSlots) == kMenuLineCount);

// Numbered by position for helpLine. Each run follows the rows of one menu: 3 to 6 explain rows 19
// to 22 of kMenuSlots, and 14 to 18 explain rows 50 to 54. A menu row that moves needs its help
// text moved with it.
constexpr std::string_view kHelpTexts[] = {
    "Make a copy of files on disk.",  // 0
    "Get copies of files from a backup disk.",
    "Exit QELVORAN.",
    "Backup only files that have changed.",
    "Backup all files on a specified disk.",
    "Backup the files named in a list file.",  // 5
    "Exit this menu.",
    "Retrieve all files on a selected backup disk.",
    "Retrieve files with newer dates from disk.",
    "Retrieve the files named in a list file.",
    "Exit this menu.",  // 10
    "Copy files as they are during backup.",
    "Compact files to save space during backup.",
    "Exit all submenus.",
    "Copy files named in a list file.",
    "Build a list file.",  // 15
    "Copy changed files using a list file.",
    "Copy changed files, using a list and a date.",
    "Exit all submenus.",
    "Pick file names for addition to a list file.",
    "Save marked files in a list",  // 20
    "Exit list builder.",
    "Add an annotation to a file",
    "Return and add marked files to a list.",
    "Mark all the files in this directory.",
    "Unmark all the files in this directory.",  // 25
    "Use space bar to mark/unmark a file, ↑ and ↓ key to scroll list.",
    "Files marked! Enter file name or press <enter> to quit.",
    "An error has occurred trying to write the list file",
    "please try again with possibly a different name.",
    "Default",  // 30
    "All",
    "Unmarkall",
    "Quit",
    "            F2= Save    F3= Quit     F4= New Tree             F6= Add item",
    "                             F3= Quit             F5= Versions",  // 35
    "Backup changed files.",
    "Backup files changed since a particular date.",
    "Exit all submenus.",
    "aNnotate",
    "Add annotation to the file highlighted below.",  // 40
};
// Ties the list to the count that also sizes the section: 41 texts, numbers 0 to 40.
static_assert(std::size(kHelpTexts) == kHelpLineCount);

// Numbered by position for message. Some texts occur twice, such as 4 and 20 or 16 and 30; each
// number has a slot of its own, so merging them would renumber everything behind. Some sentences
// run over several entries, such as 1 to 3, and have to stay consecutive to read properly. Leading
// blanks are part of the text.
constexpr std::string_view kMessageTexts[] = {
    "Press any key to continue..",  // 0
    "Enter the name of the file which",
    "contains the list of files to be",
    "copied:",
    "Source and target cannot be on the same drive.",
    "from drive",  // 5
    "to drive",
    "Ready to backup changed files.",
    "Ready to backup all files.",
    "Ready to backup files listed in:",
    "Ready to retrieve all files.",  // 10
    "Ready to retrieve updated files.",
    "Ready to retrieve files listed in:",
    "Insert the source disk.",
    "Insert the target disk.",
    "Press any key to cancel this function.",  // 15
    "Invalid list file: Check drive and path.",
    "ERROR: This file is unreadable.",
    "Press any key to return to the main menu.",
    "The list file cannot be on target disk.",
    "Source and target cannot be on the same drive.",  // 20
    "Total files processed:",
    "Filecount",
    "Diskspace",
    "Ctrl-Break recognized.",
    "Cannot create file.",  // 25
    "File is a directory:",
    "Enter another name for the file.",
    "Unknown error creating file:",
    "Type any key to stop this function.",
    "Invalid list file: Check drive and path.",  // 30
    "The disk is write-protected.",
    "Insert a new diskette.",
    "The disk may be defective.  Use another.",
    "Press any key to return to the main menu.",
    "The disk is full.  Backup cannot continue.",  // 35
    "This file is too large to backup:",
    "The target disk is too full for this file:",
    "Critical error",
    "encountered",
    "Bytes left on disk:",  // 40
    "This is an invalid argument list.",
    "Disk not formatted, checking which drive",
    "Target disk is not initialized or formatted.",
    "filesize",
    "bytes",  // 45
    "Disk is unreadable. Program cannot continue.",
    "Memory full - exit program immediately.",
    "No file handles available.",
    "Invalid file name: Check name and path.",
    "created: ..",  // 50
    "Either QELV cannot format the fixed disk,",
    "or I/O was interrupted and data is corrupted.",
    "program cannot continue. Press any key to go on.",
    "The disk drive door is open.",
    "Please close the door.",  // 55
    "Type C to continue....",
    "Type C to continue or A abort the function.",
    "Type Y after inserting a new diskette.",
    "Type S to skip the file above.",
    "Either insert a new diskette or",  // 60
    "type Y to format the diskette,",
    "type N to retry with inserted",
    "diskette or <Esc> to quit.",
    "Type S to skip this file",
    "and continue with the next file.",  // 65
    "Type A to abort.",
    "Enter Inverse Color:",
    "Enter Normal Color:",
    "To retrieve files from another disk,",
    "insert the new disk and press C to",  // 70
    "continue.  Press <Esc> to quit.",
    "          (Press <ESC> to abort function)",
    "    Press ENTER when you have selected a subdirectory",
    "            (Press any key to continue)",
    " Select a subdirectory using the Up,Down,Left,Right keys",  // 75
    "The path name does not exist.",
    "Error getting the current drive.",
    "                  Annotate a file",
    "  Press ENTER when you have finished annotating a file",
    "Type in the file name for the list and hit ENTER :",  // 80
    "     subdirectories found so far",
    "             Select files using space bar",
    "Type in drive letter and hit ENTER :",
    "                 QELVORAN version 1.00",
    "          (C) The QELVORAN developers",  // 85
    "           Press any key to continue program",
    "No memory for additional list information, save the list",
    "  in a file and quit the List builder to free memory",
    "The date entered is not correct.",
    "Date:",  // 90
    "Time:",
    "Attribute:",
    "Since:",
    "Type Z to Zap the new diskette",
    "Z a p p i n g!",  // 95
    "WARNING, Extender Card switches do not",
    "match system memory size.",
    "File name cannot conflict with DOS device name.",
    "See the Optical Disk Guide to Operations.",
    "WARNING, the disk will be erased.",  // 100
    "Driver is not installed for optical disk.",
    "The source or target must be an optical disk.",
    "Critical error writing to disk: Exiting program.",
    "Invalid batch command.",
};
// 105 texts, numbers 0 to 104; the same count enters kMessagesSize.
static_assert(std::size(kMessageTexts) == kMessageCount);

// Gives the help and message texts the same slot form as the menu rows, so that buildSection can
// lay out all three sections. Count is deduced from the array, so the result has one slot per text
// in the same order. The slots refer to string literals, which last as long as the program.
template <std::size_t Count>
constexpr std::array<Slot, Count> uniformSlots(std::size_t size, const std::string_view (&texts)[Count])
{
    std::array<Slot, Count> slots{};
    for (std::size_t i = 0; i < Count; ++i)
        slots[i] = {size, texts[i]};
    return slots;
}

// Menu slots differ in size, so the section's length is a sum and not a product as for the other
// two. With the present list it is 24 for the marker, 25 slots of 75 and 41 slots of 31: 24 + 1875
// + 1271 = 3170 bytes.
constexpr std::size_t menusSize()
{
    // sizeof a literal counts its NUL, here 23 + 1. The markerSize function has to arrive at the
    // same figure from the stored bytes, or each row would be read from a shifted place.
    std::size_t size = sizeof("NLS-SUPPORT-BEGIN-MENUS");
    for (const Slot& slot : kMenuSlots)
        size += slot.size;
    return size;
}
constexpr std::size_t kMenusSize = menusSize();
// The marker takes 27 bytes with its NUL, then come 41 slots of equal size. The literal must match
// the one handed to buildSection for helpSection.
constexpr std::size_t kHelpSize = sizeof("NLS-SUPPORT-BEGIN-HELPMSGS") + kHelpLineCount * kWideSlot;
// As for the help section, with 24 bytes of marker and 105 slots.
constexpr std::size_t kMessagesSize = sizeof("NLS-SUPPORT-BEGIN-ZMSGS") + kMessageCount * kMessageSlot;
constexpr auto kHelpSlots = uniformSlots(kWideSlot, kHelpTexts);
constexpr auto kMessageSlots = uniformSlots(kMessageSlot, kMessageTexts);

}  // namespace

// The sections, in the layout the translation mode finds and rewrites.
[[gnu::used]] constinit std::array<char, kMenusSize> menusSection =
    detail::buildSection<kMenusSize>("NLS-SUPPORT-BEGIN-MENUS", kMenuSlots);
[[gnu::used]] constinit std::array<char, kHelpSize> helpSection =
    detail::buildSection<kHelpSize>("NLS-SUPPORT-BEGIN-HELPMSGS", kHelpSlots);
[[gnu::used]] constinit std::array<char, kMessagesSize> messagesSection =
    detail::buildSection<kMessagesSize>("NLS-SUPPORT-BEGIN-ZMSGS", kMessageSlots);

// The marker runs straight into the 27 letters and their NUL.
[[gnu::used]] constinit std::array<char, 60> indexLettersData =
    detail::buildRun<60>({"NLS-SUPPORT-MENU-INDEX-LETTER==>", "BRQ-IALQ-AULQ-NKQ-UCISQ-NSQ", std::string_view("", 1)});
// The marker, the six letters with their separators and a carriage return;
// no NUL: the letters are read by position.
[[gnu::used]] constinit std::array<char, 58> answerLettersData =
    detail::buildRun<58>({"NLS-SUPPORT-QUIT-SKIP-CONTINUE-ABORT-YES-NO==>", "Q-S-C-A-Y-N\r"});

namespace {

// Length of the marker in indexLettersData, which has no NUL behind it: the first letter, B, is
// byte 32. It has to follow any change to the marker's text.
constexpr std::size_t kIndexLettersStart = 32;
// Length of the marker in answerLettersData: Q is byte 46. The six letters, five separators and
// the carriage return fill the remaining 12 of the 58 bytes.
constexpr std::size_t kAnswerLettersStart = 46;

// The text in a slot: up to its NUL, never past the slot's last byte.
std::string_view slotText(const char* slot, std::size_t size)
{
    // The limit of size - 1 bounds the search when a text fills its slot without a NUL: a slot of
    // 31 yields at most 30 characters. The view points into the section itself, so nothing is
    // copied, and it need not be followed by a NUL.
    return {slot, strnlen(slot, size - 1)};
}

// Takes the start of a section; its marker must end in a NUL. The result is the offset of slot 0:
// 24 for menus and messages, 27 for help.
std::size_t markerSize(const char* section)
{
    return std::strlen(section) + 1;
}

// Slot sizes and offsets after the marker, taken from the slot list at
// compile time (so the UTF-8 source texts are not needed at run time).
struct MenuSlotPlace {
    // Counted from the first slot, not from the start of the section; menuLine adds the marker.
    std::size_t offset;
    std::size_t size;
};
// Running sum over kMenuSlots, needed because a row's offset cannot be had by multiplying. Row 18
// follows eighteen slots of 75 and starts at 1350; row 19 starts one slot of 31 later, at 1381.
constexpr std::array<MenuSlotPlace, kMenuLineCount> menuSlotPlaces()
{
    std::array<MenuSlotPlace, kMenuLineCount> places{};
    std::size_t offset = 0;
    for (int i = 0; i < kMenuLineCount; ++i) {
        // The offset is stored before this row's size is added, so that row 0 gets 0.
        places[i] = {offset, kMenuSlots[i].size};
        offset += kMenuSlots[i].size;
    }
    return places;
}
constexpr auto kMenuSlotPlaces = menuSlotPlaces();

}  // namespace

// The whole slot in bytes, its last byte included; menuLine returns at least one character less.
std::size_t menuSlotSize(int n)
{
    return kMenuSlotPlaces[n].size;
}

// n runs from 0 to 65 and is used as an index as it comes. Row 19 is read from byte 24 + 1381 =
// 1405 of the section.
std::string_view menuLine(int n)
{
    const char* slot = menusSection.data() + markerSize(menusSection.data()) + kMenuSlotPlaces[n].offset;
    return slotText(slot, kMenuSlotPlaces[n].size);
}

// n runs from 0 to 40. Equal slots allow plain multiplication: text 3 starts at 27 + 3 *
// kWideSlot.
std::string_view helpLine(int n)
{
    return slotText(helpSection.data() + markerSize(helpSection.data()) + n * kWideSlot, kWideSlot);
}

// n runs from 0 to 104, with the offset worked out as in helpLine. The text is read from the
// section at each call, so changed bytes show at once.
std::string_view message(int n)
{
    return slotText(messagesSection.data() + markerSize(messagesSection.data()) + n * kMessageSlot, kMessageSlot);
}

// menuNumber runs from 0 to 5. The letters of a group stand in the order of that menu's rows:
// group 1, IALQ, matches Incremental, All files, List of files and Quit.
std::string_view indexLetters(int menuNumber)
{
    // Groups are read from fixed offsets: a translation keeps their lengths.
    static constexpr std::size_t kOffsets[] = {0, 4, 9, 14, 18, 24};
    // Lengths leave out the hyphen between groups. Menu 4 has offset 18 and length 5, so bytes 50
    // to 54 give UCISQ; byte 55 is the hyphen and menu 5 starts at 56.
    static constexpr std::size_t kLengths[] = {3, 4, 4, 3, 5, 3};
    return {indexLettersData.data() + kIndexLettersStart + kOffsets[menuNumber], kLengths[menuNumber]};
}

// The numeric values of Answer are positions in Q, S, C, A, Y, N, so the enumeration and the
// stored letters must keep the same order. readMenuKey compares the result with an upper-cased
// key, which a lower-case letter here would not match.
unsigned char answerLetter(Answer answer)
{
    // Letters stand on every second byte, hence the factor 2: value 3 reads byte 46 + 6 = 52, the
    // A. The cast keeps codes from 80h up positive where char is signed.
    return static_cast<unsigned char>(answerLettersData[kAnswerLettersStart + 2 * static_cast<int>(answer)]);
}

// The whole section with marker, NULs and padding. The size is passed explicitly because a view
// made from the pointer alone would end at the marker's NUL.
std::string_view menusSectionBytes()
{
    return {menusSection.data(), menusSection.size()};
}
std::string_view helpSectionBytes()
{
    return {helpSection.data(), helpSection.size()};
}
std::string_view messagesSectionBytes()
{
    return {messagesSection.data(), messagesSection.size()};
}
// All 60 bytes, the closing NUL included.
std::string_view indexLettersBytes()
{
    return {indexLettersData.data(), indexLettersData.size()};
}
// All 58 bytes. There is no NUL in them, so the length must come from the array and not from a
// search for the end.
std::string_view answerLettersBytes()
{
    return {answerLettersData.data(), answerLettersData.size()};
}

}  // namespace ui
