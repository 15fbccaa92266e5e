// Absolute sector transfers: failures are retried fifteen times, then the
// program ends with exit code 255 and its message on standard output.
#include "disk_fixture.h"

#include "disk/disk.h"
#include "platform/machine/machine.h"

#include <array>

namespace disktest {
namespace {

using platform::CriticalError;
using SectorsTest = DiskTest;

constexpr int kDriveA = 0;

// The fourteen injected failures use up all but the last attempt, so the fifteenth has to succeed
// and the call returns normally. The buffer starts zeroed, so the 0x55 and 0xAA at its end can
// only have come from the diskette.
TEST_F(SectorsTest, FourteenFailuresStillRead)
{
    formatDiskette();
    platform::injectFailure(kDriveA, CriticalError::DataError, 14);
    std::array<std::uint8_t, 512> sector{};
    ASSERT_EQ(run([&] { disk::readSectors(kDriveA, 1, 0, sector); }), Outcome::Returned);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
}

TEST_F(SectorsTest, FourteenFailuresStillWrite)
{
    formatDiskette();
    std::array<std::uint8_t, 512> written{};
    written.fill(0x5A);
    platform::injectFailure(kDriveA, CriticalError::WriteFault, 14);
    ASSERT_EQ(run([&] { disk::writeSectors(kDriveA, 1, 100, written); }), Outcome::Returned);
    // A second, zeroed buffer is compared, so a match shows that the 0x5A bytes reached sector 100
    // and were read back.
    std::array<std::uint8_t, 512> read{};
    ASSERT_EQ(run([&] { disk::readSectors(kDriveA, 1, 100, read); }), Outcome::Returned);
    EXPECT_EQ(read, written);
}

TEST_F(SectorsTest, FifteenFailuresEndTheProgramWith255)
{
    formatDiskette();
    struct Case {
        bool write;
        const char* output;
    };
    // The output is compared as a whole, so the line feed that ends the read message and is absent
    // from the write message counts too.
    const Case cases[] = {
        {false, "Disk is unreadable. Program cannot continue.\n"},
        {true, "Critical error writing to disk: Exiting program."},
    };
    for (const Case& c : cases) {
        // One failure more than the tests above inject, which leaves no attempt to succeed.
        platform::injectFailure(kDriveA, CriticalError::SectorNotFound, 15);
        std::array<std::uint8_t, 512> sector{};
        int exitCode = 0;
        testing::internal::CaptureStdout();
        const Outcome outcome = run(
            [&] {
                if (c.write)
                    disk::writeSectors(kDriveA, 1, 0, sector);
                else
                    disk::readSectors(kDriveA, 1, 0, sector);
            },
            &exitCode);
        // Fetching the text also ends the capture. GoogleTest allows one stdout capture at a time,
        // so this must happen before the next case starts another.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(outcome, Outcome::Exited);
        EXPECT_EQ(exitCode, 255);
        platform::injectFailure(kDriveA, CriticalError::SectorNotFound, 0);
        disk::installHandlers();  // the exit removed them
    }
}

TEST_F(SectorsTest, AnEmptyDriveCannotBeRead)
{
    std::array<std::uint8_t, 512> sector{};
    int exitCode = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run([&] { disk::readSectors(kDriveA, 1, 0, sector); }, &exitCode), Outcome::Exited);
    // The text is dropped, but the call is still needed to end the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, 255);
}

}  // namespace
}  // namespace disktest
