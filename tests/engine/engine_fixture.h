// The virtual PC of the engine's tests: fixed disks C: and E:, an optical
// drive D:, a diskette drive A: with two formatted 360K diskettes (the media
// key swaps them), and a Backup from C: to D: unless a test says otherwise.
#pragma once

#include "support/dos_stamps.h"
#include "support/virtual_pc.h"

#include "platform/bios_keys.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace enginetest {

namespace fs = std::filesystem;

using testsupport::Outcome;
using testsupport::packedDate;
using testsupport::packedTime;
using testsupport::run;

class EngineTest : public testsupport::VirtualPc {
protected:
    void SetUp() override;

    // The machine, with extra drives (an extra spec replaces one of the same
    // letter).
    void installDrives(const std::vector<platform::DriveSpec>& extra = {});

    // A host file on a fixed disk (relative path with '/'), `size` bytes of
    // a pattern, or the given content.
    void makeFile(char letter, const std::string& relative, std::size_t size);
    using VirtualPc::makeFile;
    std::uint16_t dosAttribute(const std::string& path);
    std::pair<std::uint16_t, std::uint16_t> dosStamp(const std::string& path);  // date, time

    // True when any row of the display holds the text.
    bool screenHas(const std::string& text) const;
};

// Tests of whole operations: a Backup of all files unless the test sets
// otherwise.
class OperationTestBase : public EngineTest {
protected:
    void SetUp() override;

    // runOperation, as the main loop calls it.
    Outcome operation();
};

}  // namespace enginetest
