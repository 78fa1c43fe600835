/*
 * Checks VostDateTime as a value: conversion to and from day numbers, validity, arithmetic,
 * ordering and text output. Day 0.0 is 1899-12-30 at midnight, and valid dates run from year 100
 * to 9999. Input or arithmetic that leaves this range produces an invalid object rather than a
 * wrapped date, and that state carries through further arithmetic.
 */
#include "foundation/VostDateTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VostDateTime, DayNumbersCountFromTheEpochWithTheTimeAsFraction)
{
    struct Case {
        int y, mo, d, h, mi, s;
        double days;
    };
    // Before the epoch the whole part counts back but the fraction still counts forward from
    // midnight: -1.25 is 1899-12-29 at 06:00, one day back and a quarter day on.
    const std::vector<Case> cases = {
        {1899, 12, 30, 0, 0, 0, 0.0},    {1899, 12, 30, 6, 0, 0, 0.25},      {1899, 12, 29, 6, 0, 0, -1.25},
        {1899, 12, 29, 0, 0, 0, -1.0},   {1900, 1, 1, 12, 0, 0, 2.5},        {2024, 1, 31, 0, 0, 0, 45322.0},
        {100, 1, 1, 0, 0, 0, -657434.0}, {9999, 12, 31, 0, 0, 0, 2958465.0},
    };
    for (const Case& c : cases) {
        const VostDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_TRUE(t.IsValid()) << c.y;
        EXPECT_DOUBLE_EQ(t.GetDays(), c.days) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(VostDateTime::FromDays(c.days), t) << c.days;
    }
    // With a whole part of zero the sign has no effect, so -0.5 is noon on the epoch day, just as
    // 0.5 would be.
    EXPECT_EQ(VostDateTime::FromDays(-0.5), VostDateTime(1899, 12, 30, 12, 0, 0));
}

TEST(VostDateTime, StatesAndRange)
{
    // Apart from the last row, each row has a single field out of range, so each limit is tested
    // by itself.
    for (const auto& fields : std::vector<std::vector<int>>{{2023, 2, 29, 0, 0, 0},
                                                            {2024, 13, 1, 0, 0, 0},
                                                            {2024, 1, 0, 0, 0, 0},
                                                            {2024, 1, 1, 24, 0, 0},
                                                            {2024, 1, 1, 0, 60, 0},
                                                            {2024, 1, 1, 0, 0, 60},
                                                            {99, 12, 31, 0, 0, 0},
                                                            {10000, 1, 1, 0, 0, 0},
                                                            {-1, -1, -1, -1, -1, -1}}) {
        const VostDateTime t(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
        EXPECT_EQ(t.GetStatus(), VostDateTime::invalid) << fields[0] << "-" << fields[1] << "-" << fields[2];
        EXPECT_EQ(t.GetYear(), -1);
        EXPECT_EQ(t.GetSecond(), -1);
        // 0.0 is also the day number of the epoch, so GetDays alone cannot tell an invalid date
        // from 1899-12-30; the status must be checked.
        EXPECT_DOUBLE_EQ(t.GetDays(), 0.0);
        EXPECT_EQ(t.Format("%Y"), "Invalid DateTime");
    }
    EXPECT_TRUE(VostDateTime(2024, 2, 29, 23, 59, 59).IsValid());
    EXPECT_EQ(VostDateTime::Null().Format("%Y"), "");
    EXPECT_EQ(VostDateTime::FromDays(1e300).GetStatus(), VostDateTime::invalid);
    EXPECT_EQ(VostDateTime::FromDays(2958466.0).GetStatus(), VostDateTime::invalid);  // year 10000

    const VostDateTime last(9999, 12, 31, 23, 0, 0);
    EXPECT_FALSE(last.AddDays(1).IsValid());
    EXPECT_EQ(last.AddDays(-1), VostDateTime(9999, 12, 30, 23, 0, 0));
    EXPECT_FALSE(VostDateTime::Invalid().AddDays(0).IsValid());
    // A huge count must be rejected without overflowing the integer arithmetic.
    EXPECT_FALSE(last.AddDays(INT64_MAX).IsValid());
    // 3600 seconds from 23:00 cross midnight, and in a leap year reach February 29 instead of
    // March 1.
    EXPECT_EQ(VostDateTime(2024, 2, 28, 23, 0, 0).AddSeconds(3600), VostDateTime(2024, 2, 29, 0, 0, 0));
    EXPECT_LT(VostDateTime(2024, 1, 1, 0, 0, 0), VostDateTime(2024, 1, 1, 0, 0, 1));
}

TEST(VostDateTime, FormatIsEnglishAndAlwaysSaysAmOrPm)
{
    const VostDateTime t(2024, 3, 5, 0, 7, 9);
    struct Case {
        const char* format;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"%I:%M %p", "12:07 AM"},
                                           {"%m/%d/%y %H:%M:%S", "03/05/24 00:07:09"},
                                           {"%Y%m%d", "20240305"},
                                           {"%#m/%#d/%Y", "3/5/2024"},
                                           {"%a %A %b %B", "Tue Tuesday Mar March"},
                                           {"%j %% %q", "065 % %q"},
                                           {"", ""}})
        EXPECT_EQ(t.Format(c.format), c.text) << c.format;
    EXPECT_EQ(VostDateTime(2024, 3, 5, 12, 0, 0).Format("%I %p"), "12 PM");
    EXPECT_EQ(VostDateTime(2024, 3, 5, 13, 0, 0).Format("%I %p"), "01 PM");
    EXPECT_EQ(VostDateTime(2024, 3, 5, 11, 59, 0).Format("%I %p"), "11 AM");
    // Days of the week count from Sunday as 1, so Tuesday is 3.
    EXPECT_EQ(t.GetDayOfWeek(), 3);
}

TEST(VostDateTime, CurrentTimeIsAValidDate)
{
    const VostDateTime now = VostDateTime::GetCurrentTime();
    ASSERT_TRUE(now.IsValid());
    EXPECT_GE(now.GetYear(), 2024);
}

}  // namespace
