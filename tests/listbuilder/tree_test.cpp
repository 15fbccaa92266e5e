// The tree screen: the scan's layout with its box characters, the moves and
// their window rules, the colour of the current path, shortened names.
#include "listbuilder_fixture.h"

namespace lbtest {
namespace {

// Code page 437 bytes, needed because charAt returns the raw screen byte, while screenText gives
// text that can be compared with the box characters in the literals.
constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kFirstOfSeveral = 0xC2;
constexpr std::uint8_t kLastChild = 0xC0;

// A level of a single-child chain: the name, then lines to the next level.
std::string chained(const std::string& name)
{
    // One level is 15 columns wide, so A1 is followed by 13 line characters. The loop counts
    // columns from the name's length, because a line character takes several bytes in the string
    // and level.size() would run ahead.
    std::string level = name;
    for (std::size_t i = name.size(); i < 15; ++i)
        level += "─";
    return level;
}

// The four colour helpers cover the two independent properties of a node: whether it is
// highlighted and whether it lies on the current path. pickColor chooses between the colour and
// the mono entry, so the checks do not depend on the display in use.
class TreeScreen : public ListBuilderTest {
protected:
    std::uint8_t charAt(int row, int column) const { return testsupport::charAt(console.shown(), row, column); }
    std::uint8_t tree() const { return ui::pickColor(ui::COLORTREE, ui::MONOTREE); }
    std::uint8_t invTree() const { return ui::pickColor(ui::COLORINVTREE, ui::MONOINVTREE); }
    std::uint8_t curPath() const { return ui::pickColor(ui::COLORCURPATHTREE, ui::MONOCURPATHTREE); }
    std::uint8_t invCurPath() const { return ui::pickColor(ui::COLORINVCURPATHTREE, ui::MONOINVCURPATHTREE); }
};

TEST_F(TreeScreen, OneNodeTreeBeepsOnEveryMoveAndEndShowsTheRootOnRow21)
{
    startOnDrive();
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(5), "   C:\\");
        EXPECT_EQ(screenText(23), "            F2= Save    F3= Quit     F4= New Tree             F6= Add item");
    });
    // With the root alone there is nowhere to go, so the seven keys give exactly seven beeps.
    for (const std::uint16_t k :
         {key::Up, key::Down, key::Left, key::Right, key::CtrlLeft, key::CtrlRight, key::PageDown})
        console.press(k);
    console.check([&](const auto&) { EXPECT_EQ(beeps(), 7u); });
    // End places the last node on the window's bottom row. Here that node is the root, which moves
    // from row 5 to row 21 and leaves row 5 blank.
    console.press(key::End);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(21), "   C:\\");
        EXPECT_EQ(screenText(5), "");
        EXPECT_EQ(shownAttr(21, 3), invCurPath());
    });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(TreeScreen, RowsConnectorsAndTheShiftPastTheFifthLevel)
{
    makeFolder("A/A1/A2/A3/A4");
    makeFolder("B");
    // Lower case sorts after upper case in byte order, so this folder comes after B. Its name is
    // also too long for the 12 columns shown, which hold the first 11 characters and the » mark.
    makeFolder("a-very-long-folder-name");
    startOnDrive();
    console.check([&](const auto&) {
        // The root's children: A, B, then the long name (byte order).
        // A4, on the sixth level, is outside the window.
        EXPECT_EQ(screenText(5), "   C:\\──────────┬─" + chained("A") + chained("A1") + chained("A2") + chained("A3"));
        EXPECT_EQ(screenText(6), "                ├─B");
        EXPECT_EQ(screenText(7), "                └─a-very-long»");
    });
    // The root's name starts in column 3 and each level adds 15, so A4 would start at 3 + 5 * 15 =
    // 78. The last step to the right therefore shifts the window by one level.
    for (int i = 0; i < 5; ++i)
        console.press(key::Right);  // down to A4 on depth 5, past the window
    console.check([&](const auto&) {
        // After the shift the connectors that stood in columns 16 and 17 are in columns 1 and 2,
        // and A has taken the root's old place in column 3.
        EXPECT_EQ(charAt(5, 1), kFirstOfSeveral);
        EXPECT_EQ(charAt(5, 2), kHorizontal);
        EXPECT_EQ(charAt(7, 1), kLastChild);
        EXPECT_EQ(screenText(5, 3), chained("A") + chained("A1") + chained("A2") + chained("A3") + "A4");
        // A4 is now four levels from the left edge, at 3 + 4 * 15 = 63. It is highlighted but not
        // on the current path, which is still the root.
        EXPECT_EQ(shownAttr(5, 63), invTree());
        EXPECT_EQ(beeps(), 0u);
    });
    console.press(key::Home);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(5, 0, 6), "   C:\\");
        EXPECT_EQ(shownAttr(5, 3), invCurPath());
        // With the window back at the root, column 63 holds A3 in the plain tree colour.
        EXPECT_EQ(shownAttr(5, 63), tree());
    });
    console.check([&](const auto&) {
        // The tree keeps the whole name.
        const std::string path = "C:\\a-very-long-folder-name";
        EXPECT_EQ(listbuilder::nodePath(listbuilder::findNodeByPath(path)), path);
        // A path that is not in the tree yields the root, even when its first folders exist.
        EXPECT_EQ(listbuilder::nodePath(listbuilder::findNodeByPath("C:\\A\\A1\\NONE")), "C:\\");
    });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(TreeScreen, CurrentPathKeepsItsColourUnderTheHighlight)
{
    makeFolder("A/A1/A2");
    makeFolder("B/A1");
    // The current directory has to be set before the list builder runs, since the colours of the
    // path depend on it.
    ASSERT_EQ(platform::dos::changeDirectory("C:\\A\\A1"), platform::DosError::None);
    startOnDrive();
    console.check([&](const auto&) {
        EXPECT_EQ(shownAttr(5, 3), invCurPath());
        EXPECT_EQ(shownAttr(5, 18), curPath());
        EXPECT_EQ(shownAttr(5, 33), curPath());
        // The path's colour ends at the current directory: A2 lies below A1 and stays plain.
        EXPECT_EQ(shownAttr(5, 48), tree());
        EXPECT_EQ(shownAttr(6, 33), tree()) << "B\\A1 is another folder of the same name";
    });
    // The highlight moves from the root to A. Both keep a current path colour and merely swap the
    // highlighted form for the ordinary one.
    console.press(key::Right);
    console.check([&](const auto&) {
        EXPECT_EQ(shownAttr(5, 3), curPath());
        EXPECT_EQ(shownAttr(5, 18), invCurPath());
    });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(TreeScreen, EndOnAShortTreeDrawsItAtTheBottomAndDownWraps)
{
    for (const char* name : {"P", "Q", "R", "S", "T"})
        makeFolder(name);
    startOnDrive();
    console.press(key::Right).press(key::End);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(16), "");
        // The root shares its row with P, so the tree takes five rows. With T on row 21 it begins
        // on row 21 - 4 = 17, and row 16 stays empty.
        EXPECT_EQ(screenText(17, 0, 19), "   C:\\──────────┬─P");
        EXPECT_EQ(screenText(21), "                └─T");
        EXPECT_EQ(shownAttr(21, 18), invTree());
    });
    console.press(key::Down);  // from the last child to the first, inside the window
    console.check([&](const auto&) {
        EXPECT_EQ(shownAttr(17, 18), invTree());
        EXPECT_EQ(shownAttr(21, 18), tree());
    });
    console.press(key::Up);  // and back to the last
    console.check([&](const auto&) { EXPECT_EQ(shownAttr(21, 18), invTree()); });
    console.press(key::PageDown);  // fewer than 10 nodes after T: a beep
    // A count of one also shows that the wraps between T and P made no sound.
    console.check([&](const auto&) { EXPECT_EQ(beeps(), 1u); });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(TreeScreen, ALongTreeScrollsWithPageDownAndCtrlMoves)
{
    // Numbers from 100 to 129 have the same length, so byte order is also numeric order. The
    // thirty rows do not fit between rows 5 and 21.
    for (int i = 0; i < 30; ++i)
        makeFolder("D" + std::to_string(100 + i));
    startOnDrive();
    // PageDown moves ten nodes. D120 would lie on row 5 + 20 = 25 of an unscrolled tree, so the
    // window scrolls until it stands on the bottom row.
    console.press(key::Right).press(key::PageDown).press(key::PageDown);  // D100, D110, D120
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(21, 18), "D120");
        EXPECT_EQ(shownAttr(21, 18), invTree());
    });
    console.press(key::CtrlRight);
    console.check([&](const auto&) { EXPECT_EQ(screenText(21, 18), "D121"); });
    console.press(key::Home);
    console.check([&](const auto&) { EXPECT_EQ(screenText(5, 0, 22), "   C:\\──────────┬─D100"); });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

}  // namespace
}  // namespace lbtest

namespace lbtest {
namespace {

TEST_F(TreeScreen, AHiddenFolderIsNeitherInTheTreeNorInTheFileList)
{
    makeFolder("HIDDEN");
    makeFolder("PLAIN");
    ASSERT_EQ(platform::dos::setAttributes("C:\\HIDDEN", platform::attr::kHidden), platform::DosError::None);
    startOnDrive();
    // PLAIN is drawn with a straight line and no branch, so the hidden folder does not count as a
    // sibling either.
    console.check([&](const auto&) { EXPECT_EQ(screenText(5), "   C:\\────────────PLAIN"); });
    console.press(key::Enter);  // the root's file list
    console.check([&](const auto&) {
        EXPECT_EQ(listbuilder::entryCount(), 0);
        EXPECT_EQ(screenText(5), "");
    });
    console.press(key::Space).press(key::End).press(key::F5);  // an empty list: nothing happens
    console.check([&](const auto&) { EXPECT_EQ(beeps(), 0u); });
    // The first Esc leaves the file list for the tree, the second leaves the list builder.
    console.press(key::Esc).press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

TEST_F(TreeScreen, F4BuildsTheTreeOfAnotherDrive)
{
    makeFolder("ON_C");
    // makeFolder works on drive C: alone, so the folder on E: is made directly in its host folder.
    std::filesystem::create_directories(hostFolder('E') / "ON_E");
    startOnDrive();
    console.press(key::F4);
    console.check([&](const auto&) { EXPECT_EQ(screenText(1, 15, 36), "Type in drive letter and hit ENTER :"); });
    console.type("e").press(key::Enter);
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(5), "   E:\\────────────ON_E");
        EXPECT_EQ(shownAttr(5, 3), ui::pickColor(ui::COLORINVCURPATHTREE, ui::MONOINVCURPATHTREE));
    });
    console.press(key::F4).type("q").press(key::Enter);  // a drive the machine lacks: the tree stays
    console.check([&](const auto&) { EXPECT_EQ(screenText(5), "   E:\\────────────ON_E"); });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

}  // namespace
}  // namespace lbtest
