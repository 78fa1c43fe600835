// Series thumbnails: the JPEG file checked with the toolkit's JPEG reader (img2dcm, dcmj2pnm)
// and Qt's JPEG writer as independent ends, the study view's cell, and the thumbnail of a real
// file.

#include "display/Thumbnails.h"

#include "foundation/JpegCompress.h"
#include "foundation/ObjID.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Samples are interleaved, so pixel (x, y) starts at (y * width + x) * components. The sum wraps
// at 256: with width 64, x = 63 and y = 0, component 0 gets 255 and component 1 gets 315 % 256 =
// 59. The max() keeps a width of 1 from dividing by zero.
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

// The first element is the program and the rest are its arguments, so argv must not be empty. The
// tool's output is dropped; callers look just at the exit code, where 0 means success.
int RunTool(const std::vector<std::string>& argv)
{
    return vqtest::RunToolToFile(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), "/dev/null");
}

// The quantisation table segments (DQT) of a JPEG stream.
Bytes QuantisationTables(const Bytes& jpeg)
{
    Bytes tables;
    // Starts at 2 to step over the start-of-image marker. The size test makes sure that the marker
    // and both length bytes can be read, and a byte other than 0xFF ends the walk.
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const int marker = jpeg[i + 1];
        // The big-endian length counts its own two bytes but not the marker. A length of 67
        // therefore means 65 bytes of payload from i + 4, with the next segment at i + 69.
        const std::size_t length = (static_cast<std::size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // Payloads are joined without their segment headers, so a file with two tables in one
        // segment compares equal to a file with one segment for each table.
        if (marker == 0xDB)
            tables.insert(tables.end(), jpeg.begin() + static_cast<long>(i) + 4,
                          jpeg.begin() + static_cast<long>(i + 2 + length));
        // Entropy-coded data follows the scan header and has no segment lengths, so the walk
        // cannot go on past it.
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return tables;
}

}  // namespace

TEST(ThumbnailsTest, SavedJpegReadsBackThroughTheToolkitAtQuality90)
{
    vqtest::TempDir dir;
    const int width = 96, height = 64;
    // A smooth picture, as rendered images are.
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    // The largest sample is 95 + 63 + 80 = 238, so nothing wraps and the picture has no hard edges
    // that would cost JPEG quality.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 +
                    static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(x + y + 40 * c);
    const fs::path jpeg = dir / "thumb.jpg";
    // The target already exists, so the save has to replace it rather than just create it.
    vqtest::WriteFile(jpeg, "an older thumbnail");
    ASSERT_TRUE(CThumbnailFactoryQuil::SaveJpeg(jpeg.string(), rgb.data(), width, height));
    // One entry means the save left no extra file beside the target. The count has to come before
    // the tools write their own files into the same folder.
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
    // Mean squared error over all samples of the three channels. The 35 dB limit below corresponds
    // to an error of about 20.6, and the floor of 1e-9 keeps the logarithm finite if the pictures
    // are identical.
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
    // The signal-to-noise limit alone would pass at other qualities too. Equal tables pin the
    // setting itself, because the quality value decides how the tables are scaled.
    EXPECT_EQ(QuantisationTables(Bytes(ours.begin(), ours.end())),
              QuantisationTables(Bytes(written.begin(), written.end())));
}

TEST(ThumbnailsTest, AFailedWriteLeavesNoFile)
{
    vqtest::TempDir dir;
    const Bytes rgb = Gradient(64, 64, 3);
    const fs::path jpeg = dir / "thumb.jpg";
    // A file-size limit of 100 bytes makes the write fail part way.
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process. Once it is ignored, the write past the limit returns an
    // error that SaveJpeg can handle.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Just the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again afterwards.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved_ok = CThumbnailFactoryQuil::SaveJpeg(jpeg.string(), rgb.data(), 64, 64);
    // The limit is lifted before the signal handling is restored and before any check, so that a
    // failure message written to a file can neither be cut off nor kill the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved_ok);
    // Counting the folder's entries also catches a partial file left under some other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    // A folder that does not exist: no file either.
    EXPECT_FALSE(CThumbnailFactoryQuil::SaveJpeg((dir / "none" / "thumb.jpg").string(), rgb.data(), 64, 64));
}

// The longer side is stretched to 85 and the shorter one follows in proportion, rounded down and
// centred. For 200 x 100 the height is 100 * 85 / 200 = 42 and the top is (85 - 42) / 2 = 21; the
// bands around the picture stay black.
TEST(ThumbnailsTest, ThumbnailCellPlacesThePictureByItsLongerSide)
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
        // Pixels on the one-pixel rim of the placed rectangle match neither branch and go
        // unchecked. ASSERT stops at the first wrong pixel instead of reporting thousands.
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

TEST(ThumbnailsTest, ThumbnailOfARealImageHasItsShorterSide128)
{
    VQ_REQUIRE_TESTDATA();
    ImageDecoders::Register();
    // Another test in the same process may already have created the manager, so it is created just
    // when there is none.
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
    // The source is missing, so success can come only from the existing target. Its content "x" is
    // no JPEG, which shows that the file is neither decoded nor rewritten.
    EXPECT_TRUE(
        CUtilities::ConvertImageToThumbnail(patient, (dir / "missing.dcm").string(), (dir / "other.jpg").string()));
    EXPECT_EQ(vqtest::ReadFile(dir / "other.jpg"), "x");
    // With neither a source nor an existing target the call fails, and it must not leave an empty
    // file that a later call would take for a finished thumbnail.
    EXPECT_FALSE(
        CUtilities::ConvertImageToThumbnail(patient, (dir / "missing.dcm").string(), (dir / "new.jpg").string()));
    EXPECT_FALSE(fs::exists(dir / "new.jpg"));
}
