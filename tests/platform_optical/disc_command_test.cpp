// The qelv-disc command on volumes made through the drive.
#include "optical_fixture.h"
#include "support/host_commands.h"

#include "platform/optical/crc32c.h"
#include "platform/optical/volume_format.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace optical_test {
namespace {

using testsupport::CommandResult;

testsupport::CommandResult runDisc(const std::string& command, const std::string& image)
{
    return testsupport::runCommand(std::string(QELV_BINARY_DIR) + "/tools/qelv-disc " + command + " '" + image + "'");
}

using DiscCommandTest = OpticalFixture;

TEST_F(DiscCommandTest, ListShowsEveryVersionWithdrawnOnesMarkedThenCapacityAndFreeSpace)
{
    const std::uint16_t date = (44 << 9) | (5 << 5) | 7, time = (13 << 11) | (45 << 5) | 5;
    ASSERT_TRUE(drive->makeDirectory({"DATA"}).ok());
    ASSERT_TRUE(writeFile({"DATA", "R.TXT"}, "one", time, date).ok());
    ASSERT_TRUE(writeFile({"DATA", "R.TXT"}, "second", time, date, platform::attr::kHidden).ok());
    ASSERT_TRUE(writeFile({"DATA", "R.TXT"}, "cut", time, date).ok());
    ASSERT_TRUE(drive->remove({"DATA", "R.TXT"}).ok());
    ASSERT_TRUE(drive->setVolumeLabel("NIGHTLY").ok());
    const std::uint64_t free = optical().volume().freeBytes();

    const CommandResult r = runDisc("list", image);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output,
              "label NIGHTLY\n"
              "\\DATA\\R.TXT [1] 3 2024-05-07 13:45:10 ---A\n"
              "\\DATA\\R.TXT [2] 6 2024-05-07 13:45:10 -H-A\n"
              "\\DATA\\R.TXT [3] 3 2024-05-07 13:45:10 ---A withdrawn\n"
              "capacity 1048576 bytes\n"
              "free " +
                  std::to_string(free) + " bytes\n");
}

// Check reads every version's data to the end, names each damaged one by
// path and number with where its data lies, and counts them.
TEST_F(DiscCommandTest, CheckNamesEveryDamagedVersion)
{
    ASSERT_TRUE(drive->makeDirectory({"DOCS"}).ok());
    const std::uint64_t first = optical().volume().end();
    ASSERT_TRUE(writeFile({"DOCS", "A.TXT"}, "alpha").ok());
    ASSERT_TRUE(writeFile({"B.TXT"}, "bravo").ok());
    const std::uint64_t last = optical().volume().end();
    ASSERT_TRUE(writeFile({"B.TXT"}, "bravo two").ok());
    drive.reset();
    CommandResult r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, image + ": 3 versions, 0 damaged, " + std::to_string(std::filesystem::file_size(image)) +
                            " bytes read\n");

    // Flipped bytes in the data of the first and the last version: only the
    // check reads data, and finds both.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::uint64_t data : {first, last}) {
        f.seekp(static_cast<std::streamoff>(data + platform::optical::format::kRecordHeaderSize + 1));
        f.put('X');
    }
    f.close();
    r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 1);
    for (const std::string& said :
         std::vector<std::string>{"\\DOCS\\A.TXT[1]: data damaged at byte " + std::to_string(first),
                                  "\\B.TXT[2]: data damaged at byte " + std::to_string(last), "3 versions, 2 damaged"})
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n" << r.output;
    EXPECT_EQ(r.output.find("B.TXT[1]"), std::string::npos) << r.output;

    EXPECT_EQ(runDisc("check", folder + "/none.vol").exitCode, 1);
}

// Zero bytes after the last record (an image padded to whole sectors, as a
// burned disc is, or made sparse) hold nothing: check finds the disc sound.
// A record cut short is a torn tail, which check names.
TEST_F(DiscCommandTest, CheckTakesZerosAfterTheLastRecordForNothing)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "alpha").ok());
    drive.reset();
    const std::uintmax_t size = std::filesystem::file_size(image);
    std::filesystem::resize_file(image, (size + 2047) / 2048 * 2048 + 4096);
    CommandResult r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("torn"), std::string::npos) << r.output;

    // The last record cut short, as a crash leaves it.
    std::filesystem::resize_file(image, size - 3);
    r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("a torn tail at byte"), std::string::npos) << r.output;
}

// A damaged record header in the middle. A version 2 disc goes on to the
// next valid record: list shows every version but loses none after the
// damage, check names the version whose data header was hit, and both end
// non-zero. A version 1 disc is read as it always was, up to the damage;
// salvage finds what follows, saying it is a best effort.
TEST_F(DiscCommandTest, ADamagedHeaderInTheMiddleCostsOnlyWhatItHolds)
{
    for (const std::uint32_t version : {2u, 1u}) {
        SCOPED_TRACE(version);
        makeDisc(version);
        ASSERT_TRUE(writeFile({"A.TXT"}, "alpha").ok());
        const std::uint64_t damaged = optical().volume().end();
        ASSERT_TRUE(writeFile({"B.TXT"}, "bravo").ok());
        ASSERT_TRUE(writeFile({"C.TXT"}, "charlie").ok());
        drive.reset();
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(damaged + 4));
        f.put('\x55');
        f.close();

        const std::string at = std::to_string(damaged);
        const CommandResult listed = runDisc("list", image);
        EXPECT_EQ(listed.exitCode, 1);
        EXPECT_NE(listed.output.find("\\A.TXT [1]"), std::string::npos) << listed.output;
        CommandResult r = runDisc("salvage", image);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find("\\C.TXT [1]"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("best effort") != std::string::npos, version == 1) << r.output;
        r = runDisc("check", image);
        if (version == 2) {
            EXPECT_NE(listed.output.find("\\C.TXT [1]"), std::string::npos) << listed.output;
            EXPECT_NE(listed.output.find("the disc is damaged at bytes " + at + " to "), std::string::npos)
                << listed.output;
            EXPECT_NE(r.output.find("\\B.TXT[1]: data damaged at byte " + at), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("3 versions, 1 damaged"), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(listed.output.find("\\B.TXT"), std::string::npos) << listed.output;
            EXPECT_NE(listed.output.find("the disc is damaged at byte " + at +
                                         " (bad record header): what was written after it cannot be read"),
                      std::string::npos)
                << listed.output;
            EXPECT_NE(r.output.find("damaged at bytes " + at + " to "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("1 versions, 0 damaged"), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.exitCode, 1);
    }
}

TEST_F(DiscCommandTest, ListShowsControlCharactersOfNamesAsCodes)
{
    ASSERT_TRUE(writeFile({"\x1B]0;title\x07\x1B[2J\xC2\x9B"
                           "caf\xC3\xA9\xFF"},
                          "x")
                    .ok());
    ASSERT_TRUE(drive->setVolumeLabel("\x1B[31mRED").ok());
    drive.reset();
    const CommandResult r = runDisc("list", image);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("label \\x1B[31mRED\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\\\\x1B]0;title\\x07\\x1B[2J\\xC2\\x9Bcaf\xC3\xA9\\xFF [1] 1 "), std::string::npos)
        << r.output;
}

TEST_F(DiscCommandTest, OnlyARegularFileIsOpenedAsAVolume)
{
    drive.reset();
    const std::string pipe = folder + "/pipe.vol";
    // Opening a pipe for reading normally blocks until a writer appears, so a command that opened
    // it plainly would hang this test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* command : {"list", "check"}) {
        CommandResult r = runDisc(command, folder + "/none.vol");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "qelv-disc: " + folder + "/none.vol: no such file\n");
        r = runDisc(command, pipe);  // would wait for a writer
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "qelv-disc: " + pipe + ": not a regular file\n");
    }
}

// A version record whose size, added to its data's place, wraps around
// 2^64 to its own offset: a version larger than the disc.
TEST_F(DiscCommandTest, AVersionLargerThanTheDiscIsRefused)
{
    ASSERT_TRUE(writeFile({"GOOD.TXT"}, "good").ok());
    const std::uint64_t offset = optical().volume().end();
    platform::optical::format::VersionRecord huge;
    huge.path = {"HUGE.BIN"};
    huge.number = 1;
    huge.dataOffset = 1024;
    huge.size = ~std::uint64_t{0} - 1024 - platform::optical::format::kRecordHeaderSize + 1 + offset;
    const platform::optical::format::DiscFormat disc = optical().volume().discFormat();
    drive.reset();
    namespace format = platform::optical::format;
    const std::vector<std::uint8_t> payload = format::encodePayload(huge);
    const format::RecordHeaderBytes header = format::encodeRecordHeader(
        disc, {format::RecordType::Version, payload.size(), platform::optical::crc32c(payload)}, offset);
    std::ofstream f(image, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(header.bytes.data()), static_cast<std::streamsize>(header.size));
    f.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    f.close();
    const CommandResult r = runDisc("list", image);
    EXPECT_NE(r.output.find("\\GOOD.TXT [1] 4 "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("HUGE.BIN"), std::string::npos) << r.output;
    EXPECT_EQ(runDisc("check", image).exitCode, 1);
}

}  // namespace
}  // namespace optical_test
