/*
 * Checks how a parsed study list updates the database: cached study rows and their digests, the
 * series digest, study status, power mode and counts of unsent items. List text is parsed into
 * patients and studies, an update method runs, and the tables are read back with the sqlite3 tool
 * to see what was written. Digests decide whether a cached row is rewritten, so several tests
 * prepare a row with a known digest or change a row behind it. Parsing has to come before the
 * cache update, which refuses a list without patients.
 */
#include "model/GLOBAFile.h"

#include "model/GLOBBFile.h"
#include "tests/model/StudyListTestSupport.h"

#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <string>
#include <vector>

using vqtest::Hex;

namespace {

class GLOBAFileCacheTest : public vqtest::StudyListDatabaseTest {
protected:
    // A cached study row as the cache writer leaves it, written with the sqlite3 tool.
    void InsertCached(const std::string& patientId, const std::string& studyUid, const std::string& globaMd5Sql)
    {
        // OLD marks columns the list is expected to overwrite, and the KEPT values mark columns it
        // must leave alone. The digest is inserted as raw SQL, so callers can pass a blob, an
        // empty string or NULL.
        Sqlite3("INSERT INTO CACHE_GLOBA (ServerNick, Facility, PatientID, StudyUID, PatientName, StudyDate, "
                "KeyImages, Location, StudyArrivedDate, GlobaMD5, PowerModeStatus) VALUES ('srv', 'North', '" +
                patientId + "', '" + studyUid + "', 'OLD', 'OLD', 'OLD', 'KEPT LOCATION', 'KEPT ARRIVAL', " +
                globaMd5Sql + ", 5)");
    }

    static std::string Digest(const GLOBAFile::Study& study)
    {
        // The view is given an explicit size because the digest is binary and may contain zero
        // bytes, which would otherwise end the text early.
        unsigned char hash[GLOBAFile::Study::kGlobaHashSize];
        EXPECT_TRUE(study.CalcGlobaHash(hash));
        return Hex(std::string_view(reinterpret_cast<const char*>(hash), sizeof(hash)));
    }
};

// The patient lines apply to both studies. S2 gives nothing but its facility, which shows what a
// rewrite does to columns the list leaves out.
const char* kListText = "PatientID=P1\nPatientName=NEW^NAME\nPatientDOB=04/23/1961\nStudyUID=S1\n"
                        "StudyDate=05/06/2021\nStudyModality=CT\nStudyHasKeyImages=true\nOrderFacility=North\n"
                        "StudyUID=S2\nOrderFacility=North\n";

TEST_F(GLOBAFileCacheTest, ChangedCachedStudiesAreRewrittenWithTheirDigest)
{
    GLOBAFile none;
    ASSERT_TRUE(none.Parse(kListText, "srv"));
    ASSERT_TRUE(none.UpdateCacheRecordsWithHashCheck()) << none.ErrorText;  // nothing cached: nothing written
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM CACHE_GLOBA"), "0\n");

    // Three kinds of stored digest: one that doesn't match, an empty one and a missing one. The
    // first two must lead to a rewrite; S3 is absent from the list and must stay as it is.
    InsertCached("P1", "S1", "x'00112233'");
    InsertCached("P1", "S2", "''");
    InsertCached("P1", "S3", "NULL");  // not in the list
    GLOBAFile list;
    ASSERT_TRUE(list.Parse(kListText, "srv"));
    // A patient without studies must not make the update fail.
    list.FindOrAddPatient(CObjID("srv", CFacility(), "NO-STUDIES"));
    ASSERT_TRUE(list.UpdateCacheRecordsWithHashCheck()) << list.ErrorText;

    // The dates were normalised in memory before the digest.
    const GLOBAFile::Study* s1 = list.GetFirstPatient()->GetFirstStudy();
    EXPECT_EQ(list.GetFirstPatient()->PatientDOB, "19610423");
    EXPECT_EQ(s1->StudyDate, "20210506");
    // S2 loses its OLD date and key image mark because the list has no values for them, and a
    // rewrite resets the power mode status from 5 to 0. S3 keeps 5 and its missing digest. The
    // digests are upper-cased to match what hex() returns.
    EXPECT_EQ(Sqlite3("SELECT StudyUID, PatientName, PatientDOB, StudyDate, Modality, KeyImages, Location, "
                      "StudyArrivedDate, PowerModeStatus, typeof(GlobaMD5), length(GlobaMD5), hex(GlobaMD5) "
                      "FROM CACHE_GLOBA ORDER BY StudyUID"),
              "S1|NEW^NAME|19610423|20210506|CT|true|KEPT LOCATION|KEPT ARRIVAL|0|blob|20|" + ToUpper(Digest(*s1)) +
                  "\nS2|NEW^NAME|19610423||||KEPT LOCATION|KEPT ARRIVAL|0|blob|20|" +
                  ToUpper(Digest(*s1->GetNextStudy())) + "\nS3|OLD||OLD||OLD|KEPT LOCATION|KEPT ARRIVAL|5|null||\n");
}

TEST_F(GLOBAFileCacheTest, UnchangedDigestLeavesTheRowAlone)
{
    // With no stored digest the first update writes the row and its digest, which the second
    // update then compares against.
    InsertCached("P1", "S1", "NULL");
    GLOBAFile list;
    ASSERT_TRUE(list.Parse(kListText, "srv"));
    ASSERT_TRUE(list.UpdateCacheRecordsWithHashCheck());
    // The row changed behind its digest: with the list's digest equal to the stored one,
    // nothing is written.
    Sqlite3("UPDATE CACHE_GLOBA SET KeyImages = 'MARK', Modality = 'MARK'");
    GLOBAFile same;
    ASSERT_TRUE(same.Parse(kListText, "srv"));
    ASSERT_TRUE(same.UpdateCacheRecordsWithHashCheck());
    EXPECT_EQ(Sqlite3("SELECT KeyImages, Modality FROM CACHE_GLOBA"), "MARK|MARK\n");

    // A covered field changed in the list: the whole row is written again.
    GLOBAFile changed;
    // Naming S1 again adds the description to the study already parsed, which changes its digest.
    // Both marks are then replaced by the list's values, not just the description.
    ASSERT_TRUE(changed.Parse(std::string(kListText) + "StudyUID=S1\nStudyDescription=NEW\n", "srv"));
    ASSERT_TRUE(changed.UpdateCacheRecordsWithHashCheck());
    EXPECT_EQ(Sqlite3("SELECT KeyImages, Modality, StudyDescription FROM CACHE_GLOBA"), "true|CT|NEW\n");

    GLOBAFile empty;
    // A list without patients is an error, while a list whose studies aren't cached, as in the
    // previous test, is a success that writes nothing.
    EXPECT_FALSE(empty.UpdateCacheRecordsWithHashCheck());
    EXPECT_EQ(empty.ErrorText, "GLOBAFile::UpdateCacheRecordsWithHashCheck - There is no patient to update");
}

TEST_F(GLOBAFileCacheTest, UpdateGlobaHashStoresTheTwentyBytes)
{
    InsertCached("P1", "S1", "NULL");
    GLOBAFile list;
    ASSERT_TRUE(list.Parse(kListText, "srv"));
    GLOBAFile::Study* study = list.GetFirstPatient()->GetFirstStudy();
    // Only the digest column is written: PatientName is still OLD afterwards. The study date in
    // memory is normalised on the way, as in the full update.
    ASSERT_TRUE(study->UpdateGlobaHash());
    EXPECT_EQ(study->StudyDate, "20210506");
    EXPECT_EQ(Sqlite3("SELECT typeof(GlobaMD5), length(GlobaMD5), lower(hex(GlobaMD5)), PatientName FROM CACHE_GLOBA"),
              "blob|20|" + Digest(*study) + "|OLD\n");

    // Refused although a cached row with this server, facility and study UID exists.
    GLOBAFile::Study orphan(CObjID("srv", CFacility("North"), "S1"), nullptr);
    EXPECT_FALSE(orphan.UpdateGlobaHash());
}

TEST_F(GLOBAFileCacheTest, SeriesListDigestIsStoredWholeEvenWithZeroBytes)
{
    GLOBAFile list;
    ASSERT_TRUE(list.Parse("PatientID=P\nStudyUID=S\nOrderFacility=North\n", "srv"));
    // Stored for two monitors so that the check below can show that only monitor 1 receives the
    // digest.
    ASSERT_TRUE(list.StoreToDB(1, "srv", false));
    ASSERT_TRUE(list.StoreToDB(2, "srv", false));

    // A series list whose digest begins with a zero byte.
    unsigned char hash[GLOBBFile::kGlobbHashBufferSize] = {};
    // Changing the image UID changes the digest, and about one in 256 starts with a zero byte, so
    // the loop normally ends long before its limit. Handled as zero-terminated text, such a digest
    // would be stored with length 0.
    for (int n = 0; n < 100000; ++n) {
        GLOBBFile series("", CObjID("srv", CFacility("North"), "S"), "S");
        series.AddImage(series.FindOrAddSeries("SE", ""), "I" + std::to_string(n), "", "", "");
        ASSERT_TRUE(series.CalcGlobbHash(hash));
        if (hash[0] == 0)
            break;
    }
    // Stops the test if the loop ran out without finding such a digest, since the rest would then
    // prove nothing.
    ASSERT_EQ(hash[0], 0);
    const std::string hex = Hex(std::string_view(reinterpret_cast<const char*>(hash), 16));
    ASSERT_TRUE(list.UpdateGlobbMD5(1, CObjID("srv", CFacility("North"), "S"), hash)) << list.ErrorText;
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, typeof(GlobbMD5), length(GlobbMD5), lower(hex(GlobbMD5)) FROM TEMP_GLOBA "
                      "ORDER BY MonitorIdx"),
              "1|blob|16|" + hex + "\n2|null||\n");

    EXPECT_FALSE(list.UpdateGlobbMD5(1, CObjID("srv", CFacility("North"), "S"), nullptr));
    EXPECT_EQ(list.ErrorText, "GLOBAFile::UpdateGlobbMD5 - Invalid GlobbMD5 hash pointer");
}

TEST_F(GLOBAFileCacheTest, StatusPowerModeUnsentCountAndActiveMonitors)
{
    const std::string columns = "INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick, Facility, PatientID, StudyUID, "
                                "StudyStatus, PowerModeStatus) VALUES ";
    // S1 of North is on monitors 0 and 3. The South row differs only by facility, S2 starts with a
    // power mode of 9, and the row of monitor 5 names no study.
    Sqlite3(columns + "(0, 'srv', 'North', 'P1', 'S1', 'NEW', 0), (3, 'srv', 'North', 'P1', 'S1', 'NEW', 0), "
                      "(3, 'srv', 'North', 'P1', 'S2', 'NEW', 9), (3, 'srv', 'South', 'P1', 'S1', 'NEW', 0); "
                      "INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick) VALUES (5, 'srv')");
    Sqlite3("INSERT INTO CACHE_GLOBA (ServerNick, Facility, PatientID, StudyUID, PowerModeStatus) VALUES "
            "('srv', 'North', 'P1', 'S1', 4)");
    // IsItemSent values 0 and 2 both count as not sent, so A and B give 2 for S1 of North. C is
    // sent, and D, E and F belong to another study, facility or server.
    Sqlite3("INSERT INTO CHANGED_GLOBB (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, IsItemSent) VALUES "
            "('srv', 'North', 'S1', 'SE', 'A', 0), ('srv', 'North', 'S1', 'SE', 'B', 2), "
            "('srv', 'North', 'S1', 'SE', 'C', 1), ('srv', 'North', 'S2', 'SE', 'D', 0), "
            "('srv', 'South', 'S1', 'SE', 'E', 0), ('other', 'North', 'S1', 'SE', 'F', 0)");

    GLOBAFile list;
    const CObjID s1("srv", CFacility("North"), "S1");
    ASSERT_TRUE(list.UpdateStudyStatus(s1, "READ"));
    ASSERT_TRUE(list.UpdatePowerModeStatusFromCache());
    // The status reaches both monitors but not the South study. Power mode 4 comes from the cached
    // row, and studies without one are set to NULL, even where 9 stood before.
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, Facility, StudyUID, StudyStatus, quote(PowerModeStatus) FROM TEMP_GLOBA "
                      "WHERE StudyUID IS NOT NULL ORDER BY MonitorIdx, StudyUID, Facility"),
              "0|North|S1|READ|4\n3|North|S1|READ|4\n3|South|S1|NEW|NULL\n3|North|S2|NEW|NULL\n");

    EXPECT_EQ(list.GetNotSentFileCount(s1), 2);
    EXPECT_EQ(list.GetNotSentFileCount(CObjID("srv", CFacility("North"), "S9")), 0);
    // The whole list's form names the same studies.
    const std::set<std::string> unsent = list.GetStudiesWithNotSentFiles();
    EXPECT_EQ(unsent.count(GLOBAFile::NotSentKey(s1)), 1u);
    EXPECT_EQ(unsent.count(GLOBAFile::NotSentKey(CObjID("srv", CFacility("North"), "S9"))), 0u);
    // Compares the set with the single count instead of a fixed number, so the two ways of asking
    // can't drift apart.
    EXPECT_EQ(unsent.count(GLOBAFile::NotSentKey(CObjID("srv", CFacility("South"), "S1"))),
              static_cast<std::size_t>(list.GetNotSentFileCount(CObjID("srv", CFacility("South"), "S1")) != 0));

    // The value already in the vector must survive, because monitors are appended. Sorting starts
    // after it, so the test doesn't depend on the order of the new ones. Monitor 3 has three rows
    // but appears once.
    std::vector<std::uint32_t> monitors = {77};
    GLOBAFile::GetActiveMonitorsIndexes(monitors);
    std::sort(monitors.begin() + 1, monitors.end());
    EXPECT_EQ(monitors, (std::vector<std::uint32_t>{77, 0, 3, 5}));

    Sqlite3("DELETE FROM TEMP_GLOBA");
    std::vector<std::uint32_t> none;
    GLOBAFile::GetActiveMonitorsIndexes(none);
    EXPECT_TRUE(none.empty());

    // Comes last because the table is gone afterwards. A failed query also returns 0, so only
    // ErrorText tells it from a study with nothing left to send.
    Exec("DROP TABLE CHANGED_GLOBB");
    EXPECT_EQ(list.GetNotSentFileCount(s1), 0);
    EXPECT_EQ(list.ErrorText, "GLOBAFile::GetNotSentFileCount - Code: 1, Msg: no such table: CHANGED_GLOBB");
    EXPECT_TRUE(list.GetStudiesWithNotSentFiles().empty());
}

}  // namespace
