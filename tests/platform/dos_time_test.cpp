// Packed DOS dates and times against the C library's own conversions, in
// zones whose clocks are put forward and back.
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace platform;

namespace {

// Runs with the zone set, then puts the one before back.
template <typename Test>
void inZone(const char* zone, Test test)
{
    const char* before = std::getenv("TZ");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TZ", zone, 1);
    ::tzset();
    test();
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::time_t byMktime(std::uint16_t time, std::uint16_t date)
{
    std::tm fields = unpackedFields(time, date);
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

std::uint16_t packedDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Every minute of the days of a few years on which the clocks change, the
// hour that comes twice and the one that never comes included (and fields
// out of range, which DOS never writes but a damaged entry may hold),
// unpacks to the moment mktime gives.
TEST(DosTime, UnpackingAgreesWithMktimeWhereTheClocksChange)
{
    for (const char* zone :
         {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"}) {
        inZone(zone, [&] {
            SCOPED_TRACE(zone);
            int changeDays = 0;
            for (int year : {1980, 2024, 2107})
                for (int month = 1; month <= 12; ++month)
                    for (int day = 1; day <= 31; ++day) {
                        const std::uint16_t date = packedDate(year, month, day);
                        const std::time_t midnight = byMktime(0, date);
                        if (packDateTime(midnight).date != date)
                            continue;  // no such day
                        std::tm start{}, end{};
                        const std::time_t later = midnight + 26 * 3600;
                        localtime_r(&midnight, &start);
                        localtime_r(&later, &end);
                        if (start.tm_gmtoff == end.tm_gmtoff)
                            continue;
                        ++changeDays;
                        for (int minute = 0; minute < 24 * 60; ++minute) {
                            const auto time = static_cast<std::uint16_t>((minute / 60) << 11 | (minute % 60) << 5 | 7);
                            ASSERT_EQ(unpackDateTime(time, date), byMktime(time, date))
                                << year << "-" << month << "-" << day << " " << minute;
                        }
                    }
            EXPECT_EQ(changeDays > 0, std::string(zone) != "UTC0");
            for (const auto& [time, date] : {std::pair<int, int>{31 << 11 | 63 << 5 | 31, packedDate(2024, 15, 31)},
                                             {0, packedDate(2024, 0, 0)},
                                             {24 << 11, packedDate(2023, 2, 29)}})
                EXPECT_EQ(unpackDateTime(static_cast<std::uint16_t>(time), static_cast<std::uint16_t>(date)),
                          byMktime(static_cast<std::uint16_t>(time), static_cast<std::uint16_t>(date)));
        });
    }
}

}  // namespace
