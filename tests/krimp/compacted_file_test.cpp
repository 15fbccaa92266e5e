// The compacted-file format and the buffered layer, through the driver on
// files in memory: the bytes of small files, windows and buffers of every
// alignment, cut and damaged files, the full disk and the memory limits.
#include "krimp_support.h"

#include <gtest/gtest.h>

#include <random>

namespace krimp::test {
namespace {

constexpr FileStamp kStamp{0x5A6B, 0x4C21};

Bytes header(FileStamp stamp)
{
    return {0x06,
            0xFF,
            static_cast<std::uint8_t>(stamp.time),
            static_cast<std::uint8_t>(stamp.time >> 8),
            static_cast<std::uint8_t>(stamp.date),
            static_cast<std::uint8_t>(stamp.date >> 8)};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KrimpFormat, SmallFilesGiveTheseBytes)
{
    struct Case {
        const char* name;
        Bytes plain;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, {0x00, 0x00, 0x00}},
        {"one byte", bytesOf("A"), {0x04, 0x20, 0x00}},
        {"abababab", bytesOf("abababab"), {0x06, 0x20, 0x63, 0x10, 0x11, 0x03, 0x06, 0x30, 0x00}},
        // An even number of codec codes (98, 98) ends with a triple 00 00 00;
        // an odd number (98, 257, 98) with a triple whose second code is 0.
        {"even count", bytesOf("aa"), {0x06, 0x20, 0x62, 0x00, 0x00, 0x00}},
        {"odd count", bytesOf("aaaa"), {0x06, 0x21, 0x01, 0x06, 0x20, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHost host;
        Workspace space;
        host.files["in"] = {c.plain, kStamp};
        const Outcome encoded = krimp(host, space, {"in", "out", "/c"});
        EXPECT_EQ(encoded.processed, 1);
        EXPECT_EQ(encoded.job, 0);
        EXPECT_EQ(host.files["out"].bytes, concat(header(kStamp), c.stream));
        EXPECT_EQ(host.files["out"].stamp, kStamp);

        host.files["out"].stamp = {};
        const Outcome decoded = krimp(host, space, {"out", "back", "/c"});
        EXPECT_EQ(decoded.job, 0);
        EXPECT_EQ(host.files["back"].bytes, c.plain);
        EXPECT_EQ(host.files["back"].stamp, kStamp);  // from the header, not from the file
        EXPECT_EQ(host.errors, "");
    }
}

// The read buffer is refilled in blocks of its capacity and handed out in
// windows; triples cross both. Every buffer size the allocation can end up
// with shifts the crossings, and direction detection or /d moves the start.
TEST(KrimpFormat, RoundTripsAcrossWindowsWithEveryBufferSize)
{
    const Bytes plain = machineData(400 * 1024);
    const std::uint64_t areas = sizeof(WorkAreas);
    struct Budget {
        const char* name;
        std::uint64_t memory;
    };
    // The budget is never given back, so each size below is the one the
    // halving reaches: a read buffer, then its block split in two.
    for (const Budget b :
         {Budget{"20480 each", areas + 40960}, Budget{"10240 each", areas + 20480}, Budget{"5120 each", areas + 10240},
          Budget{"2560 each", areas + 5120}, Budget{"1280 each", areas + 2560}}) {
        for (const char* direction : {"/d", "/x"}) {
            SCOPED_TRACE(testing::Message() << b.name << " " << direction);
            MemoryHost host;
            host.memoryLeft = b.memory;
            Workspace space;
            host.files["in"] = {plain, kStamp};
            ASSERT_EQ(krimp(host, space, {"in", "out", "/c", "/e"}).job, 0);
            ASSERT_EQ(krimp(host, space, {"out", "back", "/c", direction}).job, 0);
            EXPECT_TRUE(host.files["back"].bytes == plain);
        }
    }
}

TEST(KrimpFormat, TooLittleMemoryEndsTheOperation)
{
    struct Case {
        std::uint64_t memory;
        const char* message;
    };
    for (const Case c : {Case{1000, "Memory full - exit program immediately."},
                         Case{sizeof(WorkAreas) + 1279, "No memory for krimp option"},
                         // 1280 for the read buffer, too little to split, no fallback.
                         Case{sizeof(WorkAreas) + 2559, "No memory for krimp option"}}) {
        MemoryHost host;
        host.memoryLeft = c.memory;
        Workspace space;
        host.files["in"] = {bytesOf("some text"), kStamp};
        try {
            krimp(host, space, {"in", "out", "/c"});
            ADD_FAILURE() << "went on with " << c.memory << " bytes";
        } catch (const MemoryHost::Ended& ended) {
            EXPECT_STREQ(ended.what(), c.message);
        }
    }
}

Bytes compacted(const Bytes& plain)
{
    MemoryHost host;
    Workspace space;
    host.files["in"] = {plain, kStamp};
    krimp(host, space, {"in", "out", "/c", "/e"});
    return host.files["out"].bytes;
}

bool isPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A compacted file that lost its end: every byte that can be restored is
// restored, and the decode reports the cut instead of passing for complete.
// Only the last byte of a final triple 00 00 00 can go unnoticed: it holds
// nothing but the second end code.
TEST(KrimpFormat, CutFileRestoresWhatItHoldsAndFails)
{
    const Bytes plain = machineData(200 * 1024);
    const Bytes whole = compacted(plain);
    const bool endsWithTwoEndCodes = whole[whole.size() - 3] == 0 && whole[whole.size() - 2] == 0;
    for (const std::size_t lost : {1, 2, 3, 4, 5, 6, 1000, 30000}) {
        SCOPED_TRACE(lost);
        MemoryHost host;
        Workspace space;
        host.files["cut"] = {Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(lost)), kStamp};
        const Outcome run = krimp(host, space, {"cut", "back", "/c"});
        EXPECT_EQ(run.processed, 1);
        const Bytes& back = host.files["back"].bytes;
        if (lost == 1 && endsWithTwoEndCodes) {
            EXPECT_EQ(run.job, 0);
            EXPECT_TRUE(back == plain);
            continue;
        }
        EXPECT_EQ(run.job, 1001);
        EXPECT_EQ(host.errors, "I/O error 201 occured during processing\n");
        EXPECT_TRUE(isPrefix(back, plain));
        // Each lost triple costs at most two strings of 3840 bytes.
        EXPECT_GE(back.size() + (lost / 3 + 2) * 2 * 3840, plain.size());
    }
}

TEST(KrimpFormat, HeaderOnlyFileIsAnEmptyFile)
{
    MemoryHost host;
    Workspace space;
    host.files["in"] = {header(kStamp), {}};
    const Outcome run = krimp(host, space, {"in", "out", "/c"});
    EXPECT_EQ(run.job, 0);
    EXPECT_TRUE(host.files["out"].bytes.empty());
    EXPECT_EQ(host.files["out"].stamp, kStamp);
}

TEST(KrimpFormat, DamagedStreamsEndWithAnError)
{
    struct Case {
        const char* name;
        Bytes stream;
        const char* errors;
    };
    const std::vector<Case> cases = {
        {"entry never made", {0xFF, 0xF0, 0x00}, "I/O error 204 occured during processing\n"},
        {"later entry not made yet", {0x04, 0x21, 0x2C, 0x00, 0x00, 0x00}, "I/O error 204 occured during processing\n"},
        {"no end code", {0x04, 0x20, 0x43}, "I/O error 201 occured during processing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHost host;
        Workspace space;
        host.files["in"] = {concat(header(kStamp), c.stream), {}};
        const Outcome run = krimp(host, space, {"in", "out", "/c"});
        EXPECT_EQ(run.job, 1001);
        EXPECT_EQ(host.errors, c.errors);
    }
}

Bytes randomBytes(std::size_t size)
{
    std::mt19937 random(5);
    Bytes data(size);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    return data;
}

TEST(KrimpDiskFull, GivingUpDeletesTheOutputAndAnswersZero)
{
    MemoryHost host;
    Workspace space;
    host.files["in"] = {machineData(300 * 1024), kStamp};
    host.spaceLeft = 50000;
    const Outcome run = krimp(host, space, {"in", "A:\\OUT", "/c", "/r"});
    EXPECT_EQ(run.processed, 0);
    EXPECT_EQ(host.files.count("A:\\OUT"), 0u);
    EXPECT_EQ(host.spaceLeft, 50000u);
    EXPECT_EQ(host.diskFullCalls, std::vector<std::string>{"A:\\OUT"});
}

TEST(KrimpDiskFull, AnotherDisketteRedoesTheWholeFile)
{
    MemoryHost host;
    Workspace space;
    const Bytes plain = machineData(300 * 1024);
    host.files["in"] = {plain, kStamp};
    host.spaceLeft = 50000;
    host.onDiskFull = [](MemoryHost& h, const std::string&) {
        h.spaceLeft = 10'000'000;  // a fresh diskette
        return 1;
    };
    const Outcome run = krimp(host, space, {"in", "out", "/c"});
    EXPECT_EQ(run.processed, 1);
    EXPECT_EQ(run.job, 0);
    EXPECT_EQ(host.touches, 1);
    EXPECT_EQ(host.diskFullCalls.size(), 1u);
    const Bytes output = host.files["out"].bytes;
    EXPECT_EQ(output, compacted(plain));
    ASSERT_EQ(krimp(host, space, {"out", "back", "/c"}).job, 0);
    EXPECT_TRUE(host.files["back"].bytes == plain);
}

// Random bytes grow by half when compacted: once the first block has been
// written, the projection sees that the file will not fit long before the
// disk is actually full.
TEST(KrimpDiskFull, ProjectionGivesUpBeforeTheDiskIsFull)
{
    MemoryHost host;
    Workspace space;
    host.files["in"] = {randomBytes(1'000'000), kStamp};
    host.spaceLeft = 1'000'000;
    EXPECT_EQ(krimp(host, space, {"in", "out", "/c"}).processed, 0);
    EXPECT_EQ(host.diskFullCalls.size(), 1u);
    EXPECT_EQ(host.shortWrites, 0);
    EXPECT_EQ(host.files.count("out"), 0u);

    // With room for the whole output the same file goes through.
    host.spaceLeft = 1'600'000;
    EXPECT_EQ(krimp(host, space, {"in", "out", "/c"}).job, 0);
}

TEST(KrimpDiskFull, DecodingOntoAFullDiskGivesUpToo)
{
    MemoryHost host;
    Workspace space;
    const Bytes plain = machineData(300 * 1024);
    host.files["in"] = {compacted(plain), kStamp};
    host.spaceLeft = host.files["in"].bytes.size() + 100000;
    const Outcome run = krimp(host, space, {"in", "out", "/c"});
    EXPECT_EQ(run.processed, 0);
    EXPECT_EQ(host.files.count("out"), 0u);
}

}  // namespace
}  // namespace krimp::test
