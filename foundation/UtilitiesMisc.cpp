/*
 * Numbers are clamped before their cast to int, since an out-of-range cast is undefined, and a
 * date is moved by years first and by days second, with an invalid date as the answer when a step
 * leaves the range.
 */
#include "foundation/UtilitiesMisc.h"

#include <climits>
#include <cmath>

namespace CUtilities {

bool IsWithin(double a, double b, double tolerance)
{
    return a > b - tolerance && a < b + tolerance;
}

int RoundHalfAway(double value)
{
    // NaN fails both comparisons below and would reach the cast, so it is answered first.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

bool IsLeapYear(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

VostDateTime AddYearsAndDays(const VostDateTime& date, int years, int days)
{
    constexpr int kMaxDaySpan = 3615897;
    if (!date.IsValid() || days > kMaxDaySpan || days < -kMaxDaySpan)
        return VostDateTime::Invalid();
    // Added in 64 bits, so a huge year step cannot overflow before the range test.
    const long long newYear = static_cast<long long>(date.GetYear()) + years;
    if (newYear < VostDateTime::kMinYear || newYear > VostDateTime::kMaxYear)
        return VostDateTime::Invalid();
    int day = date.GetDay();
    // 29 February 2024 plus one year has no such day to land on; without this step the constructor
    // below would give an invalid date.
    if (date.GetMonth() == 2 && day == 29 && !IsLeapYear(static_cast<int>(newYear)))
        day = 28;
    const VostDateTime moved(static_cast<int>(newYear), date.GetMonth(), day, date.GetHour(), date.GetMinute(),
                             date.GetSecond());
    return moved.AddDays(days);
}

}  // namespace CUtilities
