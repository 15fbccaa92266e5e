// The program frame: start-up, the command-line dispatch, the interactive
// main loop, and the services every subsystem uses to give up an operation,
// end the process, get memory and run a child program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace app {

// Upper-cases 'a'..'z' in every word, the program's name included.
void upcaseArguments(std::vector<std::string>& words);

// Handles the command line: returns only when there are no words beyond the
// program's name; the patch modes and batch mode end through exitProgram.
void dispatchArguments(std::vector<std::string> words);

// The interactive main loop, from the reset of the engine to leaving the
// main menu. Returns when the user leaves.
void runMainLoop();

// The whole program on the installed console and platform: start-up, the
// dispatch, the main loop and the exit sequence. Returns the exit code.
int runQelvoran(const std::vector<std::string>& words);

}  // namespace app
