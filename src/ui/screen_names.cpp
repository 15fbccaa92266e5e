/*
 * Builds the screen form of a host name in one pass, where the decoder itself advances the index
 * and every decoding step adds exactly one cell.
 */
#include "ui/screen_names.h"

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace ui {

std::string nameForScreen(std::string_view hostName)
{
    std::string cells;
    cells.reserve(hostName.size());
    for (std::size_t i = 0; i < hostName.size();) {
        const std::optional<char32_t> c = platform::decodeStrictUtf8(hostName, i);
        const int glyph = c ? platform::unicodeToCp437(*c) : -1;
        cells.push_back(glyph < 0 ? kNameSubstitute : static_cast<char>(glyph));
    }
    return cells;
}

}  // namespace ui
