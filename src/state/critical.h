// The two interrupt handlers of the program: the critical-error handler only
// records a hardware error (the failing DOS call then comes back as DOS
// error 5), the Ctrl-Break handler only raises a flag. The questions to the
// user are asked later, between DOS calls, by checkCriticalError and
// checkBreak, so the full-screen display is never disturbed.
#pragma once

#include <csignal>
#include <cstdint>

namespace disk {

// The last hardware error DOS reported and nobody has answered yet.
struct CriticalErrorRecord {
    std::uint16_t pending = 0;  // 1 while an error waits for checkCriticalError
    std::uint16_t code = 0;  // DOS critical-error code, 0 to 12
    std::uint16_t drive = 0;  // drive of the error, 0 = A
};

extern CriticalErrorRecord criticalErrorRecord;

// Set by the Ctrl-Break handler, which may run at any moment (a signal on
// this platform); read and cleared by the main flow.
extern volatile std::sig_atomic_t breakRequested;

// Points the platform's critical-error and Ctrl-Break hooks at this
// program's handlers, keeping the previous ones; removeHandlers puts those
// back. Every end of the program removes them first.
void installHandlers();
void removeHandlers();

// The handlers themselves, entered only by the platform.
void criticalErrorHandler(int drive, int code);
void breakHandler();

}  // namespace disk
