// Compile-time assembly of the patchable tables: a marker text and its NUL
// followed by fixed-size slots, each holding a text (written as UTF-8 in the
// source, stored as code page 437) and NUL fill. Evaluated only at compile
// time, so the UTF-8 literals never reach the executable and each marker
// text exists there once, inside its table.
#pragma once

#include "platform/cp437.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace ui::detail {

struct Slot {
    std::size_t size;
    std::string_view utf8;
};

// Writes text as code page 437 at out[at]; returns the number of bytes.
// A character the code page lacks or a text longer than limit stops the
// build (a compile error), so a typo in a table cannot ship.
template <std::size_t N>
constexpr std::size_t putCp437(std::array<char, N>& out, std::size_t at, std::string_view utf8, std::size_t limit)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n) {
        const int b = platform::unicodeToCp437(platform::decodeUtf8(utf8, i));
        if (b < 0 || n >= limit)
            throw "text does not fit its slot or has no code page 437 character";
        out[at + n] = static_cast<char>(b);
    }
    return n;
}

// A section: marker, NUL, then the slots in order.
template <std::size_t N>
constexpr std::array<char, N> buildSection(std::string_view marker, std::span<const Slot> slots)
{
    std::array<char, N> out{};
    std::size_t at = putCp437(out, 0, marker, N) + 1;
    for (const Slot& slot : slots) {
        putCp437(out, at, slot.utf8, slot.size - 1);  // the last byte stays NUL
        at += slot.size;
    }
    if (at != N)
        throw "section size does not match its slots";
    return out;
}

// Texts laid end to end without terminators (the letter strings).
template <std::size_t N>
constexpr std::array<char, N> buildRun(std::initializer_list<std::string_view> pieces)
{
    std::array<char, N> out{};
    std::size_t at = 0;
    for (std::string_view piece : pieces)
        at += putCp437(out, at, piece, N - at);
    if (at != N)
        throw "run size does not match its pieces";
    return out;
}

}  // namespace ui::detail
