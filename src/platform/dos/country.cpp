// Country information (INT 21h 38h) from the host locale.
#include "platform/dos/dos.h"

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <string_view>

namespace platform::dos {

namespace {

// What a composite conversion of strftime stands for; empty for another
// letter.
std::string_view compositeConversion(char letter)
{
    switch (letter) {
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    default: return {};
    }
}

// Expands the composite conversions of strftime formats that carry a date
// or a time.
std::string expandFormat(const std::string& format)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (const std::string_view expanded = compositeConversion(c); !expanded.empty()) {
                out += expanded;
                ++i;
                continue;
            }
            // The modifiers E and O: the next letter counts.
            if (c == 'E' || c == 'O') {
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// The conversion letters of a format in order, and the first text that
// separates two of them.
void scanFormat(const std::string& format, std::string& letters, char& separator)
{
    // Text before the first conversion and spaces do not count as a separator: "%d.%m.%Y" gives
    // "dmY" and '.', while "%d %b %Y" leaves 0.
    separator = 0;
    bool afterConversion = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            letters += format[++i];
            afterConversion = true;
        } else if (afterConversion && separator == 0 && format[i] != ' ') {
            separator = format[i];
        }
    }
}

}  // namespace

CountryInfo countryInfo()
{
    // A separate locale object leaves the process's global locale untouched; when the first cannot
    // be made, the C locale stands in.
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        locale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return CountryInfo{};
    // Copied into strings before the locale is freed, since the pointers nl_langinfo_l returns may
    // not outlive it.
    const std::string dateFormat = ::nl_langinfo_l(D_FMT, locale);
    const std::string timeFormat = ::nl_langinfo_l(T_FMT, locale);
    ::freelocale(locale);
    return countryFromFormats(dateFormat, timeFormat);
}

CountryInfo countryFromFormats(const std::string& dateFormat, const std::string& timeFormat)
{
    CountryInfo info;
    std::string letters;
    char separator = 0;
    scanFormat(expandFormat(dateFormat), letters, separator);
    const auto day = letters.find_first_of("de");
    const auto month = letters.find_first_of("mbB");
    const auto year = letters.find_first_of("yYCG");
    if (day != std::string::npos && month != std::string::npos && year != std::string::npos) {
        // Positions in the letters decide: "Ymd" gives 2, "dmY" gives 1 and "mdy" gives 0. If a
        // part is missing, CountryInfo's default order stays.
        if (year < month && month < day)
            info.dateOrder = 2;
        else if (day < month)
            info.dateOrder = 1;
        else
            info.dateOrder = 0;
    }
    if (separator != 0)
        info.dateSeparator = separator;

    // scanFormat appends, so the date's letters must go first.
    letters.clear();
    separator = 0;
    scanFormat(expandFormat(timeFormat), letters, separator);
    info.clock24 = letters.find_first_of("Hk") != std::string::npos;
    if (separator != 0)
        info.timeSeparator = separator;
    return info;
}

}  // namespace platform::dos
