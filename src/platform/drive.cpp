#include "platform/drive.h"

#include <charconv>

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
    if (error != std::errc() || end != last || number == 0 || *first < '0' || *first > '9')
        return std::nullopt;
    return std::make_pair(name.substr(0, open), number);
}

}  // namespace platform
