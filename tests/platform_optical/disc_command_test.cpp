// The qelv-disc command on volumes made through the drive.
#include "optical_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace optical_test {
namespace {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

CommandResult runDisc(const std::string& command, const std::string& image)
{
    const std::string line = std::string(QELV_BINARY_DIR) + "/tools/qelv-disc " + command + " '" + image + "' 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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
    EXPECT_EQ(r.output, "label NIGHTLY\n"
                        "\\DATA\\R.TXT [1] 3 2024-05-07 13:45:10 ---A\n"
                        "\\DATA\\R.TXT [2] 6 2024-05-07 13:45:10 -H-A\n"
                        "\\DATA\\R.TXT [3] 3 2024-05-07 13:45:10 ---A withdrawn\n"
                        "capacity 1048576 bytes\n"
                        "free " + std::to_string(free) + " bytes\n");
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

}  // namespace
}  // namespace optical_test
