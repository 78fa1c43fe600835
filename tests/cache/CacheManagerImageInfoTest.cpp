// The image rows and study status of the cache: rows checked against dcmdump's reading of the
// test files and against the sqlite3 tool's reading of the database.

#include "cache/CacheManager.h"
#include "imaging/AImage.h"
#include "imaging/TransferSyntax.h"
#include "tests/cache/ImageRecordTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqtest::AddCachedStudy;
using vqtest::DumpValue;
using vqtest::GlobbRow;
using vqtest::LoadTestImage;

// Both parts of the facility are filled, and the expected rows take its key from GetKey instead of
// spelling it out.
const CObjID kInfoStudy("srv", CFacility("Site", "Second"), "1.2.3.4");

class CacheManagerImageInfoTest : public vqtest::CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
    }
    // The columns come back joined by "|" with a newline at the end of the row, so an expected
    // value needs both. An object without a row gives an empty string.
    std::string Row(const std::string& columns, const std::string& sop)
    {
        return Sqlite3("SELECT " + columns + " FROM IMAGE_INFO WHERE ImageSopUID = '" + sop + "';");
    }
    CCacheManager manager_;
};

TEST_F(CacheManagerImageInfoTest, ImageRowsHoldTheHeaderDcmdumpReadsAndAreReplacedByTheSecondStore)
{
    VQ_REQUIRE_TESTDATA();
    for (const std::string name : {"MR_small.dcm", "MR_small_bigendian.dcm", "JPEG2000.dcm", "US-PAL-8-10x-echo.dcm"}) {
        SCOPED_TRACE(name);
        auto image = LoadTestImage(name);
        ASSERT_TRUE(image);
        image->objID = kInfoStudy;
        // A value other than zero, so that the reset by StoreImageMetaInfo shows in the image and
        // in the stored row.
        image->slicelocation = 12.5;
        ASSERT_TRUE(manager_.StoreImageMetaInfo(nullptr, image.get())) << manager_.m_strLastError;
        EXPECT_EQ(image->slicelocation, 0.0);

        const std::string dump = vqtest::DumpFile(name);
        const std::string sop = DumpValue(dump, "0008,0018");
        const std::string xfer = DumpValue(dump, "0002,0010");
        const std::string frames = DumpValue(dump, "0028,0008");
        // A header without a number of frames counts as one frame. The big-endian flag is 1 for
        // the explicit VR big endian transfer syntax alone, and the final 1 says that
        // isinvertcontrast was left NULL.
        const std::string expected =
            "srv|" + kInfoStudy.GetFacility().GetKey() + "|1.2.3.4|" + DumpValue(dump, "0028,0004") + "|" +
            DumpValue(dump, "0008,0016") + "|" + (frames.empty() ? "1" : frames) + "|" +
            std::to_string(TransferSyntax::NumberFromUID(xfer)) + "|" + DumpValue(dump, "0028,0010") + "|" +
            DumpValue(dump, "0028,0011") + "|" + DumpValue(dump, "0028,0100") + "|" + DumpValue(dump, "0028,0002") +
            "|" + (xfer == "1.2.840.10008.1.2.2" ? "1" : "0") + "|0.0|1\n";
        // The columns must stay in the order in which the expected text was put together.
        EXPECT_EQ(Row("ServerNick, Facility, StudyUID, photometricinterpretation, classuid, numberOfFrames, "
                      "transferSyntax, height, width, bitsallocated, sampsperpix, isbigendian, slicelocation, "
                      "isinvertcontrast IS NULL",
                      sop),
                  expected);
    }
    // The loop has already stored this object, so this is a second store with another image
    // number. One row with 77 means that it was replaced and not added to.
    auto image = LoadTestImage("MR_small.dcm");
    image->objID = kInfoStudy;
    image->imgnum = 77;
    ASSERT_TRUE(manager_.StoreImageMetaInfo(nullptr, image.get()));
    EXPECT_EQ(Sqlite3("SELECT count(*), max(imgnum) FROM IMAGE_INFO WHERE ImageSopUID = '" + image->ImageSopUID + "';"),
              "1|77\n");
}

TEST_F(CacheManagerImageInfoTest, AnImageWithoutItsHeaderGivesNoRow)
{
    AImage image;
    image.ImageSopUID = "1.9";
    image.slicelocation = 3;
    // Setting the object UID by hand is not enough: without a loaded header nothing is stored.
    EXPECT_FALSE(manager_.StoreImageMetaInfo(nullptr, &image));
    EXPECT_FALSE(manager_.StoreImageMetaInfo(nullptr, nullptr));
    // The slice location is reset even when the store fails.
    EXPECT_EQ(image.slicelocation, 0.0);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM IMAGE_INFO;"), "0\n");
}

TEST_F(CacheManagerImageInfoTest, LocalStatusAndCachingDate)
{
    AddCachedStudy(kInfoStudy, "PID", 0);
    int status = 5;
    // A study that is not cached is no error: the call succeeds and reports -1 in place of the 5
    // set before.
    EXPECT_TRUE(manager_.GetLocalStudyStatus(CObjID("srv", kInfoStudy.GetFacility(), "9.9"), status));
    EXPECT_EQ(status, -1);

    // The last argument decides whether the caching date is written; with false the status changes
    // and the date stays NULL.
    ASSERT_TRUE(manager_.SetLocalStudyStatus(kInfoStudy, 1, false));
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus, StudyCachingDate IS NULL FROM CACHE_GLOBA;"), "1|1\n");
    ASSERT_TRUE(manager_.SetLocalStudyStatus(kInfoStudy, 1, true));
    // datetime('now') gives UTC text that sorts by time, and the minute leaves room for a slow
    // run.
    EXPECT_EQ(Sqlite3("SELECT StudyCachingDate >= datetime('now', '-1 minute') FROM CACHE_GLOBA;"), "1\n");
    Exec("UPDATE CACHE_GLOBA SET StudyCachingDate = '2001-02-03 04:05:06'");
    // The date is written only while it is missing. The planted one from 2001 survives, although
    // the status moves on to 2.
    ASSERT_TRUE(manager_.SetLocalStudyStatus(kInfoStudy, 2, true));
    EXPECT_TRUE(manager_.GetLocalStudyStatus(kInfoStudy, status));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Sqlite3("SELECT StudyCachingDate FROM CACHE_GLOBA;"), "2001-02-03 04:05:06\n");
    // A study without rows changes nothing and succeeds.
    EXPECT_TRUE(manager_.SetLocalStudyStatus(CObjID("srv", kInfoStudy.GetFacility(), "9.9"), 1, true));

    ASSERT_TRUE(manager_.UpdateStudyStatus(kInfoStudy, "READ"));
    EXPECT_EQ(Sqlite3("SELECT StudyStatus FROM CACHE_GLOBA;"), "READ\n");
}

// One image that is not cached outweighs the stored status. With all images cached the result is
// the stored status, but at least 1, also when it is NULL or the study has no row.
TEST_F(CacheManagerImageInfoTest, CacheStatusIsZeroWhileAnImageIsMissingElseTheStoredStatusOrOne)
{
    struct Case {
        int stored;  // -2: NULL, -3: no study row
        int missingImage;
        int expected;
    };
    // For example, a stored 2 gives 0 while i2 is missing and 2 once it is there, and a stored 0
    // is raised to 1.
    const Case cases[] = {{2, 1, 0}, {0, 0, 1}, {-2, 0, 1}, {-3, 0, 1}, {1, 0, 1}, {2, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.missingImage);
        // Both tables are emptied, so no case sees the study or the objects of the one before.
        Exec("DELETE FROM CACHE_GLOBA");
        Exec("DELETE FROM CACHE_GLOBB");
        if (c.stored != -3)
            AddCachedStudy(kInfoStudy, "PID", c.stored);
        // Objects that are no images do not count, cached or not.
        AddGlobbRows("CACHE_GLOBB", 0, kInfoStudy,
                     {GlobbRow{"s1", "i1", "f1", 1, 2}, GlobbRow{"s1", "ps", "fps", 2, -1},
                      GlobbRow{"s1", "i2", "f2", 1, c.missingImage != 0 ? -1 : 3}});
        // A start value that no case expects, so a result that was never written would be noticed.
        int status = 9;
        ASSERT_TRUE(manager_.UpdateStudyCacheStatus(kInfoStudy, status));
        EXPECT_EQ(status, c.expected);
    }
}

TEST_F(CacheManagerImageInfoTest, BatchPendingMarksAndPatientByStudyKey)
{
    // The same study and facility on another server, so that only the server name keeps its row
    // from being marked.
    const CObjID other("other", kInfoStudy.GetFacility(), kInfoStudy.GetUID());
    AddTempGloba(0, kInfoStudy, "PID", "");
    AddTempGloba(1, kInfoStudy, "PID", "");
    AddTempGloba(0, other, "PID", "");
    ASSERT_TRUE(manager_.SetBatchPending(0, "srv", kInfoStudy, true));
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, ServerNick, BatchPending FROM TEMP_GLOBA ORDER BY MonitorIdx, ServerNick;"),
              "0|other|0\n0|srv|1\n1|srv|0\n");
    // All three rows are marked first, so the clearing of monitor 0 can be told from a clearing of
    // everything.
    Exec("UPDATE TEMP_GLOBA SET BatchPending = 1");
    // This works on a whole monitor: both servers of monitor 0 are cleared and monitor 1 keeps its
    // mark.
    ASSERT_TRUE(manager_.ClearBatchPending(0));
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, sum(BatchPending) FROM TEMP_GLOBA GROUP BY MonitorIdx;"), "0|0\n1|1\n");

    AddCachedStudy(kInfoStudy, "PID7", 1, "KEY1");
    CObjID patient;
    // The patient's identity is put together from the study row: its server, its facility and its
    // PatientID.
    ASSERT_TRUE(manager_.GetPatientIdByStudyKey("KEY1", patient));
    EXPECT_EQ(patient, CObjID("srv", kInfoStudy.GetFacility(), "PID7"));
    // An unknown key fails and also empties the patient, so the PID7 found before does not linger
    // in it.
    EXPECT_FALSE(manager_.GetPatientIdByStudyKey("nothing", patient));
    EXPECT_TRUE(patient.IsUIDEmpty());
}

TEST_F(CacheManagerImageInfoTest, StudyCacheStateMakesAMissingStudyAndLeavesAnUnchangedOne)
{
    const CObjID patient("srv", kInfoStudy.GetFacility(), "PID");
    const std::string digest = vqtest::Bytes("0123456789abcdef");
    AddTempGloba(0, kInfoStudy, "PID", digest);
    AddGlobbRows("TEMP_GLOBB", 0, kInfoStudy, {GlobbRow{"s1", "i1", "f1", 1, -1}});
    bool first = false;
    bool second = false;
    bool flag = true;
    // The study is not cached yet, so this call first creates it from the working rows of monitor
    // 0.
    ASSERT_TRUE(manager_.GetStudyCacheState(0, patient, kInfoStudy, true, first, second, flag))
        << manager_.m_strLastError;
    // Made from the working tables, no status computed.
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus, StudyCachingDate IS NULL FROM CACHE_GLOBA;"), "0|1\n");
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM CACHE_GLOBB;"), "1\n");

    // A mark that a fresh copy of the series list would lose. The digests still agree, so the
    // second call must leave it alone.
    Exec("UPDATE CACHE_GLOBB SET IsItemCached = 3");
    ASSERT_TRUE(manager_.GetStudyCacheState(0, patient, kInfoStudy, true, first, second, flag));
    // Each table holds one row, so joining them without a condition gives a single line.
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus, IsItemCached FROM CACHE_GLOBA, CACHE_GLOBB;"), "0|3\n");
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

}  // namespace
