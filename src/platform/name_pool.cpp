#include "platform/name_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t kFewestSlots = 1024;
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 32;

std::uint64_t hashOf(std::string_view name)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001b3ULL;
    h ^= h >> 31;
    h *= 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}

}  // namespace

MappedSlots::MappedSlots(std::size_t size)
{
    const std::size_t bytes = size * sizeof(std::uint32_t);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    slots_ = {static_cast<std::uint32_t*>(mapped), Unmap{bytes}};
    size_ = size;
}

void MappedSlots::Unmap::operator()(std::uint32_t* slots) const
{
    ::munmap(slots, bytes);
}

std::size_t grownSlots(std::size_t size, std::size_t entries)
{
    size = std::max(kFewestSlots, size);
    while (entries * 4 > size * 3)
        size += size / 4;
    return size;
}

// Over an empty pool (the first disc read in a run) there is nothing to
// find, and no table is made.
NamePool::Finding::Finding(NamePool& pool) : pool_(pool)
{
    if (pool_.findings_++ == 0 && pool_.shared_ && pool_.names_ > 0)
        pool_.grow();
}

void NamePool::share()
{
    if (std::exchange(shared_, true))
        return;
    if (findings_ > 0 && names_ > 0)
        grow();
}

NamePool::Finding::~Finding()
{
    if (--pool_.findings_ == 0)
        pool_.slots_ = MappedSlots();
}

std::uint32_t NamePool::add(std::string_view name)
{
    if (name.size() > kLongest)
        return kFull;
    const bool finding = !slots_.empty();
    const std::uint64_t hash = shared_ ? hashOf(name) : 0;
    std::uint32_t& recent = recent_[hash % kRecent];
    if (shared_) {
        if (recent != 0 && this->name(recent - 1) == name)
            return recent - 1;
        if (finding) {
            if (const std::uint32_t found = find(name, hash); found != kFull)
                return found;
        }
    }
    run_.clear();
    for (std::size_t rest = name.size();; rest >>= 7) {
        run_ += static_cast<char>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0));
        if (rest <= 0x7F)
            break;
    }
    run_ += name;
    // A run may start a new block: room for one is left below the limit.
    const std::size_t end = bytes_.size();
    if (end + run_.size() + BlockArray<char>::kFirst > kMostBytes)
        return kFull;
    const auto at = static_cast<std::uint32_t>(bytes_.appendRun(run_));
    if (at != end)
        gaps_.emplace_back(end, at);
    ++names_;
    if (shared_)
        recent = at + 1;
    if (finding) {
        if (names_ * 4 > slots_.size() * 3)
            grow();
        else
            index(at, hash);
    }
    return at;
}

std::string_view NamePool::name(std::uint32_t at) const
{
    const char* p = bytes_.data(at);
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= std::size_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return {p, length};
    }
}

std::uint32_t NamePool::find(std::string_view name, std::uint64_t hash) const
{
    if (slots_.empty())
        return kFull;
    for (std::size_t i = homeSlot(hash, slots_.size());; i = i + 1 == slots_.size() ? 0 : i + 1) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0)
            return kFull;
        if (this->name(slot - 1) == name)
            return slot - 1;
    }
}

void NamePool::index(std::uint32_t at, std::uint64_t hash)
{
    std::size_t i = homeSlot(hash, slots_.size());
    while (slots_[i] != 0)
        i = i + 1 == slots_.size() ? 0 : i + 1;
    slots_[i] = at + 1;
}

// Makes the table larger and puts every name in it again, walking the
// names as they lie in their blocks (a block's unused end is skipped: a
// name never starts in it).
void NamePool::grow()
{
    const std::size_t size = grownSlots(slots_.size(), names_ + 1);
    slots_ = MappedSlots();
    slots_ = MappedSlots(size);
    auto gap = gaps_.begin();
    for (std::size_t at = 0, seen = 0; seen < names_; ++seen) {
        if (gap != gaps_.end() && at == gap->first)
            at = (gap++)->second;
        const std::string_view found = name(static_cast<std::uint32_t>(at));
        index(static_cast<std::uint32_t>(at), hashOf(found));
        at += static_cast<std::size_t>(found.data() - bytes_.data(at)) + found.size();
    }
}

// Never destroyed: a store of stamps is saved as the program ends, and a
// holder of names may outlive any object destroyed at exit.
NamePool& sharedNames()
{
    static NamePool& pool = *new NamePool;
    return pool;
}

}  // namespace platform
