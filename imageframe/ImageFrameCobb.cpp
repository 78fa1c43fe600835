// The Cobb construction of a cross-lines mark with the Cobb flag: when the two lines do not
// cross within the area they span, each line is lengthened toward the crossing and a
// perpendicular mark is raised on each, the two pointing toward each other.

#include "foundation/UtilitiesMisc.h"
#include "imageframe/ImageFrame.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"

#include <algorithm>
#include <cmath>

namespace {

// Working copy of a line's first two nodes in doubles, beside a pointer to the live line, which it
// does not own. UpdateCobbPerpendiculars rewrites the live nodes halfway through, yet the later
// steps still need the slope and the ends as they were, so they read them from here.
struct CobbLine {
    GraphPolyline* line = nullptr;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double Dx() const { return x1 - x0; }
    double Dy() const { return y1 - y0; }
    double Length() const { return std::hypot(Dx(), Dy()); }
    // The test is strict, so a line at exactly 45 degrees counts as mainly vertical. When it
    // returns true Dx() is nonzero, and callers divide by it.
    bool MainlyHorizontal() const { return std::fabs(Dy()) < std::fabs(Dx()); }
};

// The line must have at least two nodes; the caller checks this before reading.
CobbLine CobbReadLine(GraphPolyline* line)
{
    CobbLine l;
    l.line = line;
    l.x0 = line->nodes[0]->x;
    l.y0 = line->nodes[0]->y;
    l.x1 = line->nodes[1]->x;
    l.y1 = line->nodes[1]->y;
    return l;
}

// Where the infinite lines cross; false for none (parallel or nearly so).
bool CobbCrossing(const CobbLine& a, const CobbLine& b, double& x, double& y)
{
    const bool aVertical = a.x0 == a.x1;
    const bool bVertical = b.x0 == b.x1;
    if (aVertical && bVertical)
        return false;
    // A vertical line has no slope dy/dx, so its x is the crossing's x and only y is computed,
    // from the other line. With a at x = 10 and b from (0, 0) to (4, 2), y = 0 + 0.5 * 10 = 5.
    if (aVertical) {
        x = a.x0;
        y = b.y0 + b.Dy() / b.Dx() * (x - b.x0);
    } else if (bVertical) {
        x = b.x0;
        y = a.y0 + a.Dy() / a.Dx() * (x - a.x0);
    } else {
        const double mA = a.Dy() / a.Dx();
        const double mB = b.Dy() / b.Dx();
        // Nearly equal slopes count as parallel. This also keeps the divisor below away from zero.
        if (std::fabs(mA - mB) < 0.01)
            return false;
        // Both line equations set equal and solved for x. With a from (0, 0) to (10, 0) and b from
        // (20, 10) to (30, 20), mA = 0 and mB = 1, so x = (10 - 20) / (0 - 1) = 10 and y = 0.
        x = (b.y0 - a.y0 + mA * a.x0 - mB * b.x0) / (mA - mB);
        y = a.y0 + mA * (x - a.x0);
    }
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    x = CUtilities::RoundHalfAway(x);
    y = CUtilities::RoundHalfAway(y);
    return true;
}

// One axis of the first line's rewrite: node 0 takes the far end, the foot lies toward the
// crossing at the line's own extent, or at half the gap when that is less.
void CobbFirstLineAxis(double end0, double end1, double crossing, double& far, double& foot)
{
    const double d = std::fabs(end1 - end0);
    const double lo = std::min(end0, end1);
    const double hi = std::max(end0, end1);
    if (hi < crossing) {
        const double gap = crossing - hi;
        // Ends 10 and 30 with the crossing at 100 give d = 20, gap = 70 and foot = 50. With the
        // crossing at 40 the gap is only 10, so the foot stops halfway at 35. On an axis where
        // both ends are equal, d is 0 and the foot stays at that value.
        foot = d <= gap ? hi + d : hi + gap / 2;
        far = lo;
    } else {
        const double gap = lo - crossing;
        foot = d <= gap ? lo - d : lo - gap / 2;
        far = hi;
    }
}

double CobbFarEnd(double end0, double end1, double crossing)
{
    // On a tie end0 wins.
    return std::fabs(end0 - crossing) >= std::fabs(end1 - crossing) ? end0 : end1;
}

// Node 0 becomes the far end and node 1 the foot. CobbRaisePerpendicular relies on this order when
// it starts from node 1.
void CobbSetNodes(GraphPolyline& line, double farX, double farY, double footX, double footY)
{
    line.nodes[0]->x = CUtilities::RoundHalfAway(farX);
    line.nodes[0]->y = CUtilities::RoundHalfAway(farY);
    line.nodes[1]->x = CUtilities::RoundHalfAway(footX);
    line.nodes[1]->y = CUtilities::RoundHalfAway(footY);
}

// The perpendicular on a line at its foot, toward the other foot.
void CobbRaisePerpendicular(GraphPerpendicular& p, const CobbLine& on, const GraphPolyline& line, double length,
                            int otherX, int otherY)
{
    p.baseLine = const_cast<GraphPolyline*>(&line);
    p.labelBox->visible = false;
    p.startX = line.nodes[1]->x;
    p.startY = line.nodes[1]->y;
    double endX = 0;
    double endY = 0;
    // The slope is taken over the larger of the two extents, so the divisor is nonzero for a line
    // that has a length.
    if (std::fabs(on.Dx()) > std::fabs(on.Dy())) {
        const double v = on.Dy() / on.Dx();
        // The perpendicular runs along (-v, 1), whose length is sqrt(v * v + 1), so w is its share
        // in y. With v = 0.75 and length 50, w = 40 and the end lies at (-30, +40) from the foot.
        double w = length / std::sqrt(v * v + 1);
        if (otherY < p.startY)
            w = -w;
        endX = p.startX - w * v;
        endY = p.startY + w;
    } else {
        const double v = on.Dx() / on.Dy();
        double w = length / std::sqrt(v * v + 1);
        if (otherX < p.startX)
            w = -w;
        endX = p.startX + w;
        endY = p.startY - w * v;
    }
    p.endX = CUtilities::RoundHalfAway(endX);
    p.endY = CUtilities::RoundHalfAway(endY);
    // The direction comes from the copy read before the rewrite, so rounding of the new nodes does
    // not turn it.
    p.direction = std::atan2(on.Dy(), on.Dx());
}

}  // namespace

void CImageFrame::UpdateCobbPerpendiculars(GraphCrossLines* crossLines)
{
    CMarkHolder* holder = TargetHolder();
    if (holder == nullptr || crossLines == nullptr || crossLines->perpendiculars == 0 || !crossLines->firstLine ||
        !crossLines->secondLine || crossLines->firstLine->nodes.size() < 2 || crossLines->secondLine->nodes.size() < 2)
        return;
    const CobbLine a = CobbReadLine(crossLines->firstLine.get());
    const CobbLine b = CobbReadLine(crossLines->secondLine.get());
    const double la = a.Length();
    const double lb = b.Length();
    // A line of length 0 has no direction to cross at.
    if (la == 0 || lb == 0)
        return;
    const double minX = std::min({a.x0, a.x1, b.x0, b.x1});
    // The + 1 makes the upper bound exclusive for whole pixels: with a largest x of 30, a crossing
    // at 30 is still inside and one at 31 is outside.
    const double maxX = std::max({a.x0, a.x1, b.x0, b.x1}) + 1;
    const double minY = std::min({a.y0, a.y1, b.y0, b.y1});
    const double maxY = std::max({a.y0, a.y1, b.y0, b.y1}) + 1;
    double x = 0;
    double y = 0;
    if (!CobbCrossing(a, b, x, y))
        return;
    // The lines already meet within their common box, so neither they nor the perpendiculars are
    // touched.
    if (x >= minX && x < maxX && y >= minY && y < maxY)
        return;

    GraphPerpendicular* onFirst = nullptr;
    GraphPerpendicular* onSecond = nullptr;
    // Perpendiculars that already stand on the lines are used again; only a missing one is made
    // below, so a repeated call does not add a second pair.
    holder->FindCrossLinePerpendiculars(crossLines, onFirst, onSecond);
    auto make = [&](GraphPolyline* base) {
        GraphItem* item = holder->AddItemOfType(kGraphPerpendicular);
        item->userFlag = 1;
        auto perpendicular = std::make_unique<GraphPerpendicular>();
        perpendicular->baseLine = base;
        perpendicular->labelBox->visible = false;
        // The raw pointer stays valid after the move, because only ownership passes to the item.
        GraphPerpendicular* made = perpendicular.get();
        item->payload = std::move(perpendicular);
        return made;
    };
    if (onFirst == nullptr)
        onFirst = make(crossLines->firstLine.get());
    if (onSecond == nullptr)
        onSecond = make(crossLines->secondLine.get());

    // Lines of equal length make the second one count as the shorter.
    const bool firstIsShorter = lb > la;
    const CobbLine& shorter = firstIsShorter ? a : b;
    const CobbLine& longer = firstIsShorter ? b : a;
    double farX = 0, farY = 0, footX = 0, footY = 0;
    CobbFirstLineAxis(shorter.x0, shorter.x1, x, farX, footX);
    CobbFirstLineAxis(shorter.y0, shorter.y1, y, farY, footY);
    CobbSetNodes(*shorter.line, farX, farY, footX, footY);
    // Measured from the rounded foot. The longer line's foot is then set at this same distance
    // from the crossing.
    const double u = std::hypot(shorter.line->nodes[1]->x - x, shorter.line->nodes[1]->y - y);

    double otherFootX = 0;
    double otherFootY = 0;
    if (longer.MainlyHorizontal()) {
        const double v = longer.Dy() / longer.Dx();
        double w = u / std::sqrt(v * v + 1);
        // The foot belongs on the side where the line lies. With v = 0, u = 30, a crossing at x =
        // 100 and a line from 20 to 60, w becomes -30 and the foot lands at 70.
        if (std::max(longer.x0, longer.x1) < x)
            w = -w;
        otherFootX = x + w;
        otherFootY = y + w * v;
    } else {
        const double v = longer.Dx() / longer.Dy();
        double w = u / std::sqrt(v * v + 1);
        if (std::max(longer.y0, longer.y1) < y)
            w = -w;
        otherFootX = x + w * v;
        otherFootY = y + w;
    }
    CobbSetNodes(*longer.line, CobbFarEnd(longer.x0, longer.x1, x), CobbFarEnd(longer.y0, longer.y1, y), otherFootX,
                 otherFootY);

    const GraphNode& footS = *shorter.line->nodes[1];
    const GraphNode& footL = *longer.line->nodes[1];
    // Both perpendiculars get the same length: feet 50 pixels apart give 35 each.
    const double length = 0.7 * std::hypot(footS.x - footL.x, footS.y - footL.y);
    GraphPerpendicular* onShorter = firstIsShorter ? onFirst : onSecond;
    GraphPerpendicular* onLonger = firstIsShorter ? onSecond : onFirst;
    CobbRaisePerpendicular(*onShorter, shorter, *shorter.line, length, footL.x, footL.y);
    CobbRaisePerpendicular(*onLonger, longer, *longer.line, length, footS.x, footS.y);
}
