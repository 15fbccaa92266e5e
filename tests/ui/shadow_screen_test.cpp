/*
 * Checks the drawing calls against the shadow image, the copy of the screen in memory that they
 * write to, and then the way that image reaches the console. Text, scrolling and clearing change
 * only the image; refreshScreen shows it, while restoreVideo changes the console and the image
 * together. Most checks therefore read the image directly, and only the refresh test compares it
 * with the console. The last tests cover the length limit and the detection of a monochrome
 * display.
 */
#include "screen_fixture.h"

#include "ui/color_table.h"

using testsupport::attrAt;
using testsupport::charAt;
using testsupport::rowText;

namespace {

using ShadowScreenTest = ScreenTest;

// A read-only view of the global image, so that checks see a drawing before any refresh.
const platform::Cells& image()
{
    return ui::shadowScreen;
}

TEST_F(ShadowScreenTest, PutTextWritesCountCharactersOrRepeatsOne)
{
    ui::putText("ABCDEF", 3, 0x1E, ui::cellIndex(2, 4));
    EXPECT_EQ(rowText(image(), 2, 3, 5), " ABC ");
    EXPECT_EQ(attrAt(image(), 2, 4), 0x1E);
    EXPECT_EQ(attrAt(image(), 2, 7), 0x07);

    ui::putText('x', 0, 0x70, ui::cellIndex(3, 0));  // writes nothing
    EXPECT_EQ(rowText(image(), 3), std::string(80, ' '));

    // A negative count repeats the first character: 52 cells from column 10 end at 61, and 62
    // keeps its old attribute.
    ui::putText("*", -52, 0x70, ui::cellIndex(4, 10));
    EXPECT_EQ(rowText(image(), 4, 9, 54), " " + std::string(52, '*') + " ");
    EXPECT_EQ(attrAt(image(), 4, 61), 0x70);
    EXPECT_EQ(attrAt(image(), 4, 62), 0x07);
}

TEST_F(ShadowScreenTest, TextRunsOnIntoTheNextRowAndNeverPastTheScreen)
{
    // Columns 75 to 79 take five characters; the other five go on at the start of row 6.
    ui::putText("0123456789", 10, 0x07, ui::cellIndex(5, 75));
    EXPECT_EQ(rowText(image(), 5, 75, 5), "01234");
    EXPECT_EQ(rowText(image(), 6, 0, 5), "56789");

    // A run that ends beyond the last cell stops there.
    ui::putText("#", -30, 0x07, ui::cellIndex(24, 70));
    EXPECT_EQ(rowText(image(), 24, 70, 10), std::string(10, '#'));
    // A count beyond the text's end writes only the text.
    ui::putText("ab", 40, 0x07, ui::cellIndex(0, 0));
    EXPECT_EQ(rowText(image(), 0, 0, 4), "ab  ");
}

TEST_F(ShadowScreenTest, QuietModeSilencesPutTextButNotPutTextAlways)
{
    app::operationSettings.quiet = true;
    ui::putText("hidden", 6, 0x07, 0);
    ui::putText(" ", -20, 0x70, 80);
    EXPECT_EQ(rowText(image(), 0, 0, 6), "      ");
    EXPECT_EQ(attrAt(image(), 1, 0), 0x07);

    ui::putTextAlways("shown", 5, 0x07, 0);
    EXPECT_EQ(rowText(image(), 0, 0, 5), "shown");
}

TEST_F(ShadowScreenTest, ScrollRegionUpMovesTenRowsAndBlanksTheEleventh)
{
    // Every row is filled with its own letter, so a moved cell tells which row it came from.
    for (int r = 0; r < 25; ++r)
        ui::putText(std::string(80, static_cast<char>('A' + r)), 80, 0x07, ui::cellIndex(r, 0));

    // The region is 51 columns wide, 15 to 65, and the count of 10 is the rows that move. Row 20
    // supplies the last of them and is then blanked, so eleven rows change.
    ui::scrollRegionUp(ui::cellIndex(10, 15), 10, 51, 0x1F);

    for (int r = 10; r < 20; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(charAt(image(), r, 15), 'A' + r + 1);
        EXPECT_EQ(charAt(image(), r, 65), 'A' + r + 1);
        EXPECT_EQ(charAt(image(), r, 14), 'A' + r);  // left of the region
        EXPECT_EQ(charAt(image(), r, 66), 'A' + r);  // right of it
    }
    EXPECT_EQ(rowText(image(), 20, 15, 51), std::string(51, ' '));
    EXPECT_EQ(attrAt(image(), 20, 15), 0x1F);
    EXPECT_EQ(charAt(image(), 20, 14), 'A' + 20);
    EXPECT_EQ(charAt(image(), 21, 15), 'A' + 21);  // below the region
    EXPECT_EQ(charAt(image(), 9, 15), 'A' + 9);  // above it
}

TEST_F(ShadowScreenTest, ClearTopAndTreeRowsUseTheirOwnAttributes)
{
    // The filler cell, 'X' with attribute 0x4E, shows which rows were left alone: the two calls
    // cover rows 0 to 4 and 5 to 22.
    ui::shadowScreen.fill(0x4E58);
    ui::clearTopRows();
    ui::clearTreeRows();
    EXPECT_EQ(image()[ui::cellIndex(4, 79)], 0x0720);
    EXPECT_EQ(image()[ui::cellIndex(5, 0)], (ui::colorEntry(ui::COLORTREE) << 8) | ' ');
    EXPECT_EQ(image()[ui::cellIndex(22, 79)], (ui::colorEntry(ui::COLORTREE) << 8) | ' ');
    EXPECT_EQ(image()[ui::cellIndex(23, 0)], 0x4E58);
}

TEST_F(ShadowScreenTest, RefreshShowsTheImageAndRestoreVideoKeepsItInTheImage)
{
    ui::putText("drawn", 5, 0x07, 0);
    EXPECT_EQ(rowText(console, 0, 0, 5), "     ");  // invisible until refreshed
    ui::refreshScreen();
    EXPECT_EQ(rowText(console, 0, 0, 5), "drawn");

    platform::Cells saved;
    ui::saveVideo(saved);
    ui::putText("other", 5, 0x07, 0);
    EXPECT_EQ(rowText(image(), 0, 0, 5), "other");  // saveVideo left the image alone

    // restoreVideo shows the saved screen without a refresh. It must also replace "other" in the
    // image, or the next refresh would bring that back.
    ui::restoreVideo(saved);
    EXPECT_EQ(rowText(console, 0, 0, 5), "drawn");
    ui::refreshScreen();  // the image holds the restored screen
    EXPECT_EQ(rowText(console, 0, 0, 5), "drawn");
}

TEST(BoundedLength, CountsToTheFirstNulAndAtMost299)
{
    // The length of 7 is given so that the string really holds the bytes behind the NUL.
    const std::string nul("abc\0def", 7);
    EXPECT_EQ(ui::boundedLength(nul), 3);
    EXPECT_EQ(ui::boundedLength(std::string(299, 'x')), 299);
    EXPECT_EQ(ui::boundedLength(std::string(400, 'x')), 299);
    EXPECT_EQ(ui::boundedLength(""), 0);
}

TEST(DetectDisplay, MonochromeConsoleMeansNoColourDisplay)
{
    testsupport::VirtualConsole mono(true);
    ui::detectDisplay();
    EXPECT_FALSE(app::screenState.colorDisplay);
    // A console takes effect as soon as it is constructed, so detectDisplay has to run between the
    // two declarations.
    testsupport::VirtualConsole colour(false);
    ui::detectDisplay();
    EXPECT_TRUE(app::screenState.colorDisplay);
}

}  // namespace
