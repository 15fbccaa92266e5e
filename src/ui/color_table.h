// The ColorTable: the 34 attribute bytes of the interface, a colour and a
// monochrome variant of every element, behind the marker "PATCH-COLOR" in the
// executable so the colour patch can rewrite them in the file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

// The entries by their names (the keys of the colour file).
// Four entries a row, as the colour file lists them.
// clang-format off
enum ColorKey : int {
    COLORMAINBODY, COLORINVMAINBODY, MONOMAINBODY, MONOINVMAINBODY,
    COLORTREE, MONOTREE, COLORINVTREE, MONOINVTREE,
    COLORWINDOW, MONOWINDOW, COLORWINDOWMSG, MONOWINDOWMSG,
    COLORBUTTON, COLORACTIVEBUTTON, MONOBUTTON, MONOACTIVEBUTTON,
    COLORBUTTONMSG, MONOBUTTONMSG, COLORFILELIST, MONOFILELIST,
    COLORINVFILELIST, MONOINVFILELIST, COLORLISTFOOTING, MONOLISTFOOTING,
    COLORPFKEYS, MONOPFKEYS, COLORMARKFILES, MONOMARKFILES,
    COLORANNOTATE, MONOANNOTATE, COLORCURPATHTREE, COLORINVCURPATHTREE,
    MONOCURPATHTREE, MONOINVCURPATHTREE,
};
// clang-format on
constexpr int kColorEntryCount = 34;

// Entry n of the ColorTable, read at the moment of drawing.
std::uint8_t colorEntry(int n);

// The variant rule: the COLOR entry on a colour display, the MONO entry on a
// monochrome one (app::screenState.colorDisplay).
std::uint8_t pickColor(ColorKey colorKey, ColorKey monoKey);

// ColorNames (16 colour names, their position is the colour number) followed
// by ColorKeys (34 entry names, position - 16 is the entry): the 50 names the
// colour file may use.
extern const std::array<std::string_view, 50> kColorNamesAndKeys;

// The table's bytes as laid out in the executable: the marker (not a
// constant anywhere else, so that it exists once in the executable), its NUL
// and the 34 entries.
std::string_view colorTableBytes();

}  // namespace ui
