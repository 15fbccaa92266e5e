// UTF-8, the encoding of host names and of the terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes one UTF-8 sequence starting at text[i]; advances i past it.
constexpr char32_t decodeUtf8(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

// Decodes one well-formed UTF-8 sequence starting at text[i] and advances i
// past it; nothing, with i advanced by one byte, when the bytes there are not
// UTF-8 (a stray or missing continuation, an overlong form, a surrogate).
std::optional<char32_t> decodeStrictUtf8(std::string_view text, std::size_t& i);

// One Unicode character as UTF-8.
std::string encodeUtf8(char32_t c);

}  // namespace platform
