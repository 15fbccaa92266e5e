#include "ui/dates.h"

#include <cstdio>

namespace ui {

CountryFormat countryFormat;

namespace {

// Three numbers joined by the separator, each padded to two places its own
// way: a blank before the first, a '0' before the second, a blank after the
// third.
std::string joinThree(int first, int second, int third, char separator)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s%d%c%s%d%c%d%s", first < 10 ? " " : "", first, separator,
                  second < 10 ? "0" : "", second, separator, third, third < 10 ? " " : "");
    return text;
}

}  // namespace

std::string formatDate(std::uint16_t packedDate)
{
    const int month = (packedDate >> 5) & 15;
    const int day = packedDate & 31;
    const int year = (packedDate >> 9) + 80;  // the year minus 1900
    const char separator = countryFormat.dateSeparator;
    switch (countryFormat.dateOrder) {
    case DateOrder::MonthDayYear: return joinThree(month, day, year, separator);
    case DateOrder::DayMonthYear: return joinThree(day, month, year, separator);
    case DateOrder::YearMonthDay: break;
    }
    return joinThree(year, month, day, separator);
}

std::string formatTime(std::uint16_t packedTime)
{
    const int hour = (packedTime >> 11) & 31;
    const int minute = (packedTime >> 5) & 63;
    int shown = hour;
    char suffix = ' ';
    if (!countryFormat.clock24) {
        shown = hour % 12 == 0 ? 12 : hour % 12;
        suffix = hour < 12 ? 'a' : 'p';
    }
    char text[24];
    std::snprintf(text, sizeof text, "%s%d%c%s%d%c", shown < 10 ? " " : "", shown, countryFormat.timeSeparator,
                  minute < 10 ? "0" : "", minute, suffix);
    return text;
}

}  // namespace ui
