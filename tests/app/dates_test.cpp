// Dates and times as the confirmation and the list builder show them, and
// the date rules of the date entry and the batch command line.
#include <climits>

#include "app/setup.h"
#include "support/dos_stamps.h"
#include "support/virtual_pc.h"
#include "ui/dates.h"

namespace {

using testsupport::packedDate;
using testsupport::packedTime;
using ui::DateOrder;

using CountryFormatTest = testsupport::VirtualPc;

// Each result is eight characters wide. A month or day in first place is padded with a blank, the
// middle number with a zero, and the year always has two digits, so 2007 in first place gives 07.
TEST_F(CountryFormatTest, FormatDateInEachOrder)
{
    struct Case {
        DateOrder order;
        char separator;
        std::uint16_t date;
        const char* text;
    };
    const Case cases[] = {
        {DateOrder::MonthDayYear, '/', packedDate(1987, 3, 7), " 3/07/87"},
        {DateOrder::DayMonthYear, '/', packedDate(1986, 12, 25), "25/12/86"},
        {DateOrder::YearMonthDay, '/', packedDate(1986, 5, 7), "86/05/7 "},
        // Only a third number below 10 gets a blank after it; the year 80 does not.
        {DateOrder::MonthDayYear, '/', 0, " 0/00/80"},
        // From 2000 on the year keeps two digits (not 105 or 124).
        {DateOrder::MonthDayYear, '/', packedDate(2005, 1, 9), " 1/09/05"},
        {DateOrder::YearMonthDay, '-', packedDate(2024, 11, 30), "24-11-30"},
        {DateOrder::YearMonthDay, '-', packedDate(2007, 1, 3), "07-01-3 "},
        {DateOrder::DayMonthYear, '.', packedDate(2026, 1, 31), "31.01.26"},
        {DateOrder::DayMonthYear, '.', packedDate(1999, 10, 1), " 1.10.99"},
    };
    for (const Case& c : cases) {
        // formatDate receives only the packed word; order and separator come from the shared
        // ui::countryFormat, so both must be set before the call.
        ui::countryFormat.dateOrder = c.order;
        ui::countryFormat.dateSeparator = c.separator;
        EXPECT_EQ(ui::formatDate(c.date), c.text) << "packed " << c.date;
    }
}

// Each result takes six columns: the last holds a or p on the 12-hour clock and a blank on the
// 24-hour clock. Hour 14 becomes 2 with p, while hours 0 and 12 both show 12, told apart only by
// the letter.
TEST_F(CountryFormatTest, FormatTimeOnBothClocks)
{
    struct Case {
        bool clock24;
        char separator;
        std::uint16_t time;
        const char* text;
    };
    const Case cases[] = {
        {false, ':', packedTime(14, 5), " 2:05p"},  {false, ':', packedTime(9, 30), " 9:30a"},
        {false, ':', packedTime(0, 15), "12:15a"},  {false, ':', packedTime(12, 0), "12:00p"},
        {false, ':', packedTime(23, 59), "11:59p"}, {true, ':', packedTime(14, 5), "14:05 "},
        {true, ':', packedTime(0, 15), " 0:15 "},   {true, '.', packedTime(7, 45), " 7.45 "},
    };
    for (const Case& c : cases) {
        ui::countryFormat.clock24 = c.clock24;
        ui::countryFormat.timeSeparator = c.separator;
        EXPECT_EQ(ui::formatTime(c.time), c.text) << "packed " << c.time;
    }
}

TEST(PackDate, AcceptsAndRefuses)
{
    struct Case {
        int month, day, year;
        bool valid;
    };
    // The order here is month, day, year, as packDate takes them, whereas packedDate takes the
    // year first. INT_MIN is a year from which 1980 cannot be subtracted without signed overflow.
    const Case cases[] = {
        {2, 30, 1988, true},  // the day is not checked against the month
        {1, 1, 1980, true},     {12, 31, 2099, true}, {13, 1, 1988, false}, {0, 1, 1988, false}, {6, 0, 1988, false},
        {6, 32, 1988, false},   {6, 1, 1979, false},  {6, 1, 2100, false},  {6, 1, 88, false},  // a two-digit year
        {6, 1, INT_MIN, false},
    };
    for (const Case& c : cases) {
        std::uint16_t date = 0;
        EXPECT_EQ(app::packDate(c.month, c.day, c.year, date), c.valid) << c.month << "/" << c.day << "/" << c.year;
        // The packed value is compared only after a success; what a refusal leaves in date is not
        // tested.
        if (c.valid) {
            EXPECT_EQ(date, packedDate(c.year, c.month, c.day));
        }
    }
    // The layout is spelled out here without the packedDate helper: years since 1980 from bit 9,
    // the month from bit 5, the day in the low five bits. For 2/30/1988 that is 4096 + 64 + 30 =
    // 4190.
    std::uint16_t date = 0;
    app::packDate(2, 30, 1988, date);
    EXPECT_EQ(date, (8 << 9) | (2 << 5) | 30);
}

// Leading blanks are skipped and reading stops at the first character that is not a digit. Without
// any digit the result is nullopt, which keeps "no number" apart from a typed 0.
TEST(ParseDecimal, ReadsLikeTheUserTyped)
{
    EXPECT_EQ(app::parseDecimal("12"), 12);
    EXPECT_EQ(app::parseDecimal("  7"), 7);
    EXPECT_EQ(app::parseDecimal("19x8"), 19);
    EXPECT_EQ(app::parseDecimal("-3"), -3);
    EXPECT_EQ(app::parseDecimal(""), std::nullopt);
    EXPECT_EQ(app::parseDecimal("X"), std::nullopt);
    // The sign must stand directly before its digits.
    EXPECT_EQ(app::parseDecimal("- 3"), std::nullopt);
    // A number too large for int is held at INT_MAX instead of wrapping round, so it cannot turn
    // into a small, plausible value.
    EXPECT_EQ(app::parseDecimal("99999999999999999999"), INT_MAX);
}

}  // namespace
