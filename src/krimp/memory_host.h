// A machine for the driver whose files live in memory, on a disk of limited
// space: for the tests, the fuzz targets and the benchmarks. What would end
// the program or the operation throws MemoryHost::Ended.
#pragma once

#include "krimp/host.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace krimp {

class MemoryHost : public Host {
public:
    struct File {
        std::vector<std::uint8_t> bytes;
        FileStamp stamp;
    };

    // Thrown where the program would end the operation or itself.
    struct Ended : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    std::map<std::string, File> files;
    // Bytes the disk can still take; writes beyond it fall short.
    std::uint64_t spaceLeft = std::numeric_limits<std::uint64_t>::max() / 2;
    // Bytes the allocation layer can still hand out.
    std::uint64_t memoryLeft = std::numeric_limits<std::uint64_t>::max();
    // Reads of the input fail once they reach this offset.
    std::optional<std::uint64_t> readFailsAt;
    // Paths that cannot be created.
    std::vector<std::string> uncreatable;
    // The answer to a full disk; by default the file is given up.
    std::function<int(MemoryHost&, const std::string&)> onDiskFull = [](MemoryHost&, const std::string&) { return 0; };
    // Everything written to the error stream, and the full-disk dialogs and
    // drive touches seen.
    std::string errors;
    std::vector<std::string> diskFullCalls;
    int shortWrites = 0;
    int touches = 0;

    std::unique_ptr<HostFile> openInput(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool sameFile(const std::string& first, const std::string& second) override;
    std::unique_ptr<HostFile> createTarget(std::string& path) override;
    void remove(const std::string& path) override;
    std::uint64_t diskFree(const std::string& path) override;
    void touchDrive(const std::string& path) override;
    int handleDiskFull(const std::string& path) override;
    bool reserveMemory(std::size_t bytes) override;
    void errorStream(const std::string& text) override;
    void memoryFull() override;
    void noMemoryForKrimp() override;
    void refuseArguments() override;
};

}  // namespace krimp
