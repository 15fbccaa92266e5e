/*
 * Turns decimal text into an int and packs a calendar date into 16 bits, reporting unusable input
 * through the return value.
 */
#include <cctype>
#include <climits>

#include "app/setup.h"

namespace app {

// Text after the digits is ignored: " -12abc" gives -12.
std::optional<int> parseDecimal(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Past INT_MAX further digits are skipped, so value peaks at 21474836479 and cannot
        // overflow before the clamp.
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool packDate(int month, int day, int year, std::uint16_t& packed)
{
    const long long y = static_cast<long long>(year) - 1980;
    // 15 March 2024 packs as 44, 3 and 15 into 0x586F; packed is written even when the result is
    // false.
    packed = static_cast<std::uint16_t>((static_cast<unsigned long long>(y) << 9) |
                                        (static_cast<unsigned>(month) << 5) | static_cast<unsigned>(day));
    return y >= 0 && y <= 119 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace app
