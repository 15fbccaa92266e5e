/*
 * Turns UTF-8 bytes into code points and back, with no state kept between calls. The decoder's
 * caller owns the position and passes it in again for the next character. Each call moves it
 * forward by at least one byte, so a loop over a text ends even on malformed input.
 */
#include "platform/utf8.h"

namespace platform {

// The position must be below text.size(), because the lead byte is read before any length check.
std::optional<char32_t> decodeStrictUtf8(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        length = 4;
    }
    // A length still 0 means a stray continuation byte or a lead of 0xF8 and up. Testing the size
    // first keeps the loop from reading past the end.
    bool wellFormed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
        wellFormed = (byte(i + k) & 0xC0) == 0x80;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length: C0 80 decodes to 0, below 0x80 for two bytes, and is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!wellFormed || c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        // Skips the lead only, so after E2 41 the next call still finds the 'A'.
        ++i;
        return std::nullopt;
    }
    i += length;
    return c;
}

std::string encodeUtf8(char32_t c)
{
    // For example, 0xE9 becomes C3 A9: the top bits 3 go into the lead, the low six bits 0x29 into
    // the continuation.
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

}  // namespace platform
