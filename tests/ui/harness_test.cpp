// The screen-test harness itself: checks run where the program waits for a
// key, and a run ends when the script does.
#include "screen_fixture.h"

#include "ui/keyboard.h"
#include "ui/windows.h"

namespace {

using HarnessTest = ScreenTest;

// A small "program": draws, waits, draws again, waits.
void twoScreens()
{
    ui::putLine("first", 0x07, 0);
    ui::refreshScreen();
    ui::readKey();
    ui::putLine("second", 0x07, 0);
    ui::refreshScreen();
    ui::readKey();
    ui::putLine("done", 0x07, 80);
    ui::refreshScreen();
}

TEST_F(HarnessTest, ChecksSeeTheScreenAtEachWait)
{
    std::vector<std::string> seen;
    const auto record = [&](const testsupport::VirtualConsole& c) { seen.push_back(testsupport::rowText(c, 0, 0, 6)); };
    console.check(record).press(ui::key::Enter).check(record).press(ui::key::Enter);
    EXPECT_FALSE(testsupport::runScript(twoScreens));
    EXPECT_EQ(seen, (std::vector<std::string>{"first ", "second"}));
    EXPECT_EQ(shownText(1, 0, 4), "done");
}

TEST_F(HarnessTest, RunningOutOfKeysEndsTheRunAfterTheLastCheck)
{
    bool checked = false;
    console.press(ui::key::Enter).check([&](const testsupport::VirtualConsole& c) {
        checked = true;
        EXPECT_EQ(testsupport::rowText(c, 0, 0, 6), "second");
    });
    EXPECT_TRUE(testsupport::runScript(twoScreens));
    EXPECT_TRUE(checked);
    EXPECT_EQ(shownText(1, 0, 4), "    ");  // the program never got past its wait
}

TEST_F(HarnessTest, DumpShowsEveryRowNumbered)
{
    ui::putLine("\xC9\xCD hello", 0x07, ui::cellIndex(3, 2));
    ui::refreshScreen();
    const std::string text = screenDump();
    EXPECT_NE(text.find(" 3|  ╔═ hello"), std::string::npos) << text;
    EXPECT_NE(text.find("24|"), std::string::npos);
}

}  // namespace
