/*
 * Scans a drive's directories into a linked tree and lets the user walk it in a scrolling window.
 * buildTree fills treeView through scanDirectoryTree, which gives each node a row and a depth;
 * drawing subtracts topRow and leftDepth from these to find the screen cell. treeScreen reads keys
 * until an arrow hands over to navigateTree, which moves the current node through moveInTree. The
 * highlight is part of a node's attribute, so a move has to toggle the old node off and the new
 * one on. The tree must be built before either key loop runs.
 */
#include "listbuilder/tree.h"

#include <chrono>
#include <cstdio>

#include "disk/disk.h"
#include "listbuilder/file_list.h"
#include "listbuilder/list_builder.h"
#include "listbuilder/list_store.h"
#include "state/settings.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace listbuilder {

TreeView treeView;

namespace {

namespace dos = platform::dos;

constexpr char kHorizontal = static_cast<char>(0xC4);
constexpr char kVertical = static_cast<char>(0xB3);
constexpr char kFirstOfSeveral = static_cast<char>(0xC2);
constexpr char kMiddleChild = static_cast<char>(0xC3);
constexpr char kLastChild = static_cast<char>(0xC0);
constexpr int kPageSteps = 10;

// The running count is drawn for every directory but shown at most this
// often: a refresh of the terminal costs more than reading a directory.
constexpr auto kCountInterval = std::chrono::milliseconds(50);

// Messages of the tree screen.
constexpr int kSubdirectoriesFound = 81;
constexpr int kSelectLine = 75;
constexpr int kEnterLine = 73;
constexpr int kDrivePrompt = 83;

std::uint8_t treeAttr()
{
    return ui::pickColor(ui::COLORTREE, ui::MONOTREE);
}
std::uint8_t invTreeAttr()
{
    return ui::pickColor(ui::COLORINVTREE, ui::MONOINVTREE);
}
std::uint8_t curPathAttr()
{
    return ui::pickColor(ui::COLORCURPATHTREE, ui::MONOCURPATHTREE);
}
std::uint8_t invCurPathAttr()
{
    return ui::pickColor(ui::COLORINVCURPATHTREE, ui::MONOINVCURPATHTREE);
}

// Where the scan's running count stands: the start of the help line.
int progressCell()
{
    return ui::helpLineCell();
}

std::chrono::steady_clock::time_point lastCountShown;

// The count goes to the shadow screen on every call, but the terminal is refreshed only after the
// interval or when `always` is set. buildTree sets it for the last call, as the final number could
// otherwise stay unseen.
void showSubdirCount(bool always)
{
    const std::string count = std::to_string(treeView.subdirCount);
    ui::putLine(count, 0xF0, progressCell());
    const auto now = std::chrono::steady_clock::now();
    if (always || now - lastCountShown >= kCountInterval) {
        lastCountShown = now;
        ui::refreshScreen();
    }
}

int rowOffset(const TreeNode* node)
{
    return node->row - treeView.topRow;
}
int depthOffset(const TreeNode* node)
{
    return node->depth - treeView.leftDepth;
}

int visibility(const TreeNode* node)
{
    return nodeVisibility(rowOffset(node), depthOffset(node));
}

int levelColumn(int d)
{
    return kLevelWidth * d + kTreeColumn;
}

// A connector character at a level column offset of the row, clipped to
// the screen.
void putConnector(char c, int r, int column)
{
    if (column >= 0 && column < platform::kScreenColumns)
        ui::putText(c, 1, treeAttr(), ui::cellIndex(r + kTreeTopScreenRow, column));
}

void putNodeName(const TreeNode* node)
{
    const int b = levelColumn(depthOffset(node));
    ui::putLine(shownName(node->name, kTreeNameWidth), node->attribute,
                ui::cellIndex(rowOffset(node) + kTreeTopScreenRow, b));
}

TreeNode* lastSibling(TreeNode* node)
{
    while (node->nextSibling)
        node = node->nextSibling;
    return node;
}

TreeNode* firstSibling(TreeNode* node)
{
    while (node->prevSibling)
        node = node->prevSibling;
    return node;
}

// The next node in display order (pre-order), or none.
TreeNode* nextInDisplayOrder(TreeNode* node)
{
    if (node->firstChild)
        return node->firstChild;
    // From a last child the loop climbs until an ancestor has a next sibling; climbing past the
    // root means the end of the tree.
    for (; node; node = node->parent)
        if (node->nextSibling)
            return node->nextSibling;
    return nullptr;
}

// The previous node in display order, or none at the root.
TreeNode* previousInDisplayOrder(TreeNode* node)
{
    if (!node->prevSibling)
        return node->parent;
    node = node->prevSibling;
    while (node->firstChild)
        node = lastSibling(node->firstChild);
    return node;
}

// The window rule of the Ctrl moves and the page moves for a node outside
// the window.
void bringIntoWindow(const TreeNode* node)
{
    // Each axis moves by the least that shows the node: one lying 3 rows below the window adds 3
    // to topRow and lands on the bottom row. Nothing is drawn here, so the caller has to redraw.
    TreeView& t = treeView;
    const int d = depthOffset(node);
    if (d < 0)
        t.leftDepth = node->depth;
    else if (d > kTreeLevels - 1)
        t.leftDepth += d - (kTreeLevels - 1);
    const int r = rowOffset(node);
    if (r < 0)
        t.topRow = node->row;
    else if (r > kTreeRows - 1)
        t.topRow += r - (kTreeRows - 1);
}

// Highlights `to` in place of the current node; when `to` is outside the
// window, `moveWindow` moves the window and the tree is drawn again first.
template <class MoveWindow>
void selectNode(TreeNode* to, MoveWindow moveWindow)
{
    // The old node is toggled before the window moves, since its name is painted at the cell
    // worked out from the present topRow and leftDepth.
    toggleNodeHighlight(treeView.current);
    treeView.current = to;
    if (visibility(to) != 1) {
        moveWindow();
        redrawTree();
    }
    toggleNodeHighlight(to);
}

void selectNode(TreeNode* to)
{
    selectNode(to, [to] { bringIntoWindow(to); });
}

// Up to kPageSteps steps; the screen is updated once, and a beep follows
// when fewer steps were possible.
template <class Step>
void pageMove(Step step)
{
    TreeNode* node = treeView.current;
    int steps = 0;
    toggleNodeHighlight(node);
    for (; steps < kPageSteps; ++steps) {
        TreeNode* next = step(node);
        if (!next)
            break;
        node = next;
        // Checked on each step, not just at the end: passing through a deeper level can move the
        // window although the final node was visible before.
        if (visibility(node) != 1)
            bringIntoWindow(node);
    }
    treeView.current = node;
    redrawTree();
    toggleNodeHighlight(node);
    if (steps < kPageSteps)
        errorBeep();
}

// Walks to the last node in display order, shifting leftDepth where a node passed needs it. The
// last node stands on lastRow, so topRow is worked out from lastRow to put it on the window's
// bottom row.
void moveToEnd()
{
    TreeView& t = treeView;
    TreeNode* node = t.current;
    for (TreeNode* next = nextInDisplayOrder(node); next; next = nextInDisplayOrder(next)) {
        node = next;
        const int d = depthOffset(node);
        if (d < 0)
            t.leftDepth = node->depth;
        else if (d > kTreeLevels - 1)
            t.leftDepth += d - (kTreeLevels - 1);
    }
    toggleNodeHighlight(t.current);
    t.current = node;
    t.topRow = t.lastRow - (kTreeRows - 1);
    redrawTree();
    toggleNodeHighlight(node);
}

void moveHome()
{
    TreeView& t = treeView;
    t.topRow = 0;
    t.leftDepth = 0;
    // The redraw comes first so that both toggles paint at cells of the moved window. With the
    // root already current they cancel out and it stays highlighted.
    redrawTree();
    toggleNodeHighlight(t.current);
    t.current = t.root;
    toggleNodeHighlight(t.root);
}

// The current directory's path, the node and its ancestors, in their colour.
void colourCurrentPath(char letter)
{
    std::string current;
    disk::currentDirectory(current, letter - 'A' + 1);
    const std::string path = std::string{letter} + ":\\" + current;
    disk::changeDirectory(path);
    for (TreeNode* node = findNodeByPath(path); node; node = node->parent)
        node->attribute = curPathAttr();
}

}  // namespace

// Scans depth first. A folder's first child shares its row, and each further child starts below
// the subtree before it. If the root holds A and B, and A holds A1 and A2, then A and A1 are on
// row 0 with the root, A2 is on row 1 and B on row 2, where lastRow also ends. `path` comes
// without a trailing backslash.
TreeNode* scanDirectoryTree(const std::string& path, const std::string& name, TreeNode* parent, int depth)
{
    TreeView& t = treeView;
    // This reference and the links between nodes are used after the recursion has added more
    // nodes, so the container must not move its elements as it grows.
    TreeNode& node = t.nodes.emplace_back();
    node.name = name;
    node.parent = parent;
    node.depth = depth;
    node.row = t.lastRow;
    node.attribute = treeAttr();

    dos::SearchRecord area;
    disk::setTransferArea(area);
    TreeNode* last = nullptr;
    const std::string pattern = path + "\\*.*";
    for (int found = disk::retried([&] { return disk::findFirst(pattern, platform::attr::kDirectory); }); found == 0;
         found = disk::retried([&] { return disk::findNext(); })) {
        // The test is for equality, so files are passed over, and so is a directory with further
        // attribute bits. Following the entries for the folder itself and its parent would make
        // the recursion endless.
        if (area.attribute != platform::attr::kDirectory || area.name.empty() || isSelfOrParent(area.name))
            continue;
        ++t.subdirCount;
        showSubdirCount(false);
        TreeNode* child = scanDirectoryTree(path + '\\' + area.name, area.name, &node, depth + 1);
        if (last) {
            last->nextSibling = child;
            child->prevSibling = last;
        } else {
            node.firstChild = child;
        }
        last = child;
        ++t.lastRow;
        // The child's scan made its own record the transfer area, and findNext continues the
        // search held in the current one.
        disk::setTransferArea(area);
    }
    if (last)
        --t.lastRow;
    return &node;
}

void freeTree()
{
    treeView.nodes.clear();
    treeView.root = nullptr;
    treeView.current = nullptr;
}

void buildTree()
{
    TreeView& t = treeView;
    const std::uint8_t normal = app::screenState.normalAttr;
    const std::string_view found = ui::message(kSubdirectoriesFound);
    ui::putText(' ', -static_cast<int>(found.size()), normal, progressCell());
    ui::putLine(found, normal, progressCell());
    ui::refreshScreen();

    freeTree();
    const char letter = static_cast<char>('A' + t.driveIndex);
    t.lastRow = 0;
    t.subdirCount = 0;
    // The scan adds the backslash to `C:` for its search pattern, while the root's name `C:\`
    // carries its own, which nodePath relies on.
    t.root = scanDirectoryTree(std::string{letter} + ':', std::string{letter} + ":\\", nullptr, 0);
    showSubdirCount(true);
    colourCurrentPath(letter);

    t.current = t.root;
    t.topRow = 0;
    t.leftDepth = 0;
    redrawTree();
    toggleNodeHighlight(t.root);
}

// Names must match exactly, case included. A path of up to 3 characters such as `C:\` gives the
// root, and so does a component missing among the children. At a folder without children the walk
// stops and returns that folder, even with components left over.
TreeNode* findNodeByPath(std::string_view path)
{
    TreeNode* node = treeView.root;
    std::string_view rest = path.size() > 3 ? path.substr(3) : std::string_view{};
    while (!rest.empty()) {
        const std::size_t slash = rest.find('\\');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (!node->firstChild)
            return node;
        TreeNode* child = node->firstChild;
        while (child && child->name != component)
            child = child->nextSibling;
        if (!child)
            return treeView.root;
        node = child;
    }
    return node;
}

// The root's name already ends in a backslash, so its children are joined without another: `C:\`,
// `C:\DOS`, `C:\DOS\UTIL`. addItemPrompt relies on the root's path having 3 characters.
std::string nodePath(const TreeNode* node)
{
    if (!node->parent)
        return node->name;
    if (!node->parent->parent)
        return node->parent->name + node->name;
    return nodePath(node->parent) + '\\' + node->name;
}

// Takes offsets in the window, not positions in the tree. 1 means the name is shown; 2 means the
// node is one level to the left, where the name is hidden but drawTree still places the connectors
// towards the first visible level; 0 means neither.
int nodeVisibility(int r, int d)
{
    if (r < 0 || r > kTreeRows - 1)
        return 0;
    if (d == -1)
        return 2;
    return d >= 0 && d <= kTreeLevels - 1 ? 1 : 0;
}

// Visits the whole tree, even below nodes outside the window, because their descendants may lie
// inside. A level has its name at b, a line up to b + 12, the branch character at b + 13 and one
// more line cell at b + 14.
void drawTree(const TreeNode* node)
{
    const int d = depthOffset(node);
    const int r = rowOffset(node);
    const int b = levelColumn(d);
    const int shown = nodeVisibility(r, d);
    if (shown == 1)
        putNodeName(node);
    if (!node->firstChild)
        return;
    if (shown == 1) {
        const int nameCells = static_cast<int>(shownName(node->name, kTreeNameWidth).size());
        for (int column = b + nameCells; column <= b + 12; ++column)
            putConnector(kHorizontal, r, column);
    }
    const TreeNode* first = node->firstChild;
    if (shown != 0) {
        putConnector(first->nextSibling ? kFirstOfSeveral : kHorizontal, r, b + 13);
        putConnector(kHorizontal, r, b + 14);
    }
    drawTree(first);
    const bool levelShown = d >= -1 && d <= kTreeLevels - 1;
    for (const TreeNode* child = first->nextSibling; child; child = child->nextSibling) {
        const int childRow = rowOffset(child);
        const int previousRow = rowOffset(child->prevSibling);
        if (levelShown) {
            // Siblings on rows 0 and 2 get a vertical line in row 1. This is done even when both
            // are outside the window, as the line between them can cross it.
            for (int q = std::max(previousRow + 1, 0); q < childRow && q <= kTreeRows - 1; ++q)
                putConnector(kVertical, q, b + 13);
        }
        // The child's row is tested with the parent's level, since the branch cells belong to the
        // parent's column.
        if (nodeVisibility(childRow, d) != 0) {
            putConnector(child->nextSibling ? kMiddleChild : kLastChild, childRow, b + 13);
            putConnector(kHorizontal, childRow, b + 14);
        }
        drawTree(child);
    }
}

void redrawTree()
{
    ui::clearTreeRows();
    drawTree(treeView.root);
    ui::refreshScreen();
}

void toggleNodeHighlight(TreeNode* node)
{
    const std::uint8_t pairs[][2] = {
        {treeAttr(), invTreeAttr()},
        {invTreeAttr(), treeAttr()},
        {curPathAttr(), invCurPathAttr()},
        {invCurPathAttr(), curPathAttr()},
    };
    // Each colour is swapped with its inverse, so a second toggle undoes the first. The loop must
    // stop at the first match, or the next pair would swap the colour straight back.
    for (const auto& pair : pairs) {
        if (node->attribute == pair[0]) {
            node->attribute = pair[1];
            break;
        }
    }
    if (visibility(node) == 1) {
        putNodeName(node);
        ui::refreshScreen();
    }
}

// False means the key is no move at all; an impossible move beeps but still counts as handled.
bool moveInTree(std::uint16_t key)
{
    TreeView& t = treeView;
    TreeNode* node = t.current;
    switch (key) {
    // Up and Down stay among the siblings and wrap around at either end. Siblings share a depth,
    // so only topRow may have to change.
    case ui::key::Up:
        if (!node->prevSibling && !node->nextSibling)
            errorBeep();
        else if (TreeNode* to = node->prevSibling)
            selectNode(to, [&] { t.topRow = to->row; });
        else if (TreeNode* last = lastSibling(node); last != node)
            selectNode(last, [&] { t.topRow = last->row - (kTreeRows - 1); });
        return true;
    case ui::key::Down:
        if (!node->prevSibling && !node->nextSibling)
            errorBeep();
        else if (TreeNode* to = node->nextSibling)
            selectNode(to, [&] { t.topRow = to->row - (kTreeRows - 1); });
        else if (TreeNode* first = firstSibling(node); first != node)
            selectNode(first, [&] { t.topRow = first->row; });
        return true;
    case ui::key::Left:
        if (TreeNode* parent = node->parent) {
            selectNode(parent, [&] {
                const bool rowOutside = rowOffset(parent) < 0 || rowOffset(parent) > kTreeRows - 1;
                const bool levelOutside = depthOffset(parent) < 0 || depthOffset(parent) > kTreeLevels - 1;
                if (rowOutside)
                    t.topRow = parent->row;
                if (levelOutside)
                    t.leftDepth = parent->depth;
            });
        } else {
            errorBeep();
        }
        return true;
    case ui::key::Right:
        // The first child is on the same row one level deeper, so one step of leftDepth is enough.
        if (TreeNode* child = node->firstChild)
            selectNode(child, [&] { ++t.leftDepth; });
        else
            errorBeep();
        return true;
    case ui::key::CtrlLeft:
        if (TreeNode* to = previousInDisplayOrder(node))
            selectNode(to);
        else
            errorBeep();
        return true;
    case ui::key::CtrlRight:
        if (TreeNode* to = nextInDisplayOrder(node))
            selectNode(to, [&] {
                if (to == node->firstChild)
                    ++t.leftDepth;
                else
                    bringIntoWindow(to);
            });
        else
            errorBeep();
        return true;
    case ui::key::PageUp: pageMove(previousInDisplayOrder); return true;
    case ui::key::PageDown: pageMove(nextInDisplayOrder); return true;
    case ui::key::Home: moveHome(); return true;
    case ui::key::End: moveToEnd(); return true;
    default: return false;
    }
}

// Starts with the key treeScreen already read, so the first arrow moves at once. 0 asks the caller
// to open the current folder, 1 to leave the tree.
int navigateTree(FunctionKeyTable& table, std::uint16_t key)
{
    ListView unused;
    for (;; key = ui::readKey()) {
        if (key == ui::key::Esc || key == ui::key::F3)
            return 1;
        if (key == ui::key::Enter)
            return 0;
        if (moveInTree(key))
            continue;
        if ((key >> 8) >= (ui::key::F2 >> 8) && (key >> 8) <= (ui::key::F10 >> 8) && (key & 0xFF) == 0) {
            if (dispatchFunctionKey(key, table, unused) != 0)
                errorBeep();
            else if (key == ui::key::F2)
                return 1;
            continue;
        }
        errorBeep();
    }
}

void treeScreen(std::string_view footing, FunctionKeyTable& table)
{
    ListView unused;
    for (;;) {
        ui::hideCursor();
        ui::clearTopRows();
        ui::drawTopWindow();
        ui::putTopWindowLines(ui::message(kSelectLine), " ", ui::message(kEnterLine));
        const std::uint8_t pfkeys = ui::pickColor(ui::COLORPFKEYS, ui::MONOPFKEYS);
        ui::putText(' ', -2 * platform::kScreenColumns, pfkeys, ui::cellIndex(23, 0));
        ui::putLine(footing, pfkeys, ui::cellIndex(23, 0));
        ui::refreshScreen();

        const std::uint16_t key = ui::readKey();
        switch (key) {
        case ui::key::Enter: openFileList(treeView.current); continue;
        case ui::key::Up:
        case ui::key::Down:
        case ui::key::Left:
        case ui::key::Right:
            if (navigateTree(table, key) == 0) {
                openFileList(treeView.current);
                continue;
            }
            // Leaving from inside the navigation brings the save prompt, while Esc, Q or F3 in
            // this outer loop brings the quit prompt. Neither appears while the store has no file
            // items.
            if (listStore.hasEntries)
                saveListPrompt();
            return;
        case ui::key::Esc:
        case 0x1051:  // Q
        case 0x1071:  // q
        case ui::key::F3:
            if (listStore.hasEntries)
                quitListPrompt();
            return;
        default: break;
        }
        if ((key & 0xFF) == 0 && (key >> 8) >= (ui::key::F2 >> 8) && (key >> 8) <= (ui::key::F10 >> 8)) {
            if (dispatchFunctionKey(key, table, unused) != 0)
                errorBeep();
            else if (key == ui::key::F2)
                return;
            continue;
        }
        errorBeep();
    }
}

// Returns 1 once the new drive's tree is built; on 0 the former drive and tree stay in place.
int promptForDrive()
{
    TreeView& t = treeView;
    saveScreenForPrompt();
    ui::clearTopRows();
    ui::setCursor(static_cast<std::uint16_t>(2 << 8 | 3), ui::editCursorShape(), 0);
    const std::uint8_t message = ui::pickColor(ui::COLORWINDOWMSG, ui::MONOWINDOWMSG);
    ui::drawFrame(0, 1, 3, 78, ui::pickColor(ui::COLORWINDOW, ui::MONOWINDOW));
    ui::putLine(ui::message(kDrivePrompt), message, ui::cellIndex(1, 15));
    ui::putLine(">", message, ui::cellIndex(2, 2));
    ui::refreshScreen();
    std::string typed;
    const int length = ui::editLine(typed, 75, 2, 3, message, 0, true);
    restoreScreenAfterPrompt();
    if (length <= 0 || typed[0] < 'A' || typed[0] > 'Z')
        return 0;
    const int old = t.driveIndex;
    t.driveIndex = typed[0] - 'A';
    std::uint64_t bytes = 0;
    // The free space is asked for only to learn whether the drive answers; the number is not used.
    // driveIndex counts from 0 and this call from 1, so drive C is 2 there and 3 here.
    if (disk::diskFree(t.driveIndex + 1, bytes) != 0) {
        t.driveIndex = old;
        return 0;
    }
    buildTree();
    return 1;
}

}  // namespace listbuilder
