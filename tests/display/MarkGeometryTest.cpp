// The arithmetic of the marks: angles, the crossing angle, rectangle and ellipse measures, the
// statistics texts in every unit, arrowheads, perpendiculars following their base line and the
// layout of text blocks.

#include "display/AImagearea.h"
#include "display/MarkGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

// The error against pi is below 1e-14, far under the tolerances of 1e-6 degrees and 1e-12 radians
// used below.
constexpr double kPiRadians = 3.14159265358979;

// One vertex v and the outer ends a and b of its two arms, given before any spacing is applied,
// with the expected angle in degrees.
struct AngleCase {
    const char* name;
    double vx, vy, ax, ay, bx, by;
    double rowSpacing, columnSpacing;
    double degrees;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the case name.
// Without it the raw bytes of the struct would be printed.
void PrintTo(const AngleCase& c, std::ostream* os)
{
    *os << c.name;
}

class AngleAtTest : public testing::TestWithParam<AngleCase> {};

TEST_P(AngleAtTest, GivesTheAngleAtTheVertex)
{
    const AngleCase& c = GetParam();
    const double angle = MarkGeometry::AngleAt(c.vx, c.vy, c.ax, c.ay, c.bx, c.by, c.rowSpacing, c.columnSpacing);
    // A NaN would fail the comparison below as well, but this check names the cause.
    EXPECT_FALSE(std::isnan(angle));
    EXPECT_NEAR(angle * 180 / kPiRadians, c.degrees, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, AngleAtTest,
                         testing::Values(AngleCase{"RightAngleSquareSpacing", 10, 0, 0, 0, 10, 10, 1, 1, 90},
                                         AngleCase{"StraightLine", 5, 5, 0, 5, 10, 5, 1, 1, 180},
                                         AngleCase{"SameArm", 0, 0, 10, 0, 20, 0, 1, 1, 0},
                                         // x scaled by the column spacing (second value), y by the row spacing.
                                         AngleCase{"SpacingStretchesColumns", 0, 0, 10, 0, 10, 10, 1, 2, 26.565051177},
                                         AngleCase{"SpacingStretchesRows", 0, 0, 10, 0, 10, 10, 2, 1, 63.434948823},
                                         AngleCase{"ZeroSpacingCountsAsOne", 10, 0, 0, 0, 10, 10, 0, 0, 90},
                                         AngleCase{"ArmOfZeroLength", 3, 3, 3, 3, 10, 10, 1, 1, 0},
                                         AngleCase{"BothArmsZero", 3, 3, 3, 3, 3, 3, 1, 1, 0}),
                         [](const testing::TestParamInfo<AngleCase>& info) { return std::string(info.param.name); });

// The cosine of two parallel arms can round to slightly more than 1, where std::acos returns NaN.
// Values beyond either end are therefore expected to count as exactly 1 or -1, giving 0 or pi.
TEST(SafeArcCosTest, ClampsRoundingPastOne)
{
    EXPECT_EQ(MarkGeometry::SafeArcCos(1.0000000002), 0.0);
    EXPECT_NEAR(MarkGeometry::SafeArcCos(-1.0000000002), kPiRadians, 1e-12);
    // NaN compares false with both limits, so clamping by comparison alone may let it through. It
    // needs an answer of its own, here 0.
    EXPECT_EQ(MarkGeometry::SafeArcCos(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// Two separate lines, a1 to b1 and a2 to b2. Unlike AngleCase there is no given vertex; it follows
// from which ends lie closest.
struct CrossingCase {
    const char* name;
    QPointF a1, b1, a2, b2;
    double degrees;
};

void PrintTo(const CrossingCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrossingAngleTest : public testing::TestWithParam<CrossingCase> {};

TEST_P(CrossingAngleTest, JoinsTheClosestEnds)
{
    const CrossingCase& c = GetParam();
    EXPECT_NEAR(MarkGeometry::CrossingAngle(c.a1, c.b1, c.a2, c.b2, 1, 1) * 180 / kPiRadians, c.degrees, 1e-6);
}

// In MovedToMeet the closest ends are (10, 0) and (30, 30), about 36.1 apart. Shifting the second
// line by (-20, -30) puts its far end at (20, 10), so the arms from (10, 0) are (-10, 0) and (10,
// 10), which enclose 135 degrees. In SecondEndsClosest the arms are (-10, 0) and (9, 10). The
// parallel lines have two end pairs 5 apart, and either choice gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, CrossingAngleTest,
                         testing::Values(
                             // Lines that meet at their first ends.
                             CrossingCase{"FirstEndsMeet", {0, 0}, {10, 0}, {0, 0}, {0, 10}, 90},
                             // The second line lies apart; its closest end is moved onto the first line's end.
                             CrossingCase{"MovedToMeet", {0, 0}, {10, 0}, {30, 30}, {40, 40}, 135},
                             CrossingCase{"SecondEndsClosest", {0, 0}, {10, 0}, {20, 10}, {11, 0}, 131.9872125},
                             CrossingCase{"ParallelLinesMeetAtZero", {0, 0}, {10, 0}, {0, 5}, {10, 5}, 0},
                             CrossingCase{"LineWithoutLength", {0, 0}, {0, 0}, {0, 5}, {10, 5}, 0}),
                         [](const testing::TestParamInfo<CrossingCase>& info) { return std::string(info.param.name); });

TEST(LineIntersectionTest, HandlesVerticalAndParallelLines)
{
    QPointF p;
    ASSERT_TRUE(MarkGeometry::LineIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0}, p));
    EXPECT_NEAR(p.x(), 5, 1e-9);
    EXPECT_NEAR(p.y(), 5, 1e-9);
    // A vertical line has no finite slope, so x has to come from the line itself and y from the
    // other one.
    ASSERT_TRUE(MarkGeometry::LineIntersection({4, 0}, {4, 10}, {0, 2}, {10, 2}, p));
    EXPECT_EQ(p, QPointF(4, 2));
    // The slopes are 0.1 and 0.105, so these lines would meet at x = -1000. The expected false
    // shows that nearly parallel lines count as parallel, not just exactly parallel ones.
    EXPECT_FALSE(MarkGeometry::LineIntersection({0, 0}, {10, 1}, {0, 5}, {10, 6.05}, p));
    EXPECT_FALSE(MarkGeometry::LineIntersection({1, 0}, {1, 9}, {2, 0}, {2, 9}, p));
}

TEST(RegionMeasureTest, RectangleAndEllipse)
{
    // 10 x 20 pixels at 0.5 mm: 5 x 10 mm.
    EXPECT_DOUBLE_EQ(MarkGeometry::RectangleArea(5, 10), 50);
    EXPECT_DOUBLE_EQ(MarkGeometry::RectanglePerimeter(5, 10), 30);
    // A circle of 10 mm: the perimeter is 10 pi within the rounding of the constants.
    EXPECT_NEAR(MarkGeometry::EllipsePerimeter(10, 10), 10 * 3.14159, 1e-3);
    // The arguments are full axis lengths, not half axes: pi * 5 * 5 is 78.54.
    EXPECT_NEAR(MarkGeometry::EllipseArea(10, 10), 78.54, 5e-3);
    // A flat ellipse keeps its perimeter between the long side and the rectangle's.
    const double flat = MarkGeometry::EllipsePerimeter(40, 10);
    // The limits for axes of 40 and 10 are there and back along the long axis, 2 * 40 = 80, and
    // the enclosing rectangle, 2 * (40 + 10) = 100.
    EXPECT_GT(flat, 80);
    EXPECT_LT(flat, 100);
}

struct StatisticsCase {
    const char* name;
    // When false, the whole line with mean and deviation is left out, along with its line break.
    bool known;
    // When false, the deviation is printed as N/A while the mean stays.
    bool withDeviation;
    // Pixels for unit 0, square millimetres and millimetres for units 1 to 3; the conversion is
    // part of making the text.
    double area, perimeter;
    int unit;
    const char* text;
};

void PrintTo(const StatisticsCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatisticsTextTest : public testing::TestWithParam<StatisticsCase> {};

TEST_P(StatisticsTextTest, FormatsBothLines)
{
    const StatisticsCase& c = GetParam();
    // Mean and deviation are the same for all cases and do not depend on the unit; the texts show
    // them rounded to two decimals.
    EXPECT_EQ(MarkGeometry::StatisticsText(c.known, 12.345, 6.789, c.withDeviation, c.area, c.perimeter, c.unit),
              c.text);
}

// Areas are divided by the square of the length factor: 50 / 10² is 0.50 cmSq while 30 / 10 is
// 3.00 cm, and 645.16 / 25.4² is 1.00 inchSq. The number of decimals also changes with the unit:
// none for pixels, one for millimetres, two for centimetres and inches.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsTextTest,
    testing::Values(StatisticsCase{"Pixels", true, true, 200, 60, 0,
                                   "Mean: 12.35, Std.dev.: 6.79\r\nArea: 200 pixels, Perimeter: 60 pixels"},
                    StatisticsCase{"Millimetres", true, true, 50, 30, 1,
                                   "Mean: 12.35, Std.dev.: 6.79\r\nArea: 50.0 mmSq, Perimeter: 30.0 mm"},
                    StatisticsCase{"Centimetres", true, true, 50, 30, 2,
                                   "Mean: 12.35, Std.dev.: 6.79\r\nArea: 0.50 cmSq, Perimeter: 3.00 cm"},
                    StatisticsCase{"Inches", true, true, 645.16, 25.4, 3,
                                   "Mean: 12.35, Std.dev.: 6.79\r\nArea: 1.00 inchSq, Perimeter: 1.00 inch"},
                    StatisticsCase{"LossyHasNoDeviation", true, false, 50, 30, 1,
                                   "Mean: 12.35, Std.dev.: N/A\r\nArea: 50.0 mmSq, Perimeter: 30.0 mm"},
                    StatisticsCase{"FailedStatisticsKeepTheArea", false, true, 50, 30, 1,
                                   "Area: 50.0 mmSq, Perimeter: 30.0 mm"}),
    [](const testing::TestParamInfo<StatisticsCase>& info) { return std::string(info.param.name); });

struct ArrowCase {
    const char* name;
    int lineLength;
    int arrowSize;
    bool grows;
    bool drawn;
    double length;
    double halfWidth;
};

void PrintTo(const ArrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArrowHeadTest : public testing::TestWithParam<ArrowCase> {};

// The line runs horizontally from the tip at (100, 100) to a start on its right, so the base
// differs from the tip in x alone and the wings differ from the base in y alone.
TEST_P(ArrowHeadTest, SizeAndWhetherDrawn)
{
    const ArrowCase& c = GetParam();
    const QPoint tip(100, 100);
    const QPoint start(100 + c.lineLength, 100);
    const MarkGeometry::ArrowHead head = MarkGeometry::ComputeArrowHead(start, tip, c.arrowSize, c.grows);
    EXPECT_EQ(head.drawn, c.drawn);
    // The size is checked for heads that are not drawn too, so it must be filled in either way.
    EXPECT_NEAR(head.length, c.length, 0.05);
    EXPECT_NEAR(head.halfWidth, c.halfWidth, 0.05);
    if (head.drawn) {
        // The base lies L from the tip toward the start, the wings W on either side of it.
        EXPECT_EQ(head.base, QPoint(100 + static_cast<int>(std::lround(c.length)), 100));
        EXPECT_EQ(head.wing1.x(), head.base.x());
        EXPECT_EQ(head.wing2.x(), head.base.x());
        EXPECT_EQ(std::abs(head.wing1.y() - 100), static_cast<int>(std::lround(c.halfWidth)));
        EXPECT_EQ(head.wing1.y() - 100, 100 - head.wing2.y());
    }
}

// Without growth, size 10 gives a length of 25 and a half width of 5. That head is drawn on a line
// of 40 but not on one of 30, so being longer than the head is not enough. With growth the length
// follows the line: 70.83 for 300, but 24.17 for 20, which is longer than the line itself. The
// half width stays at a fifth of the length.
INSTANTIATE_TEST_SUITE_P(Cases, ArrowHeadTest,
                         testing::Values(ArrowCase{"Length40Drawn", 40, 10, false, true, 25, 5},
                                         ArrowCase{"Length30TooShort", 30, 10, false, false, 25, 5},
                                         ArrowCase{"GrowsWithLength300", 300, 10, true, true, 70.83, 14.17},
                                         ArrowCase{"GrowingButShort", 20, 10, true, false, 24.17, 4.83}),
                         [](const testing::TestParamInfo<ArrowCase>& info) { return std::string(info.param.name); });

struct FollowCase {
    const char* name;
    // The direction of the base line; its length has no influence on the result.
    double dx, dy;
    int endX, endY;  // before, from the start (100, 100)
    int newEndX, newEndY;
};

void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowBaseLineTest : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowBaseLineTest, KeepsLengthAndSide)
{
    const FollowCase& c = GetParam();
    int endX = c.endX, endY = c.endY;
    // The end point is both input and output: its old distance and side from the start (100, 100)
    // determine the new position.
    ASSERT_TRUE(MarkGeometry::FollowBaseLine(c.dx, c.dy, 100, 100, endX, endY));
    EXPECT_EQ(endX, c.newEndX);
    EXPECT_EQ(endY, c.newEndY);
}

// For DiagonalBase the old length is 41 and the direction across (30, 29) is (-29, 30) / 41.73, so
// the offset is (-28.5, 29.5) and the end rounds to (72, 129). The opposite direction would also
// be perpendicular, but lies on the other side. Where the old end favours neither side, the new
// one goes right of a vertical base or below a horizontal one.
INSTANTIATE_TEST_SUITE_P(Cases, FollowBaseLineTest,
                         testing::Values(
                             // A base turned from horizontal to vertical: the perpendicular becomes horizontal.
                             FollowCase{"VerticalBaseTurnsItHorizontal", 0, 50, 100, 140, 140, 100},
                             FollowCase{"StaysOnItsLeftSide", 0, 50, 70, 100, 70, 100},
                             FollowCase{"HorizontalBaseBelow", 50, 0, 130, 100, 100, 130},
                             FollowCase{"HorizontalBaseAbove", 50, 0, 100, 60, 100, 60},
                             FollowCase{"DiagonalBase", 30, 29, 100, 141, 72, 129},
                             FollowCase{"SteepBase", 10, 40, 140, 100, 139, 90}),
                         [](const testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

TEST(FollowBaseLineTest, BaseWithoutDirectionChangesNothing)
{
    int endX = 120, endY = 130;
    // A base of zero length has no perpendicular. The false return comes with both coordinates
    // untouched, so a caller can keep using them.
    EXPECT_FALSE(MarkGeometry::FollowBaseLine(0, 0, 100, 100, endX, endY));
    EXPECT_EQ(endX, 120);
    EXPECT_EQ(endY, 130);
}

TEST(LayoutLinesTest, CentresTheBlockAndLiftsItByHalfTheLastLines)
{
    QRect block;
    // One line: centred on the anchor.
    auto lines = MarkGeometry::LayoutLines({QSize(40, 10)}, QPoint(100, 100), block);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], QRect(80, 95, 40, 10));
    // Three lines: each below the previous from its left edge, the block centred on x and lifted
    // by MulDiv(10, 2, 2) = 10.
    lines = MarkGeometry::LayoutLines({QSize(40, 10), QSize(60, 10), QSize(20, 10)}, QPoint(100, 100), block);
    ASSERT_EQ(lines.size(), 3u);
    // The widest line sets the width of 60, so the left edge is 100 - 30 = 70 for all three lines;
    // the narrower ones are not centred on their own. The top is 100 - 5 for half a line, less the
    // lift of 10.
    EXPECT_EQ(block, QRect(70, 85, 60, 30));
    EXPECT_EQ(lines[0].topLeft(), QPoint(70, 85));
    EXPECT_EQ(lines[1].topLeft(), QPoint(70, 95));
    EXPECT_EQ(lines[2].topLeft(), QPoint(70, 105));
}

// The total height is divided by the number of lines separated by \r\n, dropping the remainder: 31
// / 2 gives 15 and 20 / 3 gives 6. Empty text gives 0 whatever the total.
TEST(TextLineHeightTest, TotalOverLines)
{
    EXPECT_EQ(AImagearea::GetTextLineHeight("", 30), 0);
    EXPECT_EQ(AImagearea::GetTextLineHeight("one", 30), 30);
    EXPECT_EQ(AImagearea::GetTextLineHeight("one\r\ntwo", 31), 15);
    EXPECT_EQ(AImagearea::GetTextLineHeight("a\r\nb\r\nc", 20), 6);
}

// The first two arguments are multiplied before dividing by the third: 15 * 1 / 2 is 7.5 and
// becomes 8, and -7.5 becomes -8. Plain integer division would give 7 and -7.
TEST(MulDivTest, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(MarkGeometry::MulDiv(15, 1, 2), 8);
    EXPECT_EQ(MarkGeometry::MulDiv(-15, 1, 2), -8);
    EXPECT_EQ(MarkGeometry::MulDiv(16, 0, 2), 0);
    // A zero divisor is answered with -1 instead of being divided by.
    EXPECT_EQ(MarkGeometry::MulDiv(5, 3, 0), -1);
}

}  // namespace
