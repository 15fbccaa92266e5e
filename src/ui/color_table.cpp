// The ColorTable as it lies in the executable: one non-const object of
// initialised data, marker first, kept by [[gnu::used]] (see message_table.cpp).
#include "ui/color_table.h"

#include "state/settings.h"
#include "ui/table_builder.h"

namespace ui {

namespace {

// 11 characters and the NUL make 12, so entry 0 lies at byte 12 and the whole table takes 46
// bytes.
constexpr std::size_t kMarkerSize = sizeof("PATCH-COLOR");  // with its NUL

constexpr std::array<char, kMarkerSize + kColorEntryCount> buildColorTable()
{
    // Twelve entries a row.
    // clang-format off
    constexpr unsigned char kShipped[kColorEntryCount] = {
        0x07, 0x70, 0x07, 0x70, 0x07, 0x07, 0x78, 0x78, 0x07, 0x07, 0x07, 0x07,
        0x07, 0x70, 0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x70,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x70, 0x0F, 0x70,
    };
    // clang-format on
    std::array<char, kMarkerSize + kColorEntryCount> out{};
    // The count leaves out the NUL, which is already there from the zeroed array.
    detail::putCp437(out, 0, "PATCH-COLOR", kMarkerSize - 1);
    for (int i = 0; i < kColorEntryCount; ++i)
        out[kMarkerSize + i] = static_cast<char>(kShipped[i]);
    return out;
}

}  // namespace

// constinit makes the compiler lay the bytes down as data instead of filling them at start-up; as
// the object is not const, lookups read what memory holds, not the values above.
[[gnu::used]] constinit std::array<char, kMarkerSize + kColorEntryCount> colorTable = buildColorTable();

std::uint8_t colorEntry(int n)
{
    // n is not checked and must be 0 to 33; entry 2 is byte 14. The cast keeps attributes from
    // 0x80 up from turning negative where char is signed.
    return static_cast<std::uint8_t>(colorTable[kMarkerSize + n]);
}

// Callers name both keys because the pairs have no fixed distance: MONOMAINBODY is two after its
// colour entry, MONOTREE one.
std::uint8_t pickColor(ColorKey colorKey, ColorKey monoKey)
{
    return colorEntry(app::screenState.colorDisplay ? colorKey : monoKey);
}

// The colours, then the keys four a row, as the colour file lists them.
// clang-format off
const std::array<std::string_view, 50> kColorNamesAndKeys = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "LIGHTGREY",
    "DARKGREY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE",
    "COLORMAINBODY", "COLORINVMAINBODY", "MONOMAINBODY", "MONOINVMAINBODY",
    "COLORTREE", "MONOTREE", "COLORINVTREE", "MONOINVTREE",
    "COLORWINDOW", "MONOWINDOW", "COLORWINDOWMSG", "MONOWINDOWMSG",
    "COLORBUTTON", "COLORACTIVEBUTTON", "MONOBUTTON", "MONOACTIVEBUTTON",
    "COLORBUTTONMSG", "MONOBUTTONMSG", "COLORFILELIST", "MONOFILELIST",
    "COLORINVFILELIST", "MONOINVFILELIST", "COLORLISTFOOTING", "MONOLISTFOOTING",
    "COLORPFKEYS", "MONOPFKEYS", "COLORMARKFILES", "MONOMARKFILES",
    "COLORANNOTATE", "MONOANNOTATE", "COLORCURPATHTREE", "COLORINVCURPATHTREE",
    "MONOCURPATHTREE", "MONOINVCURPATHTREE",
};
// clang-format on

std::string_view colorTableBytes()
{
    // The size is given explicitly, since the marker's NUL would end a C string before the
    // entries.
    return {colorTable.data(), colorTable.size()};
}

}  // namespace ui
