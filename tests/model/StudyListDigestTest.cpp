// The digests of study records and series lists against md5sum of their fields' bytes.

#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"

#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vqtest::Hex;
using vqtest::Md5sumOf;

namespace {

// Returns the full buffer, zero bytes included, because the string is built with an explicit
// length. A failed calculation is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
// function that returns a value.
std::string HashOf(const GLOBAFile::Study& study)
{
    unsigned char hash[GLOBAFile::Study::kGlobaHashSize];
    EXPECT_TRUE(study.CalcGlobaHash(hash));
    return std::string(reinterpret_cast<const char*>(hash), sizeof(hash));
}

std::string HashOf(GLOBBFile& list)
{
    unsigned char hash[GLOBBFile::kGlobbHashBufferSize];
    EXPECT_TRUE(list.CalcGlobbHash(hash)) << list.ErrorText;
    return std::string(reinterpret_cast<const char*>(hash), sizeof(hash));
}

// A patient and a study with a different value in every field; the site has a second name.
GLOBAFile::Study* FillStudy(GLOBAFile& list)
{
    // The values differ from one another so that a field left out of the digest or taken in the
    // wrong place shows up against the expected text. KEYIMG, REPORTS, ORDERS, STATE, srv and the
    // 7 are absent from that text.
    EXPECT_TRUE(list.Update("PID", "NAME", "COUNT", "SEX", "DOB", "SSN", "ICN", "1.2.3", "DATE", "MOD", "BODY", "DESC",
                            "STATUS", "KEYIMG", "REPORTS", "ORDERS", "ACC", "TIME", "STUDYKEY", "IMAGES", "UAN",
                            "URGENT", "HELD", "DAN", "REDCALL", "DISC", "PRIO", 7, "Site\nSecond", "AE", "LOC",
                            "ARRIVED", "UPDATED", "STATE", "RAD", "PHYS", "CMP", "srv"));
    GLOBAFile::Study* study = list.GetFirstPatient()->GetFirstStudy();
    // Update is given no value for this field, so it is set by hand; left empty, its place between
    // DISC and REDCALL would go unchecked.
    study->DiscordanceCallUrgency = "CALLURG";
    return study;
}

TEST(StudyListDigestTest, StudyDigestIsMd5OfItsFieldsInOrderWithFourZeroBytes)
{
    vqtest::TempDir dir;
    GLOBAFile list;
    GLOBAFile::Study* study = FillStudy(list);
    // The fields are joined with no separator, patient fields first. The order is not that of
    // Update's arguments: STUDYKEY and IMAGES are passed before UAN but digested after REDCALL.
    const std::string fields = "PIDNAMECOUNTSEXDOBSSNICN"
                               "1.2.3DATEMODBODYDESCSTATUSACCTIMEUANURGENTHELDDANDISCCALLURGREDCALLSTUDYKEYIMAGESPRIO"
                               "Site\nSecondAELOCARRIVEDUPDATEDRADPHYSCMP";
    const std::string hash = HashOf(*study);
    EXPECT_EQ(Hex(hash.substr(0, 16)), Md5sumOf(dir, fields));
    // The buffer holds the 16 MD5 bytes and then four zero bytes, so this also fixes its size at
    // 20.
    EXPECT_EQ(hash.substr(16), std::string(4, '\0'));

    // Without a patient only the study's fields count.
    GLOBAFile::Study alone(CObjID("srv", CFacility("F"), "9.9"), nullptr);
    // The CObjID supplies the UID 9.9 and the facility F. The remaining empty fields add no bytes,
    // so the digested text is 9.9FP.
    alone.Physician = "P";
    EXPECT_EQ(Hex(HashOf(alone).substr(0, 16)), Md5sumOf(dir, "9.9FP"));

    EXPECT_FALSE(study->CalcGlobaHash(nullptr));
}

TEST(StudyListDigestTest, StudyDigestIgnoresOnlyTheExcludedFields)
{
    GLOBAFile list;
    GLOBAFile::Study* study = FillStudy(list);
    const std::string original = HashOf(*study);

    // Fields outside the digest: changing them keeps it.
    study->ServerNick = "other";
    study->KeyImages = "x";
    study->Reports = "x";
    study->Orders = "x";
    study->PowerModeStatus = 99;
    study->State = "DELETED";
    study->IsPrefetchCopy = true;
    EXPECT_EQ(HashOf(*study), original);

    // Each field inside it changes it.
    GLOBAFile::Patient* patient = list.GetFirstPatient();
    // Pointers let one loop edit patient and study values in place; the study's digest reads the
    // patient's values too.
    std::vector<std::string*> covered = {&patient->PatientName, &patient->PatientStudyCount, &patient->PatientSex,
                                         &patient->PatientDOB,  &patient->PatientSSN,        &patient->PatientICN};
    for (std::string* field : {&study->StudyUID,
                               &study->StudyDate,
                               &study->Modality,
                               &study->BodyPart,
                               &study->StudyDescription,
                               &study->StudyStatus,
                               &study->AccessionNumber,
                               &study->StudyTime,
                               &study->UrgentActionNeeded,
                               &study->Urgent,
                               &study->Held,
                               &study->DiscordanceActionNeeded,
                               &study->Discordance,
                               &study->DiscordanceCallUrgency,
                               &study->DiscordanceRedCall,
                               &study->StudyKey,
                               &study->StudyImages,
                               &study->Priority,
                               &study->AETitle,
                               &study->Location,
                               &study->StudyArrivedDate,
                               &study->StudyLastUpdatedDate,
                               &study->Radiologist,
                               &study->Physician,
                               &study->Comparison})
        covered.push_back(field);
    for (std::string* field : covered) {
        // One field at a time is changed, NAME to NAME! for example, and put back before the next,
        // so a new digest is due to that field alone. The kept value printed on failure identifies
        // the field.
        const std::string kept = *field;
        *field += "!";
        EXPECT_NE(HashOf(*study), original) << kept;
        *field = kept;
    }
    // Shows that the loop restored everything; otherwise the facility check below could pass
    // because of a leftover change.
    EXPECT_EQ(HashOf(*study), original);
    study->Facility = std::string("Site\nThird");  // the whole key counts, second name included
    EXPECT_NE(HashOf(*study), original);
}

// Two series of three and two images with a value in every field.
void FillSeriesList(GLOBBFile& list)
{
    // A value is a letter code followed by the series and image numbers, so image 2 of series 1
    // gets U12, K12 and so on. The digest test below repeats these loops and codes for its
    // expected text, so both must change together.
    for (int s = 1; s <= 2; ++s) {
        GLOBBFile::Series* series = list.FindOrAddSeries("S" + std::to_string(s), "D" + std::to_string(s));
        series->SeriesClass = "C" + std::to_string(s);
        for (int i = 1; i <= (s == 1 ? 3 : 2); ++i) {
            const std::string n = std::to_string(s) + std::to_string(i);
            // The arguments go in as U, K, N, F, while the digest takes U, F, K and places N
            // later, between R and L.
            GLOBBFile::Image* image = list.AddImage(series, "U" + n, "K" + n, "N" + n, "F" + n);
            image->ImageOrientationPatient = "O" + n;
            image->ImagePositionPatient = "P" + n;
            image->PixelSpacing = "X" + n;
            image->ImagerPixelSpacing = "Y" + n;
            image->SpacingBetweenSlices = "B" + n;
            image->SliceThickness = "T" + n;
            image->FrameOfReferenceUID = "R" + n;
            image->SliceLocation = "L" + n;
            image->AETitle = "AE" + n;
            image->ObjectKey = "OK" + n;
        }
    }
}

TEST(StudyListDigestTest, SeriesListDigestIsMd5OfNameFieldsAndRunningCounter)
{
    vqtest::TempDir dir;
    GLOBBFile list("", CObjID("srv", CFacility(), "1.2.3"), "1.2.3");
    FillSeriesList(list);
    std::string expected = "1.2.3";
    // Runs on across series, so the five images get 1 to 5 and the first image of series 2 gets 4.
    unsigned counter = 1;
    for (int s = 1; s <= 2; ++s) {
        for (int i = 1; i <= (s == 1 ? 3 : 2); ++i) {
            const std::string n = std::to_string(s) + std::to_string(i);
            // The series values are repeated for every image, not written once per series: the
            // second block begins S1D1C1U12F12K12.
            expected += "S" + std::to_string(s) + "D" + std::to_string(s) + "C" + std::to_string(s);
            expected += "U" + n + "F" + n + "K" + n + "O" + n + "P" + n + "X" + n + "Y" + n + "B" + n + "T" + n + "R" +
                        n + "N" + n + "L" + n;
            // The counter goes in as four bytes, lowest first, so the third image ends in 03 00 00
            // 00. One varying byte is enough here because the count stays below 256.
            expected += std::string(1, static_cast<char>(counter)) + std::string(3, '\0');
            ++counter;
        }
    }
    const std::string hash = HashOf(list);
    EXPECT_EQ(Hex(hash.substr(0, 16)), Md5sumOf(dir, expected));
    EXPECT_EQ(hash.substr(16), std::string(4, '\0'));
}

TEST(StudyListDigestTest, SeriesListDigestIgnoresKindsTitlesAndFlagsButNotOrder)
{
    GLOBBFile list("", CObjID("srv", CFacility(), "1.2.3"), "1.2.3");
    FillSeriesList(list);
    const std::string original = HashOf(list);

    // Another server and facility but the same third argument: the digest must come out equal, so
    // where a list comes from does not enter it.
    GLOBBFile other("", CObjID("another server", CFacility("Site"), "1.2.3"), "1.2.3");
    FillSeriesList(other);
    for (GLOBBFile::Series* s = other.GetFirstSeries(); s != nullptr; s = s->GetNextSeries()) {
        s->IsRemote = true;
        for (GLOBBFile::Image* i = s->GetFirstImage(); i != nullptr; i = i->GetNextImage()) {
            i->AETitle = "changed";
            i->ImageSopClassType = 4;
            i->ObjectKey = "changed";
            i->IsLocal = 1;
            i->IsItemCached = 3;
        }
    }
    EXPECT_EQ(HashOf(other), original);

    // Swapping two images changes it: the counter binds each image to its place.
    GLOBBFile swapped("", CObjID("srv", CFacility(), "1.2.3"), "1.2.3");
    FillSeriesList(swapped);
    GLOBBFile::Image* first = swapped.GetFirstSeries()->GetFirstImage();
    GLOBBFile::Image* second = first->GetNextImage();
    // The other fields stay where they were, so after the series values the first block now starts
    // U12F12K11.
    std::swap(first->ImageSopUID, second->ImageSopUID);
    std::swap(first->ImageFilename, second->ImageFilename);
    EXPECT_NE(HashOf(swapped), original);

    // Only the third constructor argument differs from the first list, and it opens the digested
    // text.
    GLOBBFile renamed("", CObjID("srv", CFacility(), "1.2.3"), "1.2.4");
    FillSeriesList(renamed);
    EXPECT_NE(HashOf(renamed), original);
}

TEST(StudyListDigestTest, SeriesListDigestFailures)
{
    unsigned char hash[GLOBBFile::kGlobbHashBufferSize];
    GLOBBFile empty("", CObjID(), "1");
    EXPECT_FALSE(empty.CalcGlobbHash(hash));
    EXPECT_EQ(empty.ErrorText, "GLOBBFile::CalcGlobbHash - There is no series for MD5 calculation");
    EXPECT_FALSE(empty.CalcGlobbHash(nullptr));

    // The series without images is tried in first and in last place: it makes the calculation fail
    // even though the other series has an image.
    for (bool emptyFirst : {true, false}) {
        GLOBBFile list("", CObjID(), "1");
        if (emptyFirst) {
            list.FindOrAddSeries("A", "");
            list.AddImage(list.FindOrAddSeries("B", ""), "1", "", "", "");
        } else {
            list.AddImage(list.FindOrAddSeries("A", ""), "1", "", "", "");
            list.FindOrAddSeries("B", "");
        }
        EXPECT_FALSE(list.CalcGlobbHash(hash));
        EXPECT_EQ(list.ErrorText, "GLOBBFile::CalcGlobbHash - There is no images for MD5 calculation");
    }
}

}  // namespace
