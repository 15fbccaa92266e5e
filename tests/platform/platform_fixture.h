// The virtual PC of the platform's tests: C: and E: fixed disks, A: the
// numbered diskettes, D: an optical volume. The platform lies below the
// program, so a critical-error handler that records every call it gets
// stands in for the program's handlers.
#pragma once

#include "support/virtual_pc.h"

#include "platform/dos/dos.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace test {

using testsupport::readHostFile;
using testsupport::writeHostFile;

struct CriticalCall {
    int drive;
    int code;
    bool operator==(const CriticalCall&) const = default;
};

inline std::vector<CriticalCall> criticalCalls;
inline void recordCriticalError(int drive, int code)
{
    criticalCalls.push_back({drive, code});
}

class PlatformTest : public testsupport::VirtualPc {
protected:
    void SetUp() override
    {
        VirtualPc::SetUp();
        install();
    }

    void installHandlers() override
    {
        criticalCalls.clear();
        platform::dos::installCriticalErrorHandler(recordCriticalError);
    }

    // (Re)installs the machine, as a new run of the program would.
    void install()
    {
        installMachine({fixedDisk('C'), fixedDisk('E'),
                        disketteDrive('A', {numberedDiskettes()}, platform::kDefaultDisketteSize),
                        opticalDrive('D', 4 * 1024 * 1024)});
    }

    // The names a search finds, in order.
    std::vector<std::string> search(const std::string& pattern, std::uint8_t mask)
    {
        std::vector<std::string> names;
        platform::dos::SearchRecord record;
        for (auto e = platform::dos::findFirst(pattern, mask, record); e == platform::DosError::None;
             e = platform::dos::findNext(record))
            names.push_back(record.name);
        return names;
    }

    const fs::path c = hostFolder('C');
};

}  // namespace test
