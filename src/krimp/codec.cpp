#include "krimp/codec.h"


namespace krimp {

namespace {

// --- The leaf list, the child counts and the free list ----------------------

void unlinkLeaf(LinkTable& links, int leaf) {
    links[links[leaf].next].back = links[leaf].back;
    links[links[leaf].back].next = links[leaf].next;
}

void addNewestLeaf(LinkTable& links, int leaf) {
    links[leaf].next = links[0].next;
    links[leaf].back = 0;
    links[links[0].next].back = static_cast<std::int16_t>(leaf);
    links[0].next = static_cast<std::int16_t>(leaf);
}

void addOldestLeaf(LinkTable& links, int leaf) {
    links[leaf].back = links[0].back;
    links[leaf].next = 0;
    links[links[0].back].next = static_cast<std::int16_t>(leaf);
    links[0].back = static_cast<std::int16_t>(leaf);
}

// A leaf has `back` >= 0 (its newer neighbour); an entry with children keeps
// minus their count there.
void giveChild(LinkTable& links, int parent) {
    if (links[parent].back < 0) {
        --links[parent].back;
    } else {
        unlinkLeaf(links, parent);
        links[parent].back = -1;
    }
}

// An entry taken with eviction loses its place in the tree: its parent has
// one child fewer and may become the newest leaf.
void dropFromParent(LinkTable& links, int parent) {
    if (++links[parent].back == 0) {
        addNewestLeaf(links, parent);
    }
}

void resetLinks(LinkTable& links, std::int16_t& state) {
    links[0] = {0, 0};
    for (int k = 1; k <= kLastRootCode; ++k) {
        links[k] = {0, -1};
    }
    for (int k = kFirstEntry; k < kLastEntry; ++k) {
        links[k] = {static_cast<std::int16_t>(k + 1), -1};
    }
    links[kLastEntry] = {-1, -1};
    state = kFirstEntry;
}

struct Taken {
    int entry;
    bool fromFreeList;
};

// The entry the next step fills: the head of the free list, or else the
// oldest childless entry, taken off the leaf list (its caller drops it from
// its parent and from whatever else indexes it).
Taken takeFreeOrOldest(LinkTable& links, int& freeHead) {
    if (freeHead != kNoFreeEntry) {
        const int e = freeHead;
        freeHead = links[e].next;
        return {e, true};
    }
    const int e = links[0].back;
    unlinkLeaf(links, e);
    return {e, false};
}

// Hands the entry taken in the last step back when that step creates none.
void handBack(LinkTable& links, int& freeHead, const Taken& taken) {
    if (taken.fromFreeList) {
        links[taken.entry].next = static_cast<std::int16_t>(freeHead);
        freeHead = taken.entry;
    } else {
        addOldestLeaf(links, taken.entry);
    }
}

// --- The encoder's lookup -----------------------------------------------------

std::uint32_t pairKey(int prefix, int charCode) {
    return static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(charCode - 1);
}

std::uint32_t homeSlot(std::uint32_t key) {
    return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - ChainTable::kSlotBits));
}

// Looks up a key: its entry, or 0 with `freeSlot` set to the slot where the key
// would go. That slot stays right for an insert of the key until the table
// changes.
int findEntry(const ChainTable& chains, std::uint32_t key, std::uint32_t& freeSlot) {
    for (std::uint32_t i = homeSlot(key);; i = (i + 1) & ChainTable::kSlotMask) {
        const std::uint32_t slot = chains.slots[i];
        if (slot == 0) {
            freeSlot = i;
            return 0;
        }
        if (slot >> 12 == key) {
            return static_cast<int>(slot & 0xFFF);
        }
    }
}

void insertAt(ChainTable& chains, std::uint32_t slot, std::uint32_t key, int entry) {
    chains.slots[slot] = key << 12 | static_cast<std::uint32_t>(entry);
    chains.slotOf[entry] = static_cast<std::uint16_t>(slot);
}

void insertEntry(ChainTable& chains, std::uint32_t key, int entry) {
    std::uint32_t slot = 0;
    findEntry(chains, key, slot);
    insertAt(chains, slot, key, entry);
}

// Removes an entry and closes the gap by moving back later keys of the same
// probe run, so no lookup ever has to step over a deleted slot.
void removeEntry(ChainTable& chains, int entry) {
    auto& slots = chains.slots;
    std::uint32_t hole = chains.slotOf[entry];
    std::uint32_t probe = hole;
    for (;;) {
        slots[hole] = 0;
        for (;;) {
            probe = (probe + 1) & ChainTable::kSlotMask;
            if (slots[probe] == 0) {
                return;
            }
            // A key may move into the hole only if its home slot does not lie
            // cyclically in (hole, probe].
            const std::uint32_t home = homeSlot(slots[probe] >> 12);
            const bool staysBehindHole =
                hole <= probe ? (hole < home && home <= probe) : (hole < home || home <= probe);
            if (!staysBehindHole) {
                break;
            }
        }
        slots[hole] = slots[probe];
        chains.slotOf[slots[hole] & 0xFFF] = static_cast<std::uint16_t>(hole);
        hole = probe;
    }
}

// --- Encoder --------------------------------------------------------------

// While coding, the state word and the queues' indices are held in plain ints
// and written back around every callback and on return: the compiler can
// then keep them in registers instead of reloading them after each store
// into the 16-bit tables.
class Encoder {
public:
    Encoder(const ByteCallback& refill, const CodeCallback& flush, EntryTable& entries, LinkTable& links,
            ChainTable& chains, std::int16_t& state, ByteQueue& input, CodeQueue& output)
        : refill_(refill), flush_(flush), entries_(entries), links_(links), chains_(chains),
          state_(state), input_(input), output_(output) {}

    CodecResult run() {
        freeHead_ = state_;
        loadInput();
        outCodes_ = output_.codes;
        outLast_ = output_.last;
        outRead_ = output_.readIndex;
        outWrite_ = output_.writeIndex;
        const CodecResult result = code();
        state_ = static_cast<std::int16_t>(freeHead_);
        input_.readIndex = static_cast<std::uint16_t>(inRead_);
        output_.writeIndex = static_cast<std::uint16_t>(outWrite_);
        return result;
    }

private:
    CodecResult code() {
        int c = readCharCode();
        if (c < 0) {
            return CodecResult::FirstReadFailed;
        }
        while (c != 0) {
            const Taken taken = takeEntry();
            int matched = c;
            c = extendMatch(matched);
            if (c < 0) {
                return CodecResult::LaterReadFailed;
            }
            if (c != 0) {
                giveChild(links_, matched);
                addNewestLeaf(links_, taken.entry);
                entries_[taken.entry] = {static_cast<std::uint16_t>(matched), static_cast<std::uint16_t>(c)};
                // The failed lookup that ended the match left freeSlot_ at
                // the slot for this key.
                insertAt(chains_, freeSlot_, pairKey(matched, c), taken.entry);
            } else {
                handBackAtEnd(taken);
            }
            if (!emit(matched)) {
                return CodecResult::CodeFlushFailed;
            }
        }
        return CodecResult::Done;
    }

    void loadInput() {
        inData_ = input_.data;
        inLast_ = input_.last;
        inRead_ = input_.readIndex;
        inWrite_ = input_.writeIndex;
    }

    // Waits for input: false when the refill failed.
    bool refill() {
        input_.readIndex = static_cast<std::uint16_t>(inRead_);
        while (input_.readIndex == input_.writeIndex && !input_.atEnd) {
            if (refill_(input_) != 0) {
                return false;
            }
        }
        loadInput();
        return true;
    }

    // The next character code (byte + 1), 0 at the end of the input, -1 when
    // the refill failed.
    int readCharCode() {
        if (inRead_ == inWrite_ && !refill()) {
            return -1;
        }
        if (inRead_ == inWrite_) {
            return 0;
        }
        const int c = inData_[inRead_] + 1;
        inRead_ = inRead_ == inLast_ ? 0 : inRead_ + 1;
        return c;
    }

    // Follows the dictionary from `matched` as far as the input allows and
    // answers the first character code that no entry continues with (0 at
    // the end of the input, -1 when a refill failed). The bytes waiting in
    // the queue are scanned in place, without a queue step per byte.
    int extendMatch(int& matched) {
        for (;;) {
            if (inRead_ == inWrite_) {
                const int c = readCharCode();
                if (c <= 0) {
                    return c;
                }
                const int next = findEntry(chains_, pairKey(matched, c), freeSlot_);
                if (next == 0) {
                    return c;
                }
                matched = next;
                continue;
            }
            const int end = inWrite_ > inRead_ ? inWrite_ : inLast_ + 1;
            const std::uint8_t* p = inData_ + inRead_;
            const std::uint8_t* const stop = inData_ + end;
            int m = matched;
            int c = 0;
            while (p < stop) {
                c = *p++ + 1;
                const int next = findEntry(chains_, pairKey(m, c), freeSlot_);
                if (next == 0) {
                    break;
                }
                m = next;
                c = 0;
            }
            matched = m;
            const int consumed = static_cast<int>(p - inData_);
            inRead_ = consumed > inLast_ ? 0 : consumed;
            if (c != 0) {
                return c;
            }
        }
    }

    Taken takeEntry() {
        const Taken taken = takeFreeOrOldest(links_, freeHead_);
        if (!taken.fromFreeList) {
            const Entry& old = entries_[taken.entry];
            if (old.symbol != 0) {
                removeEntry(chains_, taken.entry);
            }
            dropFromParent(links_, old.prefix);
        }
        return taken;
    }

    void handBackAtEnd(const Taken& taken) {
        handBack(links_, freeHead_, taken);
        const Entry& old = entries_[taken.entry];
        if (!taken.fromFreeList && old.symbol != 0) {
            insertEntry(chains_, pairKey(old.prefix, old.symbol), taken.entry);
        }
    }

    bool emit(int code) {
        const int next = outWrite_ == outLast_ ? 0 : outWrite_ + 1;
        while (next == outRead_) {
            output_.writeIndex = static_cast<std::uint16_t>(outWrite_);
            if (flush_(output_) != 0) {
                return false;
            }
            outRead_ = output_.readIndex;
        }
        outCodes_[outWrite_] = static_cast<std::uint16_t>(code);
        outWrite_ = next;
        return true;
    }

    const ByteCallback& refill_;
    const CodeCallback& flush_;
    EntryTable& entries_;
    LinkTable& links_;
    ChainTable& chains_;
    std::int16_t& state_;
    ByteQueue& input_;
    CodeQueue& output_;

    int freeHead_ = 0;
    std::uint32_t freeSlot_ = 0;
    const std::uint8_t* inData_ = nullptr;
    int inLast_ = 0;
    int inRead_ = 0;
    int inWrite_ = 0;
    std::uint16_t* outCodes_ = nullptr;
    int outLast_ = 0;
    int outRead_ = 0;
    int outWrite_ = 0;
};

// --- Decoder --------------------------------------------------------------

class Decoder {
public:
    Decoder(const CodeCallback& refill, const ByteCallback& flush, EntryTable& entries, LinkTable& links,
            std::int16_t& state, ByteQueue& output, CodeQueue& input)
        : refill_(refill), flush_(flush), entries_(entries), links_(links), state_(state),
          output_(output), input_(input) {
        // A root is its own string of one byte.
        for (int k = 0; k <= kLastRootCode; ++k) {
            strings_[k] = {1, static_cast<std::uint16_t>(k)};
        }
    }

    CodecResult run() {
        freeHead_ = state_;
        const CodecResult result = decode();
        state_ = static_cast<std::int16_t>(freeHead_);
        return result;
    }

private:
    CodecResult decode() {
        int pending = 0;  // the entry made in the last step, its symbol still open
        for (;;) {
            while (input_.readIndex == input_.writeIndex) {
                if (refill_(input_) != 0) {
                    return CodecResult::CodeRefillFailed;
                }
            }
            const int k = input_.codes[input_.readIndex];
            input_.readIndex = input_.readIndex == input_.last ? 0 : input_.readIndex + 1;

            const int freeHead = freeHead_;
            const Taken taken = takeEntry();
            if (!isDefined(k, freeHead, taken.entry)) {
                return CodecResult::UndefinedCode;
            }
            const CodecResult written = writeString(k, pending);
            if (written != CodecResult::Done) {
                return written;
            }
            pending = taken.entry;
            if (k == 0) {
                handBack(links_, freeHead_, taken);
                return CodecResult::Done;
            }
            giveChild(links_, k);
            addNewestLeaf(links_, taken.entry);
            entries_[taken.entry].prefix = static_cast<std::uint16_t>(k);
            strings_[taken.entry] = {static_cast<std::uint16_t>(strings_[k].length + 1), strings_[k].root};
            if (output_.atEnd) {
                return CodecResult::Done;  // the entry of this step is made: nothing to hand back
            }
        }
    }

    // A code can name the end, a root, or an entry in use. The entries in use
    // are those handed out before this step (the free list is handed out in
    // ascending order) except the one taken in this step. The encoder never
    // sends any other, and following the links of one would read records
    // that hold nothing of this stream.
    static bool isDefined(int k, int freeHead, int takenNow) {
        if (k <= kLastRootCode) {
            return true;
        }
        if (k > kLastEntry || k == takenNow) {
            return false;
        }
        return freeHead == kNoFreeEntry || k < freeHead;
    }

    // Writes the string of code k. When it fits before the output queue
    // wraps or fills, its bytes are written last to first straight into the
    // queue, following `prefix` from k down to its root.
    CodecResult writeString(int k, int pending) {
        const int length = strings_[k].length;
        if (k != 0 && length <= contiguousRoom()) {
            const int root = strings_[k].root;
            // The first byte of this string completes the last step's entry.
            entries_[pending].symbol = static_cast<std::uint16_t>(root);
            writeBackwards(k, root, length);
            return CodecResult::Done;
        }
        return writeStringInPieces(k, pending);
    }

    // Every entry on the chain of a defined code has its symbol: an entry
    // gets it in the step after its creation, before any string is written,
    // and a symbol 0 (the end) stops the decode in that same step.
    void writeBackwards(int k, int root, int length) {
        std::uint8_t* const start = output_.data + output_.writeIndex;
        std::uint8_t* out = start + length;
        for (int x = k; x > kLastRootCode; x = entries_[x].prefix) {
            *--out = static_cast<std::uint8_t>(entries_[x].symbol - 1);
        }
        *start = static_cast<std::uint8_t>(root - 1);
        const auto written = static_cast<std::uint16_t>(output_.writeIndex + length);
        output_.writeIndex = written > output_.last ? 0 : written;
    }

    // Writes the string of code k byte by byte, flushing as the queue fills.
    // Its entries are found from k down to its root through `prefix`; each
    // link is reversed on the way down and restored on the way up, so the
    // bytes come out in order without a stack.
    CodecResult writeStringInPieces(int k, int pending) {
        int above = 0;  // 0 ends the reversed chain at k
        int x = k;
        while (x > kLastRootCode) {
            const int down = entries_[x].prefix;
            entries_[x].prefix = static_cast<std::uint16_t>(above);
            above = x;
            x = down;
        }
        const int root = x;
        // The first byte of this string completes the last step's entry.
        entries_[pending].symbol = static_cast<std::uint16_t>(root);

        if (root == 0) {
            output_.atEnd = true;
        } else if (!putByte(static_cast<std::uint8_t>(root - 1))) {
            return CodecResult::FirstByteFlushFailed;
        }
        int restore = root;
        for (x = above; x != 0;) {
            const int up = entries_[x].prefix;
            entries_[x].prefix = static_cast<std::uint16_t>(restore);
            const int symbol = entries_[x].symbol;
            if (symbol == 0) {
                output_.atEnd = true;
            } else if (!putByte(static_cast<std::uint8_t>(symbol - 1))) {
                return CodecResult::LaterByteFlushFailed;
            }
            restore = x;
            x = up;
        }
        return CodecResult::Done;
    }

    // The slots that can be written from writeIndex on without wrapping and
    // without filling the queue.
    int contiguousRoom() const {
        if (output_.writeIndex >= output_.readIndex) {
            return output_.last + 1 - output_.writeIndex - (output_.readIndex == 0 ? 1 : 0);
        }
        return output_.readIndex - output_.writeIndex - 1;
    }

    bool putByte(std::uint8_t byte) {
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

    Taken takeEntry() {
        const Taken taken = takeFreeOrOldest(links_, freeHead_);
        if (!taken.fromFreeList) {
            dropFromParent(links_, entries_[taken.entry].prefix);
        }
        return taken;
    }

    const CodeCallback& refill_;
    const ByteCallback& flush_;
    EntryTable& entries_;
    LinkTable& links_;
    std::int16_t& state_;
    ByteQueue& output_;
    CodeQueue& input_;
    int freeHead_ = 0;
    // The length and the first character code of each code's string, so
    // that a string is written in one pass.
    struct StringShape {
        std::uint16_t length = 0;
        std::uint16_t root = 0;
    };
    std::array<StringShape, kCodeCount> strings_{};
};

}  // namespace

void InitEncoder(LinkTable& links, ChainTable& chains, std::int16_t& state) {
    resetLinks(links, state);
    chains.slots.fill(0);
}

CodecResult Encode(const ByteCallback& refill, const CodeCallback& flush, EntryTable& entries,
                   LinkTable& links, ChainTable& chains, std::int16_t& state, ByteQueue& input,
                   CodeQueue& output) {
    return Encoder(refill, flush, entries, links, chains, state, input, output).run();
}

void InitDecoder(LinkTable& links, std::int16_t& state) {
    resetLinks(links, state);
}

CodecResult Decode(const CodeCallback& refill, const ByteCallback& flush, EntryTable& entries,
                   LinkTable& links, std::int16_t& state, ByteQueue& output, CodeQueue& input) {
    return Decoder(refill, flush, entries, links, state, output, input).run();
}

}  // namespace krimp
