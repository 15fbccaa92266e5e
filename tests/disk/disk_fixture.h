// A small virtual PC for the disk services' tests: a fixed disk C: on a
// temporary folder, a diskette drive A: on an image beside it, the virtual
// console, and the program's handlers installed.
#pragma once

#include "support/virtual_console.h"

#include "platform/bios_keys.h"

#include "state/critical.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace disktest {

namespace fs = std::filesystem;

enum class Outcome { Returned, Abandoned, Exited, WaitingForKey };

// Runs code on the virtual console's script and tells how it ended.
Outcome run(const std::function<void()>& code, int* exitCode = nullptr);

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host folder of C: and the image of A:.
    fs::path fixedRoot() const { return root_ / "c"; }
    fs::path disketteImage() const { return root_ / "a.img"; }

    // A freshly formatted 1.44 MB diskette in A:.
    void formatDiskette();
    // A host file on C: (relative path with '/') of the given size.
    void makeFile(const std::string& relative, std::size_t size = 10);

    // Dialog row k (k rows below the message origin, 51 cells), without the
    // trailing blanks.
    std::string dialogRow(int k) const;
    // Row, column, width of the screen without the trailing blanks.
    std::string screenText(int row, int column, int width) const;

    testsupport::VirtualConsole console;

private:
    fs::path root_;
};

}  // namespace disktest
