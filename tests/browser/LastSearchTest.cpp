/*
 * Checks how a remembered search decides whether a study belongs to its result. The first test is
 * a table: each row changes an empty query, hands it to LastSearch::Set with a fixed search day,
 * builds one study and compares the answer of StudyMatches. Rows share only the constant server
 * list and search day, so their order doesn't matter. The second test keeps one LastSearch through
 * two Set calls to see which accession text wins and that later values replace earlier ones.
 */
#include "browser/LastSearch.h"

#include "config/GlobaQueryParameters.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Noon of a local day, as the search time.
std::int64_t LastSearchNoon(int year, int month, int day)
{
    // The tm structure counts years from 1900 and months from 0, so 10 March 2024 is stored as
    // 124, 2 and 10.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving time applies on that day. Zero
    // would shift the result by an hour in summer wherever clocks change.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// One patient with one CT study, linked in both directions. The study's back pointer holds the
// address of the patient member, so the object has to stay where it was built.
struct LastSearchStudy {
    LastSearchStudy(const std::string& server, const std::string& date, const std::string& time = "10:00 AM")
        : patient(CObjID(server, CFacility("North", ""), "P1"), "", "")
    {
        // The study is filled in first and then handed over to the patient. The pointer that
        // AddStudy returns is kept for the tests to change the study, and it is good only as long
        // as the patient lives.
        auto one = std::make_unique<AStudy>();
        one->id = CObjID(server, CFacility("North", ""), "1.2.3");
        one->StudyDate = date;
        one->StudyTime = time;
        one->Modality = "CT";
        study = patient.AddStudy(std::move(one));
        study->patient = &patient;
        patient.PatientName = "DOE^JANE";
        patient.PatientSex = "F";
    }
    APatient patient;
    AStudy* study = nullptr;
};

}  // namespace

TEST(LastSearch, TheEdgeCasesOfTheFilter)
{
    // Two servers, the second one hidden. Rows choose between them by nickname, and a study from
    // "gone" must be rejected even when the query sets no condition.
    std::vector<ServerInfo> servers(2);
    servers[0].nickname = "srv";
    servers[1].nickname = "gone";
    servers[1].hidden = true;
    // The search day itself counts as the first of the last days: with 3, the days 8, 9 and 10
    // March pass and 7 March does not.
    const std::int64_t searchDay = LastSearchNoon(2024, 3, 10);
    // The two functions let a row state only what differs from an empty query and from the
    // standard study, so a result can be traced to that one change.
    struct Case {
        const char* name;
        std::function<void(GlobaQueryParameters&)> search;
        std::string server;
        std::string date;  // the study's date, MM/DD/YYYY
        std::function<void(AStudy&)> study;
        bool skipDates;
        bool matches;
    };
    const auto none = [](GlobaQueryParameters&) {};
    const auto plain = [](AStudy&) {};
    const auto lastDays = [](const char* n) { return [n](GlobaQueryParameters& q) { q.StudyLastDays = n; }; };
    // Query dates are written YYYYMMDD after =, > or <, or as two dates with a tab between them,
    // while the study's date is MM/DD/YYYY. The rows below show that both ends of a range belong
    // to it and that > and < include the named day.
    const auto date = [](const char* text) { return [text](GlobaQueryParameters& q) { q.StudyDate = text; }; };
    const Case cases[] = {
        {"nothing set", none, "srv", "03/10/2024", plain, false, true},
        {"a comparison study never matches", none, "srv", "03/10/2024", [](AStudy& s) { s.Comparison = "x"; }, false,
         false},
        {"a hidden server's study never matches", none, "gone", "03/10/2024", plain, false, false},
        {"last day 1 keeps the search day", lastDays("1"), "srv", "03/10/2024", plain, false, true},
        {"last day 1 drops the day before", lastDays("1"), "srv", "03/09/2024", plain, false, false},
        {"last day 0 counts as 1", lastDays("0"), "srv", "03/09/2024", plain, false, false},
        {"last day no number counts as 1", lastDays("abc"), "srv", "03/10/2024", plain, false, true},
        {"last 3 days keep two days before", lastDays("3"), "srv", "03/08/2024", plain, false, true},
        {"last 3 days drop three days before", lastDays("3"), "srv", "03/07/2024", plain, false, false},
        {"= keeps that day", date("=20240305"), "srv", "03/05/2024", plain, false, true},
        {"= drops the next day", date("=20240305"), "srv", "03/06/2024", plain, false, false},
        {"a range keeps its first day", date("20240301\t20240305"), "srv", "03/01/2024", plain, false, true},
        {"a range keeps its last day", date("20240301\t20240305"), "srv", "03/05/2024", plain, false, true},
        {"a range drops the day after", date("20240301\t20240305"), "srv", "03/06/2024", plain, false, false},
        {"> keeps that day", date(">20240305"), "srv", "03/05/2024", plain, false, true},
        {"> drops the day before", date(">20240305"), "srv", "03/04/2024", plain, false, false},
        {"< keeps that day", date("<20240305"), "srv", "03/05/2024", plain, false, true},
        {"< drops the day after", date("<20240305"), "srv", "03/06/2024", plain, false, false},
        {"search by date 5 with a date rejects",
         [](GlobaQueryParameters& q) {
             // The date equals the study's own, so the rejection comes from the combination of
             // this search kind with a date. The next row has the same search kind without a date
             // and accepts.
             q.SearchByDate = 5;
             q.StudyDate = "=20240305";
         },
         "srv", "03/05/2024", plain, false, false},
        {"search by date 5 without dates accepts", [](GlobaQueryParameters& q) { q.SearchByDate = 5; }, "srv",
         "03/05/2024", plain, false, true},
        {"skip dates ignores the dates", date("=20240305"), "srv", "01/01/2000", plain, true, true},
        {"the first modality entry filters nothing", [](GlobaQueryParameters& q) { q.StudyModality = "ALL"; }, "srv",
         "03/05/2024", plain, false, true},
        {"a modality list", [](GlobaQueryParameters& q) { q.StudyModality = "MR\tct"; }, "srv", "03/05/2024", plain,
         false, true},
        {"a modality list without the study's", [](GlobaQueryParameters& q) { q.StudyModality = "MR\tUS"; }, "srv",
         "03/05/2024", plain, false, false},
        {"sex must be equal", [](GlobaQueryParameters& q) { q.PatientSex = "M"; }, "srv", "03/05/2024", plain, false,
         false},
        {"name wildcard", [](GlobaQueryParameters& q) { q.PatientNameLike = "DOE*"; }, "srv", "03/05/2024", plain,
         false, true},
        {"held studies only", [](GlobaQueryParameters& q) { q.WorkflowStatus = 3; }, "srv", "03/05/2024", plain, false,
         false},
        {"held studies only, held", [](GlobaQueryParameters& q) { q.WorkflowStatus = 3; }, "srv", "03/05/2024",
         [](AStudy& s) { s.Held = "Waiting"; }, false, true},
        // A study-UID search names the study on whichever server and site it was found.
        {"the study UID of a server study", [](GlobaQueryParameters& q) { q.StudyInstanceUID = "1.2.3"; }, "srv",
         "03/05/2024", plain, false, true},
        {"another study UID", [](GlobaQueryParameters& q) { q.StudyInstanceUID = "1.2.4"; }, "srv", "03/05/2024", plain,
         false, false},
        {"the whole identity key is no UID",
         [](GlobaQueryParameters& q) { q.StudyInstanceUID = CObjID("srv", CFacility("North", ""), "1.2.3").GetKey(); },
         "srv", "03/05/2024", plain, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobaQueryParameters query("test");
        c.search(query);
        LastSearch last;
        // Set comes after the row's change to the query, as the filter works from what it is given
        // here.
        last.Set(query, searchDay);
        LastSearchStudy fixture(c.server, c.date);
        c.study(*fixture.study);
        // The last argument is the entry that stands for every modality, so a query for "ALL"
        // filters nothing. Other modality texts are lists split at tabs and compared without
        // regard to case: "MR\tct" accepts the CT study.
        EXPECT_EQ(last.StudyMatches(fixture.study, c.skipDates, &servers, "ALL"), c.matches);
    }
}

// Set fills one accession field from two query fields. The pattern "A*" is used while the exact
// number is empty, and "B1" takes its place once set, although the pattern is still in the query.
TEST(LastSearch, TheAccessionAndTheSearchTime)
{
    GlobaQueryParameters query("test");
    query.StudyAccessionNumberLike = "A*";
    LastSearch last;
    last.Set(query, 1000);
    EXPECT_EQ(last.accession, "A*");
    EXPECT_EQ(last.searchTime, 1000);
    query.StudyAccessionNumber = "B1";
    last.Set(query, 2000);
    EXPECT_EQ(last.accession, "B1") << "the exact number comes first";
    LastSearchStudy fixture("srv", "03/05/2024");
    fixture.study->AccessionNumber = "B1";
    // A null server list and an empty modality entry are valid arguments. The accession number
    // alone decides here: B1 passes and B2 fails.
    EXPECT_TRUE(last.StudyMatches(fixture.study, false, nullptr, ""));
    fixture.study->AccessionNumber = "B2";
    EXPECT_FALSE(last.StudyMatches(fixture.study, false, nullptr, ""));
    // A null study is answered with false and is not dereferenced.
    EXPECT_FALSE(last.StudyMatches(nullptr, false, nullptr, ""));
}
