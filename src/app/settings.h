// The program's shared state: the chosen operation (OperationSettings) and
// the display facts found at start-up (ScreenState), declared with the screen
// toolkit that reads them, and the names of their field values. The menus or
// the batch parser fill the settings, the engine reads them.
#pragma once

#include <cstdint>
#include <string>

#include "ui/frame_state.h"

namespace app {

// `function`: the main bar choice.
constexpr std::int16_t kFunctionBackup = 0;
constexpr std::int16_t kFunctionRetrieve = 1;
constexpr std::int16_t kFunctionQuit = 2;

// `type`: which files. The first two values mean different things for
// Backup (Incremental, All files) and Retrieve (All files, Updated files).
constexpr std::int16_t kTypeIncremental = 0;      // Backup
constexpr std::int16_t kTypeAllFiles = 1;         // Backup
constexpr std::int16_t kTypeRetrieveAll = 0;      // Retrieve
constexpr std::int16_t kTypeRetrieveUpdated = 1;  // Retrieve
constexpr std::int16_t kTypeListOfFiles = 2;      // both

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
