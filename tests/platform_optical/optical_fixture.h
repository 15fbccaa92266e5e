// An optical volume image in the virtual PC's folder, mounted as a drive of
// its own rather than as a letter of the machine.
#pragma once

#include "support/virtual_pc.h"

#include "platform/optical/optical_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace optical_test {

using platform::DrivePath;
using platform::Status;

class OpticalFixture : public testsupport::VirtualPc {
protected:
    void SetUp() override
    {
        VirtualPc::SetUp();
        remount();
    }

    void TearDown() override
    {
        drive.reset();
        VirtualPc::TearDown();
    }

    // Mounts the image again from the file, as the next program run would.
    void remount(std::uint64_t capacityForNew = kCapacity)
    {
        drive.reset();
        std::unique_ptr<platform::Drive> mounted;
        const Status s = platform::optical::makeOpticalDrive(image, capacityForNew, mounted);
        ASSERT_TRUE(s.ok()) << "mount failed: " << int(s.error);
        drive = std::move(mounted);
        optical().setMemoryLimit(memoryLimit);
        optical().volume().setStreamBlock(streamBlock);
    }

    // Makes the image afresh as an empty disc of the format version.
    void makeDisc(std::uint32_t formatVersion)
    {
        drive.reset();
        std::filesystem::remove(image);
        ASSERT_TRUE(platform::optical::makeVolumeImage(image, kCapacity, formatVersion).ok());
        remount();
    }

    platform::optical::OpticalDrive& optical() { return static_cast<platform::optical::OpticalDrive&>(*drive); }

    Status writeFile(const DrivePath& path, const std::string& content, std::uint16_t time = 0, std::uint16_t date = 0,
                     std::uint8_t attribute = 0)
    {
        std::unique_ptr<platform::OpenFile> file;
        Status s = drive->create(path, attribute, file);
        if (!s.ok())
            return s;
        std::size_t moved = 0;
        s = file->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, moved);
        EXPECT_EQ(moved, content.size());
        if (s.ok() && date != 0)
            s = file->setTime(time, date);
        const Status closed = file->close();
        return s.ok() ? closed : s;
    }

    std::string readFile(const DrivePath& path)
    {
        std::unique_ptr<platform::OpenFile> file;
        const Status s = drive->open(path, platform::OpenMode::Read, file);
        if (!s.ok())
            return "<error " + std::to_string(int(s.error)) + ">";
        std::string content;
        std::uint8_t buffer[7];  // small, so that reads cross their ends
        for (;;) {
            std::size_t moved = 0;
            EXPECT_TRUE(file->read(buffer, moved).ok());
            if (moved == 0)
                break;
            content.append(reinterpret_cast<char*>(buffer), moved);
        }
        file->close();
        return content;
    }

    static constexpr std::uint64_t kCapacity = 1 << 20;
    // The largest version the drive keeps in memory until its close.
    std::size_t memoryLimit = platform::optical::OpticalDrive::kMemoryLimit;
    // The blocks in which a streamed version reaches the image.
    std::size_t streamBlock = platform::optical::Volume::kStreamBlock;
    const std::string folder = root().string();
    std::string image = opticalVolume().string();
    std::shared_ptr<platform::Drive> drive;
};

// The tests of written data run twice: with each version kept in memory
// until it is closed, and with every version but the shortest streamed to
// the volume's tail as it is written, in blocks of 8 bytes.
class WrittenDataFixture : public OpticalFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUp() override
    {
        memoryLimit = GetParam();
        if (memoryLimit < platform::optical::OpticalDrive::kMemoryLimit)
            streamBlock = 8;  // streamed bytes both wait for their block and reach the image
        OpticalFixture::SetUp();
    }
};

inline const auto kWrittenDataPlaces = ::testing::Values(platform::optical::OpticalDrive::kMemoryLimit, std::size_t{2});

inline std::string writtenDataPlace(const ::testing::TestParamInfo<std::size_t>& info)
{
    return info.param == platform::optical::OpticalDrive::kMemoryLimit ? "InMemory" : "Streamed";
}

}  // namespace optical_test
