// The program frame: start-up, the command-line dispatch, the interactive
// main loop, and the services every subsystem uses to give up an operation,
// end the process, get memory and run a child program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace app {

// Thrown by abandonOperation; the recovery point is its catch (the main loop
// in interactive mode, the dispatch in batch mode).
struct OperationAbandoned {};

// Thrown by exitProgram; main catches it, lets every destructor run (the
// terminal is given back) and returns the code.
struct ProgramExit {
    int code;
};

// Gives up the current operation: back to the main menu, or exit code 1 in
// batch mode. The caller has shown its message and waited for a key.
[[noreturn]] void abandonOperation();

// Removes the critical-error and Ctrl-Break handlers, then ends the process
// with the code. Used for every end except leaving the main menu.
[[noreturn]] void exitProgram(int code);

// A block of `size` bytes from the platform's allocation layer (which tests
// can give a budget). When there is no memory: "Memory full - exit program
// immediately.", a key, and the operation is abandoned; it never returns an
// empty block.
platform::MemoryBlock allocOrFail(std::size_t size);

// Polled before each file: when Ctrl-Break was pressed, clears the flag,
// says so, waits for a key and abandons the operation.
void checkBreak();

// Runs a child program with one argument on the user's screen, then draws
// the main screen again. A child that cannot be started is reported and the
// operation abandoned.
void runProgram(const std::string& path, const std::string& argument);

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
