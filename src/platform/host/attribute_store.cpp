#include "platform/host/attribute_store.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace platform {

namespace {

// The file: this header line, then "label TEXT" when the drive has a label,
// then one line a record: "flags stamped size modifiedNs inode path".
constexpr std::string_view kHeader = "qelvoran-attributes 1";

constexpr std::uint32_t kNodesPerBlock = 4096;
// Far beyond any host name; a longer one is never stored.
constexpr std::size_t kLongestName = 0x7FFF;
constexpr std::size_t kWriteBuffer = std::size_t{1} << 16;

// Paths may hold any byte but NUL and '/' inside names; the line format
// needs newlines and '%' escaped.
void appendEscaped(std::string& out, std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The names of a path, empty ones included, so that every stored path
// comes back exactly as it went in.
template <typename Visit>
bool forEachName(std::string_view path, Visit visit)
{
    for (;;) {
        const std::size_t slash = path.find('/');
        if (!visit(path.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

std::size_t hashOf(std::uint32_t parent, std::string_view name)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ parent;
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001b3ULL;
    h ^= h >> 31;
    h *= 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Reads a file a line at a time through one buffer (grown only for a line
// longer than it). The last line need not end with a newline.
class LineReader {
public:
    explicit LineReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(kWriteBuffer, '\0')
    { }

    bool next(std::string_view& line)
    {
        for (;;) {
            const char* begin = buffer_.data() + start_;
            if (const void* newline = std::memchr(begin, '\n', end_ - start_)) {
                const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
                line = {begin, length};
                start_ += length + 1;
                return true;
            }
            if (ended_) {
                line = {begin, end_ - start_};
                const bool any = start_ < end_;
                start_ = end_;
                return any;
            }
            fill();
        }
    }

private:
    void fill()
    {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        if (end_ == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        for (;;) {
            const ssize_t n = fd_.valid() ? ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ended_ = true;
            else
                end_ += static_cast<std::size_t>(n);
            return;
        }
    }

    UniqueFd fd_;
    std::string buffer_;
    std::size_t start_ = 0, end_ = 0;
    bool ended_ = false;
};

// Writes a new file through one buffer of fixed size and syncs it.
class SyncedWriter {
public:
    explicit SyncedWriter(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), ok_(fd_.valid()),
          error_(ok_ ? 0 : errno)
    {
        buffer_.reserve(kWriteBuffer);
    }

    std::string& buffer() { return buffer_; }

    // Passes the buffer on once it is nearly full.
    void drain()
    {
        if (buffer_.size() >= kWriteBuffer - 4096)
            flush();
    }

    bool finish()
    {
        flush();
        if (ok_ && ::fsync(fd_.get()) != 0)
            fail();
        return ok_;
    }

    // What failed first, as the host said it.
    int error() const { return error_; }

private:
    void flush()
    {
        for (std::size_t done = 0; ok_ && done < buffer_.size();) {
            const ssize_t n = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(n < 0 ? errno : ENOSPC);
            else
                done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

    void fail(int error = errno)
    {
        ok_ = false;
        error_ = error;
    }

    UniqueFd fd_;
    bool ok_;
    int error_;
    std::string buffer_;
};

// The lines of a file (0 when it cannot be read), so that a load can make
// the table of names as large as the records need before it fills it,
// instead of growing it step by step.
std::size_t linesIn(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string buffer(kWriteBuffer, '\0');
    std::size_t lines = 0;
    for (;;) {
        const ssize_t n = fd.valid() ? ::read(fd.get(), buffer.data(), buffer.size()) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return lines;
        lines += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
}

template <typename Number>
void appendNumber(std::string& out, Number value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Reads a number after blanks; false when there is none.
template <typename Number>
bool takeNumber(std::string_view& text, Number& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

}  // namespace

// The store shares its names with the indexes of the discs its files are
// copied to.
AttributeStore::AttributeStore(std::string file) : names_(sharedNames()), file_(std::move(file))
{
    names_.share();
}

AttributeStore::~AttributeStore()
{
    save();
}

void AttributeStore::load()
{
    if (loaded_)
        return;
    loaded_ = true;
    // A store loaded after a disc was read finds the names the disc's index
    // keeps.
    const NamePool::Finding finding(names_);
    LineReader in(file_);
    std::string_view line;
    if (!in.next(line) || line != kHeader)
        return;  // absent or foreign: start empty (archive bits then read as set)
    if (const std::size_t records = linesIn(file_); records * 4 > tree_.slots.size() * 3)
        growTable(records);
    while (in.next(line)) {
        if (line.starts_with("label ")) {
            label_ = unescape(line.substr(6));
            continue;
        }
        unsigned flags = 0;
        int stamped = 0;
        StoredAttributes attributes;
        if (!takeNumber(line, flags) || !takeNumber(line, stamped) || !takeNumber(line, attributes.stamp.size) ||
            !takeNumber(line, attributes.stamp.modifiedNs) || !takeNumber(line, attributes.stamp.inode))
            continue;
        line.remove_prefix(std::min<std::size_t>(line.size(), 1));  // the blank before the path
        attributes.flags = static_cast<std::uint8_t>(flags);
        attributes.stamped = stamped != 0;
        put(unescape(line), attributes);
    }
    dirty_ = false;
}

StoredAttributes AttributeStore::find(const std::string& path)
{
    load();
    const std::uint32_t id = nodeOf(path);
    if (id == kNoNode)
        return {};
    return attributesIn(tree_, id);
}

void AttributeStore::put(const std::string& path, const StoredAttributes& attributes)
{
    const bool empty = attributes.flags == 0 && !attributes.stamped;
    const std::uint32_t id = empty ? nodeOf(path) : makeNode(path);
    if (id == kNoNode)
        return;
    setAttributes(id, attributes);
    dirty_ = true;
    if (empty) {
        dropUnused(id);
        compactWhenSparse();
    }
}

void AttributeStore::setFlags(const std::string& path, std::uint8_t flags)
{
    StoredAttributes attributes = find(path);
    if (attributes.flags == flags)
        return;
    attributes.flags = flags;
    put(path, attributes);
}

void AttributeStore::setStamp(const std::string& path, const FileStamp& stamp)
{
    StoredAttributes attributes = find(path);
    attributes.stamped = true;
    attributes.stamp = stamp;
    put(path, attributes);
}

void AttributeStore::clearStamp(const std::string& path)
{
    StoredAttributes attributes = find(path);
    if (!attributes.stamped)
        return;
    attributes.stamped = false;
    put(path, attributes);
}

void AttributeStore::forget(const std::string& path)
{
    load();
    const std::uint32_t id = nodeOf(path);
    if (id == kNoNode)
        return;
    forgetNode(id);
    dirty_ = true;
    compactWhenSparse();
}

void AttributeStore::move(const std::string& from, const std::string& to)
{
    load();
    if (from == to)
        return;
    // Each record at or below `from`, by its path below it.
    std::vector<std::pair<std::string, StoredAttributes>> moved;
    if (const std::uint32_t id = nodeOf(from); id != kNoNode) {
        for (std::uint32_t other = 0; other < tree_.nodes; ++other) {
            const Node& n = node(other);
            if (n.live() && carries(other) && (other == id || isBelow(other, id)))
                moved.emplace_back(pathOf(other).substr(from.size()), attributesIn(tree_, other));
        }
        forgetNode(id);
    }
    // Whatever an earlier file of the new name left behind goes.
    forget(to);
    // The names below are put again: found, not kept again.
    const NamePool::Finding finding(names_);
    for (const auto& [below, attributes] : moved)
        put(to + below, attributes);
    dirty_ = true;
}

std::string AttributeStore::label()
{
    load();
    return label_;
}

void AttributeStore::setLabel(const std::string& label)
{
    load();
    label_ = label;
    dirty_ = true;
}

// The store reaches stable storage whole or not at all: written to a
// temporary file that is synced, renamed over the old one, and the rename
// itself synced through the folder. It is written through a buffer of fixed
// size, so saving takes no memory in proportion to the store.
bool AttributeStore::save()
{
    if (!dirty_)
        return true;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
    std::filesystem::create_directories(folder, ignored);
    const std::string temporary = file_ + ".new";
    SyncedWriter out(temporary);
    std::string& text = out.buffer();
    text.append(kHeader).append("\n");
    if (!label_.empty()) {
        text += "label ";
        appendEscaped(text, label_);
        text += '\n';
    }
    // Nodes of one folder mostly follow each other: its path is made once.
    std::uint32_t folderOfPath = kNoNode;
    std::string folderPath;
    for (std::uint32_t id = 0; id < tree_.nodes; ++id) {
        const Node& n = node(id);
        if (!n.live() || !carries(id))
            continue;
        if (n.parent != folderOfPath) {
            folderOfPath = n.parent;
            folderPath.clear();
            if (n.parent != kRoot) {
                appendEscaped(folderPath, pathOf(n.parent));
                folderPath += '/';
            }
        }
        const StoredAttributes attributes = attributesIn(tree_, id);
        appendNumber(text, unsigned{attributes.flags});
        text += attributes.stamped ? " 1 " : " 0 ";
        appendNumber(text, attributes.stamp.size);
        text += ' ';
        appendNumber(text, attributes.stamp.modifiedNs);
        text += ' ';
        appendNumber(text, attributes.stamp.inode);
        text += ' ';
        text += folderPath;
        appendEscaped(text, nameOf(n));
        text += '\n';
        out.drain();
    }
    const auto failed = [&](const std::string& path, int error) {
        saveFailure_ = path + ": " + std::strerror(error);
        return false;
    };
    if (!out.finish()) {
        ::unlink(temporary.c_str());
        return failed(temporary, out.error());
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0)
        return failed(file_, errno);
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid() || ::fsync(directory.get()) != 0)
        return failed(folder.string(), errno);
    dirty_ = false;
    saveFailure_.clear();
    return true;
}

// ---- the tree of names ----

AttributeStore::Node& AttributeStore::nodeIn(const Tree& tree, std::uint32_t id)
{
    return tree.nodeBlocks[id / kNodesPerBlock].nodes[id % kNodesPerBlock];
}

StoredAttributes AttributeStore::attributesIn(const Tree& tree, std::uint32_t id)
{
    static_assert(sizeof(Node) == 24);
    const NodeBlock& block = tree.nodeBlocks[id / kNodesPerBlock];
    const std::size_t at = id % kNodesPerBlock;
    const Node& n = block.nodes[at];
    const std::uint64_t inodeHigh = block.inodeHigh ? block.inodeHigh[at] : 0;
    const std::uint64_t modified = std::uint64_t{n.modifiedHigh} << 32 | n.modifiedLow;
    StoredAttributes attributes{
        static_cast<std::uint8_t>(n.state & kInlineFlags),
        n.stamped(),
        {n.state >> kSizeShift, static_cast<std::int64_t>(modified), inodeHigh << 32 | n.inodeLow}};
    if (n.wide()) {
        const Wide& wide = tree.wide.at(id);
        attributes.flags = wide.flags;
        attributes.stamp.size = wide.size;
    }
    return attributes;
}

void AttributeStore::setAttributes(std::uint32_t id, const StoredAttributes& attributes)
{
    NodeBlock& block = tree_.nodeBlocks[id / kNodesPerBlock];
    const std::size_t at = id % kNodesPerBlock;
    Node& n = block.nodes[at];
    const FileStamp& stamp = attributes.stamp;
    const bool wide = stamp.size >= kInlineSizes || (attributes.flags & ~kInlineFlags) != 0;
    n.state = (n.state & kLive) | (attributes.stamped ? kStamped : 0);
    if (wide) {
        n.state |= kWide;
        tree_.wide[id] = {stamp.size, attributes.flags};
    } else {
        n.state |= attributes.flags | static_cast<std::uint32_t>(stamp.size) << kSizeShift;
        tree_.wide.erase(id);
    }
    n.inodeLow = static_cast<std::uint32_t>(stamp.inode);
    const auto modified = static_cast<std::uint64_t>(stamp.modifiedNs);
    n.modifiedLow = static_cast<std::uint32_t>(modified);
    n.modifiedHigh = static_cast<std::uint32_t>(modified >> 32);
    const auto inodeHigh = static_cast<std::uint32_t>(stamp.inode >> 32);
    if (inodeHigh != 0 && !block.inodeHigh)
        block.inodeHigh = std::make_unique<std::uint32_t[]>(kNodesPerBlock);
    if (block.inodeHigh)
        block.inodeHigh[at] = inodeHigh;
}

AttributeStore::Node& AttributeStore::node(std::uint32_t id) const
{
    return nodeIn(tree_, id);
}

bool AttributeStore::carries(std::uint32_t id) const
{
    const Node& n = node(id);
    if (n.wide())
        return n.stamped() || tree_.wide.at(id).flags != 0;
    return (n.state & (kInlineFlags | kStamped)) != 0;
}

bool AttributeStore::hasChildren(std::uint32_t id) const
{
    return tree_.children.contains(id);
}

std::string_view AttributeStore::nameOf(const Node& n) const
{
    return names_.name(n.name);
}

// Names are kept in the program's pool of names, where an index of a disc
// the files were copied to holds the same names.
std::uint32_t AttributeStore::addName(std::string_view name)
{
    const std::uint32_t at = names_.add(name);
    if (at == NamePool::kFull)
        throw std::bad_alloc();
    return at;
}

// The slot where a search for the pair starts.
std::size_t AttributeStore::homeOf(std::uint32_t parent, std::string_view name) const
{
    return homeSlot(hashOf(parent, name), tree_.slots.size());
}

std::size_t AttributeStore::nextSlot(std::size_t i) const
{
    return i + 1 == tree_.slots.size() ? 0 : i + 1;
}

std::uint32_t AttributeStore::child(std::uint32_t parent, std::string_view name) const
{
    if (tree_.slots.empty())
        return kNoNode;
    for (std::size_t i = homeOf(parent, name);; i = nextSlot(i)) {
        const std::uint32_t slot = tree_.slots[i];
        if (slot == 0)
            return kNoNode;
        const Node& n = node(slot - 1);
        if (n.parent == parent && nameOf(n) == name)
            return slot - 1;
    }
}

std::uint32_t AttributeStore::nodeOf(std::string_view path) const
{
    std::uint32_t id = kRoot;
    const bool found = forEachName(path, [&](std::string_view name) {
        id = child(id, name);
        return id != kNoNode;
    });
    return found ? id : kNoNode;
}

std::uint32_t AttributeStore::makeNode(std::string_view path)
{
    std::uint32_t id = kRoot;
    const bool made = forEachName(path, [&](std::string_view name) {
        if (name.size() > kLongestName)
            return false;
        const std::uint32_t found = child(id, name);
        id = found != kNoNode ? found : addNode(id, name);
        return true;
    });
    return made ? id : kNoNode;
}

std::uint32_t AttributeStore::addNode(std::uint32_t parent, std::string_view name)
{
    if (tree_.nodes >= kNoNode)
        throw std::bad_alloc();
    const std::size_t live = tree_.nodes - tree_.dead + 1;
    if (live * 4 > tree_.slots.size() * 3)
        growTable(live);
    const std::uint32_t id = tree_.nodes;
    if (id % kNodesPerBlock == 0)
        tree_.nodeBlocks.push_back({std::make_unique_for_overwrite<Node[]>(kNodesPerBlock), nullptr});
    Node& made = node(id);
    made = Node{};
    made.parent = parent;
    made.name = addName(name);
    made.state = kLive;
    ++tree_.nodes;
    index(id);
    addChild(parent);
    return id;
}

// Makes the table a quarter larger than it must be to hold `live` nodes at
// three quarters full, and puts every live node in it again. The old table
// goes first: the nodes, not the table, say what is live, so the two are
// never held at once.
void AttributeStore::growTable(std::size_t live)
{
    const std::size_t size = grownSlots(tree_.slots.size(), live);
    tree_.slots = MappedSlots();
    tree_.slots = MappedSlots(size);
    for (std::uint32_t id = 0; id < tree_.nodes; ++id)
        if (node(id).live())
            index(id);
}

void AttributeStore::index(std::uint32_t id)
{
    const Node& n = node(id);
    std::size_t i = homeOf(n.parent, nameOf(n));
    while (tree_.slots[i] != 0)
        i = nextSlot(i);
    tree_.slots[i] = id + 1;
}

std::size_t AttributeStore::slotOf(std::uint32_t id) const
{
    const Node& n = node(id);
    std::size_t i = homeOf(n.parent, nameOf(n));
    while (tree_.slots[i] != id + 1)
        i = nextSlot(i);
    return i;
}

// Takes the node out of the table; the nodes after it in its run move back
// so that no search stops short at the hole.
void AttributeStore::unindex(std::uint32_t id)
{
    std::size_t hole = slotOf(id);
    tree_.slots[hole] = 0;
    for (std::size_t i = nextSlot(hole); tree_.slots[i] != 0; i = nextSlot(i)) {
        const Node& n = node(tree_.slots[i] - 1);
        const std::size_t home = homeOf(n.parent, nameOf(n));
        // The entry stays when its home lies cyclically in (hole, i].
        const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!stays) {
            tree_.slots[hole] = tree_.slots[i];
            tree_.slots[i] = 0;
            hole = i;
        }
    }
}

void AttributeStore::addChild(std::uint32_t parent)
{
    if (parent != kRoot)
        ++tree_.children[parent];
}

void AttributeStore::removeChild(std::uint32_t parent)
{
    if (parent == kRoot)
        return;
    const auto count = tree_.children.find(parent);
    if (--count->second == 0)
        tree_.children.erase(count);
}

// A dead node's attributes are never read again.
void AttributeStore::kill(std::uint32_t id)
{
    Node& n = node(id);
    unindex(id);
    n.state &= ~kLive;
    ++tree_.dead;
    if (n.wide())
        tree_.wide.erase(id);
    removeChild(n.parent);
}

// Drops the node, and then each folder above it, while it carries nothing
// and has nothing below it.
void AttributeStore::dropUnused(std::uint32_t id)
{
    while (id != kRoot) {
        const Node& n = node(id);
        if (!n.live() || carries(id) || hasChildren(id))
            return;
        const std::uint32_t parent = n.parent;
        kill(id);
        id = parent;
    }
}

void AttributeStore::forgetNode(std::uint32_t id)
{
    if (hasChildren(id)) {
        for (std::uint32_t other = 0; other < tree_.nodes; ++other)
            if (node(other).live() && isBelow(other, id))
                kill(other);
    }
    const std::uint32_t parent = node(id).parent;
    kill(id);
    dropUnused(parent);
}

bool AttributeStore::isBelow(std::uint32_t id, std::uint32_t ancestor) const
{
    for (std::uint32_t at = node(id).parent; at != kRoot; at = node(at).parent)
        if (at == ancestor)
            return true;
    return false;
}

std::string AttributeStore::pathOf(std::uint32_t id) const
{
    std::vector<std::string_view> names;
    for (std::uint32_t at = id; at != kRoot; at = node(at).parent)
        names.push_back(nameOf(node(at)));
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (name != names.rbegin())
            path += '/';
        path += *name;
    }
    return path;
}

// Once most nodes are dead (files forgotten or their stamps cleared), the
// live ones are laid out afresh, parents before children.
void AttributeStore::compactWhenSparse()
{
    if (tree_.dead < kNodesPerBlock || tree_.dead < tree_.nodes / 2)
        return;
    const Tree old = std::exchange(tree_, Tree{});
    const NamePool::Finding finding(names_);
    std::vector<std::uint32_t> renumbered(old.nodes, kNoNode);
    const auto carry = [&](auto& self, std::uint32_t id) -> std::uint32_t {
        if (renumbered[id] != kNoNode)
            return renumbered[id];
        const Node& n = nodeIn(old, id);
        const std::uint32_t parent = n.parent == kRoot ? kRoot : self(self, n.parent);
        const std::uint32_t made = addNode(parent, nameOf(n));
        setAttributes(made, attributesIn(old, id));
        return renumbered[id] = made;
    };
    for (std::uint32_t id = 0; id < old.nodes; ++id)
        if (nodeIn(old, id).live())
            carry(carry, id);
}

}  // namespace platform
