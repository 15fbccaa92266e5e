/*
 * Reads and changes a FAT12 diskette image through a table held in memory, directories loaded
 * whole into buffers, and nodes for open files. Directory entries and file data go to the image as
 * soon as a method writes them, while cluster allocations and releases stay in the table until
 * commit writes it out. Calls that allocate or release clusters therefore belong inside change(),
 * which commits or takes the table back. Cluster 0 stands for the root as a directory, and for "no
 * clusters" as a file's start.
 */
#include "platform/fat/fat_volume.h"

#include "platform/dos_time.h"
#include "platform/fat/fat_error.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::fat {

namespace {
// A directory may not hold more entries than 16-bit entry numbers reach.
constexpr std::uint32_t kMaxDirectoryEntries = 65536;
}  // namespace

std::shared_ptr<FatVolume> FatVolume::mount(ImageFile image)
{
    if (image.size() < kSectorBytes)
        failHardware(CriticalError::GeneralFailure);
    std::array<std::uint8_t, kSectorBytes> boot{};
    image.read(0, boot);
    auto geometry = parseBootSector(boot);
    if (!geometry)
        failHardware(CriticalError::GeneralFailure);
    // A damaged boot sector may claim a table far larger than the image:
    // nothing is allocated for what the image cannot hold.
    std::uint64_t tableBytes = geometry->sectorOffset(geometry->sectorsPerFat);
    // With 512-byte sectors, one reserved sector and nine sectors a table, 512 + 4608 = 5120 bytes
    // must be present before the table is read.
    if (geometry->sectorOffset(geometry->reservedSectors) + tableBytes > image.size())
        failHardware(CriticalError::SectorNotFound);
    std::vector<std::uint8_t> table(tableBytes);
    image.read(geometry->sectorOffset(geometry->reservedSectors), table);
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<FatVolume>(new FatVolume(std::move(image), *geometry, std::move(table)));
}

// table_ is declared before stored_, so it copies the bytes before stored_ moves them away;
// swapping the two members would hand table_ an empty table.
FatVolume::FatVolume(ImageFile image, const FatGeometry& geometry, std::vector<std::uint8_t> table)
    : image_(std::move(image)), geometry_(geometry), table_(geometry, table), stored_(std::move(table))
{ }

void FatVolume::commit()
{
    if (!table_.changedSince(stored_))
        return;
    for (std::uint32_t copy = 0; copy < geometry_.fatCount; ++copy) {
        // One reserved sector and nine sectors a table put the copies at sectors 1, 10 and so on.
        std::uint32_t sector = geometry_.reservedSectors + copy * geometry_.sectorsPerFat;
        image_.write(geometry_.sectorOffset(sector), table_.bytes());
    }
    // Updated after the last copy is written: if a write throws, stored_ still holds the earlier
    // table for change() to restore.
    stored_ = table_.bytes();
}

Directory FatVolume::readDirectory(std::uint32_t cluster)
{
    Directory dir;
    dir.cluster = cluster;
    if (cluster == 0) {
        // Whole sectors are read and the buffer is then cut to the declared number of entries, so
        // bytes behind the last one are not taken for slots.
        dir.bytes.resize(std::size_t{geometry_.rootSectors()} * geometry_.bytesPerSector);
        image_.read(geometry_.sectorOffset(geometry_.rootSector()), dir.bytes);
        dir.bytes.resize(std::size_t{geometry_.rootEntries} * kEntryBytes);
    } else {
        dir.clusters = table_.chain(cluster);
        // Cluster by cluster, so a chain that runs past the image's end fails
        // before memory for all of it is taken.
        std::uint32_t clusterBytes = geometry_.clusterBytes();
        for (std::uint32_t c : dir.clusters) {
            dir.bytes.resize(dir.bytes.size() + clusterBytes);
            image_.read(geometry_.clusterOffset(c), std::span(dir.bytes).last(clusterBytes));
        }
    }
    dir.markEnd();
    return dir;
}

Directory FatVolume::directoryAt(std::span<const std::string> path, std::vector<std::uint32_t>* trail)
{
    Directory dir = readDirectory(0);
    std::vector<std::uint32_t> visited;
    for (const std::string& name : path) {
        auto record = find(dir, name);
        if (!record || !record->entry.isDirectory())
            failDos(DosError::PathNotFound);
        // A directory met twice on one path is a cycle in a damaged tree: a
        // walk down it would never end.
        std::uint32_t cluster = record->entry.cluster;
        // The data cluster test also stops a subdirectory entry with cluster 0, which
        // readDirectory would take for the root.
        if (!table_.isDataCluster(cluster) || std::find(visited.begin(), visited.end(), cluster) != visited.end())
            failCorrupt();
        visited.push_back(cluster);
        dir = readDirectory(cluster);
    }
    // Filled after the whole path was walked; the root is not in it, so an empty path gives an
    // empty trail.
    if (trail)
        *trail = visited;
    return dir;
}

std::optional<DirRecord> FatVolume::find(const Directory& dir, std::string_view name) const
{
    // "FILE." names FILE, as in DOS.
    const std::string wanted = normaliseLongName(name).value_or(std::string(name));
    std::vector<DirRecord> records = dir.records();
    std::erase_if(records, [](const DirRecord& r) { return r.entry.isDotEntry() || r.entry.isVolumeLabel(); });
    // Two full passes, so an exact match late in the directory wins over an earlier one that
    // differs in case: asked for "b", a tenth record "b" beats a first record "B".
    for (bool ignoreCase : {false, true}) {
        for (const DirRecord& record : records) {
            if (record.matches(wanted, ignoreCase))
                return record;
        }
    }
    return std::nullopt;
}

// Turns a slot number into its place on the image. The root is one contiguous area, but a
// subdirectory's clusters may lie anywhere: with 512-byte clusters and 32-byte entries, slot 20 is
// byte 640, so byte 128 of the second cluster in the chain. The index must be below entryCount().
std::uint64_t FatVolume::entryOffset(const Directory& dir, std::uint32_t index) const
{
    std::uint64_t byte = std::uint64_t{index} * kEntryBytes;
    if (dir.cluster == 0)
        return geometry_.sectorOffset(geometry_.rootSector()) + byte;
    std::uint32_t clusterBytes = geometry_.clusterBytes();
    return geometry_.clusterOffset(dir.clusters[byte / clusterBytes]) + byte % clusterBytes;
}

// Writes entries from memory to the image. Entries written past the end mark
// move it, so the entry after them is written too: as zeros, it is the new
// end mark, whatever the image held there before.
void FatVolume::writeSlots(Directory& dir, std::uint32_t first, std::uint32_t count)
{
    std::uint32_t last = first + count;
    // With endIndex 5, writing two slots from 4 gives last = 6: slot 6 is written too and endIndex
    // becomes 6. When the new entries fill the directory to its final slot, there is no slot left
    // for a mark and none is written.
    if (last > dir.endIndex) {
        if (last < dir.entryCount())
            ++last;
        dir.endIndex = first + count;
    }
    for (std::uint32_t i = first; i < last; ++i)
        image_.write(entryOffset(dir, i), std::span<const std::uint8_t>(dir.slot(i), kEntryBytes));
}

void FatVolume::zeroCluster(std::uint32_t cluster)
{
    std::vector<std::uint8_t> zeros(geometry_.clusterBytes(), 0);
    image_.write(geometry_.clusterOffset(cluster), zeros);
}

// The first run of `count` free entries; a subdirectory grows by zeroed
// clusters until it has one.
std::uint32_t FatVolume::freeRun(Directory& dir, std::uint32_t count)
{
    // Each pass returns, fails or adds one cluster, so the loop ends. `count` must be at least 1.
    while (true) {
        std::uint32_t run = 0;
        for (std::uint32_t i = 0; i < dir.entryCount(); ++i) {
            std::uint8_t first = dir.slot(i)[0];
            run = (first == 0x00 || first == kDeletedMark) ? run + 1 : 0;
            // A run of three that ends at slot 9 starts at 9 + 1 - 3 = 7.
            if (run == count)
                return i + 1 - count;
        }
        std::uint32_t perCluster = geometry_.clusterBytes() / kEntryBytes;
        // The root has a fixed size and cannot grow.
        if (dir.cluster == 0 || dir.entryCount() + perCluster > kMaxDirectoryEntries)
            failDos(DosError::AccessDenied);
        std::uint32_t cluster = table_.allocate(dir.clusters.back());
        if (cluster == 0)
            failDos(DosError::AccessDenied);
        // The zeros must reach the image now: writeSlots writes the new entries and at most one
        // slot behind them, so the rest of the cluster would keep its old bytes and could be read
        // as entries.
        zeroCluster(cluster);
        dir.clusters.push_back(cluster);
        // The added slots start with 00h and count as free, so a run begun at the old end goes on
        // into the new cluster when the search repeats.
        dir.bytes.resize(dir.bytes.size() + geometry_.clusterBytes(), 0);
    }
}

DirRecord FatVolume::addEntry(Directory& dir, std::string_view name, ShortEntry fields)
{
    auto normal = normaliseLongName(name);
    if (!normal)
        failDos(DosError::PathNotFound);
    DirRecord record;
    std::vector<Slot> slots;
    if (isPlainShortName(*normal)) {
        fields.name = packShortName(*normal);
    } else {
        std::vector<DirRecord> existing = dir.records();
        // Candidates are compared with the short name of every record, those with long names
        // included, since two entries must not share one alias.
        auto alias = makeAlias(*normal, [&](const ShortName& candidate) {
            return std::any_of(existing.begin(), existing.end(),
                               [&](const DirRecord& r) { return r.entry.name == candidate; });
        });
        if (!alias)
            failDos(DosError::AccessDenied);
        fields.name = *alias;
        // The slots carry the alias's checksum, which ties them to their short entry, so the alias
        // has to be settled first.
        slots = longNameSlots(*normal, shortNameChecksum(*alias));
        record.longName = *normal;
    }
    // On a rename `fields` comes from the old entry, whose case flags described the old name.
    fields.caseFlags = 0;
    Slot shortSlot{};
    encodeEntry(fields, shortSlot.data());
    // The short entry goes last, directly behind its long-name slots, as FAT lays them out.
    slots.push_back(shortSlot);

    auto count = static_cast<std::uint32_t>(slots.size());
    std::uint32_t first = freeRun(dir, count);
    for (std::uint32_t k = 0; k < count; ++k)
        std::copy(slots[k].begin(), slots[k].end(), dir.slot(first + k));
    writeSlots(dir, first, count);
    record.entry = fields;
    record.firstSlot = first;
    // Names the short entry, not the first slot: three slots from 4 give index 6.
    record.index = first + count - 1;
    return record;
}

void FatVolume::addRawEntry(Directory& dir, const ShortEntry& entry)
{
    std::uint32_t index = freeRun(dir, 1);
    encodeEntry(entry, dir.slot(index));
    writeSlots(dir, index, 1);
}

// Long-name slots before the entry are not touched, so its short name must stay the same or their
// checksum no longer fits.
void FatVolume::rewriteEntry(Directory& dir, std::uint32_t index, const ShortEntry& entry)
{
    encodeEntry(entry, dir.slot(index));
    writeSlots(dir, index, 1);
}

void FatVolume::removeEntry(Directory& dir, const DirRecord& record)
{
    // Marked deleted rather than zeroed, because a zero first byte would end the directory here
    // and hide the entries behind it. The file's clusters are left to the caller.
    for (std::uint32_t i = record.firstSlot; i <= record.index; ++i)
        dir.slot(i)[0] = kDeletedMark;
    writeSlots(dir, record.firstSlot, record.index - record.firstSlot + 1);
}

DirRecord FatVolume::renameEntry(Directory& dir, const DirRecord& record, std::string_view name)
{
    Directory before = dir;
    // Marked in memory alone at first, so that addEntry can reuse these slots while the image
    // still holds the old name.
    for (std::uint32_t i = record.firstSlot; i <= record.index; ++i)
        dir.slot(i)[0] = kDeletedMark;
    DirRecord renamed;
    try {
        renamed = addEntry(dir, name, record.entry);
    } catch (...) {
        dir = std::move(before);
        throw;
    }
    // Written after the new entry, so the old name goes last. Slots the new entry took over are
    // written again with its bytes: if old slots 3 to 5 gave slot 3 to a short name, 3 holds the
    // new entry, and 4 and 5 go out as deleted.
    writeSlots(dir, record.firstSlot, record.index - record.firstSlot + 1);
    return renamed;
}

void FatVolume::setParentLink(std::uint32_t directory, std::uint32_t parent)
{
    Directory dir = readDirectory(directory);
    for (const DirRecord& record : dir.records()) {
        if (record.entry.name[0] == '.' && record.entry.name[1] == '.') {
            ShortEntry link = record.entry;
            link.cluster = parent;
            rewriteEntry(dir, record.index, link);
            return;
        }
    }
}

std::uint32_t FatVolume::makeDirectoryCluster(std::uint32_t parent, const ShortEntry& stamp)
{
    // Starts a chain of its own. The entry in the parent directory is left to the caller.
    std::uint32_t cluster = table_.allocate(0);
    if (cluster == 0)
        failDos(DosError::AccessDenied);
    std::vector<std::uint8_t> bytes(geometry_.clusterBytes(), 0);
    ShortEntry dot = stamp;
    dot.attribute = attr::kDirectory;
    dot.size = 0;
    dot.name.fill(' ');
    dot.name[0] = '.';
    dot.cluster = cluster;
    encodeEntry(dot, bytes.data());
    // The first byte is still a dot, so this makes the name "..".
    dot.name[1] = '.';
    dot.cluster = parent;
    encodeEntry(dot, bytes.data() + kEntryBytes);
    image_.write(geometry_.clusterOffset(cluster), bytes);
    return cluster;
}

std::shared_ptr<FileNode> FatVolume::openNode(const Directory& dir, const DirRecord& record)
{
    std::uint64_t offset = entryOffset(dir, record.index);
    // The index operator adds an empty item for an unknown offset; if the open then fails, the
    // sweep of a later open removes it.
    if (auto node = openNodes_[offset].lock())
        return node;
    auto node = std::make_shared<FileNode>();
    node->entryOffset = offset;
    node->name = record.entry.name;
    node->size = record.entry.size;
    node->time = record.entry.time;
    node->date = record.entry.date;
    if (record.entry.cluster != 0)
        node->clusters = table_.chain(record.entry.cluster);
    // A chain may be longer than the size needs but not shorter: three clusters of 1024 bytes hold
    // 3072, so a size of 3073 is corrupt.
    if (node->clusters.size() * std::uint64_t{geometry_.clusterBytes()} < node->size)
        failCorrupt();
    openNodes_[offset] = node;
    std::erase_if(openNodes_, [](const auto& item) { return item.second.expired(); });
    return node;
}

bool FatVolume::isOpen(const Directory& dir, const DirRecord& record) const
{
    auto it = openNodes_.find(entryOffset(dir, record.index));
    return it != openNodes_.end() && !it->second.expired();
}

// Reads the node's entry, lets `change` alter it and writes it back.
template <class Change>
void FatVolume::rewriteNodeEntry(const FileNode& node, Change&& change)
{
    std::array<std::uint8_t, kEntryBytes> bytes{};
    image_.read(node.entryOffset, bytes);
    ShortEntry entry = decodeEntry(bytes.data());
    // The entry was changed under the open file (the diskette was zapped or
    // written at sector level): writing there would damage another entry.
    if (entry.name != node.name || entry.isDirectory() || entry.isVolumeLabel())
        failDos(DosError::AccessDenied);
    // `change` starts from the entry as the image has it, so fields it leaves alone survive. It
    // must keep the name, by which the next rewrite recognises the entry.
    change(entry);
    encodeEntry(entry, bytes.data());
    image_.write(node.entryOffset, bytes);
}

void FatVolume::startReplacing(FileNode& node, std::uint8_t attribute)
{
    // Nothing is written here: the image's entry goes on naming the chain that moves to
    // replacedChain.
    node.replacedChain = std::exchange(node.clusters, {});
    node.size = 0;
    node.replacing = true;
    node.attribute = attribute;
    const PackedDateTime now = packedNow();
    node.time = now.time;
    node.date = now.date;
}

// The diskette has no room for the old file and the new one: the old file
// is emptied where it is and its clusters go to the new one.
void FatVolume::giveUpReplaced(FileNode& node)
{
    // The entry is emptied before its clusters are released, so it no longer names them when the
    // new file takes them.
    rewriteNodeEntry(node, [&](ShortEntry& entry) {
        entry.cluster = 0;
        entry.size = 0;
        entry.attribute = node.attribute;
    });
    table_.release(std::exchange(node.replacedChain, {}));
    node.replacing = false;
}

void FatVolume::storeNode(FileNode& node)
{
    rewriteNodeEntry(node, [&](ShortEntry& entry) {
        entry.cluster = node.clusters.empty() ? 0 : node.clusters.front();
        entry.size = static_cast<std::uint32_t>(node.size);
        // Set before the archive bit is added below, as this assignment would wipe it.
        if (node.replacing)
            entry.attribute = node.attribute;
        if (node.modified) {
            entry.attribute |= attr::kArchive;
            // A time set explicitly is kept; otherwise a modified file is stamped with the time of
            // this store.
            if (!node.timeSet) {
                const PackedDateTime now = packedNow();
                node.time = now.time;
                node.date = now.date;
            }
        }
        entry.time = node.time;
        entry.date = node.date;
    });
    // The entry names the new chain now: the old one can go.
    if (node.replacing)
        table_.release(std::exchange(node.replacedChain, {}));
    node.replacing = false;
    node.modified = false;
    node.timeSet = false;
}

void FatVolume::dropNode(FileNode& node, std::uint32_t parent)
{
    table_.release(std::exchange(node.clusters, {}));
    node.size = 0;
    node.modified = false;
    // The entry still describes the old file, whose chain in replacedChain stays allocated. After
    // giveUpReplaced the flag is off and the emptied entry is removed below.
    if (node.replacing)
        return;
    Directory dir = readDirectory(parent);
    for (const DirRecord& record : dir.records()) {
        // The offset alone is not enough: the slot may hold another file's entry by now.
        if (entryOffset(dir, record.index) == node.entryOffset && record.entry.name == node.name) {
            removeEntry(dir, record);
            return;
        }
    }
}

// Calls transfer(image offset, byte count, offset in the caller's buffer)
// for each run of adjacent clusters under [position, position + count).
template <class Transfer>
void FatVolume::forEachRun(const FileNode& node, std::uint64_t position, std::uint64_t count, Transfer&& transfer) const
{
    const std::uint64_t clusterBytes = geometry_.clusterBytes();
    std::uint64_t done = 0;
    while (done < count) {
        std::uint64_t at = position + done;
        std::size_t k = at / clusterBytes;
        if (k >= node.clusters.size())
            failCorrupt();
        std::uint64_t within = at % clusterBytes;
        std::uint64_t length = std::min(clusterBytes - within, count - done);
        // Joins neighbours into one transfer. With 1024-byte clusters, chain 5, 6, 9, position 100
        // and count 2500, the first run starts at byte 100 of cluster 5 and takes 924 + 1024 =
        // 1948 bytes; the second takes the other 552 from cluster 9.
        while (done + length < count && k + 1 < node.clusters.size() && node.clusters[k + 1] == node.clusters[k] + 1) {
            ++k;
            length = std::min(length + clusterBytes, count - done);
        }
        // k may have moved on to the run's last cluster, so the first is worked out again from
        // `at`.
        transfer(geometry_.clusterOffset(node.clusters[at / clusterBytes]) + within, length, done);
        done += length;
    }
}

// Bounded by the chain, not by node.size: the caller must stay within the size, since the rest of
// the last cluster holds leftover bytes.
void FatVolume::readData(const FileNode& node, std::uint64_t position, std::span<std::uint8_t> bytes) const
{
    forEachRun(node, position, bytes.size(), [&](std::uint64_t offset, std::uint64_t length, std::uint64_t from) {
        image_.read(offset, bytes.subspan(from, length));
    });
}

// Neither grows the chain nor updates size or modified; room must have been reserved before.
void FatVolume::writeData(const FileNode& node, std::uint64_t position, std::span<const std::uint8_t> bytes)
{
    forEachRun(node, position, bytes.size(), [&](std::uint64_t offset, std::uint64_t length, std::uint64_t from) {
        image_.write(offset, bytes.subspan(from, length));
    });
}

void FatVolume::writeZeros(const FileNode& node, std::uint64_t position, std::uint64_t count)
{
    // One buffer serves all rounds: 150000 bytes go out as 65536, 65536 and 18928. A count of 0
    // makes it empty, and the loop is not entered.
    std::vector<std::uint8_t> zeros(std::min<std::uint64_t>(count, 65536), 0);
    for (std::uint64_t done = 0; done < count; done += zeros.size()) {
        std::uint64_t length = std::min<std::uint64_t>(zeros.size(), count - done);
        writeData(node, position + done, std::span<const std::uint8_t>(zeros.data(), length));
    }
}

std::uint64_t FatVolume::reserve(FileNode& node, std::uint64_t bytes)
{
    const std::uint64_t clusterBytes = geometry_.clusterBytes();
    while (node.clusters.size() * clusterBytes < bytes) {
        std::uint32_t cluster = table_.allocate(node.clusters.empty() ? 0 : node.clusters.back());
        // giveUpReplaced clears `replacing`, so this retry happens once; if the disk is still
        // full, the loop breaks.
        if (cluster == 0 && node.replacing) {
            giveUpReplaced(node);
            continue;
        }
        if (cluster == 0)
            break;
        node.clusters.push_back(cluster);
    }
    // May be less than asked for, and the clusters gained are kept, so the caller must compare.
    return node.clusters.size() * clusterBytes;
}

void FatVolume::trim(FileNode& node, std::uint64_t bytes)
{
    const std::uint64_t clusterBytes = geometry_.clusterBytes();
    // Rounds up: 1025 bytes in 1024-byte clusters keep two, 0 bytes keep none.
    std::size_t keep = (bytes + clusterBytes - 1) / clusterBytes;
    if (keep >= node.clusters.size())
        return;
    table_.release(std::vector<std::uint32_t>(node.clusters.begin() + keep, node.clusters.end()));
    node.clusters.resize(keep);
    // The last kept cluster still links to a released one and must end the chain now. With none
    // kept, storeNode writes cluster 0 to the entry.
    if (keep > 0)
        table_.setEntry(node.clusters.back(), kEndOfChain);
}

}  // namespace platform::fat
