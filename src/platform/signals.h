// Ctrl-Break on the terminal: Ctrl-C (SIGINT) calls the installed break
// handler, as INT 1Bh called the program's handler.
#pragma once

namespace platform {

// Runs in signal context: it may only store into a flag.
using BreakHandler = void (*)();

// Points SIGINT at the handler, keeping the signal's previous disposition;
// removeBreakHandler puts that disposition back.
void installBreakHandler(BreakHandler handler);
void removeBreakHandler();

}  // namespace platform
