// The hit test of the marks of a holder: which user mark, and which part of it, lies under a
// point of the stored image. Tolerances are in screen pixels, turned into image pixels with
// the display scale the owner image was last drawn at.

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesMisc.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "imaging/MarkRegion.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// All four are in image pixels, so they grow as the image is shown smaller and a mark stays
// equally easy to hit on the screen.
struct Tolerances {
    int reach = 0;  // T: around lines, nodes and handles
    int t3 = 0;
    int t4 = 0;
    int t5 = 0;
};

Tolerances ComputeTolerances(const AImage* owner)
{
    int lineWidth = 1;
    int outlineWidth = 1;
    // Without loaded settings both widths stay 1.
    if (gDataFromINI != nullptr) {
        lineWidth = gDataFromINI->LineWidth.load();
        outlineWidth = gDataFromINI->OutlineWidth.load();
    }
    // A scale that was never stored (or is unusable) counts as 1:1.
    double scale = owner != nullptr ? owner->displayScale : 1.0;
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1.0;
    Tolerances t;
    // Half the line's width, five pixels of slack and the outline. With both widths 1 that is 6.5
    // screen pixels: 13 image pixels at scale 0.5, and 3.25 rounded to 3 at scale 2.
    t.reach = CUtilities::RoundHalfAway((lineWidth * 0.5 + 5 + outlineWidth) / scale);
    t.t3 = CUtilities::RoundHalfAway(3 / scale);
    t.t4 = CUtilities::RoundHalfAway(4 / scale);
    t.t5 = CUtilities::RoundHalfAway(5 / scale);
    return t;
}

// The point lies within the band of half width `half` around the segment P-Q, squared off
// at both ends; the band's corners are truncated to integers. A segment of one point has none.
bool InBand(int px, int py, int qx, int qy, int half, int x, int y)
{
    // The subtraction is done in double because the difference of two far apart ints can overflow
    // an int.
    const double dx = static_cast<double>(qx) - px;
    const double dy = static_cast<double>(qy) - py;
    // Without this test a segment of one point would divide 0 by 0 for its slope.
    if (dx == 0 && dy == 0)
        return false;
    const double t = half;
    MarkPoint corners[4];
    // The slope is taken along the longer axis, so the divisor is not zero and m stays within -1
    // to 1.
    if (std::fabs(dy) > std::fabs(dx)) {
        const double m = dx / dy;
        // s is how far the band reaches past each end along the main axis, t / sqrt(m*m + 1); k is
        // the offset across it, t * sqrt(m*m + 1), which puts the long sides at a true distance of
        // t from the segment.
        const double s = std::sqrt(t * t / (m * m + 1));
        const double k = (m * m + 1) * s;
        const double y0 = std::min(py, qy) - s;
        const double y1 = std::max(py, qy) + s;
        const auto xAt = [&](double yy) { return px + (yy - py) * m; };
        corners[0] = {CUtilities::TruncateToInt(xAt(y0) - k), CUtilities::TruncateToInt(y0)};
        corners[1] = {CUtilities::TruncateToInt(xAt(y1) - k), CUtilities::TruncateToInt(y1)};
        corners[2] = {CUtilities::TruncateToInt(xAt(y1) + k), CUtilities::TruncateToInt(y1)};
        corners[3] = {CUtilities::TruncateToInt(xAt(y0) + k), CUtilities::TruncateToInt(y0)};
    } else {
        // The same construction with the axes swapped. For (0,0)-(40,30) and half width 10: m =
        // 0.75, s = 8, k = 12.5, so x runs from -8 to 48. The centre line has y = -6 and 36 there,
        // and the corners become (-8,-18), (48,23), (48,48) and (-8,6).
        const double m = dy / dx;
        const double s = std::sqrt(t * t / (m * m + 1));
        const double k = (m * m + 1) * s;
        const double x0 = std::min(px, qx) - s;
        const double x1 = std::max(px, qx) + s;
        const auto yAt = [&](double xx) { return py + (xx - px) * m; };
        corners[0] = {CUtilities::TruncateToInt(x0), CUtilities::TruncateToInt(yAt(x0) - k)};
        corners[1] = {CUtilities::TruncateToInt(x1), CUtilities::TruncateToInt(yAt(x1) - k)};
        corners[2] = {CUtilities::TruncateToInt(x1), CUtilities::TruncateToInt(yAt(x1) + k)};
        corners[3] = {CUtilities::TruncateToInt(x0), CUtilities::TruncateToInt(yAt(x0) + k)};
    }
    return PolygonContains(corners, 4, x, y);
}

// The area is a square, so a point off along the diagonal is accepted from farther away than one
// straight beside the centre.
bool NearPoint(int cx, int cy, int half, int x, int y)
{
    return RectContains(MarkRect::Around(cx, cy, half), x, y);
}

// Corner numbers in the order the hit test tries them, with their positions in a rectangle.
struct CornerOfBox {
    int number;
    bool right;
    bool bottom;
};
// Bit 0 of a number means right and bit 1 means bottom; GetDisplayCorner relies on this when it
// mirrors a corner with an exclusive or. On a box so small that the corner squares overlap, the
// earlier entry wins.
constexpr CornerOfBox kCornerOrder[] = {{0, false, false}, {1, true, false}, {3, true, true}, {2, false, true}};

// The corner (0..3) of `box` whose square of half size `half` holds the point, -1 for none.
int CornerHit(const MarkRect& box, int half, int x, int y)
{
    for (const CornerOfBox& c : kCornerOrder)
        if (NearPoint(c.right ? box.right : box.left, c.bottom ? box.bottom : box.top, half, x, y))
            return c.number;
    return -1;
}

// Which end of a two-point mark a band hit is on: 0 the first, 1 the second, -1 neither.
int EndPart(int ax, int ay, int bx, int by, int half, int x, int y)
{
    // The first end is tried first, so it wins on a mark so short that both squares hold the
    // point.
    if (NearPoint(ax, ay, half, x, y))
        return 0;
    if (NearPoint(bx, by, half, x, y))
        return 1;
    return -1;
}

// A line of cross lines: its first two nodes, when it has them.
bool LineEnds(const GraphPolyline* line, const GraphNode*& a, const GraphNode*& b)
{
    // On false, a and b are left as they were, so a caller must test the result before it reads
    // them.
    if (line == nullptr || line->nodes.size() < 2 || !line->nodes[0] || !line->nodes[1])
        return false;
    a = line->nodes[0].get();
    b = line->nodes[1].get();
    return true;
}

}  // namespace

// Turns a corner of the stored image into the corner where it appears on the display. Bit 4 of the
// orientation code is a quarter turn, bits 1 and 2 mirror left-right and top-bottom. The turn has
// to come before the mirroring: with code 5, corner 0 turns to 1 and is mirrored to 0, while the
// other order would give 3.
int CMarkHolder::GetDisplayCorner(int corner) const
{
    const int flags = owner != nullptr ? owner->GetOrientationCode() : 0;
    if ((flags & 4) != 0) {
        static constexpr int kTurned[] = {1, 3, 0, 2};
        if (corner >= 0 && corner <= 3)
            corner = kTurned[corner];
    }
    return corner ^ (flags & 3);
}

// The frame is only tested for null and is not used in the search. A standard exception from
// HitTest is logged and counts as no hit.
MarkHit CMarkHolder::GetSelectedPSItem(int x, int y, const CImageFrameHost* imageFrame) const
{
    if (imageFrame == nullptr)
        return {};
    try {
        return HitTest(x, y);
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR,
               "Exception in method CMarkHolder::GetSelectedPSItem(CPoint imgPoint, CImageFrame* pImageFrame)");
        return {};
    }
}

// Returns the type, the position in items, the part and the display corner of the hit. Every body
// is tried before the first label, so a body wins over a label even when its item comes later.
// Within a pass the lowest position wins. Items without a payload or with userFlag 0 are passed
// over in both passes.
MarkHit CMarkHolder::HitTest(int x, int y) const
{
    const Tolerances tol = ComputeTolerances(owner);
    const int T = tol.reach;

    // First pass: the bodies of the marks.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // DeleteItem leaves empty slots behind, so null is normal here.
        const GraphItem* item = items[i].get();
        if (item == nullptr || !item->payload || item->userFlag == 0)
            continue;
        const int index = static_cast<int>(i);
        switch (item->type) {
        case kGraphPolyline: {
            const auto* line = item->Payload<GraphPolyline>();
            if (line == nullptr)
                break;
            const GraphNode* previous = nullptr;
            for (std::size_t n = 0; n < line->nodes.size(); ++n) {
                const GraphNode* node = line->nodes[n].get();
                if (node == nullptr)
                    continue;
                // A hit on the stretch between two nodes is numbered by the node that ends it, as
                // a negative: the stretch from node 1 to node 2 gives -2. With node handles, a
                // point near an end gives that node instead, 1 or 2. The first stretch is -1, so 0
                // is left to mean node 0.
                if (previous != nullptr && InBand(previous->x, previous->y, node->x, node->y, T, x, y)) {
                    const int number = static_cast<int>(n);
                    int part = -number;
                    if (line->nodeHandles) {
                        if (NearPoint(previous->x, previous->y, T, x, y))
                            part = number - 1;
                        else if (NearPoint(node->x, node->y, T, x, y))
                            part = number;
                    }
                    return {kGraphPolyline, index, part, -1};
                }
                previous = node;
            }
            break;
        }
        case kGraphPerpendicular: {
            const auto* p = item->Payload<GraphPerpendicular>();
            // The band is tested first, so EndPart only decides between an end and the shaft.
            if (p != nullptr && InBand(p->startX, p->startY, p->endX, p->endY, T, x, y))
                return {kGraphPerpendicular, index, EndPart(p->startX, p->startY, p->endX, p->endY, T, x, y), -1};
            break;
        }
        case kGraphCrossLines: {
            const auto* cross = item->Payload<GraphCrossLines>();
            if (cross == nullptr)
                break;
            const GraphNode* a = nullptr;
            const GraphNode* b = nullptr;
            // LineEnds must stay on the left of the &&, since it is what fills a and b.
            if (LineEnds(cross->firstLine.get(), a, b) && InBand(a->x, a->y, b->x, b->y, T, x, y))
                return {kGraphCrossLines, index, EndPart(a->x, a->y, b->x, b->y, T, x, y), -1};
            if (LineEnds(cross->secondLine.get(), a, b) && InBand(a->x, a->y, b->x, b->y, T, x, y)) {
                const int end = EndPart(a->x, a->y, b->x, b->y, T, x, y);
                // The second line's ends are parts 2 and 3 and its shaft is -2, to keep them apart
                // from 0, 1 and -1 of the first line.
                return {kGraphCrossLines, index, end >= 0 ? end + 2 : -2, -1};
            }
            break;
        }
        case kGraphText:
        case kGraphLabel: {
            const auto* text = item->Payload<GraphLabel>();
            if (text == nullptr)
                break;
            const MarkRect box{text->left, text->top, text->right, text->bottom};
            // The corner handles sit on this enlarged box, outside the text itself, with a wider
            // gap for a text than for a label.
            const MarkRect margin = box.Grown(item->type == kGraphText ? tol.t5 : tol.t4);
            if (!text->text.empty()) {
                // Corners go before the box because their squares overlap it; the other way round,
                // part of each handle would count as the box.
                const int corner = CornerHit(margin, T, x, y);
                if (corner >= 0)
                    return {static_cast<int>(item->type), index, -1, GetDisplayCorner(corner)};
            }
            if (RectContains(box.Grown(tol.t4), x, y))
                return {static_cast<int>(item->type), index, -1, -1};
            // The tip is tried before the shaft, whose band also covers the tip. Part 1 is the
            // tip, 0 the shaft and -1 the text.
            if (text->pointer) {
                if (NearPoint(text->pointerX, text->pointerY, T, x, y))
                    return {static_cast<int>(item->type), index, 1, -1};
                if (InBand(text->CentreX(), text->CentreY(), text->pointerX, text->pointerY, T, x, y))
                    return {static_cast<int>(item->type), index, 0, -1};
            }
            break;
        }
        case kGraphRectangle:
        case kGraphEllipse: {
            // Ellipses are read through the rectangle's payload type, as both are described by the
            // same four bounds.
            const auto* shape = item->Payload<GraphRectangle>();
            if (shape == nullptr)
                break;
            const int l = shape->left, t = shape->top, r = shape->right, b = shape->bottom;
            const int midX = (l + r) / 2, midY = (t + b) / 2;
            // Parts 1 to 4 are the corners and 5 to 8 the middles of the sides, which leaves 0 for
            // the outline. With bounds 10, 20, 50, 40, the handle at (10,30) is part 5.
            const MarkPoint handles[8] = {{l, b}, {l, t}, {r, t}, {r, b}, {l, midY}, {midX, t}, {r, midY}, {midX, b}};
            for (int h = 0; h < 8; ++h)
                if (NearPoint(handles[h].x, handles[h].y, T, x, y))
                    return {static_cast<int>(item->type), index, h + 1, -1};
            // The bounds in order, so that a mark drawn from right to left has the same ring.
            const MarkRect rect = MarkRect{l, t, r, b}.Normalized();
            // Only a ring of width T on either side of the outline counts, so a point well inside
            // a large shape can still reach other marks there.
            const bool ring = item->type == kGraphRectangle
                                  ? RectContains(rect.Grown(T), x, y) && !RectContains(rect.Grown(-T), x, y)
                                  : EllipseContains(rect.Grown(T), x, y) && !EllipseContains(rect.Grown(-T), x, y);
            if (ring)
                return {static_cast<int>(item->type), index, 0, -1};
            break;
        }
        default: break;
        }
    }

    // Second pass: the measurement labels, only where no body was hit.
    const auto labelHit = [&](const GraphTextBox* box, int& corner) {
        if (box == nullptr || !box->visible)
            return false;
        const MarkRect rect{box->left, box->top, box->right, box->bottom};
        const int c = CornerHit(rect.Grown(tol.t5), T, x, y);
        if (c >= 0) {
            corner = GetDisplayCorner(c);
            return true;
        }
        corner = -1;
        return RectContains(rect.Grown(tol.t3), x, y);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const GraphItem* item = items[i].get();
        if (item == nullptr || !item->payload || item->userFlag == 0)
            continue;
        const int index = static_cast<int>(i);
        int corner = -1;
        if (item->type == kGraphPolyline) {
            const auto* line = item->Payload<GraphPolyline>();
            if (line == nullptr)
                continue;
            for (std::size_t n = 0; n < line->nodes.size(); ++n) {
                const GraphNode* node = line->nodes[n].get();
                if (node == nullptr)
                    continue;
                // A label reports the kind of its value, not the type of its mark, and the part is
                // the node that carries it. The length is tried before the angle where the two
                // boxes overlap.
                if (labelHit(node->lengthBox.get(), corner))
                    return {kGraphLengthValue, index, static_cast<int>(n), corner};
                if (labelHit(node->angleBox.get(), corner))
                    return {kGraphAngleValue, index, static_cast<int>(n), corner};
            }
        } else if (item->type == kGraphPerpendicular) {
            const auto* p = item->Payload<GraphPerpendicular>();
            // A perpendicular has one label, so its part is fixed at 1.
            if (p != nullptr && labelHit(p->labelBox.get(), corner))
                return {kGraphLengthValue, index, 1, corner};
        } else if (item->type == kGraphCrossLines) {
            const auto* cross = item->Payload<GraphCrossLines>();
            if (cross != nullptr && labelHit(cross->crossingBox.get(), corner))
                return {kGraphAngleValue, index, 1, corner};
        }
    }
    return {};
}
