// The driver: its arguments and messages, the choice of direction, the
// files it cannot open or make, the jobs' failures, and a round trip of
// several megabytes of this machine's own files.
#include "krimp_support.h"

#include <gtest/gtest.h>

namespace krimp::test {
namespace {

// The bytes of each half differ, so a header that wrote them in the wrong order or swapped the
// halves would not compare equal.
constexpr FileStamp kStamp{0x1234, 0x2A57};

// The words as typed and the whole text expected on the error stream, trailing line ends included.
struct Refusal {
    std::vector<std::string> words;
    const char* message;
};

TEST(KrimpDriver, RefusedArgumentsSayWhyAndEndTheProgram)
{
    const std::vector<Refusal> cases = {
        {{"/R", "in", "out"}, "ILLEGAL flag /R\n\n"},
        {{"in", "/q", "out"}, "ILLEGAL flag /q\n\n"},
        {{"/", "in", "out"}, "ILLEGAL flag /\n\n"},
        {{"in", "out", "more"}, "INVALID arguement list, too many files\n\n"},
        {{"in"}, "INVALID arguement list two files not given\n\n"},
        {{}, "INVALID arguement list two files not given\n\n"},
        {{"/e", "/u", "in", "out"}, "ERROR, both encode and decode flag given\n\n"},
        // The checks run in this order: flags and a third name as they come.
        {{"in", "out", "more", "/q"}, "INVALID arguement list, too many files\n\n"},
        {{"/e", "/d", "in", "/q"}, "ILLEGAL flag /q\n\n"},
        {{"in", "old"}, "Output file exists, specify /r (for replace)\n"},
        {{"/r", "in", "in"}, "Input and output are the same file\n"},
    };
    // Host and workspace are new for each case, so neither messages nor files carry over. The
    // error text is compared whole, which means a second message after the first would fail the
    // case too. In the case /e /d in /q the illegal flag wins because the clash of directions is
    // looked at only once all words have been read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        MemoryHost host;
        Workspace space;
        host.files["in"] = {bytesOf("plain text"), kStamp};
        host.files["old"] = {bytesOf("keep me"), kStamp};
        EXPECT_THROW(krimp(host, space, c.words), MemoryHost::Ended);
        EXPECT_EQ(host.errors, c.message);
        // Nothing was made and nothing was touched.
        EXPECT_EQ(host.files.size(), 2u);
        // The file count is taken before these lookups because [] would itself add an entry for a
        // name that had gone.
        EXPECT_EQ(host.files["old"].bytes, bytesOf("keep me"));
        EXPECT_EQ(host.files["in"].bytes, bytesOf("plain text"));
    }
}

TEST(KrimpDriver, FlagsCountByTheirFirstLetter)
{
    MemoryHost host;
    Workspace space;
    host.files["in"] = {bytesOf("plain text"), kStamp};
    host.files["out"] = {bytesOf("old"), kStamp};
    // /rx is /r; /f, /s and /x do nothing; after -- a word is a name.
    EXPECT_EQ(krimp(host, space, {"/rx", "/f", "/s", "/x", "/cr", "--", "in", "out"}).job, 0);
    // The ten bytes of text become 24: the six of the header and 18 more. A size of three would
    // mean that the old content was still there.
    EXPECT_EQ(host.files["out"].bytes.size(), 6u + 3 * 6);
    // A copy under a name that starts with a slash. Only the -- in the next call keeps /abs from
    // being read as a flag.
    host.files["/abs"] = host.files["out"];
    EXPECT_EQ(krimp(host, space, {"/c", "--", "/abs", "back"}).job, 0);
    EXPECT_EQ(host.files["back"].bytes, bytesOf("plain text"));
}

TEST(KrimpDriver, MessagesGoToTheErrorStreamUnlessTurnedOff)
{
    struct Case {
        std::vector<std::string> words;
        const char* errors;
    };
    const std::vector<Case> cases = {
        {{"in", "packed"}, "Compressing . . . .\n"},
        {{"packed", "out", "/r"}, "Decompressing . . .\n"},
        // The engine's call: replace, no messages.
        {{"in", "packed", "/r", "/c"}, ""},
        {{"packed", "out", "/r", "/c"}, ""},
        // Progress digits: one per refill of the code queue, then a line end.
        {{"packed", "out", "/r", "/c", "/n"}, "0\n"},
        {{"in", "packed", "/r", "/c", "/n"}, "\n"},
    };
    // One host serves all the cases, and their order matters: the first makes the packed file that
    // the second reads, and the later ones write over what the earlier ones left, which is why
    // they carry /r.
    MemoryHost host;
    Workspace space;
    host.files["in"] = {bytesOf("plain text"), kStamp};
    for (const auto& c : cases) {
        // The host adds to this text from run to run, so it is emptied before each run whose
        // messages are compared.
        host.errors.clear();
        EXPECT_EQ(krimp(host, space, c.words).job, 0);
        EXPECT_EQ(host.errors, c.errors);
    }
    // The short text needs a single refill of the code queue, which gives just the digit 0. This
    // input is large enough for at least twelve.
    host.files["big"] = {machineData(200 * 1024), kStamp};
    ASSERT_EQ(krimp(host, space, {"/c", "big", "bigpacked"}).job, 0);
    host.errors.clear();
    ASSERT_EQ(krimp(host, space, {"/c", "/n", "bigpacked", "bigout"}).job, 0);
    // The digit starts again at 0 after 9, so the eleventh and twelfth refills show 0 and 1.
    EXPECT_EQ(host.errors.substr(0, 12), "012345678901");
    EXPECT_EQ(host.errors.back(), '\n');
}

// The direction comes from the flags, or from the input's first six bytes,
// anew for every file of a run.
TEST(KrimpDriver, DirectionIsDecidedForEachFile)
{
    // Two fixed bytes, then the two halves of kStamp with the low byte first: 0x1234 is stored as
    // 34 12 and 0x2A57 as 57 2A. No data follows.
    const Bytes header = {0x06, 0xFF, 0x34, 0x12, 0x57, 0x2A};
    MemoryHost host;
    Workspace space;
    host.files["text"] = {bytesOf("plain text"), kStamp};
    // The input's own stamp is left at its default, so kStamp on the output can only have come
    // from the header bytes.
    host.files["header"] = {header, {}};
    host.files["five"] = {Bytes(header.begin(), header.begin() + 5), kStamp};

    EXPECT_EQ(krimp(host, space, {"/c", "header", "empty"}).job, 0);
    EXPECT_TRUE(host.files["empty"].bytes.empty());
    EXPECT_EQ(host.files["empty"].stamp, kStamp);

    // Five bytes are too few to be taken as compacted: they are compacted.
    EXPECT_EQ(krimp(host, space, {"/c", "five", "five.k"}).job, 0);
    // With /e the leading bytes are not consulted: a file that already looks compacted is
    // compacted once more, and a single decode below must give back these same six bytes.
    EXPECT_EQ(krimp(host, space, {"/c", "/e", "header", "header.k"}).job, 0);
    EXPECT_EQ(krimp(host, space, {"/c", "text", "text.k"}).job, 0);
    for (const char* name : {"five", "header", "text"}) {
        SCOPED_TRACE(name);
        // No direction is given here, so each .k file must be recognised by the header that the
        // runs above wrote.
        EXPECT_EQ(krimp(host, space, {"/c", std::string(name) + ".k", std::string(name) + ".back"}).job, 0);
        EXPECT_EQ(host.files[std::string(name) + ".back"].bytes, host.files[name].bytes);
    }
}

TEST(KrimpDriver, DecodeWithDirectionGivenChecksTheHeader)
{
    struct Case {
        Bytes input;
        int job;
        const char* errors;
    };
    // The length is checked before the leading bytes: 06 FF with three more bytes is refused as
    // too short, although it starts correctly. A header with nothing after it is a valid empty
    // file.
    const std::vector<Case> cases = {
        {{0x06, 0xFF, 0, 0, 0}, 1102, "input file must be at least 6 bytes long\n"},
        {{}, 1102, "input file must be at least 6 bytes long\n"},
        {bytesOf("plain text"), 1103, "This file was not encoded by KRIMPER\n"},
        {{0x06, 0xFF, 0, 0, 0, 0}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors);
        MemoryHost host;
        Workspace space;
        host.files["in"] = {c.input, kStamp};
        const Outcome run = krimp(host, space, {"/c", "/u", "in", "out"});
        // A job that fails still counts as processed. Only the job code tells failure from
        // success, whereas a file that cannot be opened or made gives a count of 0.
        EXPECT_EQ(run.processed, 1);
        EXPECT_EQ(run.job, c.job);
        EXPECT_EQ(host.errors, c.errors);
    }
}

TEST(KrimpDriver, ReadErrorsEndTheJobWithTheirCodes)
{
    struct Case {
        std::vector<std::string> words;
        std::uint64_t failAt;
        int job;
        const char* errors;
    };
    // Without a flag, a failure at the very start ends like an encode, with 101. The number in the
    // message need not be the job code: the last case prints 201 but returns 1001.
    const std::vector<Case> cases = {
        {{"/e"}, 0, 101, "I/O error 101 occured during processing\n"},
        {{}, 0, 101, "I/O error 101 occured during processing\n"},
        {{"/e"}, 30000, 102, "I/O error 102 occured during processing\n"},
        {{"/d"}, 0, 1101, "input error\n"},
        {{"/d"}, 30000, 1001, "I/O error 201 occured during processing\n"},
    };
    // The packed form must also reach past 30000 for the last case to fail midway, so the input
    // cannot be made much smaller.
    const Bytes plain = machineData(100 * 1024);
    Bytes packed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors);
        MemoryHost host;
        Workspace space;
        host.files["plain"] = {plain, kStamp};
        ASSERT_EQ(krimp(host, space, {"/c", "plain", "packed"}).job, 0);
        // Set only now, because the packing run above has to read its input without failing.
        host.readFailsAt = c.failAt;
        std::vector<std::string> words = c.words;
        // The comparison with /d is made before anything is inserted, while the words still hold
        // just the case's flags.
        words.insert(words.end(), {"/c", words == std::vector<std::string>{"/d"} ? "packed" : "plain", "out"});
        const Outcome run = krimp(host, space, words);
        EXPECT_EQ(run.processed, 1);
        EXPECT_EQ(run.job, c.job);
        EXPECT_EQ(host.errors, c.errors);
        // The partial output stays.
        EXPECT_EQ(host.files.count("out"), 1u);
    }
}

TEST(KrimpDriver, MissingInputOrUncreatableOutputLeaveEverythingAlone)
{
    MemoryHost host;
    Workspace space;
    host.files["out"] = {bytesOf("keep me"), kStamp};
    // Even with /r the existing output survives, so the input has to be opened before the output
    // is replaced.
    EXPECT_EQ(krimp(host, space, {"/c", "/r", "missing", "out"}).processed, 0);
    EXPECT_EQ(host.files["out"].bytes, bytesOf("keep me"));

    host.files["in"] = {bytesOf("plain text"), kStamp};
    host.uncreatable = {"B:\\OUT"};
    EXPECT_EQ(krimp(host, space, {"/c", "in", "B:\\OUT"}).processed, 0);
    EXPECT_EQ(host.files.count("B:\\OUT"), 0u);
}

TEST(KrimpDriver, MegabytesOfMachineFilesComeBackUnchanged)
{
    const Bytes plain = machineData(6 * 1024 * 1024);
    // machineData may return less than was asked for. With too little data the test stops here
    // instead of passing on a small sample.
    ASSERT_GT(plain.size(), 4u * 1024 * 1024) << "too few files under /usr";
    MemoryHost host;
    Workspace space;
    host.files["plain"] = {plain, kStamp};
    ASSERT_EQ(krimp(host, space, {"/c", "plain", "packed"}).job, 0);
    EXPECT_LT(host.files["packed"].bytes.size(), plain.size());
    ASSERT_EQ(krimp(host, space, {"/c", "packed", "back"}).job, 0);
    EXPECT_TRUE(host.files["back"].bytes == plain);
    EXPECT_EQ(host.files["back"].stamp, kStamp);
}

}  // namespace
}  // namespace krimp::test
