// The vector toolkit, the snapping of cosines and the scout-line routines on constructed planes.

#include "imaging/C3dClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds a plane geometry from a position of three numbers and an orientation of six, the row
// cosines first and the column cosines after them. The lengths are not checked, so a shorter
// vector would be read past its end.
C3dImageGeometry Image(std::vector<double> position, std::vector<double> orientation, int rows, int columns,
                       double rowSpacing, double columnSpacing)
{
    C3dImageGeometry g;
    for (int i = 0; i < 3; ++i) {
        g.position[i] = position[i];
        g.rowCosines[i] = orientation[i];
        g.columnCosines[i] = orientation[3 + i];
    }
    g.rows = rows;
    g.columns = columns;
    // Row spacing is the step from one row to the next and so scales y; column spacing scales x.
    g.rowSpacing = rowSpacing;
    g.columnSpacing = columnSpacing;
    return g;
}

// The normal of such a plane is the row cosines cross the column cosines: (0, 0, 1) for kAxial,
// (-1, 0, 0) for kSagittal and (0, 1, 0) for kCoronal. So a sagittal image cuts an axial one in a
// line of constant x, a coronal image in a line of constant y.
const std::vector<double> kAxial = {1, 0, 0, 0, 1, 0};
const std::vector<double> kSagittal = {0, 1, 0, 0, 0, -1};
const std::vector<double> kCoronal = {1, 0, 0, 0, 0, -1};

// The result says whether the value lies near 0, 1 or -1, not whether it changed: 0 and -1.0 give
// true as well. The limits themselves, 0.001, 0.999 and 1.001, are left alone, and so is a value
// far outside the range of a cosine.
TEST(SnapDirectionCosine, SnapsOnlyWithinStrictBoundsOfZeroAndOne)
{
    struct Case {
        double in;
        bool snapped;
        double out;
    };
    const Case cases[] = {
        {0.9995, true, 1},     {-0.0004, true, 0},      {0.998, false, 0.998}, {-0.9995, true, -1},
        {1.0009, true, 1},     {-1.0009, true, -1},     {1.001, false, 1.001}, {0.999, false, 0.999},
        {0.001, false, 0.001}, {-0.001, false, -0.001}, {0, true, 0},          {-175.0, false, -175.0},
        {0.5, false, 0.5},     {-1.0, true, -1},
    };
    for (const Case& c : cases) {
        // SnapDirectionCosine changes its argument in place, so it gets a copy and c.in stays
        // available for the failure message.
        double v = c.in;
        EXPECT_EQ(SnapDirectionCosine(v), c.snapped) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// The toolkit treats a number below 0.05 in magnitude as zero; the limit itself counts as
// non-zero. Vectors shorter than that are used here to reach the fallback of the routines that
// need a direction.
TEST(C3dClass, ZeroTestsAndVectorBasics)
{
    const C3dClass geo;
    EXPECT_TRUE(geo.IsZero(0.0499));
    EXPECT_TRUE(geo.IsZero(-0.0499));
    EXPECT_FALSE(geo.IsZero(0.05));
    EXPECT_FALSE(geo.IsZero(-0.05));
    // The length of this vector is about 0.075, above the tolerance, yet it counts as zero because
    // the components are tested one by one.
    EXPECT_FALSE(geo.IsNonZero(C3dVector(0.04, -0.04, 0.049)));
    EXPECT_TRUE(geo.IsNonZero(C3dVector(0, 0, 0.05)));
    EXPECT_FALSE(geo.HasDirection(C3dLine(C3dPoint(1, 2, 3), C3dPoint(1.01, 2.01, 3.01))));
    EXPECT_TRUE(geo.HasDirection(C3dPlane(C3dPoint(), C3dVector(0, 0.2, 0))));

    C3dVector c;
    geo.Cross(C3dVector(1, 0, 0), C3dVector(0, 1, 0), c);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 1);
    // Six different factors give (-3, 6, -3), so a swapped index would show; the unit vectors
    // above multiply mostly by zero.
    geo.Cross(C3dVector(2, 3, 4), C3dVector(5, 6, 7), c);
    EXPECT_EQ(c.x, 3 * 7 - 4 * 6);
    EXPECT_EQ(c.y, 4 * 5 - 2 * 7);
    EXPECT_EQ(c.z, 2 * 6 - 3 * 5);
    EXPECT_DOUBLE_EQ(geo.Dot(C3dVector(2, 3, 4), C3dVector(5, 6, 7)), 56);
    EXPECT_DOUBLE_EQ(geo.Length(C3dVector(2, 3, 6)), 7);
    EXPECT_DOUBLE_EQ(geo.Distance(C3dPoint(1, 1, 1), C3dPoint(3, 4, 7)), 7);

    C3dVector u(9, 9, 9);
    EXPECT_TRUE(geo.Normalize(C3dVector(0, 3, 4), u));
    EXPECT_DOUBLE_EQ(u.y, 0.6);
    EXPECT_DOUBLE_EQ(u.z, 0.8);
    // A vector without direction gives false, but the output is still overwritten, with the unit
    // vector (1, 0, 0). A caller that ignores the result therefore goes on with a valid direction,
    // though an arbitrary one.
    EXPECT_FALSE(geo.Normalize(C3dVector(0.04, 0.04, -0.04), u));
    EXPECT_EQ(u.x, 1);
    EXPECT_EQ(u.y, 0);
    EXPECT_EQ(u.z, 0);

    EXPECT_DOUBLE_EQ(geo.CosAngle(C3dVector(1, 0, 0), C3dVector(1, 1, 0)), std::sqrt(0.5));
    // The true cosine is 1, but the second vector is below the tolerance, and then the result is
    // 0, the same as for perpendicular vectors.
    EXPECT_EQ(geo.CosAngle(C3dVector(1, 0, 0), C3dVector(0.01, 0, 0)), 0);

    C3dPoint p;
    // The 5 is a distance, not a multiple of the direction: the vector of length 10 is normalised
    // first, giving z = 3 + 5 = 8 rather than 53. Without a usable direction the start point comes
    // back, not a step along Normalize's fallback, which would give x = 6.
    geo.PointAlong(C3dPoint(1, 2, 3), C3dVector(0, 0, 10), 5, p);
    EXPECT_DOUBLE_EQ(p.z, 8);
    geo.PointAlong(C3dPoint(1, 2, 3), C3dVector(0, 0.01, 0), 5, p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.z, 3);

    const C3dLine fromPoints(C3dPoint(1, 2, 3), C3dPoint(4, 6, 3));
    EXPECT_EQ(fromPoints.direction.x, 3);
    EXPECT_EQ(fromPoints.direction.y, 4);
    EXPECT_EQ(fromPoints.direction.z, 0);
}

TEST(C3dClass, PlaneAndLineDistances)
{
    const C3dClass geo;
    const C3dPlane plane(C3dPoint(0, 0, 5), C3dVector(0, 0, 4));  // a normal that is not a unit vector
    // The dot product of normal and offset is held against 0.05 without dividing by the normal's
    // length. With a normal of length 4 the slack is 0.05 / 4 = 0.0125, so an offset of 0.01 still
    // passes.
    EXPECT_TRUE(geo.IsPointOnPlane(C3dPoint(7, -3, 5.01), plane));
    EXPECT_FALSE(geo.IsPointOnPlane(C3dPoint(7, -3, 5.02), plane));  // 4 * 0.02 is not zero

    double d = -1;
    // Here the length of the normal is divided out: the dot product has the magnitude 4 * 3 = 12,
    // the distance is 3. It is positive although the point lies on the side the normal points away
    // from.
    EXPECT_TRUE(geo.DistanceToPlane(C3dPoint(3, 3, 2), plane, d));
    EXPECT_DOUBLE_EQ(d, 3);
    d = -1;
    EXPECT_FALSE(geo.DistanceToPlane(C3dPoint(3, 3, 2), C3dPlane(C3dPoint(), C3dVector(0, 0.01, 0)), d));
    // On failure the output keeps its old value, unlike Normalize and IntersectPlanes, which
    // overwrite theirs.
    EXPECT_EQ(d, -1);

    // Signed distance along a line that is not normalised.
    const C3dLine axis(C3dPoint(0, 0, 10), C3dVector(0, 0, -3));
    struct Case {
        C3dPoint x;
        double along;
    };
    // For (25, -9, 4) the offset from the line's point is (25, -9, -6), and its dot product with
    // the unit direction (0, 0, -1) is 6. For (100, 0, 4.9) the cosine is 5.1 / 100.13 = 0.0509,
    // just enough; at z = 9.99 it is 0.0001, so a distance of 0.01 is reported as 0.
    const Case cases[] = {
        {C3dPoint(0, 0, 4), 6},        // ahead, on the line
        {C3dPoint(25, -9, 4), 6},      // ahead, off the line: its projection counts
        {C3dPoint(0, 0, 12.5), -2.5},  // behind the first point
        {C3dPoint(100, 0, 9.99), 0},   // nearly perpendicular: cosine below 0.05
        {C3dPoint(100, 0, 4.9), 5.1},  // cosine just above 0.05
        {C3dPoint(0, 0, 10), 0},       // the line's own point
    };
    for (const Case& c : cases)
        EXPECT_NEAR(geo.DistanceAlongLine(c.x, axis), c.along, 1e-9) << c.x.x << " " << c.x.z;
}

TEST(C3dClass, IntersectPlanes)
{
    const C3dClass geo;
    C3dLine line(C3dPoint(9, 9, 9), C3dVector(9, 9, 9));

    // A direction with x component 0 and y component non-zero: the point has y = 0.
    ASSERT_TRUE(geo.IntersectPlanes(C3dPlane(C3dPoint(5, 0, 0), C3dVector(1, 0, 0)),
                                    C3dPlane(C3dPoint(0, 0, 7), C3dVector(0, 0, 1)), line));
    EXPECT_EQ(line.point.y, 0);
    EXPECT_DOUBLE_EQ(line.point.x, 5);
    EXPECT_DOUBLE_EQ(line.point.z, 7);
    // The direction is the first normal cross the second, (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so
    // swapping the planes would reverse the line.
    EXPECT_DOUBLE_EQ(line.direction.y, -1);

    // Oblique planes: the point has x = 0 and lies on both.
    const C3dPlane p1(C3dPoint(1, 2, 3), C3dVector(1, 2, 2));
    const C3dPlane p2(C3dPoint(-4, 0, 1), C3dVector(0, 1, -1));
    ASSERT_TRUE(geo.IntersectPlanes(p1, p2, line));
    // The normals' cross product is (-4, 1, 1). Its x component is not zero, so the line must pass
    // x = 0 somewhere. Setting x to 0 leaves 2y + 2z = 11 and y - z = -1, which gives the point
    // (0, 2.25, 3.25).
    EXPECT_EQ(line.point.x, 0);
    EXPECT_TRUE(geo.IsPointOnPlane(line.point, p1));
    EXPECT_TRUE(geo.IsPointOnPlane(line.point, p2));

    // Only z of the direction is non-zero.
    ASSERT_TRUE(geo.IntersectPlanes(C3dPlane(C3dPoint(3, 0, 0), C3dVector(1, 0, 0)),
                                    C3dPlane(C3dPoint(0, -2, 0), C3dVector(0, 2, 0)), line));
    EXPECT_DOUBLE_EQ(line.point.x, 3);
    EXPECT_DOUBLE_EQ(line.point.y, -2);
    EXPECT_EQ(line.point.z, 0);

    // Parallel planes, normals within the tolerance of each other, and a plane without a normal
    // all give false and a zeroed line.
    const C3dPlane failing[][2] = {
        {C3dPlane(C3dPoint(0, 0, 0), C3dVector(0, 0, 1)), C3dPlane(C3dPoint(0, 0, 5), C3dVector(0, 0, -2))},
        {C3dPlane(C3dPoint(0, 0, 0), C3dVector(0, 0, 1)), C3dPlane(C3dPoint(0, 0, 5), C3dVector(0, -0.04, 0.999))},
        {C3dPlane(C3dPoint(0, 0, 0), C3dVector(0, 0, 0.01)), C3dPlane(C3dPoint(0, 0, 5), C3dVector(1, 0, 0))},
    };
    for (const auto& pair : failing) {
        // Refilled for each pair, because the one before left the line zeroed and the checks would
        // pass without a write. In the second pair the cross product is (0.04, 0, 0), which has no
        // component of 0.05 or more.
        line = C3dLine(C3dPoint(9, 9, 9), C3dVector(9, 9, 9));
        EXPECT_FALSE(geo.IntersectPlanes(pair[0], pair[1], line));
        EXPECT_EQ(line.point.x, 0);
        EXPECT_EQ(line.point.z, 0);
        EXPECT_EQ(line.direction.x, 0);
        EXPECT_EQ(line.direction.z, 0);
    }
}

TEST(C3dClass, IntersectLinesAndSegments)
{
    const C3dClass geo;
    C3dPoint x(9, 9, 9);

    // Two lines of the plane z = 2 (rows 2 and 4 of the coordinate pairs).
    ASSERT_TRUE(geo.IntersectLines(C3dLine(C3dPoint(0, 1, 2), C3dVector(2, 0, 0)),
                                   C3dLine(C3dPoint(3, -5, 2), C3dVector(0, 1, 0)), x));
    EXPECT_DOUBLE_EQ(x.x, 3);
    EXPECT_DOUBLE_EQ(x.y, 1);
    EXPECT_DOUBLE_EQ(x.z, 2);
    // Oblique lines meeting at (1, 2, 3).
    ASSERT_TRUE(geo.IntersectLines(C3dLine(C3dPoint(-1, 0, 1), C3dVector(1, 1, 1)),
                                   C3dLine(C3dPoint(1, 5, 0), C3dVector(0, -1, 1)), x));
    // The first line gets here after two steps of its direction, the second after three.
    EXPECT_NEAR(x.x, 1, 1e-12);
    EXPECT_NEAR(x.y, 2, 1e-12);
    EXPECT_NEAR(x.z, 3, 1e-12);
    // Skew lines: the point lies on line 1 where the y/z projections cross.
    ASSERT_TRUE(geo.IntersectLines(C3dLine(C3dPoint(0, 0, 0), C3dVector(0, 1, 0)),
                                   C3dLine(C3dPoint(7, 4, 0), C3dVector(0, 0, 1)), x));
    // True does not mean that the lines meet: the second stays at x = 7, and (0, 4, 0) is a point
    // of the first alone. A caller that needs a real crossing has to pass lines of one plane.
    EXPECT_EQ(x.x, 0);
    EXPECT_DOUBLE_EQ(x.y, 4);
    EXPECT_EQ(x.z, 0);
    // Parallel lines and a line without direction.
    EXPECT_FALSE(geo.IntersectLines(C3dLine(C3dPoint(0, 0, 0), C3dVector(1, 0, 0)),
                                    C3dLine(C3dPoint(0, 3, 0), C3dVector(-2, 0, 0)), x));
    EXPECT_EQ(x.x, 0);
    // y was 4 after the call before, so this shows that a failure zeroes the point.
    EXPECT_EQ(x.y, 0);
    EXPECT_FALSE(geo.IntersectLines(C3dLine(C3dPoint(0, 0, 0), C3dVector(0.01, 0, 0)),
                                    C3dLine(C3dPoint(0, 3, 0), C3dVector(0, 1, 0)), x));

    // A vertical line x = 4 of the plane z = 0 against segments along x.
    const C3dLine cut(C3dPoint(4, 0, 0), C3dVector(0, 3, 0));
    struct Case {
        C3dPoint p1;
        C3dPoint p2;
        bool crossed;
        double t;
    };
    // t is the distance from p1 to the crossing, not a fraction of the segment: the cut at x = 4
    // gives 4 from x = 0 and 10 - 4 = 6 from x = 10. Both ends belong to the segment.
    const Case cases[] = {
        {C3dPoint(0, 1, 0), C3dPoint(10, 1, 0), true, 4},     // inside
        {C3dPoint(10, 1, 0), C3dPoint(0, 1, 0), true, 6},     // from the other end
        {C3dPoint(4, 1, 0), C3dPoint(9, 1, 0), true, 0},      // at the first end
        {C3dPoint(0, 1, 0), C3dPoint(4, 1, 0), true, 4},      // at the second end
        {C3dPoint(0, 1, 0), C3dPoint(3.9, 1, 0), false, 0},   // beyond the second end
        {C3dPoint(5, 1, 0), C3dPoint(9, 1, 0), false, 0},     // behind the first end
        {C3dPoint(4, 1, 0), C3dPoint(4.04, 1, 0), false, 0},  // too short to have a direction
    };
    for (const Case& c : cases) {
        // An uncrossed segment sets t to 0, which is also the value for a crossing at the first
        // end, so callers have to go by the return value.
        double t = -1;
        EXPECT_EQ(geo.IntersectSegment(cut, c.p1, c.p2, t), c.crossed) << c.p1.x << " " << c.p2.x;
        EXPECT_NEAR(t, c.t, 1e-12) << c.p1.x << " " << c.p2.x;
    }
}

// The line in which the plane of b cuts image a comes back in pixels of a, x counting columns and
// y rows. Code 0 means that both ends were found, 1 that the cut misses the image, 2 that the
// planes are parallel or one has no normal, 3 that a single end was found or an image is null.
TEST(ComputeScoutLineIntersection, ConstructedPlanes)
{
    const double s = 1 / std::sqrt(2.0);
    const C3dImageGeometry axial = Image({0, 0, 0}, kAxial, 100, 100, 1, 1);
    struct Case {
        std::string name;
        C3dImageGeometry a;
        C3dImageGeometry b;
        int code;
        double x1, y1, x2, y2;
    };
    // Millimetres are divided by the spacing: the coronal plane at 100 mm gives y = 100 / 0.7 =
    // 142.86, while the far end is the column count 512, not the last index 511. The plane through
    // the corner is x + y = 0 and touches the image in (0, 0) alone, so both ends coincide and the
    // code is still 0.
    const Case cases[] = {
        {"two axial images", axial, Image({0, 0, 20}, kAxial, 100, 100, 1, 1), 2, 0, 0, 0, 0},
        {"sagittal plane inside: top to bottom", axial, Image({30, -50, 80}, kSagittal, 64, 64, 3, 3), 0, 30, 0, 30,
         100},
        {"coronal plane: left to right", Image({0, 0, 0}, kAxial, 512, 512, 0.7, 0.7),
         Image({-50, 100, 80}, kCoronal, 64, 64, 3, 3), 0, 0, 100 / 0.7, 512, 100 / 0.7},
        // 512 columns of 0.7 mm make 358 mm, not 358.4.
        {"sagittal plane at 357.9 mm", Image({0, 0, 0}, kAxial, 512, 512, 0.7, 0.7),
         Image({357.9, 0, 0}, kSagittal, 64, 64, 3, 3), 0, 357.9 / 0.7, 0, 357.9 / 0.7, 512},
        {"sagittal plane at 358.2 mm", Image({0, 0, 0}, kAxial, 512, 512, 0.7, 0.7),
         Image({358.2, 0, 0}, kSagittal, 64, 64, 3, 3), 1, 0, 0, 0, 0},
        {"spacing 0 counts as 1", Image({0, 0, 0}, kAxial, 100, 100, 0, 0), Image({30, 0, 0}, kSagittal, 64, 64, 3, 3),
         0, 30, 0, 30, 100},
        {"row spacing 0, column spacing 2", Image({0, 0, 0}, kAxial, 100, 100, 0, 2),
         Image({0, 40, 0}, kCoronal, 64, 64, 3, 3), 0, 0, 40, 100, 40},
        // Crossed on the left and the top edge at the same point.
        {"plane through the top left corner", axial, Image({0, 0, 0}, {s, -s, 0, 0, 0, 1}, 64, 64, 1, 1), 0, 0, 0, 0,
         0},
        {"cosines 0.9995 and -0.0004 snapped",
         Image({0, 0, 0}, {0.9995, -0.0004, 0, 0.0004, 1.0004, 0}, 100, 100, 1, 1),
         Image({30, 0, 0}, {-0.0003, 0.9996, 0, 0, 0, -1}, 64, 64, 3, 3), 0, 30, 0, 30, 100},
        {"normals within the tolerance are parallel", axial,
         Image({0, 0, 20}, {1, 0, 0, 0, 0.9992, 0.04}, 100, 100, 1, 1), 2, 0, 0, 0, 0},
        {"sagittal plane outside the image", axial, Image({130, 0, 0}, kSagittal, 64, 64, 3, 3), 1, 0, 0, 0, 0},
        {"a normal of zero", axial, Image({30, 0, 0}, {0, 1, 0, 0, 1, 0}, 64, 64, 3, 3), 2, 0, 0, 0, 0},
        // The cut passes 0.01 mm above the top left corner, nearly along the top edge: only the left
        // edge counts as crossed (within the tolerance), so the first end is written and the result is 3.
        {"only one edge crossed", axial, Image({0, -0.01, 0}, {-1, 0.01, 0, 0, 0, 1}, 64, 64, 1, 1), 3, 0, 0.01, 0, 0},
    };
    for (const Case& c : cases) {
        // The sevens show that the outputs are written in the failing cases too, where zeros are
        // expected.
        double x1 = 7, y1 = 7, x2 = 7, y2 = 7;
        EXPECT_EQ(ComputeScoutLineIntersection(x1, y1, x2, y2, &c.a, &c.b), c.code) << c.name;
        EXPECT_NEAR(x1, c.x1, 1e-9) << c.name;
        EXPECT_NEAR(y1, c.y1, 1e-9) << c.name;
        EXPECT_NEAR(x2, c.x2, 1e-9) << c.name;
        EXPECT_NEAR(y2, c.y2, 1e-9) << c.name;
    }

    double x1 = 7, y1 = 7, x2 = 7, y2 = 7;
    EXPECT_EQ(ComputeScoutLineIntersection(x1, y1, x2, y2, nullptr, &axial), 3);
    EXPECT_EQ(x1 + y1 + x2 + y2, 0);
    EXPECT_EQ(ComputeScoutLineIntersection(x1, y1, x2, y2, &axial, nullptr), 3);
}

// The codes run the other way from ComputeScoutLineIntersection: here 1 is the success, for
// parallel planes, and 0 covers crossing planes, a missing normal and a null image.
TEST(ComputeScoutLineProjection, ParallelPlanesOnly)
{
    const C3dImageGeometry axial = Image({-100, -100, 12.5}, kAxial, 100, 100, 1, 1);
    struct Case {
        std::string name;
        C3dImageGeometry b;
        int code;
        double distance;
    };
    // The distance is measured along the normal, so the shift of the first image within its plane
    // drops out: 12.5 - (-7.5) = 20. It has no sign; the image above gives 30 - 12.5 = 17.5
    // although its normal is (0, 0, -1).
    const Case cases[] = {
        {"axial below", Image({40, 7, -7.5}, kAxial, 64, 64, 2, 2), 1, 20},
        {"axial above, reversed normal", Image({0, 0, 30}, {0, 1, 0, 1, 0, 0}, 64, 64, 2, 2), 1, 17.5},
        {"same plane", Image({0, 0, 12.5}, kAxial, 64, 64, 2, 2), 1, 0},
        {"normals within the tolerance", Image({-100, -100, 22.5}, {1, 0, 0, 0, 0.9992, 0.04}, 64, 64, 2, 2), 1, 9.992},
        {"sagittal", Image({0, 0, 0}, kSagittal, 64, 64, 2, 2), 0, 0},
        {"no normal", Image({0, 0, 0}, {1, 0, 0, 1, 0, 0}, 64, 64, 2, 2), 0, 0},
    };
    for (const Case& c : cases) {
        double d = -1;
        EXPECT_EQ(ComputeScoutLineProjection(d, &axial, &c.b), c.code) << c.name;
        // The tolerance is wide because of the tilted case, where 10 mm in z shrink to 10 * 0.9992
        // = 9.992 along the normal.
        EXPECT_NEAR(d, c.distance, 0.02) << c.name;
    }
    double d = -1;
    EXPECT_EQ(ComputeScoutLineProjection(d, nullptr, &axial), 0);
    EXPECT_EQ(d, 0);
}

}  // namespace
