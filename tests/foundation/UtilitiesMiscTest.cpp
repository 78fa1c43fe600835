/*
 * Checks numeric and calendar helpers of CUtilities against tables of inputs and expected results.
 * The numeric part pins down rounding, truncation, the int limits and NaN, the calendar part how
 * years and days move a date. The table loops stream their input into the failure text, so a
 * failing row can be identified.
 */
#include "foundation/UtilitiesMisc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

TEST(UtilitiesMisc, RoundingToleranceAndLeapYears)
{
    struct Round {
        double value;
        int result;
    };
    // Halves move away from zero: -2.5 gives -3, where rounding half up would give -2. Values
    // beyond int, such as 1e12, stop at the nearest int limit.
    for (const Round& r : std::vector<Round>{
             {2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.4, 0}, {0.5, 1}, {-0.5, -1}, {1e12, INT_MAX}, {-1e12, INT_MIN}})
        EXPECT_EQ(CUtilities::RoundHalfAway(r.value), r.result) << r.value;
    EXPECT_EQ(CUtilities::RoundHalfAway(std::nan("")), 0);
    // Converting an out-of-range double to int is undefined in C++, so 2.47588e29 and minus
    // infinity must be clamped.
    for (const Round& r : std::vector<Round>{{2.9, 2},
                                             {-2.9, -2},
                                             {2147483647.5, INT_MAX},
                                             {-2147483648.5, INT_MIN},
                                             {2.47588e29, INT_MAX},
                                             {-HUGE_VAL, INT_MIN}})
        EXPECT_EQ(CUtilities::TruncateToInt(r.value), r.result) << r.value;
    EXPECT_EQ(CUtilities::TruncateToInt(std::nan("")), 0);

    // The bounds are exclusive: 1.0 and 3.0 lie exactly 1.0 from 2.0 and fail, while 2.9 passes.
    EXPECT_FALSE(CUtilities::IsWithin(1.0, 2.0, 1.0));
    EXPECT_FALSE(CUtilities::IsWithin(3.0, 2.0, 1.0));
    EXPECT_TRUE(CUtilities::IsWithin(1.5, 2.0, 1.0));
    EXPECT_TRUE(CUtilities::IsWithin(2.9, 2.0, 1.0));

    for (int year : {2000, 2024, 1600, 4})
        EXPECT_TRUE(CUtilities::IsLeapYear(year)) << year;
    for (int year : {1900, 2023, 2100, 1})
        EXPECT_FALSE(CUtilities::IsLeapYear(year)) << year;
}

TEST(UtilitiesMisc, YearAndDaySteps)
{
    struct Case {
        VostDateTime from;
        int years, days;
        VostDateTime to;
    };
    const VostDateTime leapDay(2024, 2, 29, 10, 30, 15);
    // February 29 plus one year falls back to February 28, and one more day gives March 1. Null
    // input yields Invalid, as do results past year 9999: 8000 years would reach 10024.
    const std::vector<Case> cases = {
        {leapDay, 1, 0, VostDateTime(2025, 2, 28, 10, 30, 15)},
        {leapDay, 1, 1, VostDateTime(2025, 3, 1, 10, 30, 15)},
        {leapDay, -1, 0, VostDateTime(2023, 2, 28, 10, 30, 15)},
        {leapDay, 4, 0, VostDateTime(2028, 2, 29, 10, 30, 15)},
        {leapDay, -124, 0, VostDateTime(1900, 2, 28, 10, 30, 15)},
        {VostDateTime(2024, 6, 15, 0, 0, 0), -265, 1, VostDateTime(1759, 6, 16, 0, 0, 0)},
        {VostDateTime(2024, 12, 31, 0, 0, 0), 0, 1, VostDateTime(2025, 1, 1, 0, 0, 0)},
        {VostDateTime(2024, 1, 1, 0, 0, 0), 0, -1, VostDateTime(2023, 12, 31, 0, 0, 0)},
        {VostDateTime::Invalid(), 1, 1, VostDateTime::Invalid()},
        {VostDateTime::Null(), 1, 1, VostDateTime::Invalid()},
        {leapDay, 0, 3615898, VostDateTime::Invalid()},
        {leapDay, 8000, 0, VostDateTime::Invalid()},
        {leapDay, INT_MIN, 0, VostDateTime::Invalid()},
    };
    for (const Case& c : cases) {
        const VostDateTime got = CUtilities::AddYearsAndDays(c.from, c.years, c.days);
        EXPECT_EQ(got, c.to) << c.from.Format("%Y-%m-%d") << " " << c.years << "y " << c.days << "d gave "
                             << got.Format("%Y-%m-%d %H:%M:%S");
    }
}

}  // namespace
