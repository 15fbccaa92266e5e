/*
 * Keeps a FAT12 allocation table in memory and follows, extends and frees cluster chains in it.
 * All access goes through entry and setEntry, which unpack and pack the 12-bit values. Changes
 * touch only the bytes held here, so the caller has to store them on the image.
 */
#include "platform/fat/fat_table.h"

#include "platform/fat/fat_error.h"
#include "platform/little_endian.h"

#include <utility>

namespace platform::fat {

FatTable::FatTable(const FatGeometry& geometry, std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), clusterCount_(geometry.clusterCount())
{ }

// Two entries share three bytes: cluster 2 takes the low 12 bits at byte 3, cluster 3 the high 12
// bits at byte 4. The cluster is not range-checked here.
std::uint32_t FatTable::entry(std::uint32_t cluster) const
{
    std::size_t at = cluster + cluster / 2;
    std::uint32_t pair = getLe16(&bytes_[at]);
    return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

void FatTable::setEntry(std::uint32_t cluster, std::uint32_t value)
{
    std::size_t at = cluster + cluster / 2;
    value &= 0xFFF;
    // The shared byte keeps the neighbour's half: ABCh for cluster 3 puts Ch in the upper half of
    // byte 4 and ABh in byte 5.
    if (cluster & 1) {
        bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | (value >> 8));
    }
}

std::vector<std::uint32_t> FatTable::chain(std::uint32_t first) const
{
    std::vector<std::uint32_t> clusters;
    std::uint32_t cluster = first;
    while (true) {
        // A chain longer than the number of clusters must loop, so the count ends it.
        if (!isDataCluster(cluster) || clusters.size() >= clusterCount_)
            failCorrupt();
        clusters.push_back(cluster);
        std::uint32_t next = entry(cluster);
        if (next >= 0xFF8)
            return clusters;
        cluster = next;
    }
}

std::uint32_t FatTable::allocate(std::uint32_t previous)
{
    std::uint32_t start = isDataCluster(previous + 1) ? previous + 1 : nextHint_;
    for (std::uint32_t step = 0; step < clusterCount_; ++step) {
        // The search wraps within the data clusters: with 10 clusters and start 9 it tries 9, 10,
        // 11, then 2.
        std::uint32_t cluster = 2 + (start - 2 + step) % clusterCount_;
        if (entry(cluster) != kFreeCluster)
            continue;
        setEntry(cluster, kEndOfChain);
        // This replaces the end mark of previous, which must therefore be the last cluster of its
        // chain.
        if (previous != 0)
            setEntry(previous, cluster);
        nextHint_ = isDataCluster(cluster + 1) ? cluster + 1 : 2;
        return cluster;
    }
    // No cluster is free; the table is unchanged.
    return 0;
}

void FatTable::release(const std::vector<std::uint32_t>& clusters)
{
    for (std::uint32_t cluster : clusters)
        setEntry(cluster, kFreeCluster);
}

std::uint32_t FatTable::freeCount() const
{
    std::uint32_t count = 0;
    for (std::uint32_t cluster = 2; cluster < clusterCount_ + 2; ++cluster)
        count += entry(cluster) == kFreeCluster;
    return count;
}

}  // namespace platform::fat
