// Directories on a diskette: the 32-byte entries as stored, a directory read
// into memory with where each of its entries lies on the image, and the
// live entries found in it with their long names.
#pragma once

#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_names.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fat {

constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kLongNameAttribute = 0x0F;

// One directory entry in its stored form.
struct ShortEntry {
    ShortName name{};
    std::uint8_t attribute = 0;
    std::uint8_t caseFlags = 0;
    std::uint8_t createTenths = 0;
    std::uint16_t createTime = 0;
    std::uint16_t createDate = 0;
    std::uint16_t accessDate = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t cluster = 0;
    std::uint32_t size = 0;

    bool isDirectory() const { return attribute & 0x10; }
    bool isVolumeLabel() const { return (attribute & 0x08) && attribute != kLongNameAttribute; }
    // "." and "..", and any entry whose stored name starts with a dot.
    bool isDotEntry() const { return name[0] == '.'; }
};

ShortEntry decodeEntry(const std::uint8_t* bytes);
void encodeEntry(const ShortEntry& entry, std::uint8_t* bytes);
// An entry stamped with the time of now, created and written at once.
ShortEntry stampedEntry(const ShortName& name, std::uint8_t attribute);

// A live entry of a directory: its short entry, its long name (empty when it
// has none) and the index of its first slot (long-name slots come first).
struct DirRecord {
    ShortEntry entry;
    std::string longName;
    std::uint32_t firstSlot = 0;
    std::uint32_t index = 0;

    std::string shortName() const { return unpackShortName(entry.name); }
    // The long name when there is one, else the 8.3 name as DOS shows it.
    std::string name() const;
    bool matches(std::string_view wanted, bool ignoreCase) const;
};

// A directory read into memory. Entries after the first end mark (first
// byte 00h) are held as zeros: they are free, whatever the image holds there.
struct Directory {
    std::uint32_t cluster = 0;  // first cluster; 0 for the root
    std::vector<std::uint32_t> clusters;  // the chain of a subdirectory
    std::vector<std::uint8_t> bytes;
    std::uint32_t endIndex = 0;  // index of the first end mark (or the count)

    std::uint32_t entryCount() const { return static_cast<std::uint32_t>(bytes.size() / kEntryBytes); }
    std::uint8_t* slot(std::uint32_t index) { return bytes.data() + std::size_t{index} * kEntryBytes; }
    const std::uint8_t* slot(std::uint32_t index) const { return bytes.data() + std::size_t{index} * kEntryBytes; }
    // Cuts the entries at the first end mark.
    void markEnd();
    // Every live entry, in stored order, with the long names whose slots
    // and checksum are intact. Volume labels and dot entries are included.
    std::vector<DirRecord> records() const;
};

}  // namespace platform::fat
