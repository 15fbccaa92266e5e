#include "platform/optical/block_array.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform::optical {

namespace {

// kBytes of memory aligned to kBytes, so that one huge page can back it:
// twice as much is mapped and the ends beyond the aligned block are given
// back.
std::byte* mapAlignedBlock()
{
    constexpr std::size_t size = Blocks::kBytes;
    void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t{size} - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + 2 * size; end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Only advice: without huge pages the block fills page by page.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte*>(aligned);
}

}  // namespace

void Blocks::add()
{
    blocks_.reserve(blocks_.size() + 1);
    if (blocks_.empty())
        blocks_.emplace_back(new std::byte[kFirstBytes], Release{false});
    else
        blocks_.emplace_back(mapAlignedBlock(), Release{true});
}

void Blocks::Release::operator()(std::byte* block) const
{
    if (mapped)
        ::munmap(block, kBytes);
    else
        delete[] block;
}

}  // namespace platform::optical
