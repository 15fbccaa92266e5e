// The names of files and folders the platform keeps in memory for the whole
// run: the archive stamps of the fixed disks and the index of each mounted
// disc. A backup puts every name it copies in both, so the two keep their
// names in one pool, and once names are shared a name is kept once: the
// second to add it finds it. Names come in two ways: many at once (a store
// loaded, a disc read), when a table of every name finds them for as long
// as that lasts (`Finding`); and one file at a time (a backup puts a file's
// name on the disc, then in the stamps), when the last names added find it
// without a table that would stay for the whole run.
//
// Names are only ever added, never changed or taken back, so a number once
// given names the same bytes for the rest of the run whoever else holds it
// (a store that forgets or moves a path, an index of a disc taken out). Used
// from the program's own thread only.
#pragma once

#include "platform/block_array.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A table of 32-bit slots mapped from the system, all zero when made, and
// given back to it whole when it goes: a table that grows leaves no hole in
// the heap behind it.
class MappedSlots {
public:
    MappedSlots() = default;
    explicit MappedSlots(std::size_t size);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t& operator[](std::size_t i) const { return slots_[i]; }

private:
    struct Unmap {
        std::size_t bytes;
        void operator()(std::uint32_t* slots) const;
    };
    std::unique_ptr<std::uint32_t[], Unmap> slots_;
    std::size_t size_ = 0;
};

// The slot count for `entries` at most three quarters full, grown from
// `size` a quarter at a time, so that a table follows its count closely.
std::size_t grownSlots(std::size_t size, std::size_t entries);

// The slot where a search for the hash starts in a table of any size.
inline std::size_t homeSlot(std::uint64_t hash, std::size_t size)
{
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

class NamePool {
public:
    static constexpr std::uint32_t kFull = 0xFFFFFFFF;
    // The longest name, with its length before it, is one run of the first
    // block.
    static constexpr std::size_t kLongest = BlockArray<char>::kFirst - 3;

    // While one lives, once names are shared, a name added is found among
    // all the pool holds.
    class Finding {
    public:
        explicit Finding(NamePool& pool);
        ~Finding();
        Finding(const Finding&) = delete;
        Finding& operator=(const Finding&) = delete;

    private:
        NamePool& pool_;
    };

    // The number of the name: a new one, or once names are shared the one
    // it already has (among all names while a Finding lives, else among
    // the names added last). kFull when the pool holds 4 GiB of names.
    std::uint32_t add(std::string_view name);
    std::string_view name(std::uint32_t at) const;
    // The same, for a holder that keeps the name's length.
    std::string_view name(std::uint32_t at, std::size_t length) const
    {
        return {bytes_.data(at + lengthBytes(length)), length};
    }

    bool empty() const { return names_ == 0; }

    // From now on a name already in the pool is found instead of added
    // again; the names added so far are found too.
    void share();

private:
    static std::size_t lengthBytes(std::size_t length) { return length < 0x80 ? 1 : length < 0x4000 ? 2 : 3; }
    std::uint32_t find(std::string_view name, std::uint64_t hash) const;
    void index(std::uint32_t at, std::uint64_t hash);
    void grow();

    // Each name after its length (seven bits a byte, the last byte's top
    // bit clear); a name never crosses a block.
    BlockArray<char> bytes_;
    // Where a name did not fit the rest of a block: the end of the names in
    // it, and where the next name starts.
    std::vector<std::pair<std::size_t, std::size_t>> gaps_;
    std::string run_;  // a name being added, after its length
    bool shared_ = false;
    std::size_t names_ = 0;
    int findings_ = 0;
    MappedSlots slots_;  // name + 1; 0 is a free slot; only while finding
    // The names added last, by the low bits of their hash: name + 1.
    static constexpr std::size_t kRecent = 1024;
    std::uint32_t recent_[kRecent] = {};
};

// The pool of the program's run.
NamePool& sharedNames();

}  // namespace platform
