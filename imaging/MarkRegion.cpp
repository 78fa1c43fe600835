#include "imaging/MarkRegion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Sums and differences of coordinates in 64 bits, back to int at the int limits.
int ClampToInt(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

MarkRect MarkRect::Normalized() const
{
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

MarkRect MarkRect::Grown(int d) const
{
    const std::int64_t delta = d;
    return {ClampToInt(left - delta), ClampToInt(top - delta), ClampToInt(right + delta), ClampToInt(bottom + delta)};
}

MarkRect MarkRect::Around(int x, int y, int h)
{
    return MarkRect{x, y, x, y}.Grown(h);
}

bool RectContains(const MarkRect& r, int x, int y)
{
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

bool EllipseContains(const MarkRect& r, int x, int y)
{
    // In doubled coordinates the centre of pixel (x, y) is (2x + 1, 2y + 1), the ellipse's
    // centre (left + right, top + bottom) and its axes right - left and bottom - top, so the
    // test is exact in integers: X^2 H^2 + Y^2 W^2 <= W^2 H^2.
    const long double w = static_cast<long double>(r.right) - r.left;
    const long double h = static_cast<long double>(r.bottom) - r.top;
    if (w <= 0 || h <= 0)
        return false;
    const long double px = 2.0L * x + 1 - (static_cast<long double>(r.left) + r.right);
    const long double py = 2.0L * y + 1 - (static_cast<long double>(r.top) + r.bottom);
    return px * px * h * h + py * py * w * w <= w * w * h * h;
}

bool PolygonContains(const MarkPoint* points, int count, int x, int y)
{
    if (points == nullptr || count < 3)
        return false;
    const double px = x + 0.5;
    const double py = y + 0.5;
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const double xi = points[i].x, yi = points[i].y;
        const double xj = points[j].x, yj = points[j].y;
        if ((yi > py) != (yj > py)) {
            const double crossing = xi + (py - yi) * (xj - xi) / (yj - yi);
            if (px < crossing)
                inside = !inside;
        }
    }
    return inside;
}

void CMarkRegion::SetRectangle(int left, int top, int right, int bottom)
{
    shape_ = kRectangle;
    rect_ = MarkRect{left, top, right, bottom}.Normalized();
    points_.clear();
}

void CMarkRegion::SetEllipse(int left, int top, int right, int bottom)
{
    shape_ = kEllipse;
    rect_ = MarkRect{left, top, right, bottom}.Normalized();
    points_.clear();
}

void CMarkRegion::SetPolygon(const std::vector<MarkPoint>& points)
{
    if (points.size() < 3) {
        SetEmpty();
        return;
    }
    shape_ = kPolygon;
    points_ = points;
    rect_ = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (const MarkPoint& p : points) {
        rect_.left = std::min(rect_.left, p.x);
        rect_.top = std::min(rect_.top, p.y);
        rect_.right = std::max(rect_.right, p.x);
        rect_.bottom = std::max(rect_.bottom, p.y);
    }
}

void CMarkRegion::SetEmpty()
{
    shape_ = kEmpty;
    rect_ = {};
    points_.clear();
}

bool CMarkRegion::Contains(int x, int y) const
{
    switch (shape_) {
    case kRectangle: return RectContains(rect_, x, y);
    case kEllipse: return EllipseContains(rect_, x, y);
    case kPolygon: return PolygonContains(points_.data(), static_cast<int>(points_.size()), x, y);
    default: return false;
    }
}

MarkRect CMarkRegion::GetBoundingBox() const
{
    // A polygon's pixel centres lie strictly inside its vertices' box, so the box's right
    // and bottom bounds are exclusive for every shape.
    return shape_ == kEmpty ? MarkRect{} : rect_;
}
