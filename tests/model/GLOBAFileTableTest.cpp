/*
 * Checks how a study list travels between memory and the tables TEMP_GLOBA and CACHE_GLOBA. Rows
 * go in through StoreToDB, InsertDummyStudyToDB or plain SQL, come back through LoadFromDB or the
 * radiologist's work list, and are removed by monitor, patient or study. The table is read with
 * separate SQL queries too, so an error made the same way in storing and loading would still show.
 * Dates are kept in DICOM form in the table and turned into display form on loading. Working rows
 * belong to a monitor index, and several tests add a row of a second monitor to prove that it is
 * left alone.
 */
#include "model/GLOBAFile.h"

#include "tests/common/LogCapture.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using vqtest::ReadFixture;

namespace {

// Every column of TEMP_GLOBA in table order.
const char* kAllColumns =
    "MonitorIdx, ServerNick, PatientID, PatientName, PatientStudyCount, PatientSex, PatientDOB, PatientSSN, "
    "PatientICN, StudyUID, StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, Reports, Orders, "
    "AccessionNumber, StudyTime, UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, Discordance, "
    "DiscordanceCallUrgency, DiscordanceRedCall, quote(GlobaMD5), quote(GlobbMD5), IsDicomDir, StudyKey, "
    "StudyImages, Priority, PowerModeStatus, Facility, AETitle, Location, StudyArrivedDate, StudyLastUpdatedDate, "
    "BatchPending, Radiologist, Physician, Comparison";

// Adds row and lookup helpers to the database fixture. InsertRow goes past GLOBAFile with plain
// SQL, so the tests of loading and deleting that use it do not depend on StoreToDB.
class GLOBAFileTableTest : public vqtest::StudyListDatabaseTest {
protected:
    // One working-table row written with the sqlite3 tool.
    void InsertRow(int monitor, const std::string& patientId, const std::string& studyUid,
                   const std::string& facilitySql, const std::string& extraColumns = "",
                   const std::string& extraValues = "")
    {
        // patientId and studyUid are placed between quotes as they are, so an apostrophe must come
        // doubled: "P''1" stores P'1. facilitySql is a whole SQL expression with its own quotes,
        // which lets a caller build a two-line site with char(10). The extra column and value
        // texts must each start with a comma, because they are appended to lists already begun.
        Sqlite3("INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick, PatientID, PatientName, StudyUID, StudyDate, "
                "Facility, BatchPending" +
                extraColumns + ") VALUES (" + std::to_string(monitor) + ", 'srv', '" + patientId + "', 'NAME', '" +
                studyUid + "', '20200102', " + facilitySql + ", 0" + extraValues + ")");
    }

    static std::set<std::string> LoadedStudies(const GLOBAFile& list)
    {
        // A set makes the comparison independent of the order in which rows are loaded.
        std::set<std::string> uids;
        for (auto* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p))
            for (auto* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy())
                uids.insert(s->StudyUID);
        return uids;
    }

    static GLOBAFile::Study* FindStudy(const GLOBAFile& list, const std::string& uid)
    {
        for (auto* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p))
            for (auto* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy())
                if (s->StudyUID == uid)
                    return s;
        // Null means that no study has this UID. A found study is a pointer into the list, so it
        // is good for as long as the list keeps that record.
        return nullptr;
    }
};

TEST_F(GLOBAFileTableTest, StoreWritesEveryColumnAndLoadReadsItBack)
{
    GLOBAFile list;
    // The arguments are matched by position and nearly all are strings, so a swapped pair would
    // still compile. Distinct values such as "DAN", "DISC" and "AGREE" make a swap visible in the
    // stored row.
    ASSERT_TRUE(list.Update("PID", "NAME", "2", "F", "04/23/1961", "SSN", "ICN", "1.2.3", "05/06/2021", "CT", "HEAD",
                            "DESC", "READ", "true", "TRUE", "false", "ACC", "140500", "SK", "12", "UAN", "URG", "HELD",
                            "DAN", "AGREE", "DISC", "STAT", 3, "Site\nSecond", "AE", "LOC", "20210506 14:07", "UPD",
                            "ACTIVE", "RAD", "PHYS", "CMP", "record server"));
    // Update has no argument for this field, so it is set by hand to give its column a value to
    // check.
    list.GetFirstPatient()->GetFirstStudy()->DiscordanceCallUrgency = "CU";
    // The row carries the server named in this call, "srv", and not the "record server" that was
    // given to Update.
    ASSERT_TRUE(list.StoreToDB(4, "srv", true)) << list.ErrorText;

    // The dates are stored, and left in memory, in DICOM form.
    EXPECT_EQ(list.GetFirstPatient()->PatientDOB, "19610423");
    // Storing changes the list itself: 05/06/2021 has become 20210506 in memory as well, so code
    // that shows the list after a store sees the DICOM form.
    EXPECT_EQ(list.GetFirstPatient()->GetFirstStudy()->StudyDate, "20210506");
    // quote() prints a null column as the word NULL, which a plain select could not tell from an
    // empty text. The line feed inside the site key splits the single row over two output lines.
    EXPECT_EQ(Sqlite3(std::string("SELECT ") + kAllColumns + " FROM TEMP_GLOBA"),
              "4|srv|PID|NAME|2|F|19610423|SSN|ICN|1.2.3|20210506|CT|HEAD|DESC|READ|true|TRUE|false|ACC|140500|UAN|"
              "URG|HELD|DAN|DISC|CU|AGREE|NULL|NULL|1|SK|12|STAT|3|Site\nSecond|AE|LOC|20210506 14:07|UPD|0|RAD|PHYS|"
              "CMP\n");

    GLOBAFile loaded;
    // Two empty ids mean no narrowing, so the whole of monitor 4 is read. Loading turns the dates
    // back, 20210506 into 05/06/2021.
    ASSERT_TRUE(loaded.LoadFromDB(4, 0, CObjID(), CObjID(), false, false)) << loaded.ErrorText;
    const GLOBAFile::Patient* patient = loaded.GetFirstPatient();
    EXPECT_EQ(patient->GetServerNick(), "srv");
    EXPECT_EQ(patient->GetFacility().GetKey(), "Site\nSecond");
    EXPECT_EQ(patient->GetUID(), "PID");
    EXPECT_EQ(patient->PatientName, "NAME");
    EXPECT_EQ(patient->PatientDOB, "04/23/1961");
    EXPECT_EQ(patient->PatientICN, "ICN");
    const GLOBAFile::Study* study = patient->GetFirstStudy();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->StudyDate, "05/06/2021");
    EXPECT_EQ(study->ServerNick, "srv");
    EXPECT_EQ(study->StudyKey, "SK");
    EXPECT_EQ(study->PowerModeStatus, 3);
    EXPECT_EQ(study->Facility.GetKey(), "Site\nSecond");
    EXPECT_EQ(study->DiscordanceCallUrgency, "CU");
    EXPECT_EQ(study->DiscordanceRedCall, "AGREE");
    EXPECT_EQ(study->StudyLastUpdatedDate, "UPD");
    EXPECT_EQ(study->Comparison, "CMP");
    // The arrival date is not converted in either direction and keeps the form in which it was
    // given.
    EXPECT_EQ(study->StudyArrivedDate, "20210506 14:07");
    EXPECT_TRUE(study->State.empty());  // the table has no State column
}

TEST_F(GLOBAFileTableTest, StoreSkipsDeletedStudiesEmptyPatientsAndDuplicates)
{
    vqtest::LogCapture log(dir_);
    GLOBAFile list;
    ASSERT_TRUE(list.Parse(ReadFixture("patients.globa"), "srv"));
    // A patient without studies has nothing to fill a row with. StoreToDB passes over it with a
    // message and still returns true.
    list.FindOrAddPatient(CObjID("srv", CFacility(), "EMPTY"))->PatientName = "NOBODY";
    // Parsing this fixture leaves warnings in ErrorText, which would upset the exact comparison
    // after the store.
    list.ErrorText.clear();

    ASSERT_TRUE(list.StoreToDB(1, "srv", false));
    EXPECT_EQ(list.ErrorText, "GLOBAFile::StoreToDB - There are no studies to store, skipping patient NOBODY [EMPTY]");
    // "DELETED" is skipped, "deleted" is stored.
    EXPECT_EQ(Sqlite3("SELECT PatientID, StudyUID, Facility FROM TEMP_GLOBA ORDER BY StudyUID"),
              "PID-1|1.2.840.1.100|North Clinic\npid-1|1.2.840.1.102|\nPID-2|1.2.840.1.200|\n");
    // Whole rows are kept for comparison, so a change to any column by the second store would
    // show, not just an added row.
    const std::string before = Sqlite3("SELECT * FROM TEMP_GLOBA ORDER BY StudyUID");

    // Storing the same list again succeeds: each study already in the table is logged as a
    // duplicate and its row stays as it was.
    ASSERT_TRUE(list.StoreToDB(1, "srv", false));
    EXPECT_EQ(Sqlite3("SELECT * FROM TEMP_GLOBA ORDER BY StudyUID"), before);
    for (const char* uid : {"1.2.840.1.100", "1.2.840.1.102", "1.2.840.1.200"})
        EXPECT_TRUE(log.Has(std::string("The study '") + uid + "' duplicate found, skipped")) << uid;

    // A duplicate does not stop the studies after it.
    GLOBAFile more;
    // The first study is already stored and the second is new, so the table must grow from 3 rows
    // to 4.
    ASSERT_TRUE(more.Parse("PatientID=PID-2\nStudyUID=1.2.840.1.200\nStudyUID=1.2.840.1.201\n", "srv"));
    ASSERT_TRUE(more.StoreToDB(1, "srv", false));
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBA"), "4\n");

    GLOBAFile empty;
    // A list without patients is a failure, unlike a list whose studies were all skipped as
    // duplicates.
    EXPECT_FALSE(empty.StoreToDB(1, "srv", false));
    EXPECT_EQ(empty.ErrorText, "GLOBAFile::StoreToDB - There is no patient to store");
    EXPECT_TRUE(log.Has("GLOBAFile::StoreToDB - There is no patient to store"));
}

TEST_F(GLOBAFileTableTest, LoadNarrowsByPatientStudyAndSite)
{
    InsertRow(1, "P1", "S1", "'North'");
    InsertRow(1, "P1", "S2", "'North' || char(10) || 'N2'");
    // This row belongs to South but names North in its Comparison text. It is expected when the
    // patient is loaded for North, while S4, equal but for the Comparison, is not.
    InsertRow(1, "P1", "S3", "'South'", ", Comparison", ", 'x North y'");
    InsertRow(1, "P1", "S4", "'South'");
    // The percent sign and the underscore are wildcards in an SQL LIKE pattern. Taken as such,
    // 50%_off would also match the 50XYoff of the next row, in its site and in its Comparison, so
    // the pair proves that the name is matched literally.
    InsertRow(1, "P1", "S5", "'50%_off'");
    InsertRow(1, "P1", "S6", "'50XYoff'", ", Comparison", ", 'see 50XYoff'");
    InsertRow(1, "P''1", "S7", "'North'");
    // P1x begins with P1 and must not turn up when P1 is asked for: the PatientID is compared as a
    // whole.
    InsertRow(1, "P1x", "S9", "'North'");
    // The same patient and site on another monitor, which none of the loads of monitor 1 may
    // return.
    InsertRow(2, "P1", "S8", "'North'");

    struct Case {
        const char* name;
        CObjID patient;
        CObjID study;
        bool allFacilities;
        std::set<std::string> expected;
    };
    // A site is matched by its first name. Asking for "North" finds S1 at North, S2 at the
    // two-line site North and N2, and S3 through its Comparison; asking with the two-line key
    // gives the same three. With allFacilities set, or with an empty site, the six rows of P1 come
    // back whatever their site.
    const std::vector<Case> cases = {
        {"whole monitor", CObjID(), CObjID(), false, {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S9"}},
        {"patient of a site", CObjID("srv", CFacility("North"), "P1"), CObjID(), false, {"S1", "S2", "S3"}},
        {"patient of a site found by its first name",
         CObjID("srv", CFacility("North\nN2"), "P1"),
         CObjID(),
         false,
         {"S1", "S2", "S3"}},
        {"site with wildcards matches only itself", CObjID("srv", CFacility("50%_off"), "P1"), CObjID(), false, {"S5"}},
        {"patient of any site",
         CObjID("srv", CFacility("North"), "P1"),
         CObjID(),
         true,
         {"S1", "S2", "S3", "S4", "S5", "S6"}},
        {"patient without site",
         CObjID("srv", CFacility(), "P1"),
         CObjID(),
         false,
         {"S1", "S2", "S3", "S4", "S5", "S6"}},
        {"PatientID in other case is another patient", CObjID("srv", CFacility(), "p1"), CObjID(), false, {}},
        {"PatientID with an apostrophe", CObjID("srv", CFacility("North"), "P'1"), CObjID(), false, {"S7"}},
        {"study of a site", CObjID(), CObjID("srv", CFacility("North"), "S2"), false, {"S2"}},
        {"study of another site", CObjID(), CObjID("srv", CFacility("East"), "S2"), false, {}},
        {"patient and study", CObjID("srv", CFacility("North"), "P1"), CObjID("srv", CFacility(), "S3"), false, {"S3"}},
        {"patient and study of another patient",
         CObjID("srv", CFacility(), "P1"),
         CObjID("srv", CFacility(), "S7"),
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLOBAFile list;
        // The return value also tells whether anything was found: a load without a matching row
        // answers false.
        EXPECT_EQ(list.LoadFromDB(1, 0, c.patient, c.study, false, c.allFacilities), !c.expected.empty());
        EXPECT_EQ(LoadedStudies(list), c.expected);
        GLOBAFile sorted;  // the no-sorting flag changes nothing
        sorted.LoadFromDB(1, 0, c.patient, c.study, true, c.allFacilities);
        EXPECT_EQ(LoadedStudies(sorted), c.expected);
    }
}

TEST_F(GLOBAFileTableTest, LoadFromTheCacheTable)
{
    const std::string columns = "INSERT INTO CACHE_GLOBA (ServerNick, Facility, PatientID, StudyUID, StudyDate, "
                                "PatientDOB, PowerModeStatus, Location) VALUES ";
    // Both rows of P1 begin their site with North, but one has the second name N2. The two differ
    // in their site key alone, which is what the narrowing cases below need.
    Sqlite3(columns + "('srv', 'North' || char(10) || 'N2', 'P1', 'S1', '20200102', '19700101', 2, 'L1'), "
                      "('srv', 'North', 'P1', 'S2', '', '', 0, 'L2'), ('other', 'North', 'P2', 'S3', '', '', 0, '')");
    struct Case {
        const char* name;
        CObjID patient;
        CObjID study;
        std::set<std::string> expected;
    };
    // Here the whole site key must be equal, in contrast to the working table: "North" finds S2
    // and not S1, whose key has a second line. When patient and study are both given, the server
    // and site of the study id count; the "x" and "y" in the patient id match no row and do no
    // harm.
    const std::vector<Case> cases = {
        {"every row", CObjID(), CObjID(), {"S1", "S2", "S3"}},
        {"patient by its whole site key", CObjID("srv", CFacility("North\nN2"), "P1"), CObjID(), {"S1"}},
        {"patient of the site without second name", CObjID("srv", CFacility("North"), "P1"), CObjID(), {"S2"}},
        {"study", CObjID(), CObjID("other", CFacility("North"), "S3"), {"S3"}},
        {"patient and study", CObjID("x", CFacility("y"), "P1"), CObjID("srv", CFacility("North"), "S2"), {"S2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLOBAFile list;
        // The inserted cache rows were given no monitor index, and the 9 passed here does not keep
        // them from being found.
        EXPECT_EQ(list.LoadFromDB(9, GLOBAFile::kSourceCache, c.patient, c.study, false, false), !c.expected.empty())
            << list.ErrorText;
        EXPECT_EQ(LoadedStudies(list), c.expected);
    }
    GLOBAFile list;
    ASSERT_TRUE(list.LoadFromDB(9, GLOBAFile::kSourceCache, CObjID(), CObjID("srv", CFacility("North\nN2"), "S1"),
                                false, false));
    const GLOBAFile::Study* study = list.GetFirstPatient()->GetFirstStudy();
    EXPECT_EQ(study->StudyDate, "01/02/2020");
    EXPECT_EQ(list.GetFirstPatient()->PatientDOB, "01/01/1970");
    EXPECT_EQ(study->PowerModeStatus, 2);
    EXPECT_EQ(study->Location, "L1");
    EXPECT_TRUE(study->StudyLastUpdatedDate.empty());
    GLOBAFile second;
    ASSERT_TRUE(
        second.LoadFromDB(9, GLOBAFile::kSourceCache, CObjID(), CObjID("srv", CFacility("North"), "S2"), false, false));
    // An empty birth date in the table is shown as "N-A" after loading, so callers must not expect
    // an empty text.
    EXPECT_EQ(second.GetFirstPatient()->PatientDOB, "N-A");
}

TEST_F(GLOBAFileTableTest, LoadMarksStudiesWithLocalKeyObjects)
{
    InsertRow(1, "P1", "S1", "'North'", ", KeyImages", ", 'false'");
    InsertRow(1, "P1", "S2", "'North'", ", KeyImages", ", 'false'");
    InsertRow(2, "P1", "S1", "'North'", ", KeyImages", ", 'false'");
    // The two rows differ in ImageSopClassType, 2 for S1 and 1 for S2, and just the study with the
    // 2 gets its KeyImages set.
    Sqlite3("INSERT INTO CHANGED_GLOBB (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageSopClassType) "
            "VALUES ('srv', 'North', 'S1', 'SE', 'K1', 2), ('srv', 'North', 'S2', 'SE', 'I1', 1)");
    GLOBAFile list;
    ASSERT_TRUE(list.LoadFromDB(1, 0, CObjID(), CObjID(), false, false));
    EXPECT_EQ(FindStudy(list, "S1")->KeyImages, "true");
    EXPECT_EQ(FindStudy(list, "S2")->KeyImages, "false");
    // Loading also writes: the mark is stored back into the row of the loaded monitor. The S1 row
    // of monitor 2 keeps its "false" although it is the same study.
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, StudyUID, KeyImages FROM TEMP_GLOBA ORDER BY MonitorIdx, StudyUID"),
              "1|S1|true\n1|S2|false\n2|S1|false\n");
}

TEST_F(GLOBAFileTableTest, DummyRecordLoadsAsAnEmptyPatientAndStudy)
{
    GLOBAFile list;
    // A dummy belongs to a pair of monitor and server, so these three calls leave three separate
    // rows, each without patient, study or batch state.
    ASSERT_TRUE(list.InsertDummyStudyToDB(1, "srv"));
    ASSERT_TRUE(list.InsertDummyStudyToDB(1, "other"));
    ASSERT_TRUE(list.InsertDummyStudyToDB(2, "srv"));
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, ServerNick, quote(PatientID), quote(StudyUID), quote(BatchPending) FROM "
                      "TEMP_GLOBA ORDER BY MonitorIdx, ServerNick"),
              "1|other|NULL|NULL|NULL\n1|srv|NULL|NULL|NULL\n2|srv|NULL|NULL|NULL\n");

    GLOBAFile loaded;
    // The null ids come back as empty strings, and the record still counts as one patient with one
    // study. Code that walks a loaded list has to expect such an empty entry.
    ASSERT_TRUE(loaded.LoadFromDB(2, 0, CObjID(), CObjID(), false, false));
    ASSERT_EQ(loaded.GetPatientCount(), 1);
    EXPECT_TRUE(loaded.GetFirstPatient()->GetUID().empty());
    ASSERT_NE(loaded.GetFirstPatient()->GetFirstStudy(), nullptr);
    EXPECT_TRUE(loaded.GetFirstPatient()->GetFirstStudy()->StudyUID.empty());
    EXPECT_EQ(loaded.GetStudyCount(), 1);

    // A real row beside the dummy, with the same monitor and server, shows that
    // RemoveDummyStudyToDB takes the row without a StudyUID and leaves S1.
    InsertRow(1, "P1", "S1", "'North'");
    ASSERT_TRUE(list.RemoveDummyStudyToDB(1, "srv"));
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, ServerNick, quote(StudyUID) FROM TEMP_GLOBA ORDER BY MonitorIdx, "
                      "ServerNick, StudyUID"),
              "1|other|NULL\n1|srv|'S1'\n2|srv|NULL\n");
}

TEST_F(GLOBAFileTableTest, DeletesByMonitorPatientAndStudy)
{
    InsertRow(1, "P1", "S1", "'North'");
    InsertRow(1, "P1", "S2", "'North'");
    InsertRow(1, "P1", "S3", "'South'");
    InsertRow(1, "P2", "S4", "'North'");
    Sqlite3("UPDATE TEMP_GLOBA SET BatchPending = 1 WHERE StudyUID = 'S4'");
    InsertRow(1, "P''3", "S5", "'North'");
    InsertRow(2, "P1", "S1", "'North'");
    // Queries the table anew at each call. Joining text to a null gives null in SQL, so this form
    // suits rows that have a StudyUID; the check with a dummy row uses quote() instead.
    const auto remaining = [this] {
        return Sqlite3("SELECT MonitorIdx || ':' || StudyUID FROM TEMP_GLOBA ORDER BY MonitorIdx, StudyUID");
    };

    // The listed patients' rows of the monitor at their studies' sites go, a PatientID with an
    // apostrophe included; the server is the argument, not the list's.
    GLOBAFile patients;
    // The StudyUIDs X and Y are not in the table: rows are chosen by PatientID and by the site of
    // the listed studies. P1 at North removes S1 and S2, P'3 removes S5, and S3 stays because it
    // is at South. NOSTUDY has no study that could give a site.
    ASSERT_TRUE(patients.Parse("PatientID=P1\nStudyUID=X\nOrderFacility=North\nPatientID=P'3\nStudyUID=Y\n"
                               "OrderFacility=North\nPatientID=NOSTUDY\n",
                               "ignored"));
    ASSERT_TRUE(patients.DeletePatientsFromDB(1, "srv"));
    EXPECT_EQ(remaining(), "1:S3\n1:S4\n2:S1\n");

    // Puts back two of the rows just deleted, so that the deletion by study starts with S1, S2 and
    // S3 of P1.
    InsertRow(1, "P1", "S1", "'North'");
    InsertRow(1, "P1", "S2", "'North'");
    GLOBAFile studies;
    ASSERT_TRUE(
        studies.Parse("PatientID=P1\nStudyUID=S2\nOrderFacility=North\nStudyUID=S3\nOrderFacility=North\n", "srv"));
    ASSERT_TRUE(studies.DeleteStudiesFromDB(1, "srv"));
    EXPECT_EQ(remaining(), "1:S1\n1:S3\n1:S4\n2:S1\n");  // S3 is at another site

    GLOBAFile none;
    // Nothing to delete counts as success, whereas storing an empty list fails.
    EXPECT_TRUE(none.DeletePatientsFromDB(1, "srv"));
    EXPECT_TRUE(none.DeleteStudiesFromDB(1, "srv"));

    ASSERT_TRUE(none.InsertDummyStudyToDB(1, "srv"));
    // With true, S4 stays because its BatchPending is 1, and the dummy stays although its
    // BatchPending is null. The call with false further down clears both and still leaves monitor
    // 2 alone.
    ASSERT_TRUE(none.DeleteAllPatientsForMonitor(1, true));  // keeps batch-pending rows and the dummy
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx || ':' || quote(StudyUID) FROM TEMP_GLOBA ORDER BY MonitorIdx, StudyUID"),
              "1:NULL\n1:'S4'\n2:'S1'\n");
    ASSERT_TRUE(none.DeleteAllPatientsForMonitor(1, false));
    EXPECT_EQ(remaining(), "2:S1\n");
}

TEST_F(GLOBAFileTableTest, WorkListPutsStatThenAsapThenTheRest)
{
    const std::string columns = ", Radiologist, StudyStatus, Priority, StudyTime, StudyKey";
    InsertRow(1, "P1", "ROUTINE-EARLY", "'North'", columns, ", 'R', 'ASSIGNED', '', '080000', 'K'");
    InsertRow(1, "P2", "ASAP-EARLY", "'North'", columns, ", 'R', 'ASSIGNED', 'ASAP', '090000', ''");
    InsertRow(1, "P3", "STAT-LATE", "'North'", columns, ", 'R', 'ASSIGNED', 'STAT', '100000', ''");
    // Its time, 11:00, is later than the 10:00 of STAT-LATE. It still has to come first, because
    // the update below moves STAT-LATE to the year 2030 and the date ranks before the time.
    InsertRow(1, "P4", "STAT-EARLY", "'North'", columns, ", 'R', 'ASSIGNED', 'STAT', '110000', ''");
    InsertRow(1, "P5", "OTHER-STATUS", "'North'", columns, ", 'R', 'READ', 'STAT', '', ''");
    InsertRow(1, "P6", "OTHER-RADIOLOGIST", "'North'", columns, ", 'Q', 'ASSIGNED', 'STAT', '', ''");
    InsertRow(2, "P7", "OTHER-MONITOR", "'North'", columns, ", 'R', 'ASSIGNED', 'STAT', '', ''");
    Sqlite3("UPDATE TEMP_GLOBA SET StudyDate = '20300101' WHERE StudyUID = 'STAT-LATE'");

    GLOBAFile list;
    // Monitor, server and radiologist select the rows, and the status must be ASSIGNED. That
    // leaves four of the seven, each other row failing on one point: status, radiologist or
    // monitor.
    ASSERT_TRUE(list.LoadForMonitorServerAndRadilogist(1, "srv", "R")) << list.ErrorText;
    std::vector<std::string> order;
    for (auto* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
        order.push_back(p->GetFirstStudy()->StudyUID);
        // The patient takes the row's site only when the row has a study key; the study always.
        EXPECT_EQ(p->GetFacility().GetKey(), p->GetFirstStudy()->StudyKey.empty() ? "" : "North");
        EXPECT_EQ(p->GetFirstStudy()->Facility.GetKey(), "North");
    }
    // Priority outranks time: ROUTINE-EARLY at 08:00 is the earliest of its day and still comes
    // last, after the ASAP study of 09:00.
    EXPECT_EQ(order, (std::vector<std::string>{"STAT-EARLY", "STAT-LATE", "ASAP-EARLY", "ROUTINE-EARLY"}));
    // A load that finds nothing answers false and also empties the list, so the four patients of
    // the load before are gone.
    EXPECT_FALSE(list.LoadForMonitorServerAndRadilogist(1, "srv", "nobody"));
    EXPECT_EQ(list.GetPatientCount(), 0);
}

TEST_F(GLOBAFileTableTest, FailuresAreReportedWithTheMethodName)
{
    vqtest::LogCapture log(dir_);
    // LoadFromDB consults this table to mark key images, so without it the load fails even though
    // TEMP_GLOBA is intact.
    Exec("DROP TABLE CHANGED_GLOBB");
    GLOBAFile list;
    ASSERT_TRUE(list.InsertDummyStudyToDB(1, "srv"));
    EXPECT_FALSE(list.LoadFromDB(1, 0, CObjID(), CObjID(), false, false));
    EXPECT_EQ(list.ErrorText, "GLOBAFile::LoadFromDB - Code: 1, Msg: no such table: CHANGED_GLOBB");
    EXPECT_TRUE(log.Has("GLOBAFile::LoadFromDB - Code: 1, Msg: no such table: CHANGED_GLOBB"));

    // A failed store leaves nothing of its rows and the connection usable.
    Exec("DROP TABLE TEMP_GLOBA");
    ASSERT_TRUE(list.Parse("PatientID=P\nStudyUID=S\n", "srv"));
    EXPECT_FALSE(list.StoreToDB(1, "srv", false));
    // The exact comparison also shows that the message of the failed load is no longer in
    // ErrorText.
    EXPECT_EQ(list.ErrorText, "GLOBAFile::StoreToDB - Code: 1, Msg: no such table: TEMP_GLOBA");
    // Creating the table and storing right after the failure works on the same list object, with
    // no new connection made by the test.
    ASSERT_TRUE(list.CreateGlobaTable());
    ASSERT_TRUE(list.StoreToDB(1, "srv", false)) << list.ErrorText;
    ASSERT_TRUE(list.DropGlobaTable());
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM sqlite_master WHERE name = 'TEMP_GLOBA'"), "0\n");

    // With the providers gone, a method can get no command. It has to answer false with its own
    // name in the message rather than use a missing connection.
    SQLiteProvider::DestroyAll();
    EXPECT_FALSE(list.DeleteAllPatientsForMonitor(1, false));
    EXPECT_EQ(list.ErrorText, "GLOBAFile::DeleteAllPatientsForMonitor - Unable to get SQLiteCommand instance");
    EXPECT_FALSE(list.CreateGlobaTable());
}

}  // namespace
