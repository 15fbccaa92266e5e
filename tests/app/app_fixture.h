// The program frame on the virtual console: settings and screen state as at
// start-up, the bar laid out, a blank user screen.
#pragma once

#include <gtest/gtest.h>

#include "app/menus.h"
#include "state/settings.h"
#include "platform/bios_keys.h"
#include "support/virtual_console.h"
#include "ui/shadow_screen.h"

namespace apptest {

namespace key = platform::key;
using testsupport::rowText;
using testsupport::VirtualConsole;

constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kInverse = 0x70;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::operationSettings = app::OperationSettings{};
        app::screenState = app::ScreenState{};
        ui::shadowScreen = testsupport::blankScreen();
        app::layoutMainBar();
    }
    void TearDown() override
    {
        app::operationSettings = app::OperationSettings{};
        app::screenState = app::ScreenState{};
    }

    // The text of a row as shown, from column on, width cells.
    std::string shownText(int row, int column, int width) const { return rowText(console, row, column, width); }
    std::uint8_t shownAttr(int row, int column) const { return testsupport::attrAt(console.shown(), row, column); }
    std::string screenDump() const { return testsupport::dumpScreen(console.shown()); }

    VirtualConsole console;
};

}  // namespace apptest
