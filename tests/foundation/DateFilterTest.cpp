/*
 * Turns filter texts such as ">=20200101" or "=40" into a lower and an upper bound and compares
 * both with tables of expected strings. The two tables are measured from one constant reference
 * date, so their results do not move with the day the tests run on. Each row goes to a parser with
 * a number that picks the form of the bounds and a display flag. The remaining tests cover huge
 * ages, a reference on 29 February and the forms of the current date and time.
 */
#include "foundation/DateFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The date shows up in the tables as "20240615", but its 09:41 must not: the same day in date-time
// form is expected as "2024/06/15 00:00".
const VostDateTime kReference(2024, 6, 15, 9, 41, 0);

struct Case {
    std::string filter;
    int mode;
    bool display;
    std::string lower, upper;
};

TEST(DateFilter, DateFiltersGiveBounds)
{
    const std::vector<Case> cases = {
        // DICOM bounds
        {">=20200101", 2, false, "20200101", "20240615"},
        {">20200101", 1, false, "20200101", "20240615"},
        {"<20200101", 2, false, "00000000", "20200101"},
        {"<=20200101", 2, false, "00000000", "20200101"},
        {"=20200101", 2, false, "20200101", "20200101"},
        {"20200101\t20201231", 2, false, "20200101", "20201231"},
        {"\t20201231", 2, false, "", ""},  // a TAB first is no range
        {"20200101", 2, false, "", ""},
        {"", 2, false, "", ""},
        {"=20200101", 4, true, "", ""},
        // display bounds
        {"<20200101", 2, true, "00/00/0000", "01/01/2020"},
        {"20200101", 2, true, "N-A", "N-A"},
        {">=20200101", 0, true, "01/01/2020", "99/99/9999"},
        {"=20200101", 0, true, "01/01/2020", "01/01/2020"},
        {">=20200101", 0, false, "", ""},  // mode 0 needs the display flag
        {"20200101\t20201231", 0, false, "", ""},
        // date-times
        {"=20200101", 3, false, "2020/01/01 00:00", "2020/01/01 23:59"},
        {">=20200101", 3, false, "2020/01/01 00:00", ""},
        {"<20200101", 3, false, "0000/00/00 00:00", "2020/01/01 23:59"},
        {"20200101\t20201231", 3, false, "2020/01/01 00:00", "2020/12/31 23:59"},
        {"20200101", 3, false, " 00:00", " 23:59"},
        {">20200101", 3, true, "01/01/2020", "99/99/9999"},
        {"<20200101", 3, true, "00/00/0000", "01/01/2020"},
        {"20200101\t20201231", 3, true, "01/01/2020", "12/31/2020"},
    };
    for (const Case& c : cases) {
        // Both strings start with a text that no row expects, so a row with empty bounds passes
        // only if the parser clears them.
        std::string lower = "stale", upper = "stale";
        CUtilities::ParseDateFilter(kReference, c.filter, c.mode, lower, upper, c.display);
        EXPECT_EQ(lower, c.lower) << "[" << c.filter << "] mode " << c.mode << (c.display ? " display" : "");
        EXPECT_EQ(upper, c.upper) << "[" << c.filter << "] mode " << c.mode << (c.display ? " display" : "");
    }
}

TEST(DateFilter, AgeFiltersCountBackFromTheReferenceDate)
{
    // mode here is the kind: 1 far bounds, 2 open bounds, 3 calendar years, 0 display only
    const std::vector<Case> cases = {
        {">65", 2, false, "", "19590615"},
        {">65", 1, false, "17590616", "19590615"},
        {"<18", 1, false, "20060616", "22060615"},
        {"<18", 2, false, "20060615", ""},
        {"=40", 1, false, "19830616", "19840615"},
        {"=40", 2, false, "19830616", "19840615"},
        {"<2", 3, false, "2023/01/01 00:00", "2024/06/15 00:00"},
        {"=1", 3, false, "2023/01/01 00:00", "2023/12/31 23:59"},
        {">65", 3, false, "", "1959/01/01 00:00"},
        {"5\t10", 2, false, "20130616", "20190615"},
        {"<5  =10>", 1, false, "20130616", "20190615"},  // two blanks and operator characters
        {"5\t10", 3, false, "2014/01/01 00:00", "2019/12/31 23:59"},
        {"10\t5", 2, false, "", ""},  // N above M
        {">0", 2, false, "", ""},
        {"~5", 2, false, "", ""},
        {">65", 0, false, "", ""},
        // display
        {">65", 2, true, "00/00/0000", "06/15/1959"},
        {"<2", 3, true, "01/01/2023", "06/15/2024"},
        {">65", 3, true, "00/00/0000", "01/01/1959"},
        {">65", 0, true, "00/00/0000", "06/15/1959"},
        {"<18", 0, true, "06/15/2006", "99/99/9999"},
        {"=40", 0, true, "06/16/1983", "06/15/1984"},
        {"5\t10", 0, true, "06/15/2014", "06/15/2019"},
        {"10\t5", 0, true, "", ""},
    };
    // An age covers a year of birthdays: someone aged 40 on 2024-06-15 was born after 1983-06-15
    // and by 1984-06-15, hence "19830616" to "19840615" for "=40". In "5\t10" the larger age gives
    // the lower bound and the smaller one the upper.
    for (const Case& c : cases) {
        std::string lower = "stale", upper = "stale";
        CUtilities::ParseDateTimeRange(kReference, c.filter, c.mode, lower, upper, c.display);
        EXPECT_EQ(lower, c.lower) << "[" << c.filter << "] kind " << c.mode << (c.display ? " display" : "");
        EXPECT_EQ(upper, c.upper) << "[" << c.filter << "] kind " << c.mode << (c.display ? " display" : "");
    }
}

// An age older than the calendar gives no valid date; under the sanitizers an overflow in the
// age arithmetic fails here.
TEST(DateFilter, AgesBeyondTheCalendarDoNotOverflow)
{
    std::string lower, upper;
    // No bounds are compared in this loop; the calls only have to run through. Kind 0 gets the
    // display flag because it gives empty bounds without it.
    for (const char* filter : {">2147483647", "<2147483647", "=2147483647", "2147483646\t2147483647"})
        for (int kind = 0; kind <= 3; ++kind)
            CUtilities::ParseDateTimeRange(kReference, filter, kind, lower, upper, kind == 0);
    CUtilities::ParseDateTimeRange(kReference, "1\t2147483647", 1, lower, upper, false);
    // The smaller age alone sets the upper bound: one year before 2024-06-15, whatever the huge
    // age does to the lower one.
    EXPECT_EQ(upper, "20230615");
}

TEST(DateFilter, LeapDayReferenceMovesToTheTwentyEighth)
{
    std::string lower, upper;
    CUtilities::ParseDateTimeRange(VostDateTime(2024, 2, 29, 0, 0, 0), "=1", 2, lower, upper, false);
    // Two years before the reference is 2022-02-28, as 2022 has no 29 February, and the lower
    // bound is the day after it.
    EXPECT_EQ(lower, "20220301");
    EXPECT_EQ(upper, "20230228");
}

TEST(DateFilter, TodayAndNowHaveTheirDicomForms)
{
    const std::string today = CUtilities::GetTodayDicomDate();
    const std::string now = CUtilities::GetNowDicomTime();
    ASSERT_EQ(today.size(), 8u);
    // The length has to hold before the substr and stoi calls below, which throw on a text that is
    // too short.
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(today.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(now.substr(4), "00");
    EXPECT_LE(std::stoi(now.substr(0, 2)), 23);
}

}  // namespace
