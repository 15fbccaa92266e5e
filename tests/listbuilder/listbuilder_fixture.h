// The list builder on the virtual PC: fixed disks C: and E: on temporary
// folders, an optical drive D: on a volume image, the virtual console with
// its key script, and the program's handlers installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "state/give_up.h"
#include "app/menus.h"
#include "state/settings.h"
#include "state/critical.h"
#include "listbuilder/file_list.h"
#include "listbuilder/list_builder.h"
#include "listbuilder/list_store.h"
#include "listbuilder/tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/virtual_pc.h"
#include "platform/bios_keys.h"
#include "support/virtual_console.h"
#include "ui/color_table.h"
#include "ui/shadow_screen.h"

namespace lbtest {

namespace fs = std::filesystem;
namespace key = platform::key;
using testsupport::rowText;

using testsupport::Outcome;
using testsupport::run;

class ListBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qelv-listbuilder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* folder : {"c", "e"})
            fs::create_directories(root_ / folder);
        platform::installMachine({{
            {'C', platform::DriveKind::Fixed, {(root_ / "c").string()}, 0},
            {'D', platform::DriveKind::Optical, {(root_ / "d.vol").string()}, 8u << 20},
            {'E', platform::DriveKind::Fixed, {(root_ / "e").string()}, 0},
        }, {}});
        app::operationSettings = {};
        app::screenState = {};
        ui::shadowScreen = testsupport::blankScreen();
        app::layoutMainBar();
        disk::criticalErrorRecord = {};
        disk::installHandlers();
    }
    void TearDown() override
    {
        listbuilder::freeTree();
        listbuilder::releaseListStore();
        disk::removeHandlers();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path host(char letter) const { return root_ / std::string(1, static_cast<char>(letter + 32)); }
    void makeFolder(const std::string& relative) { fs::create_directories(host('C') / relative); }
    void makeFile(const std::string& relative, const std::string& content = "x", char letter = 'C')
    {
        const fs::path path = host(letter) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readHost(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The list builder from its drive prompt, drive C: chosen.
    void startOnDrive(char letter = 'C')
    {
        console.type(std::string(1, letter)).press(key::Enter);
    }

    // Opens the file list of the root's first subdirectory.
    void openFirstFolder() { console.press(key::Right).press(key::Enter); }

    // Row from column on, to the row's end unless a width is given, without
    // trailing blanks.
    std::string text(int row, int column = 0, int width = 0) const
    {
        std::string t = rowText(console, row, column, width > 0 ? width : 80 - column);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    std::uint8_t attr(int row, int column) const { return testsupport::attrAt(console.shown(), row, column); }
    std::string dump() const { return testsupport::dumpScreen(console.shown()); }
    std::size_t beeps() const { return console.notes.size(); }

    testsupport::VirtualConsole console;

private:
    fs::path root_;
};

}  // namespace lbtest
