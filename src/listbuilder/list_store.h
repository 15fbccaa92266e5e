// The ListStore: the marked entries of every directory visited, with a
// header for each directory, the Add item prompt, the save and quit prompts
// and the writer of the list file.
#pragma once

#include <string>
#include <vector>

#include "listbuilder/file_list.h"
#include "platform/memory.h"

namespace listbuilder {

// A directory header (isHeader, prefix) or a file item (an entry of the
// directory of the last header before it).
struct StoreItem {
    bool isHeader = false;
    std::string prefix;
    ListEntry entry;
};

struct ListStore {
    std::vector<StoreItem> items;
    std::size_t itemCapacity = 0;
    bool hasEntries = false;  // set once a file item was appended
    platform::MemoryBlock memory;  // what the items take from the allocation layer
};

extern ListStore listStore;

// An empty store with room for 1024 items; and its release.
void prepareListStore();
void releaseListStore();

// The DirectoryList's marks into the store: its marked entries the store
// lacks are appended under a header; an entry the store holds is updated
// (annotation) or, unmarked, removed. No entry is ever stored twice.
void appendMarkedToStore();
// Marks the DirectoryList's entries that the store holds (with their
// annotations), so a folder opened again shows what was marked in it.
void markStoredEntries();
// One marked item for a typed path: 0 after the no-memory box.
int addItemByName(const std::string& text);

// The prompts of the tree screen.
void addItemPrompt();
void saveListPrompt();
void quitListPrompt();

// The list file's line for a file item under a directory prefix.
std::string listLine(const std::string& prefix, const ListEntry& entry);
// 1 when every file item was written as a line; 0 after the error box.
int writeListFile(const std::string& name);

}  // namespace listbuilder
