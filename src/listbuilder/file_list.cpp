/*
 * Lets the user browse one directory's files, mark and annotate them, and pass the marked ones on
 * to the store. openFileList drives it: the directory is loaded, the key loop runs until the user
 * leaves, the marked entries are appended and the tree is drawn again. Loading, drawing and the
 * menu handlers all work on the shared directoryList and listView. The view must be reset after
 * each load, because its span comes from the entry count and the drawing trusts top, cursor and
 * span as indexes into the entries.
 */
#include "listbuilder/file_list.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "disk/disk.h"
#include "listbuilder/list_builder.h"
#include "listbuilder/list_store.h"
#include "listbuilder/tree.h"
#include "listbuilder/versions.h"
#include "platform/cp437.h"
#include "state/settings.h"
#include "ui/color_table.h"
#include "ui/dates.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace listbuilder {

DirectoryList directoryList;
ListView listView;

namespace {

namespace dos = platform::dos;

constexpr int kListTopRow = 5;
// The 17 list rows fill rows 5 to 21, so this is the first row below them; a change of kListRows
// or kListTopRow has to keep clear of it.
constexpr int kInfoRow = 22;
// Rows the file list leaves free: the folder it shows above the list, the
// whole name of the entry under the cursor below the footing (the list cuts
// long names with », so that names alike could not be told apart).
constexpr int kFolderRow = 4;
constexpr int kWholeNameRow = 24;
constexpr int kPageStep = 16;
constexpr int kFileListFooting = 35;
// What one entry took on the PC: a text pointer, a mark, an attribute, a
// date, a time, and its 16-byte text.
constexpr std::size_t kEntryBytes = sizeof(void*) + 1 + 1 + 2 + 2 + 16;

std::uint8_t fileListAttr()
{
    return ui::pickColor(ui::COLORFILELIST, ui::MONOFILELIST);
}
std::uint8_t invFileListAttr()
{
    return ui::pickColor(ui::COLORINVFILELIST, ui::MONOINVFILELIST);
}
std::uint8_t markAttr()
{
    return ui::pickColor(ui::COLORMARKFILES, ui::MONOMARKFILES);
}

// Set after a drawing was skipped for a waiting key, so that every second
// call draws while keys repeat.
bool drawingSkipped = false;

void markAll(int, ListView&)
{
    for (ListEntry& entry : directoryList.entries)
        entry.mark = kMarked;
    drawFileList(0);
}

void unmarkAll(int, ListView&)
{
    for (ListEntry& entry : directoryList.entries)
        entry.mark = kUnmarked;
    drawFileList(0);
}

// The file list menu; its key letters are derived the first time it is laid
// out and kept from then on.
std::array<MenuBarItem, 5>& fileListMenu()
{
    // The first item has an empty handler rather than none, so Enter on it does nothing instead of
    // sounding the error tone. The last has none because fileListScreen itself returns when it is
    // chosen; it must stay last for that.
    static std::array<MenuBarItem, 5> menu = {{
        {ui::helpLine(30), 0, ui::helpLine(26), 0, 0, [](int, ListView&) {}, 0},
        {ui::helpLine(31), 0, ui::helpLine(24), 0, 0, markAll, 0},
        {ui::helpLine(32), 0, ui::helpLine(25), 0, 0, unmarkAll, 0},
        {ui::helpLine(39), 0, ui::helpLine(40), 0, 0, annotateEntry, 0},
        {ui::helpLine(33), 0, ui::helpLine(23), 0, 0, nullptr, 0},
    }};
    return menu;
}

// Moves the cursor by d, which is -1, 0 or 1 here, and scrolls by at most one row to keep the
// cursor near the middle. With 40 entries and span 16, going from 8 to 9 passes bottom - 8, so
// bottom becomes 17 and top 1. With 17 entries the raised bottom would equal the count, so it is
// taken back and the window stays at 0 to 16.
void cursorStep(int d)
{
    ListView& v = listView;
    const int count = entryCount();
    v.cursor += d;
    if (v.cursor < 0)
        v.cursor = 0;
    if (v.cursor >= count)
        v.cursor = count - 1;
    if (v.cursor < v.top + v.span / 2) {
        v.top = std::max(v.top - 1, 0);
        v.bottom = v.top + v.span;
    }
    if (v.bottom - v.span / 2 < v.cursor) {
        if (++v.bottom == count)
            --v.bottom;
        v.top = v.bottom - v.span;
    }
}

void drawListRow(int index, std::uint8_t attribute)
{
    const int row = kListTopRow + index - listView.top;
    ui::putText(' ', -79, attribute, ui::cellIndex(row, 1));
    ui::putLine(entryText(directoryList.entries[index]), attribute, ui::cellIndex(row, 1));
}

void drawCursorRow()
{
    const int row = kListTopRow + listView.cursor - listView.top;
    // Blanking from column 16 is enough: entryText pads the name to 15 cells, so the text itself
    // covers columns 1 to 15. Column 0 is left alone, as it holds the mark.
    ui::putText(' ', -64, invFileListAttr(), ui::cellIndex(row, 16));
    ui::putLine(entryText(directoryList.entries[listView.cursor]), invFileListAttr(), ui::cellIndex(row, 1));
}

void toggleMark()
{
    if (entryCount() == 0)
        return;
    char& mark = directoryList.entries[listView.cursor].mark;
    mark = mark == kMarked ? kUnmarked : kMarked;
    ui::putText(mark, 1, markAttr(), ui::cellIndex(kListTopRow + listView.cursor - listView.top, 0));
    ui::refreshScreen();
}

std::string attributeFlags(std::uint8_t attribute)
{
    std::string flags = "----";
    if (attribute & platform::attr::kArchive)
        flags[0] = 'A';
    if (attribute & platform::attr::kSystem)
        flags[1] = 'S';
    if (attribute & platform::attr::kHidden)
        flags[2] = 'H';
    if (attribute & platform::attr::kReadOnly)
        flags[3] = 'R';
    return flags;
}

// A host text over a whole free row: as much as the row holds.
void putFreeRow(int row, const std::string& text, std::uint8_t attribute)
{
    ui::putText(' ', -80, attribute, ui::cellIndex(row, 0));
    ui::putLine(shownName(text, 80), attribute, ui::cellIndex(row, 0));
}

bool isQuitKey(std::uint16_t key)
{
    return key == ui::key::Esc || key == 0x1051 || key == 0x1071 || key == ui::key::F3;
}

}  // namespace

int entryCount()
{
    return static_cast<int>(directoryList.entries.size());
}

std::string entryText(const ListEntry& entry)
{
    std::string text = shownName(entry.name, kNameField);
    text.resize(kNameField, ' ');
    if (entry.version != 0) {
        std::string tag = "[" + std::to_string(entry.version) + "]";
        // The larger of the two widths is used so that a long version number is never cut: "[3]"
        // is padded to 7 cells, while a six-digit number keeps its 8.
        tag.resize(std::max<std::size_t>(tag.size(), kVersionTagField), ' ');
        text = tag + text;
    }
    if (!entry.annotation.empty()) {
        // Name and tag together stay below 30 cells, so this resize only pads and the annotations
        // line up in one column.
        text.resize(kAnnotationStart, ' ');
        text += ui::nameForScreen(entry.annotation);
    }
    return text;
}

bool growDirectoryList(std::size_t count)
{
    DirectoryList& list = directoryList;
    if (count <= list.capacity)
        return true;
    // Rounds up to whole steps of 512: a count of 1 gives 512, a count of 513 gives 1024.
    const std::size_t capacity = (count + kListGrowth - 1) / kListGrowth * kListGrowth;
    // The block only stands for the memory the entries cost; the entries themselves live in the
    // vector. It is obtained before the old one is replaced, so a failure leaves the list and its
    // capacity as they were.
    platform::MemoryBlock memory = platform::allocateBlock(capacity * kEntryBytes);
    if (!memory)
        return false;
    list.memory = std::move(memory);
    list.entries.reserve(capacity);
    list.capacity = capacity;
    return true;
}

bool resetDirectoryList()
{
    DirectoryList& list = directoryList;
    list.entries = {};
    list.memory.reset();
    // The capacity has to go to 0 together with the block; otherwise growDirectoryList would find
    // room enough and return true without asking for memory.
    list.capacity = 0;
    if (growDirectoryList(1))
        return true;
    showNoMemory();
    return false;
}

void resetListView()
{
    const int count = entryCount();
    // 40 entries give a span of 16, 5 give 4, and an empty directory gives -1, which drawFileList
    // takes as nothing to draw.
    listView.span = count > kListRows - 1 ? kListRows - 1 : count - 1;
    listView.top = 0;
    listView.bottom = listView.span;
    listView.cursor = 0;
}

// Takes a path of three characters as a drive's root, which already ends in a backslash; other
// paths must come without one. "C:\" gives the prefix "C:\" and the pattern "C:\*.*", while
// "C:\DOS" gives "C:\DOS\" and "C:\DOS\*.*".
int loadDirectoryList(const std::string& path)
{
    DirectoryList& list = directoryList;
    const bool root = path.size() == 3;
    list.directoryPrefix = root ? path : path + '\\';
    if (!resetDirectoryList())
        return 0;
    dos::SearchRecord area;
    // The searches deliver each find in this one record, so the loop copies what it needs into an
    // entry before the next search overwrites it.
    disk::setTransferArea(area);
    const std::string pattern = (root ? path.substr(0, 2) : path) + "\\*.*";
    for (int found = disk::retried([&] { return disk::findFirst(pattern, platform::attr::kDirectory); }); found == 0;
         found = disk::retried([&] { return disk::findNext(); })) {
        if (area.attribute == platform::attr::kDirectory || area.name.empty() || isSelfOrParent(area.name))
            continue;
        if (!growDirectoryList(list.entries.size() + 1)) {
            showNoMemory();
            // The partial list is dropped and the view reset with it, so that no index points at
            // entries that are gone.
            list.entries.clear();
            resetListView();
            return 0;
        }
        list.entries.push_back({area.name, {}, 0, kUnmarked, area.attribute, area.date, area.time});
    }
    markStoredEntries();
    resetListView();
    return 1;
}

void drawFileList(int step)
{
    ListView& v = listView;
    if (v.span < 0)
        return;
    const ListView old = v;
    if (step == 0)
        cursorStep(0);
    // Single steps, because cursorStep scrolls only one row per call. A page down from the top of
    // 40 entries ends with cursor 16, top 8 and bottom 24, and is drawn once.
    for (int i = 0; i < std::abs(step); ++i)
        cursorStep(step < 0 ? -1 : 1);

    // The cursor and window have already moved at this point, so skipping the drawing loses no key
    // press.
    if (!drawingSkipped && ui::keyPending()) {
        drawingSkipped = true;
        return;
    }
    drawingSkipped = false;
    // A step of 0 takes the full repaint even when the view stands still, because marks may have
    // changed on rows away from the cursor, as after markAll.
    if (step != 0 && v.top == old.top && v.bottom == old.bottom) {
        drawListRow(old.cursor, fileListAttr());
    } else {
        // 17 * 80 - 1 = 1359 cells from column 1 of row 5 reach the end of row 21, which also
        // clears rows a shorter list leaves unused.
        ui::putText(' ', -(kListRows * 80 - 1), fileListAttr(), ui::cellIndex(kListTopRow, 1));
        for (int i = 0; i <= v.span; ++i) {
            const ListEntry& entry = directoryList.entries[v.top + i];
            ui::putText(entry.mark, 1, markAttr(), ui::cellIndex(kListTopRow + i, 0));
            ui::putLine(entryText(entry), fileListAttr(), ui::cellIndex(kListTopRow + i, 1));
        }
    }
    drawCursorRow();
    drawFileInfoLine(v.cursor);
    ui::refreshScreen();
}

void drawFileInfoLine(int index)
{
    const ListEntry& entry = directoryList.entries[index];
    const std::uint8_t attribute = ui::pickColor(ui::COLORLISTFOOTING, ui::MONOLISTFOOTING);
    ui::putText(' ', -80, attribute, ui::cellIndex(kInfoRow, 0));
    const auto labelled = [&](int message, int column, const std::string& value) {
        const std::string_view label = ui::message(message);
        // Padding each value to 10 cells keeps the fields at a steady width after their labels.
        char field[64];
        std::snprintf(field, sizeof field, "%-10s", value.c_str());
        ui::putLine(label, attribute, ui::cellIndex(kInfoRow, column));
        ui::putLine(field, attribute, ui::cellIndex(kInfoRow, column + static_cast<int>(label.size())));
    };
    labelled(90, 0, ui::formatDate(entry.date));
    labelled(91, 20, ui::formatTime(entry.time));
    labelled(92, 40, attributeFlags(entry.attribute));
    putFreeRow(kWholeNameRow, entry.name, attribute);
    putFreeRow(kFolderRow, directoryList.directoryPrefix, fileListAttr());
}

void showNoMemory()
{
    ui::clearTopRows();
    ui::drawFrame(0, 10, 4, 69, 0x07);
    ui::putTopWindowLines(ui::message(87), ui::message(88), ui::message(86));
    ui::refreshScreen();
    ui::readKey();
}

void openFileList(const TreeNode* node)
{
    auto& menu = fileListMenu();
    const std::string_view footing = ui::helpLine(kFileListFooting);
    ui::clearTreeRows();
    layoutMenuBar(menu);
    drawMenuFrame();
    drawMenuBar(menu, 1, footing);
    // On 0 the user has already seen the no-memory box, so the screen and the store are passed
    // over and only the tree comes back.
    if (loadDirectoryList(nodePath(node)) == 1) {
        FunctionKeyTable none{};
        fileListScreen(menu, footing, none);
        appendMarkedToStore();
    }
    for (const int row : {kFolderRow, kWholeNameRow})
        ui::putText(' ', -80, app::screenState.normalAttr, ui::cellIndex(row, 0));
    redrawTree();
}

// Runs until the last menu item is chosen or a quit key is pressed. Both simply return, so leaving
// with Esc does not discard the marks: openFileList stores them either way. In the switch,
// continue waits for the next key, while break goes on to the quit keys, the function keys and the
// menu letters. cur counts the items from 1, and shown is the item highlighted so far.
void fileListScreen(std::span<MenuBarItem> menu, std::string_view footing, FunctionKeyTable& table)
{
    const int count = static_cast<int>(menu.size());
    const auto redraw = [&](int selected, bool withList) {
        drawMenuFrame();
        drawMenuBar(menu, selected, footing);
        if (withList)
            drawFileList(0);
    };
    redraw(1, true);
    int cur = 1;
    int shown = 1;
    for (;;) {
        moveMenuHighlight(menu, shown, cur);
        ui::refreshScreen();
        shown = cur;
        const std::uint16_t key = ui::readKey();
        ListView& v = listView;
        switch (key) {
        case ui::key::Up: drawFileList(-1); continue;
        case ui::key::Down: drawFileList(1); continue;
        case ui::key::PageUp: drawFileList(-kPageStep); continue;
        case ui::key::PageDown: drawFileList(kPageStep); continue;
        case ui::key::Home:
            v.cursor = 0;
            v.top = 0;
            v.bottom = v.span;
            drawFileList(0);
            continue;
        case ui::key::End:
            // Deliberately sets the cursor one past the end and lets drawFileList(0) settle the
            // view. With 40 entries the cursor is clamped to 39, bottom stays 39 and top becomes
            // 39 - 16 = 23.
            v.top = 0;
            v.cursor = entryCount();
            v.bottom = entryCount() - 1;
            drawFileList(0);
            continue;
        case ui::key::Space: toggleMark(); continue;
        case ui::key::F5: showVersions(); continue;
        case ui::key::F1: continue;
        case ui::key::Left: cur = cur == 1 ? count : cur - 1; continue;
        // Wraps around: with 5 items, 5 % 5 + 1 is 1 again.
        case ui::key::Right: cur = cur % count + 1; continue;
        case ui::key::Enter:
            if (cur == count)
                return;
            if (menu[cur - 1].handler) {
                menu[cur - 1].handler(cur - 1, v);
                redraw(cur, false);
            } else {
                errorBeep();
            }
            continue;
        default: break;
        }
        if (isQuitKey(key))
            return;
        // An answer of 0 means that the table has dealt with the key; what it did may have covered
        // the list, so everything is redrawn.
        if (dispatchFunctionKey(key, table, v) == 0) {
            redraw(cur, true);
            continue;
        }
        const char letter = static_cast<char>(ui::upperCase(key & 0xFF));
        const auto item = std::find_if(menu.begin(), menu.end(),
                                       [&](const MenuBarItem& i) { return i.keyLetter == letter && i.handler; });
        if (item != menu.end()) {
            cur = static_cast<int>(item - menu.begin()) + 1;
            moveMenuHighlight(menu, shown, cur);
            shown = cur;
            item->handler(cur - 1, v);
        }
        // The search above passes over items without a handler, so the letter of a last item such
        // as openFileList's is recognised here.
        if (letter == menu.back().keyLetter)
            return;
        redraw(cur, true);
    }
}

void annotateEntry(int, ListView& view)
{
    if (entryCount() == 0)
        return;
    ui::clearTopRows();
    ui::drawTopWindow();
    ui::putTopWindowLines(ui::message(78), ui::message(79), ui::message(72));
    ui::refreshScreen();
    // Starts empty, so a new annotation replaces the old one as a whole; when editLine returns 0
    // or less, the old one stays.
    std::string typed;
    // The input field sits on the entry's own row, in the column where entryText will show the
    // annotation: text column 30, drawn from screen column 1, is column 31.
    const int row = view.cursor - view.top + kListTopRow;
    if (ui::editLine(typed, kAnnotationMax, row, kAnnotationStart + 1,
                     ui::pickColor(ui::COLORANNOTATE, ui::MONOANNOTATE), 0, false) <= 0)
        return;
    // Typed on the PC keyboard in code page 437; the list file is UTF-8.
    directoryList.entries[view.cursor].annotation = platform::cp437ToUtf8(typed);
}

}  // namespace listbuilder
