// The off-line search and the series-list restore over a cache seeded with the sqlite3 tool:
// which cached studies a search copies into the monitor's working study list, and the copy of
// a cached series list into the working series list. The working tables are read back with
// the sqlite3 tool.

#include "cache/DownloadItem.h"
#include "tests/cache/CacheSeedSupport.h"

#include <functional>

namespace vqtest {
namespace {

// Fixture for the searches below. SetUp makes the tables and two cache users, Seed writes cached
// studies for one of them, a test runs a search or restore, and FoundStudies or FoundRows read the
// working study list back through the sqlite3 tool, so the results are not checked with the code
// under test.
class OfflineSearchTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        CCacheManager other;
        // Bob is added first on purpose. g_nCacheUserKey is one global that holds the key of the
        // user added last, so bob's key has to be read before alice is added, and alice is then
        // left as the current user for the tests.
        ASSERT_TRUE(other.AddUser("bob"));
        bobKey_ = g_nCacheUserKey.load();
        ASSERT_TRUE(manager_.AddUser("alice"));
        aliceKey_ = g_nCacheUserKey.load();
        // Ages depend on the current date, so the clock is fixed. The expected lists fit 15 June
        // 2024: S04, born 19940616, is still 29 and turns 30 a day later.
        manager_.SetClock([] { return SearchNow(); });
    }

    // A negative userKey stands for alice. Her key is a member known only after SetUp, and a
    // default argument cannot name a non-static member, so it is filled in inside the body.
    void Seed(const std::vector<CachedStudy>& studies, long long userKey = -1)
    {
        // All statements go to the sqlite3 tool as one transaction in a single call.
        std::string sql = "BEGIN;";
        for (const CachedStudy& study : studies)
            sql += SeedStatements(study, userKey < 0 ? aliceKey_ : userKey);
        Sqlite3(sql + "COMMIT;");
    }

    // The studies every search below runs over (see the table of cases).
    void SeedStandardStudies()
    {
        auto make = [](const char* uid, const char* pid, const char* name, const char* sex, const char* dob,
                       const char* date, const char* time, const char* modality, const char* bodyPart,
                       const char* status, const char* priority, const char* accession) {
            CachedStudy s;
            s.uid = uid;
            s.patientId = pid;
            s.patientName = name;
            s.sex = sex;
            s.dob = dob;
            s.date = date;
            s.time = time;
            s.modality = modality;
            s.bodyPart = bodyPart;
            s.status = status;
            s.priority = priority;
            s.accession = accession;
            return s;
        };
        std::vector<CachedStudy> studies = {
            make("S01", "1234", "DOE, JOHN", "M", "19700101", "20240101", "120000", "CT", "CHEST", "READ", "ROUTINE",
                 "A100"),
            make("S02", "X12ab34", "SMITH, ANNA", "F", "20200301", "20240615", "110000", "MR", "HEAD", "FINAL", "STAT",
                 "A200"),
            make("S03", "3412", "DOE, JANE", "F", "19500101", "20240615", "150000", "CT", "ABDOMEN", "UNREAD", "HIGH",
                 "B300"),
            make("S04", "P4", "BROWN, BOB", "M", "19940616", "20240612", "090000", "US", "CHEST", "READ", "ROUTINE",
                 "A400"),
            make("S05", "P5", "OFF, LINE", "M", "19800101", "20240101", "120000", "CT", "CHEST", "READ", "ROUTINE",
                 "A500"),
            make("S06", "P6", "OFF, COPY", "M", "19700101", "20240101", "120000", "CT", "CHEST", "READ", "ROUTINE",
                 "A600"),
            make("S07", "P7", "OTHER, PAT", "M", "19700101", "20240101", "120000", "CR", "CHEST", "READ", "ROUTINE",
                 "A700"),
        };
        // One workflow mark per study, so that each of the WorkflowStatus cases 1, 2 and 3 finds
        // exactly one: discordance S03, urgent S02, held S04.
        studies[1].urgentAction = "true";
        studies[2].discordanceAction = "true";
        studies[3].held = "1";
        // S05 and S06 are both on "Off-line" and differ in their study key. S06, with the key
        // "OfflineCopy", counts as a copy and drops out when another server is named, while S05
        // stays in.
        studies[4].server = "Off-line";
        studies[4].studyKey = "LOCAL5";
        studies[5].server = "Off-line";
        studies[5].studyKey = "OfflineCopy";
        studies[6].server = "Other";
        // S01 also cached from "Other" under the same patient ID; its access comes through the
        // Archive row.
        CachedStudy again = studies[0];
        // Gives S01 two rows under one study UID. Row counts therefore exceed the number of
        // distinct studies: a search without values copies 8 rows for 7 studies.
        again.server = "Other";
        again.access = false;
        studies.push_back(again);

        // Never found: no access row for alice, bob's access only, status -1, status NULL, every
        // object marked missing, no image object.
        CachedStudy noAccess = make("X01", "1234", "DOE, JOHN", "M", "19700101", "20240101", "120000", "CT", "CHEST",
                                    "READ", "ROUTINE", "A100");
        noAccess.access = false;
        // Each of the next studies starts as a copy of an earlier one, and the fault it inherits
        // is repaired before its own is set, so that only one reason is left for not finding it.
        // The patient values equal those of S01, so no search condition can be what excludes them.
        CachedStudy failed = noAccess;
        failed.uid = "X03";
        failed.access = true;
        failed.localStatus = "-1";
        CachedStudy noStatus = failed;
        noStatus.uid = "X04";
        noStatus.localStatus = "NULL";
        CachedStudy missing = failed;
        missing.uid = "X05";
        // Undoes the -1 taken over from X03; otherwise X05 and X06 would be left out for their
        // status and not for their objects.
        missing.localStatus = "0";
        missing.objects = {{"a.dcm", 1, -1}, {"b.dcm", 1, -1}};
        CachedStudy noImage = missing;
        noImage.uid = "X06";
        // Both objects are present (last value 1), but their types are 2 and 3. Images have type
        // 1, so X06 has no image to show.
        noImage.objects = {{"pr.dcm", 2, 1}, {"ko.dcm", 3, 1}};
        studies.push_back(noAccess);
        studies.push_back(failed);
        studies.push_back(noStatus);
        studies.push_back(missing);
        studies.push_back(noImage);
        Seed(studies);
        // Copied from X01, but with access switched on and seeded under bob's key, so alice must
        // not find it and bob must.
        CachedStudy bobs = noAccess;
        bobs.uid = "X02";
        bobs.access = true;
        Seed({bobs}, bobKey_);
    }

    // The distinct study UIDs of the monitor's working list, in order.
    std::string FoundStudies(int monitor = 0) const
    {
        // DISTINCT folds the two rows of S01 into one. With no rows group_concat gives NULL, which
        // the tool prints as an empty line, so an empty expected list still compares equal to a
        // lone newline.
        return Sqlite3(StrFormat("SELECT group_concat(StudyUID, ' ') FROM (SELECT DISTINCT StudyUID FROM TEMP_GLOBA "
                                 "WHERE MonitorIdx = %d ORDER BY StudyUID);",
                                 monitor));
    }
    // Keeps the server with each study, so the Archive and Other rows of S01 show up separately.
    std::string FoundRows(int monitor = 0) const
    {
        return Sqlite3(StrFormat("SELECT group_concat(r, ' ') FROM (SELECT ServerNick || '|' || StudyUID AS r FROM "
                                 "TEMP_GLOBA WHERE MonitorIdx = %d ORDER BY r);",
                                 monitor));
    }

    CCacheManager manager_;
    long long aliceKey_ = -1;
    long long bobKey_ = -1;
};

struct SearchCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(CDownloadItem&)> set;
    // Compared as one string with the sorted output of FoundStudies, so the UIDs must be in
    // ascending order.
    const char* expected;  // distinct study UIDs, blank-separated
};

// Multiple values are separated by a tab. Some cases rest on near misses: "12*34" finds 1234 and
// X12ab34 but not 3412; "DOE^J" finds names stored as "DOE, J..."; status READ must not find the
// UNREAD S03. On the fixed date S01, S06 and S07 are 54, S03 is 74, S05 is 44 and S02 is 4, which
// gives the age lists.
const SearchCase kSearchCases[] = {
    {"NoValues", [](CDownloadItem&) {}, "S01 S02 S03 S04 S05 S06 S07"},
    {"IdPatternStarBetweenGroups", [](CDownloadItem& i) { i.PatientIDLike = "12*34"; }, "S01 S02"},
    {"IdPatternSubstring", [](CDownloadItem& i) { i.PatientIDLike = "41"; }, "S03"},
    {"NamePatternInDisplayForm", [](CDownloadItem& i) { i.PatientNameLike = "DOE^J"; }, "S01 S03"},
    {"NamePatternIgnoresCase", [](CDownloadItem& i) { i.PatientNameLike = "doe^ja"; }, "S03"},
    {"AccessionPattern", [](CDownloadItem& i) { i.StudyAccessionNumberLike = "A*0"; }, "S01 S02 S04 S05 S06 S07"},
    {"ExactPatientId", [](CDownloadItem& i) { i.PatientID = "P4"; }, "S04"},
    {"ExactPatientIdIsNoPattern", [](CDownloadItem& i) { i.PatientID = "12*"; }, ""},
    {"ExactPatientName", [](CDownloadItem& i) { i.PatientName = "SMITH, ANNA"; }, "S02"},
    {"ExactAccession", [](CDownloadItem& i) { i.StudyAccessionNumber = "B300"; }, "S03"},
    {"Sex", [](CDownloadItem& i) { i.PatientSex = "F"; }, "S02 S03"},
    {"SexAll", [](CDownloadItem& i) { i.PatientSex = "ALL"; }, "S01 S02 S03 S04 S05 S06 S07"},
    {"StatusOne", [](CDownloadItem& i) { i.StudyStatus = "READ"; }, "S01 S04 S05 S06 S07"},
    {"StatusList", [](CDownloadItem& i) { i.StudyStatus = "FINAL\tUNREAD"; }, "S02 S03"},
    {"StatusAll", [](CDownloadItem& i) { i.StudyStatus = "ALL"; }, "S01 S02 S03 S04 S05 S06 S07"},
    {"ModalityTwoLettersIsEquality", [](CDownloadItem& i) { i.StudyModality = "MR"; }, "S02"},
    {"ModalityList", [](CDownloadItem& i) { i.StudyModality = "US\tCR"; }, "S04 S07"},
    {"ModalityAll", [](CDownloadItem& i) { i.StudyModality = "ALL"; }, "S01 S02 S03 S04 S05 S06 S07"},
    {"BodyPartList", [](CDownloadItem& i) { i.StudyBodyPart = "HEAD\tABDOMEN"; }, "S02 S03"},
    {"BodyPartOne", [](CDownloadItem& i) { i.StudyBodyPart = "HEAD"; }, "S02"},
    {"PriorityList", [](CDownloadItem& i) { i.StudyPriority = "STAT\tHIGH"; }, "S02 S03"},
    {"AgeOlderThan", [](CDownloadItem& i) { i.PatientAge = ">50"; }, "S01 S03 S06 S07"},
    {"AgeYoungerThan", [](CDownloadItem& i) { i.PatientAge = "<10"; }, "S02"},
    {"AgeExactYears", [](CDownloadItem& i) { i.PatientAge = "=29"; }, "S04"},
    {"AgeExactYearsBirthdayTomorrow", [](CDownloadItem& i) { i.PatientAge = "=30"; }, ""},
    {"AgeRange", [](CDownloadItem& i) { i.PatientAge = "40\t60"; }, "S01 S05 S06 S07"},
    {"BirthDateExact", [](CDownloadItem& i) { i.PatientDOB = "=19800101"; }, "S05"},
    {"BirthDateAfter", [](CDownloadItem& i) { i.PatientDOB = ">20000101"; }, "S02"},
    {"BirthDateBefore", [](CDownloadItem& i) { i.PatientDOB = "<19600101"; }, "S03"},
    {"StudyDateTodayOnly", [](CDownloadItem& i) { i.StudyDate = "=20240615"; }, "S02 S03"},
    {"StudyDateTodayWithTime",
     [](CDownloadItem& i) {
         i.StudyDate = "=20240615";
         // S02 at 110000 is found, but S03 at 150000 on the same day is not, although it is later
         // than 100000 and matches on the date alone. The time condition thus has an upper end
         // too.
         i.StudyTime = ">100000";
     },
     "S02"},
    {"StudyDateDaysIgnoresTime",
     [](CDownloadItem& i) {
         i.StudyDate = ">20240610";
         // S04 was made at 090000 and is still expected, which shows that the time has no effect
         // when the date condition spans several days.
         i.StudyTime = ">100000";
     },
     "S02 S03 S04"},
    {"StudyDateTabRange", [](CDownloadItem& i) { i.StudyDate = "20240101\t20240131"; }, "S01 S05 S06 S07"},
    {"StudyDateWithoutRangeAddsNothing", [](CDownloadItem& i) { i.StudyDate = "20240101"; },
     "S01 S02 S03 S04 S05 S06 S07"},
    {"StudyTimeWithoutDate", [](CDownloadItem& i) { i.StudyTime = ">100000"; }, "S01 S02 S05 S06 S07"},
    {"StudyTimeWithoutOperatorAddsNothing", [](CDownloadItem& i) { i.StudyTime = "100000"; },
     "S01 S02 S03 S04 S05 S06 S07"},
    {"WorkflowDiscordance", [](CDownloadItem& i) { i.WorkflowStatus = 1; }, "S03"},
    {"WorkflowUrgent", [](CDownloadItem& i) { i.WorkflowStatus = 2; }, "S02"},
    {"WorkflowHeld", [](CDownloadItem& i) { i.WorkflowStatus = 3; }, "S04"},
    {"WorkflowOtherAddsNothing", [](CDownloadItem& i) { i.WorkflowStatus = 4; }, "S01 S02 S03 S04 S05 S06 S07"},
    {"Combined",
     [](CDownloadItem& i) {
         i.PatientSex = "M";
         i.StudyModality = "CT";
         // Equal ends make a range of one day, so both ends are inclusive. Among the men's studies
         // of that day, S01 fails only on the ID pattern and S07 only on the modality, so dropping
         // either condition would change the result.
         i.StudyDate = "20240101\t20240101";
         i.PatientIDLike = "P";
     },
     "S05 S06"},
    {"QuoteInPatternIsAValue", [](CDownloadItem& i) { i.PatientIDLike = "'; DROP TABLE CACHE_GLOBA; --"; }, ""},
};

// The fixture is a plain test class without a parameter; WithParamInterface adds GetParam for
// TEST_P.
class SearchConditions : public OfflineSearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchConditions, CopiesTheMatchingCachedStudies)
{
    SeedStandardStudies();
    CDownloadItem item;
    GetParam().set(item);
    // Starts at -1 so that a search which finds nothing must still write the 0.
    int count = -1;
    ASSERT_TRUE(manager_.ProcessLocalGlobaSearch(item, count)) << manager_.m_strLastError;
    EXPECT_EQ(FoundStudies(), std::string(GetParam().expected) + "\n");
    // The count is of rows, not of distinct studies, so S01 counts twice when both its servers
    // match.
    EXPECT_EQ(count, QueryInt("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = 0"));
    // The search must leave the cache itself alone, also when a pattern contains SQL text. The 14
    // rows are the seven studies, the second S01 and X01 to X06.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA"), 14);
}

INSTANTIATE_TEST_SUITE_P(OfflineSearch, SearchConditions, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// An empty server and "Off-line" both put no limit on the server. Any other name keeps that
// server's rows plus S05, even "Nowhere", which has no rows of its own.
TEST_F(OfflineSearchTest, TheServerConditionKeepsThatServerAndTheOfflineStudiesThatAreNoCopies)
{
    SeedStandardStudies();
    const struct {
        const char* server;
        const char* rows;
    } cases[] = {
        {"", "Archive|S01 Archive|S02 Archive|S03 Archive|S04 Off-line|S05 Off-line|S06 Other|S01 Other|S07"},
        {"Off-line", "Archive|S01 Archive|S02 Archive|S03 Archive|S04 Off-line|S05 Off-line|S06 Other|S01 Other|S07"},
        {"Archive", "Archive|S01 Archive|S02 Archive|S03 Archive|S04 Off-line|S05"},
        {"Other", "Off-line|S05 Other|S01 Other|S07"},
        {"Nowhere", "Off-line|S05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // A search adds to the working list and does not clear it, so rows of the previous case
        // would otherwise show up in this one.
        Exec("DELETE FROM TEMP_GLOBA");
        CDownloadItem item;
        item.ServerNickname = c.server;
        int count = 0;
        ASSERT_TRUE(manager_.ProcessLocalGlobaSearch(item, count)) << manager_.m_strLastError;
        EXPECT_EQ(FoundRows(), std::string(c.rows) + "\n");
    }
}

TEST_F(OfflineSearchTest, CopiesTheListedColumnsAndCountsThePendingFreeRowsOfItsMonitor)
{
    SeedStandardStudies();
    // T1 and T2 differ only in BatchPending on the searched monitor, and T3 is free but on another
    // one. None of them matches the patient ID P4, so counting T2 shows that the count is taken
    // over the monitor's list and not over the matches.
    Exec("INSERT INTO TEMP_GLOBA(MonitorIdx, ServerNick, Facility, PatientID, StudyUID, BatchPending) VALUES "
         "(2, 'Archive', '', 'Q1', 'T1', 1), (2, 'Archive', '', 'Q2', 'T2', 0), (3, 'Archive', '', 'Q3', 'T3', 0)");
    CDownloadItem item;
    item.MonitorIndex = 2;
    item.PatientID = "P4";
    int count = 0;
    ASSERT_TRUE(manager_.ProcessLocalGlobaSearch(item, count));
    EXPECT_EQ(count, 2);  // T2 and the found S04; T1 waits for a batch, T3 is another monitor's

    // Reads the copied row column by column. The last value is the result of IS NULL, so 1 means
    // that Comparison was left unset.
    EXPECT_EQ(Sqlite3("SELECT ServerNick, PatientID, PatientName, PatientSex, PatientDOB, StudyDate, StudyTime, "
                      "Modality, BodyPart, StudyStatus, Priority, AccessionNumber, Held, StudyKey, "
                      "StudyDescription, BatchPending, Comparison IS NULL FROM TEMP_GLOBA WHERE StudyUID = 'S04';"),
              "Archive|P4|BROWN, BOB|M|19940616|20240612|090000|US|CHEST|READ|ROUTINE|A400|1|K1|desc|0|1\n");

    // The same search again adds nothing and gives the same count.
    const std::string before = Sqlite3("SELECT * FROM TEMP_GLOBA ORDER BY MonitorIdx, StudyUID;");
    int again = 0;
    ASSERT_TRUE(manager_.ProcessLocalGlobaSearch(item, again));
    EXPECT_EQ(again, 2);
    EXPECT_EQ(Sqlite3("SELECT * FROM TEMP_GLOBA ORDER BY MonitorIdx, StudyUID;"), before);
}

TEST_F(OfflineSearchTest, OnlyTheCurrentCacheUsersStudiesAreFound)
{
    SeedStandardStudies();
    // Adding the existing name bob makes his key the current one, so the thirteen rows seeded for
    // alice drop out and X02 is left.
    CCacheManager asBob;
    ASSERT_TRUE(asBob.AddUser("bob"));
    CDownloadItem item;
    int count = 0;
    ASSERT_TRUE(asBob.ProcessLocalGlobaSearch(item, count));
    EXPECT_EQ(FoundStudies(), "X02\n");

    // A user removed from CACHE_USERS sees nothing, whatever access rows remain.
    Exec("DELETE FROM TEMP_GLOBA");
    // AddUser is not called again here, as that would be expected to bring the user back; the
    // search has to notice the missing row itself.
    Exec("DELETE FROM CACHE_USERS WHERE UserName = 'bob'");
    ASSERT_TRUE(asBob.ProcessLocalGlobaSearch(item, count));
    EXPECT_EQ(count, 0);
}

TEST_F(OfflineSearchTest, AFailedSearchLeavesTheWorkingTableAsItWas)
{
    SeedStandardStudies();
    // With the table renamed, the search's SQL fails. The count starts at 7 to show that a failure
    // resets it to 0.
    Exec("ALTER TABLE CACHE_GLOBA RENAME TO CACHE_GLOBA_AWAY");
    CDownloadItem item;
    int count = 7;
    EXPECT_FALSE(manager_.ProcessLocalGlobaSearch(item, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(StartsWith(manager_.m_strLastError, "CCacheManager::ProcessLocalGlobaSearch -  Code: "))
        << manager_.m_strLastError;
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM TEMP_GLOBA"), 0);
}

TEST_F(OfflineSearchTest, RestoresACachedSeriesListOnceAndFindsItsImages)
{
    CachedStudy study;
    study.uid = "S1";
    study.facility = "SITE";
    // The values are file name, object type and cached state. The missing b.dcm is included
    // because the restore has to take over every row with its state, not just the files that are
    // present.
    study.objects = {{"a.dcm", 1, 1}, {"b.dcm", 1, -1}, {"pr.dcm", 2, 1}};
    CachedStudy other = study;
    other.uid = "S2";
    other.objects = {{"pr2.dcm", 2, 1}};
    Seed({study, other});

    const CObjID id("Archive", CFacility("SITE"), "S1");
    EXPECT_FALSE(manager_.IsStudyInTempGlobb(4, id));
    int count = -1;
    ASSERT_TRUE(manager_.RestoreTempGlobbForStudy(4, id, count)) << manager_.m_strLastError;
    EXPECT_EQ(count, 3);
    // SortOrder numbers the restored rows from 0. The empty text after the last bar is ObjectKey.
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, StudyUID, ImageFilename, ImageSopClassType, IsItemCached, SortOrder, "
                      "SeriesDescription, ObjectKey FROM TEMP_GLOBB ORDER BY SortOrder;"),
              "4|S1|a.dcm|1|1|0|series|\n4|S1|b.dcm|1|-1|1|series|\n4|S1|pr.dcm|2|1|2|series|\n");
    EXPECT_TRUE(manager_.IsStudyInTempGlobb(4, id));
    // Monitor and facility are both part of the lookup: the same study on monitor 5, or without
    // its facility, is not in the list.
    EXPECT_FALSE(manager_.IsStudyInTempGlobb(5, id));
    EXPECT_FALSE(manager_.IsStudyInTempGlobb(4, CObjID("Archive", CFacility(), "S1")));

    // The restore counts the rows it adds, not those in the list, so a repeat succeeds with 0 and
    // makes no duplicates.
    ASSERT_TRUE(manager_.RestoreTempGlobbForStudy(4, id, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM TEMP_GLOBB"), 3);

    // Only non-image objects: restored, but no image of the study is in the list.
    const CObjID second("Archive", CFacility("SITE"), "S2");
    CDownloadItem item;
    item.MonitorIndex = 4;
    item.ServerNickname = "Archive";
    item.facility = CFacility("SITE");
    item.StudyUID = "S2";
    // The item form takes the monitor and the study's server, facility and UID from the item's
    // fields.
    ASSERT_TRUE(manager_.RestoreTempGlobbForItem(item, count));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(manager_.IsStudyInTempGlobb(4, second));

    // A study without cached series rows.
    ASSERT_TRUE(manager_.RestoreTempGlobbForStudy(4, CObjID("Archive", CFacility(), "NONE"), count));
    EXPECT_EQ(count, 0);
}

TEST_F(OfflineSearchTest, TheSeriesListCallsReportAFailure)
{
    Exec("DROP TABLE TEMP_GLOBB");
    int count = 5;
    EXPECT_FALSE(manager_.RestoreTempGlobbForStudy(0, CObjID("Archive", CFacility(), "S1"), count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(StartsWith(manager_.m_strLastError, "CCacheManager::RestoreTempGlobbForStudy -  Code: "));
    // False can mean "not in the list" or "the query failed"; here only the error text tells them
    // apart.
    EXPECT_FALSE(manager_.IsStudyInTempGlobb(0, CObjID("Archive", CFacility(), "S1")));
    EXPECT_TRUE(StartsWith(manager_.m_strLastError, "CCacheManager::IsStudyInTempGlobb - Code: "));
}

}  // namespace
}  // namespace vqtest
