// Questions to the terminal's description (terminfo, chosen by TERM) that
// are answered without taking the terminal.
#pragma once

#include <string>

namespace platform {

// Whether this system has a description of the terminal type TERM names.
bool terminalTypeKnown();

// Whether the terminal shows fewer than eight colours (false when its type
// is unknown).
bool terminalLacksColours();

// A string capability of the terminal now open (taken with newterm), such as
// "BE" (turn bracketed paste on); empty when its description lacks it.
std::string capability(const char* name);

}  // namespace platform
