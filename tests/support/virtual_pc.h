// The virtual PC of the tests, the one machine every fixture builds on: a
// folder of the test's own holding the media of the drives and the
// platform's store and configuration, the virtual console, the program's
// handlers, and every global of the program as it is when the program
// starts. A fixture derives from it, installs the drives it needs and keeps
// only what is special to its folder. SetUp and TearDown both put every
// global back, so that tests run one after the other in a process start
// from the same place.
//
//     root()/c, root()/e, ...     fixed disks (hostFolder)
//     root()/media/d.vol, ...     optical volumes (opticalVolume)
//     root()/media/disk<n>.img    diskette images (disketteImage)
//     root()/data, config, home   XDG_DATA_HOME, XDG_CONFIG_HOME and HOME
#pragma once

#include "support/temp_folder.h"
#include "support/virtual_console.h"

#include "platform/dos/virtual_pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// Every global of the program back as it is when the program starts: the
// operation settings, the screen state, a blank shadow screen, the bar's
// layout, the country format, the engine state and its put-aside queue, the
// critical-error record, the break flag and the transfer area, the list
// builder's tree, list and store; below the program, the machine (no drives,
// the DOS services reset, no failure injected), no allocation budget, the
// machine's own optical driver and no critical-error or Ctrl-Break handler.
void resetProgramState();

class VirtualPc : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The handlers SetUp installs: the program's critical-error and
    // Ctrl-Break handlers, as the program installs them at start-up.
    virtual void installHandlers();

    // --- the machine ---
    // Makes these drives the machine, as a run of the program finds it;
    // installing it again is the program's next run.
    void installMachine(const std::vector<platform::DriveSpec>& drives);
    // A fixed disk on hostFolder(letter), which is made.
    platform::DriveSpec fixedDisk(char letter);
    // An optical drive on opticalVolume(letter), made with this capacity
    // (0: the default) when first used.
    platform::DriveSpec opticalDrive(char letter, std::uint64_t capacity) const;
    // A diskette drive with these images in the order the media key puts
    // them in; numberedDiskettes() is a list that grows. A missing image
    // named alone is an empty drive; size is a new blank one's.
    platform::DriveSpec disketteDrive(char letter, const std::vector<fs::path>& images, std::uint64_t size = 0) const;

    fs::path root() const { return folder_.path(); }
    fs::path hostFolder(char letter) const;
    fs::path opticalVolume(char letter = 'D') const;
    fs::path disketteImage(int n) const;
    fs::path numberedDiskettes() const { return root() / "media" / "disk{n}.img"; }
    // A fresh file system on a diskette image of a standard size, laid by
    // the program's own formatter.
    void formatDiskette(const fs::path& image, std::uint64_t bytes = platform::kDefaultDisketteSize);

    // --- files ---
    // A host file on a fixed disk (relative path with '/').
    void makeFile(char letter, const std::string& relative, std::string_view content);
    // Writes a whole file through the DOS services (on any drive), stamped
    // with the date and time unless the date is 0.
    void writeDosFile(const std::string& path, std::string_view content, std::uint8_t attribute = 0,
                      std::uint16_t date = 0, std::uint16_t time = 0);
    // The content of a file through the DOS services; nothing when it cannot
    // be opened.
    std::optional<std::string> readDosFile(const std::string& path);

    // --- the screen as the console shows it ---
    // The text of a row from column on, width cells, trailing blanks kept.
    std::string shownText(int row, int column = 0, int width = 80) const;
    // The same without the trailing blanks; width 0 runs to the row's end.
    std::string screenText(int row, int column = 0, int width = 0) const;
    // Dialog row k: k rows below the message origin, 51 cells, without the
    // trailing blanks.
    std::string dialogRow(int k) const;
    // The log line below the dialog (row 20 from column 15, 51 cells),
    // without the trailing blanks.
    std::string logLine() const;
    std::uint8_t shownAttr(int row, int column) const;
    // The whole screen, for failure messages.
    std::string screenDump() const;

    VirtualConsole console;

protected:
    // Sets an environment variable for this test; TearDown puts it back.
    void setEnvironment(const char* name, const fs::path& value);

private:
    TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace testsupport
