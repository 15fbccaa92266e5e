// The file allocation table of a mounted diskette: 12-bit entries, two in
// three bytes, kept in memory as the first copy on the image holds them and
// written to every copy when it changed, so the copies stay equal.
#pragma once

#include "platform/fat/fat_boot.h"

#include <cstdint>
#include <vector>

namespace platform::fat {

constexpr std::uint32_t kFreeCluster = 0;
constexpr std::uint32_t kEndOfChain = 0xFFF;  // any of FF8h..FFFh ends a chain

class FatTable {
public:
    FatTable(const FatGeometry& geometry, std::vector<std::uint8_t> bytes);

    std::uint32_t entry(std::uint32_t cluster) const;
    void setEntry(std::uint32_t cluster, std::uint32_t value);
    bool isDataCluster(std::uint32_t cluster) const { return cluster >= 2 && cluster < clusterCount_ + 2; }

    // The clusters of the chain that starts at `first`. A chain that leaves
    // the data area, runs into a free, bad or reserved entry, or loops, is
    // corrupt (a data error), so no walk can hang or leave the disk.
    std::vector<std::uint32_t> chain(std::uint32_t first) const;

    // Takes a free cluster, preferring the one after `previous`, marks it as
    // the end of a chain and links `previous` to it (when not 0). Answers 0
    // when the disk is full.
    std::uint32_t allocate(std::uint32_t previous);
    // Marks the clusters free.
    void release(const std::vector<std::uint32_t>& clusters);
    std::uint32_t freeCount() const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool changedSince(const std::vector<std::uint8_t>& stored) const { return bytes_ != stored; }
    void restore(const std::vector<std::uint8_t>& stored) { bytes_ = stored; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t clusterCount_;
    std::uint32_t nextHint_ = 2;
};

}  // namespace platform::fat
