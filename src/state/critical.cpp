#include "state/critical.h"

#include "platform/dos/dos.h"
#include "platform/signals.h"

namespace disk {

CriticalErrorRecord criticalErrorRecord;
volatile std::sig_atomic_t breakRequested = 0;

namespace {
// The platform keeps one level of previous handlers: installing twice would
// lose the user's own, removing twice would pop someone else's.
bool handlersInstalled = false;
}  // namespace

void criticalErrorHandler(int drive, int code)
{
    criticalErrorRecord.code = static_cast<std::uint16_t>(code & 0xFF);
    criticalErrorRecord.drive = static_cast<std::uint16_t>(drive);
    criticalErrorRecord.pending = 1;
}

void breakHandler()
{
    breakRequested = 1;
}

void installHandlers()
{
    if (handlersInstalled)
        return;
    platform::dos::installCriticalErrorHandler(criticalErrorHandler);
    platform::installBreakHandler(breakHandler);
    handlersInstalled = true;
}

void removeHandlers()
{
    if (!handlersInstalled)
        return;
    platform::dos::removeCriticalErrorHandler();
    platform::removeBreakHandler();
    handlersInstalled = false;
}

}  // namespace disk
