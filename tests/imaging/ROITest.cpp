#include "imaging/ROI.h"

#include "imaging/AImage.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small grey image made here with the toolkit, its pixels loaded.
std::unique_ptr<AImage> LoadSynthetic(const vqtest::TempDir& dir, const std::string& name,
                                      const imgtest::SyntheticImage& synthetic)
{
    const fs::path file = dir / name;
    imgtest::WriteSyntheticImage(file, synthetic);
    auto image = imgtest::OpenImage(file);
    if (image && !image->LoadPixelData())
        image.reset();
    return image;
}

std::vector<std::uint8_t> Bytes16(const std::vector<int>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto raw = static_cast<std::uint16_t>(values[i]);
        std::memcpy(&bytes[2 * i], &raw, 2);
    }
    return bytes;
}

struct Expected {
    bool result;
    int count;
    double mean;
    double deviation;
    int minimum;
    int maximum;
    double area;
};

void ExpectStatistics(CROI& roi, const Expected& e)
{
    EXPECT_EQ(roi.ComputeStatistics(), e.result);
    EXPECT_EQ(roi.count, e.count);
    EXPECT_NEAR(roi.mean, e.mean, 1e-9);
    EXPECT_NEAR(roi.standardDeviation, e.deviation, 1e-9);
    EXPECT_EQ(roi.minimum, e.minimum);
    EXPECT_EQ(roi.maximum, e.maximum);
    EXPECT_NEAR(roi.area, e.area, 1e-9);
}

}  // namespace

TEST(ROITest, ExtremesPaddingAndReadFailures)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    const auto grey8 = [](std::vector<std::uint8_t> pixels, std::function<void(DcmDataset&)> extra = nullptr) {
        imgtest::SyntheticImage s;
        s.rows = 3;
        s.columns = 3;
        s.pixels = std::move(pixels);
        s.extra = std::move(extra);
        return s;
    };
    const struct {
        const char* what;
        imgtest::SyntheticImage image;
        MarkRect rect;
        Expected expected;
    } cases[] = {
        // 0 and 255 are the limits of 8 unsigned bits: n 4, mean 25, SD sqrt(500 / 3).
        {"limits left out",
         grey8({0, 10, 20, 30, 40, 255, 1, 2, 3}),
         {0, 0, 3, 2},
         {true, 4, 25, std::sqrt(500.0 / 3), 10, 40, 6}},
        {"three values are too few", grey8({0, 10, 20, 30, 40, 255, 1, 2, 3}), {0, 2, 3, 3}, {false, 3, 0, 0, 0, 0, 3}},
        {"padding counts as 0",
         grey8({50, 10, 20, 30, 40, 50, 0, 0, 0},
               [](DcmDataset& d) { d.putAndInsertUint16(DCM_PixelPaddingValue, 50); }),
         {0, 0, 3, 2},
         {true, 4, 25, std::sqrt(500.0 / 3), 10, 40, 6}},
        {"area in square millimetres",
         grey8({0, 10, 20, 30, 40, 255, 1, 2, 3},
               [](DcmDataset& d) { d.putAndInsertString(DCM_PixelSpacing, "0.5\\0.25"); }),
         {0, 0, 3, 2},
         {true, 4, 25, std::sqrt(500.0 / 3), 10, 40, 0.75}},
        // Stored values times the slope at 8 bits: 20, 40, 60, 80, 200.
        {"slope of an 8-bit image",
         grey8({0, 10, 20, 30, 40, 100, 0, 0, 0}, [](DcmDataset& d) { d.putAndInsertString(DCM_RescaleSlope, "2"); }),
         {0, 0, 3, 2},
         {true, 5, 80, std::sqrt(20000.0 / 4), 20, 200, 6}},
        // The column left of the image cannot be read; the other points still count.
        {"beyond the image",
         grey8({0, 10, 20, 30, 40, 255, 1, 2, 3}),
         {-1, 0, 3, 2},
         {false, 4, 25, std::sqrt(500.0 / 3), 10, 40, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = LoadSynthetic(dir, std::string(c.what) + ".dcm", c.image);
        ASSERT_TRUE(image);
        CROI roi(image.get());
        roi.SetRectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        ExpectStatistics(roi, c.expected);
    }

    // Signed 16 bits: -32768 and 32767 are left out, -32767 and 32766 count.
    imgtest::SyntheticImage s16;
    s16.rows = 2;
    s16.columns = 3;
    s16.bitsAllocated = s16.bitsStored = 16;
    s16.highBit = 15;
    s16.pixelRepresentation = 1;
    s16.pixels = Bytes16({-32768, -32767, 32766, 32767, 0, 100});
    auto signedImage = LoadSynthetic(dir, "signed.dcm", s16);
    ASSERT_TRUE(signedImage);
    CROI roi(signedImage.get());
    roi.SetRectangle(0, 0, 3, 2);
    const double mean = 99.0 / 4;
    const double squares =
        std::pow(-32767 - mean, 2) + std::pow(32766 - mean, 2) + std::pow(0 - mean, 2) + std::pow(100 - mean, 2);
    ExpectStatistics(roi, {true, 4, mean, std::sqrt(squares / 3), -32767, 32766, 6});
}

TEST(ROITest, NothingToComputeLeavesTheStatistics)
{
    CROI none(nullptr);
    none.SetRectangle(0, 0, 2, 2);
    EXPECT_FALSE(none.ComputeStatistics());
    EXPECT_FALSE(none.ctFlag);

    AImage unread;  // no Bits Stored yet
    unread.isCT = 1;
    CROI roi(&unread);
    EXPECT_TRUE(roi.ctFlag);
    roi.SetRectangle(0, 0, 2, 2);
    roi.mean = 7;
    EXPECT_FALSE(roi.ComputeStatistics());
    EXPECT_EQ(roi.mean, 7);
    EXPECT_EQ(roi.area, 0);

    unread.isLocalizer = 1;
    EXPECT_FALSE(CROI(&unread).ctFlag);
}

namespace {

// The rescaled values of a grey 16-bit file, read with the toolkit.
struct ReferenceImage {
    int width = 0;
    int height = 0;
    double rowSpacing = 0;
    double columnSpacing = 0;
    std::vector<int> values;
};

ReferenceImage ReadReference(const fs::path& file)
{
    ReferenceImage ref;
    DcmFileFormat format;
    EXPECT_TRUE(format.loadFile(file.c_str()).good());
    DcmDataset* data = format.getDataset();
    Uint16 rows = 0, columns = 0, representation = 0;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->findAndGetUint16(DCM_PixelRepresentation, representation);
    Float64 slope = 1, intercept = 0;
    if (data->findAndGetFloat64(DCM_RescaleSlope, slope).bad())
        slope = 1;
    data->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    data->findAndGetFloat64(DCM_PixelSpacing, ref.rowSpacing, 0);
    data->findAndGetFloat64(DCM_PixelSpacing, ref.columnSpacing, 1);
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    EXPECT_TRUE(data->findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
    ref.width = columns;
    ref.height = rows;
    for (unsigned long i = 0; i < count && i < static_cast<unsigned long>(rows) * columns; ++i) {
        const double stored = representation != 0 ? static_cast<Sint16>(pixels[i]) : pixels[i];
        ref.values.push_back(static_cast<int>(stored * slope + intercept));
    }
    return ref;
}

// The statistics over the pixels whose centre lies inside, computed straight from the values.
Expected ReferenceStatistics(const ReferenceImage& ref, const std::function<bool(double, double)>& inside)
{
    std::vector<int> counted;
    int pixels = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            if (inside(x + 0.5, y + 0.5)) {
                ++pixels;
                const int v = ref.values[static_cast<std::size_t>(y) * ref.width + x];
                if (v > -32768 && v < 32767)
                    counted.push_back(v);
            }
    Expected e{true, static_cast<int>(counted.size()), 0, 0, 0, 0, pixels * ref.rowSpacing * ref.columnSpacing};
    double sum = 0;
    for (int v : counted)
        sum += v;
    e.mean = sum / counted.size();
    double squares = 0;
    for (int v : counted)
        squares += (v - e.mean) * (v - e.mean);
    e.deviation = std::sqrt(squares / (counted.size() - 1));
    e.minimum = *std::min_element(counted.begin(), counted.end());
    e.maximum = *std::max_element(counted.begin(), counted.end());
    return e;
}

bool InPolygon(const std::vector<MarkPoint>& polygon, double px, double py)
{
    int crossings = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const MarkPoint a = polygon[i];
        const MarkPoint b = polygon[(i + 1) % polygon.size()];
        if ((a.y > py) == (b.y > py))
            continue;
        const double x = a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x);
        if (x > px)
            ++crossings;
    }
    return crossings % 2 == 1;
}

}  // namespace

TEST(ROITest, RectangleEllipseAndPolygonOnFilesMatchTheToolkitsValues)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* file;
        MarkRect rect;
        MarkRect ellipse;
        std::vector<MarkPoint> polygon;
    } cases[] = {
        {"MR_small.dcm", {5, 7, 40, 30}, {10, 12, 51, 45}, {{3, 4}, {50, 10}, {60, 55}, {20, 62}, {8, 30}}},
        {"dicomdir/98892001/CT2N/6293", {2, 3, 12, 14}, {1, 1, 15, 13}, {{0, 0}, {15, 3}, {12, 16}, {2, 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = vqtest::TestDataDir() / c.file;
        const ReferenceImage ref = ReadReference(file);
        ASSERT_GT(ref.rowSpacing, 0);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->LoadPixelData());

        CROI rectangle(image.get());
        rectangle.SetRectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        ExpectStatistics(rectangle, ReferenceStatistics(ref, [&](double x, double y) {
                             return x > c.rect.left && x < c.rect.right && y > c.rect.top && y < c.rect.bottom;
                         }));

        CROI ellipse(image.get());
        const MarkRect& e = c.ellipse;
        ellipse.SetEllipse(e.left, e.top, e.right, e.bottom);
        ExpectStatistics(ellipse, ReferenceStatistics(ref, [&](double x, double y) {
                             const double a = (e.right - e.left) / 2.0, b = (e.bottom - e.top) / 2.0;
                             const double dx = (x - (e.left + a)) / a, dy = (y - (e.top + b)) / b;
                             return dx * dx + dy * dy <= 1;
                         }));

        CROI polygon(image.get());
        polygon.SetPolygon(c.polygon);
        ExpectStatistics(polygon,
                         ReferenceStatistics(ref, [&](double x, double y) { return InPolygon(c.polygon, x, y); }));
    }
}
