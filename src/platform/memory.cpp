#include "platform/memory.h"

#include <cstdlib>
#include <new>

namespace platform {

namespace {

std::optional<std::size_t> budget;
std::size_t allocated = 0;

// Each block starts with its size, so that freeing gives it back to the
// budget; the header keeps the block aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

void setAllocationBudget(std::optional<std::size_t> bytes)
{
    budget = bytes;
}

std::size_t allocatedBytes()
{
    return allocated;
}

void* allocateMemory(std::size_t size)
{
    if (budget && (size > *budget || allocated > *budget - size))
        return nullptr;
    if (size > static_cast<std::size_t>(-1) - kHeader)
        return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (raw == nullptr)
        return nullptr;
    *reinterpret_cast<std::size_t*>(raw) = size;
    allocated += size;
    return raw + kHeader;
}

void freeMemory(void* block)
{
    if (block == nullptr)
        return;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    allocated -= *reinterpret_cast<std::size_t*>(raw);
    std::free(raw);
}

MemoryBlock allocateBlock(std::size_t size)
{
    return MemoryBlock(static_cast<std::uint8_t*>(allocateMemory(size)));
}

}  // namespace platform
