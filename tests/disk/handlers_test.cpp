// The program's Ctrl-Break and critical-error handlers: installed over the
// ones before, they only record; removing them brings the old ones back.
#include "state/critical.h"

#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t previousHandlerCalls = 0;
void previousHandler(int)
{
    previousHandlerCalls = previousHandlerCalls + 1;
}

TEST(Handlers, CtrlBreakOnlyRaisesTheFlagUntilTheHandlersAreRemoved)
{
    std::signal(SIGINT, previousHandler);
    disk::breakRequested = 0;

    disk::installHandlers();
    std::raise(SIGINT);
    EXPECT_EQ(disk::breakRequested, 1);
    EXPECT_EQ(previousHandlerCalls, 0) << "the break is not passed on";

    disk::removeHandlers();
    disk::removeHandlers();  // a second removal changes nothing
    disk::breakRequested = 0;
    std::raise(SIGINT);
    EXPECT_EQ(disk::breakRequested, 0);
    EXPECT_EQ(previousHandlerCalls, 1);
    std::signal(SIGINT, SIG_DFL);
}

TEST(Handlers, TheCriticalErrorHandlerRecordsTheLowByteOfTheCode)
{
    disk::criticalErrorRecord = {};
    disk::criticalErrorHandler(1, 0x1F02);
    EXPECT_EQ(disk::criticalErrorRecord.pending, 1);
    EXPECT_EQ(disk::criticalErrorRecord.code, 2);
    EXPECT_EQ(disk::criticalErrorRecord.drive, 1);
    disk::criticalErrorRecord = {};
}

}  // namespace
