// The country format and the two routines that turn packed dates and times
// into text in it (the list builder's information line).
#pragma once

#include <cstdint>
#include <string>

namespace ui {

enum class DateOrder : std::uint8_t { MonthDayYear = 0, DayMonthYear = 1, YearMonthDay = 2 };

struct CountryFormat {
    DateOrder dateOrder = DateOrder::MonthDayYear;
    char dateSeparator = '/';
    char timeSeparator = ':';
    bool clock24 = false;
};

extern CountryFormat countryFormat;

// " 3/07/87" in the country's order and separator; the year in two digits
// (" 1/09/05" for 2005), 8 characters in all.
std::string formatDate(std::uint16_t packedDate);
// " 2:05p" on the 12-hour clock, "14:05 " on the 24-hour clock.
std::string formatTime(std::uint16_t packedTime);

}  // namespace ui
