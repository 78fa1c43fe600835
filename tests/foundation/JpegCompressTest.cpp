// JPEG compression and decoding on libjpeg, checked with the toolkit's JPEG reader (img2dcm,
// dcmj2pnm) and Qt's JPEG writer as independent ends; thumbnails of a real file.

#include "foundation/JpegCompress.h"

#include "foundation/ObjID.h"
#include "foundation/Thumbnails.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Gradient(int width, int height, int components)
{
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                 static_cast<std::size_t>(components));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                           static_cast<std::size_t>(components) +
                       static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>((x * 255 / std::max(width - 1, 1) + c * 60 + y * 2) % 256);
    return pixels;
}

int RunTool(const std::vector<std::string>& argv)
{
    return vqtest::RunToolToFile(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), "/dev/null");
}

// The quantisation table segments (DQT) of a JPEG stream.
Bytes QuantisationTables(const Bytes& jpeg)
{
    Bytes tables;
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const int marker = jpeg[i + 1];
        const std::size_t length = (static_cast<std::size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
        if (marker == 0xDB)
            tables.insert(tables.end(), jpeg.begin() + static_cast<long>(i) + 4,
                          jpeg.begin() + static_cast<long>(i + 2 + length));
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return tables;
}

}  // namespace

TEST(JpegCompressTest, RefusedInputsGiveNothing)
{
    const Bytes pixels = Gradient(8, 8, 3);
    struct Case {
        const char* what;
        int width, height, components, maximum;
    };
    const Case cases[] = {{"width 0", 0, 8, 3, 255},     {"height 0", 8, 0, 3, 255},
                          {"maximum 0", 8, 8, 3, 0},     {"2 components", 8, 8, 2, 255},
                          {"maximum 256", 8, 8, 3, 256}, {"maximum 4095", 8, 8, 1, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out{1, 2, 3};
        EXPECT_EQ(jpegCompress(pixels.data(), out, c.width, c.height, c.components, c.maximum, 90), 0u);
        EXPECT_TRUE(out.empty());
    }
    Bytes out;
    EXPECT_EQ(jpegCompress(nullptr, out, 8, 8, 3, 255, 90), 0u);
}

TEST(JpegCompressTest, QualityIsClampedAndLengthsAreEven)
{
    const Bytes pixels = Gradient(40, 30, 3);
    Bytes q0, q5, q100, q95;
    ASSERT_GT(jpegCompress(pixels.data(), q0, 40, 30, 3, 255, 0), 0u);
    ASSERT_GT(jpegCompress(pixels.data(), q5, 40, 30, 3, 255, 5), 0u);
    ASSERT_GT(jpegCompress(pixels.data(), q100, 40, 30, 3, 255, 100), 0u);
    ASSERT_GT(jpegCompress(pixels.data(), q95, 40, 30, 3, 255, 95), 0u);
    EXPECT_EQ(q0, q5);
    EXPECT_EQ(q100, q95);
    EXPECT_NE(q5, q95);

    // Every result is even; one that came out odd ends in the 0xFF pad after the end marker.
    bool sawPadded = false, sawUnpadded = false;
    for (int size = 1; size <= 24 && !(sawPadded && sawUnpadded); ++size) {
        const Bytes image = Gradient(size, size, 3);
        Bytes out;
        const std::size_t length = jpegCompress(image.data(), out, size, size, 3, 255, 75);
        ASSERT_GT(length, 0u) << size;  // even a 1 x 1 picture fits the growing output
        ASSERT_EQ(length, out.size());
        ASSERT_EQ(length % 2, 0u);
        if (out[length - 2] == 0xD9 && out[length - 1] == 0xFF) {
            EXPECT_EQ(out[length - 3], 0xFF);
            sawPadded = true;
        } else {
            EXPECT_EQ(out[length - 2], 0xFF);
            EXPECT_EQ(out[length - 1], 0xD9);
            sawUnpadded = true;
        }
    }
    EXPECT_TRUE(sawPadded);
    EXPECT_TRUE(sawUnpadded);
}

TEST(JpegCompressTest, SmallMaximaAreScaledToTheFullRange)
{
    vqtest::TempDir dir;
    for (const auto& [value, expected] : {std::pair{100, 255}, std::pair{50, 128}, std::pair{0, 0}}) {
        SCOPED_TRACE(value);
        const Bytes grey(16 * 16, static_cast<std::uint8_t>(value));
        Bytes out;
        ASSERT_GT(jpegCompress(grey.data(), out, 16, 16, 1, 100, 95), 0u);
        const fs::path file = dir / "grey.jpg";
        vqtest::WriteFile(file, std::string(out.begin(), out.end()));
        QImage decoded;
        ASSERT_EQ(DecodeJPEG(decoded, file.string()), 1);
        EXPECT_EQ(decoded.format(), QImage::Format_RGB888);
        EXPECT_NEAR(qRed(decoded.pixel(8, 8)), expected, 1);
    }
}

TEST(JpegCompressTest, DecodedGreyJpegHasEqualChannels)
{
    vqtest::TempDir dir;
    const Bytes grey = Gradient(33, 17, 1);
    Bytes out;
    ASSERT_GT(jpegCompress(grey.data(), out, 33, 17, 1, 255, 90), 0u);
    vqtest::WriteFile(dir / "grey.jpg", std::string(out.begin(), out.end()));
    QImage decoded;
    ASSERT_EQ(DecodeJPEG(decoded, (dir / "grey.jpg").string()), 1);
    ASSERT_EQ(decoded.size(), QSize(33, 17));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            const QRgb p = decoded.pixel(x, y);
            ASSERT_EQ(qRed(p), qGreen(p));
            ASSERT_EQ(qRed(p), qBlue(p));
        }
    EXPECT_EQ(DecodeJPEG(decoded, (dir / "missing.jpg").string()), 0);
    vqtest::WriteFile(dir / "broken.jpg", "not a JPEG");
    EXPECT_EQ(DecodeJPEG(decoded, (dir / "broken.jpg").string()), 0);
}

TEST(JpegCompressTest, AJpegWhoseDataEndsBeforeItsPictureIsNotDecoded)
{
    // Made here: a 256 x 256 picture and copies of it cut short, one in its header, one in its
    // scan data.
    vqtest::TempDir dir;
    const Bytes pixels = Gradient(256, 256, 3);
    Bytes out;
    ASSERT_GT(jpegCompress(pixels.data(), out, 256, 256, 3, 255, 90), 0u);
    const std::string whole(out.begin(), out.end());
    vqtest::WriteFile(dir / "whole.jpg", whole);
    QImage decoded;
    ASSERT_EQ(DecodeJPEG(decoded, (dir / "whole.jpg").string()), 1);
    const QImage before = decoded;
    for (const std::size_t length : {std::size_t{20}, whole.size() / 2, whole.size() - 8}) {
        SCOPED_TRACE(length);
        vqtest::WriteFile(dir / "cut.jpg", whole.substr(0, length));
        EXPECT_EQ(DecodeJPEG(decoded, (dir / "cut.jpg").string()), 0);
        EXPECT_EQ(decoded, before);
    }
}

TEST(JpegCompressTest, SavedJpegReadsBackThroughTheToolkitAtQuality90)
{
    vqtest::TempDir dir;
    const int width = 96, height = 64;
    // A smooth picture, as rendered images are.
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 +
                    static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(x + y + 40 * c);
    const fs::path jpeg = dir / "thumb.jpg";
    vqtest::WriteFile(jpeg, "an older thumbnail");
    ASSERT_TRUE(CThumbnailFactoryQuil::SaveJpeg(jpeg.string(), rgb.data(), width, height));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The toolkit wraps the JPEG as it is and decodes it with its own JPEG codec.
    const fs::path dicom = dir / "thumb.dcm";
    const fs::path ppm = dir / "thumb.ppm";
    ASSERT_EQ(RunTool({"img2dcm", jpeg.string(), dicom.string()}), 0);
    ASSERT_EQ(RunTool({"dcmj2pnm", "+op", dicom.string(), ppm.string()}), 0);
    QImage decoded(QString::fromStdString(ppm.string()));
    ASSERT_EQ(decoded.size(), QSize(width, height));
    double squared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = decoded.pixel(x, y);
            const std::uint8_t* want = &rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3];
            for (const auto& [got, expected] :
                 {std::pair{qRed(p), want[0]}, std::pair{qGreen(p), want[1]}, std::pair{qBlue(p), want[2]}})
                squared += (got - expected) * (got - expected);
        }
    const double mse = squared / (width * height * 3.0);
    EXPECT_GE(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 35.0);

    // Qt's writer at quality 90 on the same library uses the same quantisation tables.
    QImage picture(reinterpret_cast<const uchar*>(rgb.data()), width, height, width * 3, QImage::Format_RGB888);
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    ASSERT_TRUE(writer.write(picture));
    const std::string ours = vqtest::ReadFile(jpeg);
    EXPECT_EQ(QuantisationTables(Bytes(ours.begin(), ours.end())),
              QuantisationTables(Bytes(written.begin(), written.end())));
}

TEST(JpegCompressTest, AFailedWriteLeavesNoFile)
{
    vqtest::TempDir dir;
    const Bytes rgb = Gradient(64, 64, 3);
    const fs::path jpeg = dir / "thumb.jpg";
    // A file-size limit of 100 bytes makes the write fail part way.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved_ok = CThumbnailFactoryQuil::SaveJpeg(jpeg.string(), rgb.data(), 64, 64);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    // A folder that does not exist: no file either.
    EXPECT_FALSE(CThumbnailFactoryQuil::SaveJpeg((dir / "none" / "thumb.jpg").string(), rgb.data(), 64, 64));
}

TEST(JpegCompressTest, ThumbnailCellPlacesThePictureByItsLongerSide)
{
    struct Case {
        int width, height;
        QRect placed;
    };
    const Case cases[] = {
        {200, 100, QRect(0, 21, 85, 42)}, {100, 200, QRect(21, 0, 42, 85)}, {50, 50, QRect(0, 0, 85, 85)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        QImage source(c.width, c.height, QImage::Format_RGB888);
        source.fill(Qt::white);
        QImage cell;
        ASSERT_TRUE(CUtilities::CreateThumbnailBitmap(source, cell));
        ASSERT_EQ(cell.size(), QSize(85, 85));
        EXPECT_EQ(cell.depth(), 32);
        // Edge pixels of the stretch may blend; check well inside and outside.
        const QRect core = c.placed.adjusted(1, 1, -1, -1);
        for (int y = 0; y < 85; ++y)
            for (int x = 0; x < 85; ++x) {
                if (core.contains(x, y)) {
                    ASSERT_EQ(qGray(cell.pixel(x, y)), 255) << x << "," << y;
                } else if (!c.placed.contains(x, y)) {
                    ASSERT_EQ(qGray(cell.pixel(x, y)), 0) << x << "," << y;
                }
            }
    }
    QImage cell;
    EXPECT_FALSE(CUtilities::CreateThumbnailBitmap(QImage(), cell));
}

TEST(JpegCompressTest, ThumbnailOfARealImageHasItsShorterSide128)
{
    VQ_REQUIRE_TESTDATA();
    ImageDecoders::Register();
    if (CMemoryManager::GetInstance() == nullptr)
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    vqtest::TempDir dir;
    const std::string source = (vqtest::TestDataDir() / "image_dfl.dcm").string();
    const fs::path thumbnail = dir / "series.jpg";
    const CObjID patient("SERVER", CFacility("Site", ""), "PID");
    ASSERT_TRUE(CUtilities::ConvertImageToThumbnail(patient, source, thumbnail.string()));
    QImage decoded;
    ASSERT_EQ(DecodeJPEG(decoded, thumbnail.string()), 1);
    EXPECT_EQ(decoded.size(), QSize(128, 128));
    // An existing thumbnail is the answer as it is.
    vqtest::WriteFile(dir / "other.jpg", "x");
    EXPECT_TRUE(
        CUtilities::ConvertImageToThumbnail(patient, (dir / "missing.dcm").string(), (dir / "other.jpg").string()));
    EXPECT_EQ(vqtest::ReadFile(dir / "other.jpg"), "x");
    EXPECT_FALSE(
        CUtilities::ConvertImageToThumbnail(patient, (dir / "missing.dcm").string(), (dir / "new.jpg").string()));
    EXPECT_FALSE(fs::exists(dir / "new.jpg"));
}
