// A folder of a fixed disk watched through the kernel's notifications, so
// that a descriptor of it may serve one file after another.
#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

// A descriptor of a folder keeps leading to that folder wherever it goes:
// kept from one file to the next, it would follow the folder (or one above
// it) that another program moves out of the drive. The watch hears from the
// kernel of every move, removal or replacement of the folder and of each
// folder between it and the drive's root; while it has heard of none, the
// folder is still where it was found, beneath the root. It also hears of
// every name that comes into the folder: with the names it held when the
// watch began, it knows which names cannot be there without asking the host.
class FolderWatch {
public:
    // Watches the folder, which lies `depth` names beneath the root (both
    // open descriptors). False, watching nothing, where the kernel cannot
    // watch it or the folder is no longer at that depth beneath the root.
    bool start(int root, int folder, std::size_t depth);
    void stop();
    bool watching() const { return holding_; }

    // True while nothing between the root and the folder has moved or gone
    // since the start; takes in the names that came into the folder since it
    // last asked. Stops watching when the answer is false.
    bool holds();

    // False only where the name is surely not in the folder: it held no
    // such name when the watch began and none has come into it since.
    bool mayHold(std::string_view name) const;

private:
    bool watch(int directory, std::uint32_t events);
    bool isCurrent(int watch) const;
    bool takeEvents();
    void added(std::string_view name);

    UniqueFd events_;  // the kernel's instance, made at the first start and kept
    std::vector<int> watches_;  // of the folder and of those above it
    int folderWatch_ = -1;
    bool holding_ = false;
    bool knowsNames_ = false;  // every name the folder may hold is in names_
    std::unordered_set<std::uint64_t> names_;  // hashed: a name of an equal hash is asked of the host
};

}  // namespace platform
