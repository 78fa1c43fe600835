/*
 * Checks how GLOBBFile stores, loads, finds and deletes study lists in the TEMP_GLOBB table. Fill
 * builds a list of five objects in two series; a test stores such a list under a monitor index,
 * may change rows directly with SQL, and reads the result back as SQL text or through a fresh
 * GLOBBFile. The database is the state these steps share, and the expected rows and counts assume
 * that a test starts with an empty table. Storing a study again for the same monitor needs a
 * delete first.
 */
#include "model/GLOBBFile.h"

#include "model/GLOBAFile.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The site name holds a line feed, so SQL that must match it spells it as 'North' || char(10) ||
// 'N2', and a printed row breaks inside that column.
const CObjID kStudy("srv", CFacility("North\nN2"), "1.2.3");

class GLOBBFileTableTest : public vqtest::StudyListDatabaseTest {
protected:
    // Two series of three and two objects; the second series comes from a remote source.
    static void Fill(GLOBBFile& list)
    {
        // kindFromText differs from the stored kind in each row: 5, 0, 1, 0, 1 become 1, 1, 2, 3,
        // 0. A store that merely copied ImageSopClassType would fail the row comparison.
        const struct {
            const char* series;
            const char* uid;
            const char* sopClass;
            const char* file;
            int kindFromText;
        } objects[] = {
            {"S1", "I1", "1.2.840.10008.5.1.4.1.1.2", "IM1", 5},
            {"S1", "I2", "", "CT.I2.dcm", 0},
            {"S1", "I3", "1.2.840.10008.5.1.4.1.1.88.59", "x", 1},
            {"S2", "I4", "1.2.840.10008.5.1.4.1.1.11.1", "y", 0},
            {"S2", "I5", "", "notoken", 1},
        };
        for (const auto& o : objects) {
            GLOBBFile::Series* series = list.FindOrAddSeries(o.series, std::string("D") + o.series);
            series->SeriesClass = std::string("C") + o.series;
            series->IsRemote = std::string(o.series) == "S2";
            // The fourth argument is the image number and the fifth the file name. Class and file
            // name together decide the kind that StoreToDB writes.
            GLOBBFile::Image* image = list.AddImage(series, o.uid, o.sopClass, std::string("N") + o.uid, o.file);
            image->ImageSopClassType = o.kindFromText;
            // Each field gets its own prefix before the object UID, such as OI1 and PI1, so two
            // columns swapped in a store or load show up as a wrong prefix.
            image->ImageOrientationPatient = std::string("O") + o.uid;
            image->ImagePositionPatient = std::string("P") + o.uid;
            image->PixelSpacing = std::string("X") + o.uid;
            image->ImagerPixelSpacing = std::string("Y") + o.uid;
            image->SpacingBetweenSlices = std::string("B") + o.uid;
            image->SliceThickness = std::string("T") + o.uid;
            image->FrameOfReferenceUID = std::string("R") + o.uid;
            image->SliceLocation = std::string("L") + o.uid;
            image->AETitle = std::string("AE") + o.uid;
            image->ObjectKey = std::string("K") + o.uid;
        }
    }

    // SortOrder counts through the whole list, not per series, so sorting by it gives back the
    // list order and keeps the expected text stable.
    std::string Rows(const std::string& columns) const
    {
        return Sqlite3("SELECT " + columns + " FROM TEMP_GLOBB ORDER BY MonitorIdx, SortOrder");
    }
};

TEST_F(GLOBBFileTableTest, StoreWritesRowsInListOrderWithKindsFromClassOrFileName)
{
    GLOBBFile list("", kStudy, "1.2.3");
    Fill(list);
    ASSERT_TRUE(list.StoreToDB(3)) << list.ErrorText;
    // The kinds follow from Fill: I1, I3 and I4 get 1, 2 and 3 from their SOP class; I2 has no
    // class and gets 1 from the "CT." in its file name; I5 has neither and gets 0. IsItemCached
    // starts at -1 and IsLocal at 0, while IsRemote is copied from the series to each of its rows.
    EXPECT_EQ(Rows("MonitorIdx, StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, ImageFilename, "
                   "ImageSopClassType, SortOrder, IsItemCached, IsLocal, IsRemote, ObjectKey"),
              "3|1.2.3|S1|DS1|CS1|I1|IM1|1|1|-1|0|0|KI1\n"
              "3|1.2.3|S1|DS1|CS1|I2|CT.I2.dcm|1|2|-1|0|0|KI2\n"
              "3|1.2.3|S1|DS1|CS1|I3|x|2|3|-1|0|0|KI3\n"
              "3|1.2.3|S2|DS2|CS2|I4|y|3|4|-1|0|1|KI4\n"
              "3|1.2.3|S2|DS2|CS2|I5|notoken|0|5|-1|0|1|KI5\n");
    EXPECT_EQ(Sqlite3("SELECT ImageSopClass, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, "
                      "ImagerPixelSpacing, SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, "
                      "SliceLocation, Facility, AETitle, ServerNick FROM TEMP_GLOBB WHERE ImageSopUID = 'I1'"),
              "1.2.840.10008.5.1.4.1.1.2|OI1|PI1|XI1|YI1|BI1|TI1|RI1|NI1|LI1|North\nN2|AEI1|srv\n");

    // The study's rows are there already: the whole store fails and the old rows stay.
    const std::string before = Sqlite3("SELECT * FROM TEMP_GLOBB ORDER BY SortOrder");
    GLOBBFile again("", kStudy, "1.2.3");
    // NEW comes first in this list and collides with nothing, so its row could be inserted before
    // I1 hits the unique constraint. The unchanged table afterwards shows that such a partial
    // store is undone.
    again.AddImage(again.FindOrAddSeries("S9", ""), "NEW", "", "", "");
    Fill(again);
    EXPECT_FALSE(again.StoreToDB(3));
    // Only the start of the message is compared, because SQLite goes on to name the columns of the
    // constraint. Code 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(again.ErrorText.rfind("GLOBBFile::StoreToDB - Code: 19, Msg: UNIQUE constraint failed", 0), 0u)
        << again.ErrorText;
    EXPECT_EQ(Sqlite3("SELECT * FROM TEMP_GLOBB ORDER BY SortOrder"), before);

    // Deleted first, the same list stores again.
    ASSERT_TRUE(again.DeleteStudyFromDB(3));
    ASSERT_TRUE(again.StoreToDB(3)) << again.ErrorText;
    // Six rows are NEW plus the five from Fill; the five rows of the first store went with the
    // delete.
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "6\n");
}

TEST_F(GLOBBFileTableTest, StoreOfAListWithoutSeriesOrImagesStoresNothing)
{
    GLOBBFile none("", kStudy, "1.2.3");
    EXPECT_FALSE(none.StoreToDB(1));
    EXPECT_EQ(none.ErrorText, "GLOBBFile::StoreToDB - There is no series to store");

    // The empty series is tried before and after the series with an image. In the second order a
    // valid image precedes the failure, and the zero count proves that its row does not stay
    // behind.
    for (bool emptyFirst : {true, false}) {
        GLOBBFile list("", kStudy, "1.2.3");
        if (emptyFirst)
            list.FindOrAddSeries("EMPTY", "");
        list.AddImage(list.FindOrAddSeries("S1", ""), "I1", "", "", "");
        if (!emptyFirst)
            list.FindOrAddSeries("EMPTY", "");
        EXPECT_FALSE(list.StoreToDB(1));
        EXPECT_EQ(list.ErrorText, "GLOBBFile::StoreToDB - There is no images to store");
        EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "0\n");
    }
}

TEST_F(GLOBBFileTableTest, LoadReturnsNotLocalRowsFirstEachInListOrder)
{
    GLOBBFile list("", kStudy, "1.2.3");
    Fill(list);
    ASSERT_TRUE(list.StoreToDB(1));
    GLOBBFile otherMonitor("", kStudy, "1.2.3");
    otherMonitor.AddImage(otherMonitor.FindOrAddSeries("S1", ""), "M2", "", "", "");
    ASSERT_TRUE(otherMonitor.StoreToDB(2));
    // Same server, study UID and monitor as the first list, but the site is "North" without the
    // second line. Its row SITE must not show up in the loaded list.
    GLOBBFile otherSite("", CObjID("srv", CFacility("North"), "1.2.3"), "1.2.3");
    otherSite.AddImage(otherSite.FindOrAddSeries("S1", ""), "SITE", "", "", "");
    ASSERT_TRUE(otherSite.StoreToDB(1));
    Sqlite3("UPDATE TEMP_GLOBB SET IsLocal = 1 WHERE ImageSopUID IN ('I1', 'I4'); "
            "UPDATE TEMP_GLOBB SET IsItemCached = 2 WHERE ImageSopUID = 'I2'");

    GLOBBFile loaded("", kStudy, "1.2.3");
    ASSERT_TRUE(loaded.LoadFromDB(1)) << loaded.ErrorText;
    // The rows arrive as I2, I3, I5, I1, I4. I2 creates S1 and I5 creates S2; the local rows I1
    // and I4 are then appended to the series that already exist.
    std::vector<std::string> order;
    for (auto* s = loaded.GetFirstSeries(); s != nullptr; s = s->GetNextSeries())
        for (auto* i = s->GetFirstImage(); i != nullptr; i = i->GetNextImage())
            order.push_back(s->SeriesUID + "/" + i->ImageSopUID);
    // Series are made in the order their first row comes; rows I2 I3 I5 come before I1 I4.
    EXPECT_EQ(order, (std::vector<std::string>{"S1/I2", "S1/I3", "S1/I1", "S2/I5", "S2/I4"}));

    const GLOBBFile::Series* s1 = loaded.GetFirstSeries();
    EXPECT_EQ(s1->SeriesDescription, "DS1");
    EXPECT_EQ(s1->SeriesClass, "CS1");
    EXPECT_FALSE(s1->IsRemote);
    EXPECT_TRUE(s1->GetNextSeries()->IsRemote);
    const GLOBBFile::Image* i2 = s1->GetFirstImage();
    EXPECT_EQ(i2->ImageFilename, "CT.I2.dcm");
    EXPECT_EQ(i2->ImageNumber, "NI2");
    // This is the kind StoreToDB derived from the file name, not the 0 that Fill had set.
    EXPECT_EQ(i2->ImageSopClassType, 1);
    EXPECT_EQ(i2->ImageOrientationPatient, "OI2");
    EXPECT_EQ(i2->FrameOfReferenceUID, "RI2");
    EXPECT_EQ(i2->SliceLocation, "LI2");
    EXPECT_EQ(i2->AETitle, "AEI2");
    EXPECT_EQ(i2->ObjectKey, "KI2");
    EXPECT_EQ(i2->IsItemCached, 2);
    EXPECT_EQ(i2->IsLocal, 0);
    EXPECT_EQ(s1->GetFirstImage()->GetNextImage()->IsItemCached, -1);
    EXPECT_EQ(s1->GetFirstImage()->GetNextImage()->GetNextImage()->IsLocal, 1);
    EXPECT_EQ(i2->GetImageInfo(), nullptr);

    // The object ID still names study 1.2.3, which has rows for monitor 1; only the list name 9.9
    // differs. The load therefore selects by the name, and finding no rows counts as failure.
    GLOBBFile missing("", kStudy, "9.9");
    EXPECT_FALSE(missing.LoadFromDB(1));
}

TEST_F(GLOBBFileTableTest, LoadWithExtraInfoAttachesTheCachedImageInformation)
{
    GLOBBFile list("", kStudy, "1.2.3");
    Fill(list);
    ASSERT_TRUE(list.StoreToDB(1));
    // The insert below names no columns, so the values must cover the table in its column order: 4
    // keys, 11 texts, 25 integers and 15 reals, 55 in all.
    std::string values = "'srv', 'North' || char(10) || 'N2', '1.2.3', 'I3'";
    for (const char* text :
         {"MONOCHROME2", "ORIGINAL", "REF", "R", "A", "L", "P", "CLS", "20200101", "101010", "REFSOP"})
        values += std::string(", '") + text + "'";
    // The value tells the position: the 11th integer is 110 and must arrive in Height, the 12th is
    // 120 and belongs to Width.
    for (int i = 1; i <= 25; ++i)
        values += ", " + std::to_string(i * 10);
    // The reals run from 1.25 to 15.25 in the same way; a quarter is exact in binary, so no
    // rounding blurs the comparison.
    for (int i = 1; i <= 15; ++i)
        values += ", " + std::to_string(i) + ".25";
    Sqlite3("INSERT INTO IMAGE_INFO VALUES (" + values + ")");
    // A row of another site or study never joins.
    Sqlite3("INSERT INTO IMAGE_INFO (ServerNick, Facility, StudyUID, ImageSopUID) VALUES "
            "('srv', 'North', '1.2.3', 'I1'), ('srv', 'North' || char(10) || 'N2', '9.9', 'I2')");

    GLOBBFile loaded("", kStudy, "1.2.3");
    ASSERT_TRUE(loaded.LoadFromDBWithExtraInfo(1)) << loaded.ErrorText;
    int withInfo = 0;
    int images = 0;
    for (auto* s = loaded.GetFirstSeries(); s != nullptr; s = s->GetNextSeries()) {
        for (auto* i = s->GetFirstImage(); i != nullptr; i = i->GetNextImage()) {
            ++images;
            EXPECT_EQ(i->ObjectKey, "K" + i->ImageSopUID);  // the other fields are there either way
            EXPECT_EQ(i->ImagePositionPatient, "P" + i->ImageSopUID);
            EXPECT_EQ(i->IsItemCached, -1);
            if (i->GetImageInfo() != nullptr)
                ++withInfo;
        }
    }
    EXPECT_EQ(images, 5);
    // Images without a matching IMAGE_INFO row are still loaded, just with a null info pointer;
    // only I3 matches on all its keys.
    EXPECT_EQ(withInfo, 1);
    // No row was marked local here, so the list order holds and I3 is the third image of S1.
    const GLOBBFile::Image* i3 = loaded.GetFirstSeries()->GetFirstImage()->GetNextImage()->GetNextImage();
    ASSERT_EQ(i3->ImageSopUID, "I3");
    const GLOBBFile::ImageInfo* info = i3->GetImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->OwnerImage, i3);
    EXPECT_EQ(info->ImageSopUID, "I3");
    EXPECT_EQ(info->StudyUID, "1.2.3");
    EXPECT_EQ(info->PhotometricInterpretation, "MONOCHROME2");
    EXPECT_EQ(info->ImageType, "ORIGINAL");
    EXPECT_EQ(info->BottomLabel, "P");
    EXPECT_EQ(info->RefSOPInstanceUID, "REFSOP");
    EXPECT_EQ(info->NumberOfFrames, 10);
    EXPECT_EQ(info->Height, 110);
    EXPECT_EQ(info->Width, 120);
    EXPECT_EQ(info->ImgNum, 250);
    EXPECT_FLOAT_EQ(info->Slope, 1.25f);
    EXPECT_FLOAT_EQ(info->SliceLocation, 6.25f);
    EXPECT_FLOAT_EQ(info->Zpz, 15.25f);
    EXPECT_EQ(i3->IsLocal, 0);
    EXPECT_TRUE(loaded.GetFirstSeries()->GetNextSeries()->IsRemote);
}

TEST_F(GLOBBFileTableTest, FindAndDeleteStudies)
{
    GLOBBFile list("", kStudy, "1.2.3");
    Fill(list);
    ASSERT_TRUE(list.StoreToDB(1));
    // The same list can be stored for several monitors, since the monitor index is part of what
    // makes a row unique.
    ASSERT_TRUE(list.StoreToDB(2));
    EXPECT_TRUE(list.FindStudyInDB(1));
    EXPECT_FALSE(list.FindStudyInDB(3));

    // Only local images and other objects left: not found.
    Sqlite3("UPDATE TEMP_GLOBB SET IsLocal = 1 WHERE MonitorIdx = 1 AND ImageSopClassType = 1");
    // I3, I4 and I5 are still not local on monitor 1, but their kinds are 2, 3 and 0. A study
    // counts as found only through a row that is both not local and of kind 1.
    EXPECT_FALSE(list.FindStudyInDB(1));
    EXPECT_TRUE(list.FindStudyInDB(2));

    ASSERT_TRUE(list.DeleteStudyFromDB(1));
    EXPECT_EQ(Sqlite3("SELECT DISTINCT MonitorIdx FROM TEMP_GLOBB"), "2\n");
    ASSERT_TRUE(list.StoreToDB(1));
    ASSERT_TRUE(list.DeleteAllStudiesForMonitor(2));
    EXPECT_EQ(Sqlite3("SELECT DISTINCT MonitorIdx FROM TEMP_GLOBB"), "1\n");

    // Monitor 1 shows a list read from a medium; its rows stay.
    ASSERT_TRUE(list.StoreToDB(2));
    GLOBAFile medium;
    ASSERT_TRUE(medium.Parse("PatientID=P\nStudyUID=1.2.3\n", "srv"));
    // The last argument marks the list as read from a medium. Monitor 1 passes true and keeps its
    // rows below; monitor 2 passes false and loses them, although it has a TEMP_GLOBA entry too.
    ASSERT_TRUE(medium.StoreToDB(1, "srv", true));
    ASSERT_TRUE(medium.StoreToDB(2, "srv", false));
    ASSERT_TRUE(list.DeleteAllExceptingDicomDir());
    EXPECT_EQ(Sqlite3("SELECT DISTINCT MonitorIdx FROM TEMP_GLOBB"), "1\n");
    Sqlite3("DELETE FROM TEMP_GLOBA");
    // With TEMP_GLOBA empty no monitor is exempt any more, so the rows of monitor 1 go as well.
    ASSERT_TRUE(list.DeleteAllExceptingDicomDir());
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "0\n");

    ASSERT_TRUE(list.DropGlobbTable());
    EXPECT_FALSE(list.FindStudyInDB(1));
    EXPECT_EQ(list.ErrorText, "GLOBBFile::FindStudyInDB - Code: 1, Msg: no such table: TEMP_GLOBB");
    // Without a provider no command can be obtained, which is reported differently from an SQL
    // error. This has to come last, as the list cannot reach the database afterwards.
    SQLiteProvider::DestroyAll();
    EXPECT_FALSE(list.DeleteStudyFromDB(1));
    EXPECT_EQ(list.ErrorText, "GLOBBFile::DeleteStudyFromDB - Unable to get SQLiteCommand instance");
}

}  // namespace
