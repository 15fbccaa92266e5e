/*
 * Turns SIGINT into a call of the installed handler, and an end signal or a direct requestEnd into
 * a stored reason plus a byte in a pipe, so a caller can poll the reason or wait on the
 * descriptor. EndSignalsInterrupt alters the dispositions it finds when built, so handlers
 * installed later still restart calls.
 */
#include "platform/signals.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <unistd.h>

namespace platform {

namespace {

volatile BreakHandler installedHandler = nullptr;
struct sigaction previousAction;
bool installed = false;

volatile std::sig_atomic_t requestedEnd = 0;
// The pipe a request to end writes into: [0] is waited on, [1] written.
int endPipe[2] = {-1, -1};

void onEndSignal(int signal)
{
    // The first reason wins: SIGTERM (15) followed by SIGHUP (1) still reads as 15.
    if (requestedEnd == 0)
        requestedEnd = signal;
    // The pipe is non-blocking, so a full one fails the write instead of stalling the handler.
    if (endPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(endPipe[1], &byte, 1);
    }
}

void onInterrupt(int)
{
    if (BreakHandler handler = installedHandler)
        handler();
}

}  // namespace

void installBreakHandler(BreakHandler handler)
{
    // A repeated call only swaps the pointer; registering again would save onInterrupt itself as
    // the previous disposition.
    installedHandler = handler;
    if (installed)
        return;
    struct sigaction action { };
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

void installEndSignals()
{
    // Without a pipe both ends stay -1, and requests are still recorded in requestedEnd.
    if (endPipe[0] < 0 && ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        endPipe[0] = endPipe[1] = -1;
    for (const int signal : {SIGTERM, SIGQUIT, SIGHUP}) {
        struct sigaction previous { };
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action { };
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        // File transfers go on; the request is honoured between them.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

int endRequest()
{
    return requestedEnd;
}

void requestEnd(int reason)
{
    onEndSignal(reason);
}

int endRequestDescriptor()
{
    return endPipe[0];
}

namespace {
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
}  // namespace

EndSignalsInterrupt::EndSignalsInterrupt()
{
    static_assert(std::size(kInterruptingSignals) == kSignals);
    for (int i = 0; i < kSignals; ++i) {
        // Skipped signals keep changed_ false, so the destructor leaves them alone. A nested guard
        // finds SA_RESTART already cleared and leaves restoring to the outer one.
        if (::sigaction(kInterruptingSignals[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler == SIG_DFL ||
            saved_[i].sa_handler == SIG_IGN || (saved_[i].sa_flags & SA_RESTART) == 0)
            continue;
        struct sigaction interrupting = saved_[i];
        interrupting.sa_flags &= ~SA_RESTART;
        changed_[i] = ::sigaction(kInterruptingSignals[i], &interrupting, nullptr) == 0;
    }
}

EndSignalsInterrupt::~EndSignalsInterrupt()
{
    for (int i = 0; i < kSignals; ++i) {
        if (changed_[i])
            ::sigaction(kInterruptingSignals[i], &saved_[i], nullptr);
    }
}

}  // namespace platform
