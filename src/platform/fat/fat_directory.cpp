/*
 * Turns the stored bytes of a FAT directory into records and back. A Directory is first filled
 * with bytes and cut by markEnd, which sets the endIndex that records trusts. Records then walks
 * the slots once in stored order, letting PendingName gather long-name slots until the short entry
 * they precede is reached, and joins the two when the run is complete and its checksum fits.
 */
#include "platform/fat/fat_directory.h"

#include "platform/dos_time.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <ctime>

namespace platform::fat {

namespace {

// Long-name slots seen so far, waiting for the short entry they belong to.
struct PendingName {
    bool active = false;
    std::uint8_t checksum = 0;
    std::uint8_t expected = 0;  // the sequence number of the next slot
    std::uint32_t firstSlot = 0;
    std::u16string units;

    // Slots are stored with the end of the name first. A name of two slots comes as 42h, then 01h:
    // the first sizes units for two parts, fills the second half and sets expected to 1; the next
    // fills the first half and sets expected to 0, which marks the name complete.
    void take(const std::uint8_t* slot, std::uint32_t index)
    {
        std::uint8_t sequence = slot[0] & 0x1F;
        bool last = slot[0] & 0x40;
        // A slot with bit 40h starts a new run even while another is pending. The five sequence
        // bits could say 31, so the bound of 20 also limits the buffer.
        if (last && sequence >= 1 && sequence <= 20) {
            active = true;
            checksum = slot[13];
            firstSlot = index;
            units.assign(std::size_t{sequence} * kCharsPerSlot, u'\0');
        } else if (!active || sequence == 0 || sequence != expected || slot[13] != checksum) {
            // A slot numbered 0 after slot 1 would land before the name.
            active = false;
            return;
        }
        auto part = slotUnits(slot);
        std::copy(part.begin(), part.end(), units.begin() + static_cast<std::size_t>(sequence - 1) * kCharsPerSlot);
        expected = static_cast<std::uint8_t>(sequence - 1);
    }
};

}  // namespace

ShortEntry decodeEntry(const std::uint8_t* b)
{
    ShortEntry e;
    std::copy_n(b, 11, e.name.begin());
    e.attribute = b[11];
    e.caseFlags = b[12];
    e.createTenths = b[13];
    e.createTime = getLe16(b + 14);
    e.createDate = getLe16(b + 16);
    e.accessDate = getLe16(b + 18);
    e.time = getLe16(b + 22);
    e.date = getLe16(b + 24);
    e.cluster = getLe16(b + 26);  // the high word at 20 is FAT32's
    e.size = getLe32(b + 28);
    return e;
}

// Fills all 32 bytes, so nothing of the slot's earlier content survives. The size goes out in two
// halves: 00012345h puts 2345h at 28 and 0001h at 30.
void encodeEntry(const ShortEntry& e, std::uint8_t* b)
{
    std::copy(e.name.begin(), e.name.end(), b);
    b[11] = e.attribute;
    b[12] = e.caseFlags;
    b[13] = e.createTenths;
    putLe16(b + 14, e.createTime);
    putLe16(b + 16, e.createDate);
    putLe16(b + 18, e.accessDate);
    putLe16(b + 20, 0);
    putLe16(b + 22, e.time);
    putLe16(b + 24, e.date);
    putLe16(b + 26, static_cast<std::uint16_t>(e.cluster));
    putLe16(b + 28, static_cast<std::uint16_t>(e.size));
    putLe16(b + 30, static_cast<std::uint16_t>(e.size >> 16));
}

ShortEntry stampedEntry(const ShortName& name, std::uint8_t attribute)
{
    ShortEntry e;
    e.name = name;
    e.attribute = attribute;
    // The clock is read once, so the creation and write stamps cannot differ.
    const PackedDateTime now = packedNow();
    e.time = now.time;
    e.date = now.date;
    e.createTime = e.time;
    e.createDate = e.date;
    e.accessDate = e.date;
    return e;
}

std::string DirRecord::name() const
{
    return longName.empty() ? unpackShortName(entry.name, entry.caseFlags) : longName;
}

bool DirRecord::matches(std::string_view wanted, bool ignoreCase) const
{
    // Here name() counts as well as shortName(), because the case flags can make an 8.3 name show
    // in lower case.
    if (!ignoreCase)
        return (!longName.empty() && longName == wanted) || name() == wanted || shortName() == wanted;
    return (!longName.empty() && sameIgnoringAsciiCase(longName, wanted)) || sameIgnoringAsciiCase(shortName(), wanted);
}

void Directory::markEnd()
{
    // A directory that is full to its last slot has no end mark, so the count stands in for it.
    endIndex = entryCount();
    for (std::uint32_t i = 0; i < entryCount(); ++i) {
        if (slot(i)[0] == 0x00) {
            endIndex = i;
            break;
        }
    }
    std::fill(bytes.begin() + std::size_t{endIndex} * kEntryBytes, bytes.end(), 0);
}

std::vector<DirRecord> Directory::records() const
{
    std::vector<DirRecord> found;
    PendingName pending;
    for (std::uint32_t i = 0; i < endIndex; ++i) {
        const std::uint8_t* s = slot(i);
        if (s[0] == kDeletedMark) {
            pending.active = false;
            continue;
        }
        if (s[11] == kLongNameAttribute) {
            pending.take(s, i);
            continue;
        }
        DirRecord record;
        record.entry = decodeEntry(s);
        record.index = i;
        record.firstSlot = i;
        // The checksum ties the slots to this short entry; slots left behind by another entry do
        // not fit it, and the record keeps its short name alone.
        if (pending.active && pending.expected == 0 && pending.checksum == shortNameChecksum(record.entry.name) &&
            !record.entry.isVolumeLabel()) {
            record.longName = longNameFromUnits(pending.units);
            if (!record.longName.empty())
                record.firstSlot = pending.firstSlot;
        }
        // A run serves one short entry at most, whether or not it fitted.
        pending.active = false;
        found.push_back(std::move(record));
    }
    return found;
}

}  // namespace platform::fat
