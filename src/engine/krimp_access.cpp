#include "engine/krimp_access.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/log.h"
#include "krimp/driver.h"
#include "platform/dos/file.h"
#include "platform/memory.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

// A file open through the DOS services; every transfer through the retry
// protocol. An input owns its file, which goes with it. The driver's output
// only uses the handle: the program holds that file and closes it itself
// once it knows whether the file is whole.
class DosFile final : public krimp::HostFile {
public:
    explicit DosFile(dos::File input) : input_(std::move(input)), handle_(input_.handle()) { }
    explicit DosFile(dos::Handle output) : handle_(output) { }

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
    dos::File input_;  // not open for the output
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
        dos::File input = openForRead(path);
        dos::getHostMeta(input.handle(), inputMeta_);
        return std::make_unique<DosFile>(std::move(input));
    }

    bool exists(const std::string& path) override
    {
        dos::File file;
        return disk::retried([&] { return dos::open(path, platform::OpenMode::Read, file); }) == DosError::None;
    }

    bool sameFile(const std::string& first, const std::string& second) override { return sameLetters(first, second); }

    std::unique_ptr<krimp::HostFile> createTarget(std::string& path) override
    {
        const std::string wanted = path;
        const bool existed = exists(path);
        std::optional<dos::File> created = engine::createTarget(path);
        if (!created)
            return nullptr;
        output_ = std::move(*created);
        outputPath_ = path;
        replacing_ = existed && path == wanted;
        // The input's host metadata go to the output before its data, as
        // with a plain copy: an optical disc keeps them with the version.
        if (inputMeta_)
            dos::setHostMeta(output_.handle(), *inputMeta_);
        return std::make_unique<DosFile>(output_.handle());
    }

    // The driver deletes the output it could not finish: that output is
    // dropped, so that the file it would have replaced stays.
    void remove(const std::string& path) override
    {
        if (output_.isOpen())
            output_.discard();
        else
            dos::remove(path);
    }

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

    // The driver's own words (with /c only its failures) become the reason
    // the file was not copied, instead of text written over the screen.
    void errorStream(const std::string& text) override { failure_ += text; }

    // Keeps the output when the driver finished it, drops it otherwise.
    bool finishOutput(bool whole)
    {
        if (!output_.isOpen())
            return whole;
        if (!whole) {
            output_.discard();
            // A diskette without room for the old file and the new one gave
            // the old one up for the new one's clusters.
            if (replacing_ && !exists(outputPath_))
                oldFileGone_ = true;
            return false;
        }
        return output_.close() == DosError::None;
    }

    // What went wrong, taken once: the driver's words, and whether the file
    // the output was to replace is gone.
    std::string takeFailure()
    {
        std::string said = std::exchange(failure_, {});
        while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
            said.pop_back();
        if (said.empty())
            said = "the target could not be written";
        if (std::exchange(oldFileGone_, false))
            said += "; the existing file of that name is deleted (no room for both)";
        return said;
    }

    void memoryFull() override { stopWith(ui::message(47), false); }

    void noMemoryForKrimp() override { stopWith("No memory for krimp option", true); }

    void refuseArguments() override { app::exitProgram(0); }

private:
    // The driver's work areas are kept for the whole run.
    std::vector<platform::MemoryBlock> reserved_;
    dos::File output_;  // the output, open until the driver's result is known
    std::string outputPath_;
    bool replacing_ = false;  // the output is made over an existing file
    bool oldFileGone_ = false;
    std::optional<platform::HostMeta> inputMeta_;
    std::string failure_;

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
    // The direction is the operation's, never guessed from the first bytes:
    // a Backup compacts a source that starts with the signature too.
    const bool backup = app::operationSettings.function == app::kFunctionBackup;
    std::vector<std::string> vector = {"", backup ? "/e" : "/d", "/r", "/c", "--", sourcePath, targetPath};
    int jobResult = 0;
    int processed = 0;
    try {
        processed = krimp::KrimpFile(host, workspace, vector, &jobResult);
    } catch (...) {
        host.finishOutput(false);
        throw;
    }
    targetPath = vector.back();
    const bool whole = host.finishOutput(processed != 0 && jobResult == 0);
    const std::string failure = host.takeFailure();
    if (!whole && processed != 0)
        reportNotCopied(sourcePath, failure);
    return whole;
}

}  // namespace engine
