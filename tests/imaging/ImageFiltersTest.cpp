/*
 * Checks SharpenPixels for its four strengths and the pair MakeValuePlane and ApplyValuePlane on
 * small images whose results can be worked out by hand. The sharpening tests go through Sharpen,
 * which presets the target with a marker value, so that a pixel the filter wrote can be told from
 * one it left alone. The border widths in kBorders tell which pixels are computed and which get
 * the lowest value of the sample type. The value plane tests first turn colours into a plane, then
 * apply a plane to pixels in place.
 */
#include "imaging/ImageFilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

template <typename T>
std::vector<T> Sharpen(int strength, const std::vector<T>& source, int width, int height)
{
    // The marker 77 shows whether the filter wrote at all: a refused call leaves it in every
    // sample.
    std::vector<T> target(source.size(), static_cast<T>(77));
    const int bits = sizeof(T) == 1 ? 8 : 16;
    SharpenPixels(strength, source.data(), target.data(), width, height, width, bits,
                  std::numeric_limits<T>::is_signed);
    return target;
}

// Border width of each strength: left/top and right/bottom.
struct Border {
    int before;
    int after;
};
// Indexed by strength; entry 0 only fills the place. Strength 4 has a 31 by 31 window, 15 samples
// to each side, and loses one more column and row at the right and bottom.
constexpr Border kBorders[5] = {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {15, 16}};

template <typename T>
void ExpectFlatStaysFlat(T value)
{
    // Large enough for strength 4 to have an inside: x runs from 15 to 23 and y from 15 to 19.
    const int w = 40;
    const int h = 36;
    const std::vector<T> flat(static_cast<std::size_t>(w * h), value);
    for (int strength = 1; strength <= 4; ++strength) {
        const std::vector<T> out = Sharpen(strength, flat, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= kBorders[strength].before && x < w - kBorders[strength].after &&
                                    y >= kBorders[strength].before && y < h - kBorders[strength].after;
                // The border gets the lowest value of the type: 0 for unsigned samples, -128 or
                // -32768 for signed ones.
                const T expected = inside ? value : std::numeric_limits<T>::min();
                ASSERT_EQ(out[static_cast<std::size_t>(y * w + x)], expected)
                    << "strength " << strength << " at " << x << "," << y;
            }
    }
}

TEST(ImageFiltersTest, FlatImageKeepsItsValueInsideAndFillsTheBorder)
{
    ExpectFlatStaysFlat<std::uint8_t>(100);
    ExpectFlatStaysFlat<std::int8_t>(100);
    // 40000 does not fit a signed 16-bit sample, so this fails if the signed flag is mixed up.
    ExpectFlatStaysFlat<std::uint16_t>(40000);
    ExpectFlatStaysFlat<std::int16_t>(-1200);
}

// The cross weighs the centre by 5 and its four direct neighbours by -1, so a spike of 100 gives
// 500 on itself and -100 beside it. Strength 2 weighs the centre by 9 and all eight neighbours by
// -1, giving 900 and -100.
TEST(ImageFiltersTest, CrossFilterOnASingleSpike)
{
    std::vector<std::uint8_t> image(7 * 7, 0);
    image[3 * 7 + 3] = 100;
    const auto out = Sharpen(1, image, 7, 7);
    EXPECT_EQ(out[3 * 7 + 3], 255);  // 500 clamped
    EXPECT_EQ(out[2 * 7 + 3], 0);    // -100 clamped
    EXPECT_EQ(out[3 * 7 + 4], 0);
    // Signed 16-bit samples keep the unclamped values.
    std::vector<std::int16_t> wide(7 * 7, 0);
    wide[3 * 7 + 3] = 100;
    const auto wideOut = Sharpen(1, wide, 7, 7);
    EXPECT_EQ(wideOut[3 * 7 + 3], 500);
    EXPECT_EQ(wideOut[2 * 7 + 3], -100);
    EXPECT_EQ(wideOut[2 * 7 + 2], 0);  // a diagonal neighbour is not in the cross
    const auto fullOut = Sharpen(2, wide, 7, 7);
    EXPECT_EQ(fullOut[3 * 7 + 3], 900);
    EXPECT_EQ(fullOut[2 * 7 + 2], -100);
}

// In a 5 by 5 image the two-sample border leaves only the centre, index 12, to be computed.
TEST(ImageFiltersTest, FiveByFiveLeavesOutTheSampleTwoColumnsRight)
{
    std::vector<std::uint8_t> image(5 * 5, 0);
    image[2 * 5 + 4] = 60;  // two columns right of the centre
    EXPECT_EQ(Sharpen(3, image, 5, 5)[2 * 5 + 2], 0);
    std::vector<std::uint8_t> other(5 * 5, 0);
    other[2 * 5 + 3] = 60;  // one column right: (0 - 60) / 6 = -10, clamped
    EXPECT_EQ(Sharpen(3, other, 5, 5)[2 * 5 + 2], 0);
    // The signed type shows the -10 that the 8-bit case above clamps to 0.
    std::vector<std::int16_t> wide(5 * 5, 0);
    wide[2 * 5 + 3] = 60;
    EXPECT_EQ(Sharpen(3, wide, 5, 5)[2 * 5 + 2], -10);
}

// Compares strength 4 with a direct sum: twice the sample minus the mean of its 31 by 31 window.
// The window of centre 84 would still fit, as 84 + 15 = 99, yet 84 belongs to the border; 83 is
// the last one computed.
TEST(ImageFiltersTest, UnsharpMaskComputesTheCentresWhoseWindowFitsBeforeTheLastOne)
{
    const int w = 100;
    const int h = 100;
    std::vector<std::int16_t> image(static_cast<std::size_t>(w * h));
    // Samples run from -100 to 99, so no result comes near the 16-bit limits and clamping plays no
    // part.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[static_cast<std::size_t>(y * w + x)] = static_cast<std::int16_t>((x * 7 + y * 13) % 200 - 100);
    const auto out = Sharpen(4, image, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::int16_t got = out[static_cast<std::size_t>(y * w + x)];
            if (x < 15 || x > 83 || y < 15 || y > 83) {
                ASSERT_EQ(got, -32768) << x << "," << y;
                continue;
            }
            int sum = 0;
            for (int dy = -15; dy <= 15; ++dy)
                for (int dx = -15; dx <= 15; ++dx)
                    sum += image[static_cast<std::size_t>((y + dy) * w + x + dx)];
            // 961 is 31 * 31. The integer division cuts toward zero, also for negative sums, and
            // the filter has to match that exactly.
            ASSERT_EQ(got, 2 * image[static_cast<std::size_t>(y * w + x)] - sum / 961) << x << "," << y;
        }
}

// Images too small for the window become all border: 4 samples cannot hold the 5 of strength 3,
// and at 31 the only centre, 15, is the one strength 4 leaves out. An unknown strength or a depth
// of 17 bits leaves the target untouched.
TEST(ImageFiltersTest, SmallImagesAndUnknownStrengthsStayInsideTheTarget)
{
    std::vector<std::uint8_t> image(4 * 4, 9);
    EXPECT_EQ(Sharpen(3, image, 4, 4), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(Sharpen(4, std::vector<std::uint8_t>(31 * 31, 9), 31, 31), std::vector<std::uint8_t>(31 * 31, 0));
    EXPECT_EQ(Sharpen(5, image, 4, 4), std::vector<std::uint8_t>(16, 77));
    std::vector<std::uint8_t> target(16, 77);
    SharpenPixels(1, image.data(), target.data(), 4, 4, 4, 17, false);
    EXPECT_EQ(target, std::vector<std::uint8_t>(16, 77));
}

// The value of a pixel is its largest component, stored times 128: 200 becomes 25600, and even 255
// gives 32640, which fits a signed 16-bit sample.
TEST(ImageFiltersTest, ValuePlaneKeepsHueAndSaturation)
{
    // The third pixel is black, so its value is 0 and gives no ratio to scale by; the round trip
    // below must still bring it back.
    const std::uint8_t colour[] = {10, 20, 200, 90, 90, 90, 0, 0, 0, 30, 160, 60};
    std::int16_t plane[4];
    MakeValuePlane(colour, plane, 4);
    EXPECT_EQ(plane[0], 200 * 128);
    EXPECT_EQ(plane[1], 90 * 128);
    EXPECT_EQ(plane[3], 160 * 128);

    // The plane unchanged gives the pixels back (within float truncation).
    std::uint8_t same[12];
    // ApplyValuePlane changes the pixels in place, so it works on a copy and the original stays
    // for comparison.
    std::copy(std::begin(colour), std::end(colour), same);
    ApplyValuePlane(plane, same, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(same[i], colour[i], 1) << i;

    // Grey: all components take the new value. 40000 reads back negative: the pixel keeps
    // its own value. 32700 gives 255.
    std::uint8_t grey[] = {90, 90, 90, 10, 20, 200, 10, 20, 200};
    // The 40000 wraps to -25536, and 32700 / 128 is about 255.5, cut to 255.
    const std::int16_t sharpened[] = {120 * 128, static_cast<std::int16_t>(40000), 32700};
    ApplyValuePlane(sharpened, grey, 3);
    EXPECT_EQ(grey[0], 120);
    EXPECT_EQ(grey[1], 120);
    EXPECT_EQ(grey[2], 120);
    EXPECT_NEAR(grey[5], 200, 1);
    EXPECT_NEAR(grey[3], 10, 1);
    EXPECT_EQ(grey[8], 255);
}

}  // namespace
