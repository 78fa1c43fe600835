/*
 * Computes where the plane of one image cuts another, and how far apart two parallel image planes
 * lie. Both scout routines first turn the raw geometry into snapped copies, whose planes go to the
 * C3dClass operations. For the intersection, the two planes give a cut line, that line is tested
 * against the four edges of image a, and the hits are converted to pixels. C3dClass compares
 * against zero with one absolute tolerance, so outcomes depend on the scale of the vectors passed
 * in. No state is kept between calls.
 */
#include "imaging/C3dClass.h"

#include <cmath>

bool C3dClass::IsZero(double value) const
{
    return std::fabs(value) < kTolerance;
}

bool C3dClass::IsNonZero(const C3dVector& v) const
{
    // Tests components, not length: (0.04, 0.04, 0.04) counts as zero although it is about 0.07
    // long. A finite vector that passes is at least 0.05 long, so dividing by its length is well
    // defined.
    return !(IsZero(v.x) && IsZero(v.y) && IsZero(v.z));
}

bool C3dClass::HasDirection(const C3dPlane& plane) const
{
    return IsNonZero(plane.normal);
}

bool C3dClass::HasDirection(const C3dLine& line) const
{
    return IsNonZero(line.direction);
}

double C3dClass::Dot(const C3dVector& a, const C3dVector& b) const
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void C3dClass::Cross(const C3dVector& a, const C3dVector& b, C3dVector& out) const
{
    // The result is built as a temporary before the assignment, so out may be the same object as a
    // or b.
    out = C3dVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

double C3dClass::Length(const C3dVector& v) const
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double C3dClass::Distance(const C3dPoint& a, const C3dPoint& b) const
{
    return Length(Difference(a, b));
}

bool C3dClass::Normalize(const C3dVector& v, C3dVector& out) const
{
    if (!IsNonZero(v)) {
        out = C3dVector(1, 0, 0);
        return false;
    }
    const double length = Length(v);
    out = C3dVector(v.x / length, v.y / length, v.z / length);
    return true;
}

double C3dClass::CosAngle(const C3dVector& a, const C3dVector& b) const
{
    if (!IsNonZero(a) || !IsNonZero(b))
        return 0;
    return Dot(a, b) / (Length(a) * Length(b));
}

bool C3dClass::IsPointOnPlane(const C3dPoint& x, const C3dPlane& plane) const
{
    // The normal is not normalised, so the tested value is the distance times the normal's length.
    // A zero normal would accept any finite point; IntersectPlanes rules that out beforehand.
    return IsZero(Dot(plane.normal, Difference(plane.point, x)));
}

void C3dClass::PointAlong(const C3dPoint& p, const C3dVector& v, double distance, C3dPoint& out) const
{
    // Needed before Normalize, whose (1, 0, 0) fallback would otherwise move the point along x.
    if (!IsNonZero(v)) {
        out = p;
        return;
    }
    C3dVector unit;
    Normalize(v, unit);
    out = C3dPoint(p.x + distance * unit.x, p.y + distance * unit.y, p.z + distance * unit.z);
}

bool C3dClass::DistanceToPlane(const C3dPoint& x, const C3dPlane& plane, double& distance) const
{
    if (!IsNonZero(plane.normal))
        return false;
    C3dVector unit;
    Normalize(plane.normal, unit);
    distance = std::fabs(Dot(Difference(x, plane.point), unit));
    return true;
}

double C3dClass::DistanceAlongLine(const C3dPoint& x, const C3dLine& line) const
{
    const C3dVector offset = Difference(x, line.point);
    const double c = CosAngle(line.direction, offset);
    // An offset within about 2.9 degrees of perpendicular to the line counts as perpendicular and
    // gives 0.
    if (IsZero(c))
        return 0;
    return Length(offset) * c;
}

bool C3dClass::IntersectPlanes(const C3dPlane& plane1, const C3dPlane& plane2, C3dLine& out) const
{
    if (!HasDirection(plane1) || !HasDirection(plane2)) {
        out = C3dLine();
        return false;
    }
    const C3dVector& n1 = plane1.normal;
    const C3dVector& n2 = plane2.normal;
    Cross(n1, n2, out.direction);
    const C3dVector& d = out.direction;
    if (!IsNonZero(d)) {
        out = C3dLine();
        return false;
    }
    // Each plane is written as n . x = d. With one coordinate set to 0, the other two follow from
    // a 2x2 system whose determinant is the matching component of n1 x n2. Example: z = 5 with
    // normal (0, 0, 1) and x = 20 with normal (1, 0, 0) give direction (0, 1, 0), d1 = 5, d2 = 20
    // and the point (20, 0, 5).
    const double d1 = n1.x * plane1.point.x + n1.y * plane1.point.y + n1.z * plane1.point.z;
    const double d2 = n2.x * plane2.point.x + n2.y * plane2.point.y + n2.z * plane2.point.z;

    C3dPoint x;
    if (!IsZero(d.x))
        x = C3dPoint(0, (d1 * n2.z - d2 * n1.z) / d.x, (d2 * n1.y - d1 * n2.y) / d.x);
    else if (!IsZero(d.y))
        x = C3dPoint((d2 * n1.z - d1 * n2.z) / d.y, 0, (d1 * n2.x - d2 * n1.x) / d.y);
    else
        x = C3dPoint((d1 * n2.y - d2 * n1.y) / d.z, (d2 * n1.x - d1 * n2.x) / d.z, 0);

    // Also rejects NaN input, since NaN never passes IsZero.
    if (!IsPointOnPlane(x, plane1) || !IsPointOnPlane(x, plane2))
        return false;
    out.point = x;
    return true;
}

bool C3dClass::IntersectLines(const C3dLine& line1, const C3dLine& line2, C3dPoint& out) const
{
    out = C3dPoint();
    if (!HasDirection(line1) || !HasDirection(line2))
        return false;
    const C3dVector& a = line1.direction;
    const C3dVector& b = line2.direction;
    C3dVector cross;
    Cross(a, b, cross);
    if (!IsNonZero(cross))
        return false;

    const C3dVector gap = Difference(line1.point, line2.point);
    const double detYZ = a.y * b.z - a.z * b.y;
    const double detXY = a.x * b.y - a.y * b.x;
    const double detXZ = a.x * b.z - a.z * b.x;
    const double tYZ = (gap.z * b.y - gap.y * b.z);
    const double tXY = (gap.y * b.x - gap.x * b.y);
    const double tXZ = (gap.z * b.x - gap.x * b.z);

    // The coordinate pairs in the order they are tried, each with the second guard.
    double t = 0;
    if (!IsZero(detYZ) && !IsZero(b.z))
        t = tYZ / detYZ;
    else if (!IsZero(detXY) && !IsZero(b.y))
        t = tXY / detXY;
    else if (!IsZero(detXZ) && !IsZero(b.z))
        t = tXZ / detXZ;
    else if (!IsZero(detXY) && !IsZero(b.x))
        t = tXY / detXY;
    else if (!IsZero(detXZ) && !IsZero(b.x))
        t = tXZ / detXZ;
    else if (!IsZero(detYZ) && !IsZero(b.y))
        t = tYZ / detYZ;
    else
        return false;

    out = C3dPoint(line1.point.x + t * a.x, line1.point.y + t * a.y, line1.point.z + t * a.z);
    return true;
}

bool C3dClass::IntersectSegment(const C3dLine& line, const C3dPoint& p1, const C3dPoint& p2, double& distance) const
{
    distance = 0;
    C3dVector unit;
    if (!Normalize(Difference(p2, p1), unit))
        return false;
    C3dPoint crossing;
    if (!IntersectLines(line, C3dLine(p1, unit), crossing))
        return false;
    // With p1 = (0, 0, 0), p2 = (10, 0, 0) and a crossing at (-3, 0, 0), t is 3 and passes the
    // length test, but walking 3 from p1 reaches (3, 0, 0), so the crossing is rejected. A
    // crossing at p1 itself returns true with distance 0.
    const double t = Distance(p1, crossing);
    // The distance alone cannot tell the side of p1: the crossing must also be reached by going
    // from p1 towards p2.
    const bool onSegment = t <= Distance(p1, p2) && IsZero(p1.x + t * unit.x - crossing.x) &&
                           IsZero(p1.y + t * unit.y - crossing.y) && IsZero(p1.z + t * unit.z - crossing.z);
    if (!onSegment)
        return false;
    distance = t;
    return true;
}

bool SnapDirectionCosine(double& value)
{
    // The bounds are exclusive: 0.9995 becomes 1, while 0.5 is left alone and returns false.
    if (value > -0.001 && value < 0.001)
        value = 0;
    else if (value > -1.001 && value < -0.999)
        value = -1;
    else if (value > 0.999 && value < 1.001)
        value = 1;
    else
        return false;
    return true;
}

namespace {

// An image's position, row and column cosines after snapping, and its plane.
struct SnappedImage {
    C3dPoint position;
    C3dVector row;
    C3dVector column;
    // C3dPlane has no default constructor, so this placeholder stands until the constructor body
    // has the normal.
    C3dPlane plane{C3dPoint(), C3dVector()};

    explicit SnappedImage(const C3dImageGeometry& image)
    {
        double values[9];
        for (int i = 0; i < 3; ++i) {
            values[i] = image.position[i];
            values[3 + i] = image.rowCosines[i];
            values[6 + i] = image.columnCosines[i];
        }
        // The position is snapped along with the cosines, which shifts a coordinate by less than
        // 0.001.
        for (double& v : values)
            SnapDirectionCosine(v);
        position = C3dPoint(values[0], values[1], values[2]);
        row = C3dVector(values[3], values[4], values[5]);
        column = C3dVector(values[6], values[7], values[8]);
        C3dVector normal;
        C3dClass().Cross(row, column, normal);
        plane = C3dPlane(position, normal);
    }
};

}  // namespace

int ComputeScoutLineIntersection(double& x1, double& y1, double& x2, double& y2, const C3dImageGeometry* a,
                                 const C3dImageGeometry* b)
{
    x1 = y1 = x2 = y2 = 0;
    if (a == nullptr || b == nullptr)
        return 3;
    const C3dClass geo;
    const SnappedImage imageA(*a);
    const SnappedImage imageB(*b);

    // A spacing of 0 becomes 1, which avoids dividing by zero below and makes one pixel one
    // millimetre.
    const double rowSpacing = a->rowSpacing == 0 ? 1 : a->rowSpacing;
    const double columnSpacing = a->columnSpacing == 0 ? 1 : a->columnSpacing;
    // The extent in whole millimetres.
    const double width = std::trunc(a->columns * columnSpacing);
    const double height = std::trunc(a->rows * rowSpacing);

    const C3dPoint topLeft = imageA.position;
    C3dPoint topRight;
    C3dPoint bottomLeft;
    C3dPoint bottomRight;
    geo.PointAlong(topLeft, imageA.row, width, topRight);
    geo.PointAlong(topLeft, imageA.column, height, bottomLeft);
    geo.PointAlong(bottomLeft, imageA.row, width, bottomRight);

    C3dLine cut;
    if (!geo.IntersectPlanes(imageA.plane, imageB.plane, cut))
        return 2;

    // The edges in the order they are tested, each with its crossing in a's pixel coordinates.
    struct Crossing {
        bool crossed = false;
        double x = 0;
        double y = 0;
    };
    double t = 0;
    Crossing left, right, top, bottom;
    if ((left.crossed = geo.IntersectSegment(cut, topLeft, bottomLeft, t)))
        left.y = t / rowSpacing;
    if ((right.crossed = geo.IntersectSegment(cut, topRight, bottomRight, t))) {
        // Taken from the matrix, not from the truncated width: 512 columns at 0.7 give 358 mm,
        // which would convert back to about 511.4.
        right.x = a->columns;
        right.y = t / rowSpacing;
    }
    // A cut 20 mm along the top edge with a column spacing of 0.5 gives x = 40.
    if ((top.crossed = geo.IntersectSegment(cut, topLeft, topRight, t)))
        top.x = t / columnSpacing;
    if ((bottom.crossed = geo.IntersectSegment(cut, bottomLeft, bottomRight, t))) {
        bottom.x = t / columnSpacing;
        bottom.y = a->rows;
    }

    // The first end is on the left, top or bottom edge; the second on a later edge of its list.
    const Crossing* const firstEdges[3] = {&left, &top, &bottom};
    const Crossing* const secondEdges[3][3] = {
        {&right, &top, &bottom}, {&right, &bottom, nullptr}, {&right, nullptr, nullptr}};
    // Only the first crossed edge in the list is used as a start. A vertical cut at x = 100 misses
    // left and right, starts at top (100, 0) and ends at bottom (100, rows).
    for (int f = 0; f < 3; ++f) {
        if (!firstEdges[f]->crossed)
            continue;
        x1 = firstEdges[f]->x;
        y1 = firstEdges[f]->y;
        for (const Crossing* second : secondEdges[f]) {
            if (second != nullptr && second->crossed) {
                x2 = second->x;
                y2 = second->y;
                return 0;
            }
        }
        return 3;
    }
    return 1;
}

int ComputeScoutLineProjection(double& distance, const C3dImageGeometry* a, const C3dImageGeometry* b)
{
    distance = 0;
    if (a == nullptr || b == nullptr)
        return 0;
    const C3dClass geo;
    const SnappedImage imageA(*a);
    const SnappedImage imageB(*b);
    // A zero normal would make the cross product zero and pass for parallel, so it must be
    // excluded first.
    if (!geo.HasDirection(imageA.plane) || !geo.HasDirection(imageB.plane))
        return 0;
    C3dVector cross;
    geo.Cross(imageA.plane.normal, imageB.plane.normal, cross);
    if (geo.IsNonZero(cross))
        return 0;
    return geo.DistanceToPlane(imageA.position, imageB.plane, distance) ? 1 : 0;
}
