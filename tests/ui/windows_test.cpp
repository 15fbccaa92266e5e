/*
 * Draws the program's boxes, bars, help line and gauge on the virtual console and compares the
 * cells shown with the text tables. Expected texts come mostly from those tables, converted to
 * UTF-8, so a test fixes where a line stands rather than its wording. Attributes are checked at
 * both ends of a highlight and just outside it, because a highlight that is too wide or not taken
 * back shows only there. The remaining tests cover path shortening, waiting for one of a set of
 * answers, and the choice between colour and monochrome entries.
 */
#include "screen_fixture.h"

#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"

#include "platform/cp437.h"

namespace {

using ui::kEsc;
using WindowsTest = ScreenTest;

// Brings table texts into the form in which shownText returns the screen.
std::string utf8(std::string_view cp437)
{
    return platform::cp437ToUtf8(cp437);
}

TEST_F(WindowsTest, MainScreenHighlightsTheCurrentFunctionWithAnEmptyHelpLine)
{
    // Function 1 is the second label of the bar, Retrieve; the labels count from 0.
    app::operationSettings.function = 1;
    ui::drawMainScreen();
    SCOPED_TRACE(screenDump());
    for (int i = 0; i < ui::kMainBoxLines; ++i)
        EXPECT_EQ(shownText(7 + i, 10, 57), utf8(ui::menuLine(i))) << i;
    EXPECT_EQ(shownText(7, 9, 1), " ");  // the user's screen around the box stays
    EXPECT_EQ(shownText(23, 13, 52), std::string(52, ' '));
    EXPECT_EQ(shownAttr(8, 34), 0x70);  // Retrieve
    EXPECT_EQ(shownAttr(8, 41), 0x70);
    EXPECT_EQ(shownAttr(8, 13), 0x07);  // Backup
    EXPECT_EQ(shownAttr(8, 59), 0x07);  // Quit
}

TEST_F(WindowsTest, QuietMainScreenIsDrawnOnlyByTheAlwaysVariant)
{
    app::operationSettings.quiet = true;
    ui::drawMainScreen();
    EXPECT_EQ(shownText(7, 10, 57), std::string(57, ' '));

    // The display is given a background that differs from the image, so the last check proves that
    // the saved screen was taken from the display.
    console.setShown(testsupport::blankScreen(0x1F));  // what the display shows now
    ui::showMainScreenForMessage();
    EXPECT_EQ(shownText(7, 10, 57), utf8(ui::menuLine(0)));
    EXPECT_EQ(app::screenState.savedScreen, testsupport::blankScreen(0x1F));
}

TEST_F(WindowsTest, ShowMainScreenForMessageKeepsTheSavedScreenOutsideQuietMode)
{
    console.setShown(testsupport::blankScreen(0x1F));
    ui::showMainScreenForMessage();
    // Outside quiet mode nothing is saved: the saved screen is still the blank value it started
    // with.
    EXPECT_EQ(app::screenState.savedScreen, platform::Cells{});
}

TEST_F(WindowsTest, ShorterHelpTextLeavesNoRemainsOfTheLongerOne)
{
    ui::showHelpLine(17);  // "Copy changed files, using a list and a date."
    ui::showHelpLine(2);  // "Exit QELVORAN."
    ui::refreshScreen();
    // The text has 14 characters; the other 38 cells of the 52 must have been blanked.
    EXPECT_EQ(shownText(23, 13, 52), "Exit QELVORAN." + std::string(38, ' '));
}

TEST_F(WindowsTest, MenuBoxCascadesFromItsLabelAndMovesItsHighlight)
{
    ui::drawMenuBox(ui::backupBox);
    EXPECT_EQ(shownText(9, 13, 18), utf8(ui::menuLine(18)));
    EXPECT_EQ(shownText(14, 13, 18), utf8(ui::menuLine(23)));

    ui::highlightMenuItem(ui::backupBox, 0, 0);
    // The arguments are the item to put back to normal and the item to highlight. The first call
    // passes the same item twice and must leave it highlighted.
    ui::highlightMenuItem(ui::backupBox, 0, 2);
    SCOPED_TRACE(screenDump());
    EXPECT_EQ(shownAttr(10, 13), 0x07);  // the border keeps its attribute
    EXPECT_EQ(shownAttr(10, 14), 0x07);  // Incremental back to normal
    EXPECT_EQ(shownAttr(12, 14), 0x70);  // List of files
    // The bar covers columns 14 to 29, the inside of an 18-column box that starts at 13, so the
    // border at 30 stays normal.
    EXPECT_EQ(shownAttr(12, 29), 0x70);  // to the last cell inside the border
    EXPECT_EQ(shownAttr(12, 30), 0x07);
    EXPECT_EQ(shownText(23, 13, 38), "Backup the files named in a list file.");

    ui::drawMenuBox(ui::driveBox);
    EXPECT_EQ(shownText(17, 13, 45), utf8(ui::menuLine(35)));
}

TEST_F(WindowsTest, BarHighlightMovesBetweenLabels)
{
    ui::highlightBarItem(0, 2);
    EXPECT_EQ(shownAttr(8, 13), 0x07);
    EXPECT_EQ(shownAttr(8, 59), 0x70);
    EXPECT_EQ(shownText(23, 13, 14), "Exit QELVORAN.");
}

TEST_F(WindowsTest, AboutBoxAndTopWindow)
{
    ui::drawAboutBox();
    EXPECT_EQ(shownText(10, 26, 25), utf8(ui::menuLine(42)));
    EXPECT_EQ(shownText(12, 26, 25), "│ QELVORAN    Vers 1.00 │");
    EXPECT_EQ(shownText(16, 26, 25), utf8(ui::menuLine(48)));

    ui::drawTopWindow();
    ui::putTopWindowLines("one", "two", "three");
    ui::refreshScreen();
    std::string top = "╔";
    // The line character takes several bytes in UTF-8, so the string constructor that repeats one
    // char cannot build this row.
    for (int i = 0; i < 58; ++i)
        top += "═";
    EXPECT_EQ(shownText(0, 10, 60), top + "╗");
    EXPECT_EQ(shownText(1, 10, 60), "║one" + std::string(55, ' ') + "║");
    EXPECT_EQ(shownText(3, 10, 8), "║three  ");
    EXPECT_EQ(shownText(4, 10, 1), "╚");
    EXPECT_EQ(shownText(4, 69, 1), "╝");
}

TEST_F(WindowsTest, StatisticsFooter)
{
    ui::drawStatisticsFooter();
    std::string rule;
    for (int i = 0; i < 52; ++i)
        rule += "─";
    EXPECT_EQ(shownText(21, 11, 52), rule);
    EXPECT_EQ(shownText(22, 11, 9), "Filecount");
    EXPECT_EQ(shownText(22, 30, 14), "filesize bytes");
    EXPECT_EQ(shownText(22, 57, 9), "Diskspace");
}

TEST_F(WindowsTest, SpaceGaugeFillsHalfCellsFromTheBottom)
{
    struct Case {
        std::uint64_t capacity;
        std::uint64_t freeBytes;
        int fullBlocks;
        bool half;
    };
    // The gauge has 11 cells, rows 10 to 20, which makes 22 half steps, rounded down. Half used is
    // 11 steps, five blocks and a half; one free byte on the huge disk leaves 21, ten and a half.
    // Zero capacity must not be divided by, and free space above the capacity must not wrap round
    // in the unsigned subtraction.
    const Case cases[] = {
        {1000, 1000, 0, false},
        {1000, 0, 11, false},
        {1000, 500, 5, true},
        {0, 0, 0, false},  // no capacity known
        {1000, 2000, 0, false},  // more free than capacity
        {8'000'000'000'000ULL, 1, 10, true},  // a disk beyond 32 bits: just under full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        ui::drawSpaceGauge(c.capacity, c.freeBytes);
        EXPECT_EQ(shownText(9, 63, 3), "┌─┐");
        EXPECT_EQ(shownText(21, 63, 3), "└▀┘");
        int full = 0;
        // Counts upwards from the bottom and stops at the first cell that is not full, so a gap in
        // the bar makes the count too small.
        for (int r = 20; r >= 10 && shownText(r, 64, 1) == "█"; --r)
            ++full;
        EXPECT_EQ(full, c.fullBlocks);
        const int next = 20 - full;
        // With all 11 cells full the next row would be 9, the top border, so the row is tested
        // first.
        EXPECT_EQ(next >= 10 && shownText(next, 64, 1) == "▄", c.half);
        if (full > 0) {
            EXPECT_EQ(shownAttr(20, 64), ui::kGaugeBarAttr);
        }
        EXPECT_EQ(shownText(10, 63, 1), "├");
    }
}

TEST(ShortenPath, KeepsUpTo48CharactersElseShowsTheEnd)
{
    // This test runs without the fixture and sets the width that the limit of 48 depends on.
    ui::messageWidth = 51;
    std::string text(48, 'a');
    EXPECT_EQ(ui::shortenPath(text), 48);
    EXPECT_EQ(text, std::string(48, 'a'));

    std::string longer = std::string(15, 'x') + std::string(45, 'y');
    EXPECT_EQ(ui::shortenPath(longer), 48);
    EXPECT_EQ(longer, "..." + std::string(45, 'y'));

    // One character too many costs four: "b" and three of the "c" make room for the dots, and 3 +
    // 45 is 48 again.
    std::string oneOver = "b" + std::string(48, 'c');
    EXPECT_EQ(ui::shortenPath(oneOver), 48);
    EXPECT_EQ(oneOver, "..." + std::string(45, 'c'));
}

TEST_F(WindowsTest, WaitForKeysTakesOnlyTheAnswersUpperCased)
{
    std::uint8_t answer = 0;
    // Keys that are not among the answers are taken and ignored, Enter included, and the wait goes
    // on until "c" matches 'C'. Unused answer places are filled with kEsc.
    console.type("xq").press(ui::key::F1).press(ui::key::Enter).type("c");
    EXPECT_FALSE(testsupport::runScript([&] { answer = ui::waitForKeys('C', kEsc, kEsc, kEsc); }));
    EXPECT_EQ(answer, 'C');
    EXPECT_EQ(console.keysLeft(), 0u);

    console.type("z").press(ui::key::Esc);
    EXPECT_EQ(ui::waitForKeys('C', kEsc, kEsc, kEsc), kEsc);

    // An extended key counts only when 0 is among the answers.
    console.press(ui::key::F1);
    // The character byte of an extended key is 0, which is why it can match only that answer.
    EXPECT_EQ(ui::waitForKeys('Y', 0, kEsc, kEsc), 0);
}

TEST_F(WindowsTest, PickColorReadsTheVariantOfTheDisplay)
{
    // Entries that differ between the variants show which one is read.
    app::screenState.colorDisplay = true;
    EXPECT_EQ(ui::pickColor(ui::COLORCURPATHTREE, ui::MONOINVCURPATHTREE), 0x0F);
    app::screenState.colorDisplay = false;
    EXPECT_EQ(ui::pickColor(ui::COLORCURPATHTREE, ui::MONOINVCURPATHTREE), 0x70);
}

}  // namespace
