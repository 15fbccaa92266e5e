#include "engine/krimp_access.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/frame.h"
#include "app/settings.h"
#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/copy.h"
#include "krimp/driver.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

// A file open through the DOS services; every transfer through the retry
// protocol. Destroying it closes it.
class DosFile final : public krimp::HostFile {
public:
    explicit DosFile(dos::Handle handle) : handle_(handle) {}
    ~DosFile() override { dos::close(handle_); }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    std::int64_t read(std::span<std::uint8_t> buffer) override
    {
        return disk::retried([&] { return disk::dosRead(handle_, buffer); });
    }
    std::int64_t write(std::span<const std::uint8_t> data) override
    {
        return disk::retried([&] { return disk::dosWrite(handle_, data); });
    }
    std::uint64_t size() override
    {
        std::uint64_t bytes = 0;
        dos::fileSize(handle_, bytes);
        return bytes;
    }
    std::optional<krimp::FileStamp> getTime() override
    {
        krimp::FileStamp stamp;
        if (disk::getFileTime(handle_, stamp.time, stamp.date) != DosError::None)
            return std::nullopt;
        return stamp;
    }
    bool setTime(krimp::FileStamp stamp) override
    {
        return disk::setFileTime(handle_, stamp.time, stamp.date) == DosError::None;
    }

private:
    dos::Handle handle_;
};

bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ui::upperCase(static_cast<std::uint8_t>(x)) == ui::upperCase(static_cast<std::uint8_t>(y));
           });
}

int driveNumberOf(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' ? ui::upperCase(static_cast<std::uint8_t>(path[0])) - 'A' + 1 : 0;
}

// The driver's file access and dialogs in the program: the DOS services,
// the copier's file operations and the disk layer's dialogs.
class ProgramHost final : public krimp::Host {
public:
    std::unique_ptr<krimp::HostFile> openInput(const std::string& path) override
    {
        return std::make_unique<DosFile>(openForRead(path));
    }

    bool exists(const std::string& path) override
    {
        dos::Handle handle = -1;
        if (disk::retried([&] { return dos::open(path, platform::OpenMode::Read, handle); }) != DosError::None)
            return false;
        dos::close(handle);
        return true;
    }

    bool sameFile(const std::string& first, const std::string& second) override
    {
        return sameLetters(first, second);
    }

    std::unique_ptr<krimp::HostFile> createTarget(std::string& path) override
    {
        const std::optional<dos::Handle> handle = engine::createTarget(path);
        if (!handle)
            return nullptr;
        return std::make_unique<DosFile>(*handle);
    }

    void remove(const std::string& path) override { dos::remove(path); }

    std::uint64_t diskFree(const std::string&) override
    {
        std::uint64_t bytes = 0;
        disk::diskFree(targetDriveNumber(), bytes);
        return bytes;
    }

    void touchDrive(const std::string& path) override { disk::touchDrive(driveNumberOf(path)); }

    int handleDiskFull(const std::string& path) override { return disk::handleDiskFull(path); }

    bool reserveMemory(std::size_t bytes) override
    {
        platform::MemoryBlock block = platform::allocateBlock(bytes);
        if (!block)
            return false;
        reserved_.push_back(std::move(block));
        return true;
    }

    void errorStream(const std::string& text) override
    {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }

    void memoryFull() override { stopWith(ui::message(47), false); }

    void noMemoryForKrimp() override { stopWith("No memory for krimp option", true); }

    void refuseArguments() override { app::exitProgram(0); }

private:
    // The driver's work areas are kept for the whole run.
    std::vector<platform::MemoryBlock> reserved_;

    [[noreturn]] static void stopWith(std::string_view text, bool attention)
    {
        if (attention)
            ui::playTune(ui::attentionTune);
        ui::showMainScreenForMessage();
        disk::putRow(0, text);
        if (!attention)
            disk::putRow(1, ui::message(0));
        ui::refreshScreen();
        ui::readKey();
        app::abandonOperation();
    }
};

}  // namespace

bool runKrimpDriver(const std::string& sourcePath, std::string& targetPath)
{
    static ProgramHost host;
    static krimp::Workspace workspace;
    std::vector<std::string> vector = {"", sourcePath, targetPath, "/r", "/c"};
    int jobResult = 0;
    const int processed = krimp::KrimpFile(host, workspace, vector, &jobResult);
    targetPath = vector[2];
    return processed != 0 && jobResult == 0;
}

}  // namespace engine
