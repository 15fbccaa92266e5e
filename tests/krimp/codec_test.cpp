// The codec on its own: codes for byte streams, bytes for code streams, the
// dictionary once full, callback failures and codes the encoder cannot send.
#include "krimp/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace krimp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint16_t>;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Runs one encode in the given tables through queues of the given
// capacities, feeding the input in pieces of `piece` bytes (so refills
// happen mid-match).
Codes encodeWith(CodecTables& tables, const Bytes& input, std::uint16_t byteLast = 1023, std::uint16_t codeLast = 511,
                 std::size_t piece = 1000)
{
    Bytes area(byteLast + 1);
    std::vector<std::uint16_t> slots(codeLast + 1);
    ByteQueue in{area.data(), byteLast, 0, 0, false};
    CodeQueue out{slots.data(), codeLast, 0, 0};
    std::size_t fed = 0;
    Codes codes;
    ByteCallback refill = [&](ByteQueue& q) {
        if (fed == input.size()) {
            q.atEnd = true;
            return 0;
        }
        for (std::size_t n = 0; n < piece && fed < input.size(); ++n) {
            std::uint16_t next = q.writeIndex == q.last ? 0 : q.writeIndex + 1;
            if (next == q.readIndex) {
                break;
            }
            q.data[q.writeIndex] = input[fed++];
            q.writeIndex = next;
        }
        return 0;
    };
    CodeCallback flush = [&](CodeQueue& q) {
        while (q.readIndex != q.writeIndex) {
            codes.push_back(q.codes[q.readIndex]);
            q.readIndex = q.readIndex == q.last ? 0 : q.readIndex + 1;
        }
        return 0;
    };
    InitEncoder(tables.links, tables.chains, tables.state);
    EXPECT_EQ(Encode(refill, flush, tables.links, tables.chains, tables.state, in, out), CodecResult::Done);
    flush(out);
    return codes;
}

Codes encodeAll(const Bytes& input, std::uint16_t byteLast = 1023, std::uint16_t codeLast = 511,
                std::size_t piece = 1000)
{
    auto tables = std::make_unique<CodecTables>();
    return encodeWith(*tables, input, byteLast, codeLast, piece);
}

struct Decoded {
    CodecResult result;
    Bytes bytes;
};

// Decodes in the given tables through queues of the given capacities; the
// byte flush fails after `flushes` successful calls (never when negative).
Decoded decodeWith(CodecTables& tables, const Codes& codes, std::uint16_t byteLast = 1023, std::uint16_t codeLast = 511,
                   int flushes = -1)
{
    Bytes area(byteLast + 1);
    std::vector<std::uint16_t> slots(codeLast + 1);
    ByteQueue out{area.data(), byteLast, 0, 0, false};
    CodeQueue in{slots.data(), codeLast, 0, 0};
    std::size_t fed = 0;
    Decoded decoded;
    CodeCallback refill = [&](CodeQueue& q) {
        if (fed == codes.size()) {
            return -1;
        }
        for (;;) {
            std::uint16_t next = q.writeIndex == q.last ? 0 : q.writeIndex + 1;
            if (next == q.readIndex || fed == codes.size()) {
                return 0;
            }
            q.codes[q.writeIndex] = codes[fed++];
            q.writeIndex = next;
        }
    };
    ByteCallback flush = [&](ByteQueue& q) {
        if (flushes-- == 0) {
            return -1;
        }
        while (q.readIndex != q.writeIndex) {
            decoded.bytes.push_back(q.data[q.readIndex]);
            q.readIndex = q.readIndex == q.last ? 0 : q.readIndex + 1;
        }
        return 0;
    };
    InitDecoder(tables.links, tables.state);
    decoded.result = Decode(refill, flush, tables.entries, tables.links, tables.state, out, in);
    flushes = -1;
    flush(out);
    return decoded;
}

Decoded decodeAll(const Codes& codes, std::uint16_t byteLast = 1023, std::uint16_t codeLast = 511, int flushes = -1)
{
    auto tables = std::make_unique<CodecTables>();
    return decodeWith(*tables, codes, byteLast, codeLast, flushes);
}

Codes withEnd(Codes codes)
{
    codes.push_back(0);
    return codes;
}

struct Example {
    const char* name;
    Bytes input;
    Codes codes;
};

TEST(KrimpCodec, CodesOfSmallInputsAndTheirDecoding)
{
    const std::vector<Example> examples = {
        {"empty", {}, {}},
        {"one byte", bytesOf("A"), {66}},
        {"four a", bytesOf("aaaa"), {98, 257, 98}},
        {"seven a", bytesOf("aaaaaaa"), {98, 257, 258, 98}},
        // 259 is sent in the step right after the one that made it.
        {"abab abab", bytesOf("abababab"), {98, 99, 257, 259, 99}},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(encodeAll(example.input), example.codes);
        const Decoded decoded = decodeAll(withEnd(example.codes));
        EXPECT_EQ(decoded.result, CodecResult::Done);
        EXPECT_EQ(decoded.bytes, example.input);
    }
}

TEST(KrimpCodec, DecodingStopsAtTheFirstEndCode)
{
    const Decoded decoded = decodeAll({66, 0, 67, 0});
    EXPECT_EQ(decoded.result, CodecResult::Done);
    EXPECT_EQ(decoded.bytes, bytesOf("A"));
}

// The bytes of one value that make every entry, one chain of them: the
// first code covers one byte, the last 3839.
std::size_t chainOfAllEntries()
{
    return static_cast<std::size_t>(kEntryCount) * (kEntryCount + 1) / 2;
}

// A run of one byte value builds a single chain. Once all 3839 entries are in
// use, entry 4095 is the only leaf: every further step evicts it, emits 4094
// (a run of 3839 bytes) and makes 4095 again.
TEST(KrimpCodec, FullDictionaryRunOfOneByteEmits4094)
{
    const std::size_t chain = chainOfAllEntries();
    const std::size_t extraSteps = 5;
    Bytes input(chain + extraSteps * kEntryCount, 'x');
    const Codes codes = encodeAll(input);
    ASSERT_EQ(codes.size(), kEntryCount + extraSteps);
    EXPECT_EQ(codes[0], 'x' + 1);
    for (int i = 1; i < kEntryCount; ++i) {
        ASSERT_EQ(codes[i], kFirstEntry + i - 1) << i;
    }
    for (std::size_t i = kEntryCount; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i], 4094) << i;
    }
    const Decoded decoded = decodeAll(withEnd(codes));
    EXPECT_EQ(decoded.result, CodecResult::Done);
    EXPECT_EQ(decoded.bytes, input);
}

Bytes variedData(std::size_t size, unsigned seed)
{
    // Words from a small vocabulary, runs and noise: enough repetition to fill
    // the dictionary and enough change to keep evicting.
    std::mt19937 random(seed);
    const std::vector<std::string> words = {"backup ", "retrieve ", "the ", "disk ", "optical ",  "\r\n",
                                            "KRIMP ",  "file ",     "0000", "    ",  "diskette ", "A:\\"};
    Bytes data;
    while (data.size() < size) {
        switch (random() % 4) {
        case 0: data.insert(data.end(), random() % 300, static_cast<std::uint8_t>(random())); break;
        case 1:
            for (int n = random() % 50; n > 0; --n) {
                data.push_back(static_cast<std::uint8_t>(random()));
            }
            break;
        default:
            for (int n = random() % 40; n > 0; --n) {
                const std::string& w = words[random() % words.size()];
                data.insert(data.end(), w.begin(), w.end());
            }
        }
    }
    data.resize(size);
    return data;
}

// Queues of every size, down to a few slots, must give the same codes and
// the same bytes: refills and flushes fall inside matches and strings.
TEST(KrimpCodec, QueueSizesDoNotChangeCodesOrBytes)
{
    const Bytes input = variedData(300000, 7);
    const Codes reference = encodeAll(input);
    const Decoded decoded = decodeAll(withEnd(reference));
    ASSERT_EQ(decoded.result, CodecResult::Done);
    ASSERT_EQ(decoded.bytes, input);
    struct Sizes {
        std::uint16_t byteLast, codeLast;
        std::size_t piece;
    };
    for (const Sizes s : {Sizes{1, 1, 1}, Sizes{2, 2, 1}, Sizes{6, 3, 5}, Sizes{100, 17, 37}, Sizes{1023, 511, 1023}}) {
        SCOPED_TRACE(testing::Message() << s.byteLast << "/" << s.codeLast << "/" << s.piece);
        EXPECT_EQ(encodeAll(input, s.byteLast, s.codeLast, s.piece), reference);
        const Decoded small = decodeAll(withEnd(reference), s.byteLast, s.codeLast);
        EXPECT_EQ(small.result, CodecResult::Done);
        EXPECT_EQ(small.bytes, input);
    }
}

// The encoder in its plainest form: hash chains walked entry by entry, the
// leaf list and child counts in one table of links, an entry taken before
// each match and handed back at the end. The codec's lookup is laid out for
// speed; whatever the layout, its codes must be these.
class PlainEncoder {
public:
    Codes encode(const Bytes& input)
    {
        for (int k = 0; k < kCodeCount; ++k) {
            next_[k] =
                static_cast<std::int16_t>(k >= kFirstEntry && k < kLastEntry ? k + 1 : (k == kLastEntry ? -1 : 0));
            back_[k] = static_cast<std::int16_t>(k == 0 ? 0 : -1);
        }
        int freeHead = kFirstEntry;
        std::size_t at = 0;
        const auto read = [&] { return at < input.size() ? input[at++] + 1 : 0; };
        Codes codes;
        int c = read();
        while (c != 0) {
            int e = 0;
            const bool fresh = freeHead != kNoFreeEntry;
            if (fresh) {
                e = freeHead;
                freeHead = next_[e];
            } else {
                e = back_[0];
                unlink(e);
                removeFromChain(e);
                if (++back_[prefix_[e]] == 0) {
                    addNewest(prefix_[e]);
                }
            }
            int h = c;
            for (;;) {
                c = read();
                const int found = c == 0 ? 0 : find(h, c);
                if (found == 0) {
                    break;
                }
                h = found;
            }
            if (c != 0) {
                if (back_[h] < 0) {
                    --back_[h];
                } else {
                    unlink(h);
                    back_[h] = -1;
                }
                addNewest(e);
                prefix_[e] = static_cast<std::uint16_t>(h);
                symbol_[e] = static_cast<std::uint16_t>(c);
                link_[e] = head_[chainOf(h, c)];
                head_[chainOf(h, c)] = static_cast<std::uint16_t>(e);
            } else if (fresh) {
                next_[e] = static_cast<std::int16_t>(freeHead);
                freeHead = e;
            }
            // An evicted entry handed back at the end would need its place
            // again; nothing reads the tables after the last code.
            codes.push_back(static_cast<std::uint16_t>(h));
        }
        return codes;
    }

private:
    static int chainOf(int prefix, int charCode) { return (prefix ^ (charCode * 0x9E5)) & 0xFFF; }

    int find(int prefix, int charCode) const
    {
        for (int e = head_[chainOf(prefix, charCode)]; e != 0; e = link_[e]) {
            if (prefix_[e] == prefix && symbol_[e] == charCode) {
                return e;
            }
        }
        return 0;
    }

    void removeFromChain(int e)
    {
        std::uint16_t* at = &head_[chainOf(prefix_[e], symbol_[e])];
        while (*at != e) {
            at = &link_[*at];
        }
        *at = link_[e];
    }

    void unlink(int leaf)
    {
        back_[next_[leaf]] = back_[leaf];
        next_[back_[leaf]] = next_[leaf];
    }

    void addNewest(int leaf)
    {
        next_[leaf] = next_[0];
        back_[leaf] = 0;
        back_[next_[0]] = static_cast<std::int16_t>(leaf);
        next_[0] = static_cast<std::int16_t>(leaf);
    }

    std::array<std::uint16_t, kCodeCount> prefix_{}, symbol_{}, head_{}, link_{};
    std::array<std::int16_t, kCodeCount> next_{}, back_{};
};

// The driver keeps one set of tables for a whole run, encoding and decoding
// file after file: what one file leaves in them must not change the codes of
// the next.
TEST(KrimpCodec, TablesKeptFromFileToFileGiveTheSameCodes)
{
    auto tables = std::make_unique<CodecTables>();
    const Bytes first = variedData(300000, 5);
    const Bytes second = variedData(300000, 6);
    const Codes firstCodes = encodeWith(*tables, first);
    EXPECT_EQ(decodeWith(*tables, withEnd(firstCodes)).bytes, first);
    EXPECT_EQ(encodeWith(*tables, second), encodeAll(second));
    EXPECT_EQ(encodeWith(*tables, first), firstCodes);
}

// Text, long runs, noise and their mixtures, each long enough to fill the
// dictionary many times over.
TEST(KrimpCodec, CodesAreThoseOfThePlainEncoder)
{
    std::mt19937 random(11);
    Bytes noise(400000);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    Bytes fewSymbols(400000);
    for (auto& byte : fewSymbols) {
        byte = static_cast<std::uint8_t>('a' + random() % 3);
    }
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"varied", variedData(1500000, 3)},
        {"noise", noise},
        {"three letters", fewSymbols},
        {"one run", Bytes(chainOfAllEntries() + 20000, 'x')},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        auto plain = std::make_unique<PlainEncoder>();
        const Codes codes = encodeAll(input);
        EXPECT_EQ(codes, plain->encode(input));
        const Decoded decoded = decodeAll(withEnd(codes));
        EXPECT_EQ(decoded.result, CodecResult::Done);
        EXPECT_TRUE(decoded.bytes == input);
    }
}

// Runs Encode over a refill that supplies `pieces` one after the other and
// then fails (or, with endAfter, reports the end), and a flush that takes
// `flushes` batches of codes and then fails.
CodecResult encodeWithFailures(const std::vector<std::string>& pieces, bool endAfter, int flushes)
{
    auto tables = std::make_unique<CodecTables>();
    Bytes area(64);
    std::vector<std::uint16_t> slots(2);
    ByteQueue in{area.data(), 63, 0, 0, false};
    CodeQueue out{slots.data(), 1, 0, 0};
    std::size_t next = 0;
    const ByteCallback refill = [&](ByteQueue& q) {
        if (next == pieces.size()) {
            q.atEnd = endAfter;
            return endAfter ? 0 : -1;
        }
        const std::string& piece = pieces[next++];
        std::copy(piece.begin(), piece.end(), q.data);
        q.readIndex = 0;
        q.writeIndex = static_cast<std::uint16_t>(piece.size());
        return 0;
    };
    const CodeCallback flush = [&](CodeQueue& q) {
        if (flushes-- == 0) {
            return -1;
        }
        q.readIndex = q.writeIndex;
        return 0;
    };
    InitEncoder(tables->links, tables->chains, tables->state);
    return Encode(refill, flush, tables->links, tables->chains, tables->state, in, out);
}

TEST(KrimpCodec, CallbackFailuresEndTheCallWithTheirCodes)
{
    EXPECT_EQ(encodeWithFailures({}, false, 99), CodecResult::FirstReadFailed);
    EXPECT_EQ(encodeWithFailures({"ab"}, false, 99), CodecResult::LaterReadFailed);
    // The code queue holds one code: the second needs a flush.
    EXPECT_EQ(encodeWithFailures({"abc"}, true, 0), CodecResult::CodeFlushFailed);
    EXPECT_EQ(encodeWithFailures({"abc"}, true, 99), CodecResult::Done);

    // Decoder: the byte queue holds one byte, so each later byte needs a flush.
    EXPECT_EQ(decodeAll({66, 67}).result, CodecResult::CodeRefillFailed);
    EXPECT_EQ(decodeAll({66, 67, 0}, 1, 511, 0).result, CodecResult::FirstByteFlushFailed);
    EXPECT_EQ(decodeAll({98, 257, 0}, 1, 511, 1).result, CodecResult::LaterByteFlushFailed);
    EXPECT_EQ(decodeAll({98, 257, 0}, 1, 511).bytes, bytesOf("aaa"));
}

// Codes that name an entry not made yet, or the entry taken in the same step,
// cannot come from the encoder: the decode ends with an error of its own.
TEST(KrimpCodec, UndefinedCodesEndTheDecode)
{
    const std::vector<std::pair<const char*, Codes>> cases = {
        {"entry not made yet", {66, 300, 0}},
        {"entry taken in this step", {66, 258, 0}},
        {"first code an entry", {257, 0}},
        {"beyond twelve bits", {66, 5000, 0}},
    };
    for (const auto& [name, codes] : cases) {
        SCOPED_TRACE(name);
        const Decoded decoded = decodeAll(codes);
        EXPECT_EQ(decoded.result, CodecResult::UndefinedCode);
    }
    // The pending entry itself is defined: 98, 257 is "aaa".
    EXPECT_EQ(decodeAll({98, 257, 0}).bytes, bytesOf("aaa"));
}

// Once the dictionary is full, the entry evicted at the start of a step is
// the one taken: a code naming it must be refused too.
TEST(KrimpCodec, EvictedEntryCannotBeNamedInItsOwnStep)
{
    const std::size_t chain = chainOfAllEntries();
    Codes codes = encodeAll(Bytes(chain, 'x'));
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kEntryCount));
    // The next step evicts 4095, the only leaf, and takes it.
    codes.push_back(4095);
    codes.push_back(0);
    EXPECT_EQ(decodeAll(codes).result, CodecResult::UndefinedCode);
}

}  // namespace
}  // namespace krimp
