#include "platform/block_array.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

HugeBlock hugeBlock()
{
    // Twice the size is mapped, and the ends beyond the aligned block are
    // given back.
    constexpr std::size_t size = kHugeBlock;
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
    return HugeBlock(reinterpret_cast<std::byte*>(aligned));
}

void Unmap::operator()(std::byte* block) const
{
    ::munmap(block, kHugeBlock);
}

void Blocks::add()
{
    if (!first_) {
        first_ = std::make_unique_for_overwrite<std::byte[]>(kFirstBytes);
        return;
    }
    huge_.reserve(huge_.size() + 1);
    huge_.push_back(hugeBlock());
}

}  // namespace platform
