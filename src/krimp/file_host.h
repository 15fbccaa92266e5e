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
    // An output that was not kept goes with its host.
    ~FileHost() override;
    FileHost(const FileHost&) = delete;
    FileHost& operator=(const FileHost&) = delete;

    bool exists(const std::string& path) override;
    bool sameFile(const std::string& first, const std::string& second) override;
    // Only a regular file is read: a FIFO would block the open, a device
    // such as /dev/zero would be read without end.
    std::unique_ptr<HostFile> openInput(const std::string& path) override;
    // The output goes under a temporary name in the path's folder, which
    // must exist, until keepOutput renames it: a run that fails, or is given
    // up, leaves no partial or empty file, and an existing file as it was.
    // Where the path names something other than a regular file (a FIFO, a
    // device, a symbolic link), nothing is made.
    std::unique_ptr<HostFile> createTarget(std::string& path) override;
    // Removing the output removes its temporary file.
    void remove(const std::string& path) override;
    // Flushes the output made last and renames it to its path; false, said
    // on the error stream, when that fails.
    bool keepOutput();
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
    void complain(const std::string& what, const std::string& path, const std::string& reason);
    void discardOutput();

    std::ostream& errors_;
    // The output being made: its temporary name and the path it goes to.
    std::string outputTemporary_;
    std::string outputPath_;
};

// Makes SIGINT, SIGTERM, SIGQUIT and SIGHUP (each unless ignored) remove the
// temporary file of an output being made before they end the process as
// they would have, so that a killed command leaves nothing beside OUT.
void removeUnfinishedOutputOnEndSignals();

// Local time in DOS packed form and back; times outside 1980 to 2107 are
// clamped to the nearest end of that range.
FileStamp stampOfTime(std::int64_t secondsSinceEpoch);
std::int64_t timeOfStamp(FileStamp stamp);

}  // namespace krimp
