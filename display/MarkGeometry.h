#pragma once
// The arithmetic of the marks drawn on image cells, kept apart from the drawing so that each
// rule can be checked on its own: angles, the crossing angle of two lines, rectangle and
// ellipse measures, the statistics texts, arrowheads, perpendiculars that follow their base
// line and the layout of a block of text lines around an anchor.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>
#include <vector>

namespace MarkGeometry {

// The angle at V between the arms to A and B, with x differences scaled by the column spacing
// and y differences by the row spacing; 0 when an arm has no length (never NaN).
double AngleAt(double vx, double vy, double ax, double ay, double bx, double by, double rowSpacing,
               double columnSpacing);

// arccos of a cosine clamped to [-1, 1].
double SafeArcCos(double cosine);

// The angle at the meeting point of two lines given by their end points: the pair of ends
// that lie closest (ties: first-first, second-first, first-second, second-second) is joined
// and the angle at that point is returned; 0 for a line without length.
double CrossingAngle(QPointF firstA, QPointF firstB, QPointF secondA, QPointF secondB, double rowSpacing,
                     double columnSpacing);

// The intersection of the two (infinite) lines; false for parallel lines (slopes differing by
// less than 0.01, two vertical lines).
bool LineIntersection(QPointF firstA, QPointF firstB, QPointF secondA, QPointF secondB, QPointF& crossing);

// Measures of a rectangle of w x h (already scaled by the spacing) and of its inscribed ellipse.
double RectanglePerimeter(double w, double h);
double RectangleArea(double w, double h);
double EllipsePerimeter(double w, double h);
double EllipseArea(double w, double h);

// The two lines of a region's statistics label. withDeviation false: "N/A" for a lossy image.
// statisticsKnown false leaves the mean line out.
std::string StatisticsText(bool statisticsKnown, double mean, double deviation, bool withDeviation, double area,
                           double perimeter, int lengthUnit);

// The arrowhead of a pointer from start to tip.
struct ArrowHead {
    double length = 0;     // L
    double halfWidth = 0;  // W
    bool drawn = false;    // the line is longer than 1.25 L
    QPoint base;
    QPoint wing1;
    QPoint wing2;
};
ArrowHead ComputeArrowHead(QPoint start, QPoint tip, int arrowSize, bool biggerWithLength);

// The end point of a perpendicular standing at (startX, startY) on a base line of direction
// (dx, dy): same length as now, at right angles to the base, on the same side as before.
// False (end unchanged) when the direction has no length.
bool FollowBaseLine(double dx, double dy, int startX, int startY, int& endX, int& endY);

// Where the lines of a text block go: the first line centred on the anchor, every further line
// below the previous one from its left edge, the block then centred on the anchor x and moved up
// by MulDiv(last height, lines - 1, 2). One rectangle per line and the block's bounds.
std::vector<QRect> LayoutLines(const std::vector<QSize>& sizes, QPoint anchor, QRect& block);

// Windows' MulDiv: number * numerator / denominator rounded half away from zero; -1 for 0.
int MulDiv(int number, int numerator, int denominator);

// The lines of a CR LF separated text.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace MarkGeometry
