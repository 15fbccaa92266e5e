#include "app/menus.h"

#include <algorithm>
#include <string>

#include "app/setup.h"
#include "listbuilder/list_builder.h"
#include "platform/cp437.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"

namespace app {

namespace {

// The main bar's menu number (its letter group); every box knows its own.
constexpr int kBarMenu = 0;

constexpr std::size_t kBarLabelMax = 19;
constexpr int kFormItems = 3;
constexpr int kListItems = 5;
constexpr int kNormalSinceItems = 3;
constexpr int kSubMenuItems = 4;

// Item numbers of the Normal/Since box.
constexpr int kNormalItem = 0;

// Shows a box with its top-left corner at `topLeft` for as long as this
// lives: adds to its offset and takes the addition back when the menu is
// done, also when the operation is abandoned from inside it.
class CascadedBox {
public:
    CascadedBox(ui::MenuBox& box, int topLeft) : box_(box), added_(topLeft - ui::menuBoxCell(box))
    {
        box_.offset += added_;
    }
    ~CascadedBox() { box_.offset -= added_; }
    CascadedBox(const CascadedBox&) = delete;
    CascadedBox& operator=(const CascadedBox&) = delete;

private:
    ui::MenuBox& box_;
    int added_;
};

// The top-left cell of a box that hangs below item `item` of a box at
// `parentTopLeft`: one row below the item, one column further right.
int belowItem(int parentTopLeft, int item)
{
    return parentTopLeft + platform::kScreenColumns * (item + 2) + 1;
}

// Draws a box and runs its menu.
int runBoxMenu(const ui::MenuBox& box, std::int16_t& field, int n)
{
    ui::drawMenuBox(box);
    return runVerticalMenu(box, field, n, ui::indexLetters(box.menuNumber));
}

int runCascadedMenu(ui::MenuBox& box, int topLeft, std::int16_t& field, int n)
{
    CascadedBox shown(box, topLeft);
    return runBoxMenu(box, field, n);
}

// The list sub-menu below "List of files"; "Create a list" runs the list
// builder and shows the menu again. Answers kLeave or kGoOn; listType holds
// the item chosen.
int runListMenu(int topLeft)
{
    OperationSettings& s = operationSettings;
    for (;;) {
        if (runCascadedMenu(ui::listBox, topLeft, s.listType, kListItems) == kLeave)
            return kLeave;
        if (s.listType != kListCreate)
            return kGoOn;
        listbuilder::runListBuilder();
    }
}

// The Backup sub-menus down to the form box.
int runBackupMenus()
{
    OperationSettings& s = operationSettings;
    const int backupTopLeft = ui::menuBoxCell(ui::backupBox);
    if (runBoxMenu(ui::backupBox, s.type, kSubMenuItems) == kLeave)
        return kLeave;

    const int chosenTopLeft = belowItem(backupTopLeft, s.type);
    int formTopLeft = chosenTopLeft;
    if (s.type == kTypeIncremental) {
        if (runCascadedMenu(ui::normalSinceBox, chosenTopLeft, s.listType, kNormalSinceItems) == kLeave)
            return kLeave;
        formTopLeft = belowItem(chosenTopLeft, s.listType);
        s.listType = s.listType == kNormalItem ? kListPlain : kListSinceDate;
    } else if (s.type == kTypeListOfFiles) {
        if (runListMenu(chosenTopLeft) == kLeave)
            return kLeave;
        formTopLeft = belowItem(chosenTopLeft, s.listType);
    }
    return runCascadedMenu(ui::formBox, formTopLeft, s.form, kFormItems);
}

// The Retrieve sub-menus: no form box, a retrieve expands what it finds.
int runRetrieveMenus()
{
    OperationSettings& s = operationSettings;
    if (runBoxMenu(ui::retrieveBox, s.type, kSubMenuItems) == kLeave)
        return kLeave;
    if (s.type == kTypeListOfFiles)
        return runListMenu(belowItem(ui::menuBoxCell(ui::retrieveBox), s.type));
    return kGoOn;
}

// The list file's name, typed on a fresh main screen.
int askListFile()
{
    const std::uint8_t attribute = screenState.normalAttr;
    ui::drawMainScreen();
    for (int line = 0; line < 3; ++line)
        ui::putLine(ui::message(1 + line), attribute, ui::kMessageOrigin + platform::kScreenColumns * line);
    ui::putLine("=> ", attribute, ui::kMessageOrigin + 5 * platform::kScreenColumns);
    ui::refreshScreen();
    std::string name;
    if (ui::editLine(name, static_cast<int>(kListFileMax), ui::kMainBoxRow + 8, ui::kMainBoxColumn + 4, attribute, 0,
                     true) < 0)
        return kLeave;
    // Typed on the PC keyboard in code page 437; host names are UTF-8.
    operationSettings.listFile = platform::cp437ToUtf8(name);
    return kGoOn;
}

// The date box on a fresh main screen, then the date entry.
int askSinceDate()
{
    constexpr int kFirstDateLine = 61;
    constexpr int kDateLines = 5;
    ui::drawMainScreen();
    for (int i = 0; i < kDateLines; ++i)
        ui::putLine(ui::menuLine(kFirstDateLine + i), screenState.normalAttr,
                    ui::cellIndex(ui::kMainBoxRow + 5 + i, ui::kMainBoxColumn + 3));
    ui::refreshScreen();
    return enterDate(operationSettings.sinceDate);
}

// The index of the first character from `from` on that is (or is not) a blank.
std::size_t skipWhile(std::string_view text, std::size_t from, bool blank)
{
    while (from < text.size() && (text[from] == ' ') == blank)
        ++from;
    return from;
}

}  // namespace

void layoutMainBar()
{
    const std::string_view bar = ui::menuLine(1);
    ui::messageWidth = static_cast<int>(ui::menuLine(0).size()) - 6;
    ui::barLabelCount = 0;
    std::size_t position = 1;  // the first character is the box border
    for (ui::BarLabel& label : ui::barLabels) {
        const std::size_t start = skipWhile(bar, position, true);
        if (start >= bar.size())
            break;
        position = skipWhile(bar, start, false);
        label.text = std::string(bar.substr(start, std::min(position - start, kBarLabelMax)));
        label.cell = ui::cellIndex(ui::kMainBoxRow + 1, ui::kMainBoxColumn + static_cast<int>(start));
        ++ui::barLabelCount;
    }
}

int runMainMenu()
{
    OperationSettings& s = operationSettings;
    const std::string_view letters = ui::indexLetters(kBarMenu);
    s.type = 0;
    s.listType = kListPlain;
    ui::drawMainScreen();
    ui::drawAboutBox();
    ui::highlightBarItem(s.function, s.function);
    for (;;) {
        const std::uint16_t key = ui::readMenuKey();
        const std::int16_t old = s.function;
        if (key == 0)
            return kLeave;
        if (key == 0x0D)
            return s.function == kFunctionQuit ? kLeave : kGoOn;
        if (key == ui::key::Left || key == ui::key::Right) {
            s.function = static_cast<std::int16_t>((s.function + (key == ui::key::Left ? 2 : 1)) % 3);
            ui::highlightBarItem(old, s.function);
        } else if (key < 0x100 && key == static_cast<unsigned char>(letters[0])) {
            s.function = kFunctionBackup;
            return kGoOn;
        } else if (key < 0x100 && key == static_cast<unsigned char>(letters[1])) {
            s.function = kFunctionRetrieve;
            return kGoOn;
        }
    }
}

int runVerticalMenu(const ui::MenuBox& box, std::int16_t& field, int n, std::string_view letters)
{
    field = 0;
    ui::highlightMenuItem(box, 0, 0);
    for (;;) {
        const std::uint16_t key = ui::readMenuKey();
        const std::int16_t old = field;
        if (key == 0)
            return kLeave;
        if (key == 0x0D)
            return field == n - 1 ? kLeave : kGoOn;
        if (key == ui::key::Up || key == ui::key::Down) {
            field = static_cast<std::int16_t>((field + (key == ui::key::Up ? n - 1 : 1)) % n);
            ui::highlightMenuItem(box, old, field);
            continue;
        }
        if (key >= 0x100)
            continue;
        // The last letter belongs to Quit, which only Enter, Esc or the quit
        // answer letter reach.
        for (int i = 0; i < n - 1 && i < static_cast<int>(letters.size()); ++i) {
            if (key == static_cast<unsigned char>(letters[i])) {
                ui::highlightMenuItem(box, old, i);
                field = static_cast<std::int16_t>(i);
                return kGoOn;
            }
        }
    }
}

int runSubMenus()
{
    const OperationSettings& s = operationSettings;
    const int chosen = s.function == kFunctionBackup ? runBackupMenus() : runRetrieveMenus();
    if (chosen == kLeave)
        return kLeave;
    if (s.type == kTypeListOfFiles && askListFile() == kLeave)
        return kLeave;
    if (s.listType == kListSinceDate)
        return askSinceDate();
    return kGoOn;
}

}  // namespace app
