// The virtual PC of the list builder's tests: fixed disks C: and E:, an
// optical drive D:, and the list builder's keys on the virtual console.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/menus.h"
#include "listbuilder/file_list.h"
#include "listbuilder/list_builder.h"
#include "listbuilder/list_store.h"
#include "listbuilder/tree.h"
#include "platform/bios_keys.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "support/virtual_pc.h"
#include "ui/color_table.h"
#include "ui/shadow_screen.h"

namespace lbtest {

namespace fs = std::filesystem;
namespace key = platform::key;
using testsupport::readHostFile;

using testsupport::Outcome;
using testsupport::run;

class ListBuilderTest : public testsupport::VirtualPc {
protected:
    void SetUp() override
    {
        VirtualPc::SetUp();
        installMachine({fixedDisk('C'), opticalDrive('D', 8u << 20), fixedDisk('E')});
    }

    void makeFolder(const std::string& relative) { fs::create_directories(hostFolder('C') / relative); }
    void makeFile(const std::string& relative, const std::string& content = "x")
    {
        VirtualPc::makeFile('C', relative, content);
    }

    // The list builder from its drive prompt, drive C: chosen.
    void startOnDrive(char letter = 'C') { console.type(std::string(1, letter)).press(key::Enter); }

    // Opens the file list of the root's first subdirectory.
    void openFirstFolder() { console.press(key::Right).press(key::Enter); }

    std::size_t beeps() const { return console.notes.size(); }
};

}  // namespace lbtest
