#include "imaging/ColourSamples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

TEST(ColourSamplesTest, SegmentsExpandIntoTheirValues)
{
    struct Case {
        const char* name;
        Words segments;
        std::size_t entries;
        Words expected;
    };
    const Case cases[] = {
        {"discrete", {0, 3, 5, 6, 7}, 3, {5, 6, 7}},
        // From the last value, not repeated, to y1 in even steps, rounded.
        {"linear", {0, 1, 0, 1, 3, 10}, 4, {0, 3, 7, 10}},
        {"falling", {0, 1, 9, 1, 2, 0}, 3, {9, 5, 0}},
        // An indirect segment at byte 0 copies the discrete one; the linear one it then copies
        // runs from the copy's last value.
        {"indirect", {0, 2, 1, 2, 1, 2, 4, 2, 2, 0, 0}, 8, {1, 2, 3, 4, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Words out;
        ASSERT_TRUE(ColourSamples::ExpandSegmentedTable(c.segments, c.entries, out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ColourSamplesTest, PairsOfPixelsShareTheirChroma)
{
    // Three pixels: one whole pair and the first pixel of the next.
    const std::vector<std::uint8_t> stored = {10, 20, 100, 200, 30, 99, 110, 210};
    std::vector<std::uint8_t> out(9 + 3, 0xEE);
    ColourSamples::ExpandYbr422(stored.data(), 3, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 100, 200, 20, 100, 200, 30, 110, 210, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(ColourSamples::Ybr422FrameBytes(3), 8u);
    EXPECT_EQ(ColourSamples::Ybr422FrameBytes(4), 8u);
}

}  // namespace
