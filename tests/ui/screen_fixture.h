// A fresh screen for each test: the virtual console installed, the shadow
// image blank, the frame's state as the program starts it, and the bar laid
// out as the shipped texts place it.
#pragma once

#include "support/virtual_console.h"
#include "state/settings.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

class ScreenTest : public ::testing::Test {
protected:
    explicit ScreenTest(bool monochrome = false) : console(monochrome)
    {
        app::operationSettings = {};
        app::screenState = {};
        app::screenState.colorDisplay = !monochrome;
        ui::shadowScreen = testsupport::blankScreen();
        ui::barLabels = {{{"Backup", 653}, {"Retrieve", 674}, {"Quit", 699}}};
        ui::barLabelCount = 3;
        ui::messageWidth = 51;
    }

    std::string row(int r, int column = 0, int width = 80) const
    {
        return testsupport::rowText(console, r, column, width);
    }
    std::uint8_t attr(int r, int column) const { return testsupport::attrAt(console.shown(), r, column); }
    std::string dump() const { return testsupport::dumpScreen(console.shown()); }

    testsupport::VirtualConsole console;
};
