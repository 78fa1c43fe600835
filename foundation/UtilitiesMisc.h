#pragma once
// Small CUtilities routines: tolerance tests, rounding, calendar steps and the frames' view modes.

#include "foundation/VostDateTime.h"

namespace CUtilities {

// a > b - tolerance and a < b + tolerance (the bounds themselves are outside).
bool IsWithin(double a, double b, double tolerance);
// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3); clamped to the int range.
int RoundHalfAway(double value);
// Truncated toward zero; clamped to the int range, and 0 for NaN.
int TruncateToInt(double value);
bool IsLeapYear(int year);
// Moves by whole years (29 February becomes 28 February in a common year), then by whole days.
// Invalid when the date is not valid, the day step exceeds 3615897 days or the result leaves
// the years 100-9999.
VostDateTime AddYearsAndDays(const VostDateTime& date, int years, int days);

}  // namespace CUtilities
