// The program frame's shared state that the screen toolkit reads: the chosen
// operation (its function picks the highlighted bar label, its quiet flag
// silences putText) and the display facts found at start-up. The frame
// (namespace app) owns and fills them; they are declared here so the toolkit
// and the frame share one definition.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <string>

namespace app {

// The one record of the chosen operation. All fields zero or empty at load.
struct OperationSettings {
    std::int16_t function = 0;  // 0 Backup, 1 Retrieve, 2 Quit
    std::int16_t type = 0;      // which files (see the menus)
    std::int16_t listType = 0;  // 0 plain, 1 create a list, 2 incremental with a list, 3 since a date
    std::int16_t form = 0;      // 0 Normal, 1 KRIMP
    std::uint16_t sinceDate = 0;  // DOS packed date; 0 means none
    std::string source;         // source drive text: a letter, optionally a colon
    std::string dest;           // target drive text, same form
    std::string listFile;       // the list file's name as typed (up to 100 characters)
    bool quiet = false;         // batch word /QUIET: putText writes nothing
};

// The display facts found at start-up.
struct ScreenState {
    bool colorDisplay = true;          // false on a monochrome display
    std::uint8_t normalAttr = 0x07;    // ordinary text (MAINBODY)
    std::uint8_t inverseAttr = 0x70;   // highlights (INVMAINBODY)
    platform::Cells savedScreen{};     // the user's screen as it was at start-up
    platform::CursorState savedCursor{};  // the user's cursor at start-up
};

extern OperationSettings operationSettings;
extern ScreenState screenState;

}  // namespace app
