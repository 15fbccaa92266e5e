// The virtual PC of the disk services' tests: a fixed disk C: and a
// diskette drive A: whose one image is missing (the drive is empty) until a
// test formats it; a copy from C: to A:.
#pragma once

#include "support/virtual_pc.h"

#include "platform/bios_keys.h"

#include "state/critical.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace disktest {

namespace fs = std::filesystem;

using testsupport::Outcome;
using testsupport::run;

class DiskTest : public testsupport::VirtualPc {
protected:
    void SetUp() override;

    // A freshly formatted 1.44 MB diskette in A:.
    void formatDiskette();
    // A host file on C: (relative path with '/') of the given size.
    void makeFile(const std::string& relative, std::size_t size = 10);
};

}  // namespace disktest
