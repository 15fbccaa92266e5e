// The menu bar: its layout figures, the three internal errors, the
// function-key dispatch, and the bar's keys on the file list screen.
#include "listbuilder_fixture.h"

#include "listbuilder/menu_bar.h"
#include "ui/message_table.h"

namespace lbtest {
namespace {

using listbuilder::MenuBarFault;
using listbuilder::MenuBarItem;

// Stands in as the handler wherever a test needs complete items but chooses none of them.
void noAction(int, listbuilder::ListView&)
{ }

// The numeric fields start at zero, so a key letter or column found after the layout check was put
// there by it.
std::vector<MenuBarItem> itemsWithLabels(const std::vector<std::string_view>& labels)
{
    std::vector<MenuBarItem> items;
    for (const std::string_view label : labels)
        items.push_back({label, 0, "help", 0, 0, noAction, 0});
    return items;
}

TEST(MenuBarLayout, FileListMenuGetsItsColumnsAndLetters)
{
    std::vector<MenuBarItem> items;
    for (const auto& [label, help] : {std::pair{30, 26}, {31, 24}, {32, 25}, {39, 40}, {33, 23}})
        items.push_back({ui::helpLine(label), 0, ui::helpLine(help), 0, 0, noAction, 0});
    // checkMenuBarLayout fills in the items as well as returning the fault, so it has to run
    // before the letters and columns are collected. An empty result means that the bar fits.
    ASSERT_FALSE(listbuilder::checkMenuBarLayout(items));
    std::string letters;
    std::vector<int> columns;
    for (const MenuBarItem& item : items) {
        letters += item.keyLetter;
        columns.push_back(item.column);
    }
    // The letter is the label's capital, not its first character: aNnotate answers to N.
    EXPECT_EQ(letters, "DAUNQ");
    // An item takes its label plus two cells, and six cells separate the items. Default has seven
    // letters and starts at 7, so All starts at 7 + 9 + 6 = 22 and Unmarkall at 22 + 5 + 6 = 33.
    EXPECT_EQ(columns, (std::vector<int>{7, 22, 33, 50, 66}));
}

TEST(MenuBarLayout, LimitsAndLetters)
{
    const std::string a37(37, 'A');  // 37 + 2 twice: a total of exactly 78
    const std::string a38(38, 'A');
    const std::string help78(78, 'h');
    const std::string help79(79, 'h');
    struct Case {
        std::vector<std::string_view> labels;
        std::string_view help;
        std::optional<MenuBarFault> fault;
    };
    // The bar and the help text share the limit of 78: labels of 37 and 38 make 39 + 40 = 79 and
    // are refused. The last label is split into two literals because b and c are hex digits and
    // would otherwise be read as part of the \x8E escape.
    const Case cases[] = {
        {{a37, a37}, "help", std::nullopt},
        {{a37, a38}, "help", MenuBarFault::TooManyItems},
        {{"Quit"}, help78, std::nullopt},
        {{"Quit"}, help79, MenuBarFault::HelpTooLong},
        {{"\x8E"
          "bc"},
         "help",
         MenuBarFault::NoKeyLetter},  // a capital outside A to Z
    };
    for (const Case& c : cases) {
        auto items = itemsWithLabels(c.labels);
        for (MenuBarItem& item : items)
            item.help = c.help;
        EXPECT_EQ(listbuilder::checkMenuBarLayout(items), c.fault) << c.labels[0];
    }
    auto kept = itemsWithLabels({"aNnotate"});
    // A letter set beforehand is kept, although the label alone would give N.
    kept[0].keyLetter = 'T';
    ASSERT_FALSE(listbuilder::checkMenuBarLayout(kept));
    EXPECT_EQ(kept[0].keyLetter, 'T');
}

TEST(MenuBarLayout, ABrokenBarEndsTheProgramWithItsInternalError)
{
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{std::string_view("abc")}, "QUARN INTERNAL ERROR : CAN'T INITIALIZE KEY_STROKE"},
        {{std::string_view(std::string(80, 'A'))}, "QUARN INTERNAL ERROR : TOO MANY ITEMS"},
    };
    for (const auto& [labels, expected] : cases) {
        testsupport::VirtualConsole console;
        auto items = itemsWithLabels(labels);
        ::testing::internal::CaptureStdout();
        int code = 0;
        // layoutMenuBar prints its message and leaves by throwing app::ProgramExit. Without a
        // throw, code stays 0 and the comparison with 255 fails.
        try {
            listbuilder::layoutMenuBar(items);
        } catch (const app::ProgramExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(code, 255);
    }
}

TEST(MenuBarKeys, FunctionKeysF2ToF10OnlyAndOnlyWhenEnabled)
{
    listbuilder::FunctionKeyTable table{};
    int called = -1;
    // Entry 0 is enabled like the rest, so the refusal of F1 below comes from the key itself and
    // not from a disabled entry.
    for (auto& entry : table)
        entry = {true, [&](int index, listbuilder::ListView&) { called = index; }};
    // An entry's index is the key's number less one: entry 4 belongs to F5, and F10 reports 9.
    table[4].enabled = false;
    listbuilder::ListView view;
    EXPECT_EQ(listbuilder::dispatchFunctionKey(key::F1, table, view), -1);
    EXPECT_EQ(listbuilder::dispatchFunctionKey(0x5500, table, view), -1);  // Shift-F2
    EXPECT_EQ(listbuilder::dispatchFunctionKey(key::F5, table, view), -1);
    EXPECT_EQ(called, -1);
    EXPECT_EQ(listbuilder::dispatchFunctionKey(key::F2, table, view), 0);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(listbuilder::dispatchFunctionKey(key::F10, table, view), 0);
    EXPECT_EQ(called, 9);
}

class MenuBarScreen : public ListBuilderTest { };

TEST_F(MenuBarScreen, BarHighlightWrapsEnterBeepsOnDefaultAndQuitEnds)
{
    makeFile("docs/a.txt");
    // Keys and checks are queued here and played once run starts the list builder, so a check sees
    // the screen left by the keys before it.
    startOnDrive();
    console.press(key::Right).press(key::Enter);  // docs, its file list
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(1), "║       Default        All        Unmarkall        aNnotate        Quit        ║");
        EXPECT_EQ(shownAttr(1, 7), ui::pickColor(ui::COLORACTIVEBUTTON, ui::MONOACTIVEBUTTON));
        EXPECT_EQ(screenText(2, 2, 40), "Use space bar to mark/unmark a file, ↑ a");
    });
    // The highlight starts on the first item, so one step left wraps round to the last.
    console.press(key::Left);  // to Quit
    console.check([&](const auto&) {
        EXPECT_EQ(shownAttr(1, 66), ui::pickColor(ui::COLORACTIVEBUTTON, ui::MONOACTIVEBUTTON));
        EXPECT_EQ(shownAttr(1, 7), ui::pickColor(ui::COLORBUTTON, ui::MONOBUTTON));
        EXPECT_EQ(screenText(2, 2, 76), "Return and add marked files to a list.");
    });
    console.press(key::Right);  // back to Default
    console.press(key::Enter);  // Default's handler does nothing
    // The count runs from the start of the test, so zero also shows that the wraps in both
    // directions were silent.
    console.check([&](const auto&) { EXPECT_EQ(beeps(), 0u); });
    console.press(key::Left).press(key::Enter);  // Quit by Enter: back on the tree
    console.check([&](const auto&) {
        EXPECT_EQ(screenText(1, 10), "║ Select a subdirectory using the Up,Down,Left,Right keys  ║");
    });
    console.press(key::Esc);
    EXPECT_EQ(run(listbuilder::runListBuilder), Outcome::Returned) << screenDump();
}

}  // namespace
}  // namespace lbtest
