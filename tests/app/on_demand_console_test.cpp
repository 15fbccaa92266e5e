// The console of a batch run in a terminal takes the terminal only when the
// program first shows something or waits for a key.
#include "app/on_demand_console.h"

#include <gtest/gtest.h>

#include "platform/bios_keys.h"
#include "platform/signals.h"
#include "support/virtual_console.h"

namespace {

using testsupport::VirtualConsole;

TEST(OnDemandConsole, OpensOnlyWhenTheScreenIsNeeded)
{
    VirtualConsole* real = nullptr;
    int opened = 0;
    bool probed = false;
    app::OnDemandConsole console(
        [&]() -> std::unique_ptr<platform::Console> {
            ++opened;
            auto made = std::make_unique<VirtualConsole>(true);
            real = made.get();
            return made;
        },
        [&] {
            probed = true;
            return true;
        });

    // What start-up asks before anything is drawn leaves the terminal alone.
    EXPECT_TRUE(console.monochrome());
    EXPECT_TRUE(probed);
    EXPECT_EQ(console.shown()[0], 0x0720);
    const platform::CursorState user{0x1000, 0x0607, 0};
    console.setCursor(user);
    EXPECT_EQ(console.cursor().position, user.position);
    EXPECT_FALSE(console.keyPending());
    console.suspend();
    console.resume();
    console.show(console.shown());  // a quiet run's refresh: nothing drawn
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(console.isOpen());

    // The first screen opens it, with the cursor set so far.
    platform::Cells cells{};
    cells[5] = 0x0741;
    console.show(cells);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(real->shown(), cells);
    EXPECT_EQ(real->cursor().position, user.position);
    EXPECT_EQ(console.shown(), cells);
    real->press(platform::key::Enter);
    EXPECT_EQ(console.readKey(), platform::key::Enter);
    EXPECT_EQ(opened, 1);
}

// After a request to end (here: the terminal went away before a quiet run
// showed anything), a question is answered with Esc and the terminal is
// never opened. The request is for the whole process, so it runs in a child.
TEST(OnDemandConsoleDeathTest, NeverOpensOnceTheProgramIsEnding)
{
    EXPECT_EXIT(
        {
            int opened = 0;
            app::OnDemandConsole console(
                [&]() -> std::unique_ptr<platform::Console> {
                    ++opened;
                    return std::make_unique<VirtualConsole>(true);
                },
                [] { return false; });
            platform::requestEnd(platform::kTerminalLost);
            platform::Cells question{};
            question[5] = 0x0741;
            console.show(question);
            console.sound(440, 10);
            const bool answeredEsc = console.readKey() == platform::key::Esc;
            std::exit(answeredEsc && opened == 0 && !console.isOpen() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
