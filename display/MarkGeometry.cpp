// The arithmetic of the marks on image cells.

#include "display/MarkGeometry.h"

#include "foundation/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace MarkGeometry {

namespace {

// A spacing of 0 becomes 1, so distances are then measured in pixels instead of collapsing to
// nothing.
double Spaced(double value)
{
    return value == 0 ? 1.0 : value;
}

// The cast cuts toward zero, so the half is added away from zero first: 2.5 gives 3 and -2.5 gives
// -3.
long long RoundHalfAway(double value)
{
    return static_cast<long long>(value < 0 ? value - 0.5 : value + 0.5);
}

}  // namespace

double SafeArcCos(double cosine)
{
    // NaN has to be caught before the clamp, which would let it through. The clamp then absorbs
    // rounding such as 1.0000000002, for which acos would return NaN.
    if (std::isnan(cosine))
        return 0;
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

double AngleAt(double vx, double vy, double ax, double ay, double bx, double by, double rowSpacing,
               double columnSpacing)
{
    // Scaling comes before the angle because unequal spacings change it: arms (10, 0) and (10, 10)
    // enclose 45 degrees at spacing 1, but about 63.4 with a row spacing of 2. The result is in
    // radians.
    const double cs = Spaced(columnSpacing);
    const double rs = Spaced(rowSpacing);
    const double ux = (ax - vx) * cs, uy = (ay - vy) * rs;
    const double wx = (bx - vx) * cs, wy = (by - vy) * rs;
    const double lengths = std::hypot(ux, uy) * std::hypot(wx, wy);
    if (lengths == 0)
        return 0;
    return SafeArcCos((ux * wx + uy * wy) / lengths);
}

double CrossingAngle(QPointF firstA, QPointF firstB, QPointF secondA, QPointF secondB, double rowSpacing,
                     double columnSpacing)
{
    const QPointF first[2] = {firstA, firstB};
    const QPointF second[2] = {secondA, secondB};
    // first-first, second-first, first-second, second-second: (end of the first line, end of
    // the second line); the first smallest distance wins.
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The closest ends are sought in unscaled coordinates; the spacings only enter the angle
    // below. The strict comparison keeps the earlier pair on a tie.
    int best = 0;
    double bestDistance = 0;
    for (int k = 0; k < 4; ++k) {
        const QPointF d = first[order[k][0]] - second[order[k][1]];
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (k == 0 || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    // The near end of the first line becomes the vertex v and o is its other end. The second line
    // is shifted so that its near end lies on v, which puts its far end at e. Lines (0,0)-(10,0)
    // and (0,2)-(0,12) give v (0,0), o (10,0) and e (0,10).
    const QPointF v = first[order[best][0]];
    const QPointF o = first[1 - order[best][0]];
    const QPointF e = second[1 - order[best][1]] + (v - second[order[best][1]]);
    const double cs = Spaced(columnSpacing);
    const double rs = Spaced(rowSpacing);
    const auto squared = [cs, rs](QPointF p, QPointF q) {
        const double dx = (p.x() - q.x()) * cs;
        const double dy = (p.y() - q.y()) * rs;
        return dx * dx + dy * dy;
    };
    const double vo = squared(v, o);
    const double ve = squared(v, e);
    const double oe = squared(o, e);
    // Law of cosines on the triangle v, o, e. With the points above, the squares are 100, 100 and
    // 200, so the cosine is 0 and the angle 90 degrees. A side without length would divide by zero
    // and returns 0 instead.
    const double denominator = 2 * std::sqrt(vo) * std::sqrt(ve);
    if (denominator == 0)
        return 0;
    return SafeArcCos((vo + ve - oe) / denominator);
}

bool LineIntersection(QPointF firstA, QPointF firstB, QPointF secondA, QPointF secondB, QPointF& crossing)
{
    const bool firstVertical = firstA.x() == firstB.x();
    const bool secondVertical = secondA.x() == secondB.x();
    if (firstVertical && secondVertical)
        return false;
    // A vertical line has no slope; its 0 is only a filler, since the branches below use just the
    // other line's slope.
    const double m1 = firstVertical ? 0 : (firstB.y() - firstA.y()) / (firstB.x() - firstA.x());
    const double m2 = secondVertical ? 0 : (secondB.y() - secondA.y()) / (secondB.x() - secondA.x());
    if (firstVertical) {
        crossing = QPointF(firstA.x(), secondA.y() + m2 * (firstA.x() - secondA.x()));
        return true;
    }
    if (secondVertical) {
        crossing = QPointF(secondA.x(), firstA.y() + m1 * (secondA.x() - firstA.x()));
        return true;
    }
    // Nearly equal slopes leave here, before their difference becomes a divisor. The caller's
    // crossing is untouched whenever the result is false.
    if (std::fabs(m1 - m2) < 0.01)
        return false;
    // Both lines as y = m * x + b, set equal and solved for x. Slopes 1 and -1 with b1 = 0 and b2
    // = 10 give cx = 10 / 2 = 5, so the crossing is (5, 5). It may lie outside the drawn segments.
    const double b1 = firstA.y() - m1 * firstA.x();
    const double b2 = secondA.y() - m2 * secondA.x();
    const double cx = (b2 - b1) / (m1 - m2);
    crossing = QPointF(cx, m1 * cx + b1);
    return true;
}

double RectanglePerimeter(double w, double h)
{
    return 2 * (w + h);
}

double RectangleArea(double w, double h)
{
    return w * h;
}

double EllipsePerimeter(double w, double h)
{
    // An approximation whose exponent, about 1.535, is chosen so that a circle comes out right: w
    // = h = 10 gives 31.4159. A fully flat ellipse gives 2 * w, its width there and back.
    const double s = std::log(2.0) / std::log(1.570795);
    return 4 * std::pow(std::pow(w / 2, s) + std::pow(h / 2, s), 1 / s);
}

double EllipseArea(double w, double h)
{
    return w * 3.14159 * h * 0.25;
}

std::string StatisticsText(bool statisticsKnown, double mean, double deviation, bool withDeviation, double area,
                           double perimeter, int lengthUnit)
{
    std::string first;
    // The CR LF closes the mean line, so SplitLines yields two lines with statistics and one
    // without. The deviation is ignored when N/A is printed.
    if (statisticsKnown)
        first = withDeviation ? StrFormat("Mean: %.2f, Std.dev.: %.2f\r\n", mean, deviation)
                              : StrFormat("Mean: %.2f, Std.dev.: N/A\r\n", mean);
    std::string second;
    // Area and perimeter are expected in mm for units 1 to 3 and in pixels otherwise. Areas are
    // divided by the square of the length factor: 250 and 60 print as 2.50 cmSq and 6.00 cm.
    switch (lengthUnit) {
    case 1: second = StrFormat("Area: %.1f mmSq, Perimeter: %.1f mm", area, perimeter); break;
    case 2: second = StrFormat("Area: %.2f cmSq, Perimeter: %.2f cm", area / 100, perimeter / 10); break;
    case 3: second = StrFormat("Area: %.2f inchSq, Perimeter: %.2f inch", area / 645.16, perimeter / 25.4); break;
    default: second = StrFormat("Area: %.0f pixels, Perimeter: %.0f pixels", area, perimeter); break;
    }
    return StrFormat("%s%s", first.c_str(), second.c_str());
}

ArrowHead ComputeArrowHead(QPoint start, QPoint tip, int arrowSize, bool biggerWithLength)
{
    ArrowHead head;
    const double dx = start.x() - tip.x();
    const double dy = start.y() - tip.y();
    const double lineLength = std::hypot(dx, dy);
    head.halfWidth = arrowSize * 0.5;
    head.length = 5 * head.halfWidth;
    if (biggerWithLength) {
        // The head grows with the line but keeps its 5 to 1 shape. Size 6 has a plain length of
        // 15; a line of 100 gives (15 + 20) / 1.2, about 29.2, with a half width of about 5.8.
        head.length = (5 * head.halfWidth + 0.2 * lineLength) / 1.2;
        head.halfWidth = head.length / 5;
    }
    // With size 6 and no growth the line must be longer than 18.75. Otherwise the three points
    // stay at (0, 0), so callers must check drawn before using them. For sizes from 0 up this also
    // keeps a zero length out of the divisions below.
    head.drawn = lineLength > 1.25 * head.length;
    if (!head.drawn)
        return head;
    // The unit vector runs from the tip back to the start; the wings lie at right angles to it on
    // either side of the base.
    const double ux = dx / lineLength;
    const double uy = dy / lineLength;
    const double bx = tip.x() + head.length * ux;
    const double by = tip.y() + head.length * uy;
    head.base = QPoint(static_cast<int>(RoundHalfAway(bx)), static_cast<int>(RoundHalfAway(by)));
    head.wing1 = QPoint(static_cast<int>(RoundHalfAway(bx - head.halfWidth * uy)),
                        static_cast<int>(RoundHalfAway(by + head.halfWidth * ux)));
    head.wing2 = QPoint(static_cast<int>(RoundHalfAway(bx + head.halfWidth * uy)),
                        static_cast<int>(RoundHalfAway(by - head.halfWidth * ux)));
    return head;
}

bool FollowBaseLine(double dx, double dy, int startX, int startY, int& endX, int& endY)
{
    if (dx == 0 && dy == 0)
        return false;
    const double length = std::hypot(static_cast<double>(endX - startX), static_cast<double>(endY - startY));
    // Dividing by the larger component keeps |e| at most 1 and the divisor nonzero. The
    // perpendicular is (-e, 1) here and (1, -e) in the other branch, and g stretches it to the old
    // length.
    if (std::fabs(dx) > std::fabs(dy)) {
        const double e = dy / dx;
        double g = length / std::sqrt(e * e + 1);
        // The old end's side decides the sign. For base (10, 0), start (0, 0) and end (3, -4), the
        // length is 5 and g becomes -5, so the end moves to (0, -5).
        if (endY < startY)
            g = -g;
        endX = startX + static_cast<int>(RoundHalfAway(-e * g));
        endY = startY + static_cast<int>(RoundHalfAway(g));
    } else {
        const double e = dx / dy;
        double g = length / std::sqrt(e * e + 1);
        if (endX < startX)
            g = -g;
        endX = startX + static_cast<int>(RoundHalfAway(g));
        endY = startY + static_cast<int>(RoundHalfAway(-e * g));
    }
    return true;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The 64-bit product cannot overflow for int factors. Rounding works on magnitudes and the
    // sign returns at the end, so 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4.
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::vector<QRect> LayoutLines(const std::vector<QSize>& sizes, QPoint anchor, QRect& block)
{
    std::vector<QRect> lines;
    block = QRect();
    if (sizes.empty())
        return lines;
    QRect line(anchor.x() - sizes[0].width() / 2, anchor.y() - sizes[0].height() / 2, sizes[0].width(),
               sizes[0].height());
    lines.push_back(line);
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        // Uses top plus height, because QRect's bottom() is one pixel less and the lines would
        // overlap.
        line = QRect(lines.back().left(), lines.back().top() + lines.back().height(), sizes[i].width(),
                     sizes[i].height());
        lines.push_back(line);
    }
    QRect bounds;
    for (const QRect& r : lines)
        bounds = bounds.united(r);
    // Sizes 40x10 and 60x10 at anchor (100, 100) start at (80, 95) and (80, 105) with bounds 60
    // wide. The shifts are 100 - 110 = -10 and -5, so the block ends up at (70, 90), sized 60x20.
    // A single line gets no vertical shift.
    const int shiftX = anchor.x() - (bounds.left() + bounds.width() / 2);
    const int shiftY = -MulDiv(sizes.back().height(), static_cast<int>(sizes.size()) - 1, 2);
    for (QRect& r : lines)
        r.translate(shiftX, shiftY);
    block = bounds.translated(shiftX, shiftY);
    return lines;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", start);
        // The rest after the last separator is always added, so an empty text gives one empty line
        // and a trailing CR LF an empty last one. A lone CR or LF stays inside its line.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace MarkGeometry
