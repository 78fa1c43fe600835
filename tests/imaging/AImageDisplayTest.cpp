// The window in force and the screen pixels of real files, checked against the toolkit's own
// renderers (dcmj2pnm, dcml2pnm) and OpenJPEG's samples.

#include "imaging/AImage.h"

#include "foundation/StringUtils.h"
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
using Bytes = std::vector<std::uint8_t>;

namespace {

// An image with the patient, study and series it needs for a window.
struct ImageInTree {
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AImage* image = nullptr;
};

std::unique_ptr<ImageInTree> OpenInTree(const fs::path& file)
{
    auto opened = imgtest::OpenImage(file);
    if (!opened)
        return nullptr;
    auto tree = std::make_unique<ImageInTree>();
    tree->study = tree->patient.AddStudy(std::make_unique<AStudy>());
    tree->series = tree->study->AddSeries(std::make_unique<ASeries>());
    tree->image = tree->series->AddImage(std::move(opened));
    return tree;
}

bool IsJpegLs(const fs::path& file)
{
    const std::string name = file.filename().string();
    return name == "MR_small_jpeg_ls_lossless.dcm" || name == "JLSN_RGB_ILV0.dcm";
}

bool IsJpeg2000(const fs::path& file)
{
    const std::string name = file.filename().string();
    return name == "MR_small_jp2klossless.dcm" || name == "JPEG2000.dcm" || name == "GDCMJ2K_TextGBR.dcm" ||
           name == "693_J2KR.dcm" || name == "RG1_J2KI.dcm";
}

// The toolkit's rendering of frame 1, with the window given (grey) or none (colour).
bool ToolkitRendering(const fs::path& file, const fs::path& folder, const std::vector<std::string>& window,
                      imgtest::Pnm& out)
{
    const fs::path output = folder / "toolkit.pnm";
    std::vector<std::string> argv{IsJpegLs(file) ? "dcml2pnm" : "dcmj2pnm", "--no-overlays"};
    argv.insert(argv.end(), window.begin(), window.end());
    argv.push_back(file.string());
    argv.push_back(output.string());
    return imgtest::Run(argv) == 0 && imgtest::ReadPnm(output, out);
}

// The channel k (0 blue, 1 green, 2 red) of pixel (x, y) of a depth-32 display buffer.
int DisplayChannel(const AImage& image, const Bytes& buffer, int x, int y, int k)
{
    return buffer[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.DisplayRowBytes(32)) +
                  4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(k)];
}

// The 1 % tails of the values strictly inside the stored range, computed straight from the
// decoded samples.
void PercentileWindow(const AImage& image, int& low, int& high)
{
    int lo = 0, hi = 0, offset = 0;
    ASSERT_TRUE(image.GetStoredValueLimits(lo, hi, offset));
    std::vector<long long> counts(65536, 0);
    const std::uint64_t n = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    long long total = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint16_t raw;
        std::memcpy(&raw, image.GetPixels() + 2 * i, 2);
        const int v = image.issigned ? static_cast<std::int16_t>(raw) : raw;
        if (v <= lo || v >= hi || (image.padding != 0 && v == image.padding))
            continue;
        ++counts[static_cast<std::size_t>(v + offset)];
        ++total;
    }
    const long long tail = total / 100;
    long long sum = 0;
    for (int v = lo + 1; v < hi; ++v)
        if ((sum += counts[static_cast<std::size_t>(v + offset)]) >= tail) {
            low = v;
            break;
        }
    sum = 0;
    for (int v = hi - 1; v > lo; --v)
        if ((sum += counts[static_cast<std::size_t>(v + offset)]) >= tail) {
            high = v;
            break;
        }
}

class AImageDisplayFileTest : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(AImageDisplayFileTest, RendersAsTheToolkitRendersIt)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / GetParam();
    auto tree = OpenInTree(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(image.LoadPixelData());
    Bytes buffer;
    const QImage bitmap = image.CreateDisplayBitmap(32, buffer);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.width() % 4, 0);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    ASSERT_EQ(static_cast<const void*>(bitmap.constBits()), static_cast<const void*>(buffer.data()));
    vqtest::TempDir dir;
    const bool isColour = image.sampsperpix == 3;
    // A file the tools read differently from its dataset is rendered from its uncompressed twin.
    const std::string twin = imgtest::UncompressedTwin(GetParam());
    const fs::path rendered = twin.empty() ? file : vqtest::TestDataDir() / twin;

    if (IsJpeg2000(file) && twin.empty()) {
        // OpenJPEG's samples through the same table give the same screen pixels.
        const int components = isColour ? 3 : 1;
        const int bytes = isColour ? 1 : 2;
        Bytes samples;
        ASSERT_TRUE(imgtest::OpenJpegDecode(file, dir.path(), components, bytes, samples));
        const std::unique_ptr<std::uint8_t[]> lut = image.MakeDisplayBuffer(32);
        ASSERT_TRUE(lut);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < components; ++c) {
                    const std::size_t s = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                           static_cast<std::size_t>(x)) *
                                              static_cast<std::size_t>(components) +
                                          static_cast<std::size_t>(c);
                    int index = samples[s * static_cast<std::size_t>(bytes)];
                    if (bytes == 2)
                        index |= samples[s * 2 + 1] << 8;
                    const int k = isColour ? 2 - c : 0;
                    ASSERT_EQ(DisplayChannel(image, buffer, x, y, k), lut[static_cast<std::size_t>(index)])
                        << x << "," << y;
                }
        return;
    }

    imgtest::Pnm expected;
    if (isColour) {
        ASSERT_TRUE(ToolkitRendering(rendered, dir.path(), {}, expected));
        ASSERT_EQ(expected.channels, 3);
    } else {
        int low = image.winlevMin, high = image.winlevMax;
        if (image.isCT && image.isLocalizer) {
            // A CT localizer never takes the window of its file (the dicomdir scouts have 50/500).
            EXPECT_TRUE(image.ignoreFileWindowAlways);
        }
        std::vector<std::string> window;
        if (image.defwindow >= 8 && !image.ignoreFileWindowAlways) {
            EXPECT_EQ(low, image.deflevel - image.defwindow / 2);
            window = {"+Ww", std::to_string(image.deflevel), std::to_string(image.defwindow)};
        } else {
            // No window in the file (or one that is ignored): ours is the 1 % tails of the
            // histogram; 8-bit images take their full range, localizers the peak rule.
            if (image.bitsallocated > 8 && !image.isLocalizer) {
                int percentileLow = 0, percentileHigh = 0;
                PercentileWindow(image, percentileLow, percentileHigh);
                EXPECT_EQ(low, percentileLow);
                EXPECT_EQ(high, percentileHigh);
            } else if (image.bitsallocated <= 8) {
                EXPECT_EQ(low, 0);
                EXPECT_EQ(high, 255);
            }
            window = {"+Ww", StrFormat("%.1f", (low + high) / 2.0), std::to_string(high - low)};
        }
        ASSERT_TRUE(ToolkitRendering(rendered, dir.path(), window, expected));
        ASSERT_EQ(expected.channels, 1);
    }
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    // Our ramp rises 256 / W per value from L, the toolkit's 255 / (w - 1) from c - 0.5 - (w - 1) / 2:
    // at the far end of a narrow window they part by up to one more step of ours.
    const int windowWidth = std::max(image.winlevMax - image.winlevMin, 1);
    const int tolerance = isColour ? 2 : 1 + (windowWidth < 256 ? 256 / windowWidth : 0);
    int largest = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < expected.channels; ++c) {
                const int want = expected.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                static_cast<std::size_t>(x)) *
                                                   static_cast<std::size_t>(expected.channels) +
                                               static_cast<std::size_t>(c)];
                const int k = isColour ? 2 - c : 0;
                largest = std::max(largest, std::abs(DisplayChannel(image, buffer, x, y, k) - want));
                if (!isColour) {
                    EXPECT_EQ(DisplayChannel(image, buffer, x, y, 1), DisplayChannel(image, buffer, x, y, 0));
                    EXPECT_EQ(DisplayChannel(image, buffer, x, y, 2), DisplayChannel(image, buffer, x, y, 0));
                }
            }
    EXPECT_LE(largest, tolerance) << "window " << image.winlevMin << ".." << image.winlevMax;
}

INSTANTIATE_TEST_SUITE_P(TestData, AImageDisplayFileTest, ::testing::ValuesIn(imgtest::ImageFiles()),
                         imgtest::FileTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AImageDisplayFileTest);

// The renderings above cover enough grey and colour images, windows of our own and CT
// localizers (as the images are once their pixels are loaded).
TEST(AImageDisplayTest, TheTestFilesCoverGreyColourAutomaticWindowsAndLocalizers)
{
    VQ_REQUIRE_TESTDATA();
    int grey = 0, colour = 0, automatic = 0, localizers = 0;
    for (const std::string& name : imgtest::ImageFiles()) {
        const fs::path file = vqtest::TestDataDir() / name;
        SCOPED_TRACE(name);
        auto tree = OpenInTree(file);
        ASSERT_TRUE(tree);
        AImage& image = *tree->image;
        // A palette image is a colour one once its pixels are loaded.
        ASSERT_TRUE(image.LoadPixelData());
        if (IsJpeg2000(file))
            continue;
        if (image.sampsperpix == 3) {
            ++colour;
            continue;
        }
        ++grey;
        if (image.isCT && image.isLocalizer)
            ++localizers;
        if (!(image.defwindow >= 8 && !image.ignoreFileWindowAlways))
            ++automatic;
    }
    EXPECT_GE(grey, 40);
    EXPECT_GE(colour, 6);
    EXPECT_GE(automatic, 5);
    EXPECT_EQ(localizers, 2);
}

namespace {

// The largest difference between the grey screen pixels of an image and dcmj2pnm's rendering
// with the window given; -1 when either could not be made.
int LargestGreyDifference(AImage& image, const fs::path& file, const std::vector<std::string>& window)
{
    Bytes buffer;
    if (!image.LoadPixelData() || image.CreateDisplayBitmap(32, buffer).isNull())
        return -1;
    vqtest::TempDir dir;
    imgtest::Pnm expected;
    if (!ToolkitRendering(file, dir.path(), window, expected) || expected.channels != 1 ||
        expected.width != image.width || expected.height != image.height)
        return -1;
    int largest = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            largest = std::max(largest, std::abs(DisplayChannel(image, buffer, x, y, 0) -
                                                 expected.data[static_cast<std::size_t>(y * image.width + x)]));
    return largest;
}

}  // namespace

// Made here with the toolkit: a 12-bit image whose Modality LUT Sequence maps stored value v to
// v x v / 256 (the file's slope and intercept, which the table replaces, would give 2v - 1000).
TEST(AImageDisplayTest, AModalityLutSequenceGivesTheTablesValues)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    synthetic.rows = synthetic.columns = 32;
    synthetic.bitsAllocated = 16;
    synthetic.bitsStored = 12;
    synthetic.highBit = 11;
    std::vector<std::uint16_t> stored(32 * 32);
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint16_t>((i * 4) % 4096);
    synthetic.pixels.resize(stored.size() * 2);
    std::memcpy(synthetic.pixels.data(), stored.data(), synthetic.pixels.size());
    std::vector<Uint16> table(4096);
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = static_cast<Uint16>(v * v / 256);
    synthetic.extra = [&](DcmDataset& data) {
        data.putAndInsertString(DCM_RescaleSlope, "2");
        data.putAndInsertString(DCM_RescaleIntercept, "-1000");
        DcmItem* item = nullptr;
        ASSERT_TRUE(data.findOrCreateSequenceItem(DCM_ModalityLUTSequence, item, 0).good());
        imgtest::PutTableDescriptor(*item, DCM_LUTDescriptor, 4096, 0, 16);
        item->putAndInsertString(DCM_ModalityLUTType, "US");
        item->putAndInsertUint16Array(DCM_LUTData, table.data(), table.size());
    };
    const fs::path file = dir / "modality-lut.dcm";
    imgtest::WriteSyntheticImage(file, synthetic);

    auto tree = OpenInTree(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(image.LoadPixelData());
    for (int y = 0; y < 32; y += 3)
        for (int x = 0; x < 32; x += 5) {
            int value = -1;
            ASSERT_TRUE(image.GetPixelValue(x, y, value));
            EXPECT_EQ(value, table[stored[static_cast<std::size_t>(y * 32 + x)]]) << x << "," << y;
        }
    EXPECT_EQ(image.issigned, 0);
    // The display: the window in force over the table's values, as dcmj2pnm renders them.
    Bytes buffer;
    ASSERT_FALSE(image.CreateDisplayBitmap(32, buffer).isNull());
    const int low = image.winlevMin, high = image.winlevMax;
    EXPECT_GT(high, 40000) << "the window spans the table's values, not the stored ones";
    const int difference =
        LargestGreyDifference(image, file, {"+Ww", StrFormat("%.1f", (low + high) / 2.0), std::to_string(high - low)});
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
}

// Made here with the toolkit: signed 8-bit samples -128 .. 127 (and again), shown over their
// whole range as dcmj2pnm shows them.
TEST(AImageDisplayTest, SignedBytesDisplayAsDcmj2pnmShowsThem)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    synthetic.rows = synthetic.columns = 32;
    synthetic.pixelRepresentation = 1;
    const fs::path file = dir / "signed8.dcm";
    imgtest::WriteSyntheticImage(file, synthetic);
    auto tree = OpenInTree(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(image.LoadPixelData());
    int value = 0;
    ASSERT_TRUE(image.GetPixelValue(0, 4, value));  // byte 128
    EXPECT_EQ(value, -128);
    const int difference = LargestGreyDifference(image, file, {});
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
    EXPECT_EQ(image.winlevMin, -128);
    EXPECT_EQ(image.winlevMax, 127);
}

// A large image's rows are filled in bands on several threads: the result is the row-by-row
// conversion of every row (grey 16-bit and 8-bit at depth 32, colour at depth 24), no row missed.
TEST(AImageDisplayBandsTest, ALargeImageFillsLikeItsRowsOneByOne)
{
    struct Case {
        int bitsAllocated;
        int samples;
        int depth;
    };
    for (const Case c : {Case{16, 1, 32}, Case{8, 3, 24}, Case{8, 1, 32}}) {
        SCOPED_TRACE(std::to_string(c.bitsAllocated) + " bits, " + std::to_string(c.samples) + " samples, depth " +
                     std::to_string(c.depth));
        vqtest::TempDir dir;
        imgtest::SyntheticImage synthetic;
        synthetic.columns = 1023;  // rows padded in the display buffer
        synthetic.rows = 601;
        synthetic.samplesPerPixel = c.samples;
        synthetic.photometric = c.samples == 3 ? "RGB" : "MONOCHROME2";
        synthetic.bitsAllocated = c.bitsAllocated;
        synthetic.bitsStored = synthetic.highBit = c.bitsAllocated == 16 ? 12 : 8;
        synthetic.highBit -= 1;
        const fs::path file = dir / "large.dcm";
        imgtest::WriteSyntheticImage(file, synthetic);
        auto tree = OpenInTree(file);
        ASSERT_TRUE(tree);
        AImage& image = *tree->image;
        ASSERT_TRUE(image.LoadPixelData());
        const std::unique_ptr<std::uint8_t[]> lut = image.MakeDisplayBuffer(c.depth);
        ASSERT_TRUE(lut);
        const std::size_t rowBytes = static_cast<std::size_t>(image.DisplayRowBytes(c.depth));
        Bytes filled(rowBytes * static_cast<std::size_t>(image.height), 0xAB);
        ASSERT_TRUE(image.FillDisplayBits(filled.data(), lut.get(), c.depth));
        Bytes expected = filled;  // keeps the padding as the fill left it
        const std::size_t sourceRow = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(c.samples) *
                                      static_cast<std::size_t>(c.bitsAllocated / 8);
        for (int row = 0; row < image.height; ++row)
            ASSERT_EQ(image.ConvertRowToDisplay(image.GetPixels() + static_cast<std::size_t>(row) * sourceRow,
                                                expected.data() + static_cast<std::size_t>(row) * rowBytes, image.width,
                                                lut.get(), c.depth),
                      image.width);
        EXPECT_TRUE(filled == expected);
    }
}
