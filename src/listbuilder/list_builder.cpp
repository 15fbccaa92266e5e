/*
 * Runs the whole session: it remembers the screen and the current directory, asks for a drive,
 * hands control to the tree screen, then puts both back. The store is prepared before the first
 * prompt and released last. Prompts share one saved screen, so they must not nest.
 */
#include "listbuilder/list_builder.h"

#include "disk/disk.h"
#include "listbuilder/file_list.h"
#include "listbuilder/list_store.h"
#include "listbuilder/tree.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"

namespace listbuilder {

namespace {

constexpr int kTreeFooting = 34;

// The screen kept under a prompt.
platform::Cells promptScreen;

// A refused drive leaves the tree and its driveIndex as they were, so the result needs no test.
void newTree(int, ListView&)
{
    ui::putText(' ', -platform::kScreenColumns, ui::pickColor(ui::COLORWINDOWMSG, ui::MONOWINDOWMSG),
                ui::cellIndex(23, 0));
    ui::refreshScreen();
    promptForDrive();
}

// Index 0 stands for F1, so 1, 3 and 5 are F2, F4 and F6.
FunctionKeyTable treeKeyTable()
{
    FunctionKeyTable table{};
    table[1] = {true, [](int, ListView&) { saveListPrompt(); }};
    table[3] = {true, newTree};
    table[5] = {true, [](int, ListView&) { addItemPrompt(); }};
    return table;
}

}  // namespace

void saveScreenForPrompt()
{
    ui::saveVideo(promptScreen);
}

void restoreScreenAfterPrompt()
{
    ui::restoreVideo(promptScreen);
}

void errorBeep()
{
    ui::tone(ui::kErrorBeepDivisor);
}

// With width 15, a name of 20 cells gives 14 cells and the mark. The width must be at least 1,
// since width - 1 is unsigned.
std::string shownName(std::string_view name, std::size_t width)
{
    std::string cells = ui::nameForScreen(name);
    if (cells.size() > width) {
        cells.resize(width - 1);
        cells += kShortenedMark;
    }
    return cells;
}

void runListBuilder()
{
    TreeView& t = treeView;
    t.driveIndex = disk::currentDrive();
    prepareListStore();
    platform::Cells endScreen;
    ui::saveVideo(endScreen);
    std::string remembered;
    const bool known = disk::currentDirectory(remembered, 0) == platform::DosError::None;
    const char currentLetter = static_cast<char>('A' + disk::currentDrive());

    if (promptForDrive() == 1) {
        FunctionKeyTable table = treeKeyTable();
        treeScreen(ui::helpLine(kTreeFooting), table);
    }

    freeTree();
    ui::restoreVideo(endScreen);
    if (known)
        disk::changeDirectory(std::string{currentLetter} + ":\\" + remembered);
    releaseListStore();
}

}  // namespace listbuilder
