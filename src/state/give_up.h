// The give-up services every subsystem uses: abandoning the current
// operation and ending the program. Both throw, so that every destructor on
// the way runs (open files are closed, the terminal is given back); the
// recovery points are the catches in the program frame.
#pragma once

namespace app {

// Thrown by abandonOperation; the recovery point is its catch (the main loop
// in interactive mode, the dispatch in batch mode).
struct OperationAbandoned { };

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

}  // namespace app
