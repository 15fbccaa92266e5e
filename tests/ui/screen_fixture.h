// A fresh screen for each test on the virtual PC: the virtual console, the
// shadow image blank, the frame's state as the program starts it, and the
// bar laid out as the shipped texts place it.
#pragma once

#include "state/settings.h"
#include "support/virtual_pc.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

using ScreenTest = testsupport::VirtualPc;
