// Host names on the code page 437 screen.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The cells a host name or path shows as: each UTF-8 character by its code
// page 437 glyph, a character the code page lacks and each byte that is not
// UTF-8 as the substitute kNameSubstitute. For the screen only: the bytes
// that name the file are never changed. Shorten the result, not the name
// (a character may take several bytes but always one cell).
std::string nameForScreen(std::string_view hostName);

// The small square, which stands out among the letters of a name.
inline constexpr char kNameSubstitute = static_cast<char>(0xFE);

}  // namespace ui
