/*
 * Checks what AImage reads from DICOM files and how it names, clones and copies them. Expected
 * values come from three places: the text dcmdump prints for the same file, a plain file set
 * against its enciphered copy, and small files written or modified on the spot. Tests that need a
 * parent for the image build a Tree, add the image with its path, and only then load it, since the
 * medium's key, the study's origin and its modality are reached through that chain. The tests of
 * file names and of window rules point the global gDataFromINI at settings of their own and put
 * the old pointer back.
 */
#include "imaging/AImage.h"

#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "imaging/MarkHolder.h"
#include "imaging/Markup.h"
#include "imaging/PresentationState.h"
#include "imaging/TransferSyntax.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Splits at the backslash, which separates the values of a multi-valued DICOM attribute.
std::vector<std::string> Values(const std::string& text)
{
    return SplitString(text, '\\');
}

// A missing tag and an index past the last value both give absent, so a caller can't tell them
// from a stored value equal to absent. With "0.5\0.25", index 1 gives 0.25 and index 2 gives
// absent.
double Number(const std::map<std::string, std::string>& dump, const std::string& tag, std::size_t index = 0,
              double absent = 0)
{
    const auto it = dump.find(tag);
    if (it == dump.end())
        return absent;
    const auto values = Values(it->second);
    return index < values.size() ? std::atof(values[index].c_str()) : absent;
}

// A missing tag and an empty one both come back as empty text; where the difference matters the
// caller asks dump.count first.
std::string Text(const std::map<std::string, std::string>& dump, const std::string& tag)
{
    const auto it = dump.find(tag);
    return it == dump.end() ? std::string() : it->second;
}

// The attributes of the image against what dcmdump prints for its file.
void ExpectAttributesOfDump(const AImage& image, const fs::path& file)
{
    const auto dump = imgtest::DumpAttributes(file);
    SCOPED_TRACE(file.string());
    EXPECT_EQ(image.height, Number(dump, "(0028,0010)"));
    EXPECT_EQ(image.width, Number(dump, "(0028,0011)"));
    EXPECT_EQ(image.bitsallocated, Number(dump, "(0028,0100)"));
    EXPECT_EQ(image.bitsstored, Number(dump, "(0028,0101)"));
    EXPECT_EQ(image.bithigh, Number(dump, "(0028,0102)"));
    EXPECT_EQ(image.issigned, Number(dump, "(0028,0103)") != 0 ? 1 : 0);
    // Number gives 0 for a missing tag, and the maximum lifts that to 1, so a file without samples
    // per pixel counts as having one. The number of frames below follows the same rule.
    EXPECT_EQ(image.sampsperpix, std::max(1.0, Number(dump, "(0028,0002)")));
    EXPECT_EQ(image.planar, Number(dump, "(0028,0006)"));
    EXPECT_EQ(image.photometricinterpretation, Text(dump, "(0028,0004)"));
    EXPECT_EQ(image.numberOfFrames, std::max(1.0, Number(dump, "(0028,0008)")));
    EXPECT_EQ(image.imgnum, static_cast<int>(Number(dump, "(0020,0013)")));
    // A missing series number must read as -1, which keeps it apart from a series whose number
    // really is 0.
    EXPECT_EQ(image.seriesNumber, dump.count("(0020,0011)") ? Number(dump, "(0020,0011)") : -1);
    EXPECT_EQ(image.classuid, Text(dump, "(0008,0016)"));
    // A file without its own instance UID is expected to carry kSeriesListUID, because an image
    // with no identity at all does not load, as the last test shows.
    EXPECT_EQ(image.ImageSopUID, dump.count("(0008,0018)") ? Text(dump, "(0008,0018)") : imgtest::kSeriesListUID);
    EXPECT_EQ(image.imagetype, Text(dump, "(0008,0008)"));
    EXPECT_EQ(image.refuid, Text(dump, "(0020,0052)"));
    EXPECT_EQ(image.imageDate, Text(dump, "(0008,0023)"));
    EXPECT_EQ(image.imageTime, Text(dump, "(0008,0033)"));
    // An enhanced image keeps rescale and spacing in its shared functional groups.
    const auto shared = imgtest::DumpAttributes(file, "(5200,9229)");
    // The top level wins if it has the tag. The shared groups are used only when the tag is
    // missing at the top and present there, so a file with neither falls back to dump and its
    // defaults.
    const auto& rescale = dump.count("(0028,1053)") || !shared.count("(0028,1053)") ? dump : shared;
    const auto& spacing = dump.count("(0028,0030)") || !shared.count("(0028,0030)") ? dump : shared;
    const double slope = Number(rescale, "(0028,1053)");
    // A slope of 0 or none at all counts as 1, as a zero slope would turn every pixel into the
    // intercept.
    EXPECT_DOUBLE_EQ(image.slope, slope == 0 ? 1.0 : slope);
    EXPECT_DOUBLE_EQ(image.intercept, Number(rescale, "(0028,1052)"));
    double row = Number(spacing, "(0028,0030)", 0);
    double column = Number(spacing, "(0028,0030)", 1);
    // Without pixel spacing the imager pixel spacing is expected instead, and both values are
    // replaced together so that row and column come from the same attribute.
    if (row == 0) {
        row = Number(dump, "(0018,1164)", 0);
        column = Number(dump, "(0018,1164)", 1);
    }
    EXPECT_DOUBLE_EQ(image.xspacing, row);
    // A single spacing value serves both directions: "0.1" alone gives a column of 0, and the
    // row's 0.1 is expected in its place.
    EXPECT_DOUBLE_EQ(image.yspacing, column == 0 ? row : column);
    const double orientation[] = {image.zrx, image.zry, image.zrz, image.zcx, image.zcy, image.zcz};
    // The six direction cosines are compared in file order, row direction first and then column; a
    // file without them must leave zeros in the image.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(orientation[i], Number(dump, "(0020,0037)", i));
    const double position[] = {image.zpx, image.zpy, image.zpz};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(position[i], Number(dump, "(0020,0032)", i));
    EXPECT_EQ(image.patientOrientation, Trim(Text(dump, "(0020,0020)")));
    EXPECT_EQ(image.seriesDescription, Trim(Text(dump, "(0008,103e)")));

    const std::string xfer = Text(dump, "(0002,0010)");
    // A file whose header names no transfer syntax is expected to be read as implicit little
    // endian.
    const int number = xfer.empty() ? TransferSyntax::kLittleEndianImplicit : TransferSyntax::NumberFromUID(xfer);
    EXPECT_EQ(image.transferSyntax, number);
    // The flags follow from the order of the TransferSyntax numbers: 3 is big endian, and what
    // lies above 3 is compressed. Renumbering those constants would break both this line and the
    // next.
    EXPECT_EQ(image.isCompressed, number > 3 ? 1 : 0);
    EXPECT_EQ(image.isbigendian, number == 3 ? 1 : 0);
    EXPECT_EQ(image.isLossy, TransferSyntax::IsLossy(number) ? 1 : 0);
}

// The record of a medium whose files are enciphered (or not) with the key.
MediaSourceInfo Medium(bool encrypted, const std::string& key)
{
    // The key text is filled in even when encrypted is false, so the flag and the key can be
    // varied separately.
    MediaSourceInfo medium;
    medium.OnMedium = true;
    medium.Importing = true;
    medium.Encrypted = encrypted;
    medium.DecryptionKeyText = key;
    return medium;
}

// A patient, study and series above an image, as the study model builds them.
struct Tree {
    // The medium is handed over as a pointer. The tests declare it before the tree, so it outlives
    // the patient that was given it.
    explicit Tree(const MediaSourceInfo* medium = nullptr) : patient(CObjID("srv", "site", "PID"), "", "", medium)
    {
        // The patient takes ownership of the study and the study that of the series. The raw
        // pointers kept here are only for access and end with the tree.
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
    }
    // Sets the paths and the kind but reads nothing; the caller still has to call
    // LoadImageMetaInfo. The series owns the image, so the returned pointer must not be deleted or
    // used after the tree is gone.
    AImage* Add(const fs::path& file)
    {
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        return series->AddImage(std::move(image));
    }
    APatient patient;
    AStudy* study;
    ASeries* series;
};

TEST(AImageTest, EveryTestFileOpensWithTheAttributesDcmdumpShows)
{
    VQ_REQUIRE_TESTDATA();
    const auto files = imgtest::ImageFiles();
    // Without a lower bound an empty or half-copied data directory would let the loop run over
    // little or nothing and still pass.
    ASSERT_GE(files.size(), 60u);
    for (const std::string& relative : files) {
        const fs::path file = vqtest::TestDataDir() / relative;
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image) << relative;
        EXPECT_TRUE(image->IsMetaInfoLoaded());
        ExpectAttributesOfDump(*image, file);
    }
}

// The parameter is a path relative to the test data directory, so a failure is reported for the
// one file concerned.
class AImageEncipheredTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AImageEncipheredTest, CopyOpensThroughTheMediumKeyWithTheSameAttributesAndFrames)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    const std::string key = "medium key 4711";
    const MediaSourceInfo medium = Medium(true, key);
    const std::string& relative = GetParam();
    const fs::path plainFile = vqtest::TestDataDir() / relative;
    const fs::path enciphered = dir / "enciphered.dcm";
    imgtest::WriteEnciphered(plainFile, enciphered, key);
    auto plain = imgtest::OpenImage(plainFile);
    ASSERT_TRUE(plain);
    Tree tree(&medium);
    AImage* image = tree.Add(enciphered);
    // A plain file that opened only under the substitute UID has none of its own, and its
    // enciphered copy needs the same substitute before loading.
    if (plain->ImageSopUID == imgtest::kSeriesListUID)
        image->ImageSopUID = imgtest::kSeriesListUID;
    ASSERT_TRUE(image->LoadImageMetaInfo(false)) << relative;
    EXPECT_EQ(image->ImageSopUID, plain->ImageSopUID) << relative;
    EXPECT_EQ(image->numberOfFrames, plain->numberOfFrames);
    EXPECT_EQ(image->transferSyntax, plain->transferSyntax);
    EXPECT_EQ(image->overlayPlane, plain->overlayPlane);
    for (int frame = 0; frame < plain->numberOfFrames; ++frame) {
        // Pixels of the previous frame are dropped on both sides first, so the checks below see
        // only what the load of this frame delivered.
        image->FreePixelBuffers();
        plain->FreePixelBuffers();
        image->currentFrame = plain->currentFrame = frame;
        EXPECT_TRUE(image->LoadPixelData()) << relative << " frame " << frame;
        EXPECT_TRUE(plain->LoadPixelData()) << relative << " frame " << frame;
        // The failed load is already recorded by the expectations above; going on would compare
        // buffers that are not there.
        if (!image->ArePixelsLoaded() || !plain->ArePixelsLoaded())
            break;
        // Stops at unequal sizes, since the memcmp below reads as many bytes from both buffers as
        // the plain one holds.
        ASSERT_EQ(image->GetPixelBufferSize(), plain->GetPixelBufferSize());
        EXPECT_EQ(0, std::memcmp(image->GetPixels(), plain->GetPixels(), plain->GetPixelBufferSize()))
            << relative << " frame " << frame;
    }
}

// The file list is fetched when googletest registers the tests, before a test body gets the chance
// to skip for lack of data.
INSTANTIATE_TEST_SUITE_P(TestData, AImageEncipheredTest, ::testing::ValuesIn(imgtest::ImageFiles()),
                         imgtest::FileTestName);
// An empty file list yields no instances, which googletest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AImageEncipheredTest);

TEST(AImageTest, AnEncipheredCopyDoesNotOpenWithAnotherKey)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    const std::string key = "medium key 4711";
    const MediaSourceInfo wrong = Medium(true, "other key");
    // The tree carries the wrong key while the file is written with the right one, so the refusal
    // comes from the key and not from a damaged file.
    Tree tree(&wrong);
    const fs::path enciphered = dir / "mr.dcm";
    imgtest::WriteEnciphered(vqtest::TestDataDir() / "MR_small.dcm", enciphered, key);
    EXPECT_FALSE(tree.Add(enciphered)->LoadImageMetaInfo(false));
}

TEST(AImageTest, PaddingIsDroppedOnlyForCTImagesThatAreNoLocalizers)
{
    VQ_REQUIRE_TESTDATA();
    if (!imgtest::HaveTool("dcmodify"))
        GTEST_SKIP() << "dcmodify not installed";
    vqtest::TempDir dir;
    // Fixtures made here from MR_small.dcm (signed 16-bit) with dcmodify.
    const struct {
        const char* sopClass;
        const char* imageType;
        const char* paddingValue;
        // Expected padding after loading. Only -1000 in a CT that is no localizer becomes 0; -2000
        // in the same kind of image stays, and so does -1000 in a CT localizer or in an image of
        // another class.
        int padding;
        int isCT;
        // Does not depend on isCT: the last row has an MR class and is still expected to be a
        // localizer because of its image type.
        int isLocalizer;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", "ORIGINAL\\PRIMARY\\AXIAL", "-1000", 0, 1, 0},
        {"1.2.840.10008.5.1.4.1.1.2", "ORIGINAL\\PRIMARY\\AXIAL", "-2000", -2000, 1, 0},
        {"1.2.840.10008.5.1.4.1.1.2", "ORIGINAL\\PRIMARY\\LOCALIZER", "-1000", -1000, 1, 1},
        {"1.2.840.10008.5.1.4.1.1.2.1", "ORIGINAL\\PRIMARY", "-1000", 0, 1, 0},
        {"1.2.840.10008.5.1.4.1.1.20", "ORIGINAL\\PRIMARY", "-1000", -1000, 0, 0},
        {"1.2.840.10008.5.1.4.1.1.4", "DERIVED\\SECONDARY\\SCREEN", "-1000", -1000, 0, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        const fs::path file = dir / ("padding" + std::to_string(index++) + ".dcm");
        // dcmodify changes a file in place, so it works on a fresh copy for each case and leaves
        // the test data as it was.
        fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", file);
        // The option -nb stops dcmodify from leaving a backup beside the file, and -i adds the
        // attribute or replaces the value already there.
        ASSERT_EQ(imgtest::Run({"dcmodify", "-nb", "-i", std::string("(0008,0016)=") + c.sopClass, "-i",
                                std::string("(0008,0008)=") + c.imageType, "-i",
                                std::string("(0028,0120)=") + c.paddingValue, file.string()}),
                  0);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->padding, c.padding) << c.sopClass << " " << c.imageType << " " << c.paddingValue;
        EXPECT_EQ(image->isCT, c.isCT) << c.sopClass;
        EXPECT_EQ(image->isLocalizer, c.isLocalizer) << c.imageType;
    }
}

TEST(AImageTest, SpacingWindowsAndSliceSpacingFromTheFile)
{
    vqtest::TempDir dir;
    const struct {
        // A null pointer leaves the attribute out of the file altogether, which is a different
        // case from writing "0".
        const char* pixelSpacing;
        const char* imagerSpacing;
        const char* betweenSlices;
        const char* thickness;
        // Row one takes 0.1 from the imager spacing for both directions and, as the distance
        // between slices is 0, the thickness 5. In row two the pixel spacing beats the imager
        // spacing and the distance 2 beats the thickness. In row three a distance of 0 with a
        // thickness of 50 gives 0, so the thickness is not taken in every case.
        double row, column, slice;
        // Lengths are in millimetres when the file gives a spacing from either attribute, and in
        // pixels when it gives none.
        int unit;
    } cases[] = {
        {nullptr, "0.1", "0", "5", 0.1, 0.1, 5, CMarkHolder::kMillimetres},
        {"0.5\\0.25", "0.1", "2", "5", 0.5, 0.25, 2, CMarkHolder::kMillimetres},
        {nullptr, nullptr, "0", "50", 0, 0, 0, CMarkHolder::kPixels},
    };
    int index = 0;
    for (const auto& c : cases) {
        imgtest::SyntheticImage synthetic;
        synthetic.extra = [&c](DcmDataset& data) {
            if (c.pixelSpacing)
                data.putAndInsertString(DCM_PixelSpacing, c.pixelSpacing);
            if (c.imagerSpacing)
                data.putAndInsertString(DCM_ImagerPixelSpacing, c.imagerSpacing);
            data.putAndInsertString(DCM_SpacingBetweenSlices, c.betweenSlices);
            data.putAndInsertString(DCM_SliceThickness, c.thickness);
            data.putAndInsertString(DCM_WindowWidth, "400");
            data.putAndInsertString(DCM_WindowCenter, "40");
        };
        const fs::path file = dir / ("spacing" + std::to_string(index++) + ".dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        // Starting at -1 shows that GetSpacing really writes its results, since the last case
        // expects zeros.
        double row = -1, column = -1;
        image->GetSpacing(row, column);
        EXPECT_DOUBLE_EQ(row, c.row);
        EXPECT_DOUBLE_EQ(column, c.column);
        EXPECT_DOUBLE_EQ(image->slicespacing, c.slice);
        EXPECT_EQ(image->GetCurrentMarkHolder()->lengthUnit, c.unit);
        // 8 stored bits with a width of 400: the window becomes 255 / 127.
        EXPECT_EQ(image->defwindow, 255);
        EXPECT_EQ(image->deflevel, 127);
    }
}

TEST(AImageTest, RecommendedWindowsOfTheFile)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    // Twelve stored bits cover 4096 values, so both windows of the file fit and are kept, unlike
    // the width of 400 on 8 bits in the test before.
    synthetic.bitsAllocated = 16;
    synthetic.bitsStored = 12;
    synthetic.highBit = 11;
    synthetic.extra = [](DcmDataset& data) {
        data.putAndInsertString(DCM_WindowCenter, "40\\400");
        data.putAndInsertString(DCM_WindowWidth, "80\\2000");
        data.putAndInsertString(DCM_WindowCenterWidthExplanation, "BRAIN\\BONE");
    };
    const fs::path file = dir / "windows.dcm";
    imgtest::WriteSyntheticImage(file, synthetic);
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->recommendedWindows.size(), 2u);
    // Centre, width and explanation are matched by position in their lists, and the entry puts the
    // width first: centre 40 and width 80 become (80,40). The first pair also becomes the default
    // window.
    EXPECT_EQ(image->recommendedWindows[0], (CRecommendedValueParam{80, 40, "Recommended BRAIN (80,40)"}));
    EXPECT_EQ(image->recommendedWindows[1], (CRecommendedValueParam{2000, 400, "Recommended BONE (2000,400)"}));
    EXPECT_EQ(image->defwindow, 80);
    EXPECT_EQ(image->deflevel, 40);

    // Keeps the 12-bit layout but replaces the whole callback, so this file has the same windows
    // without their explanations.
    imgtest::SyntheticImage plain = synthetic;
    plain.extra = [](DcmDataset& data) {
        data.putAndInsertString(DCM_WindowCenter, "40\\400");
        data.putAndInsertString(DCM_WindowWidth, "80\\2000");
    };
    const fs::path unnamed = dir / "unnamed.dcm";
    imgtest::WriteSyntheticImage(unnamed, plain);
    auto other = imgtest::OpenImage(unnamed);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->recommendedWindows.size(), 2u);
    // Without an explanation the position stands in for the name, counted from 1.
    EXPECT_EQ(other->recommendedWindows[0].explanation, "Recommended 1 (80,40)");
    EXPECT_EQ(other->recommendedWindows[1].explanation, "Recommended 2 (2000,400)");
}

// Compression types: 0 takes the lowest quality, 3 asks for lossless, 4 for the plain file.
class CheckLocalFileNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and online state are globals, so the old settings pointer is kept for TearDown
        // to put back.
        saved_ = gDataFromINI;
        gDataFromINI = &settings_;
        gIsOnline = true;
        plain_ = (dir_ / "image.dcm").string();
    }
    // googletest runs this even after a fatal failure in the test body, so the global pointer does
    // not stay on settings_ once the fixture is destroyed.
    void TearDown() override
    {
        gDataFromINI = saved_;
        gIsOnline = false;
    }
    // The content is a dummy, because these tests only depend on which names exist on disk.
    void Create(const std::string& suffix) { vqtest::WriteFile(plain_ + suffix, "x"); }
    // Sets the wanted quality, asks for the name and returns just what was added to the plain
    // path: ".lossyLow" for image.dcm.lossyLow and empty text for the plain file itself.
    std::string Check(int quality, int kind = kObjectImage, bool restored = false, bool* found = nullptr)
    {
        settings_.CompressionMode = quality;
        bool isFound = false;
        std::string name = AImage::CheckLocalFileName(plain_, kind, isFound, restored);
        if (found)
            *found = isFound;
        // substr throws when its start lies past the end, so the start is limited to the length of
        // the returned name.
        return name.substr(std::min(name.size(), plain_.size()));
    }

    vqtest::TempDir dir_;
    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    std::string plain_;
};

TEST_F(CheckLocalFileNameTest, NamesTheFileToReadOrToDownload)
{
    bool found = true;
    // Nothing on disk: the name a download of that quality writes.
    const char* downloads[] = {".lossyLow", ".lossyMedium", ".lossyHigh", ".lossless", "", ""};
    // The index is the CompressionMode. Both 4 and 5 expect the name without a suffix.
    for (int q = 0; q <= 5; ++q) {
        EXPECT_EQ(Check(q, kObjectImage, false, &found), downloads[q]) << q;
        EXPECT_FALSE(found);
    }
    Create(".lossyLow");
    // A copy below the wanted quality does not count: with only the low one on disk, quality 1
    // still names the medium file as the one to download.
    EXPECT_EQ(Check(1, kObjectImage, false, &found), ".lossyMedium");
    EXPECT_FALSE(found);
    EXPECT_EQ(Check(0, kObjectImage, false, &found), ".lossyLow");
    EXPECT_TRUE(found);
    // Restored from the local cache: every copy down to the lowest quality counts.
    EXPECT_EQ(Check(4, kObjectImage, true, &found), ".lossyLow");
    EXPECT_TRUE(found);
    Create(".lossyHigh");
    // A better copy does count. The medium file is missing, but the high one satisfies quality 1
    // and spares a download.
    EXPECT_EQ(Check(1, kObjectImage, false, &found), ".lossyHigh");
    EXPECT_TRUE(found);
    // No lossy copy, however good, satisfies a request for lossless.
    EXPECT_EQ(Check(3, kObjectImage, false, &found), ".lossless");
    EXPECT_FALSE(found);
    Create(".lossless");
    // Quality 4 names the plain file, yet a lossless copy on disk is accepted in its place.
    EXPECT_EQ(Check(4, kObjectImage, false, &found), ".lossless");
    EXPECT_TRUE(found);
    // Non-image objects never look for compressed copies.
    EXPECT_EQ(Check(0, kObjectKeyObject, false, &found), "");
    EXPECT_FALSE(found);
    // The plain file is created last because it is preferred over the compressed copies even at
    // quality 0, and would have hidden the cases above.
    Create("");
    EXPECT_EQ(Check(0, kObjectImage, false, &found), "");
    EXPECT_TRUE(found);
}

TEST_F(CheckLocalFileNameTest, FullLocalFileNameNeedsTheTreeAndHonoursMediaAndRestoredStudies)
{
    Create(".lossyLow");
    settings_.CompressionMode = 2;
    bool found = true;
    AImage lonely;
    lonely.fullLocalPath = plain_;
    lonely.fileName = "image.dcm";
    // An image without a series above it gets an empty name, even though its path is set and a
    // copy lies on disk.
    EXPECT_EQ(lonely.GetFullLocalFileName(found), "");
    EXPECT_FALSE(found);

    Tree tree;
    AImage* image = tree.Add(plain_);
    // Mode 2 asks for the high quality; the low copy on disk is not enough, so the result is a
    // name to download.
    EXPECT_EQ(image->GetFullLocalFileName(found), plain_ + ".lossyHigh");
    EXPECT_FALSE(found);
    // Nothing changes but the origin of the study, and now the low copy is accepted, the same
    // effect as the restored argument in the test above.
    tree.study->Origin = "RestoredFromLocalCache";
    EXPECT_EQ(image->GetFullLocalFileName(found), plain_ + ".lossyLow");
    EXPECT_TRUE(found);

    const MediaSourceInfo medium = Medium(false, "");
    Tree media(&medium);
    AImage* onDisc = media.Add(plain_);
    // On a medium the name stays plain whatever the compression mode says. It is not found because
    // only the .lossyLow copy was created.
    EXPECT_EQ(onDisc->GetFullLocalFileName(found), plain_);
    EXPECT_FALSE(found);
    EXPECT_FALSE(onDisc->IsLocalFileFound());
}

TEST(AImageTest, CloneAndCopyCarryTheAttributesNotTheDataset)
{
    VQ_REQUIRE_TESTDATA();
    Tree tree;
    AImage* image = tree.Add(vqtest::TestDataDir() / "MR-SIEMENS-DICOM-WithOverlays.dcm");
    ASSERT_TRUE(image->LoadImageMetaInfo(false));
    // Marks, states and key objects are added by hand so that the lists to be copied are known not
    // to be empty.
    image->GetCurrentMarkHolder()->items.push_back(std::make_unique<GraphItem>(1));
    image->presentationStates.push_back(std::make_unique<CPresentationState>());
    image->presentationStates.back()->label = "STATE";
    auto keyObject = std::make_unique<CKeyObject>();
    keyObject->NoteText = "note";
    keyObject->ReferencedUIDs = {"1.2", "1.3"};
    image->keyObjects.push_back(std::move(keyObject));
    image->orientationCode = 5;
    image->autoFlip = 2;
    // Without overlays the comparison below would hold for two empty values and prove nothing.
    ASSERT_FALSE(image->overlayPlane.empty());

    // Clone returns a raw pointer that the caller owns; the copy is not added to the series.
    std::unique_ptr<AImage> clone(image->Clone());
    EXPECT_EQ(clone->ImageSopUID, image->ImageSopUID);
    EXPECT_EQ(clone->classuid, image->classuid);
    EXPECT_EQ(clone->height, image->height);
    EXPECT_EQ(clone->overlayPlane, image->overlayPlane);
    EXPECT_EQ(clone->autoFlip, 2);
    // The clone takes the source's current flip for both fields, while the orientation code starts
    // again at 0 instead of the 5 set above.
    EXPECT_EQ(clone->autoFlipFirst, 2);
    EXPECT_EQ(clone->orientationCode, 0);
    EXPECT_TRUE(clone->recommendedWindows.empty());
    EXPECT_EQ(clone->GetDataset(), nullptr);
    // The clone counts as loaded although it holds no dataset, so a true result here doesn't mean
    // that GetDataset returns something.
    EXPECT_TRUE(clone->IsMetaInfoLoaded());
    ASSERT_EQ(clone->markHolders.size(), 1u);
    // The copied holder must point to the clone. Still pointing to the source, it would dangle
    // once the source is deleted; the owner of the markup is checked for the same reason.
    EXPECT_EQ(clone->GetCurrentMarkHolder()->owner, clone.get());
    EXPECT_EQ(clone->GetCurrentMarkHolder()->items.size(), 1u);
    ASSERT_EQ(clone->keyObjects.size(), 1u);
    EXPECT_EQ(clone->keyObjects[0]->ReferencedUIDs, (std::vector<std::string>{"1.2", "1.3"}));
    ASSERT_EQ(clone->presentationStates.size(), 1u);
    EXPECT_EQ(clone->presentationStates[0]->label, "STATE");
    ASSERT_TRUE(clone->markup);
    EXPECT_EQ(clone->markup->GetOwner(), clone.get());

    AImage* second = tree.Add(image->fullLocalPath);
    // CopyMetaInfoFrom fills an existing image and is expected to work only between images with
    // the same UID, so the UID is set first.
    second->ImageSopUID = image->ImageSopUID;
    EXPECT_TRUE(second->CopyMetaInfoFrom(image));
    EXPECT_EQ(second->width, image->width);
    // Differs from Clone, which leaves this list empty.
    EXPECT_EQ(second->recommendedWindows, image->recommendedWindows);
    EXPECT_EQ(second->GetCurrentMarkHolder()->owner, second);
    EXPECT_EQ(second->GetCurrentMarkHolder()->items.size(), 1u);

    AImage* sameFileOtherObject = tree.Add(image->fullLocalPath);
    sameFileOtherObject->ImageSopUID = "1.2.3.4.5.6.7.8.9.10";
    // The path is the same but the UID is not, and the copy is refused: the UID decides, not the
    // file. A null source also gives false.
    EXPECT_FALSE(sameFileOtherObject->CopyMetaInfoFrom(image));
    EXPECT_FALSE(sameFileOtherObject->CopyMetaInfoFrom(nullptr));
}

TEST(AImageTest, SeriesWindowAndIgnoredFileWindowFollowTheSettings)
{
    CDataFromINI settings;
    settings.Modalities = {"CT", "MR"};
    // Runs parallel to Modalities: the second list belongs to "MR", so a study with "MRI" falls
    // into the group "MR", while "US" is in neither list and gets an empty group.
    settings.ModalityValues = {{"CT"}, {"MR", "MRI"}};
    CDataFromINI::CIgnoreRecommendedWL rule;
    rule.tags = {{"Modality", "OT"}, {"ImageType", "DERIVED"}};
    // The empty rule comes first on purpose of the later check: it must neither match by itself
    // nor keep the second rule from being tried.
    settings.IgnoreRecommendedWLRules = {CDataFromINI::CIgnoreRecommendedWL(), rule};
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &settings;

    vqtest::TempDir dir;
    const fs::path file = dir / "window.dcm";
    imgtest::SyntheticImage synthetic;
    synthetic.extra = [](DcmDataset& data) { data.putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY"); };
    imgtest::WriteSyntheticImage(file, synthetic);
    const struct {
        const char* modality;
        const char* group;
        int windowMode;
    } cases[] = {{"MRI", "MR", 2}, {"CT", "CT", 0}, {"US", "", 0}};
    for (const auto& c : cases) {
        Tree tree;
        tree.study->Modality = c.modality;
        AImage* image = tree.Add(file);
        ASSERT_TRUE(image->LoadImageMetaInfo(false));
        EXPECT_EQ(image->GetModalityGroup(), c.group) << c.modality;
        EXPECT_EQ(image->windowMode, c.windowMode) << c.modality;
        // Holds for the three study modalities although the rule asks for "OT", so the rule is not
        // compared with the modality of the study.
        EXPECT_EQ(image->ignoreFileWindow, 1) << c.modality;
        EXPECT_EQ(image->ignoreFileWindowAlways, 1) << c.modality;
    }
    // One pair of the rule that does not match: the file's window counts.
    settings.IgnoreRecommendedWLRules[1].tags[1].value = "ORIGINAL";
    Tree tree;
    AImage* image = tree.Add(file);
    ASSERT_TRUE(image->LoadImageMetaInfo(false));
    // One failing pair is enough to reject the rule, so its pairs are joined by "and". The empty
    // rule is still in the list and has no effect.
    EXPECT_EQ(image->ignoreFileWindow, 0);
    gDataFromINI = saved;
}

TEST(AImageTest, FilesWithoutPixelDataOrIdentityDoNotLoad)
{
    VQ_REQUIRE_TESTDATA();
    EXPECT_FALSE(imgtest::OpenImage(vqtest::TestDataDir() / "test-SR.dcm"));
    EXPECT_FALSE(imgtest::OpenImage(vqtest::TestDataDir() / "missing.dcm"));
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    // Removes the instance UID, so the file is otherwise complete and only its identity is
    // missing.
    synthetic.extra = [](DcmDataset& data) { data.findAndDeleteElement(DCM_SOPInstanceUID); };
    imgtest::WriteSyntheticImage(dir / "nouid.dcm", synthetic);
    AImage image;
    image.fullLocalPath = (dir / "nouid.dcm").string();
    EXPECT_FALSE(image.LoadImageMetaInfo(true));
    image.ImageSopUID = imgtest::kSeriesListUID;
    // The same object loads once it has been given the substitute UID, so an earlier failed load
    // does not block a second try.
    EXPECT_TRUE(image.LoadImageMetaInfo(true));
}

}  // namespace
