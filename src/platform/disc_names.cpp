/*
 * Converts between the stored names of a disc and the names shown to the user. splitVersionTag
 * decides what reads as a version tag, and the two conversions both rest on needsPlainMark, so
 * that a marked name turns back into the stored one.
 */
#include "platform/disc_names.h"

#include <charconv>
#include <string_view>

namespace platform {

std::optional<std::pair<std::string, std::uint32_t>> splitVersionTag(const std::string& name)
{
    if (name.size() < 4 || name.back() != ']')
        return std::nullopt;
    const std::size_t open = name.rfind('[');
    if (open == std::string::npos || open == 0 || open + 2 >= name.size())
        return std::nullopt;
    std::uint32_t number = 0;
    const char* first = name.data() + open + 1;
    const char* last = name.data() + name.size() - 1;
    const auto [end, error] = std::from_chars(first, last, number);
    // Rejects "a[1x]" (text left over), a number beyond 32 bits, and version 0, which leaves "[0]"
    // free as the mark.
    if (error != std::errc() || end != last || number == 0 || *first < '0' || *first > '9')
        return std::nullopt;
    return std::make_pair(name.substr(0, open), number);
}

namespace {

constexpr std::string_view kPlainMark = "[0]";

bool endsWithPlainMark(const std::string& name)
{
    return name.size() > kPlainMark.size() && name.ends_with(kPlainMark);
}

// A name that would read as a version tag when shown as it is: it ends in
// "[n]", or in such a name followed by marks.
bool needsPlainMark(const std::string& name)
{
    if (splitVersionTag(name))
        return true;
    // A stored "a[1][0]" looks like a marked "a[1]", so it gets a further mark: "a[1][0][0]".
    return endsWithPlainMark(name) && needsPlainMark(name.substr(0, name.size() - kPlainMark.size()));
}

}  // namespace

std::string shownDiscName(const std::string& stored)
{
    return needsPlainMark(stored) ? stored + std::string(kPlainMark) : stored;
}

std::string storedDiscName(const std::string& shown)
{
    if (!endsWithPlainMark(shown))
        return shown;
    const std::string stored = shown.substr(0, shown.size() - kPlainMark.size());
    // Typed "a[0]" stays whole, since "a" needs no mark.
    return needsPlainMark(stored) ? stored : shown;
}

}  // namespace platform
