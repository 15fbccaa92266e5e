#include "krimp/codec.h"

#include <cstring>

namespace krimp {

namespace {

// --- The leaf list, the child counts and the free list ----------------------

// Writes `leaf` at the newest end of the leaf ring and marks it with its place.
void addNewestLeaf(LinkTable& links, int leaf)
{
    links.ring[links.newest & LinkTable::kRingMask] = static_cast<std::uint16_t>(leaf);
    links[leaf] = {static_cast<std::int16_t>(links.newest), 0};
    ++links.newest;
}

void addOldestLeaf(LinkTable& links, int leaf)
{
    --links.oldest;
    links.ring[links.oldest & LinkTable::kRingMask] = static_cast<std::uint16_t>(leaf);
    links[leaf] = {static_cast<std::int16_t>(links.oldest), 0};
}

bool isLeaf(const LinkTable& links, int code)
{
    return links[code].back == 0;
}

// A leaf that gets a child simply stops being a leaf: its place in the ring
// no longer counts.
void giveChild(LinkTable& links, int parent)
{
    --links[parent].back;
}

// An entry taken with eviction loses its place in the tree: its parent has
// one child fewer and, if none are left, becomes the newest leaf. Whether it
// does depends on the data, and a branch on it is mispredicted often, so the
// ring and the mark are written either way and only the newest end moves
// with it: the mark of an entry with children means nothing.
void dropFromParent(LinkTable& links, int parent)
{
    const int back = links[parent].back + 1;
    links.ring[links.newest & LinkTable::kRingMask] = static_cast<std::uint16_t>(parent);
    links[parent] = {static_cast<std::int16_t>(links.newest), static_cast<std::int16_t>(back)};
    links.newest += back == 0 ? 1 : 0;
}

void resetLinks(LinkTable& links, std::int16_t& state)
{
    links[0] = {0, 0};
    for (int k = 1; k <= kLastRootCode; ++k) {
        links[k] = {0, -1};
    }
    for (int k = kFirstEntry; k < kLastEntry; ++k) {
        links[k] = {static_cast<std::int16_t>(k + 1), -1};
    }
    links[kLastEntry] = {-1, -1};
    links.oldest = links.newest = 0;
    state = kFirstEntry;
}

// Takes the oldest leaf off the leaf list, passing over the places of
// entries that have stopped being leaves since. There is always a leaf when
// every entry is in use: through their prefixes the entries form a forest
// (an entry only ever gets a prefix made before it), and a finite forest has
// an entry without children.
int takeOldestLeaf(LinkTable& links)
{
    for (;;) {
        const std::uint32_t place = links.oldest++;
        const int e = links.ring[place & LinkTable::kRingMask];
        // One comparison of the whole record: `back` 0 and `next` the place.
        const Link link = links[e];
        const std::uint32_t record = static_cast<std::uint16_t>(link.next) |
                                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(link.back)) << 16;
        if (record == (place & 0xFFFF)) {
            return e;
        }
    }
}

struct Taken {
    int entry;
    bool fromFreeList;
};

// Hands the entry taken in the last step back when that step creates none.
void handBack(LinkTable& links, int& freeHead, const Taken& taken)
{
    if (taken.fromFreeList) {
        links[taken.entry].next = static_cast<std::int16_t>(freeHead);
        freeHead = taken.entry;
    } else {
        addOldestLeaf(links, taken.entry);
    }
}

// --- The encoder's lookup -----------------------------------------------------

// The key of the entry whose string is prefix's followed by `byte`.
std::uint32_t pairKey(int prefix, int byte)
{
    return static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(byte);
}

int findEntry(const ChainTable& chains, std::uint32_t key)
{
    return chains.entryOf[key];
}

void insertEntry(ChainTable& chains, std::uint32_t key, int entry)
{
    chains.entryOf[key] = static_cast<std::uint16_t>(entry);
    chains.keyOf[static_cast<std::size_t>(entry)] = key;
}

// Takes an entry out of the lookup and answers its key. The key stays in
// `keyOf`, so that restoreEntry can put the entry back.
std::uint32_t removeEntry(ChainTable& chains, int entry)
{
    const std::uint32_t key = chains.keyOf[static_cast<std::size_t>(entry)];
    chains.entryOf[key] = 0;
    return key;
}

void restoreEntry(ChainTable& chains, int entry)
{
    chains.entryOf[chains.keyOf[static_cast<std::size_t>(entry)]] = static_cast<std::uint16_t>(entry);
}

// Empties the lookup by clearing just the cells the entries filled.
void clearEntries(ChainTable& chains)
{
    for (std::uint32_t& key : chains.keyOf) {
        chains.entryOf[key] = 0;
        key = 0;
    }
}

// --- Encoder --------------------------------------------------------------

// One encode. The steps run in two loops: while the free list lasts, and
// then with eviction, so that the loop that runs for most of a long input
// asks nothing about the free list. Each loop keeps the stream positions and
// table addresses in locals, and hands them over in members when it ends or
// calls back: as members they would be reloaded after every store into the
// tables, which the compiler must assume could alias them.
class Encoder {
public:
    Encoder(const ByteCallback& refill, const CodeCallback& flush, LinkTable& links, ChainTable& chains,
            std::int16_t& state, ByteQueue& input, CodeQueue& output)
        : refill_(refill), flush_(flush), links_(links), chains_(chains), state_(state), input_(input), output_(output)
    { }

    CodecResult run()
    {
        freeHead_ = state_;
        const CodecResult result = code();
        state_ = static_cast<std::int16_t>(freeHead_);
        input_.readIndex = ringIndex(in_ - input_.data, input_.last);
        output_.writeIndex = ringIndex(out_ - output_.codes, output_.last);
        return result;
    }

private:
    // The outcome of a loop of steps: a result, or the free list ran out.
    struct Outcome {
        bool freeListEnded;
        CodecResult result;
    };

    CodecResult code()
    {
        in_ = inEnd_ = input_.data + input_.readIndex;
        out_ = output_.codes + output_.writeIndex;
        outEnd_ = out_ + contiguousRoom(output_);
        if (!nextInput()) {
            return CodecResult::FirstReadFailed;
        }
        if (in_ == inEnd_) {
            return CodecResult::Done;  // no input, no codes
        }
        c_ = *in_++ + 1;
        Outcome outcome{true, CodecResult::Done};
        if (freeHead_ != kNoFreeEntry) {
            outcome = steps<false>();
        }
        if (outcome.freeListEnded) {
            outcome = steps<true>();
        }
        return outcome.result;
    }

    template <bool kFull>
    Outcome steps()
    {
        LinkTable& links = links_;
        ChainTable& chains = chains_;
        const std::uint8_t* in = in_;
        const std::uint8_t* inEnd = inEnd_;
        std::uint16_t* out = out_;
        std::uint16_t* outEnd = outEnd_;
        int c = c_;
        int freeHead = freeHead_;
        const auto leave = [&](Outcome outcome) {
            in_ = in;
            inEnd_ = inEnd;
            out_ = out;
            outEnd_ = outEnd;
            c_ = c;
            freeHead_ = freeHead;
            return outcome;
        };
        while (c != 0) {
            // Take the entry this step fills, before matching, so that an
            // entry evicted now cannot be matched now.
            int e = 0;
            if constexpr (kFull) {
                e = takeOldestLeaf(links);
                const std::uint32_t oldKey = removeEntry(chains, e);
                dropFromParent(links, static_cast<int>(oldKey >> 8));
            } else {
                if (freeHead == kNoFreeEntry) {
                    return leave({true, CodecResult::Done});
                }
                e = freeHead;
                freeHead = links[e].next;
            }

            // The longest match: follow the dictionary from root c.
            int matched = c;
            std::uint32_t key = 0;
            for (;;) {
                if (in == inEnd) {
                    in_ = in;
                    if (!nextInput()) {
                        return leave({false, CodecResult::LaterReadFailed});
                    }
                    in = in_;
                    inEnd = inEnd_;
                    if (in == inEnd) {
                        c = 0;
                        break;
                    }
                }
                key = pairKey(matched, *in);
                // A leaf has no entry to follow. Its child count says so
                // sooner than its cell in the lookup, which is seldom in the
                // cache: the match ends without waiting for that load.
                const int found = isLeaf(links, matched) ? 0 : findEntry(chains, key);
                if (found == 0) {
                    c = *in++ + 1;
                    break;
                }
                matched = found;
                ++in;
            }

            if (c != 0) {
                giveChild(links, matched);
                addNewestLeaf(links, e);
                insertEntry(chains, key, e);
            } else {
                // No entry is made at the end of the input.
                handBack(links, freeHead, {e, !kFull});
                if constexpr (kFull) {
                    restoreEntry(chains, e);
                }
            }

            if (out == outEnd) {
                out_ = out;
                if (!makeRoom()) {
                    return leave({false, CodecResult::CodeFlushFailed});
                }
                out = out_;
                outEnd = outEnd_;
            }
            *out++ = static_cast<std::uint16_t>(matched);
        }
        return leave({false, CodecResult::Done});
    }

    // Hands the bytes before in_ back to the queue and points [in_, inEnd_)
    // at the next bytes that wait in one piece, refilling while the queue is
    // empty. An empty piece means the end of the input. False when the
    // refill failed.
    bool nextInput()
    {
        ByteQueue& q = input_;
        q.readIndex = ringIndex(in_ - q.data, q.last);
        while (q.readIndex == q.writeIndex && !q.atEnd) {
            if (refill_(q) != 0) {
                in_ = q.data + q.readIndex;
                return false;
            }
        }
        in_ = q.data + q.readIndex;
        inEnd_ = q.data + (q.writeIndex >= q.readIndex ? q.writeIndex : q.last + 1);
        return true;
    }

    // Makes [out_, outEnd_) the next slots of the code queue that can take
    // codes in one piece, calling the flush while the queue is full.
    bool makeRoom()
    {
        CodeQueue& q = output_;
        q.writeIndex = ringIndex(out_ - q.codes, q.last);
        const int next = q.writeIndex == q.last ? 0 : q.writeIndex + 1;
        while (next == q.readIndex) {
            if (flush_(q) != 0) {
                out_ = q.codes + q.writeIndex;
                return false;
            }
        }
        out_ = q.codes + q.writeIndex;
        outEnd_ = out_ + contiguousRoom(q);
        return true;
    }

    const ByteCallback& refill_;
    const CodeCallback& flush_;
    LinkTable& links_;
    ChainTable& chains_;
    std::int16_t& state_;
    ByteQueue& input_;
    CodeQueue& output_;

    int freeHead_ = 0;
    int c_ = 0;  // the character code read last, 0 at the end
    const std::uint8_t* in_ = nullptr;  // the next byte
    const std::uint8_t* inEnd_ = nullptr;  // the end of the bytes waiting in one piece
    std::uint16_t* out_ = nullptr;  // the next code slot
    std::uint16_t* outEnd_ = nullptr;  // the end of the slots free in one piece
};

// --- Decoder --------------------------------------------------------------

class Decoder {
public:
    Decoder(const CodeCallback& refill, const ByteCallback& flush, EntryTable& entries, LinkTable& links,
            std::int16_t& state, ByteQueue& output, CodeQueue& input)
        : refill_(refill), flush_(flush), entries_(entries), links_(links), state_(state), output_(output),
          input_(input)
    {
        // A root is its own string of one byte. The end has no bytes; its
        // length is set beyond any room in the output queue.
        for (int k = 1; k <= kLastRootCode; ++k) {
            heads_[k] = static_cast<std::uint64_t>(k - 1);
            lengths_[k] = 1;
        }
        lengths_[0] = 0xFFFF;
    }

    CodecResult run()
    {
        int freeHead = state_;
        const CodecResult result = decode(freeHead);
        state_ = static_cast<std::int16_t>(freeHead);
        return result;
    }

private:
    // As in the encoder, the loop keeps its state in locals and writes it
    // back around every callback and on return.
    CodecResult decode(int& freeHead)
    {
        EntryTable& entries = entries_;
        LinkTable& links = links_;
        const std::uint16_t* const codes = input_.codes;
        const int inLast = input_.last;
        int inRead = input_.readIndex;
        int inWrite = input_.writeIndex;
        std::uint8_t* const outData = output_.data;
        const int outLast = output_.last;
        int outWrite = output_.writeIndex;
        int room = contiguousRoom(output_);
        int pending = 0;  // the entry made in the last step, its symbol still open
        std::uint64_t pendingHead = 0;  // its head so far, and where its last byte goes
        int pendingShift = 64;
        for (;;) {
            if (inRead == inWrite) {
                input_.readIndex = static_cast<std::uint16_t>(inRead);
                while (input_.readIndex == input_.writeIndex) {
                    if (refill_(input_) != 0) {
                        output_.writeIndex = static_cast<std::uint16_t>(outWrite);
                        return CodecResult::CodeRefillFailed;
                    }
                }
                inRead = input_.readIndex;
                inWrite = input_.writeIndex;
            }
            const int k = codes[inRead];
            inRead = inRead == inLast ? 0 : inRead + 1;

            const int freeBefore = freeHead;
            const bool fresh = freeHead != kNoFreeEntry;
            int e = 0;
            if (fresh) {
                e = freeHead;
                freeHead = links[e].next;
            } else {
                e = takeOldestLeaf(links);
                dropFromParent(links, entries[e].prefix);
            }
            if (!isDefined(k, freeBefore, e)) {
                input_.readIndex = static_cast<std::uint16_t>(inRead);
                output_.writeIndex = static_cast<std::uint16_t>(outWrite);
                return CodecResult::UndefinedCode;
            }

            // The first byte of this string completes the last step's entry
            // (its head already holds this first byte when the code names
            // that entry itself).
            const int root = k == 0 ? 0 : static_cast<int>(heads_[k] & 0xFF) + 1;
            entries[pending].symbol = static_cast<std::uint16_t>(root);
            heads_[pending] =
                pendingHead | (pendingShift < 64 ? static_cast<std::uint64_t>(root - 1) << pendingShift : 0);

            // The end code's length never fits: it goes the long way, which
            // marks the end.
            const int length = lengths_[k];
            if (length <= room) {
                if (length <= 8 && room >= 8) {
                    std::memcpy(outData + outWrite, &heads_[k], 8);
                } else {
                    writeBackwards(outData + outWrite, k, root, length);
                }
                outWrite += length;
                room -= length;
                if (outWrite > outLast) {
                    outWrite = 0;
                    output_.writeIndex = 0;
                    room = contiguousRoom(output_);
                }
            } else {
                input_.readIndex = static_cast<std::uint16_t>(inRead);
                output_.writeIndex = static_cast<std::uint16_t>(outWrite);
                const CodecResult written = writeStringInPieces(k);
                if (written != CodecResult::Done) {
                    return written;
                }
                if (k == 0) {
                    handBack(links, freeHead, {e, fresh});
                    break;
                }
                outWrite = output_.writeIndex;
                room = contiguousRoom(output_);
            }
            pending = e;
            giveChild(links, k);
            addNewestLeaf(links, e);
            entries[e].prefix = static_cast<std::uint16_t>(k);
            lengths_[e] = static_cast<std::uint16_t>(length + 1);
            pendingHead = heads_[k];
            pendingShift = 8 * length;
            heads_[e] = pendingHead;
        }
        input_.readIndex = static_cast<std::uint16_t>(inRead);
        output_.writeIndex = static_cast<std::uint16_t>(outWrite);
        return CodecResult::Done;
    }

    // A code can name the end, a root, or an entry in use. The entries in use
    // are those handed out before this step (the free list is handed out in
    // ascending order) except the one taken in this step. The encoder never
    // sends any other, and following the links of one would read records
    // that hold nothing of this stream.
    // (Whether k is a root depends on the data, so the parts are combined
    // without branches.)
    static bool isDefined(int k, int freeHead, int takenNow)
    {
        const int made = freeHead == kNoFreeEntry ? kLastEntry + 1 : freeHead;
        return (k <= kLastRootCode) | ((k < made) & (k != takenNow));
    }

    // Writes the string of code k at `start`, last byte first, following
    // `prefix` from k down to its root. Every entry on the chain of a defined
    // code has its symbol: an entry gets it in the step after its creation,
    // before any string is written, and a symbol 0 (the end) stops the decode
    // in that same step.
    void writeBackwards(std::uint8_t* start, int k, int root, int length) const
    {
        std::uint8_t* out = start + length;
        for (int x = k; x > kLastRootCode; x = entries_[x].prefix) {
            *--out = static_cast<std::uint8_t>(entries_[x].symbol - 1);
        }
        *start = static_cast<std::uint8_t>(root - 1);
    }

    // Writes the string of code k byte by byte, flushing as the queue fills.
    // Its entries are found from k down to its root through `prefix`; each
    // link is reversed on the way down and restored on the way up, so the
    // bytes come out in order without a stack.
    CodecResult writeStringInPieces(int k)
    {
        int above = 0;  // 0 ends the reversed chain at k
        int x = k;
        while (x > kLastRootCode) {
            const int down = entries_[x].prefix;
            entries_[x].prefix = static_cast<std::uint16_t>(above);
            above = x;
            x = down;
        }
        const int root = x;
        if (root == 0) {
            output_.atEnd = true;
        } else if (!putByte(static_cast<std::uint8_t>(root - 1))) {
            return CodecResult::FirstByteFlushFailed;
        }
        int restore = root;
        for (x = above; x != 0;) {
            const int up = entries_[x].prefix;
            entries_[x].prefix = static_cast<std::uint16_t>(restore);
            // (Entries on the chain of a defined code all have their symbol:
            // see writeBackwards.)
            if (!putByte(static_cast<std::uint8_t>(entries_[x].symbol - 1))) {
                return CodecResult::LaterByteFlushFailed;
            }
            restore = x;
            x = up;
        }
        return CodecResult::Done;
    }

    bool putByte(std::uint8_t byte)
    {
        const int next = output_.writeIndex == output_.last ? 0 : output_.writeIndex + 1;
        while (next == output_.readIndex) {
            if (flush_(output_) != 0) {
                return false;
            }
        }
        output_.data[output_.writeIndex] = byte;
        output_.writeIndex = static_cast<std::uint16_t>(next);
        return true;
    }

    const CodeCallback& refill_;
    const ByteCallback& flush_;
    EntryTable& entries_;
    LinkTable& links_;
    std::int16_t& state_;
    ByteQueue& output_;
    CodeQueue& input_;
    // The first eight bytes of each code's string (all of a shorter one) and
    // its length, so that most strings are written with a single store.
    std::array<std::uint64_t, kCodeCount> heads_{};
    std::array<std::uint16_t, kCodeCount> lengths_{};
};

}  // namespace

void InitEncoder(LinkTable& links, ChainTable& chains, std::int16_t& state)
{
    resetLinks(links, state);
    clearEntries(chains);
}

CodecResult Encode(const ByteCallback& refill, const CodeCallback& flush, LinkTable& links, ChainTable& chains,
                   std::int16_t& state, ByteQueue& input, CodeQueue& output)
{
    return Encoder(refill, flush, links, chains, state, input, output).run();
}

void InitDecoder(LinkTable& links, std::int16_t& state)
{
    resetLinks(links, state);
}

CodecResult Decode(const CodeCallback& refill, const ByteCallback& flush, EntryTable& entries, LinkTable& links,
                   std::int16_t& state, ByteQueue& output, CodeQueue& input)
{
    return Decoder(refill, flush, entries, links, state, output, input).run();
}

}  // namespace krimp
