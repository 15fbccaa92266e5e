/*
 * Tests the emulated optical driver through the three ways it is called: register requests,
 * control records sent to it, and control blocks filled in by it. The fixture builds a driver over
 * two callbacks, one giving the kind of a drive number and one handing over the mounted drive, so
 * the tests decide what machine it sees. Register tests decode the raw reply bytes themselves,
 * while version tests pass one query back and forth until the driver refuses. The last test works
 * on the installed driver, which is shared state and has to be cleared afterwards.
 */
#include "optical_fixture.h"

#include "platform/dos/optical_driver.h"

namespace optical_test {
namespace {

using platform::DosError;
using platform::DriveKind;
using platform::optical::DriverRegisters;
using platform::optical::EmulatedDriver;
using platform::optical::VersionQuery;

// Drive numbers count from A: as 1.
constexpr int kC = 3, kD = 4;

// A machine of C: (a fixed disk, never mounted here) and D: (the fixture's optical drive).
class DriverTest : public OpticalFixture {
protected:
    void SetUp() override
    {
        OpticalFixture::SetUp();
        // The second callback reads the fixture's drive when it is called, not when the driver is
        // built. A test can therefore put another drive in place and keep the same driver.
        driver = std::make_unique<EmulatedDriver>(
            platform::optical::DriveSource{[](int d) -> std::optional<DriveKind> {
                                               if (d == kC)
                                                   return DriveKind::Fixed;
                                               if (d == kD)
                                                   return DriveKind::Optical;
                                               return std::nullopt;
                                           },
                                           [this](int d, std::shared_ptr<platform::Drive>& mounted) {
                                               if (d != kD)
                                                   return Status::failed(DosError::InvalidDrive);
                                               mounted = drive;
                                               return Status::done();
                                           }});
    }

    // Sends the query as raw bytes and reads it back from the same block, even after a refusal.
    // The caller's query thus carries the driver's progress from one call to the next, and a
    // listing goes on only if the same object is passed again. The path length is overwritten
    // here.
    DosError enquire(VersionQuery& query, const std::string& path, int onDrive = kD)
    {
        query.pathLength = static_cast<std::uint16_t>(path.size());
        auto block = query.bytes();
        const DosError e = driver->receiveControl(onDrive, block, path);
        query = VersionQuery::fromBytes(block);
        return e;
    }

    std::unique_ptr<EmulatedDriver> driver;
};

TEST_F(DriverTest, DriveQueryAnswersZeroOnlyForItsOwnDrives)
{
    // Each pair is a drive number and the expected al. A drive that is not optical or does not
    // exist still gives ah 0, so only al tells them apart.
    for (const auto& [drive, al] : std::vector<std::pair<int, int>>{{kD, 0}, {kC, 1}, {26, 1}, {0, 1}, {200, 1}}) {
        DriverRegisters r;
        r.dh = 0xFF;
        r.dl = static_cast<std::uint8_t>(drive);
        driver->request(r, {});
        EXPECT_EQ(r.ah, 0) << drive;
        EXPECT_EQ(r.al, al) << drive;
    }
    DriverRegisters unknown;
    unknown.ah = 0x42;
    driver->request(unknown, {});
    EXPECT_EQ(unknown.ah, platform::optical::kInvalidRequest);
}

TEST_F(DriverTest, CapacityRequestAnswersTheDriveOfTheLastControlRecord)
{
    const std::vector<std::uint8_t> block(37, 0x17);
    // The refused record for C: must not count as the last one: the capacity request below carries
    // no drive number.
    EXPECT_EQ(driver->sendControl(kC, block), DosError::InvalidFunction);
    ASSERT_EQ(driver->sendControl(kD, block), DosError::None);
    EXPECT_EQ(driver->lastControl(), block);

    std::array<std::uint8_t, 520> buffer{};
    DriverRegisters r;
    r.ah = platform::optical::kCapacityRequest;
    r.al = 1;
    r.cl = 1;
    driver->request(r, buffer);
    ASSERT_EQ(r.ah, 0);
    // The reply holds a signed 16-bit size at offset 12 and an unsigned 32-bit count at 14, both
    // low byte first. For the fixture's 1,048,576 bytes, a size of 512 would need a count of 2048.
    const auto word = static_cast<std::int16_t>(buffer[12] | buffer[13] << 8);
    const std::uint32_t count = buffer[14] | buffer[15] << 8 | buffer[16] << 16 | std::uint32_t{buffer[17]} << 24;
    EXPECT_EQ(std::uint64_t(word) * count, kCapacity);
}

TEST_F(DriverTest, CapacitiesBeyondThirtyTwoBitsOfSectorsStillMultiplyOut)
{
    // 3 << 40 bytes are 6,442,450,944 sectors of 512, more than a 32-bit count holds. The driver
    // has to report a larger size, such as 1024 with a count of 3,221,225,472.
    for (const std::uint64_t capacity : {std::uint64_t{650} << 20, std::uint64_t{3} << 40}) {
        const std::string big = folder + "/big" + std::to_string(capacity) + ".vol";
        std::unique_ptr<platform::Drive> made;
        ASSERT_TRUE(platform::optical::makeOpticalDrive(big, capacity, made).ok());
        drive = std::move(made);
        std::array<std::uint8_t, 520> buffer{};
        DriverRegisters r;
        r.ah = platform::optical::kCapacityRequest;
        driver->request(r, buffer);
        ASSERT_EQ(r.ah, 0);
        const auto word = static_cast<std::int16_t>(buffer[12] | buffer[13] << 8);
        const std::uint32_t count = buffer[14] | buffer[15] << 8 | buffer[16] << 16 | std::uint32_t{buffer[17]} << 24;
        // The size is signed, so a value above 32,767 would read as negative.
        EXPECT_GT(word, 0);
        EXPECT_EQ(std::uint64_t(word) * count, capacity);
    }
}

TEST_F(DriverTest, VersionEnquiryCountsThenListsEachVersionThenRefuses)
{
    ASSERT_TRUE(drive->makeDirectory({"DIR"}).ok());
    // A DOS date packs years since 1980, month and day: 44, 5 and 1 give 1 May 2024, or 22689.
    // Adding 1 moves it by a day. In a DOS time the hour starts at bit 11, so 2 << 11 is 02:00.
    const std::uint16_t date = (44 << 9) | (5 << 5) | 1;
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "a", 1 << 11, date, platform::attr::kHidden).ok());
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "bb", 2 << 11, date + 1).ok());
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "ccc", 3 << 11, date + 2, platform::attr::kSystem).ok());

    // Both forms the program passes: the full path with its drive, and the
    // path after "X:\"; and the same file asked again from the start.
    for (const std::string path : {"D:\\DIR\\F.TXT", "DIR\\F.TXT", "d:\\dir\\f.txt", "DIR\\F.TXT"}) {
        SCOPED_TRACE(path);
        // A fresh query starts the listing over; the first call yields only the count, and each
        // later one the next version.
        VersionQuery q;
        ASSERT_EQ(enquire(q, path), DosError::None);
        EXPECT_EQ(q.versionCount, 3);
        for (std::uint16_t n = 1; n <= 3; ++n) {
            ASSERT_EQ(enquire(q, path), DosError::None);
            EXPECT_EQ(q.versionNumber, n);
            EXPECT_EQ(q.versionTime, n << 11);
            EXPECT_EQ(q.versionDate, date + n - 1);
        }
        // The query still holds version 3, written with the system attribute alone; the archive
        // bit comes from the drive.
        EXPECT_EQ(q.versionAttribute, platform::attr::kSystem | platform::attr::kArchive);
        EXPECT_NE(enquire(q, path), DosError::None);
    }
}

TEST_F(DriverTest, VersionEnquiryRefusesWhatItCannotAnswer)
{
    ASSERT_TRUE(writeFile({"F.TXT"}, "x", 0, 0).ok());
    VersionQuery q;
    EXPECT_EQ(enquire(q, "NOFILE.TXT"), DosError::FileNotFound);
    // C: exists but is not optical, which gives an invalid function rather than an invalid drive.
    EXPECT_EQ(enquire(q, "F.TXT", kC), DosError::InvalidFunction);
    VersionQuery other;
    other.requestCode = 2;
    EXPECT_EQ(enquire(other, "F.TXT"), DosError::InvalidFunction);

    // A path length beyond the memory handed is refused, not read.
    q = VersionQuery{};
    // Set by hand and sent directly, since enquire would replace the 50 with the real length of 5.
    q.pathLength = 50;
    auto block = q.bytes();
    EXPECT_EQ(driver->receiveControl(kD, block, "F.TXT"), DosError::InvalidFunction);
    std::array<std::uint8_t, 10> shortBlock{};
    EXPECT_EQ(driver->receiveControl(kD, shortBlock, "F.TXT"), DosError::InvalidFunction);
}

TEST_F(DriverTest, NoDriverIsInstalledWithoutAnOpticalDrive)
{
    // The installed driver's callback points into this fixture, so it must not stay installed
    // after the test.
    platform::optical::installOpticalDriver(std::move(driver));
    ASSERT_NE(platform::optical::opticalDriver(), nullptr);
    EXPECT_EQ(platform::optical::opticalDriver()->identification(), "FILE SYSTEM DRIVER");

    // Installing a driver for a machine with only a fixed disk leaves none installed, and the
    // earlier one is gone too.
    platform::optical::installOpticalDriver(std::make_unique<EmulatedDriver>(platform::optical::DriveSource{
        [](int d) -> std::optional<DriveKind> {
            return d == kC ? std::optional<DriveKind>(DriveKind::Fixed) : std::nullopt;
        },
        [](int, std::shared_ptr<platform::Drive>&) { return Status::failed(DosError::InvalidDrive); }}));
    EXPECT_EQ(platform::optical::opticalDriver(), nullptr);
    platform::optical::installOpticalDriver(nullptr);
}

}  // namespace
}  // namespace optical_test
