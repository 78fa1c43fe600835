/*
 * Checks how ultrasound regions are read from a DICOM dataset, picked by image point and used to
 * turn pixel positions into physical values with units. Two tests read real images. Others write a
 * textual dump, have dump2dcm convert it and load the result, which gives full control over
 * bounds, units and scaling. The last two mostly build regions straight from JSON. Measurements
 * come back as JSON values holding the numbers and a display text, and an empty region answers
 * with a null value.
 */
#include "imaging/USRegion.h"
#include "imaging/USRegionSequence.h"

#include "foundation/StringUtils.h"
#include "tests/imaging/ImagingTestSupport.h"

#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Finds the region under the point and measures the same point in it. Where no region lies there,
// the lookup gives an empty region, its measurement is null, and the result is an empty string.
std::string TextAt(const CUSRegionSequence& sequence, int x, int y)
{
    const Json::Value value = sequence.GetRegionAtPoint(x, y).MeasurePoint(x, y);
    return value.isNull() ? std::string() : value["text"].asString();
}

TEST(USRegionTest, RegionsOfARealUltrasoundImage)
{
    VQ_REQUIRE_TESTDATA();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((vqtest::TestDataDir() / "OBXXXX1A.dcm").c_str()).good());
    CUSRegionSequence sequence;
    ASSERT_TRUE(sequence.LoadFromDataset(file.getDataset()));
    ASSERT_EQ(sequence.GetCount(), 2);

    const CUSRegion first = sequence.GetRegion(0);
    EXPECT_EQ(first.GetLocation(), sequence.GetRegion(0).GetLocation());
    EXPECT_EQ(first.GetLocation()[2].asInt(), 800);
    // Flags 3 sets the two lowest bits: bit 0 marks low priority and bit 1 marks scaling
    // protection.
    EXPECT_FALSE(first.IsHighPriority());  // flags 3
    EXPECT_TRUE(first.IsScalingProtected());
    EXPECT_TRUE(sequence.GetRegionAtPoint(560, 96).Equals(first));
    const Json::Value point = first.MeasurePoint(560, 96);
    EXPECT_EQ(point["text"].asString(), "x=2.62 cm\r\ny=0.00 cm\r\n");
    EXPECT_EQ(point["xu"].asString(), "cm");
    EXPECT_NEAR(point["x"].asDouble(), 2.6228787661969974, 1e-12);
    // 100 pixels across and none down, with cm on both axes, gives one plain distance instead of
    // separate dx and dy lines.
    EXPECT_EQ(first.MeasureDistance(300, 200, 400, 200)["text"].asString(), "2.62 cm");

    // The second region, a Doppler strip timed in s with no y unit: a drag gives dx alone.
    const CUSRegion second = sequence.GetRegion(1);
    EXPECT_EQ(second.GetUnitTextX(), "s");
    EXPECT_EQ(second.GetUnitTextY(), "");
    EXPECT_TRUE(sequence.GetRegionAtPoint(400, 550).Equals(second));
    // The drag also moves 30 pixels down, but without a y unit there is no dy, and without dy
    // there is no slope "s" either.
    const Json::Value drag = second.MeasureDistance(300, 530, 400, 560);
    EXPECT_TRUE(drag.isMember("dx"));
    EXPECT_FALSE(drag.isMember("dy"));
    EXPECT_FALSE(drag.isMember("s"));
    EXPECT_EQ(drag["text"].asString(), StrFormat("dx=%.2f s", 100 * 0.0096427366086495336));

    // An index past the last region gives an empty region, as does a point outside all regions.
    EXPECT_TRUE(sequence.GetRegion(2).IsEmpty());
    EXPECT_TRUE(sequence.GetRegionAtPoint(5, 5).IsEmpty());
    EXPECT_EQ(TextAt(sequence, 5, 5), "");
}

TEST(USRegionTest, ImageWithoutRegionsGivesEmptyTexts)
{
    VQ_REQUIRE_TESTDATA();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((vqtest::TestDataDir() / "US-PAL-8-10x-echo.dcm").c_str()).good());
    CUSRegionSequence sequence;
    // Loading reports false when the image has no regions. The sequence stays usable afterwards:
    // its count is 0 and lookups give empty regions.
    EXPECT_FALSE(sequence.LoadFromDataset(file.getDataset()));
    EXPECT_EQ(sequence.GetCount(), 0);
    EXPECT_EQ(TextAt(sequence, 10, 10), "");
    EXPECT_TRUE(sequence.GetRegionAtPoint(10, 10).MeasureDistance(1, 1, 5, 5).isNull());
}

// ---- fixtures made here with dump2dcm --------------------------------------------------

// A dataset whose Sequence of Ultrasound Regions has one item per entry, each a list of
// dump lines such as "(0018,6024) US 3".
class RegionFixture {
public:
    // Builds the dump text, converts it to a DICOM file, loads that file and reads the sequence
    // from it. GoogleTest's ASSERT macros cannot be used in a constructor, so a failed step is
    // recorded and construction goes on; tests therefore check loaded() before using the sequence.
    explicit RegionFixture(const std::vector<std::vector<std::string>>& regions)
    {
        // With undefined lengths no byte counts are needed, but each item and the sequence itself
        // must then be closed by its delimitation item.
        std::string dump = "(0008,0060) CS [US]\n(0018,6011) SQ (Sequence with undefined length)\n";
        for (const auto& region : regions) {
            dump += "(fffe,e000) na (Item with undefined length)\n";
            for (const std::string& line : region)
                dump += line + "\n";
            dump += "(fffe,e00d) na (ItemDelimitationItem)\n";
        }
        dump += "(fffe,e0dd) na (SequenceDelimitationItem)\n";
        vqtest::WriteFile(temp_ / "regions.dump", dump);
        const std::string out = (temp_ / "regions.dcm").string();
        EXPECT_EQ(vqtest::RunToolToFile("dump2dcm", {"-q", (temp_ / "regions.dump").string(), out}, "/dev/null"), 0);
        EXPECT_TRUE(file_.loadFile(out.c_str()).good());
        loaded_ = sequence_.LoadFromDataset(file_.getDataset());
    }
    const CUSRegionSequence& sequence() const { return sequence_; }
    bool loaded() const { return loaded_; }

private:
    // Being the first member, it is destroyed last, so the directory outlives the file object
    // loaded from it.
    vqtest::TempDir temp_;
    DcmFileFormat file_;
    CUSRegionSequence sequence_;
    bool loaded_ = false;
};

// The dump lines every test region starts with: flags, the two corners in pixels, and the unit
// codes of both axes. Scaling and reference values are left out and can be appended through With.
std::vector<std::string> Box(int x0, int y0, int x1, int y1, int flags, int unitsX, int unitsY)
{
    return {StrFormat("(0018,6016) UL %d", flags), StrFormat("(0018,6018) UL %d", x0),
            StrFormat("(0018,601a) UL %d", y0),    StrFormat("(0018,601c) UL %d", x1),
            StrFormat("(0018,601e) UL %d", y1),    StrFormat("(0018,6024) US %d", unitsX),
            StrFormat("(0018,6026) US %d", unitsY)};
}

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST(USRegionTest, PhysicalValuesAtPointsAndBetweenThem)
{
    const RegionFixture fixture({
        // 0: a Doppler spectrum, velocity in cm/s against time
        With(Box(0, 300, 200, 500, 0, 4, 7), {"(0018,6020) SL 0", "(0018,6022) SL 100", "(0018,602a) FD 0",
                                              "(0018,602c) FD 0.01", "(0018,602e) FD -0.5"}),
        // 1: a 2-D region in cm whose reference carries 2.5 cm
        With(Box(300, 0, 500, 200, 0, 3, 3),
             {"(0018,6020) SL 10", "(0018,6028) FD 2.5", "(0018,602c) FD 0.1", "(0018,602e) FD 0.1"}),
        // 2: an M-mode strip, cm against s
        With(Box(300, 300, 500, 500, 0, 4, 3), {"(0018,602c) FD 0.01", "(0018,602e) FD 0.05"}),
        // 3: unit codes no table knows
        Box(600, 0, 700, 100, 0, 13, -1),
    });
    ASSERT_TRUE(fixture.loaded());
    const CUSRegionSequence& regions = fixture.sequence();
    ASSERT_EQ(regions.GetCount(), 4);

    // The reference pixel is relative to the region's corner, so zero velocity lies at row 300 +
    // 100 = 400. Row 460 is 60 pixels below it, and 60 x -0.5 gives -30 cm/s.
    const Json::Value doppler = regions.GetRegion(0).MeasurePoint(50, 460);
    EXPECT_DOUBLE_EQ(doppler["y"].asDouble(), -30.0);
    // A velocity also yields a pressure gradient, 4 v² with v in m/s: 4 x 0.3² = 0.36 mmHg, shown
    // rounded as 0.4.
    EXPECT_NEAR(doppler["ypg"].asDouble(), 0.36, 1e-12);
    EXPECT_EQ(doppler["text"].asString(), "x=0.50 s\r\ny=-30.00 cm/s (0.4 mmHg)\r\n");

    const Json::Value reference = regions.GetRegion(1).MeasurePoint(313, 0);
    EXPECT_NEAR(reference["x"].asDouble(), 2.8, 1e-12);  // 2.5 + (13 - 10) x 0.1
    // 30 and 40 pixels at 0.1 cm each are 3 cm and 4 cm, so the diagonal is 5 cm.
    const Json::Value diagonal = regions.GetRegion(1).MeasureDistance(300, 0, 330, 40);
    EXPECT_NEAR(diagonal["dxy"].asDouble(), 5.0, 1e-12);
    EXPECT_EQ(diagonal["text"].asString(), "5.00 cm");

    const CUSRegion mmode = regions.GetRegion(2);
    EXPECT_EQ(mmode.GetSlopeUnitText(), "cm/s");
    // 100 pixels x 0.01 is 1 s and 40 pixels x 0.05 is 2 cm.
    const Json::Value slope = mmode.MeasureDistance(300, 300, 400, 340);
    EXPECT_NEAR(slope["s"].asDouble(), 2.0, 1e-12);  // 2 cm over 1 s
    // 2 cm/s is 0.02 m/s, and 4 x 0.02² = 0.0016 mmHg, which the text rounds to 0.0.
    EXPECT_NEAR(slope["spg"].asDouble(), 0.0016, 1e-12);
    EXPECT_EQ(slope["text"].asString(), "dx=1.00 s\r\ndy=2.00 cm\r\nsl=2.00 cm/s (0.0 mmHg)");
    // With no time between the points a slope would divide by zero, so both "s" and the dx line
    // are left out.
    const Json::Value vertical = mmode.MeasureDistance(300, 300, 300, 340);
    EXPECT_EQ(vertical["text"].asString(), "dy=2.00 cm");
    EXPECT_FALSE(vertical.isMember("s"));

    EXPECT_EQ(regions.GetRegion(3).GetUnitTextX(), "?");
    EXPECT_EQ(regions.GetRegion(3).GetUnitTextY(), "?");
}

TEST(USRegionTest, RegionUnderAPoint)
{
    const RegionFixture fixture({
        Box(0, 0, 100, 100, 0, 0, 0),    // 0: no units
        Box(0, 0, 100, 100, 1, 3, 3),    // 1: units, low priority
        Box(0, 0, 100, 100, 0, 3, 3),    // 2: units, high priority
        Box(200, 0, 100, 100, 0, 0, 0),  // 3: no units, corners swapped
        Box(150, 0, 300, 50, 0, 0, 0),   // 4: no units
        Box(400, 0, 500, 50, 1, 3, 0),   // 5: units, low priority
        Box(400, 0, 500, 50, 1, 0, 4),   // 6: units, low priority
    });
    ASSERT_TRUE(fixture.loaded());
    const CUSRegionSequence& regions = fixture.sequence();
    // Regions 0, 1 and 2 cover the same box. Having units beats having none, and among those with
    // units high priority beats low, whatever the order in the sequence.
    EXPECT_TRUE(regions.GetRegionAtPoint(50, 50).Equals(regions.GetRegion(2)));
    EXPECT_TRUE(regions.GetRegionAtPoint(180, 20).Equals(regions.GetRegion(3)));   // the first without units
    // A unit on one axis is enough to count as having units.
    EXPECT_TRUE(regions.GetRegionAtPoint(450, 20).Equals(regions.GetRegion(5)));   // the first low priority
    EXPECT_TRUE(regions.GetRegionAtPoint(100, 100).Equals(regions.GetRegion(2)));  // bounds included
    // Column 101 lies within region 3 once its corners are put in order, but row 101 is just below
    // its last row.
    EXPECT_TRUE(regions.GetRegionAtPoint(101, 101).IsEmpty());
}

TEST(USRegionTest, SlopeUnits)
{
    struct Case {
        int x;
        int y;
        const char* unit;
    };
    // The slope unit is the y unit divided by the x unit, reduced where possible: equal units
    // cancel, cm over cm/s leaves s, and s over hz becomes s². If one axis has no unit, the other
    // stands alone. The superscripts are single Latin-1 bytes, not UTF-8.
    const Case cases[] = {
        {3, 3, ""},         {0, 3, "cm"},       {3, 0, "cm"},           {5, 4, "s\xB2"},         {4, 5, "hz\xB2"},
        {4, 7, "cm/s\xB2"}, {4, 6, "dB/s\xB2"}, {4, 9, "cm\xB2/s\xB2"}, {4, 11, "cm\xB3/s\xB2"}, {6, 2, "s"},
        {7, 3, "s"},        {9, 8, "s"},        {11, 10, "s"},          {4, 3, "cm/s"},          {3, 12, "deg/cm"},
        {1, 2, "dB/%"},     {13, 3, "cm/?"},
    };
    for (const Case& c : cases) {
        Json::Value value(Json::objectValue);
        value["PhysicalUnitsXDirection"] = c.x;
        value["PhysicalUnitsYDirection"] = c.y;
        EXPECT_EQ(CUSRegion(value).GetSlopeUnitText(), c.unit) << c.x << " " << c.y;
    }
    // The codes just outside the known range on either side.
    for (int code : {-1, 13}) {
        EXPECT_EQ(CUSRegion::UnitText(code), "?");
    }
    EXPECT_EQ(CUSRegion::UnitText(8), "cm\xB2");
    EXPECT_EQ(CUSRegion::UnitText(11), "cm\xB3/s");
}

TEST(USRegionTest, EmptyAndCopiedRegions)
{
    const CUSRegion empty;
    EXPECT_TRUE(empty.IsEmpty());
    // An object without members counts as empty, just like a default-constructed region.
    EXPECT_TRUE(CUSRegion(Json::Value(Json::objectValue)).IsEmpty());
    EXPECT_FALSE(empty.ContainsPoint(0, 0));
    EXPECT_TRUE(empty.GetLocation().isNull());
    EXPECT_TRUE(empty.MeasurePoint(0, 0).isNull());
    EXPECT_EQ(empty.GetPhysicalDeltaX(), 0);
    Json::Value value(Json::objectValue);
    value["PhysicalDeltaX"] = 0.5;
    CUSRegion region(value);
    CUSRegion copy = region;
    EXPECT_TRUE(copy.Equals(region));
    // Changing the caller's value and assigning a new region to the copy must both leave the first
    // region at 0.5.
    value["PhysicalDeltaX"] = 0.25;
    copy = CUSRegion(value);
    EXPECT_FALSE(copy.Equals(region));
    EXPECT_EQ(region.GetPhysicalDeltaX(), 0.5);
    // A region that holds some data but no bounds reports four zeros, whereas an empty region
    // reports null.
    Json::Value zeros(Json::arrayValue);
    for (int i = 0; i < 4; ++i)
        zeros.append(0);
    EXPECT_EQ(region.GetLocation(), zeros);
}

}  // namespace
