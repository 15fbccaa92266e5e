// Host names (UTF-8 bytes) as the code page 437 screen shows them.
#include "ui/screen_names.h"

#include <gtest/gtest.h>

namespace {

// A valid character without a glyph costs one square, however many bytes it has, while bytes that
// form no valid sequence cost one square each: the overlong slash gives two, the surrogate three.
TEST(NameForScreen, GlyphsWhereTheCodePageHasThemAndTheSquareWhereNot)
{
    struct Case {
        const char* name;
        std::string_view hostName;
        std::string_view cells;
    };
    // Some literals are split because a letter such as "b" right after a hex escape would be read
    // as another digit of it.
    const Case cases[] = {
        {"ASCII", "C:\\DOCS\\README.TXT", "C:\\DOCS\\README.TXT"},
        {"letters of the code page",
         "C:\\caf\xC3\xA9\\\xC3\x9C"
         "ber \xC2\xBD.txt",
         "C:\\caf\x82\\\x9A"
         "ber \xAB.txt"},
        {"box drawing and Greek", "\xE2\x95\x94\xCE\xA3", "\xC9\xE4"},
        {"no glyph: one square a character", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xFE\xFE.txt"},
        {"beyond the BMP",
         "a\xF0\x9F\x98\x80"
         "b",
         "a\xFE"
         "b"},
        {"a Latin-1 byte, not UTF-8", "caf\xE9.txt", "caf\xFE.txt"},
        {"a sequence cut short at the end", "ab\xC3", "ab\xFE"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         "a\xFE\xFE"
         "b"},
        {"encoded surrogate", "\xED\xA0\x80", "\xFE\xFE\xFE"},
        {"DEL has no glyph", "a\x7F", "a\xFE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::nameForScreen(c.hostName), c.cells) << c.name;
}

}  // namespace
