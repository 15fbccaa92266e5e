// The allocation layer of the virtual PC: the program's work buffers and the
// list builder's data come from here, so that tests can give the program a
// budget and reach every "out of memory" path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// A request beyond the budget (or that the heap refuses) answers nullptr.
void setAllocationBudget(std::optional<std::size_t> bytes);  // nullopt: no limit
std::size_t allocatedBytes();
void* allocateMemory(std::size_t size);
void freeMemory(void* block);  // nullptr is allowed

struct MemoryDeleter {
    void operator()(void* block) const { freeMemory(block); }
};
using MemoryBlock = std::unique_ptr<std::uint8_t[], MemoryDeleter>;
// An owning block of `size` bytes; empty when the allocation failed.
MemoryBlock allocateBlock(std::size_t size);

}  // namespace platform
