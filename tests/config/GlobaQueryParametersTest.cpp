/*
 * Checks a saved search as an object and as text made of "key=value" lines. Most tests set fields
 * or parse a text, write it out with getSearchString and read it back to see what survives. Others
 * cover plain assignment, month names, and the step that turns words such as "Yesterday" into
 * dates. That step takes the current time as an argument, so the expected dates are fixed and need
 * no real clock.
 */
#include "config/GlobaQueryParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

TEST(GlobaQueryParameters, TextIsReadIntoCriteriaAndTheQueryLineRenames)
{
    // The Query line wins over the name "Mine" given to the constructor. SearchByDate has no
    // number and ends as 0, while the unknown key and the line without "=" are passed over without
    // disturbing their neighbours.
    const GlobaQueryParameters search("Mine", "PatientIDLike=12*\r\nStudyModality=CT\r\nQuery=Renamed\r\n"
                                              "WorkflowStatus=3\r\nSearchByDate=x\r\nIncludeUnfilledOrders=TRUE\r\n"
                                              "Unknown=1\r\nnoequals\r\n");
    EXPECT_EQ(search.GetName(), "Renamed");
    EXPECT_EQ(search.PatientIDLike, "12*");
    EXPECT_EQ(search.StudyModality, "CT");
    EXPECT_EQ(search.WorkflowStatus, 3);
    EXPECT_EQ(search.SearchByDate, 0);
    EXPECT_TRUE(search.IncludeUnfilledOrders);
    EXPECT_EQ(GlobaQueryParameters("Plain", "").GetName(), "Plain");
}

TEST(GlobaQueryParameters, SearchStringRoundTripsAndListsOnlyWhatIsSet)
{
    GlobaQueryParameters search("Night", "");
    search.PatientName = "DOE^JOHN";
    search.StudyLastDays = "7";
    search.UserTypeForMyPatients = 2;
    search.SearchByDate = 1;
    const std::string text = search.getSearchString();
    // The lines come in a fixed order, not in the order the fields were set. MaximumResults was
    // not touched and still appears, because its default is 100 and not empty.
    EXPECT_EQ(text, "PatientName=DOE^JOHN\r\nStudyLastDays=7\r\nMaximumResults=100\r\nQuery=Night\r\n"
                    "UserTypeForMyPatients=2\r\nSearchByDate=1\r\nIncludeUnfilledOrders=true\r\n");
    EXPECT_EQ(GlobaQueryParameters("other", text), search);

    GlobaQueryParameters copy;
    copy = search;
    EXPECT_EQ(copy, search);
}

namespace {

// Seconds since 1970 of a local date and time (the zone of the test process).
std::int64_t LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date; 0
    // would claim that it does not.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

std::string LocalDateOf(std::int64_t moment)
{
    const std::time_t time = static_cast<std::time_t>(moment);
    std::tm local{};
    localtime_r(&time, &local);
    char text[16];
    std::strftime(text, sizeof(text), "%Y%m%d", &local);
    return text;
}

}  // namespace

TEST(GlobaQueryParameters, NewSearchHasTheDefaultsAndEveryFieldRoundTrips)
{
    EXPECT_EQ(GlobaQueryParameters().getSearchString(),
              "MaximumResults=100\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n");
    EXPECT_EQ(GlobaQueryParameters("Named").getSearchString(),
              "MaximumResults=100\r\nQuery=Named\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n");

    // Every text field, with blanks at both ends and "=" inside its value.
    GlobaQueryParameters search("n");
    int i = 0;
    // The running number gives each field a different value, so two keys swapped between writing
    // and reading would be noticed. Query is in the list as well, so the name "n" is overwritten.
    for (std::string* field : {&search.PatientNameLike,
                               &search.PatientIDLike,
                               &search.StudyInstanceUID,
                               &search.StudyAccessionNumberLike,
                               &search.PatientName,
                               &search.PatientID,
                               &search.PatientDOB,
                               &search.PatientAge,
                               &search.PatientSex,
                               &search.StudyAccessionNumber,
                               &search.StudyStatus,
                               &search.StudyModality,
                               &search.StudyBodyPart,
                               &search.StudyDate,
                               &search.StudyLastDays,
                               &search.StudyTime,
                               &search.StudyLastHours,
                               &search.StudyDescription,
                               &search.StudyArrivalDate,
                               &search.MaximumResults,
                               &search.Query,
                               &search.SearchForGroup,
                               &search.StudiesOriginTitle,
                               &search.StudiesOriginKey,
                               &search.SocialSecurityNumber,
                               &search.SocialSecurityNumberLike,
                               &search.OtherID,
                               &search.PatientICN,
                               &search.PatientICNorDFN,
                               &search.Priority,
                               &search.SiteKey,
                               &search.FacilityName,
                               &search.LocationKey,
                               &search.LocationName,
                               &search.UserKey})
        *field = " v" + std::to_string(i++) + " = a\tb ";
    search.WorkflowStatus = 4;
    search.UserTypeForMyPatients = 1;
    search.SearchByDate = 3;
    // The default is true, so false proves that the value is really written and read back.
    search.IncludeUnfilledOrders = false;
    const std::string text = search.getSearchString();
    const GlobaQueryParameters back("other", text);
    EXPECT_EQ(back, search);
    EXPECT_EQ(back.getSearchString(), text);
    // A line is split at its first "=" and the value is not trimmed: the later "=", the tab and
    // the outer blanks remain.
    EXPECT_EQ(back.PatientNameLike, " v0 = a\tb ");

    // Lower-case keys, lines without "=" and a last line without CR LF.
    const GlobaQueryParameters odd("x", "patientid=1\r\nnoequals\r\nPatientID=2\r\nStudyDate=>20240101");
    // When a key appears twice, the later line wins, so 2 replaces 1.
    EXPECT_EQ(odd.PatientID, "2");
    EXPECT_EQ(odd.StudyDate, ">20240101");
}

TEST(GlobaQueryParameters, CopyKeepsWhatTheTextFormDrops)
{
    GlobaQueryParameters search("s");
    search.FacilityAETitles = "AE1\tAE2";
    search.AppendToList = true;
    search.SearchLocal = true;
    GlobaQueryParameters copy;
    copy = search;
    EXPECT_EQ(copy.FacilityAETitles, "AE1\tAE2");
    EXPECT_TRUE(copy.AppendToList);
    EXPECT_TRUE(copy.SearchLocal);
    // The text has no lines for these three fields, so an object built from it has their defaults
    // again, while the assignment above carried them over.
    const GlobaQueryParameters fromText("s", search.getSearchString());
    EXPECT_TRUE(fromText.FacilityAETitles.empty());
    EXPECT_FALSE(fromText.AppendToList);
    EXPECT_FALSE(fromText.SearchLocal);
}

TEST(GlobaQueryParameters, DateWordsBecomeDatesOfTheInjectedClock)
{
    // 31 January 2024, 01:30:00 local time: "Last 3 Hours" and "Yesterday" cross into the
    // previous day, "Tomorrow" into the next month.
    const std::int64_t now = LocalMoment(2024, 1, 31, 1, 30, 0);
    struct Case {
        const char* date;
        const char* time;
        std::string wantDate;
        std::string wantTime;
        const char* wantDays;
        const char* wantHours;
    };
    // A plain word gets "=" in front, while a leading ">" is kept. Seven days before 31 January is
    // 20240124, and three hours before 01:30 is 22:30 on the 30th, so the hours case fills in the
    // date as well. A count of 0 leaves the text alone, as does lower-case "today". A count too
    // large for a number ends at moment 0, whose local date depends on the time zone and is
    // therefore computed.
    const Case cases[] = {
        {"Tomorrow", "", "=20240201", "", "", ""},
        {"Today or Tomorrow", "", "=20240201", "", "", ""},
        {"Today", "", "=20240131", "", "", ""},
        {"Yesterday", "", "=20240130", "", "", ""},
        {">Last7Days", "", ">20240124", "", "7", ""},
        {"Last 0 Days", "", "Last 0 Days", "", " 0 ", ""},
        {"", ">Last3Hours", ">20240130", ">223000", "", "3"},
        {"", "Last 0 Hours", "", "Last 0 Hours", "", " 0 "},
        {"today", "", "today", "", "", ""},
        {">Last999999999999999999999Days", "", ">" + LocalDateOf(0), "", "999999999999999999999", ""},
    };
    for (const Case& c : cases) {
        GlobaQueryParameters search("s");
        search.StudyDate = c.date;
        search.StudyTime = c.time;
        // A leftover count must not survive: rows without a "Last ... Days" text expect this field
        // to be empty afterwards.
        search.StudyLastDays = "stale";
        search.normalizationQueryParameters(now);
        EXPECT_EQ(search.StudyDate, c.wantDate) << c.date << "|" << c.time;
        EXPECT_EQ(search.StudyTime, c.wantTime) << c.date << "|" << c.time;
        EXPECT_EQ(search.StudyLastDays, c.wantDays) << c.date << "|" << c.time;
        EXPECT_EQ(search.StudyLastHours, c.wantHours) << c.date << "|" << c.time;
    }
}

TEST(GlobaQueryParameters, MonthNamesBecomeNumbers)
{
    EXPECT_EQ(ReplaceMonthToDigital("2024January05"), "20240105");
    EXPECT_EQ(ReplaceMonthToDigital("1999December31"), "19991231");
    // One month name is replaced per call, here "May", and "June" stays as it is.
    EXPECT_EQ(ReplaceMonthToDigital("x May June"), "x 05 June");
    EXPECT_EQ(ReplaceMonthToDigital("no month"), "no month");
}

TEST(GlobaQueryParameters, PastedLineBreaksAddNoCriterionOfTheirOwn)
{
    GlobaQueryParameters search;
    search.PatientNameLike = "DOE*\r\nStudyModality=MR";
    search.PatientIDLike = "12\n34\r";
    const std::string text = search.getSearchString();
    // CR and LF are removed when the text is written, so the pasted part stays inside the name
    // value and cannot start a line of its own.
    EXPECT_EQ(text, "PatientNameLike=DOE*StudyModality=MR\r\nPatientIDLike=1234\r\nMaximumResults=100\r\n"
                    "SearchByDate=0\r\nIncludeUnfilledOrders=true\r\n");
    const GlobaQueryParameters back("", text);
    EXPECT_TRUE(back.StudyModality.empty());
    EXPECT_EQ(back.PatientIDLike, "1234");
}
