#include "platform/host/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

namespace platform {

namespace {

// What ends the watch of a folder above: it moved (renamed, or swapped in
// one step), or it was removed.
constexpr std::uint32_t kAboveEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
// The same for the folder itself, and also a change of its own attributes:
// a folder another one is renamed over loses its link without moving. An
// entry made or moved into it is a name it now holds.
constexpr std::uint32_t kFolderEvents = kAboveEvents | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kEndingEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;

// Past this many names the watch does not remember them (and the host is
// asked about every name), so that its memory stays small.
constexpr std::size_t kMostNames = 1 << 15;

std::uint64_t hashOf(std::string_view name)
{
    return std::hash<std::string_view>{}(name);
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names the folder holds, unless there are more than kMostNames.
bool readNames(int folder, std::unordered_set<std::uint64_t>& names)
{
    DIR* dir = openListing(folder);
    if (dir == nullptr)
        return false;
    bool all = true;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        if (names.size() == kMostNames) {
            all = false;
            break;
        }
        names.insert(hashOf(d->d_name));
    }
    ::closedir(dir);
    return all;
}

}  // namespace

// Each folder is watched before its parent is looked up, so that the way
// up found is the way as it stands from then on, unless an event says
// otherwise. The last look at the events comes after every folder is
// watched.
bool FolderWatch::start(int root, int folder, std::size_t depth)
{
    stop();
    if (!events_.valid())
        events_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    struct stat top { };
    if (!events_.valid() || ::fstat(root, &top) != 0 || !watch(folder, kFolderEvents))
        return false;
    folderWatch_ = watches_.back();
    UniqueFd above;
    int current = folder;
    for (std::size_t level = 1; level <= depth; ++level) {
        UniqueFd parent(::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st { };
        if (!parent.valid() || ::fstat(parent.get(), &st) != 0 || sameEntry(st, top) != (level == depth) ||
            (level < depth && !watch(parent.get(), kAboveEvents))) {
            stop();
            return false;
        }
        above = std::move(parent);
        current = above.get();
    }
    knowsNames_ = readNames(folder, names_);
    if (!knowsNames_)
        names_ = {};
    holding_ = true;
    return holds();
}

// The watches go one by one: closing the kernel's instance instead would
// wait for the kernel to finish with every watch it held.
void FolderWatch::stop()
{
    for (const int watch : watches_)
        ::inotify_rm_watch(events_.get(), watch);
    watches_.clear();
    folderWatch_ = -1;
    holding_ = false;
    knowsNames_ = false;
    names_ = {};
}

bool FolderWatch::holds()
{
    if (!holding_)
        return false;
    if (takeEvents())
        return true;
    stop();
    return false;
}

bool FolderWatch::mayHold(std::string_view name) const
{
    return !knowsNames_ || names_.contains(hashOf(name));
}

// A folder is watched through its /proc name: the kernel watches what an
// open descriptor holds, not what a path leads to. A folder met twice on
// the way up (a mount of a folder inside itself) is not a way up.
bool FolderWatch::watch(int directory, std::uint32_t events)
{
    const int watch = ::inotify_add_watch(events_.get(), descriptorPath(directory).c_str(), events);
    if (watch < 0 || isCurrent(watch))
        return false;
    watches_.push_back(watch);
    return true;
}

bool FolderWatch::isCurrent(int watch) const
{
    return std::find(watches_.begin(), watches_.end(), watch) != watches_.end();
}

// Reads the events queued; false on one that ends the watch. A read that
// leaves room for one more event has emptied the queue.
bool FolderWatch::takeEvents()
{
    constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buffer[16 * kLargestEvent];
    for (;;) {
        const ssize_t n = ::read(events_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN;
        if (n == 0)
            return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            const std::string_view name(event->name, event->len ? ::strnlen(event->name, event->len) : 0);
            if (event->mask & IN_Q_OVERFLOW)
                return false;
            // Events of the watches of folders watched before are late.
            if (!isCurrent(event->wd))
                continue;
            if ((event->mask & kEndingEvents) || ((event->mask & IN_ATTRIB) && name.empty()))
                return false;
            if (event->wd == folderWatch_ && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                added(name);
        }
        if (static_cast<std::size_t>(n) + kLargestEvent <= sizeof buffer)
            return true;
    }
}

void FolderWatch::added(std::string_view name)
{
    if (!knowsNames_)
        return;
    if (names_.size() < kMostNames) {
        names_.insert(hashOf(name));
        return;
    }
    knowsNames_ = false;
    names_ = {};
}

}  // namespace platform
