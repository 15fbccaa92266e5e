// Ctrl-Break on the terminal: Ctrl-C (SIGINT) calls the installed break
// handler, as INT 1Bh called the program's handler. And the requests to end
// the program that come from outside it: the signals that end a process, and
// the terminal going away.
#pragma once

#include <csignal>

namespace platform {

// Runs in signal context: it may only store into a flag.
using BreakHandler = void (*)();

// Points SIGINT at the handler, keeping the signal's previous disposition;
// removeBreakHandler puts that disposition back.
void installBreakHandler(BreakHandler handler);
void removeBreakHandler();

// SIGTERM, SIGQUIT and SIGHUP (each unless the process was started with it
// ignored, as nohup does for SIGHUP) no longer kill the process: they are
// recorded as a request to end, which the program honours at its next safe
// point, so the terminal is given back and the bookkeeping saved as at any
// normal end.
void installEndSignals();

// What asked the program to end: a signal's number, kTerminalLost, or 0.
constexpr int kTerminalLost = -1;
int endRequest();
// The console reports that its terminal went away (end of input, hang-up).
void requestEnd(int reason);
// A descriptor that turns readable when an end is requested, so that a wait
// for keys can wait for it too.
int endRequestDescriptor();

// While one lives, the end signals and Ctrl-C interrupt a blocking call (it
// fails with EINTR, after the handler has recorded the request) instead of
// letting it go on: for a wait that has no end of its own, such as one for
// another process's lock. A signal that comes just before the call is
// noticed when the call returns.
class EndSignalsInterrupt {
public:
    EndSignalsInterrupt();
    ~EndSignalsInterrupt();
    EndSignalsInterrupt(const EndSignalsInterrupt&) = delete;
    EndSignalsInterrupt& operator=(const EndSignalsInterrupt&) = delete;

private:
    static constexpr int kSignals = 4;
    struct sigaction saved_[kSignals];
    bool changed_[kSignals] = {};
};

}  // namespace platform
