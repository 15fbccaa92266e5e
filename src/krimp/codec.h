// The KRIMP codec: a dictionary coder of the LZW family with a fixed space of
// 4096 twelve-bit codes, no clear code and no growing code width. Once every
// entry is in use, each new entry takes the slot of the oldest entry that has
// no children, so the dictionary keeps adapting however long the input is.
//
// The codec knows nothing of files or of the packing of codes into bytes: it
// pulls its input from a ring queue and pushes its output into another, and
// calls back into the file layer when its input queue runs empty or its
// output queue is full.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace krimp {

constexpr int kCodeCount = 4096;
constexpr std::uint16_t kEndCode = 0;
constexpr std::uint16_t kLastRootCode = 256;  // root codes 1 to 256: byte value + 1
constexpr std::uint16_t kFirstEntry = 257;  // dictionary entries 257 to 4095
constexpr std::uint16_t kLastEntry = 4095;
constexpr int kEntryCount = kLastEntry - kFirstEntry + 1;  // 3839
// The state word once every entry is handed out.
constexpr std::int16_t kNoFreeEntry = -1;

// Codec results. The numbers are visible: the driver prints them.
enum class CodecResult : int {
    Done = 0,
    FirstReadFailed = 101,  // encoder: refill failed while reading the first byte
    LaterReadFailed = 102,  // encoder: refill failed while reading a later byte
    CodeFlushFailed = 110,  // encoder: flush of the code queue failed
    CodeRefillFailed = 201,  // decoder: refill of the code queue failed
    FirstByteFlushFailed = 202,  // decoder: flush failed writing the first byte of a string
    LaterByteFlushFailed = 203,  // decoder: flush failed writing a later byte of a string
    UndefinedCode = 204,  // decoder: a code names an entry that does not exist yet
};

// The decoder's dictionary (the encoder keeps only keys, in its lookup).
// Record k (257 to 4095): the entry's string is the string of `prefix`
// followed by the byte `symbol` - 1. Record 0 is the decoder's scratch record.
struct Entry {
    std::uint16_t prefix = 0;
    std::uint16_t symbol = 0;
};
using EntryTable = std::array<Entry, kCodeCount>;

// One table, three structures:
// - the free list of entries not yet handed out, chained through `next` in
//   ascending order and ended by -1; its head is the state word;
// - the child count: an entry in use keeps minus the number of its children
//   in `back`, so 0 marks a leaf; a root keeps minus (1 + its children), so
//   it never becomes a leaf;
// - the leaf list: the entries in use without children, in the order they
//   became leaves, the oldest evicted first. It is a ring of entry numbers
//   written at `newest` as entries become leaves and read at `oldest`; an
//   entry that stops being a leaf is not taken out of the ring but left
//   behind, no longer valid: a place in the ring holds a leaf only while
//   that entry's `next` still holds the place's number (the low 16 bits of
//   its position) and its `back` is 0. Taking and giving back entries in the
//   middle of the list then costs nothing, and eviction skips what was left
//   behind.
struct Link {
    std::int16_t next = 0;
    std::int16_t back = 0;
};

struct LinkTable {
    // A place stays in the ring for at most about 3840 steps (every step
    // evicts the oldest leaf, and there are never more than 3839), and each
    // step writes at most two places; with the places written while the
    // dictionary fills, fewer than 12,000 are ever in use at once.
    static constexpr std::uint32_t kRingSize = 1u << 14;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    std::array<Link, kCodeCount> records;
    std::array<std::uint16_t, kRingSize> ring;
    std::uint32_t oldest = 0;  // positions count on; the ring wraps them
    std::uint32_t newest = 0;

    Link& operator[](int code) { return records[static_cast<std::size_t>(code)]; }
    const Link& operator[](int code) const { return records[static_cast<std::size_t>(code)]; }
};

// The encoder's lookup of the entry with a given prefix and symbol. The codes
// do not depend on how the lookup is laid out, only on finding the one entry
// with that pair, so this is a table with a cell for every (prefix, byte)
// pair, indexed by prefix << 8 | byte and holding the entry or 0: a lookup is
// one load and never probes, and taking an entry out is one store. `keyOf`
// keeps the cell each entry fills (0, a cell no lookup reads, for none), so
// that the next file clears just those cells and not the whole 2 MB.
struct ChainTable {
    std::array<std::uint16_t, kCodeCount << 8> entryOf{};
    std::array<std::uint32_t, kCodeCount> keyOf{};
};

// A ring queue of bytes. Empty when readIndex == writeIndex; an index that
// equals `last` advances to 0. One slot always stays free.
struct ByteQueue {
    std::uint8_t* data = nullptr;
    std::uint16_t last = 0;
    std::uint16_t readIndex = 0;
    std::uint16_t writeIndex = 0;
    bool atEnd = false;
};

// A ring queue of codes, with the same rules.
struct CodeQueue {
    std::uint16_t* codes = nullptr;
    std::uint16_t last = 0;
    std::uint16_t readIndex = 0;
    std::uint16_t writeIndex = 0;
};

// The slots of a queue that can be written from writeIndex on without
// wrapping and without filling it (one slot always stays free).
template <typename Queue>
int contiguousRoom(const Queue& q)
{
    if (q.writeIndex >= q.readIndex) {
        return q.last + 1 - q.writeIndex - (q.readIndex == 0 ? 1 : 0);
    }
    return q.readIndex - q.writeIndex - 1;
}

// The index of a position in a queue's slots: a run of slots may end just
// past the last one, which is slot 0 again.
inline std::uint16_t ringIndex(std::ptrdiff_t position, int last)
{
    return static_cast<std::uint16_t>(position > last ? 0 : position);
}

// Callbacks answer 0, or -1 for failure.
// Encoder refill: supplies bytes, or sets atEnd. Decoder flush: consumes
// bytes by advancing readIndex.
using ByteCallback = std::function<int(ByteQueue&)>;
// Encoder flush: consumes codes. Decoder refill: supplies codes.
using CodeCallback = std::function<int(CodeQueue&)>;

void InitEncoder(LinkTable& links, ChainTable& chains, std::int16_t& state);
CodecResult Encode(const ByteCallback& refill, const CodeCallback& flush, LinkTable& links, ChainTable& chains,
                   std::int16_t& state, ByteQueue& input, CodeQueue& output);

void InitDecoder(LinkTable& links, std::int16_t& state);
CodecResult Decode(const CodeCallback& refill, const ByteCallback& flush, EntryTable& entries, LinkTable& links,
                   std::int16_t& state, ByteQueue& output, CodeQueue& input);

// The tables of one coder, kept for the whole run and initialised per file.
struct CodecTables {
    EntryTable entries;
    LinkTable links;
    ChainTable chains;
    std::int16_t state = 0;
};

}  // namespace krimp
