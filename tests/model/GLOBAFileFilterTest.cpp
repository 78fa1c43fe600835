/*
 * Trims parsed study lists with a query filter and checks which patients and studies stay. The
 * table-driven tests write a list as text with ListText, feed it to GLOBAFile::Parse, call
 * ApplyQueryFilter and compare the compact string from Remaining with the expected one. Studies
 * that fail the criteria are not removed for that reason: the criteria decide which studies count
 * towards MaximumResults, and the patients after the one that reaches the limit are dropped. A
 * limit of 1 therefore works as a probe for the first matching study.
 */
#include "config/DataFromINI.h"
#include "model/GLOBAFile.h"
#include "model/GlobaQueryFilter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// A study of the fixture list: UID, modality, date (display form), time, AE title.
struct StudyLine {
    const char* uid;
    const char* modality;
    const char* date;
    const char* time;
    const char* origin;
};

// A study-list text of patients P0, P1, ... each with the given studies.
std::string ListText(const std::vector<std::vector<StudyLine>>& patients)
{
    std::string text = "Glob=PatientList\r\n";
    for (std::size_t p = 0; p < patients.size(); ++p) {
        text += "PatientID=P" + std::to_string(p) + "\r\nPatientName=N" + std::to_string(p) + "\r\n";
        for (const StudyLine& s : patients[p]) {
            text += std::string("StudyUID=") + s.uid + "\r\nStudyModality=" + s.modality + "\r\nStudyDate=" + s.date +
                    "\r\nStudyOrigin=" + s.origin + "\r\n";
            // An empty time writes no StudyTime line at all, so the study is parsed as one without
            // a time, which one of the date cases relies on.
            if (*s.time != 0)
                text += std::string("StudyTime=") + s.time + "\r\n";
        }
    }
    return text;
}

// "P0:1.1,1.2 P1:..." of what stays.
std::string Remaining(const GLOBAFile& list)
{
    std::string text;
    for (auto* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
        // The blank goes before each patient but the first, so an empty list gives an empty string
        // and two patients give "P0:1.1 P1:2.1".
        text += (text.empty() ? "" : " ") + p->GetUID() + ":";
        for (auto* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy())
            text += s->StudyUID + (s->GetNextStudy() != nullptr ? "," : "");
    }
    return text;
}

std::int64_t LocalNoon(int year, int month, int day)
{
    // std::tm counts years from 1900 and months from 0, so 8 May 2021 becomes 121, 4 and 8. The -1
    // in tm_isdst leaves it to mktime to find out whether daylight saving time applies, which
    // keeps the result at local noon in the zone the test runs in.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// Compared as a whole with NoticeText, so the wording and spelling here must stay the same as in
// the model.
constexpr const char* kNotice =
    "The search reached the maximum number of matches. You are viewing a subset of the patients that match your "
    "search criteria. Please confine your search critera and search again.";

}  // namespace

TEST(GLOBAFileFilter, TrimsByTheCriteriaAndTheLimit)
{
    const std::vector<std::vector<StudyLine>> three = {
        {{"1.1", "CT", "05/06/2021", "02:05 PM", "AE1"}},
        {{"2.1", "CT", "05/07/2021", "02:05 PM", "AE1"}},
        {{"3.1", "CT", "05/08/2021", "02:05 PM", "AE1"}},
    };
    struct Case {
        const char* name;
        std::vector<std::vector<StudyLine>> patients;
        GlobaQueryFilter filter;
        const char* remaining;
        bool notice;
    };
    GlobaQueryFilter limit2;
    limit2.MaximumResults = "2";
    // Starts as a copy, so the limit of 2 holds here too. Its case has a single MR study, which
    // makes one match, and nothing is dropped.
    GlobaQueryFilter mrLimit2 = limit2;
    mrLimit2.StudyModality = "MR";
    GlobaQueryFilter ctLimit1;
    ctLimit1.MaximumResults = "1";
    ctLimit1.StudyModality = "CT";
    GlobaQueryFilter oneDay;
    // No limit is set, so the date alone trims nothing: all three patients stay although just 2.1
    // is of that day.
    oneDay.StudyDate = "=20210507";
    GlobaQueryFilter byDateKind4;
    byDateKind4.StudyDate = ">20000101";
    byDateKind4.SearchByDate = 4;
    GlobaQueryFilter site;
    site.SiteKey = "North";
    // Two AE titles in one string, parted by a tab. The studies of the case come from AE1, and "x"
    // as the limit must neither trim the list nor raise the notice.
    site.FacilityAETitles = "AE2\tAE3";
    site.MaximumResults = "x";
    GlobaQueryFilter noLimit;

    // The limit cuts between patients, not inside one. With CT and a limit of 1, study 1.2 is the
    // first match; its patient keeps the MR study 1.1 as well, while P1 goes with its CT study and
    // the notice appears. Dropping a patient that has no studies raises no notice.
    const Case cases[] = {
        {"limit 2 over three patients", three, limit2, "P0:1.1 P1:2.1", true},
        {"limit 2 reached in the first patient, no match dropped",
         {{{"1.1", "CT", "05/06/2021", "", "AE1"}, {"1.2", "CT", "05/06/2021", "", "AE1"}},
          {{"2.1", "MR", "05/06/2021", "", "AE1"}}},
         mrLimit2,
         "P0:1.1,1.2 P1:2.1",
         false},
        {"limit 2, matches in the first patient, the rest dropped",
         {{{"1.1", "CT", "05/06/2021", "", "AE1"}, {"1.2", "CT", "05/06/2021", "", "AE1"}},
          {{"2.1", "MR", "05/06/2021", "", "AE1"}}},
         limit2,
         "P0:1.1,1.2",
         true},
        {"non-matching studies stay with their patient",
         {{{"1.1", "MR", "05/06/2021", "", "AE1"}, {"1.2", "CT", "05/06/2021", "", "AE1"}},
          {{"2.1", "CT", "05/06/2021", "", "AE1"}}},
         ctLimit1,
         "P0:1.1,1.2",
         true},
        {"an '=' date is one whole day", three, oneDay, "P0:1.1 P1:2.1 P2:3.1", false},
        {"SearchByDate 4 matches nothing", three, byDateKind4, "P0:1.1 P1:2.1 P2:3.1", false},
        {"site AE titles, a limit that is no number", three, site, "P0:1.1 P1:2.1 P2:3.1", false},
        {"a patient without studies goes", {{}, {{"2.1", "CT", "05/06/2021", "", "AE1"}}}, noLimit, "P1:2.1", false},
    };
    for (const Case& c : cases) {
        GLOBAFile list;
        ASSERT_TRUE(list.Parse(ListText(c.patients), "srv")) << c.name;
        list.ApplyQueryFilter(&c.filter);
        EXPECT_EQ(Remaining(list), c.remaining) << c.name;
        EXPECT_EQ(list.NoticeText, c.notice ? kNotice : "") << c.name;
        int studies = 0;
        for (auto* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p))
            for (auto* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy())
                ++studies;
        // The list's own study count has to follow the removal, so it is compared with a count
        // made by walking the chains.
        EXPECT_EQ(list.GetStudyCount(), studies) << c.name;
        // The lookup index follows: a dropped patient is added afresh, a kept one found.
        const int before = list.GetPatientCount();
        // FindOrAddPatient adds a patient when the lookup fails, so the patient count tells
        // whether the index still knows P0. In the last case P0 was dropped and the count goes
        // from 1 to 2; in the others it must not move.
        list.FindOrAddPatient(CObjID("srv", CFacility(), "P0"));
        EXPECT_EQ(list.GetPatientCount(), before + (std::string(c.remaining).rfind("P0:", 0) == 0 ? 0 : 1)) << c.name;
    }
    GLOBAFile untouched;
    ASSERT_TRUE(untouched.Parse(ListText(three), "srv"));
    // A null filter is accepted and leaves the list as parsed.
    untouched.ApplyQueryFilter(nullptr);
    EXPECT_EQ(Remaining(untouched), "P0:1.1 P1:2.1 P2:3.1");
}

TEST(GLOBAFileFilter, DateMatchesCountOnlyStudiesInsideTheBounds)
{
    // With a limit of 1, the first matching study ends the list: which one matched shows
    // which study lay inside the bounds.
    struct Case {
        const char* name;
        GlobaQueryFilter filter;
        const char* remaining;
    };
    // A fixed Now makes the relative periods repeatable. Two hours before noon on 8 May is 10:00,
    // which leaves out 3.1 at 09:00 and makes 4.1 at 11:30 the first match.
    const std::int64_t now = LocalNoon(2021, 5, 8);
    const auto make = [&](const char* date, const char* time, const char* days, const char* hours, int byDate = 0) {
        GlobaQueryFilter f;
        f.MaximumResults = "1";
        f.StudyDate = date;
        f.StudyTime = time;
        f.StudyLastDays = days;
        f.StudyLastHours = hours;
        f.SearchByDate = byDate;
        f.Now = now;
        return f;
    };
    const std::vector<std::vector<StudyLine>> patients = {
        {{"1.1", "CT", "05/01/2021", "02:05 PM", "AE1"}}, {{"2.1", "CT", "05/07/2021", "", "AE1"}},
        {{"3.1", "CT", "05/08/2021", "09:00 AM", "AE1"}}, {{"4.1", "CT", "05/08/2021", "11:30 AM", "AE1"}},
        {{"5.1", "CT", "05/09/2021", "11:30 AM", "AE1"}},
    };
    // The tab range runs from 10:00:00 to 23:59:59 on 8 May, so 3.1 at 09:00 is too early and 4.1
    // ends the list. A result with all five patients shows that none of the first four matched.
    const Case cases[] = {
        // A study on the low date without a time has a shorter moment: below the bound.
        {"from the 7th, P1 has no time", make(">20210507", "", "", ""), "P0:1.1 P1:2.1 P2:3.1"},
        {"up to the 1st", make("<20210501", "", "", ""), "P0:1.1"},
        {"a range by tab", make("20210508\t20210508", "100000\t235959", "", ""), "P0:1.1 P1:2.1 P2:3.1 P3:4.1"},
        {"Last 1 day is today", make("", "", "1", ""), "P0:1.1 P1:2.1 P2:3.1"},
        {"Last 0 days is today", make("", "", "0", ""), "P0:1.1 P1:2.1 P2:3.1"},
        {"Last 2 hours", make("", "", "", "2"), "P0:1.1 P1:2.1 P2:3.1 P3:4.1"},
        {"Last 'x' hours count as 0", make("", "", "", "x"), "P0:1.1 P1:2.1 P2:3.1 P3:4.1 P4:5.1"},
        // A huge count reaches back to 1970: every study counts.
        {"Last huge days", make("", "", "99999999999999999999", ""), "P0:1.1"},
        // Counts below 1 (hours) or 2 (days) read as 0 hours and 1 day.
        {"Last negative huge days", make("", "", "-99999999999999999999", ""), "P0:1.1 P1:2.1 P2:3.1"},
        {"Last negative huge hours", make("", "", "", "-99999999999999999999"), "P0:1.1 P1:2.1 P2:3.1 P3:4.1 P4:5.1"},
    };
    for (const Case& c : cases) {
        GLOBAFile list;
        ASSERT_TRUE(list.Parse(ListText(patients), "srv"));
        list.ApplyQueryFilter(&c.filter);
        EXPECT_EQ(Remaining(list), c.remaining) << c.name;
    }
}

TEST(GLOBAFileFilter, TheAllModalitiesWordOfTheSettingsRestrictsNothing)
{
    CDataFromINI settings;
    settings.ModalityValues = {{"ANY"}, {"CT"}};
    // ApplyQueryFilter takes no settings argument; the word reaches it through this global.
    // Neither study has the modality "ANY", yet the MR study must count as the first match and end
    // the list at the limit of 1.
    gDataFromINI = &settings;
    GlobaQueryFilter filter;
    filter.MaximumResults = "1";
    filter.StudyModality = "ANY";
    GLOBAFile list;
    ASSERT_TRUE(list.Parse(
        ListText({{{"1.1", "MR", "05/06/2021", "", "AE1"}}, {{"2.1", "CT", "05/06/2021", "", "AE1"}}}), "srv"));
    list.ApplyQueryFilter(&filter);
    // The global points at a local of this test and must not outlive it.
    gDataFromINI = nullptr;
    EXPECT_EQ(Remaining(list), "P0:1.1");
}
