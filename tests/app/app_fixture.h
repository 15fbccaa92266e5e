// The program frame on the virtual PC: settings and screen state as at
// start-up, the bar laid out, a blank user screen.
#pragma once

#include <gtest/gtest.h>

#include "app/menus.h"
#include "platform/bios_keys.h"
#include "state/settings.h"
#include "support/virtual_pc.h"
#include "ui/shadow_screen.h"

namespace apptest {

namespace key = platform::key;
using testsupport::VirtualConsole;

constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kInverse = 0x70;

using AppTest = testsupport::VirtualPc;

}  // namespace apptest
