#pragma once
// Vector geometry in the patient coordinate system of DICOM (millimetres, doubles), and the
// routines that relate the planes of two images: the scout line of one image on another and the
// distance between two parallel slices. Every value is passed and returned by value; nothing here
// allocates, throws or logs, so the routines can run for every image of a series on each redraw.
//
// One tolerance serves every test against zero (coordinates, determinants, cosines): an absolute
// value below 0.05.

class C3dPoint {
public:
    C3dPoint() = default;
    C3dPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
    C3dPoint(const C3dPoint&) = default;
    C3dPoint& operator=(const C3dPoint&) = default;
    virtual ~C3dPoint() = default;

    double x = 0;
    double y = 0;
    double z = 0;
};

class C3dVector {
public:
    C3dVector() = default;
    C3dVector(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
    C3dVector(const C3dVector&) = default;
    C3dVector& operator=(const C3dVector&) = default;
    virtual ~C3dVector() = default;

    double x = 0;
    double y = 0;
    double z = 0;
};

class C3dLine {
public:
    C3dLine() = default;
    C3dLine(const C3dPoint& p, const C3dVector& d) : point(p), direction(d) {}
    // The line from the first point towards the second; the direction is not normalised.
    C3dLine(const C3dPoint& from, const C3dPoint& to)
        : point(from), direction(to.x - from.x, to.y - from.y, to.z - from.z)
    {}
    C3dLine(const C3dLine&) = default;
    C3dLine& operator=(const C3dLine&) = default;
    virtual ~C3dLine() = default;

    C3dPoint point;
    C3dVector direction;
};

class C3dPlane {
public:
    // The normal need not be a unit vector.
    C3dPlane(const C3dPoint& p, const C3dVector& n) : point(p), normal(n) {}
    C3dPlane(const C3dPlane&) = default;
    C3dPlane& operator=(const C3dPlane&) = default;
    virtual ~C3dPlane() = default;

    C3dPoint point;
    C3dVector normal;
};

// The geometry operations; the object holds no data.
class C3dClass {
public:
    C3dClass() = default;
    C3dClass(const C3dClass&) = default;
    C3dClass& operator=(const C3dClass&) = default;
    virtual ~C3dClass() = default;

    static constexpr double kTolerance = 0.05;

    bool IsZero(double value) const;
    bool IsNonZero(const C3dVector& v) const;
    bool HasDirection(const C3dPlane& plane) const;
    bool HasDirection(const C3dLine& line) const;
    double Dot(const C3dVector& a, const C3dVector& b) const;
    void Cross(const C3dVector& a, const C3dVector& b, C3dVector& out) const;
    double Length(const C3dVector& v) const;
    double Distance(const C3dPoint& a, const C3dPoint& b) const;
    // False and (1, 0, 0) for a vector that is zero in every component.
    bool Normalize(const C3dVector& v, C3dVector& out) const;
    // 0 when either vector is zero.
    double CosAngle(const C3dVector& a, const C3dVector& b) const;
    bool IsPointOnPlane(const C3dPoint& x, const C3dPlane& plane) const;
    // p + distance * unit(v); p itself when v is zero.
    void PointAlong(const C3dPoint& p, const C3dVector& v, double distance, C3dPoint& out) const;
    // False, leaving the output alone, when the plane has no normal.
    bool DistanceToPlane(const C3dPoint& x, const C3dPlane& plane, double& distance) const;
    // Signed distance of the projection of x from the line's point, in the line's direction.
    double DistanceAlongLine(const C3dPoint& x, const C3dLine& line) const;
    // The common line of two planes: its direction is n1 x n2 (not normalised), its point the one
    // with the first coordinate 0 whose direction component is non-zero. False for parallel planes
    // or planes without a normal (the line is zeroed), and when the point found is not on both
    // planes (the direction is set, the point left as it was).
    bool IntersectPlanes(const C3dPlane& plane1, const C3dPlane& plane2, C3dLine& out) const;
    // The point on line 1 where the projections of the two lines onto a coordinate pair cross.
    bool IntersectLines(const C3dLine& line1, const C3dLine& line2, C3dPoint& out) const;
    // True and the distance from p1 when the line crosses the segment p1..p2 (0 otherwise).
    bool IntersectSegment(const C3dLine& line, const C3dPoint& p1, const C3dPoint& p2, double& distance) const;

    static C3dVector Difference(const C3dPoint& a, const C3dPoint& b)
    {
        return C3dVector(a.x - b.x, a.y - b.y, a.z - b.z);
    }
};

// Snaps a direction cosine (or a coordinate) that lies within 0.001 of 0, -1 or 1 onto that value;
// true when the value was changed to it.
bool SnapDirectionCosine(double& value);

// What the scout routines read of an image: Image Position (Patient), Image Orientation
// (Patient), the matrix and Pixel Spacing in DICOM order (row spacing first, the distance between
// rows; then the column spacing, the distance between columns).
struct C3dImageGeometry {
    double position[3] = {0, 0, 0};
    double rowCosines[3] = {0, 0, 0};
    double columnCosines[3] = {0, 0, 0};
    int rows = 0;
    int columns = 0;
    double rowSpacing = 0;
    double columnSpacing = 0;
};

// The line where image b's plane cuts image a, in a's pixel coordinates (x along a row, y down a
// column). 0 success; 1 none of a's left, top and bottom edges is crossed; 2 the planes do not
// meet (a normal is zero or they are parallel); 3 an image is missing, or only one edge is crossed
// (x1, y1 then hold that crossing). The outputs are 0 otherwise.
int ComputeScoutLineIntersection(double& x1, double& y1, double& x2, double& y2, const C3dImageGeometry* a,
                                 const C3dImageGeometry* b);

// 1 and the distance of a's position from b's plane when the two planes are parallel, else 0
// (distance 0).
int ComputeScoutLineProjection(double& distance, const C3dImageGeometry* a, const C3dImageGeometry* b);
