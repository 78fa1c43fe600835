// Selection and dragging of marks with tool 1. A drag works on a copy of the mark held by the
// drag item and drawn as a rubber band; the copy replaces the mark only when the button is
// released over the same image, so an abandoned drag leaves the mark as it was.

#include "display/AImagearea.h"
#include "display/MouseInput.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesMisc.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/TextLabelDlg.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace {

// Turns press, move and release into selecting, moving, reshaping and resizing marks. PressSelect
// selects and captures the mouse; the first move that reaches another image pixel makes MoveSelect
// call StartMarkDrag, which clones the payload into dragItem_, and ApplyDragDelta then edits that
// clone until ReleaseSelect hands it to the mark. The hit travels in dragItem_.editorValues as
// kind, index, part and corner, and lastDrawPoint_ is the base of the next delta. Resizing a text
// box moves only the screen frame in resizeRect; CommitBoxResize fits the box on release.
// DoubleClickSelect edits a text outside this sequence.
void DragMoveBox(GraphTextBox& box, const QPoint& delta)
{
    box.offsetX += delta.x();
    box.offsetY += delta.y();
    box.left += delta.x();
    box.right += delta.x();
    box.top += delta.y();
    box.bottom += delta.y();
}

// Moves the first OwnedNodeCount() nodes by one delta, so the lengths and angles between them do
// not change.
void DragMoveLine(GraphPolyline& line, const QPoint& delta)
{
    for (std::size_t i = 0; i < line.OwnedNodeCount(); ++i) {
        line.nodes[i]->x += delta.x();
        line.nodes[i]->y += delta.y();
    }
}

// The measurement box a hit of kind 4 or 5 names in a payload, or null.
GraphTextBox* DragHitBox(GraphPayload* payload, unsigned int kind, int part)
{
    if (auto* line = dynamic_cast<GraphPolyline*>(payload)) {
        // For a polyline the part must be a valid node index. The perpendicular and the crossing
        // lines have one box each, so kind and part play no role for them below.
        if (part < 0 || static_cast<std::size_t>(part) >= line->nodes.size())
            return nullptr;
        GraphNode& node = *line->nodes[static_cast<std::size_t>(part)];
        return kind == kGraphLengthValue ? node.lengthBox.get() : node.angleBox.get();
    }
    if (auto* perpendicular = dynamic_cast<GraphPerpendicular*>(payload))
        return perpendicular->labelBox.get();
    if (auto* cross = dynamic_cast<GraphCrossLines*>(payload))
        return cross->crossingBox.get();
    return nullptr;
}

// The first line comes before the second, an order StartMarkDrag needs to pair a mark's lines with
// their copies. The pointers are borrowed from the payload and end with it.
std::vector<GraphPolyline*> DragLines(GraphPayload* payload)
{
    std::vector<GraphPolyline*> lines;
    if (auto* line = dynamic_cast<GraphPolyline*>(payload))
        lines.push_back(line);
    else if (auto* cross = dynamic_cast<GraphCrossLines*>(payload)) {
        if (cross->firstLine)
            lines.push_back(cross->firstLine.get());
        if (cross->secondLine)
            lines.push_back(cross->secondLine.get());
    }
    return lines;
}

}  // namespace

// Packs the direction of the base line into one number whose sign tells which ratio it holds. A
// flat line stores dy/dx + 1, which is above 0; a steep one stores dx/dy - 1, which is at most 0.
// A base from (0,0) to (4,2) gives 1.5, and one from (0,0) to (2,-4) gives -1.5.
// ProjectOnPerpendicular undoes the shift.
bool CImageFrame::PerpendicularSlopeCode(const GraphPerpendicular& p, double& code)
{
    double dx = 0;
    double dy = 0;
    if (p.baseLine != nullptr && p.baseLine->nodes.size() >= 2) {
        dx = static_cast<double>(p.baseLine->nodes[1]->x) - p.baseLine->nodes[0]->x;
        dy = static_cast<double>(p.baseLine->nodes[1]->y) - p.baseLine->nodes[0]->y;
    }
    // Without a usable base line, the perpendicular's own direction turned by 90 degrees stands
    // in. From (0,0) to (0,5) this gives dx -5 and dy 0, a horizontal base with code 1.
    if (dx == 0 && dy == 0) {
        dx = -(static_cast<double>(p.endY) - p.startY);
        dy = static_cast<double>(p.endX) - p.startX;
    }
    // A perpendicular of zero length has no direction either; code is then left unset and the
    // caller must not use it.
    if (dx == 0 && dy == 0)
        return false;
    code = std::fabs(dy) < std::fabs(dx) ? dy / dx + 1 : dx / dy - 1;
    return std::isfinite(code);
}

// Only the pointer's x counts; the height follows from the width and the ratio. Corners 0 to 3 are
// top left, top right, bottom left and bottom right, and the opposite corner stays put. On a
// refusal the box is unchanged.
bool CImageFrame::ResizeBoxKeepAspect(QRect& box, int x, int corner, double ratio)
{
    // Written as a negation so that NaN is refused too. A ratio of 0 comes from StartMarkDrag for
    // a box without height.
    if (!(ratio > 0) || !std::isfinite(ratio))
        return false;
    const int left = box.left();
    const int top = box.top();
    const int right = box.right();
    const int bottom = box.bottom();
    switch (corner) {
    case 0:
        // The left edge must stay more than 10 pixels from the right one: with right at 200, x 189
        // is accepted and 190 refused.
        if (x - right >= -10)
            return false;
        // Example with ratio 2 and a box from (100,50) to (200,100): x 120 moves the top by 20 / 2
        // to 60, leaving 80 by 40.
        box.setTop(top + CUtilities::RoundHalfAway((x - left) / ratio));
        box.setLeft(x);
        return true;
    case 1:
        if (x - left <= 10)
            return false;
        box.setTop(bottom - CUtilities::RoundHalfAway((x - left) / ratio));
        box.setRight(x);
        return true;
    case 2:
        if (x - right >= -10)
            return false;
        box.setBottom(bottom - CUtilities::RoundHalfAway((x - left) / ratio));
        box.setLeft(x);
        return true;
    case 3:
        if (x - left <= 10)
            return false;
        box.setBottom(top + CUtilities::RoundHalfAway((x - left) / ratio));
        box.setRight(x);
        return true;
    default: return false;
    }
}

// The corner is the one being dragged, so the opposite corner of the box is laid on the reference.
// The box keeps its size.
void CImageFrame::AnchorBoxToCorner(QRect& box, const QRect& reference, int corner)
{
    switch (corner) {
    case 0: box.moveBottomRight(reference.bottomRight()); break;
    case 1: box.moveBottomLeft(reference.bottomLeft()); break;
    case 2: box.moveTopRight(reference.topRight()); break;
    case 3: box.moveTopLeft(reference.topLeft()); break;
    default: break;
    }
}

// Finds the foot of the fixed end (x0, y0) on the line through the mouse point (xm, ym) that runs
// parallel to the base, so the segment between the two stays perpendicular. With code 1, a flat
// base, fixed end (10,0) and mouse (14,20), the result is (10,20).
QPoint CImageFrame::ProjectOnPerpendicular(double code, int x0, int y0, int xm, int ym)
{
    if (code > 0) {
        const double m = code - 1;
        const double x = (m * (y0 - ym) + x0 + m * m * xm) / (m * m + 1);
        const double y = m * (x - xm) + ym;
        return QPoint(CUtilities::RoundHalfAway(x), CUtilities::RoundHalfAway(y));
    }
    // Here k is dx/dy and lies between -1 and 1, so vertical base lines need no division by zero.
    // Code 0 belongs here too and means k = 1.
    const double k = code + 1;
    const double y = (k * (x0 - xm) + y0 + k * k * ym) / (k * k + 1);
    const double x = k * (y - ym) + xm;
    return QPoint(CUtilities::RoundHalfAway(x), CUtilities::RoundHalfAway(y));
}

// Selects what lies under the press and remembers its part, but changes no geometry. The target is
// redrawn only if the selection or the highlighted part differs from before.
void CImageFrame::PressSelect(const QPoint& point, const QPoint& pixel)
{
    CMarkHolder* holder = TargetHolder();
    if (holder == nullptr)
        return;
    pressDrawPoint_ = point;
    const MarkHit hit = holder->GetSelectedPSItem(pixel.x(), pixel.y(), this);
    // The capture is taken once per press, and ReleaseSelect gives it back even when no drag
    // followed.
    if (hit.kind != 0 && !capturing_) {
        capturing_ = true;
        SetCapture();
    }
    const int before = holder->selectedIndex;
    GraphItem* item = holder->GetItem(hit.index);
    bool changed = false;
    // A press on nothing deselects, and counts as a change only if a mark was selected. Hits of
    // kind 3 or 6 fall through both branches and leave the selection alone.
    if (hit.kind == 0) {
        changed = before != -1;
        holder->SelectItem(-1);
    } else if (hit.kind != 3 && hit.kind != 6 && item != nullptr) {
        holder->SelectItem(hit.index);
        changed = before != hit.index;
        // Compares before it overwrites, so pressing another node of the mark already selected
        // still leads to a redraw.
        auto store = [&](int& index, int& kind) {
            changed = changed || index != hit.part || kind != hit.kind;
            index = hit.part;
            kind = hit.kind;
        };
        if (auto* line = item->Payload<GraphPolyline>())
            store(line->highlightedIndex, line->highlightedKind);
        else if (auto* p = item->Payload<GraphPerpendicular>())
            store(p->highlightedIndex, p->highlightedKind);
        else if (auto* cross = item->Payload<GraphCrossLines>())
            store(cross->highlightedIndex, cross->highlightedKind);
        else if (auto* text = item->Payload<GraphLabel>()) {
            // The part is stored one higher, which gives the same 0, 1 and 2 numbering that
            // ApplyDragDelta uses for texts.
            changed = changed || text->editorValue1 != hit.part + 1 || text->editorValue2 != hit.corner;
            text->editorValue1 = hit.part + 1;
            text->editorValue2 = hit.corner;
        } else if (auto* shape = item->Payload<GraphRectangle>()) {
            changed = changed || shape->editorValue != hit.part;
            shape->editorValue = hit.part;
        }
        if ((hit.kind == kGraphLengthValue || hit.kind == kGraphAngleValue) && hit.part >= 0)
            if (GraphTextBox* box = DragHitBox(item->payload.get(), static_cast<unsigned int>(hit.kind), hit.part))
                box->editorValue = hit.corner;
    }
    dragItem_.editorValues[0] = hit.kind;
    dragItem_.editorValues[1] = hit.index;
    dragItem_.editorValues[2] = hit.part;
    dragItem_.editorValues[3] = hit.corner;
    if (changed)
        RedrawTarget();
}

// Expects the pixel from before the move, so the part grabbed is the one under the pointer when
// the movement began. Returns false without a drag if no mark is selected or nothing draggable is
// hit.
bool CImageFrame::StartMarkDrag(const QPoint& previousPixel)
{
    CMarkHolder* holder = TargetHolder();
    if (holder == nullptr || holder->GetItem(holder->selectedIndex) == nullptr)
        return false;
    const MarkHit hit = holder->GetSelectedPSItem(previousPixel.x(), previousPixel.y(), this);
    if (hit.kind == 0 || hit.kind == 3 || hit.kind == 6 || holder->GetItem(hit.index) == nullptr)
        return false;
    StartUndoStep();
    // Holder and item are looked up again after the undo step, so no pointer obtained before it is
    // used from here on.
    holder = TargetHolder();
    GraphItem* source = holder != nullptr ? holder->GetItem(hit.index) : nullptr;
    if (source == nullptr || !source->payload)
        return false;
    dragItem_.editorValues[0] = hit.kind;
    dragItem_.editorValues[1] = hit.index;
    dragItem_.editorValues[2] = hit.part;
    dragItem_.editorValues[3] = hit.corner;
    // The mark itself stays in its holder; this pointer tells ReleaseSelect where the edited copy
    // belongs.
    dragItem_.mark = source;
    dragItem_.kind = static_cast<unsigned int>(hit.kind);
    dragItem_.payload = source->payload->ClonePayload();
    dragging_ = true;
    SyncMarkFlags();
    // The perpendiculars standing on the dragged lines follow the copy while it moves; an
    // abandoned drag puts them back (ClearDragItem).
    const std::vector<GraphPolyline*> sources = DragLines(source->payload.get());
    const std::vector<GraphPolyline*> copies = DragLines(dragItem_.payload.get());
    // Both lists come from DragLines, so equal indexes mean the same line in the mark and in its
    // copy.
    for (std::size_t i = 0; i < sources.size() && i < copies.size(); ++i)
        holder->RelinkPerpendiculars(sources[i], copies[i]);
    if (auto* line = dynamic_cast<GraphPolyline*>(dragItem_.payload.get()); line != nullptr && hit.kind == 1)
        line->recompute = true;
    if (auto* shape = dynamic_cast<GraphRectangle*>(dragItem_.payload.get())) {
        shape->recompute = true;
        // The size before the drag is kept because the Shift rule in ApplyDragDelta needs the
        // original proportions, not those of the copy as it changes.
        dragSourceWidth_ = shape->right - shape->left;
        dragSourceHeight_ = shape->bottom - shape->top;
    }
    // A grabbed corner of a text or measurement box starts a box resize.
    SetResizeFlag(false);
    // With this false, the first accepted resize draws only the new frame, as there is no old one
    // to draw over.
    resizeFrameShown_ = false;
    AImagearea* target = DrawingTarget();
    VostRect imageBox{};
    bool boxResize = false;
    if ((hit.kind == kGraphText || hit.kind == kGraphLabel) && hit.corner >= 0) {
        const auto* text = dynamic_cast<GraphLabel*>(dragItem_.payload.get());
        imageBox = {text->left, text->top, text->right, text->bottom};
        boxResize = true;
    } else if ((hit.kind == kGraphLengthValue || hit.kind == kGraphAngleValue) && hit.corner >= 0) {
        if (GraphTextBox* box = DragHitBox(dragItem_.payload.get(), static_cast<unsigned int>(hit.kind), hit.part)) {
            imageBox = {box->left, box->top, box->right, box->bottom};
            boxResize = true;
        }
    }
    if (boxResize && target != nullptr) {
        VostRect screen{};
        target->ImageRectToScreenRect(imageBox, screen);
        // The frame is kept in screen coordinates and follows the mouse directly; CommitBoxResize
        // converts it back to image pixels.
        resizeRect = QRect(QPoint(screen.left, screen.top), QPoint(screen.right, screen.bottom));
        const int w = imageBox.right - imageBox.left;
        const int h = imageBox.bottom - imageBox.top;
        resizeRatio_ = h != 0 ? static_cast<double>(w) / h : 0;
        AImage* img = target->GetImage();
        // Flip bit 4 swaps width and height on screen, so the ratio is inverted: an 80 by 20 box
        // has ratio 4 in the image and 0.25 on screen.
        if (img != nullptr && (img->GetEffectiveFlip() & 4) != 0 && resizeRatio_ != 0)
            resizeRatio_ = 1 / resizeRatio_;
    }
    return true;
}

void CImageFrame::MoveSelect(platform::UINT flags, const QPoint& point)
{
    if ((flags & mouseinput::MK_LBUTTON) == 0)
        return;
    QPoint pixel;
    QPoint previous;
    if (!MapToTarget(point, pixel) || !MapToTarget(lastDrawPoint_, previous))
        return;
    // The return leaves lastDrawPoint_ alone, so at high zoom several small mouse steps add up
    // until they reach the next image pixel.
    if (pixel == previous)
        return;
    // The drag starts here and not at the press, so a plain click makes neither a copy nor an undo
    // step.
    if (!IsDraggingMark()) {
        if (HasMarkInProgress() || !StartMarkDrag(previous))
            return;
    }
    ApplyDragDelta(flags, point, pixel, pixel - previous);
}

// The casts below trust dragItem_.kind to match the payload, so both must come from the same hit,
// as StartMarkDrag sets them. Delta is in image pixels, while point is in screen coordinates and
// is used for the resize frame.
void CImageFrame::ApplyDragDelta(platform::UINT flags, const QPoint& point, const QPoint& pixel, const QPoint& delta)
{
    const int part = dragItem_.editorValues[2];
    const int corner = dragItem_.editorValues[3];
    GraphPayload* payload = dragItem_.payload.get();
    bool updateLast = false;
    bool boxFrame = false;
    int inflate = 5;
    switch (dragItem_.kind) {
    case kGraphPolyline: {
        auto* line = static_cast<GraphPolyline*>(payload);
        // A negative part moves the whole line by the delta; a node jumps to the pointer's pixel.
        if (part < 0) {
            DragMoveLine(*line, delta);
            updateLast = true;
        } else if (static_cast<std::size_t>(part) < line->nodes.size()) {
            line->nodes[static_cast<std::size_t>(part)]->x = pixel.x();
            line->nodes[static_cast<std::size_t>(part)]->y = pixel.y();
        }
        break;
    }
    case kGraphText:
    case kGraphLabel: {
        auto* text = static_cast<GraphLabel*>(payload);
        if (corner >= 0) {
            boxFrame = true;
            inflate = dragItem_.kind == kGraphText ? 5 : 4;
            break;
        }
        // Value 0 moves the text and its box and leaves the pointer tip in place, 1 moves all of
        // it together, and 2 moves the tip alone.
        const int line = part + 1;
        if (line == 0 || line == 1) {
            text->x += delta.x();
            text->y += delta.y();
            text->left += delta.x();
            text->right += delta.x();
            text->top += delta.y();
            text->bottom += delta.y();
            if (line == 1) {
                text->pointerX += delta.x();
                text->pointerY += delta.y();
            }
            updateLast = true;
        } else if (line == 2) {
            text->pointerX = pixel.x();
            text->pointerY = pixel.y();
        }
        break;
    }
    case kGraphLengthValue:
    case kGraphAngleValue: {
        GraphTextBox* box = DragHitBox(payload, dragItem_.kind, part);
        if (box == nullptr)
            break;
        if (corner >= 0) {
            boxFrame = true;
            break;
        }
        DragMoveBox(*box, delta);
        updateLast = true;
        break;
    }
    case kGraphPerpendicular: {
        auto* p = static_cast<GraphPerpendicular*>(payload);
        double code = 0;
        // Dragging one end keeps the other fixed and the line at right angles to its base; if no
        // direction can be found, the end does not move. Other parts shift the whole line.
        if (part == 0 || part == 1) {
            if (!PerpendicularSlopeCode(*p, code))
                break;
            if (part == 0) {
                const QPoint start = ProjectOnPerpendicular(code, p->endX, p->endY, pixel.x(), pixel.y());
                p->startX = start.x();
                p->startY = start.y();
            } else {
                const QPoint end = ProjectOnPerpendicular(code, p->startX, p->startY, pixel.x(), pixel.y());
                p->endX = end.x();
                p->endY = end.y();
            }
        } else {
            p->startX += delta.x();
            p->startY += delta.y();
            p->endX += delta.x();
            p->endY += delta.y();
            updateLast = true;
        }
        break;
    }
    case kGraphCrossLines: {
        auto* cross = static_cast<GraphCrossLines*>(payload);
        // Parts 0 and 1 are the nodes of the first line and -1 is that line as a whole; other
        // values mean the second line. Part 3, for example, is node 1 of the second line.
        GraphPolyline* line = part == 0 || part == 1 || part == -1 ? cross->firstLine.get() : cross->secondLine.get();
        if (line == nullptr || line->nodes.size() < 2)
            break;
        if (part >= 0 && part <= 3) {
            GraphNode& node = *line->nodes[static_cast<std::size_t>(part % 2)];
            node.x = pixel.x();
            node.y = pixel.y();
        } else {
            DragMoveLine(*line, delta);
            updateLast = true;
        }
        // Comes after the nodes have moved, so that it works from their new positions.
        UpdateCobbPerpendiculars(cross);
        break;
    }
    case kGraphRectangle:
    case kGraphEllipse: {
        auto* shape = static_cast<GraphRectangle*>(payload);
        const int dx = delta.x();
        const int dy = delta.y();
        // Part 0 moves the whole figure, 1 to 4 its corners from bottom left clockwise to bottom
        // right, and 5 to 8 single edges. Edges may pass each other during the drag; ReleaseSelect
        // puts them in order.
        switch (part) {
        case 0:
            shape->left += dx;
            shape->right += dx;
            shape->top += dy;
            shape->bottom += dy;
            break;
        case 1:
            shape->left += dx;
            shape->bottom += dy;
            break;
        case 2:
            shape->left += dx;
            shape->top += dy;
            break;
        case 3:
            shape->right += dx;
            shape->top += dy;
            break;
        case 4:
            shape->right += dx;
            shape->bottom += dy;
            break;
        case 5: shape->left += dx; break;
        case 6: shape->top += dy; break;
        case 7: shape->right += dx; break;
        case 8: shape->bottom += dy; break;
        default: break;
        }
        // Shift keeps the proportions the figure had before the drag; a figure without width
        // or height has none to keep.
        if ((flags & mouseinput::MK_SHIFT) != 0 && part >= 1 && part <= 4 && dragSourceWidth_ != 0 &&
            dragSourceHeight_ != 0) {
            const double r = static_cast<double>(dragSourceWidth_) / dragSourceHeight_;
            const int width = shape->right - shape->left;
            const int height = shape->bottom - shape->top;
            // The longer side of the original leads. With a 200 by 100 figure, r is 2: dragging
            // corner 4 to a width of 260 sets the height to 130, whatever the pointer's y.
            if (r > 1) {
                if (part == 1 || part == 4)
                    shape->bottom = shape->top + CUtilities::RoundHalfAway(width / r);
                else
                    shape->top = shape->bottom - CUtilities::RoundHalfAway(width / r);
            } else {
                // With r at most 1 the height leads: r 0.5 and height 80 give width 40. The edge
                // on the dragged side is adjusted, so the opposite corner keeps its place.
                if (part == 1 || part == 2)
                    shape->left = shape->right - CUtilities::RoundHalfAway(r * height);
                else
                    shape->right = shape->left + CUtilities::RoundHalfAway(r * height);
            }
        }
        updateLast = true;
        break;
    }
    default: break;
    }
    // Shapes moved by a delta need the base point advanced, or the next move would apply this
    // distance again.
    if (updateLast || dragItem_.kind == kGraphPolyline || dragItem_.kind == kGraphCrossLines ||
        dragItem_.kind == kGraphPerpendicular || dragItem_.kind == kGraphText || dragItem_.kind == kGraphLabel)
        lastDrawPoint_ = point;
    if (boxFrame) {
        AImagearea* target = DrawingTarget();
        // The new size is tried on a copy, so a refused one leaves the last accepted frame in
        // resizeRect.
        QRect next = resizeRect;
        const bool accepted = ResizeBoxKeepAspect(next, point.x(), corner, resizeRatio_);
        SetResizeFlag(accepted);
        if (accepted && target != nullptr) {
            if (resizeFrameShown_) {
                // The shown frame is drawn again at its old place before resizeRect changes; both
                // calls must use the same inflate to cover the same pixels.
                const QRect old = resizeRect.adjusted(-inflate, -inflate, inflate, inflate);
                target->DrawRectangleShape(nullptr, old.left(), old.top(), old.right(), old.bottom(), 2);
            }
            resizeRect = next;
            const QRect now = resizeRect.adjusted(-inflate, -inflate, inflate, inflate);
            target->DrawRectangleShape(nullptr, now.left(), now.top(), now.right(), now.bottom(), 2);
            resizeFrameShown_ = true;
        }
        // A resize has not touched the payload yet, so there is no changed shape to show as a
        // rubber band.
        return;
    }
    ShowRubberBand(false);
}

// Returns true only when a dragged copy has replaced the mark's payload. A press without a drag
// just gives up the capture.
bool CImageFrame::ReleaseSelect(const QPoint& point)
{
    if (!IsDraggingMark()) {
        if (capturing_) {
            capturing_ = false;
            ReleaseCapture();
        }
        return false;
    }
    QPoint pixel;
    if (!MapRelease(point, pixel)) {
        DropMarkInProgress();
        return false;
    }
    // Taken before Clear empties the drag item, as the payload is assigned through it afterwards.
    GraphItem* source = dragItem_.mark;
    if ((drawingState & 0x00FF) != 0 && dragItem_.editorValues[3] >= 0)
        CommitBoxResize();
    if (auto* shape = dynamic_cast<GraphRectangle*>(dragItem_.payload.get())) {
        // An edge dragged past its opposite leaves left 120 and right 80; swapping restores left
        // <= right and top <= bottom. Ellipses pass through here too.
        if (shape->left > shape->right)
            std::swap(shape->left, shape->right);
        if (shape->top > shape->bottom)
            std::swap(shape->top, shape->bottom);
    }
    EraseRubberBand();
    // Ownership of the copy passes to the mark and its former payload goes away. The
    // perpendiculars relinked in StartMarkDrag point at the copy's lines, which now belong to the
    // mark.
    source->payload = dragItem_.Clear(false);
    dragging_ = false;
    SyncMarkFlags();
    SetResizeFlag(false);
    resizeFrameShown_ = false;
    if (auto* cross = source->Payload<GraphCrossLines>())
        UpdateCobbPerpendiculars(cross);
    if (AImagearea* target = DrawingTarget())
        for (GraphPolyline* line : DragLines(source->payload.get()))
            target->DrawSelectedMarks(line, 0);
    capturing_ = false;
    ReleaseCapture();
    rubberBand_.reset();
    rubberBandKind_ = kGraphNone;
    return true;
}

// Converts the final frame to image pixels, finds the text height that fits it and then sizes the
// box to the text, so the result can be smaller or larger than the frame. Any early return leaves
// the box as it was.
void CImageFrame::CommitBoxResize()
{
    AImagearea* target = DrawingTarget();
    AImage* img = target != nullptr ? target->GetImage() : nullptr;
    CMarkHolder* holder = TargetHolder();
    if (img == nullptr || holder == nullptr)
        return;
    VostRect imageRect{};
    target->ScreenRectToImageRect({resizeRect.left(), resizeRect.top(), resizeRect.right(), resizeRect.bottom()},
                                  imageRect);
    const QRect reference(QPoint(imageRect.left, imageRect.top), QPoint(imageRect.right, imageRect.bottom));
    const bool transposed = (img->GetEffectiveFlip() & 4) != 0;
    const int corner = dragItem_.editorValues[3];
    std::string text;
    GraphLabel* label = dynamic_cast<GraphLabel*>(dragItem_.payload.get());
    GraphTextBox* box = nullptr;
    if (label != nullptr) {
        text = label->text;
    } else {
        box = DragHitBox(dragItem_.payload.get(), dragItem_.kind, dragItem_.editorValues[2]);
        if (box == nullptr)
            return;
        // A measurement box stores a value, so its text is formatted here in order to be measured.
        text = holder->FormatMeasurement(box->value, static_cast<int>(dragItem_.kind));
        // A length between two nodes of one ultrasound region reads as that region measures it.
        const int part = dragItem_.editorValues[2];
        auto* line = dynamic_cast<GraphPolyline*>(dragItem_.payload.get());
        // The length at a node spans from the node before it, so part must be above 0 and within
        // the list for both ends to exist.
        if (line != nullptr && dragItem_.kind == kGraphLengthValue && part > 0 &&
            static_cast<std::size_t>(part) < line->nodes.size()) {
            const GraphNode& from = *line->nodes[static_cast<std::size_t>(part) - 1];
            const GraphNode& to = *line->nodes[static_cast<std::size_t>(part)];
            const std::string us = img->GetUSMeasurementText(from.x, from.y, to.x, to.y);
            if (!us.empty())
                text = us;
        }
    }
    // QRect counts both border pixels, hence the 1 taken off: top 50 and bottom 90 give a height()
    // of 41 but a distance of 40. On a transposed image the width limits the line height.
    const int lineHeight =
        AImagearea::GetTextLineHeight(text, transposed ? reference.width() - 1 : reference.height() - 1);
    if (lineHeight <= 0)
        return;
    QFont font = Font(FrameFont::kLabelText);
    font.setPixelSize(lineHeight);
    // The text laid out at that height, in image pixels: its widest line by its line count.
    const QFontMetrics metrics(font);
    const QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Two lines at height 20 with the widest at 90 give a box of 90 by 40.
    QRect fitted(0, 0, width, lineHeight * static_cast<int>(lines.size()));
    fitted.moveCenter(reference.center());
    // Puts the corner opposite the dragged one back where it was, as the fitted text rarely has
    // exactly the frame's size.
    AnchorBoxToCorner(fitted, reference, corner);
    if (label != nullptr) {
        label->left = fitted.left();
        label->top = fitted.top();
        // QRect's right() is left + width - 1, so 1 is added to make right minus left equal the
        // text width; the bottom works the same way.
        label->right = fitted.right() + 1;
        label->bottom = fitted.bottom() + 1;
        label->fontHeight = lineHeight;
        label->x = label->CentreX();
        label->y = label->CentreY();
    } else {
        // The old centre has to be read before the edges are overwritten. Its shift is added to
        // the offset, as DragMoveBox does for a plain move: a centre going from (50,20) to (58,24)
        // adds 8 and 4.
        const int oldX = (box->left + box->right) / 2;
        const int oldY = (box->top + box->bottom) / 2;
        box->fontHeight = lineHeight;
        box->left = fitted.left();
        box->top = fitted.top();
        box->right = fitted.right() + 1;
        box->bottom = fitted.bottom() + 1;
        box->offsetX += (box->left + box->right) / 2 - oldX;
        box->offsetY += (box->top + box->bottom) / 2 - oldY;
    }
}

void CImageFrame::DoubleClickSelect(const QPoint& pixel)
{
    StartUndoStep();
    // Fetched after the undo step, the same order as in StartMarkDrag.
    CMarkHolder* holder = TargetHolder();
    if (holder == nullptr)
        return;
    const MarkHit hit = holder->GetSelectedPSItem(pixel.x(), pixel.y(), this);
    GraphItem* item = holder->GetItem(hit.index);
    if (item == nullptr || (hit.kind != kGraphText && hit.kind != kGraphLabel))
        return;
    auto* text = item->Payload<GraphLabel>();
    if (text == nullptr || text->text.empty())
        return;  // an arrow has no text to edit
    QFont font = Font(FrameFont::kLabelText);
    // The stored height can be negative or zero, but QFont needs a pixel size above 0: -14 becomes
    // 14 and 0 becomes 1.
    font.setPixelSize(std::max(1, std::abs(text->fontHeight)));
    // The dialog edits a copy, so any result other than 1 leaves the mark's text untouched.
    std::string entered = text->text;
    if (RunTextLabelDialog(hit.kind == kGraphText ? 12 : 18, entered, font) != 1)
        return;
    text->text = entered;
    // Follows the assignment so that the height is set with the new text in place.
    text->SetFontHeight(&font);
    RedrawTarget();
}
