// JPEG compression and decoding on libjpeg, checked with the toolkit's JPEG reader and Qt's
// JPEG writer as independent ends.

#include "foundation/JpegCompress.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fills interleaved rows without padding: brightness rises from left to right, each channel is
// shifted by 60 and each row by 2, all wrapping at 256. At width 40 the last pixel of row 0 has
// 255 in channel 0 and 315 - 256 = 59 in channel 1. The std::max keeps a width of 1 from dividing
// by zero.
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

}  // namespace

TEST(JpegCompressTest, RefusedInputsGiveNothing)
{
    const Bytes pixels = Gradient(8, 8, 3);
    struct Case {
        const char* what;
        int width, height, components, maximum;
    };
    // Each row breaks one condition only, so a row that fails points to the check concerned. The
    // accepted maxima end at 255, the most an 8-bit sample can hold.
    const Case cases[] = {{"width 0", 0, 8, 3, 255},     {"height 0", 8, 0, 3, 255},
                          {"maximum 0", 8, 8, 3, 0},     {"2 components", 8, 8, 2, 255},
                          {"maximum 256", 8, 8, 3, 256}, {"maximum 4095", 8, 8, 1, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three bytes put in beforehand show that a refusal empties the output.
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
    // Equal bytes show the clamp: 0 is treated as 5 and 100 as 95. That 5 and 95 differ shows that
    // the quality has an effect at all.
    EXPECT_EQ(q0, q5);
    EXPECT_EQ(q100, q95);
    EXPECT_NE(q5, q95);

    // Every result is even; one that came out odd ends in the 0xFF pad after the end marker.
    bool sawPadded = false, sawUnpadded = false;
    // Which sizes come out odd depends on the encoder, so pictures are tried until both endings
    // were seen.
    for (int size = 1; size <= 24 && !(sawPadded && sawUnpadded); ++size) {
        const Bytes image = Gradient(size, size, 3);
        Bytes out;
        const std::size_t length = jpegCompress(image.data(), out, size, size, 3, 255, 75);
        ASSERT_GT(length, 0u) << size;  // even a 1 x 1 picture fits the growing output
        ASSERT_EQ(length, out.size());
        ASSERT_EQ(length % 2, 0u);
        // A JPEG ends in FF D9. A padded result therefore ends in FF D9 FF, and the marker's first
        // byte lies three from the end.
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
    // With a maximum of 100 a value of 50 becomes 50 * 255 / 100 = 127.5, rounded to 128. The
    // comparison allows a difference of 1 because JPEG is lossy.
    for (const auto& [value, expected] : {std::pair{100, 255}, std::pair{50, 128}, std::pair{0, 0}}) {
        SCOPED_TRACE(value);
        const Bytes grey(16 * 16, static_cast<std::uint8_t>(value));
        Bytes out;
        ASSERT_GT(jpegCompress(grey.data(), out, 16, 16, 1, 100, 95), 0u);
        const fs::path file = dir / "grey.jpg";
        vqtest::WriteFile(file, std::string(out.begin(), out.end()));
        QImage decoded;
        ASSERT_EQ(DecodeJPEG(decoded, file.string()), 1);
        // The file has one component, but the decoded picture has three channels.
        EXPECT_EQ(decoded.format(), QImage::Format_RGB888);
        EXPECT_NEAR(qRed(decoded.pixel(8, 8)), expected, 1);
    }
}

TEST(JpegCompressTest, DecodedGreyJpegHasEqualChannels)
{
    vqtest::TempDir dir;
    // Neither 33 nor 17 is a multiple of the 8-pixel JPEG block, so the blocks at the right and
    // bottom edges are only partly used.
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
    // Cutting 8 bytes off the end removes the end marker and a little scan data. By default
    // libjpeg only warns about such data and fills up the picture, so the decoder has to turn that
    // warning into a failure.
    for (const std::size_t length : {std::size_t{20}, whole.size() / 2, whole.size() - 8}) {
        SCOPED_TRACE(length);
        vqtest::WriteFile(dir / "cut.jpg", whole.substr(0, length));
        EXPECT_EQ(DecodeJPEG(decoded, (dir / "cut.jpg").string()), 0);
        // A failed decode leaves the caller's earlier picture as it was.
        EXPECT_EQ(decoded, before);
    }
}
