// The window logic on small images made here with the toolkit (Secondary Capture files) and on
// images whose range fields are set directly.

#include "imaging/AImage.h"

#include "config/DataFromINI.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A series of one study holding the images; the study's modality group decides sharing.
struct WindowTree {
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    WindowTree()
    {
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
    }
    AImage* Add(std::unique_ptr<AImage> image) { return series->AddImage(std::move(image)); }
    AImage* AddBare()
    {
        auto image = std::make_unique<AImage>();
        image->pixelRangeLow = 0;
        image->pixelRangeHigh = 1000;
        return Add(std::move(image));
    }
};

// A 16-bit grey file made here with the given values (row by row) and attributes.
std::unique_ptr<AImage> MakeWordImage(const fs::path& file, int columns, const std::vector<int>& values,
                                      int bitsStored = 16, bool isSigned = false,
                                      std::function<void(DcmDataset&)> extra = {})
{
    imgtest::SyntheticImage synthetic;
    synthetic.columns = columns;
    synthetic.rows = static_cast<int>(values.size()) / columns;
    synthetic.bitsAllocated = 16;
    synthetic.bitsStored = bitsStored;
    synthetic.highBit = bitsStored - 1;
    synthetic.pixelRepresentation = isSigned ? 1 : 0;
    synthetic.pixels.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto raw = static_cast<std::uint16_t>(values[i]);
        std::memcpy(&synthetic.pixels[2 * i], &raw, 2);
    }
    synthetic.extra = std::move(extra);
    imgtest::WriteSyntheticImage(file, synthetic);
    auto image = imgtest::OpenImage(file);
    if (image && !image->LoadPixelData())
        return nullptr;
    return image;
}

class AImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = gDataFromINI;
        gDataFromINI = &settings_;
        // MR images keep their own windows; CT and OT share the series window.
        settings_.Modalities = {"MR", "CT"};
        settings_.ModalityValues = {{"MR"}, {"CT"}};
    }
    void TearDown() override { gDataFromINI = saved_; }

    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    vqtest::TempDir dir_;
};

}  // namespace

TEST_F(AImageWindowTest, PixelRangeLeavesOutTheStoredEndsAndTrimsOnePercentTails)
{
    // 12 bits: 0 and 4095 are the ends of the stored range and never count.
    std::vector<int> values(32 * 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 1000 + static_cast<int>(i % 1000);
    values[0] = 0;
    values[1] = 4095;
    WindowTree tree;
    AImage* image = tree.Add(MakeWordImage(dir_ / "12bit.dcm", 32, values, 12));
    ASSERT_TRUE(image);
    int low = 0, high = 0;
    ASSERT_TRUE(image->GetPixelRange(low, high));
    EXPECT_EQ(image->pixelRangeLow, 1000);
    EXPECT_EQ(image->pixelRangeHigh, 1999);
    // 1022 counted values: the tails of 10 values each end at 1009 and 1989.
    // 1022 counted values, 1002..1023 twice: the 10-pixel tails end at 1005 and 1990.
    EXPECT_EQ(low, 1005);
    EXPECT_EQ(high, 1990);
    // Later calls give the stored untrimmed range.
    int again = 0, againHigh = 0;
    ASSERT_TRUE(image->GetPixelRange(again, againHigh));
    EXPECT_EQ(again, 1000);
    EXPECT_EQ(againHigh, 1999);

    // 98 counted pixels are too few to trim.
    std::vector<int> sparse(32 * 32, 0);
    for (int i = 0; i < 98; ++i)
        sparse[static_cast<std::size_t>(i)] = 100 + 10 * i;
    AImage* few = tree.Add(MakeWordImage(dir_ / "sparse.dcm", 32, sparse, 12));
    ASSERT_TRUE(few);
    ASSERT_TRUE(few->GetPixelRange(low, high));
    EXPECT_EQ(low, 100);
    EXPECT_EQ(high, 1070);
}

TEST_F(AImageWindowTest, AnIsolatedSpikeAtAnEndIsDroppedBeforeTheTails)
{
    std::vector<std::uint32_t> h(65536, 0);
    // 2 % of the pixels at 0, nine empty bins, then 9800 pixels spread over 100..199.
    h[0] = 200;
    for (int v = 100; v < 200; ++v)
        h[static_cast<std::size_t>(v)] = 98;
    int low = 0, high = 199;
    AImage::AutoWindowFromHistogram(low, high, h.data(), 65536, 0);
    EXPECT_EQ(low, 100);  // the 1 % of 9800 is reached in the first bin of the real values
    EXPECT_EQ(high, 199);
    // Without the nine empty bins the end bin stays and the tail is taken from it.
    h[5] = 1;
    low = 0;
    high = 199;
    AImage::AutoWindowFromHistogram(low, high, h.data(), 65536, 0);
    EXPECT_EQ(low, 0);
}

TEST_F(AImageWindowTest, SettingAWindowKeepsItInsideTheImagesValues)
{
    struct Case {
        int low, high, isCT, isLocalizer, wantLow, wantHigh;
    };
    const Case cases[] = {
        {100, 104, 0, 0, 98, 106},       // narrower than 8 around its centre
        {995, 1200, 0, 0, 992, 1197},    // shifted down to start 8 below the highest
        {-500, 2000, 0, 0, 250, 1250},   // width clamped to the range around the centre 750
        {-5, 2, 0, 0, 0, 8},             // widened around -1, then shifted up to end 8 above the lowest
        {-500, 2000, 1, 0, -500, 2000},  // CT keeps what the user chose
        {-500, 2000, 1, 1, 250, 1250},   // a CT localizer does not
        {1200, 1203, 1, 0, 992, 1000},   // narrow above the range: the range's top 8 values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " CT " << c.isCT << " localizer "
                                        << c.isLocalizer);
        WindowTree tree;
        tree.study->Modality = c.isCT ? "CT" : "MR";
        AImage* image = tree.AddBare();
        image->isCT = c.isCT;
        image->isLocalizer = c.isLocalizer;
        image->LevelsSet(c.low, c.high, false);
        EXPECT_EQ(image->winlevMin, c.wantLow);
        EXPECT_EQ(image->winlevMax, c.wantHigh);
        EXPECT_EQ(image->windowMode, 0);
        EXPECT_EQ(tree.series->WindowLow, c.wantLow);
        EXPECT_EQ(tree.series->WindowHigh, c.wantHigh);
        EXPECT_EQ(tree.series->WindowMode, 0);
    }
}

TEST_F(AImageWindowTest, ASeriesSharesItsWindowWhereTheModalityGroupSaysSo)
{
    WindowTree tree;
    tree.study->Modality = "CT";
    AImage* first = tree.AddBare();
    AImage* second = tree.AddBare();
    first->isCT = second->isCT = 1;
    first->windowMode = second->windowMode = 0;
    first->LevelsSet(-160, 240, true);
    EXPECT_EQ(second->winlevMin, -160);
    EXPECT_EQ(second->winlevMax, 240);
    int low = 0, high = 0;
    ASSERT_TRUE(second->GetEffectiveWindow(low, high));  // its range is known, so no pixels are needed
    EXPECT_EQ(low, -160);
    EXPECT_EQ(high, 240);
    // The series window is what mode 0 shows on a shared series.
    int width = 0, center = 0;
    ASSERT_TRUE(second->GetSeriesWindow(width, center));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(center, 40);
    second->SetSeriesWindow(400, 40);
    EXPECT_EQ(tree.series->WindowLow, -160);
    EXPECT_EQ(tree.series->WindowHigh, 240);

    // Reset to the recommended window: the series takes it, every image goes back to mode 0.
    first->defwindow = 80;
    first->deflevel = 40;
    tree.series->InvertState = 1;
    first->LevelsReset(0);
    EXPECT_EQ(tree.series->WindowLow, 0);
    EXPECT_EQ(tree.series->WindowHigh, 80);
    EXPECT_EQ(tree.series->WindowMode, 2);
    EXPECT_EQ(second->windowMode, 0);
    EXPECT_EQ(tree.series->InvertState, 2);

    // MR images keep their own: a reset only sets the modes.
    WindowTree mr;
    mr.study->Modality = "MR";
    AImage* a = mr.AddBare();
    AImage* b = mr.AddBare();
    EXPECT_FALSE(a->UsesSeriesWindow());
    a->LevelsReset(1);
    EXPECT_EQ(a->windowMode, 1);
    EXPECT_EQ(b->windowMode, 1);
    EXPECT_EQ(mr.series->WindowMode, 1);
}

TEST_F(AImageWindowTest, DragStepsGrowWithTheWindow)
{
    struct Case {
        int isCT, low, high, factor;
    };
    const Case cases[] = {
        {1, -160, 240, 4},  // 40/400: w 401, c 40
        {1, 0, 100, 1},     // w 101, c 50
        {1, -100, 100, 2},  // w 201, c 0
        {1, -1000, 1000, 6}, {0, 0, 549, 2}, {0, 0, 550, 4}, {0, 0, 1100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " CT " << c.isCT);
        WindowTree tree;
        AImage* image = tree.AddBare();
        image->isCT = c.isCT;
        image->bitsstored = 12;
        image->winlevMin = c.low;
        image->winlevMax = c.high;
        int low = 0, high = 0;
        ASSERT_TRUE(image->GetWindowDragScale(low, high, 1, 2));
        EXPECT_EQ(low, c.low - c.factor + c.factor);
        EXPECT_EQ(high, c.high - c.factor - c.factor);
    }
    // Shown inverted, the level moves the other way; 8-bit images move one for one.
    WindowTree tree;
    AImage* image = tree.AddBare();
    image->bitsstored = 8;
    image->winlevMin = 10;
    image->winlevMax = 100;
    tree.series->InvertState = 1;
    int low = 0, high = 0;
    ASSERT_TRUE(image->GetWindowDragScale(low, high, 3, 0));
    EXPECT_EQ(low, 13);
    EXPECT_EQ(high, 103);
    AImage orphan;
    EXPECT_FALSE(orphan.GetWindowDragScale(low, high, 1, 1));
}

TEST_F(AImageWindowTest, MiddleClickOnCtTakesTheRangeOfTheValue)
{
    int width = 0, center = 0;
    AImage::GetCTWindowForValue(500, width, center);
    EXPECT_EQ(width, 1500);
    EXPECT_EQ(center, 750);
    AImage::GetCTWindowForValue(5000, width, center);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(center, 50);
    AImage::GetCTWindowForValue(-150, width, center);  // the upper bound belongs to the next range
    EXPECT_EQ(width, 400);
    EXPECT_EQ(center, 50);

    // A real read-out: a 64 x 64 CT image whose left half is 500 and right half 0.
    std::vector<int> values(64 * 64);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (i % 64) < 32 ? 500 : 0;
    WindowTree tree;
    AImage* image = tree.Add(MakeWordImage(dir_ / "ct.dcm", 64, values, 16, true));
    ASSERT_TRUE(image);
    image->isCT = 1;
    int low = 0, high = 0;
    ASSERT_TRUE(image->GetWindowAroundPoint(low, high, 5, 5));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1500);
    EXPECT_EQ(image->regionStats.valueAtPoint, 500);
    // A 32 x 32 box on the edge between the halves: 512 samples of each value.
    ASSERT_TRUE(image->ComputeRegionStatistics(32, 5));
    EXPECT_EQ(image->regionStats.valueAtPoint, 0);
    EXPECT_EQ(image->regionStats.count, 1024);
    EXPECT_DOUBLE_EQ(image->regionStats.mean, 250.0);
    EXPECT_EQ(image->regionStats.lowest, 0);
    EXPECT_EQ(image->regionStats.highest, 500);
    EXPECT_NEAR(image->regionStats.deviation, 250.12, 0.01);
    ASSERT_TRUE(image->GetWindowAroundPoint(low, high, 32, 5));
    EXPECT_EQ(low, -20);  // 0 lies in -30..90: width 100, centre 30
    EXPECT_EQ(high, 80);
    EXPECT_FALSE(image->ComputeRegionStatistics(200, 200));
}

TEST_F(AImageWindowTest, PointReadOutsStayInsideTheImage)
{
    std::vector<int> values(32 * 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i);
    WindowTree tree;
    AImage* image = tree.Add(MakeWordImage(dir_ / "ramp.dcm", 32, values));
    ASSERT_TRUE(image);
    int value = 0;
    EXPECT_TRUE(image->GetPixelValue(3, 2, value));
    EXPECT_EQ(value, 67);
    EXPECT_FALSE(image->GetPixelValue(0, -1, value));
    EXPECT_FALSE(image->GetPixelValue(0, 32, value));
    EXPECT_FALSE(image->GetPixelValue(32, 0, value));
    EXPECT_TRUE(image->GetPixelValue(31, 31, value));
    EXPECT_EQ(value, 1023);
}

TEST_F(AImageWindowTest, LookupTableOfSignedCtAndOfPaletteDisplays)
{
    std::vector<int> values(32 * 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = -1024 + static_cast<int>(i) * 3;
    WindowTree tree;
    tree.study->Modality = "CT";
    AImage* image = tree.Add(MakeWordImage(dir_ / "signed.dcm", 32, values, 16, true, [](DcmDataset& data) {
        data.putAndInsertString(DCM_WindowCenter, "-600");
        data.putAndInsertString(DCM_WindowWidth, "1000");
    }));
    ASSERT_TRUE(image);
    const std::unique_ptr<std::uint8_t[]> lut = image->MakeDisplayBuffer(32);
    ASSERT_TRUE(lut);
    EXPECT_EQ(image->winlevMin, -1100);
    EXPECT_EQ(image->winlevMax, -100);
    // -1000 sits at entry 64536: (-1000 + 1100) * 256 / 1000 = 25.6.
    EXPECT_EQ(lut[64536], 25);
    EXPECT_EQ(lut[65535], 255);  // -1 is above the window
    EXPECT_EQ(lut[32768], 0);    // -32768
    EXPECT_EQ(lut[1000], 255);

    // Inverted through the series state, and remapped for a palette display.
    image->ToggleSeriesInvert();
    EXPECT_EQ(tree.series->InvertState, 1);
    const std::unique_ptr<std::uint8_t[]> inverted = image->MakeDisplayBuffer(8);
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted[65535], 20);   // 255 - 255 = 0 becomes 20
    EXPECT_EQ(inverted[32768], 245);  // 255 becomes 245
    for (int i = 0; i < 65536; ++i) {
        ASSERT_GE(inverted[static_cast<std::size_t>(i)], 20);
        ASSERT_LE(inverted[static_cast<std::size_t>(i)], 245);
    }
    image->ToggleSeriesInvert();
    EXPECT_EQ(tree.series->InvertState, 0);

    // The sigmoid curve passes the centre at half height.
    image->ToggleSeriesSigmoid();
    EXPECT_EQ(tree.series->SigmoidState, 1);
    const std::unique_ptr<std::uint8_t[]> sigmoid = image->MakeDisplayBuffer(32);
    EXPECT_EQ(sigmoid[static_cast<std::size_t>(-600 & 0xFFFF)], 127);

    AImage orphan;
    EXPECT_FALSE(orphan.MakeDisplayBuffer(32));
}

TEST_F(AImageWindowTest, EveryEntryOfTheWideLookupTableIsOnTheRamp)
{
    // Each window against every one of the 65 536 entries: 0 below `low`, 255 from low + width
    // (width at least 10), the ramp (v - low) * 256 / width in between, the padding value black,
    // then the inversion.
    struct Case {
        int low, high;
        bool isSigned, inverted;
        int padding;
        const char* name;
    };
    const Case cases[] = {
        {500, 2500, false, false, 0, "inside the range"},
        {500, 2500, false, true, 0, "inverted"},
        {-1100, -100, true, false, 0, "signed"},
        {-40000, 40000, true, false, 0, "wider than the signed range"},
        {-100, 70000, false, true, 0, "wider than the unsigned range"},
        {65530, 65600, false, false, 0, "the ramp runs past the last entry"},
        {-5, 3, false, false, 0, "narrower than 10"},
        {70000, 80000, false, false, 0, "above every value"},
        {-70000, -60000, true, true, 0, "below every value"},
        {100, 900, false, false, 400, "padding inside the window"},
        {100, 900, false, true, 3000, "padding above the window, inverted"},
        {-1000, 1000, true, false, -2000, "signed padding"},
        {100, 900, false, false, -5, "padding outside the table"},
    };
    WindowTree tree;
    tree.study->Modality = "MR";  // keeps the image's own window
    AImage* image = tree.AddBare();
    image->bitsallocated = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image->issigned = c.isSigned ? 1 : 0;
        image->isinvertcontrast = c.inverted ? 1 : 0;
        image->padding = c.padding;
        image->windowMode = 0;
        image->winlevMin = c.low;
        image->winlevMax = c.high;
        const std::unique_ptr<std::uint8_t[]> lut = image->MakeDisplayBuffer(32);
        ASSERT_TRUE(lut);
        const double w = std::max(c.high - c.low, 10);
        const int first = c.isSigned ? -32768 : 0;
        for (int v = first; v < first + 65536; ++v) {
            double y = c.padding != 0 && v == c.padding ? 0.0 : std::clamp((v - c.low) * 256.0 / w, 0.0, 255.0);
            if (c.inverted)
                y = 255.0 - y;
            ASSERT_EQ(lut[static_cast<std::size_t>(v & 0xFFFF)], static_cast<int>(y)) << v;
        }
    }
}

TEST_F(AImageWindowTest, DisplayRowsArePaddedToFourPixels)
{
    // An 8-bit grey image 5 pixels wide: the rows take 8 pixels, the 3 extra ones stay 0.
    imgtest::SyntheticImage synthetic;
    synthetic.columns = 5;
    synthetic.rows = 3;
    synthetic.pixels = {0, 64, 128, 192, 255, 0, 64, 128, 192, 255, 0, 64, 128, 192, 255};
    imgtest::WriteSyntheticImage(dir_ / "narrow.dcm", synthetic);
    WindowTree tree;
    AImage* image = tree.Add(imgtest::OpenImage(dir_ / "narrow.dcm"));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->LoadPixelData());
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        std::vector<std::uint8_t> buffer;
        const QImage bitmap = image->CreateDisplayBitmap(depth, buffer);
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_EQ(bitmap.width(), 8);
        EXPECT_EQ(bitmap.height(), 4);
        EXPECT_EQ(image->DisplayRowBytes(depth), 8 * depth / 8);
        const int p = depth / 8;
        for (int row = 0; row < 3; ++row)
            for (int x = 5; x < 8; ++x)
                for (int k = 0; k < std::min(p, 3); ++k)
                    EXPECT_EQ(buffer[static_cast<std::size_t>(row * 8 * p + x * p + k)], 0);
        // Full range 0..255 on 8 bits: 0 stays black, 255 white (20 and 245 on a palette).
        EXPECT_EQ(qGray(bitmap.pixel(0, 0)), depth == 8 ? 20 : 0);
        EXPECT_EQ(qGray(bitmap.pixel(4, 2)), depth == 8 ? 254 : 255);
    }
    EXPECT_EQ(image->winlevMin, 0);
    EXPECT_EQ(image->winlevMax, 255);
}

TEST_F(AImageWindowTest, RecommendedWindowsAreFoundAndSelected)
{
    AImage image;
    image.recommendedWindows = {{80, 40, "Recommended BRAIN (80,40)"}, {2000, 400, "Recommended BONE (2000,400)"}};
    EXPECT_EQ(image.FindRecommendedWindowByName("bone"), 1);
    EXPECT_EQ(image.FindRecommendedWindowByName("LUNG"), -1);
    EXPECT_TRUE(image.SelectRecommendedWindowByName("brain"));
    EXPECT_EQ(image.defwindow, 80);
    EXPECT_EQ(image.FindRecommendedWindow(), 0);
    EXPECT_FALSE(image.SelectRecommendedWindow(5));
    EXPECT_EQ(image.selectedRecommended, 5);
    EXPECT_EQ(image.defwindow, 80);
}

TEST_F(AImageWindowTest, ARecommendedTypeIsSelectedOnEveryImageOfTheSeries)
{
    WindowTree tree;
    tree.study->Modality = "CT";
    AImage* first = tree.AddBare();
    AImage* second = tree.AddBare();
    for (AImage* image : {first, second})
        image->recommendedWindows = {{80, 40, "Recommended BRAIN (80,40)"}, {2000, 400, "Recommended BONE (2000,400)"}};
    first->LevelsSetRecommendedType(1);
    EXPECT_EQ(second->selectedRecommended, 1);
    EXPECT_EQ(second->defwindow, 2000);
    EXPECT_EQ(tree.series->WindowLow, -600);
    EXPECT_EQ(tree.series->WindowHigh, 1400);
    EXPECT_EQ(tree.series->WindowMode, 2);
    EXPECT_EQ(first->windowMode, 0);
    int low = 0, high = 0;
    ASSERT_TRUE(second->GetEffectiveWindow(low, high));
    EXPECT_EQ(low, -600);
    EXPECT_EQ(high, 1400);
}
