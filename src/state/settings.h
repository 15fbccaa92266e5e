// The program's shared state: the chosen operation (OperationSettings) and
// the display facts found at start-up (ScreenState), and the names of their
// field values. The menus or the batch parser fill the settings, the engine
// reads them; the screen toolkit reads both (the operation's function picks
// the highlighted bar label, its quiet flag silences putText).
#pragma once

#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

// The one record of the chosen operation. All fields zero or empty at load.
struct OperationSettings {
    std::int16_t function = 0;  // 0 Backup, 1 Retrieve, 2 Quit
    std::int16_t type = 0;  // which files (see the menus)
    std::int16_t listType = 0;  // 0 plain, 1 create a list, 2 incremental with a list, 3 since a date
    std::int16_t form = 0;  // 0 Normal, 1 KRIMP
    std::uint16_t sinceDate = 0;  // DOS packed date; 0 means none
    std::string source;  // source drive text: a letter, optionally a colon
    std::string dest;  // target drive text, same form
    std::string listFile;  // the list file's name as typed (up to 100 characters)
    bool quiet = false;  // batch word /QUIET: putText writes nothing
    bool batch = false;  // batch mode: the operation runs from the command line
};

// The display facts found at start-up.
struct ScreenState {
    bool colorDisplay = true;  // false on a monochrome display
    std::uint8_t normalAttr = 0x07;  // ordinary text (MAINBODY)
    std::uint8_t inverseAttr = 0x70;  // highlights (INVMAINBODY)
    platform::Cells savedScreen{};  // the user's screen as it was at start-up
    platform::CursorState savedCursor{};  // the user's cursor at start-up
};

extern OperationSettings operationSettings;
extern ScreenState screenState;

// `function`: the main bar choice.
constexpr std::int16_t kFunctionBackup = 0;
constexpr std::int16_t kFunctionRetrieve = 1;
constexpr std::int16_t kFunctionQuit = 2;

// `type`: which files. The first two values mean different things for
// Backup (Incremental, All files) and Retrieve (All files, Updated files).
constexpr std::int16_t kTypeIncremental = 0;  // Backup
constexpr std::int16_t kTypeAllFiles = 1;  // Backup
constexpr std::int16_t kTypeRetrieveAll = 0;  // Retrieve
constexpr std::int16_t kTypeRetrieveUpdated = 1;  // Retrieve
constexpr std::int16_t kTypeListOfFiles = 2;  // both

// `listType`.
constexpr std::int16_t kListPlain = 0;
constexpr std::int16_t kListCreate = 1;  // never reaches the engine
constexpr std::int16_t kListIncremental = 2;
constexpr std::int16_t kListSinceDate = 3;

// `form`.
constexpr std::int16_t kFormNormal = 0;
constexpr std::int16_t kFormKrimp = 1;

// What the menus and set-up screens answer: the user left, or go on.
constexpr int kLeave = 0;
constexpr int kGoOn = 1;

// The longest list-file name the user can type.
constexpr std::size_t kListFileMax = 100;

// The drive letter of a drive text ("C:" -> 'C'), or 0 when it is empty.
inline char driveLetter(const std::string& drive)
{
    return drive.empty() ? '\0' : drive[0];
}

}  // namespace app
