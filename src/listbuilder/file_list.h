// The file list of one directory: the DirectoryList and its ListView,
// loading, the cursor steps, the drawing with its type-ahead rule, the
// information line, marking, annotation and the no-memory box, and the
// file list screen's key loop under the menu bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listbuilder/menu_bar.h"
#include "platform/memory.h"

namespace listbuilder {

struct TreeNode;

constexpr char kMarked = 0x10;
constexpr char kUnmarked = ' ';

// One entry of a directory: a file, or a version of the file above it.
struct ListEntry {
    std::string name;  // the host name, whole
    std::string annotation;  // UTF-8, at most 40 typed characters; empty: none
    int version = 0;  // the version number of a version entry; 0 for a file
    char mark = kUnmarked;
    std::uint8_t attribute = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

struct DirectoryList {
    std::string directoryPrefix;  // the directory's path ending in a backslash
    std::vector<ListEntry> entries;
    std::size_t capacity = 0;  // grows by kListGrowth entries
    platform::MemoryBlock memory;  // what the entries take from the allocation layer
};

struct ListView {
    int top = 0;
    int bottom = 0;
    int cursor = 0;
    int span = -1;  // list rows - 1: 16 for more than 16 entries, else count - 1
};

extern DirectoryList directoryList;
extern ListView listView;

constexpr std::size_t kListGrowth = 512;
constexpr int kListRows = 17;
// Cells of the name field; a longer name is shown shortened.
constexpr int kNameField = 15;
// Where an annotation starts in an entry's text, and its longest length.
constexpr int kAnnotationStart = 30;
constexpr int kAnnotationMax = 40;
// Width of a version entry's tag field ("[n]" and blanks).
constexpr int kVersionTagField = 7;

int entryCount();
// The text an entry shows as from column 1 of its row.
std::string entryText(const ListEntry& entry);

// Empties the list and makes room for kListGrowth entries; false after the
// no-memory box.
bool resetDirectoryList();
// Room for one more entry; false when there is no memory.
bool growDirectoryList(std::size_t count);
// The span for the count, and the view on the list's start.
void resetListView();

// 1 when the directory's entries are loaded, 0 after the no-memory box.
int loadDirectoryList(const std::string& path);
// Moves the cursor by `step` entries and redraws.
void drawFileList(int step);
void drawFileInfoLine(int index);
void showNoMemory();

// The file list screen for a tree node: the bar, the list, the marked
// entries into the store at the end, and the tree drawn again.
void openFileList(const TreeNode* node);
void fileListScreen(std::span<MenuBarItem> menu, std::string_view footing, FunctionKeyTable& table);

// The "aNnotate" item.
void annotateEntry(int item, ListView& view);

}  // namespace listbuilder
