#include "ui/dates.h"

#include <cstdio>

namespace ui {

CountryFormat countryFormat;

namespace {

// A number of a date in its place: a blank before the first below 10, a '0'
// before the second, a blank after the third. The year always has its two
// digits ("05"), wherever it stands.
std::string placed(int number, int place, bool isYear)
{
    char text[16];
    const char* format = isYear || place == 1 ? "%02d" : place == 0 ? "%2d" : "%-2d";
    std::snprintf(text, sizeof text, format, number);
    return text;
}

std::string joinThree(int first, int second, int third, char separator, int yearPlace)
{
    return placed(first, 0, yearPlace == 0) + separator + placed(second, 1, false) + separator +
           placed(third, 2, yearPlace == 2);
}

}  // namespace

std::string formatDate(std::uint16_t packedDate)
{
    const int month = (packedDate >> 5) & 15;
    const int day = packedDate & 31;
    // Two digits, as DOS shows a year: the year minus 1900 would take three
    // from 2000 on and read as 126; 80 to 99 are 1980 to 1999, 00 to 79 the
    // years from 2000.
    const int year = ((packedDate >> 9) + 80) % 100;
    const char separator = countryFormat.dateSeparator;
    switch (countryFormat.dateOrder) {
    case DateOrder::MonthDayYear: return joinThree(month, day, year, separator, 2);
    case DateOrder::DayMonthYear: return joinThree(day, month, year, separator, 2);
    case DateOrder::YearMonthDay: break;
    }
    return joinThree(year, month, day, separator, 0);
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
