// The program's side of the optical driver, on the virtual PC's machine.
#include "support/virtual_pc.h"

#include "disk/disk.h"
#include "engine/engine.h"
#include "optical/driver.h"
#include "platform/bios_keys.h"
#include "platform/dos/optical_driver.h"
#include "platform/dos/virtual_pc.h"
#include "state/settings.h"

#include <gtest/gtest.h>

namespace {

using platform::DriveKind;
using platform::optical::EmulatedDriver;
using testsupport::Outcome;
using testsupport::run;

// Drive numbers count from 1 for A:, so C: is 3 and D: is 4.
constexpr int kC = 3, kD = 4;
constexpr std::uint64_t kCapacity = 2 << 20;

class OpticalTest : public testsupport::VirtualPc {
protected:
    void SetUp() override
    {
        VirtualPc::SetUp();
        installMachine(true);
    }

    // C: a fixed disk; D: an optical drive when asked for.
    void installMachine(bool withOptical)
    {
        std::vector<platform::DriveSpec> drives = {fixedDisk('C')};
        if (withOptical)
            drives.push_back(opticalDrive('D', kCapacity));
        VirtualPc::installMachine(drives);
    }

    // A driver over the machine's drives with another identification text.
    void installDriverNamed(const std::string& identification)
    {
        // The drives stay those of the machine, so a change in the results can come from the
        // identification text alone.
        platform::optical::installOpticalDriver(
            std::make_unique<EmulatedDriver>(platform::optical::machineDriveSource(), identification));
    }
};

TEST_F(OpticalTest, QueryOpticalDriveAnswersForEachMachine)
{
    // The three answers are 0 for an optical drive, 1 for another or a missing drive, and 2 when
    // there is no usable driver, whichever drive is asked about.
    EXPECT_EQ(optical::QueryOpticalDrive(kD), 0);  // an optical drive
    EXPECT_EQ(optical::QueryOpticalDrive(kC), 1);  // a drive that is not optical
    EXPECT_EQ(optical::QueryOpticalDrive(1), 1);  // a letter the machine lacks
    installMachine(false);  // no optical drive: no driver
    EXPECT_EQ(optical::OpticalDriverType(), 0);
    EXPECT_EQ(optical::QueryOpticalDrive(kC), 2);
    EXPECT_EQ(optical::QueryOpticalDrive(kD), 2);
}

TEST_F(OpticalTest, DriverTypeComparesTheFirstTwentyCharactersAsAWhole)
{
    // The driver name has 18 characters, and whatever follows within the first 20 spoils the
    // match, even a single space. Upper and lower case are equal. For the short name the trailing
    // space is part of the match, so OPTIC without it is unknown.
    const std::vector<std::pair<std::string, int>> cases = {
        {"FILE SYSTEM DRIVER", 2},
        {"file system driver", 2},
        {"File System Driver", 2},
        {"FILE SYSTEM DRIVER ", 0},
        {"FILE SYSTEM DRIVERXY", 0},
        {"FILE SYSTEM DRIVER and more text", 0},
        {"FILE SYSTEM", 0},
        {"OPTIC ", 1},
        {"optic ", 1},
        {"OPTIC", 0},
        {"", 0},
    };
    for (const auto& [text, type] : cases) {
        installDriverNamed(text);
        EXPECT_EQ(optical::OpticalDriverType(), type) << '"' << text << '"';
        // Type 1 is recognised but does not help here: the drive query answers 2 for it, as for an
        // unknown driver.
        EXPECT_EQ(optical::QueryOpticalDrive(kD), type == 2 ? 0 : 2) << '"' << text << '"';
    }
}

TEST_F(OpticalTest, ControlBlockIsLaidOutAndReachesTheDriver)
{
    const std::uint16_t time = (13 << 11) | (45 << 5) | 10, date = (44 << 9) | (6 << 5) | 30;
    // Time and date are stored low byte first in bytes 2 to 5. The time 13:45:20 packs to 0x6DAA,
    // which gives 0xAA and then 0x6D.
    const optical::OpticalControlBlock expected = {
        2,    0,   time & 0xFF, time >> 8, date & 0xFF, date >> 8, 0x17, 0,   1,   0,   0xCC, 0x42, 0x00,
        0x02, 84,  0,           6,         0,           1,         1,    1,   1,   1,   0,    1,    0,
        ' ',  ' ', ' ',         ' ',       ' ',         ' ',       ' ',  ' ', ' ', ' ', ' '};
    EXPECT_EQ(optical::makeOpticalControlBlock(time, date), expected);

    optical::SendOpticalControl('d');
    const auto& sent = platform::optical::opticalDriver()->lastControl();
    // Has to stop the test on a wrong size, because std::equal takes its length from sent and
    // would read expected beyond its end if sent were longer.
    ASSERT_EQ(sent.size(), optical::kControlBlockSize);
    // SendOpticalControl is given just the drive letter, so the test cannot know the time and date
    // it used. The comparison starts behind them, at byte 6.
    EXPECT_TRUE(std::equal(sent.begin() + 6, sent.end(), expected.begin() + 6));
}

TEST_F(OpticalTest, ReadOpticalCapacityKeepsTheTargetsCapacity)
{
    // Selects the target drive first. The capacity is then cleared, so the value checked at the
    // end must come from the read.
    optical::SendOpticalControl('D');
    engine::engineState.targetCapacity = 0;
    optical::ReadOpticalCapacity();
    EXPECT_EQ(engine::engineState.targetCapacity, kCapacity);
}

TEST_F(OpticalTest, ReadOpticalCapacityGivesUpAfterSeventeenThousandAttempts)
{
    int attempts = 0;
    // A drive source made of two functions: the first reports D: as an optical drive, the second
    // counts each request for the drive and fails it as not ready.
    platform::optical::installOpticalDriver(std::make_unique<EmulatedDriver>(platform::optical::DriveSource{
        [](int d) { return d == kD ? std::optional<DriveKind>(DriveKind::Optical) : std::nullopt; },
        [&attempts](int, std::shared_ptr<platform::Drive>&) {
            ++attempts;
            return platform::Status::hardware(platform::CriticalError::DriveNotReady);
        }}));
    // A value other than zero shows that giving up clears the old capacity instead of leaving it.
    engine::engineState.targetCapacity = 12345;
    optical::ReadOpticalCapacity();
    EXPECT_EQ(attempts, 17000);
    EXPECT_EQ(engine::engineState.targetCapacity, 0u);
}

class TargetFullTest : public OpticalTest {
protected:
    void SetUp() override
    {
        OpticalTest::SetUp();
        app::operationSettings.source = "C:";
        app::operationSettings.dest = "D:";
        // More than the drive's whole capacity of 2,097,152 bytes, so the file could not fit even
        // on an empty disc.
        engine::engineState.fileSize = 3'000'000;
        engine::engineState.fileInHand = "C:\\DOCS\\BIG.DAT";
    }
};

TEST_F(TargetFullTest, AFileThatFitsInTheQueueIsPutAsideAndMarked)
{
    // Neither answer of the function is -1, so a value that was not assigned is noticed.
    int answer = -1;
    EXPECT_EQ(run([&] { answer = disk::ConfirmOpticalTargetFull("D:\\DOCS\\BIG.DAT"); }), Outcome::Returned);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(engine::deferredQueue.count, 1);
    // The queue takes the source path from fileInHand, not the target path passed to the call.
    EXPECT_EQ(engine::deferredQueue.slots[0].path, "C:\\DOCS\\BIG.DAT");
    EXPECT_EQ(engine::deferredQueue.slots[0].size, 3'000'000u);
    EXPECT_EQ(testsupport::charAt(console.shown(), 20, 15), 0x10);
}

TEST_F(TargetFullTest, AFullQueueAsksForAnotherDiscAndEscAbandons)
{
    // Fills the slots with files of one byte: it is the number of slots that makes the queue full,
    // not the size of the files.
    for (int i = 0; i < engine::kDeferredSlots; ++i)
        ASSERT_TRUE(engine::deferFile("C:\\Q" + std::to_string(i), 1));
    for (const auto& [key, outcome] : std::vector<std::pair<std::uint16_t, Outcome>>{
             {platform::key::forChar('y'), Outcome::Returned}, {platform::key::Esc, Outcome::Abandoned}}) {
        // Queued before the key, so it sees the question while it waits for the answer.
        console.check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(screenText(20, 15, 51), "C:\\DOCS\\BIG.DAT");
            EXPECT_EQ(screenText(22, 30, 30), "filesize 3000000 bytes");
            EXPECT_EQ(screenText(10, 12, 51), "The target disk is too full for this file:");
            // Just the beginning is compared, since the number of bytes left follows it.
            EXPECT_EQ(screenText(11, 12, 51).rfind("Bytes left on disk: ", 0), 0u);
            EXPECT_EQ(screenText(13, 12, 51), "Type Y after inserting a new diskette.");
        });
        console.press(key);
        int answer = -1;
        EXPECT_EQ(run([&] { answer = disk::ConfirmOpticalTargetFull("D:\\DOCS\\BIG.DAT"); }), outcome);
        // After Esc the call is abandoned and assigns no answer, so the answer and the blanked
        // size line are checked for Y alone.
        if (outcome == Outcome::Returned) {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(screenText(22, 30, 30), "") << "the size text is blanked";
        }
        EXPECT_FALSE(console.notes.empty());  // the attention tune
    }
}

}  // namespace
