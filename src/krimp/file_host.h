// The driver on the host's own files, for the `krimp` command. There is no
// screen: where the program would ask the user (a full disk, a name it
// cannot create, an input it cannot open) this host says so on the error
// stream and the file is given up; what would end the program throws Stop.
#pragma once

#include "krimp/host.h"

#include <ostream>

namespace krimp {

class FileHost : public Host {
public:
    // Ends the command with this exit status.
    struct Stop {
        int exitStatus;
    };
    static constexpr int kRefused = 2;  // arguments refused, output not replaced
    static constexpr int kFailed = 1;  // the file was not processed, or its job failed

    explicit FileHost(std::ostream& errors) : errors_(errors) { }

    std::unique_ptr<HostFile> openInput(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool sameFile(const std::string& first, const std::string& second) override;
    // Makes the file where the path says; the directories must exist.
    std::unique_ptr<HostFile> createTarget(std::string& path) override;
    void remove(const std::string& path) override;
    std::uint64_t diskFree(const std::string& path) override;
    void touchDrive(const std::string& path) override;
    // Says why the output could not be written and gives the file up.
    int handleDiskFull(const std::string& path) override;
    bool reserveMemory(std::size_t bytes) override;
    void errorStream(const std::string& text) override;
    void memoryFull() override;
    void noMemoryForKrimp() override;
    void refuseArguments() override;

    // The error of the last write that failed (0: the disk took fewer bytes).
    int lastWriteError = 0;

private:
    void complain(const std::string& what, const std::string& path, int error);

    std::ostream& errors_;
};

// Local time in DOS packed form and back; times outside 1980 to 2107 are
// clamped to the nearest end of that range.
FileStamp stampOfTime(std::int64_t secondsSinceEpoch);
std::int64_t timeOfStamp(FileStamp stamp);

}  // namespace krimp
