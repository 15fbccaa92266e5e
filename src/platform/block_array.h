// An array for the index of a mounted volume, which grows by one entry for
// every name and version on the disc: entries lie in blocks that never
// move, so growing copies nothing and costs no second array while it
// grows. The first block is small, so that the index of a small disc stays
// small; every later one is 2 MiB, aligned and offered to the kernel for a
// huge page, so that filling it costs one page fault instead of 512 (a
// page fault is dear in a virtual machine).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// kHugeBlock bytes aligned so that one huge page can back them, unmapped
// when they go; hugeBlock() throws std::bad_alloc when there is no memory.
constexpr std::size_t kHugeBlock = 2 << 20;
struct Unmap {
    void operator()(std::byte* block) const;
};
using HugeBlock = std::unique_ptr<std::byte[], Unmap>;
HugeBlock hugeBlock();

// The memory of a block array, block by block.
class Blocks {
public:
    static constexpr std::size_t kFirstBytes = 64 << 10;
    static constexpr std::size_t kBytes = kHugeBlock;

    std::size_t count() const { return huge_.size() + (first_ ? 1 : 0); }
    std::byte* operator[](std::size_t k) const { return k == 0 ? first_.get() : huge_[k - 1].get(); }
    // Allocates the next block (the first one small); throws
    // std::bad_alloc when there is no memory for it.
    void add();

private:
    std::unique_ptr<std::byte[]> first_;
    std::vector<HugeBlock> huge_;
};

template <class T>
class BlockArray {
    // Entries are copied in and never destroyed one by one.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Entries of the first block; a run (appendRun) is at most this long.
    static constexpr std::size_t kFirst = Blocks::kFirstBytes / sizeof(T);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return *at(i); }
    const T& operator[](std::size_t i) const { return *at(i); }
    T& front() { return *at(0); }
    const T& front() const { return *at(0); }

    T& push_back(const T& value)
    {
        const auto [k, i] = place(size_);
        if (k == blocks_.count())
            blocks_.add();
        T* entry = ::new (reinterpret_cast<T*>(blocks_[k]) + i) T(value);
        ++size_;
        return *entry;
    }

    // Appends the values as one run that does not cross a block (starting
    // the next block when the rest of this one is too short for it), so
    // that the run reads back in one piece from data(); the index of its
    // first entry.
    std::size_t appendRun(std::span<const T> values)
    {
        if (const auto [k, i] = place(size_); i + values.size() > perBlock(k))
            size_ += perBlock(k) - i;
        const auto [k, i] = place(size_);
        if (k == blocks_.count())
            blocks_.add();
        std::memcpy(reinterpret_cast<T*>(blocks_[k]) + i, values.data(), values.size_bytes());
        const std::size_t start = size_;
        size_ += values.size();
        return start;
    }
    const T* data(std::size_t i) const { return at(i); }

private:
    static constexpr std::size_t kPerBlock = Blocks::kBytes / sizeof(T);

    static constexpr std::size_t perBlock(std::size_t k) { return k == 0 ? kFirst : kPerBlock; }

    // The block of entry i, and its place in that block.
    static std::pair<std::size_t, std::size_t> place(std::size_t i)
    {
        if (i < kFirst)
            return {0, i};
        i -= kFirst;
        return {1 + i / kPerBlock, i % kPerBlock};
    }

    T* at(std::size_t i) const
    {
        const auto [k, j] = place(i);
        return std::launder(reinterpret_cast<T*>(blocks_[k]) + j);
    }

    Blocks blocks_;
    std::size_t size_ = 0;
};

}  // namespace platform
