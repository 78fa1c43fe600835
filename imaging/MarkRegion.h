#pragma once
// Integer regions of the stored image for the mark hit test and the region statistics: a
// rectangle, the ellipse inscribed in a rectangle, or a polygon. A pixel (x, y) lies in a
// rectangle when left <= x < right and top <= y < bottom; it lies in an ellipse or a
// polygon (even-odd rule) when its centre (x + 0.5, y + 0.5) does. A rectangle whose bounds
// are swapped holds nothing; the region object puts the bounds of its rectangles in order.

#include <vector>

struct MarkPoint {
    int x = 0;
    int y = 0;
    bool operator==(const MarkPoint&) const = default;
};

struct MarkRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const MarkRect&) const = default;

    // The same rectangle with left <= right and top <= bottom.
    MarkRect Normalized() const;
    // Every side moved outwards by d (inwards for a negative d).
    MarkRect Grown(int d) const;
    // The square of half size h around a point.
    static MarkRect Around(int x, int y, int h);
};

bool RectContains(const MarkRect& rect, int x, int y);
bool EllipseContains(const MarkRect& rect, int x, int y);
bool PolygonContains(const MarkPoint* points, int count, int x, int y);

class CMarkRegion {
public:
    enum Shape { kEmpty = 0, kRectangle = 1, kEllipse = 2, kPolygon = 3 };

    CMarkRegion() = default;
    virtual ~CMarkRegion() = default;
    CMarkRegion(const CMarkRegion&) = default;
    CMarkRegion& operator=(const CMarkRegion&) = default;

    void SetRectangle(int left, int top, int right, int bottom);
    void SetEllipse(int left, int top, int right, int bottom);
    // Fewer than three points make an empty region.
    void SetPolygon(const std::vector<MarkPoint>& points);
    void SetEmpty();

    Shape GetShape() const { return shape_; }
    bool Contains(int x, int y) const;
    // The smallest rectangle holding every pixel of the region (right and bottom exclusive);
    // an empty rectangle for an empty region.
    MarkRect GetBoundingBox() const;

private:
    Shape shape_ = kEmpty;
    MarkRect rect_;
    std::vector<MarkPoint> points_;
};
