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

TEST_F(DiscCommandTest, CheckNamesTheFirstBadRecord)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "alpha").ok());
    const std::uint64_t second = optical().volume().end();
    ASSERT_TRUE(writeFile({"B.TXT"}, "bravo").ok());
    drive.reset();
    CommandResult r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // A flipped byte in B's data: only the check reads data, and finds it.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(second + platform::optical::format::kRecordHeaderSize + 1));
    f.put('X');
    f.close();
    r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("record 3 at offset " + std::to_string(second) + ": bad data checksum"), std::string::npos)
        << r.output;

    EXPECT_EQ(runDisc("check", folder + "/none.vol").exitCode, 1);
}

// A disc damaged in the middle: list shows what precedes the damage and
// says where the disc is damaged; check says the same of the first bad
// record. Both end non-zero.
TEST_F(DiscCommandTest, ADamagedDiscIsSaidToBeDamagedAndWhere)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "alpha").ok());
    const std::uint64_t damaged = optical().volume().end();
    ASSERT_TRUE(writeFile({"B.TXT"}, "bravo").ok());
    ASSERT_TRUE(writeFile({"C.TXT"}, "charlie").ok());
    drive.reset();
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(damaged + 4));
    f.put('\x55');
    f.close();

    CommandResult r = runDisc("list", image);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("\\A.TXT [1]"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\\B.TXT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the disc is damaged at byte " + std::to_string(damaged) + " (bad record header)"),
              std::string::npos)
        << r.output;
    r = runDisc("check", image);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("at offset " + std::to_string(damaged) + ": bad record header (the disc is damaged there"),
              std::string::npos)
        << r.output;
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
    drive.reset();
    namespace format = platform::optical::format;
    const std::vector<std::uint8_t> payload = format::encodePayload(huge);
    const format::RecordHeaderBytes header =
        format::encodeRecordHeader({format::RecordType::Version, payload.size(), platform::optical::crc32c(payload)});
    std::ofstream f(image, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(header.data()), header.size());
    f.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    f.close();
    const CommandResult r = runDisc("list", image);
    EXPECT_NE(r.output.find("\\GOOD.TXT [1] 4 "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("HUGE.BIN"), std::string::npos) << r.output;
    EXPECT_EQ(runDisc("check", image).exitCode, 1);
}

}  // namespace
}  // namespace optical_test
