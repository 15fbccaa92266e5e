// The give-up services every subsystem uses: abandoning the current
// operation and ending the program. Both throw, so that every destructor on
// the way runs (open files are closed, the terminal is given back); the
// recovery points are the catches in the program frame.
#pragma once

#include <string>

namespace app {

// Thrown by abandonOperation; the recovery point is its catch (the main loop
// in interactive mode, the dispatch in batch mode).
struct OperationAbandoned { };

// Thrown by skipFile: the file in hand is left out and the operation goes
// on with the next; the recovery point is the copier's (engine::copyFile),
// which reports the file as not copied for the reason.
struct FileSkipped {
    std::string reason;
};

// Thrown by exitProgram; main catches it, lets every destructor run (the
// terminal is given back) and returns the code.
struct ProgramExit {
    int code;
};

// Gives up the current operation: back to the main menu, or exit code 1 in
// batch mode. The caller has shown its message and waited for a key.
[[noreturn]] void abandonOperation();

// Leaves the file in hand out of the operation (a damaged version of a
// disc). The caller has said so or needs not ask.
[[noreturn]] void skipFile(std::string reason);

// Removes the critical-error and Ctrl-Break handlers, then ends the process
// with the code. Used for every end except leaving the main menu.
[[noreturn]] void exitProgram(int code);

}  // namespace app
