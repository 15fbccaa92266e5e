// The main bar and the cascading sub-menus: keys, the settings they leave,
// and where each box lands.
#include <functional>

#include "app_fixture.h"
#include "ui/windows.h"

namespace apptest {
namespace {

// The main menu and, when it goes on, the sub-menus, as the main loop runs them.
int runMenus()
{
    // Leaving the main bar ends the run here, so the sub-menus are not started and their settings
    // stay as the main menu left them.
    if (app::runMainMenu() == app::kLeave)
        return app::kLeave;
    ui::drawMainScreen();
    return app::runSubMenus();
}

// Keys and checks are queued on the console first and consumed when runScript runs the menus, so a
// test lists the whole dialogue before it makes the call. The settings and boxes are globals
// shared by the cases of a test, which is why the loops below reset them.
class MenusTest : public AppTest {
protected:
    // Presses the keys; answers the menus' result, or -1 when they were still
    // waiting when the keys ran out.
    int run(const std::vector<std::uint16_t>& keys)
    {
        for (std::uint16_t k : keys)
            console.press(k);
        // The lambda assigns the result just when runMenus returns. If the script stops at a box
        // that still wants a key, the assignment is not reached and -1 survives.
        int result = -1;
        testsupport::runScript([&] { result = runMenus(); });
        return result;
    }
};

std::uint16_t letter(char c)
{
    // Without the cast, a char above 127 would be negative where char is signed and would widen to
    // a wrong character code.
    return platform::key::forChar(static_cast<unsigned char>(c));
}

TEST_F(MenusTest, LayoutMainBarFindsTheLabels)
{
    // The body calls no layout function: it reads what was laid out before it started. The three
    // columns found here, 13, 34 and 59 on row 8, are the cells whose attributes the later tests
    // read to see which label is highlighted.
    ASSERT_EQ(ui::barLabelCount, 3);
    EXPECT_EQ(ui::barLabels[0].text, "Backup");
    EXPECT_EQ(ui::barLabels[0].cell, ui::cellIndex(8, 13));
    EXPECT_EQ(ui::barLabels[1].text, "Retrieve");
    EXPECT_EQ(ui::barLabels[1].cell, ui::cellIndex(8, 34));
    EXPECT_EQ(ui::barLabels[2].text, "Quit");
    EXPECT_EQ(ui::barLabels[2].cell, ui::cellIndex(8, 59));
    EXPECT_EQ(ui::messageWidth, 51);
}

TEST_F(MenusTest, MainMenuShowsTheBoxWithBackupHighlighted)
{
    // A check takes its place in the script among the keys. This one, queued before the first key,
    // sees the screen as it stands when the menu first waits.
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(7, 10, 57), "╔═══════════════════════════════════════════════════════╗") << screenDump();
        EXPECT_EQ(shownText(24, 10, 57), "╚═══════════════════════════════════════════════════════╝");
        EXPECT_EQ(shownText(8, 13, 6), "Backup");
        EXPECT_EQ(shownAttr(8, 13), kInverse);
        EXPECT_EQ(shownAttr(8, 34), kNormal);
        EXPECT_EQ(shownText(23, 13, 30), "Make a copy of files on disk. ");
        EXPECT_EQ(shownText(10, 26, 25), "┌───────────────────────┐");  // the about box
    });
    // Left from the first label wraps round to Quit at column 59, and the help line on row 23
    // changes with it. The expected text is padded to 30 cells so that remains of the longer
    // Backup help would show up.
    console.press(key::Left).check([this](const VirtualConsole&) {
        EXPECT_EQ(shownAttr(8, 59), kInverse);
        EXPECT_EQ(shownAttr(8, 13), kNormal);
        EXPECT_EQ(shownText(23, 13, 30), "Exit QELVORAN.                ");
    });
    // Right from the last label wraps the other way, back to Backup.
    console.press(key::Right).check([this](const VirtualConsole&) { EXPECT_EQ(shownAttr(8, 13), kInverse); });
    console.press(key::Esc);
    // A false answer from runScript means that the menu returned by itself; true would mean that
    // it was still waiting when the keys ran out.
    EXPECT_FALSE(testsupport::runScript([] { EXPECT_EQ(app::runMainMenu(), app::kLeave); }));
}

TEST_F(MenusTest, MainMenuKeys)
{
    struct Case {
        std::vector<std::uint16_t> keys;
        int result;
        std::int16_t function;
    };
    // The highlight moves modulo three: three times Right goes 0, 1, 2, 0, so Enter then picks
    // Backup. Enter on Quit stores 2 before leaving, while the letter q, Esc and F1 leave the
    // function at 0. Up, Down and x change nothing, so the r after them still decides.
    const Case cases[] = {
        {{key::Enter}, app::kGoOn, 0},
        {{letter('r')}, app::kGoOn, 1},
        {{letter('B')}, app::kGoOn, 0},
        {{key::Right, key::Enter}, app::kGoOn, 1},
        {{key::Left, key::Enter}, app::kLeave, 2},
        {{key::Left, key::Right, key::Enter}, app::kGoOn, 0},
        {{key::Right, key::Right, key::Right, key::Enter}, app::kGoOn, 0},
        {{key::Up, key::Down, letter('x'), letter('r')}, app::kGoOn, 1},
        {{key::Esc}, app::kLeave, 0},
        {{letter('q')}, app::kLeave, 0},
        {{key::F1}, app::kLeave, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        // The main menu opens on the stored function, so without this reset a case would start
        // from the label where the previous one ended, and a bare Enter could give another result.
        app::operationSettings.function = 0;
        for (std::uint16_t k : c.keys)
            console.press(k);
        int result = -1;
        EXPECT_FALSE(testsupport::runScript([&] { result = app::runMainMenu(); }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(app::operationSettings.function, c.function);
    }
}

TEST_F(MenusTest, EachBoxLandsInItsPlace)
{
    struct Case {
        const char* path;
        std::vector<std::uint16_t> keys;  // up to the box, which then waits
        int row, column;
        const char* firstItem;  // the box's second line
    };
    const auto b = letter('b'), r = letter('r'), i = letter('i'), a = letter('a'), l = letter('l');
    // A first-level box opens on row 9, under its label's column. Each deeper box opens one row
    // below the chosen item and one column right of its parent. For b, i, s: the Backup box is at
    // 9,13 with Incremental on row 10, so the next box is at 11,14; Since is on row 13 there, so
    // the form box is at 14,15. The Create case, left by Esc, must land where the direct way to
    // Use does, at 15,15.
    const Case cases[] = {
        {"Backup", {b}, 9, 13, "║ Incremental    ║"},
        {"Retrieve", {r}, 9, 34, "║ All files     ║"},
        {"Backup-Incremental", {b, i}, 11, 14, "║ Normal          ║"},
        {"Backup-Incremental-Normal", {b, i, letter('n')}, 13, 15, "║ Normal ║"},
        {"Backup-Incremental-Since", {b, i, letter('s')}, 14, 15, "║ Normal ║"},
        {"Backup-All files", {b, a}, 12, 14, "║ Normal ║"},
        {"Backup-List of files", {b, l}, 13, 14, "║ Use a list       ║"},
        {"Backup-List-Use", {b, l, letter('u')}, 15, 15, "║ Normal ║"},
        {"Backup-List-Incremental", {b, l, letter('i')}, 17, 15, "║ Normal ║"},
        {"Backup-List-Since", {b, l, letter('s')}, 18, 15, "║ Normal ║"},
        {"Backup-List-Create-Use", {b, l, letter('c'), key::Esc, letter('u')}, 15, 15, "║ Normal ║"},
        {"Retrieve-List of files", {r, l}, 13, 35, "║ Use a list       ║"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        app::operationSettings = app::OperationSettings{};
        // Boxes drawn by the previous case would otherwise still be on the screen and could
        // satisfy this case's comparison.
        ui::shadowScreen = testsupport::blankScreen();
        for (std::uint16_t k : c.keys)
            console.press(k);
        // The lambda holds c by reference. That is sound because runScript plays the script within
        // the same turn of the loop.
        console.check([&](const VirtualConsole&) {
            const std::string line(c.firstItem);
            // For the Normal item the string has 14 bytes, 8 of text and 6 of border, which gives
            // 10 cells on the screen.
            const int width = static_cast<int>(line.size()) - 4;  // two 3-byte border characters
            EXPECT_EQ(shownText(c.row + 1, c.column, width), line) << screenDump();
            EXPECT_EQ(shownAttr(c.row + 1, c.column + 1), kInverse);  // first item highlighted
        });
        // True is the wanted answer here: the keys lead up to a box and stop, so the menus must
        // still be waiting in it.
        EXPECT_TRUE(testsupport::runScript(runMenus));
        EXPECT_EQ(console.keysLeft(), 0u);
    }
    // The cascade takes its offsets back.
    EXPECT_EQ(ui::formBox.offset, 241);
    EXPECT_EQ(ui::listBox.offset, 241);
    EXPECT_EQ(ui::normalSinceBox.offset, 241);
}

TEST_F(MenusTest, ChoicesFillTheSettings)
{
    struct Case {
        const char* path;
        std::vector<std::uint16_t> keys;
        int result;
        std::int16_t function, type, listType, form;
    };
    const auto b = letter('b'), r = letter('r'), n = letter('n'), k = letter('k'), l = letter('l');
    // The numbers are item positions. In the Backup box, Incremental is 0, All files 1, List of
    // files 2 and Quit 3; the list box has Quit at 4 and the form box at 2. Enter on Quit stores
    // that position and still answers kLeave, whereas q or Esc leaves the field of the current box
    // at 0. Retrieve goes on without a form box, so its form stays 0.
    const Case cases[] = {
        {"Backup-Incremental-Normal-Krimp", {b, letter('i'), n, k}, app::kGoOn, 0, 0, 0, 1},
        {"Backup-All-Normal by Enter", {b, key::Down, key::Enter, key::Enter}, app::kGoOn, 0, 1, 0, 0},
        {"Retrieve-All asks nothing more", {r, letter('a')}, app::kGoOn, 1, 0, 0, 0},
        {"Retrieve-Updated", {r, letter('u')}, app::kGoOn, 1, 1, 0, 0},
        {"Up on the first item is Quit", {b, key::Up, key::Enter}, app::kLeave, 0, 3, 0, 0},
        {"q in a box", {b, letter('q')}, app::kLeave, 0, 0, 0, 0},
        {"Esc in the form box", {b, letter('a'), key::Esc}, app::kLeave, 0, 1, 0, 0},
        {"Quit item of the form box", {b, letter('a'), key::Up, key::Enter}, app::kLeave, 0, 1, 0, 2},
        {"Enter on Quit in the list box", {r, l, key::Up, key::Enter}, app::kLeave, 1, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The zeros expected below hold because nothing is carried over from the case before.
        app::operationSettings = app::OperationSettings{};
        EXPECT_EQ(run(c.keys), c.result);
        EXPECT_EQ(console.keysLeft(), 0u);
        EXPECT_EQ(app::operationSettings.function, c.function);
        EXPECT_EQ(app::operationSettings.type, c.type);
        EXPECT_EQ(app::operationSettings.listType, c.listType);
        EXPECT_EQ(app::operationSettings.form, c.form);
    }
}

TEST_F(MenusTest, SinceDateGivenLeadsToTheDateBox)
{
    // The letters choose Backup, Incremental, Since and Normal; the date box comes after the form
    // box.
    console.type("bisn");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(12, 13, 25), "╔═══════════════════════╗") << screenDump();
        EXPECT_EQ(shownText(15, 13, 25), "║     <== Year 1980-2099║");
    });
    console.type("6\r1\r1987\r");
    int result = -1;
    EXPECT_FALSE(testsupport::runScript([&] { result = runMenus(); }));
    EXPECT_EQ(result, app::kGoOn);
    EXPECT_EQ(app::operationSettings.type, app::kTypeIncremental);
    // The choice of a date is kept in listType even though the type is Incremental and no list of
    // files is involved.
    EXPECT_EQ(app::operationSettings.listType, app::kListSinceDate);
    EXPECT_EQ(app::operationSettings.form, app::kFormNormal);
    // The year is counted from 1980 in the bits from 9 up, the month starts at bit 5 and the day
    // at bit 0. For 6/1/1987 that is 3584 + 192 + 1 = 3777.
    EXPECT_EQ(app::operationSettings.sinceDate, (7 << 9) | (6 << 5) | 1);
}

TEST_F(MenusTest, ListOfFilesAsksForTheListFile)
{
    // An old name is stored beforehand so that the check for an empty editor means something.
    app::operationSettings.listFile = "OLD.LST";
    // "Create a list" (left at its drive prompt) comes back to the list box,
    // its first item highlighted.
    console.type("blc").press(key::Esc);
    // The list box stands at 13,14, so its first item is on row 14 and its text cells begin at
    // column 15.
    console.check([this](const VirtualConsole&) { EXPECT_EQ(shownAttr(14, 15), kInverse) << screenDump(); });
    console.type("un");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 32), "Enter the name of the file which");
        EXPECT_EQ(shownText(11, 12, 32), "contains the list of files to be");
        EXPECT_EQ(shownText(12, 12, 7), "copied:");
        EXPECT_EQ(shownText(15, 12, 3), "=> ");
        EXPECT_EQ(shownText(15, 14, 7), "       ");  // the editor starts empty
    });
    console.type("c:\\lists\\a.lst\r");
    int result = -1;
    EXPECT_FALSE(testsupport::runScript([&] { result = runMenus(); }));
    EXPECT_EQ(result, app::kGoOn);
    EXPECT_EQ(app::operationSettings.type, app::kTypeListOfFiles);
    EXPECT_EQ(app::operationSettings.listType, app::kListPlain);
    // The name was typed in lower case; the stored one is in capitals.
    EXPECT_EQ(app::operationSettings.listFile, "C:\\LISTS\\A.LST");

    // An empty name leaves.
    console.type("blun\r");
    // The name from the first run is still in listFile, so kLeave shows that a bare Enter does not
    // accept the stored name.
    EXPECT_FALSE(testsupport::runScript([&] { result = runMenus(); }));
    EXPECT_EQ(result, app::kLeave);
}

TEST_F(MenusTest, MainMenuStartsTheSubMenusAfresh)
{
    // Values other than zero go into all four fields, so the checks can tell those the main menu
    // clears (type and listType) from those it keeps (function and form). The kept function also
    // decides the first highlight, here Retrieve at column 34. Leaving by Esc does not undo the
    // clearing.
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = 2;
    app::operationSettings.listType = 3;
    app::operationSettings.form = app::kFormKrimp;
    console.check([this](const VirtualConsole&) { EXPECT_EQ(shownAttr(8, 34), kInverse); });
    console.press(key::Esc);
    testsupport::runScript([] { app::runMainMenu(); });
    EXPECT_EQ(app::operationSettings.type, 0);
    EXPECT_EQ(app::operationSettings.listType, 0);
    EXPECT_EQ(app::operationSettings.function, app::kFunctionRetrieve);
    EXPECT_EQ(app::operationSettings.form, app::kFormKrimp);
}

}  // namespace
}  // namespace apptest
