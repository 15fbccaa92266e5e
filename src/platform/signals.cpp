#include "platform/signals.h"

#include <csignal>

namespace platform {

namespace {

volatile BreakHandler installedHandler = nullptr;
struct sigaction previousAction;
bool installed = false;

void onInterrupt(int)
{
    if (BreakHandler handler = installedHandler)
        handler();
}

}  // namespace

void installBreakHandler(BreakHandler handler)
{
    installedHandler = handler;
    if (installed)
        return;
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted reads of the keyboard go on: the break only raises a flag.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &previousAction) == 0)
        installed = true;
}

void removeBreakHandler()
{
    if (installed)
        ::sigaction(SIGINT, &previousAction, nullptr);
    installed = false;
    installedHandler = nullptr;
}

}  // namespace platform
