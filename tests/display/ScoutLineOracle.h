#pragma once
// An independent computation of the scout line of image b on image a, for the display tests:
// b's plane equation is linear across a's pixel grid, so it is solved directly on a's four edges.

#include "imaging/C3dClass.h"

#include <array>
#include <cmath>
#include <vector>

namespace vqscout {

using Vec = std::array<double, 3>;

inline double Snapped(double v)
{
    for (double target : {-1.0, 0.0, 1.0})
        if (std::abs(v - target) < 0.001)
            return target;
    return v;
}

inline Vec SnappedVec(const double* v)
{
    return {Snapped(v[0]), Snapped(v[1]), Snapped(v[2])};
}

inline double DotOf(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline Vec CrossOf(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline Vec Unit(const Vec& a)
{
    const double n = std::sqrt(DotOf(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

inline bool Small(double v)
{
    return std::abs(v) < 0.05;
}

struct Expected {
    int code = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// B's plane at the point of A with offsets u (along A's row, mm) and v (down A's column, mm) is
// f(u, v) = f0 + u * fu + v * fv. Each edge fixes u or v and gives the other directly.
inline Expected ExpectedScoutLine(const C3dImageGeometry& a, const C3dImageGeometry& b)
{
    Expected e;
    const Vec pa = SnappedVec(a.position), ra = SnappedVec(a.rowCosines), ca = SnappedVec(a.columnCosines);
    const Vec pb = SnappedVec(b.position), rb = SnappedVec(b.rowCosines), cb = SnappedVec(b.columnCosines);
    const Vec na = CrossOf(ra, ca), nb = CrossOf(rb, cb);
    const Vec meet = CrossOf(na, nb);
    const auto isNull = [](const Vec& v) { return Small(v[0]) && Small(v[1]) && Small(v[2]); };
    if (isNull(na) || isNull(nb) || isNull(meet)) {
        e.code = 2;
        return e;
    }
    const double sr = a.rowSpacing == 0 ? 1 : a.rowSpacing;
    const double sc = a.columnSpacing == 0 ? 1 : a.columnSpacing;
    const double width = std::floor(a.columns * sc);
    const double height = std::floor(a.rows * sr);
    const Vec gap = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    const double f0 = DotOf(nb, gap);
    const double fu = DotOf(nb, Unit(ra));
    const double fv = DotOf(nb, Unit(ca));

    struct Hit {
        bool crossed = false;
        double x = 0, y = 0;
    };
    const auto along = [](double numerator, double slope, double extent, double& at) {
        if (slope == 0)
            return false;
        at = -numerator / slope;
        return at >= 0 && at <= extent;
    };
    Hit left, right, top, bottom;
    double at = 0;
    if ((left.crossed = along(f0, fv, height, at)))
        left.y = at / sr;
    if ((right.crossed = along(f0 + width * fu, fv, height, at))) {
        right.x = a.columns;
        right.y = at / sr;
    }
    if ((top.crossed = along(f0, fu, width, at)))
        top.x = at / sc;
    if ((bottom.crossed = along(f0 + height * fv, fu, width, at))) {
        bottom.x = at / sc;
        bottom.y = a.rows;
    }
    const Hit* first = left.crossed ? &left : top.crossed ? &top : bottom.crossed ? &bottom : nullptr;
    if (first == nullptr) {
        e.code = 1;
        return e;
    }
    std::vector<const Hit*> later;
    if (first == &left)
        later = {&right, &top, &bottom};
    else if (first == &top)
        later = {&right, &bottom};
    else
        later = {&right};
    const Hit* second = nullptr;
    for (const Hit* h : later)
        if (h->crossed && second == nullptr)
            second = h;
    e.x1 = first->x;
    e.y1 = first->y;
    if (second == nullptr) {
        e.code = 3;
        return e;
    }
    e.x2 = second->x;
    e.y2 = second->y;
    return e;
}

}  // namespace vqscout
