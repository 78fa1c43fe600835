/*
 * Checks how GLOBBFile reads its line-based key=value text into series and images, and how SOP
 * classes and file names map to object kinds. Parse first compares the StudyUID line with the
 * list's name; each later line then creates or selects a series, adds an image, or fills a field
 * of the latest one, so the order of lines matters. ErrorText carries failures and also warnings
 * from readings that succeed. The remaining tests build lists directly through AddSeriesImage and
 * check the path and the kind functions.
 */
#include "model/GLOBBFile.h"

#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using vqtest::ExactBuffer;
using vqtest::ReadFixture;

namespace {

const std::string kListStudy = "1.2.840.1.100";
// Built from an empty root, the study UID as directory, and the list name plus ".globb" as file;
// the error texts end with it.
const std::string kPath = "/1.2.840.1.100/1.2.840.1.100.globb";

// The name serves as both study UID and list name, so it appears twice in the path and is the
// value the first line must carry.
GLOBBFile MakeList(const std::string& name = kListStudy)
{
    return GLOBBFile("", CObjID("srv", CFacility("North Clinic"), name), name);
}

// The buffer is gone when this returns, while the tests go on reading the list. The parsed fields
// must therefore own their text and not point into the view.
bool ParseExact(GLOBBFile& list, const std::string& text)
{
    const ExactBuffer buffer(text);
    return list.Parse(buffer.view());
}

// A null series gives an empty vector. The pointers still belong to the list, so they may be used
// only while it exists and has not been parsed again.
std::vector<GLOBBFile::Image*> ImagesOf(const GLOBBFile::Series* series)
{
    std::vector<GLOBBFile::Image*> images;
    for (GLOBBFile::Image* i = series != nullptr ? series->GetFirstImage() : nullptr; i != nullptr;
         i = i->GetNextImage())
        images.push_back(i);
    return images;
}

TEST(GLOBBFileParseTest, FixtureFillsSeriesAndImages)
{
    GLOBBFile list = MakeList();
    EXPECT_EQ(list.GetPath(), kPath);
    ASSERT_TRUE(ParseExact(list, ReadFixture("series.globb")));
    // The reading succeeds and still leaves a text here: a repeated SOP UID is only a warning, so
    // callers must judge by the return value and not by an empty ErrorText.
    EXPECT_EQ(list.ErrorText, "WARN:    Image with specified SOP Id already added ImageSOPId: 1.2.840.1.100.2.1"
                              " into GLOBB file: " +
                                  kPath);

    GLOBBFile::Series* axial = list.GetFirstSeries();
    ASSERT_NE(axial, nullptr);
    EXPECT_EQ(axial->SeriesUID, "1.2.840.1.100.1");
    EXPECT_EQ(axial->SeriesClass, "AXIAL");
    EXPECT_EQ(axial->SeriesDescription, "Axial = thin");
    EXPECT_FALSE(axial->IsRemote);
    const auto images = ImagesOf(axial);
    // The fixture names this series twice, yet its images end up in one series, because a known
    // UID selects the existing entry.
    ASSERT_EQ(images.size(), 3u);
    const GLOBBFile::Image& first = *images[0];
    EXPECT_EQ(first.GetSeries(), axial);
    EXPECT_EQ(first.ImageSopUID, "1.2.840.1.100.1.1");
    EXPECT_EQ(first.ImageFilename, "CT.1.2.840.1.100.1.1.dcm");
    EXPECT_EQ(first.ImageSopClass, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(first.ImageSopClassType, 7);  // as read; SetImageKinds replaces it
    EXPECT_EQ(first.ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    EXPECT_EQ(first.ImagePositionPatient, "-100\\-100\\0");
    EXPECT_EQ(first.PixelSpacing, "0.5\\0.5");
    EXPECT_EQ(first.ImagerPixelSpacing, "0.6\\0.6");
    EXPECT_EQ(first.SpacingBetweenSlices, "1.25");
    EXPECT_EQ(first.SliceThickness, "1.25");
    EXPECT_EQ(first.FrameOfReferenceUID, "1.2.840.1.100.9");
    EXPECT_EQ(first.ImageNumber, "1");
    EXPECT_EQ(first.SliceLocation, "0.0");
    EXPECT_EQ(first.AETitle, "CT_NORTH");
    EXPECT_TRUE(first.ObjectKey.empty());
    EXPECT_EQ(first.GetImageInfo(), nullptr);
    // The image number after the second SeriesUID line went to the last image before it.
    EXPECT_EQ(images[1]->ImageSopUID, "1.2.840.1.100.1.2");
    EXPECT_EQ(images[1]->ImageNumber, "20");
    // The first series was found again for the last image.
    EXPECT_EQ(images[2]->ImageSopUID, "1.2.840.1.100.1.3");
    EXPECT_EQ(images[2]->ImageFilename, "KEY.3.dcm");

    GLOBBFile::Series* states = GLOBBFile::GetNextSeries(axial);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->SeriesUID, "1.2.840.1.100.2");
    EXPECT_TRUE(states->SeriesDescription.empty());
    const auto stateImages = ImagesOf(states);
    ASSERT_EQ(stateImages.size(), 1u);
    EXPECT_EQ(stateImages[0]->ImageFilename, "PS.1.dcm");
    EXPECT_EQ(stateImages[0]->ImageSopClass, "1.2.840.10008.5.1.4.1.1.11.1");
    EXPECT_EQ(GLOBBFile::GetNextSeries(states), nullptr);

    // Parse leaves the number from the text in place; kinds are worked out only by this call. The
    // check for 7 above therefore has to run before it.
    list.SetImageKinds();
    EXPECT_EQ(images[0]->ImageSopClassType, kObjectKindImage);
    EXPECT_EQ(images[1]->ImageSopClassType, kObjectKindImage);      // by its file name CT.
    EXPECT_EQ(images[2]->ImageSopClassType, kObjectKindKeyObject);  // by its file name KEY.
    EXPECT_EQ(stateImages[0]->ImageSopClassType, kObjectKindPresentationState);

    // A second reading replaces the list.
    ASSERT_TRUE(ParseExact(list, "StudyUID=" + kListStudy + "\nSeriesUID=9\nimageSOPUID=9.1\n"));
    // Only series 9 is left, so nothing from the fixture survives the second Parse.
    EXPECT_EQ(list.GetFirstSeries()->SeriesUID, "9");
    EXPECT_EQ(GLOBBFile::GetNextSeries(list.GetFirstSeries()), nullptr);
}

TEST(GLOBBFileParseTest, FailuresAndEdgeCases)
{
    // Most texts below start with this valid study line, so that the line after it is what decides
    // the result.
    const std::string head = "StudyUID=" + kListStudy + "\n";
    const std::string into = " into GLOBB file: " + kPath;
    struct Case {
        const char* name;
        std::string text;
        bool result;
        std::string errorText;
        // An empty function means that only the return value and ErrorText are checked.
        std::function<void(const GLOBBFile&)> check;
    };
    // The inner lambda takes the expected count by value, because it runs long after this call has
    // returned.
    const auto seriesCount = [](int expected) {
        return [expected](const GLOBBFile& list) {
            int count = 0;
            for (auto* s = list.GetFirstSeries(); s != nullptr; s = s->GetNextSeries())
                ++count;
            EXPECT_EQ(count, expected);
        };
    };
    // Two similar cases end differently. "broken line" has no sign, so Parse returns false, while
    // the empty line ends the text and Parse returns true. Both stop reading there: SeriesUID=2 is
    // not reached, and the one series read before stays in the list. A line is split at its first
    // sign, so "SeriesDescription=A=B" gives the value "A=B", but an empty key as in "=x" is
    // refused.
    std::vector<Case> cases = {
        {"empty text", "", false, "ERR:    GLOBB file is empty: " + kPath, seriesCount(0)},
        {"empty first line", "\n" + head, false, "ERR:    GLOBB file is empty: " + kPath, seriesCount(0)},
        {"first line of another study", "StudyUID=1.2.840.1.101\n", false,
         "ERR:    Invalid GLOBB file format: " + kPath, nullptr},
        {"first line key in other case", "studyuid=" + kListStudy + "\n", false,
         "ERR:    Invalid GLOBB file format: " + kPath, nullptr},
        {"first line does not split", "StudyUID " + kListStudy + "\n", false,
         "ERR:    Invalid GLOBB file format: " + kPath, nullptr},
        {"first line is another key", "SeriesUID=1\n", false, "ERR:    Invalid GLOBB file format: " + kPath, nullptr},
        {"study line only", head, true, "", seriesCount(0)},
        {"study line without line feed", "StudyUID=" + kListStudy, true, "", seriesCount(0)},
        {"invalid body line keeps what was read", head + "SeriesUID=1\nimageSOPUID=1.1\nbroken line\nSeriesUID=2\n",
         false, "ERR:    Invalid GLOBB file format: " + kPath, seriesCount(1)},
        {"a line starting with the sign", head + "=x\n", false, "ERR:    Invalid GLOBB file format: " + kPath, nullptr},
        {"series key before any series", head + "SeriesClass=AX\n", false,
         "ERR:    Failed to add series info  K_SeriesDescription: AX" + into, nullptr},
        {"series description before any series", head + "SeriesDescription=Ax\n", false,
         "ERR:    Failed to add series info  K_SeriesDescription: Ax" + into, nullptr},
        {"image before any series", head + "imageSOPUID=1.1\n", false, "ERR:    Invalid GLOBB file format: " + kPath,
         nullptr},
        {"ends at an empty line", head + "SeriesUID=1\nimageSOPUID=1.1\n\nSeriesUID=2\n", true, "", seriesCount(1)},
        {"series value may hold the sign", head + "SeriesUID=1\nSeriesDescription=A=B\n", true, "",
         [](const GLOBBFile& list) { EXPECT_EQ(list.GetFirstSeries()->SeriesDescription, "A=B"); }},
        {"a series without images is kept", head + "SeriesUID=1\nSeriesUID=2\n", true, "", seriesCount(2)},
        {"kind text that is no number", head + "SeriesUID=1\nimageSOPUID=1.1\nImageSopClassType=abc\n", true, "",
         [](const GLOBBFile& list) { EXPECT_EQ(list.GetFirstSeries()->GetFirstImage()->ImageSopClassType, 0); }},
        {"kind text with blanks", head + "SeriesUID=1\nimageSOPUID=1.1\nImageSopClassType= 4 \n", true, "",
         [](const GLOBBFile& list) { EXPECT_EQ(list.GetFirstSeries()->GetFirstImage()->ImageSopClassType, 4); }},
        {"binary bytes", head + vqtest::Bytes("SeriesUID=\x80\0\x01\nimageSOPUID=\xff\xfe\n"), true, "",
         [](const GLOBBFile& list) {
             // The line holds the bytes 80 00 01 after the sign. The value ends at the zero byte,
             // so one byte remains, yet the next line is still found and read.
             EXPECT_EQ(list.GetFirstSeries()->SeriesUID, std::string("\x80", 1));
             // Bytes above 7F are kept as they are, without any conversion of the text.
             EXPECT_EQ(list.GetFirstSeries()->GetFirstImage()->ImageSopUID, "\xff\xfe");
         }},
    };
    // Each image key before any image fails with its own label.
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"imageFilename", " K_File: "},
        {"ImageSopClass", " K_SOPClassUID: "},
        {"ImageOrientationPatient", " K_ImageOrientationPatient: "},
        {"ImagePositionPatient", " K_ImagePositionPatient: "},
        {"PixelSpacing", " K_PixelSpacing: "},
        {"ImagerPixelSpacing", " K_ImagerPixelSpacing: "},
        {"SpacingBetweenSlices", " K_SpacingBetweenSlices: "},
        {"SliceThickness", " K_SliceThickness: "},
        {"FrameOfReferenceUID", " K_FrameOfReferenceUID: "},
        {"ImageNumber", " K_ImageNumber: "},
        {"SliceLocation", " K_SliceLocation: "},
        {"ImageSopClassType", " K_SOPClassType: "},
        {"AETitle", " K_AETitle: "},
    };
    // The series line makes the series valid, so the failure comes from the missing image alone.
    // The series itself stays in the list, hence the count of one.
    for (const auto& [key, label] : labels)
        cases.push_back({key, head + "SeriesUID=1\n" + key + "=v1\n", false,
                         std::string("ERR:    Failed to add image info ") + label + "v1" + into, seriesCount(1)});

    // Each case gets a fresh list, since ErrorText and the series would otherwise carry over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLOBBFile list = MakeList();
        EXPECT_EQ(ParseExact(list, c.text), c.result);
        EXPECT_EQ(list.ErrorText, c.errorText);
        if (c.check)
            c.check(list);
    }

    GLOBBFile list = MakeList();
    // A default view has a null data pointer and gets a message of its own, unlike the empty text
    // above, which is reported as an empty file.
    EXPECT_FALSE(list.Parse(std::string_view()));
    EXPECT_EQ(list.ErrorText, "ERR:    Invalid GLOBB memory buffer pointer");

    // The name is compared with regard to case.
    GLOBBFile named = MakeList("1.2.abc");
    // Case matters for the value as well as for the key. The failed reading does not spoil the
    // list: the same object accepts the right text next.
    EXPECT_FALSE(ParseExact(named, "StudyUID=1.2.ABC\n"));
    EXPECT_TRUE(ParseExact(named, "StudyUID=1.2.abc\n"));
}

TEST(GLOBBFileParseTest, EveryTruncationOfTheFixtureIsReadWithinItsBytes)
{
    const std::string text = ReadFixture("series.globb");
    // The bound is inclusive, so the last round parses the whole fixture.
    for (std::size_t size = 0; size <= text.size(); ++size) {
        GLOBBFile list = MakeList();
        const std::string cut = text.substr(0, size);
        // Cut inside the first line the text names no study; after it only a last line cut
        // before its sign fails to split.
        const std::string lastLine = cut.substr(cut.rfind('\n') == std::string::npos ? 0 : cut.rfind('\n') + 1);
        // The 9 is the length of "StudyUID=", and the UID has 13 characters, so the shortest
        // accepted cut has 22 bytes. At 21 the text names study 1.2.840.1.10 and is refused. Later
        // on, a cut ending in "SeriesUID" fails, while one ending in "SeriesUID=" passes with an
        // empty value.
        const bool expected =
            size >= kListStudy.size() + 9 && (lastLine.empty() || lastLine.find('=') != std::string::npos);
        // Stops at the first wrong size and prints it, instead of reporting every later cut too.
        ASSERT_EQ(ParseExact(list, cut), expected) << size;
    }
}

TEST(GLOBBFileRecordsTest, PathUsesTheCleanedStudyUid)
{
    // The directory comes from the object ID: outer blanks and the tab are dropped, and the slash
    // and colon become underscores, giving 1.2_3_4. Without this a slash in the UID would add a
    // directory level. The file name comes from the third argument.
    GLOBBFile list("/spool", CObjID("srv", CFacility(), " 1.2/3:4\t"), "name");
    EXPECT_EQ(list.GetPath(), "/spool/1.2_3_4/name.globb");
}

TEST(GLOBBFileRecordsTest, AddSeriesImageBuildsAMediumList)
{
    GLOBBFile list = MakeList();
    ASSERT_TRUE(list.AddSeriesImage("a/IM1", "1.1", "1.2.840.10008.5.1.4.1.1.4", "S1", "Head", "K1", false, 1));
    // S1 exists by now, so the description given here is ignored and "Head" stays, whereas the
    // remote flag still turns the series from false to true.
    ASSERT_TRUE(list.AddSeriesImage("a/IM2", "1.2", "", "S1", "other description", "K2", true, 2));
    // Object UID 1.2 is already in the list, so no third image is made, and the call still returns
    // true with a warning in ErrorText.
    ASSERT_TRUE(list.AddSeriesImage("a/IM3", "1.2", "", "S1", "", "K3", true, 5));
    GLOBBFile::Series* series = list.GetFirstSeries();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->SeriesDescription, "Head");
    EXPECT_TRUE(series->IsRemote);
    const auto images = ImagesOf(series);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->ImageSopClassType, 1);
    EXPECT_EQ(images[0]->ObjectKey, "K1");
    EXPECT_EQ(images[0]->ImageFilename, "a/IM1");
    // AddSeriesImage takes no image number, so the field stays empty.
    EXPECT_TRUE(images[0]->ImageNumber.empty());
    // The repeated object keeps its file name but takes the new kind and key.
    EXPECT_EQ(images[1]->ImageFilename, "a/IM2");
    EXPECT_EQ(images[1]->ImageSopClassType, 5);
    EXPECT_EQ(images[1]->ObjectKey, "K3");
    EXPECT_EQ(list.ErrorText,
              "WARN:    Image with specified SOP Id already added ImageSOPId: 1.2 into GLOBB file: " + kPath);
    // Both static steps accept null and return null, so a walk may go on from the end of a list
    // without a check.
    EXPECT_EQ(GLOBBFile::GetNextImage(nullptr), nullptr);
    EXPECT_EQ(GLOBBFile::GetNextSeries(nullptr), nullptr);
}

TEST(GLOBBFileRecordsTest, ObjectKindsBySopClassAndFileName)
{
    // A class matches as a whole or when a dot follows, not by leading characters: ending 1.1.2
    // gives 1, 1.1.2x gives 0, and 1.1.10 does not count as 1.1.1. The more exact entry wins:
    // 88.59 gives 2, while 88.590 is just another class below 88 and gives 4. For 104 only the
    // longer 104.1 is known, so 104 alone gives 0.
    const std::vector<std::pair<std::string, int>> classes = {
        {"", 0},
        {"1.2.840.10008.5.1.4.1.1.1", 1},
        {"1.2.840.10008.5.1.4.1.1.1.1", 1},
        {"1.2.840.10008.5.1.4.1.1.2", 1},
        {"1.2.840.10008.5.1.4.1.1.4.1", 1},
        {"1.2.840.10008.5.1.4.1.1.7", 1},
        {"1.2.840.10008.5.1.4.1.1.12.1", 1},
        {"1.2.840.10008.5.1.4.1.1.20", 1},
        {"1.2.840.10008.5.1.4.1.1.77.1.4", 1},
        {"1.2.840.10008.5.1.4.1.1.77.1.5.3", 0},
        {"1.2.840.10008.5.1.4.1.1.128", 1},
        {"1.2.840.10008.5.1.4.1.1.129", 1},
        {"1.2.840.10008.5.1.4.1.1.13.1.3", 1},
        {"1.2.840.10008.5.1.4.1.1.11", 3},
        {"1.2.840.10008.5.1.4.1.1.11.1", 3},
        {"1.2.840.10008.5.1.4.1.1.88", 4},
        {"1.2.840.10008.5.1.4.1.1.88.22", 4},
        {"1.2.840.10008.5.1.4.1.1.88.59", 2},
        {"1.2.840.10008.5.1.4.1.1.88.590", 4},
        {"1.2.840.10008.5.1.4.1.1.481", 4},
        {"1.2.840.10008.5.1.4.1.1.481.3", 4},
        {"1.2.840.10008.5.1.4.1.1.104.1", 5},
        {"1.2.840.10008.5.1.4.1.1.104", 0},
        {"1.2.840.10008.5.1.4.1.1.10", 0},
        {"1.2.840.10008.5.1.4.1.1.14", 0},
        {"1.2.840.10008.5.1.4.1.1.2x", 0},
        {"1.2.840.10008.5.1.4.1.1.9.1.1", 0},
        {"1.2.840.10008.5.1.4.1.1.66", 0},
    };
    for (const auto& [uid, kind] : classes)
        EXPECT_EQ(GetImageSopClassType(uid), kind) << uid;

    // A token counts anywhere in the name, needs its dot and is matched with regard to case:
    // "dir/xMR.001" gives 1, while "usm.1" and "report.pdf" give 0. "CTPS.1" holds "PS." but not
    // "CT." and gives 3. In "KEY.CT.1" both tokens occur and the image kind wins, although KEY
    // comes first.
    const std::vector<std::pair<std::string, int>> names = {
        {"", 0},      {"dir/xMR.001", 1}, {"usm.1", 0},  {"USM.1", 1},    {"PET.7", 1},
        {"PS.1", 3},  {"SR.1", 4},        {"RT.1", 4},   {"KEY.1", 2},    {"AT.1", 5},
        {"PDF.1", 5}, {"report.pdf", 0},  {"CTPS.1", 3}, {"KEY.CT.1", 1}, {"IM0001", 0},
    };
    for (const auto& [name, kind] : names)
        EXPECT_EQ(GetImageSopClassTypeByFileName(name), kind) << name;
}

}  // namespace
