// Questions to the terminal's description (terminfo, chosen by TERM) that
// are answered without taking the terminal.
#pragma once

namespace platform {

// Whether this system has a description of the terminal type TERM names.
bool terminalTypeKnown();

// Whether the terminal shows fewer than eight colours (false when its type
// is unknown).
bool terminalLacksColours();

}  // namespace platform
