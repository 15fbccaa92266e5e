// The list builder's directory tree: the scan of a drive into TreeNodes with
// its running count, the row layout, the drawing with box characters, the
// highlight and the colour of the drive's current path, the moves, and the
// tree screen's key loop.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "listbuilder/menu_bar.h"

namespace listbuilder {

struct TreeNode {
    TreeNode* parent = nullptr;
    TreeNode* firstChild = nullptr;
    TreeNode* prevSibling = nullptr;
    TreeNode* nextSibling = nullptr;
    int depth = 0;
    int row = 0;  // the node's row in the whole tree layout
    std::string name;  // the host name, whole; the root's is "X:\"
    std::uint8_t attribute = 0;  // drawn with; an inverse one marks the highlight
};

struct TreeView {
    TreeNode* root = nullptr;
    TreeNode* current = nullptr;
    int topRow = 0;  // the tree row on screen row 5; may be negative
    int leftDepth = 0;  // the depth in the leftmost tree column
    int lastRow = 0;
    int subdirCount = 0;
    int driveIndex = 0;  // 0 = A
    std::deque<TreeNode> nodes;  // owns every node of the tree
};

extern TreeView treeView;

// The tree window: 17 rows from screen row 5, 5 levels of 15 columns from
// column 3.
constexpr int kTreeTopScreenRow = 5;
constexpr int kTreeRows = 17;
constexpr int kTreeLevels = 5;
constexpr int kLevelWidth = 15;
constexpr int kTreeColumn = 3;
// Cells a name takes in a tree level; a longer one is shown shortened.
constexpr int kTreeNameWidth = 12;

// Scans the drive driveIndex and shows its tree, the current directory's
// path in its own colour, the root highlighted.
void buildTree();
// Scans `path` ("X:" for the root) into a node named `name` and its subtree.
TreeNode* scanDirectoryTree(const std::string& path, const std::string& name, TreeNode* parent, int depth);
// Releases the tree.
void freeTree();

// The node of a path "X:\DIR\SUB" (components compared exactly); the root
// when a component is missing, the last node reached when a leaf is reached
// early.
TreeNode* findNodeByPath(std::string_view path);
// The node's full path: "X:\", "X:\DIR", "X:\DIR\SUB".
std::string nodePath(const TreeNode* node);

// 1 inside the window, 2 on the level just left of it (its connectors show
// in columns 1 and 2), 0 elsewhere.
int nodeVisibility(int rowOffset, int depthOffset);
void drawTree(const TreeNode* node);
// clearTreeRows, the whole tree, refresh.
void redrawTree();
void toggleNodeHighlight(TreeNode* node);

// The moves by key; false (and a beep) for a key that is not a move.
bool moveInTree(std::uint16_t key);

// 0: the user chose a directory with Enter; 1: leave.
int navigateTree(FunctionKeyTable& table, std::uint16_t key);
// The tree screen's loop; returns when the list builder is to end.
void treeScreen(std::string_view footing, FunctionKeyTable& table);

// 1 when a tree was built for a typed drive letter.
int promptForDrive();

}  // namespace listbuilder
