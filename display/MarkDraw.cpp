// The mark layer of an image cell: polylines with their lengths and angles, perpendiculars,
// cross lines, rectangles and ellipses with their statistics, texts, labels and pointers, CAD
// marks. Marks are kept in image pixels of the file's orientation; every point reaches the
// screen through the display orientation and the mapping of the cell's last render. Measured
// values and text rectangles go back into the marks, where saving and the hit tests find them.

#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/MarkDrawSupport.h"
#include "display/MarkGeometry.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesDrawing.h"
#include "foundation/UtilitiesMisc.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "imaging/ROI.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <optional>

using CellDrawing::Colour;
using CellDrawing::kBlack;
using CellDrawing::kNoBackground;
using CellDrawing::kWhite;

namespace {

// With these two operations, repeating the same drawing restores the pixels, which is what lets an
// outline be erased by drawing it again. The inverted form flips the destination where the source
// is black, the plain form where the source is white, so a caller has to match its colours to the
// one it passes to Prepare.
constexpr auto kNotXor = QPainter::RasterOp_NotSourceXorDestination;
constexpr auto kXor = QPainter::RasterOp_SourceXorDestination;

// Halves go away from zero, so 7.5 becomes 8 and -7.5 becomes -8.
int Round(double value)
{
    return CUtilities::RoundHalfAway(value);
}

// Without an image, or while the mapping holds no positive zoom, the result is 1. Callers divide
// by it and need no test of their own.
float CellZoom(const AImage* img)
{
    return img != nullptr && img->renderMapping.zoom > 0 ? img->renderMapping.zoom : 1.0f;
}

// A closed polyline with more than two nodes leaves out its last node, so 5 stored nodes count as
// 4, while an open one counts them all. The path, the lengths, the angles and the statistics all
// take their node count from here, so their indices stay in step.
std::size_t DrawnNodeCount(const GraphPolyline& polyline)
{
    const std::size_t n = polyline.nodes.size();
    return polyline.closed && n > 2 ? n - 1 : n;
}

// The text block's line sizes in the font.
std::vector<QSize> LineSizes(const std::vector<std::string>& lines, const QFont& font)
{
    // Widths are measured on the UTF-8 form of the line, and the font's full height serves as line
    // height even for an empty line. The sizes keep the order of the lines, because LayoutLines
    // returns its rectangles by the same index.
    const QFontMetrics metrics(font);
    std::vector<QSize> sizes;
    sizes.reserve(lines.size());
    for (const std::string& line : lines)
        sizes.emplace_back(metrics.horizontalAdvance(QString::fromStdString(TextToUtf8(line))), metrics.height());
    return sizes;
}

}  // namespace

// ---- geometry shared by the marks -------------------------------------------------------------

QRect AImagearea::MarkClipRect() const
{
    const AImage* img = GetImage();
    if (img == nullptr)
        return {};
    // The rectangle comes from the mapping of the last render, so marks are clipped to the cell as
    // it was drawn then. A cell at origin (0, 0) of 512 by 512 gives the clip (1, 1) with width
    // 512 and height 511.
    const AImage::RenderMapping& m = img->renderMapping;
    return QRect(m.cellOriginX + 1, m.cellOriginY + 1, m.cellWidth, m.cellHeight - 1);
}

bool AImagearea::ImagePixelToScreen(int px, int py, QPoint& screenPoint) const
{
    if (GetImage() == nullptr)
        return false;
    // The orientation step changes px and py in place, which is why they are taken by value. It
    // has to come first, as the screen mapping works on display pixels and not on those of the
    // file.
    ImagePixelToDisplayPixel(px, py);
    // The inside flag is dropped on purpose here: points outside the cell still get a position,
    // and the clip rectangle of the painter cuts what lies beyond.
    bool inside = false;
    return ImagePointToScreen(px, py, screenPoint, inside);
}

int AImagearea::GetTextLineHeight(const std::string& text, int totalHeight)
{
    if (text.empty())
        return 0;
    // Integer division drops the remainder: a block 50 high with 3 lines gives 16 per line. The
    // result serves as a font height when a text is fitted to its stored rectangle.
    return totalHeight / static_cast<int>(MarkGeometry::SplitLines(text).size());
}

// ---- the layer ------------------------------------------------------------------------------

void AImagearea::DrawMarks(QPainter* dc)
{
    try {
        // The marks are first brought up to date, then drawn in the order of the holder, with the
        // notes kept back to the end. The item's selected value is passed on as the drawing state:
        // 0 is plain, 1 selected, 2 a dotted outline while something moves, and 3 suppresses a
        // polyline's path.
        AViewer* viewer = GetViewer();
        AImage* img = GetImage();
        if (viewer == nullptr || img == nullptr)
            return;
        CImageFrameHost* frame = GetFrame();
        const bool editing = frame != nullptr && frame->annotationEditMode;
        // Annotation editing overrides the display switches for notes and marks, so nothing being
        // edited can be hidden. Without it the notes need both the option and showKONotes.
        const bool notesOn = (IsDisplaySwitchOn(&DisplayOptions::keyNotes) && showKONotes) || editing;
        const bool marksOn = IsDisplaySwitchOn(&DisplayOptions::psMarkups) || editing;
        // Editing does not force CAD marks on. They depend only on the study's modality group and
        // the viewer's own switch.
        const bool cadOn = viewer->study != nullptr && CUtilities::GetModalityGroup(viewer->study->Modality) == "MG" &&
                           viewer->cadMarkingsShown;
        // These build steps run before the holder is fetched and walked, so marks they put into it
        // appear in the same pass.
        if (marksOn)
            img->PSRenderGASToScreen(frame);
        if (cadOn)
            img->BuildCADMarks(frame);
        if (notesOn)
            img->BuildKONoteMarks();
        CMarkHolder* holder = img->GetCurrentMarkHolder();
        if (holder == nullptr)
            return;
        // One target serves the whole layer. Its painter is handed down to the mark functions,
        // which wrap it again in a target of their own, so they can also be called alone with no
        // painter.
        CellDrawing::Target target(*this, dc);
        QPainter* p = target.get();
        if (p == nullptr)
            return;
        // Notes are only collected in the loop and drawn together afterwards, which puts them
        // above the other marks whatever their place in the holder.
        std::vector<const GraphKONote*> notes;
        for (int i = 0; i < static_cast<int>(holder->items.size()); ++i) {
            GraphItem* item = holder->GetItem(i);
            if (item == nullptr || !item->payload)
                continue;
            const int state = item->selected;
            if (item->type == kGraphKONote) {
                if (const auto* note = item->Payload<GraphKONote>(); note != nullptr)
                    notes.push_back(note);
                continue;
            }
            // CAD marks are handled before the marksOn test, so they can be shown while the other
            // marks are switched off, and the reverse.
            if (item->type == kGraphCADMark) {
                if (cadOn)
                    DrawCADMark(p, item->Payload<GraphCADMark>(), kWhite);
                continue;
            }
            if (!marksOn)
                continue;
            switch (item->type) {
            case kGraphPolyline:
                DrawPolylineMark(p, item->Payload<GraphPolyline>(), item->userFlag, state, kWhite);
                break;
            case kGraphPerpendicular:
                DrawPerpendicularMark(p, item->Payload<GraphPerpendicular>(), item->userFlag, state, kWhite);
                break;
            case kGraphText:
                DrawTextMark(p, item->Payload<GraphLabel>(), item->userFlag, state, kWhite, kNoBackground);
                break;
            case kGraphLabel:
                DrawLabelMark(p, item->Payload<GraphLabel>(), item->userFlag, state, kWhite, kNoBackground);
                break;
            case kGraphCrossLines:
                DrawCrossLinesMark(p, item->Payload<GraphCrossLines>(), item->userFlag, state, kWhite);
                break;
            // Rectangles and ellipses do not use the item's userFlag; the 0 fills a parameter that
            // both functions ignore.
            case kGraphRectangle: DrawRectangleMark(p, item->Payload<GraphRectangle>(), 0, state); break;
            case kGraphEllipse: DrawEllipseMark(p, item->Payload<GraphRectangle>(), 0, state); break;
            default: break;
            }
        }
        if (notesOn && !notes.empty())
            DrawKONotes(p, notes, kBlack, 0x00C0C0);
    } catch (...) {
        // An exception ends the layer for this pass and is logged, but does not travel on into the
        // painting code that called it.
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawMarks");
    }
}

// ---- polylines --------------------------------------------------------------------------------

int AImagearea::DrawNodePath(QPainter* dc, const std::vector<QPoint>& points, const std::vector<bool>& handles,
                             int state, bool withHandles, bool filled, platform::COLORREF colour)
{
    // State 3 leaves the line out altogether. The caller still goes on to its labels, since it
    // does not look at this result.
    if (points.empty() || GetImage() == nullptr || state == 3)
        return 0;
    CellDrawing::Target target(*this, dc);
    QPainter* p = target.get();
    if (p == nullptr)
        return 0;
    const CellDrawing::LineSettings lines = CellDrawing::Lines();
    p->save();
    p->setClipRect(MarkClipRect());
    CellDrawing::Prepare(*p, state, kNotXor);
    // The points are already screen positions, so the pen widths and handle sizes below are screen
    // pixels and do not grow with the zoom.
    const QPolygon polygon(QList<QPoint>(points.begin(), points.end()));
    // The fill goes down first so that the outline and the line stay visible on top of it. The
    // even-odd rule leaves doubly enclosed parts of a self-crossing shape unfilled.
    if (filled) {
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::black);
        p->drawPolygon(polygon, Qt::OddEvenFill);
        p->setBrush(Qt::NoBrush);
    }
    // The outline adds its width on both sides of the line: a line of 1 with an outline of 1 is
    // first drawn 3 wide in the inverse colour, then 1 wide in its own. That contrast keeps the
    // mark readable on bright and dark image areas.
    const int outline = lines.lineWidth + 2 * lines.outlineWidth;
    const platform::COLORREF inverse = CellDrawing::Inverse(colour);
    p->setPen(state == 2 ? CellDrawing::DottedPen(inverse, outline) : CellDrawing::SolidPen(inverse, outline));
    p->drawPolyline(polygon);
    p->setPen(state == 2 ? CellDrawing::DottedPen(colour, 1) : CellDrawing::SolidPen(colour, lines.lineWidth));
    p->drawPolyline(polygon);
    // Handles appear only on a selected mark. A node past the end of the handles list counts as
    // having one, so an empty list means a handle on all nodes.
    if (state == 1 && withHandles) {
        const int r = lines.selectedLineWidth + 2;
        p->setPen(CellDrawing::SolidPen(kBlack, 1));
        p->setBrush(Qt::white);
        for (std::size_t i = 0; i < points.size(); ++i)
            if (i >= handles.size() || handles[i])
                p->drawEllipse(points[i], r, r);
    }
    p->restore();
    return 1;
}

int AImagearea::DrawPolylineMark(QPainter* dc, GraphPolyline* polyline, int flag, int state, platform::COLORREF colour)
{
    // The node positions are mapped to the screen for the path, but the labels and statistics work
    // from the polyline itself, because they measure in image pixels and write their results back
    // into it.
    try {
        if (polyline == nullptr || polyline->nodes.size() < 2 || GetImage() == nullptr)
            return 0;
        // Outside annotation editing a selected polyline is drawn as a plain one. The lowered
        // state also reaches the labels and statistics below, so no handles or selection brackets
        // show there either.
        const CImageFrameHost* frame = GetFrame();
        if (state == 1 && (frame == nullptr || !frame->annotationEditMode))
            state = 0;
        CellDrawing::Target target(*this, dc);
        QPainter* p = target.get();
        if (p == nullptr)
            return 0;
        const std::size_t n = DrawnNodeCount(*polyline);
        std::vector<QPoint> points;
        // A node that fails to map still adds a point, which keeps the points in step with the n
        // handle flags made below.
        for (std::size_t i = 0; i < n; ++i) {
            QPoint s;
            ImagePixelToScreen(polyline->nodes[i]->x, polyline->nodes[i]->y, s);
            points.push_back(s);
        }
        DrawNodePath(p, points, std::vector<bool>(n, true), state, polyline->nodeHandles, polyline->filled, colour);
        // Only a nonzero flag refreshes the measured angles and lengths, so with flag 0 the boxes
        // keep their stored values. Angles come first and the length texts are painted over them
        // where they meet.
        if (flag != 0) {
            DrawAngleLabel(p, polyline, state);
            DrawLengthLabels(p, polyline, state);
        }
        // Statistics are left out in state 2, which spares the pixel computation while the outline
        // follows the mouse.
        if (state != 2 && polyline->label)
            DrawRegionStatistics(p, polyline, kGraphPolyline, state);
        return 1;
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawPolylineMark");
        return 0;
    }
}

int AImagearea::DrawLengthLabels(QPainter* dc, GraphPolyline* polyline, int state)
{
    AImage* img = GetImage();
    if (polyline == nullptr || img == nullptr)
        return 0;
    // The length of a segment belongs to the node at its end: the segment from node 0 to node 1 is
    // kept in the length box of node 1. The length box of node 0 is not touched.
    const CMarkHolder* holder = img->GetCurrentMarkHolder();
    const std::size_t n = DrawnNodeCount(*polyline);
    int handled = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const GraphNode& a = *polyline->nodes[i - 1];
        GraphNode& b = *polyline->nodes[i];
        GraphTextBox& box = *b.lengthBox;
        const double length = img->GetDistance(a.x, a.y, b.x, b.y);
        // The value is stored before the visibility test, so hidden labels and moving outlines
        // carry a current length too. Only the text and its rectangle are skipped for them.
        box.value = length;
        ++handled;
        if (state == 2 || !box.visible)
            continue;
        // Kind 4 stands for a length label and kind 5, further down, for an angle label. Only the
        // highlighted label takes over the mark's state; the others are drawn plain.
        const int textState =
            polyline->highlightedIndex == static_cast<int>(i) && polyline->highlightedKind == 4 ? state : 0;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        // The side is chosen so that the label falls below the line. From (100, 100) to (200, 150)
        // the slope is positive and the anchor is (140, 135), while the line passes x = 140 at y =
        // 120. From (100, 150) to (200, 100) it is (160, 135), again 15 below. The test on dx
        // comes first and keeps a vertical segment out of the division.
        const int d = (std::fabs(dx) < 0.05 || dy / dx > 0) ? -10 : 10;
        const int anchorX = static_cast<int>((a.x + b.x) * 0.5) + box.offsetX + d;
        const int anchorY = static_cast<int>((a.y + b.y) * 0.5) + box.offsetY + 10;
        // A text from the image's own measurement takes precedence; the holder's format in the
        // chosen unit is used only when that text is empty. If there is no holder either, the
        // empty text yields a rectangle without size at the anchor.
        std::string text = img->GetUSMeasurementText(a.x, a.y, b.x, b.y);
        if (text.empty() && holder != nullptr)
            text = holder->FormatMeasurement(length, kGraphLengthValue);
        VostRect out;
        DrawMultilineText(dc, text, anchorX, anchorY,
                          CellDrawing::WithHeight(CellDrawing::LengthFont(*this), box.fontHeight), out, textState,
                          kWhite);
        // The rectangle comes back in image pixels, not screen pixels, so it stays valid for hit
        // tests when zoom or position change, until the next drawing renews it.
        box.left = out.left;
        box.top = out.top;
        box.right = out.right;
        box.bottom = out.bottom;
    }
    return handled;
}

void AImagearea::DrawOutlinedArc(QPainter& dc, const QRect& square, QPoint from, QPoint to)
{
    // QRectF is used for the centre because the centre of a QRect is rounded to whole pixels,
    // which would tilt the angles of a small arc.
    const QPointF c = QRectF(square).center();
    // Screen y grows downwards while drawArc counts angles counterclockwise, so the y difference
    // is negated.
    const double a1 = std::atan2(-(from.y() - c.y()), from.x() - c.x());
    const double a2 = std::atan2(-(to.y() - c.y()), to.x() - c.x());
    double span = a2 - a1;
    // The span is brought into the range above -180 up to 180 degrees, so the arc takes the short
    // way round. From 170 to -170 degrees the raw span is -340, which becomes 20.
    while (span > M_PI)
        span -= 2 * M_PI;
    while (span <= -M_PI)
        span += 2 * M_PI;
    // QPainter::drawArc expects sixteenths of a degree; a span of 20 degrees is passed as 320.
    const int start = Round(a1 * 180 / M_PI * 16);
    const int length = Round(span * 180 / M_PI * 16);
    dc.setPen(CellDrawing::SolidPen(kBlack, 1));
    // Four black copies, shifted by one pixel to each side, make the outline. The white arc must
    // come last or they would cover it.
    for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        dc.drawArc(square.translated(offset), start, length);
    dc.setPen(CellDrawing::SolidPen(kWhite, 1));
    dc.drawArc(square, start, length);
}

int AImagearea::DrawAngleLabel(QPainter* dc, GraphPolyline* polyline, int state)
{
    AImage* img = GetImage();
    if (polyline == nullptr || img == nullptr)
        return 0;
    const CMarkHolder* holder = img->GetCurrentMarkHolder();
    double rowSpacing = 0, columnSpacing = 0;
    // The spacing goes into the angle because pixels need not be square: an angle taken from the
    // raw pixel positions would differ from the real one wherever rows and columns are spaced
    // differently.
    img->GetSpacing(rowSpacing, columnSpacing);
    const std::size_t n = DrawnNodeCount(*polyline);
    const float zoom = CellZoom(img);
    int handled = 0;
    // Three nodes in a row make an angle, so it starts at node 2. The vertex is the middle node,
    // but the result is kept in the angle box of the last one, the node whose index
    // highlightedIndex is compared with.
    for (std::size_t i = 2; i < n; ++i) {
        const GraphNode& a = *polyline->nodes[i - 2];
        const GraphNode& v = *polyline->nodes[i - 1];
        GraphNode& b = *polyline->nodes[i];
        GraphTextBox& box = *b.angleBox;
        const double angle = MarkGeometry::AngleAt(v.x, v.y, a.x, a.y, b.x, b.y, rowSpacing, columnSpacing);
        box.value = angle;
        ++handled;
        if (state == 2 || !box.visible)
            continue;
        const int textState =
            polyline->highlightedIndex == static_cast<int>(i) && polyline->highlightedKind == 5 ? state : 0;
        // The arc should look about 15 screen pixels in radius, so the image radius shrinks as the
        // zoom grows: at zoom 2 it is 8 image pixels, drawn with 16 on the screen. At high zoom
        // the lower limit of 1 keeps the square from collapsing.
        const int r = std::max(1, Round(15.0 / zoom));
        const VostRect square{v.x - r, v.y - r, v.x + r + 1, v.y + r + 1};
        QPoint endA(a.x, a.y), endB(b.x, b.y);
        // Both arms are cut at the square around the vertex. The arc reads only the directions of
        // these ends, as its radius comes from the square.
        ClipPointToRect(endA, QPoint(v.x, v.y), endA, square);
        ClipPointToRect(endB, QPoint(v.x, v.y), endB, square);
        if (CellDrawing::Target target(*this, dc); target.get() != nullptr) {
            QPoint sv, sa, sb;
            ImagePixelToScreen(v.x, v.y, sv);
            // The ends go through the display orientation like the vertex, so the arc opens to the
            // right side in a turned or mirrored image as well.
            ImagePixelToScreen(endA.x(), endA.y(), sa);
            ImagePixelToScreen(endB.x(), endB.y(), sb);
            const int sr = Round(r * zoom);
            QPainter* p = target.get();
            p->save();
            p->setClipRect(MarkClipRect());
            CellDrawing::Prepare(*p, 0, kXor);
            DrawOutlinedArc(*p, QRect(sv.x() - sr, sv.y() - sr, 2 * sr, 2 * sr), sa, sb);
            p->restore();
        }
        // The label sits on the bisector, just outside the arc.
        const double la = std::hypot(a.x - v.x, a.y - v.y);
        const double lb = std::hypot(b.x - v.x, b.y - v.y);
        // The shorter arm is lengthened to match the longer, since only between equal arms does
        // the midpoint lie on the bisector. With the vertex at (0, 0) and arms to (10, 0) and (0,
        // 40), the first becomes (40, 0) and the midpoint (20, 20), at 45 degrees; the raw
        // midpoint (5, 20) would lean to the longer arm.
        const double longest = std::max(la, lb);
        QPointF ea(a.x, a.y), eb(b.x, b.y);
        // An arm of no length keeps its end as it is, which avoids dividing by zero.
        if (la > 0)
            ea = QPointF(v.x + (a.x - v.x) * longest / la, v.y + (a.y - v.y) * longest / la);
        if (lb > 0)
            eb = QPointF(v.x + (b.x - v.x) * longest / lb, v.y + (b.y - v.y) * longest / lb);
        QPoint m(Round((ea.x() + eb.x()) / 2), Round((ea.y() + eb.y()) / 2));
        // The margin of 7 is in image pixels, so on the screen the gap between arc and label
        // widens with the zoom. The user's offset is added after this cut and can take the label
        // anywhere.
        const VostRect labelSquare{square.left - 7, square.top - 7, square.right + 7, square.bottom + 7};
        ClipPointToRect(m, QPoint(v.x, v.y), m, labelSquare);
        const std::string text = holder != nullptr ? holder->FormatMeasurement(angle, kGraphAngleValue) : std::string();
        VostRect out;
        DrawMultilineText(dc, text, m.x() + box.offsetX, m.y() + box.offsetY,
                          CellDrawing::WithHeight(CellDrawing::AngleFont(*this), box.fontHeight), out, textState,
                          kWhite);
        box.left = out.left;
        box.top = out.top;
        box.right = out.right;
        box.bottom = out.bottom;
    }
    return handled;
}

// ---- regions ----------------------------------------------------------------------------------

int AImagearea::DrawRegionStatistics(QPainter* dc, GraphPayload* region, int kind, int state)
{
    // The label is filled and placed in two stages: the text is rebuilt only if the region asks
    // for it, while the position is worked out again at each call.
    AImage* img = GetImage();
    if (img == nullptr || region == nullptr)
        return 0;
    GraphLabel* label = nullptr;
    bool* recompute = nullptr;
    CROI roi(img);
    // The kind must fit the payload, otherwise neither cast succeeds and nothing is drawn.
    // Rectangles and ellipses share one payload type, so for them only the kind decides which
    // shape and formulas apply.
    auto* polyline = kind == kGraphPolyline ? dynamic_cast<GraphPolyline*>(region) : nullptr;
    auto* rectangle =
        kind == kGraphRectangle || kind == kGraphEllipse ? dynamic_cast<GraphRectangle*>(region) : nullptr;
    if (polyline != nullptr) {
        std::vector<MarkPoint> points;
        const std::size_t n = DrawnNodeCount(*polyline);
        for (std::size_t i = 0; i < n; ++i)
            points.push_back({polyline->nodes[i]->x, polyline->nodes[i]->y});
        roi.SetPolygon(points);
        label = polyline->label.get();
        recompute = &polyline->recompute;
    } else if (rectangle != nullptr) {
        if (kind == kGraphRectangle)
            roi.SetRectangle(rectangle->left, rectangle->top, rectangle->right, rectangle->bottom);
        else
            roi.SetEllipse(rectangle->left, rectangle->top, rectangle->right, rectangle->bottom);
        label = rectangle->label.get();
        recompute = &rectangle->recompute;
    } else {
        return 0;
    }
    if (label == nullptr)
        return 0;
    const CMarkHolder* holder = img->GetCurrentMarkHolder();
    // Without a holder there is no chosen unit, and the statistics fall back to pixels.
    const int unit = holder != nullptr ? holder->lengthUnit : CMarkHolder::kPixels;
    // The statistics are costly, so the text is kept in the label and reused while this flag is
    // clear. Code that changes the region's shape has to set the flag, or the old numbers stay on
    // the screen.
    if (*recompute) {
        *recompute = false;
        // Pixels stay pixels; every other unit measures in millimetres, as the lengths do.
        double rowSpacing = 1, columnSpacing = 1;
        if (unit != CMarkHolder::kPixels) {
            img->GetSpacing(rowSpacing, columnSpacing);
            // A spacing of zero counts as 1, so that a file without one does not turn the
            // perimeter and area into zero.
            rowSpacing = rowSpacing == 0 ? 1 : rowSpacing;
            columnSpacing = columnSpacing == 0 ? 1 : columnSpacing;
        }
        double perimeter = 0, area = 0;
        if (rectangle != nullptr) {
            // Horizontal distances take the column spacing and vertical ones the row spacing. A
            // rectangle from left 10 to right 30 at a column spacing of 0.5 is 10 wide.
            const double w = std::abs(rectangle->right - rectangle->left) * columnSpacing;
            const double h = std::abs(rectangle->bottom - rectangle->top) * rowSpacing;
            perimeter =
                kind == kGraphRectangle ? MarkGeometry::RectanglePerimeter(w, h) : MarkGeometry::EllipsePerimeter(w, h);
            area = kind == kGraphRectangle ? MarkGeometry::RectangleArea(w, h) : MarkGeometry::EllipseArea(w, h);
        } else {
            const std::size_t n = DrawnNodeCount(*polyline);
            // The perimeter adds up the distances between neighbouring drawn nodes, scaled per
            // axis before the hypotenuse is taken, so unequal spacings are respected.
            for (std::size_t i = 1; i < n; ++i) {
                const double dx = (polyline->nodes[i]->x - polyline->nodes[i - 1]->x) * columnSpacing;
                const double dy = (polyline->nodes[i]->y - polyline->nodes[i - 1]->y) * rowSpacing;
                perimeter += std::hypot(dx, dy);
            }
        }
        CImageFrameHost* frame = GetFrame();
        // The wait cursor encloses just the pixel statistics, the slow part of this method.
        if (frame != nullptr)
            frame->BeginWaitCursor();
        const bool known = roi.ComputeStatistics();
        if (frame != nullptr)
            frame->EndWaitCursor();
        if (polyline != nullptr) {
            // The region reports square millimetres whenever the file has a pixel spacing.
            const double fileRows = img->fileXSpacing != 0 ? img->fileXSpacing : 1.0;
            const double fileColumns = img->fileYSpacing != 0 ? img->fileYSpacing : 1.0;
            // The area is first turned back into a pixel count and then scaled to the unit in use.
            // With a spacing of 0.5 by 0.5, an area of 25 is 100 pixels; it is shown as 100 when
            // the unit is pixels and as 25 again in millimetres.
            const double pixels = roi.area / (fileRows * fileColumns);
            area = pixels * rowSpacing * columnSpacing;
        }
        label->text = MarkGeometry::StatisticsText(known, roi.mean, roi.standardDeviation, img->isLossy == 0, area,
                                                   perimeter, unit);
    }
    // The label is first centred on the top edge of the region. State -1 then only lays it out and
    // fills its rectangle, since its height must be known before it can be lifted clear.
    const MarkRect box = roi.GetBoundingBox();
    label->x = (box.left + box.right) / 2;
    label->y = box.top;
    DrawLabelMark(dc, label, 1, -1, kWhite, kNoBackground);
    const float zoom = CellZoom(img);
    // The centre moves up by half the label's height plus 10 screen pixels. With the region's top
    // at 100, zoom 2 and a label 20 high, y becomes 100 - (5 + 10) = 85. The second call then
    // draws it and stores the final rectangle.
    label->y -= Round(10.0 / zoom) + (label->bottom - label->top) / 2;
    DrawLabelMark(dc, label, 1, state, kWhite, kNoBackground);
    return 1;
}

int AImagearea::DrawRectangleShape(QPainter* dc, int left, int top, int right, int bottom, int state)
{
    CellDrawing::Target target(*this, dc);
    QPainter* p = target.get();
    if (p == nullptr || GetImage() == nullptr)
        return 0;
    const CellDrawing::LineSettings lines = CellDrawing::Lines();
    // A turned or mirrored display can swap the corners; normalizing gives the handles a true top
    // left and bottom right.
    const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
    p->save();
    p->setClipRect(MarkClipRect());
    CellDrawing::Prepare(*p, state, kXor);
    // Selection widens only the dark underlay, while the white line keeps its width. With a line
    // of 1, a selected width of 3 and an outline of 1, the underlay grows from 3 to 5.
    const int outline = (state == 1 ? lines.selectedLineWidth : lines.lineWidth) + 2 * lines.outlineWidth;
    p->setPen(state == 2 ? CellDrawing::DottedPen(kBlack, outline) : CellDrawing::SolidPen(kBlack, outline));
    p->drawRect(r);
    p->setPen(state == 2 ? CellDrawing::DottedPen(kWhite, 1) : CellDrawing::SolidPen(kWhite, lines.lineWidth));
    p->drawRect(r);
    if (state == 1) {
        // Eight square handles sit on the corners and the middles of the sides, against the round
        // ones of polylines. Their half size is in screen pixels, so they stay equally easy to
        // grab at any zoom.
        const int h = lines.selectedLineWidth + 2;
        p->setPen(CellDrawing::SolidPen(kBlack, 1));
        p->setBrush(Qt::white);
        const int cx = (r.left() + r.right()) / 2;
        const int cy = (r.top() + r.bottom()) / 2;
        for (const QPoint c : {r.topLeft(), QPoint(cx, r.top()), r.topRight(), QPoint(r.right(), cy), r.bottomRight(),
                               QPoint(cx, r.bottom()), r.bottomLeft(), QPoint(r.left(), cy)})
            p->drawRect(QRect(c.x() - h, c.y() - h, 2 * h, 2 * h));
    }
    p->restore();
    return 1;
}

int AImagearea::DrawEllipseShape(QPainter* dc, int left, int top, int right, int bottom, int state)
{
    CellDrawing::Target target(*this, dc);
    QPainter* p = target.get();
    if (p == nullptr || GetImage() == nullptr)
        return 0;
    // The steps and pens match those of the rectangle; only the shape differs, so a change of
    // style in one has to be repeated in the other.
    const CellDrawing::LineSettings lines = CellDrawing::Lines();
    const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
    p->save();
    p->setClipRect(MarkClipRect());
    CellDrawing::Prepare(*p, state, kXor);
    const int outline = (state == 1 ? lines.selectedLineWidth : lines.lineWidth) + 2 * lines.outlineWidth;
    QPainterPath path;
    path.addEllipse(QRectF(r));
    p->setPen(state == 2 ? CellDrawing::DottedPen(kBlack, outline) : CellDrawing::SolidPen(kBlack, outline));
    p->drawPath(path);
    p->setPen(state == 2 ? CellDrawing::DottedPen(kWhite, 1) : CellDrawing::SolidPen(kWhite, lines.lineWidth));
    p->drawPath(path);
    // The handles belong to the bounding rectangle, so the four at the corners lie off the curve
    // and the four between them on it.
    if (state == 1) {
        const int h = lines.selectedLineWidth + 2;
        p->setPen(CellDrawing::SolidPen(kBlack, 1));
        p->setBrush(Qt::white);
        const int cx = (r.left() + r.right()) / 2;
        const int cy = (r.top() + r.bottom()) / 2;
        for (const QPoint c : {r.topLeft(), QPoint(cx, r.top()), r.topRight(), QPoint(r.right(), cy), r.bottomRight(),
                               QPoint(cx, r.bottom()), r.bottomLeft(), QPoint(r.left(), cy)})
            p->drawRect(QRect(c.x() - h, c.y() - h, 2 * h, 2 * h));
    }
    p->restore();
    return 1;
}

int AImagearea::DrawRectangleMark(QPainter* dc, GraphRectangle* rectangle, int /*ignored*/, int state)
{
    if (rectangle == nullptr)
        return 0;
    // The target is opened once here and its painter passed on, so that the shape and the
    // statistics label go to the same painter.
    CellDrawing::Target target(*this, dc);
    VostRect screen;
    ImageRectToScreenRect(VostRect{rectangle->left, rectangle->top, rectangle->right, rectangle->bottom}, screen);
    DrawRectangleShape(target.get(), screen.left, screen.top, screen.right, screen.bottom, state);
    // The statistics are drawn after the shape and left out in state 2, so a moving outline does
    // not trigger a new computation.
    if (state != 2 && rectangle->label)
        DrawRegionStatistics(target.get(), rectangle, kGraphRectangle, state);
    return 1;
}

int AImagearea::DrawEllipseMark(QPainter* dc, GraphRectangle* ellipse, int /*ignored*/, int state)
{
    if (ellipse == nullptr)
        return 0;
    CellDrawing::Target target(*this, dc);
    VostRect screen;
    // The payload type is the rectangle's, and its edges are the bounds of the ellipse. The kind
    // passed below is what selects the ellipse's region and formulas.
    ImageRectToScreenRect(VostRect{ellipse->left, ellipse->top, ellipse->right, ellipse->bottom}, screen);
    DrawEllipseShape(target.get(), screen.left, screen.top, screen.right, screen.bottom, state);
    if (state != 2 && ellipse->label)
        DrawRegionStatistics(target.get(), ellipse, kGraphEllipse, state);
    return 1;
}

// ---- perpendiculars and cross lines ---------------------------------------------------------------

int AImagearea::DrawPerpendicularMark(QPainter* dc, GraphPerpendicular* perpendicular, int flag, int state,
                                      platform::COLORREF colour)
{
    if (perpendicular == nullptr)
        return 0;
    // The segment is drawn through a temporary polyline of two nodes, which gives it the line
    // style, handles and length label of the polylines without code of its own.
    GraphPolyline line(false, true);
    line.AddNode(perpendicular->startX, perpendicular->startY);
    GraphNode* end = line.AddNode(perpendicular->endX, perpendicular->endY);
    // The highlight is copied so that a selected label is recognised. The only length label here
    // belongs to node 1, so index 1 with kind 4 marks it.
    line.highlightedIndex = perpendicular->highlightedIndex;
    line.highlightedKind = perpendicular->highlightedKind;
    // The text box is lent to the segment and taken back, so it stays with the perpendicular.
    std::swap(end->lengthBox, perpendicular->labelBox);
    // Nothing may leave between the two swaps, or the box would be lost with the temporary line.
    // DrawPolylineMark catches its own exceptions, so the second swap is reached even after a
    // failed drawing.
    const int result = DrawPolylineMark(dc, &line, flag, state, colour);
    std::swap(end->lengthBox, perpendicular->labelBox);
    return result;
}

int AImagearea::DrawSelectedMarks(GraphPolyline* baseLine, int mode)
{
    AImage* img = GetImage();
    if (baseLine == nullptr || baseLine->nodes.size() < 2 || img == nullptr)
        return 0;
    // The first two nodes give the direction of the base line. If they coincide there is no
    // direction to be perpendicular to, and the marks are left as they are.
    const double dx = baseLine->nodes[1]->x - baseLine->nodes[0]->x;
    const double dy = baseLine->nodes[1]->y - baseLine->nodes[0]->y;
    if (dx == 0 && dy == 0)
        return 0;
    CMarkHolder* holder = img->GetCurrentMarkHolder();
    if (holder == nullptr)
        return 0;
    int moved = 0;
    for (int i = 0; i < static_cast<int>(holder->items.size()); ++i) {
        GraphItem* item = holder->GetItem(i);
        auto* perpendicular =
            item != nullptr && item->type == kGraphPerpendicular ? item->Payload<GraphPerpendicular>() : nullptr;
        // Perpendiculars are tied to their base line by its address, so only those that hold this
        // very object follow it.
        if (perpendicular == nullptr || perpendicular->baseLine != baseLine)
            continue;
        // Mode 2 draws the dotted outline once more at the old place before the move, which takes
        // it away again under an exclusive-or operation. This has to happen before FollowBaseLine
        // changes the ends. Mode 1 draws only at the new place, and other modes move the marks
        // without drawing.
        if (mode == 2)
            DrawPerpendicularMark(nullptr, perpendicular, item->userFlag, 2, kWhite);
        MarkGeometry::FollowBaseLine(dx, dy, perpendicular->startX, perpendicular->startY, perpendicular->endX,
                                     perpendicular->endY);
        // The angle is that of the base line in image pixels with y growing downwards: a base line
        // running straight down gives half of pi.
        perpendicular->direction = std::atan2(dy, dx);
        // State 2 paints no text, but with a nonzero userFlag the length of the moved segment is
        // still measured and stored on the way.
        if (mode == 1 || mode == 2)
            DrawPerpendicularMark(nullptr, perpendicular, item->userFlag, 2, kWhite);
        ++moved;
    }
    return moved;
}

int AImagearea::DrawCrossLinesMark(QPainter* dc, GraphCrossLines* crossLines, int flag, int state,
                                   platform::COLORREF colour)
{
    if (crossLines == nullptr || !crossLines->firstLine || !crossLines->secondLine)
        return 0;
    CellDrawing::Target target(*this, dc);
    // The flag governs only the length and angle labels of the two lines. The crossing angle is
    // worked out in any case, and comes last so that its text lies over both lines.
    const int first = DrawPolylineMark(target.get(), crossLines->firstLine.get(), flag, state, colour);
    const int second = DrawPolylineMark(target.get(), crossLines->secondLine.get(), flag, state, colour);
    const int angle = DrawCrossLinesAngle(target.get(), crossLines, state);
    // Success needs both lines and the angle; one part failing turns the result to 0 although the
    // others may already be on the screen.
    return first != 0 && second != 0 && angle != 0 ? 1 : 0;
}

int AImagearea::DrawCrossLinesAngle(QPainter* dc, GraphCrossLines* crossLines, int state)
{
    AImage* img = GetImage();
    if (img == nullptr || crossLines == nullptr || !crossLines->firstLine || !crossLines->secondLine ||
        crossLines->firstLine->nodes.size() < 2 || crossLines->secondLine->nodes.size() < 2 || !crossLines->crossingBox)
        return 0;
    // Only the first two nodes of each line count for the angle and the crossing.
    const auto& l1 = crossLines->firstLine->nodes;
    const auto& l2 = crossLines->secondLine->nodes;
    const QPointF a1(l1[0]->x, l1[0]->y), b1(l1[1]->x, l1[1]->y);
    const QPointF a2(l2[0]->x, l2[0]->y), b2(l2[1]->x, l2[1]->y);
    double rowSpacing = 0, columnSpacing = 0;
    img->GetSpacing(rowSpacing, columnSpacing);
    GraphTextBox& box = *crossLines->crossingBox;
    const double angle = MarkGeometry::CrossingAngle(a1, b1, a2, b2, rowSpacing, columnSpacing);
    // As with the polylines, the value is stored before the visibility test, so a hidden or moving
    // mark still holds its current angle.
    box.value = angle;
    if (!box.visible || state == 2)
        return 1;
    const CMarkHolder* holder = img->GetCurrentMarkHolder();
    const std::string text = holder != nullptr ? holder->FormatMeasurement(angle, kGraphAngleValue) : std::string();
    // There is just one crossing box, so the kind alone tells whether it is highlighted and no
    // index is compared.
    const int textState = crossLines->highlightedKind == 5 ? state : 0;
    QPointF crossing;
    // The upper bounds have one pixel of slack: a segment from 10 to 20 accepts crossings from 10
    // to 21.
    const auto within = [](QPointF p, QPointF a, QPointF b) {
        return p.x() >= std::min(a.x(), b.x()) && p.x() <= std::max(a.x(), b.x()) + 1 &&
               p.y() >= std::min(a.y(), b.y()) && p.y() <= std::max(a.y(), b.y()) + 1;
    };
    QPoint anchor;
    // The intersection is that of the endless lines, so it must also lie within both segments
    // before the label may be placed beside it.
    if (MarkGeometry::LineIntersection(a1, b1, a2, b2, crossing) && within(crossing, a1, b1) &&
        within(crossing, a2, b2)) {
        // A vertical line gets about half of pi directly, as its slope would divide by zero. The
        // other angles lie between minus and plus half of pi, whichever way the line was drawn.
        const auto lineAngle = [](QPointF a, QPointF b) {
            return a.x() == b.x() ? 1.570795 : std::atan((b.y() - a.y()) / (b.x() - a.x()));
        };
        // The label goes along the mean direction of the two lines, 30 screen pixels from the
        // crossing. For a horizontal and a vertical line the mean is 45 degrees, so at zoom 1 the
        // anchor is 21 pixels right of and 21 below the crossing.
        const double mean = (lineAngle(a1, b1) + lineAngle(a2, b2)) / 2;
        const double distance = 30.0 / CellZoom(img);
        anchor =
            QPoint(Round(crossing.x() + distance * std::cos(mean)), Round(crossing.y() + distance * std::sin(mean)));
    } else {
        // If the segments do not meet, the crossing may be far away or missing, so the label takes
        // the centre of the box around all four ends.
        const double left = std::min({a1.x(), b1.x(), a2.x(), b2.x()});
        const double right = std::max({a1.x(), b1.x(), a2.x(), b2.x()});
        const double top = std::min({a1.y(), b1.y(), a2.y(), b2.y()});
        const double bottom = std::max({a1.y(), b1.y(), a2.y(), b2.y()});
        anchor = QPoint(static_cast<int>((left + right) / 2), static_cast<int>((top + bottom) / 2));
    }
    VostRect out;
    DrawMultilineText(dc, text, anchor.x() + box.offsetX, anchor.y() + box.offsetY,
                      CellDrawing::WithHeight(CellDrawing::AngleFont(*this), box.fontHeight), out, textState, kWhite);
    box.left = out.left;
    box.top = out.top;
    box.right = out.right;
    box.bottom = out.bottom;
    return 1;
}

// ---- texts ------------------------------------------------------------------------------------

namespace {

// The font scaled by the cell's zoom; multi-line texts keep at least 8 pixels.
QFont ZoomedFont(const QFont& font, float zoom, bool minimum)
{
    // The logical height can be negative, so the sign is carried through the scaling and dropped
    // only at the end. A height of -20 at zoom 0.25 becomes -5, then -8 with the minimum, and the
    // font gets 8. Without the minimum it can shrink down to 1.
    const int height = FontLogicalHeight(&font);
    int scaled = CUtilities::RoundHalfAway(height * static_cast<double>(zoom));
    if (minimum && std::abs(scaled) < 8)
        scaled = scaled < 0 ? -8 : 8;
    return CellDrawing::WithHeight(font, std::max(1, std::abs(scaled)));
}

}  // namespace

int AImagearea::DrawMultilineText(QPainter* dc, const std::string& text, int anchorX, int anchorY, const QFont& font,
                                  VostRect& outRect, int mode, platform::COLORREF textColour)
{
    // An empty text still reports a place: a rectangle without size at the anchor, in image
    // pixels. If there is no image, outRect stays untouched.
    if (text.empty()) {
        outRect = VostRect{anchorX, anchorY, anchorX, anchorY};
        return 0;
    }
    AImage* img = GetImage();
    if (img == nullptr)
        return 0;
    // Font heights are stored for zoom 1 and scaled here, so the text grows with the image but
    // does not fall below a legible size.
    const QFont zoomed = ZoomedFont(font, CellZoom(img), true);
    const std::vector<std::string> lines = MarkGeometry::SplitLines(text);
    QPoint anchor;
    ImagePixelToScreen(anchorX, anchorY, anchor);
    QRect block;
    const std::vector<QRect> placed = MarkGeometry::LayoutLines(LineSizes(lines, zoomed), anchor, block);
    // A negative mode only measures. The layout above and the conversion at the end run all the
    // same, so the caller gets the rectangle without any painting.
    if (mode >= 0) {
        CellDrawing::Target target(*this, dc);
        if (QPainter* p = target.get(); p != nullptr) {
            p->save();
            p->setClipRect(MarkClipRect());
            p->setFont(zoomed);
            // While it is moved, the text is shown as a dotted frame only, slightly larger than
            // the block.
            if (mode == 2) {
                CellDrawing::Prepare(*p, 2, kXor);
                p->setPen(CellDrawing::DottedPen(kWhite, 1));
                p->drawRect(block.adjusted(-5, -5, 4, 4));
            } else {
                CellDrawing::Prepare(*p, 0, kXor);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const QPoint at = placed[i].topLeft();
                    // White and black texts get an outline of the opposite colour, so they remain
                    // readable on any image. Other colours are drawn plain.
                    if (textColour == kWhite)
                        CUtilities::DrawOutlinedText(p, at.x(), at.y(), lines[i], kBlack, kWhite);
                    else if (textColour == kBlack)
                        CUtilities::DrawOutlinedText(p, at.x(), at.y(), lines[i], kWhite, kBlack);
                    else {
                        p->setPen(Colour(textColour));
                        CUtilities::TextOutString(p, at.x(), at.y(), lines[i]);
                    }
                }
                // A selected text is marked by brackets at its corners, drawn after the lines of
                // text.
                if (mode == 1)
                    DrawCornerBrackets(*p, block, 5);
            }
            p->restore();
        }
    }
    // QRect's right and bottom name the last pixel inside, while the mark rectangles end one past
    // it: a block from 10 with width 40 has right() 49 and is passed on as 50.
    ScreenRectToImageRect(VostRect{block.left(), block.top(), block.right() + 1, block.bottom() + 1}, outRect);
    return static_cast<int>(lines.size());
}

void AImagearea::DrawCornerBrackets(QPainter& dc, const QRect& block, int length)
{
    // Right and bottom are moved one past the block, matching the rectangle the text reports. Two
    // short strokes run inwards from each corner.
    const int l = block.left(), t = block.top(), r = block.right() + 1, b = block.bottom() + 1;
    const auto draw = [&](QPoint offset) {
        const auto line = [&](int x1, int y1, int x2, int y2) {
            dc.drawLine(QPoint(x1, y1) + offset, QPoint(x2, y2) + offset);
        };
        line(l, t, l + length, t);
        line(l, t, l, t + length);
        line(r, t, r - length, t);
        line(r, t, r, t + length);
        line(l, b, l + length, b);
        line(l, b, l, b - length);
        line(r, b, r - length, b);
        line(r, b, r, b - length);
    };
    // The black copies shifted by one pixel form the outline, and the white brackets follow on
    // top.
    dc.setPen(CellDrawing::SolidPen(kBlack, 1));
    for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        draw(offset);
    dc.setPen(CellDrawing::SolidPen(kWhite, 1));
    draw(QPoint(0, 0));
}

int AImagearea::DrawBoxedText(QPainter* dc, const std::string& text, int anchorX, int anchorY, const QFont& font,
                              VostRect& outRect, int mode)
{
    if (text.empty()) {
        outRect = VostRect{anchorX, anchorY, anchorX, anchorY};
        return 0;
    }
    AImage* img = GetImage();
    if (img == nullptr)
        return 0;
    // Unlike plain texts, boxed ones have no minimum size and shrink with the image, so their box
    // keeps its proportion to the region it describes.
    const QFont zoomed = ZoomedFont(font, CellZoom(img), false);
    const std::vector<std::string> lines = MarkGeometry::SplitLines(text);
    QPoint anchor;
    ImagePixelToScreen(anchorX, anchorY, anchor);
    QRect block;
    const std::vector<QRect> placed = MarkGeometry::LayoutLines(LineSizes(lines, zoomed), anchor, block);
    if (mode >= 0) {
        CellDrawing::Target target(*this, dc);
        if (QPainter* p = target.get(); p != nullptr) {
            p->save();
            p->setClipRect(MarkClipRect());
            p->setFont(zoomed);
            // The box stands 4 screen pixels off the text. This margin is not part of outRect, so
            // DrawPointer adds the same 4 again to find the visible edge.
            const QRect box = block.adjusted(-4, -4, 4, 4);
            if (mode == 2) {
                CellDrawing::Prepare(*p, 2, kXor);
                p->setPen(CellDrawing::DottedPen(kWhite, 1));
                p->drawRect(box);
            } else {
                CellDrawing::Prepare(*p, 0, kXor);
                // Selection swaps the colours: normally white text on black with a white frame,
                // when selected black text on white with a black frame.
                const bool light = mode == 1;
                p->setPen(CellDrawing::SolidPen(light ? kBlack : kWhite, 1));
                p->setBrush(light ? Qt::white : Qt::black);
                p->drawRect(box);
                p->setPen(light ? Qt::black : Qt::white);
                for (std::size_t i = 0; i < lines.size(); ++i)
                    CUtilities::TextOutString(p, placed[i].left(), placed[i].top(), lines[i]);
            }
            p->restore();
        }
    }
    ScreenRectToImageRect(VostRect{block.left(), block.top(), block.right() + 1, block.bottom() + 1}, outRect);
    // The result says only that there was a text. Callers who need the number of lines, as
    // DrawTextMark does, count them on their own.
    return 1;
}

namespace {

bool AspectsDiffer(const VostRect& stored, const QRect& measured)
{
    // Tells whether a stored rectangle appears to be turned by 90 degrees against its text. Stored
    // 20 by 100 and measured 100 by 20 give 0.2 / 5 = 0.04, so it is turned; 100 by 20 against 80
    // by 20 gives 1.25 and is not. For blocks close to a square the ratio stays between the limits
    // and no turn is reported.
    const double sw = std::abs(stored.right - stored.left), sh = std::abs(stored.bottom - stored.top);
    // A side of zero allows no ratio and counts as not turned, which also keeps out the division
    // by zero.
    if (sw == 0 || sh == 0 || measured.width() == 0 || measured.height() == 0)
        return false;
    const double ratio = (sw / sh) / (static_cast<double>(measured.width()) / measured.height());
    return ratio > 2 || ratio < 0.5;
}

}  // namespace

int AImagearea::DrawTextMark(QPainter* dc, GraphLabel* text, int flag, int state, platform::COLORREF textColour,
                             platform::COLORREF /*backgroundColour*/)
{
    try {
        if (text == nullptr || GetImage() == nullptr)
            return 0;
        CellDrawing::Target target(*this, dc);
        const QFont frameFont = CellDrawing::TextFont(*this);
        VostRect out;
        int drawn = 0;
        // With a flag the anchor and font height are the source and the rectangle is the result,
        // written back after drawing. Without one the stored rectangle is the source, and both
        // position and font height are derived from it.
        if (flag != 0) {
            const QFont font = CellDrawing::WithHeight(frameFont, text->fontHeight);
            drawn = DrawMultilineText(target.get(), text->text, text->x, text->y, font, out, state, textColour);
            text->left = out.left;
            text->top = out.top;
            text->right = out.right;
            text->bottom = out.bottom;
            if (text->pointer)
                DrawPointer(target.get(), out, text->pointerX, text->pointerY, state);
            return drawn;
        }
        VostRect stored{text->left, text->top, text->right, text->bottom};
        const std::vector<std::string> lines = MarkGeometry::SplitLines(text->text);
        QRect own;
        // The text is measured in the unscaled frame font, which is enough here because only the
        // proportion of width to height is compared.
        MarkGeometry::LayoutLines(LineSizes(lines, frameFont), QPoint(0, 0), own);
        if (AspectsDiffer(stored, own)) {
            // The turned rectangle is written back, so the next drawing finds matching proportions
            // and does not turn it again.
            CUtilities::RotateRect90(stored);
            text->left = stored.left;
            text->top = stored.top;
            text->right = stored.right;
            text->bottom = stored.bottom;
        }
        // The stored height is shared among the lines: 60 high with 3 lines gives a font height of
        // 20. Zooming happens later, when the text is drawn.
        const QFont font =
            CellDrawing::WithHeight(frameFont, GetTextLineHeight(text->text, std::abs(stored.bottom - stored.top)));
        const int cx = (stored.left + stored.right) / 2;
        const int cy = (stored.top + stored.bottom) / 2;
        if (text->pointer) {
            DrawBoxedText(target.get(), text->text, cx, cy, font, out, state);
            // DrawBoxedText returns 1 for any number of lines, so the count is taken from the
            // split text to keep this method's result the same in both branches.
            drawn = static_cast<int>(lines.size());
            DrawPointer(target.get(), out, text->pointerX, text->pointerY, state);
        } else {
            drawn = DrawMultilineText(target.get(), text->text, cx, cy, font, out, state, textColour);
        }
        return drawn;
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawTextMark");
        return 0;
    }
}

int AImagearea::DrawLabelMark(QPainter* dc, GraphLabel* label, int flag, int state, platform::COLORREF /*textColour*/,
                              platform::COLORREF /*backgroundColour*/)
{
    try {
        if (label == nullptr || GetImage() == nullptr)
            return 0;
        // A layout (state below 0) paints nothing, so it opens no painter.
        std::optional<CellDrawing::Target> target;
        if (state >= 0)
            target.emplace(*this, dc);
        QPainter* p = target ? target->get() : nullptr;
        const QFont frameFont = CellDrawing::TextFont(*this);
        VostRect out;
        // The two cases follow DrawTextMark: with a flag the anchor leads and the rectangle is
        // stored, without one the rectangle leads. Here the text is boxed in both, and the colour
        // arguments have no effect.
        if (flag != 0) {
            DrawBoxedText(p, label->text, label->x, label->y, CellDrawing::WithHeight(frameFont, label->fontHeight),
                          out, state);
            label->left = out.left;
            label->top = out.top;
            label->right = out.right;
            label->bottom = out.bottom;
        } else {
            VostRect stored{label->left, label->top, label->right, label->bottom};
            QRect own;
            MarkGeometry::LayoutLines(LineSizes(MarkGeometry::SplitLines(label->text), frameFont), QPoint(0, 0), own);
            if (AspectsDiffer(stored, own)) {
                CUtilities::RotateRect90(stored);
                label->left = stored.left;
                label->top = stored.top;
                label->right = stored.right;
                label->bottom = stored.bottom;
            }
            const QFont font = CellDrawing::WithHeight(
                frameFont, GetTextLineHeight(label->text, std::abs(stored.bottom - stored.top)));
            DrawBoxedText(p, label->text, (stored.left + stored.right) / 2, (stored.top + stored.bottom) / 2, font, out,
                          state);
        }
        // The pointer starts from the rectangle just laid out, so it can only be drawn after the
        // box. A pure layout leaves it out, having no painter.
        if (label->pointer && state >= 0)
            DrawPointer(p, out, label->pointerX, label->pointerY, state);
        return 1;
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawLabelMark");
        return 0;
    }
}

// ---- pointers ---------------------------------------------------------------------------------

int AImagearea::DrawPointer(QPainter* dc, const VostRect& textRect, int tipX, int tipY, int state)
{
    if (GetImage() == nullptr)
        return 0;
    // The text rectangle and the tip arrive in image pixels and are turned into screen positions
    // first; all cutting and arrow geometry below works on the screen.
    QPoint c1, c2, tip;
    ImagePixelToScreen(textRect.left, textRect.top, c1);
    ImagePixelToScreen(textRect.right, textRect.bottom, c2);
    ImagePixelToScreen(tipX, tipY, tip);
    // The corners may be swapped by the display orientation, hence the normalizing. The margin of
    // 4 equals that of the text box, so the line meets the frame and not the letters.
    const QRect text = QRect(c1, c2).normalized().adjusted(-4, -4, 4, 4);
    const VostRect textBox{text.left(), text.top(), text.right() + 1, text.bottom() + 1};
    // A tip under the text needs no pointer, and there would be no outer edge from which to start
    // it.
    if (text.contains(tip))
        return 0;
    QPoint start = tip;
    // The line aims at the centre of the text but begins at the edge of its box.
    ClipPointToRect(start, tip, text.center(), textBox);
    const VostRect drawing{x, y, x + imageWidth, y + imageHeight};
    const QRect drawingRect(x, y, imageWidth, imageHeight);
    // Both ends are copied before cutting. The second cut then still uses the uncut ends, and the
    // line keeps its direction even if both lie outside the drawing.
    const QPoint startIn = start, tipIn = tip;
    if (!drawingRect.contains(start))
        ClipPointToRect(start, startIn, tipIn, drawing);
    if (!drawingRect.contains(tip))
        ClipPointToRect(tip, tipIn, startIn, drawing);
    const CellDrawing::LineSettings lines = CellDrawing::Lines();
    // The head is computed after the cut, so a pointer whose tip lies outside shows its arrow at
    // the edge of the drawing.
    const MarkGeometry::ArrowHead head = MarkGeometry::ComputeArrowHead(start, tip, lines.arrowSize, lines.arrowGrows);
    const QPolygon triangle({head.wing1, tip, head.wing2});
    const bool headShown = head.drawn && triangle.boundingRect().intersects(drawingRect);
    CellDrawing::Target target(*this, dc);
    QPainter* p = target.get();
    if (p == nullptr)
        return 0;
    p->save();
    p->setClipRect(MarkClipRect());
    CellDrawing::Prepare(*p, state, kXor);
    int result = 0;
    // The dark underlay is left out in state 2, where a single dotted line is enough.
    if (state != 2) {
        p->setPen(CellDrawing::SolidPen(kBlack, lines.lineWidth + 2 * lines.outlineWidth));
        p->drawLine(start, tip);
        if (headShown) {
            p->setPen(CellDrawing::SolidPen(kBlack, 2 * lines.outlineWidth));
            p->drawPolygon(triangle);
        }
    }
    p->setPen(state == 2 ? CellDrawing::DottedPen(kWhite, 1) : CellDrawing::SolidPen(kWhite, lines.lineWidth));
    // When cutting leaves both ends on one point there is no line to draw. The result counts the
    // parts shown, the line and the head, and so runs from 0 to 2.
    if (start != tip) {
        p->drawLine(start, tip);
        result = 1;
    }
    if (headShown) {
        if (state == 2) {
            // A moving pointer shows only the two sides of its head, open at the back and
            // unfilled.
            QPainterPath sides;
            sides.moveTo(head.wing1);
            sides.lineTo(tip);
            sides.lineTo(head.wing2);
            p->drawPath(sides);
        } else {
            p->save();
            // This clip is combined with the one for the cell, and the inner save and restore
            // confine it to the filled head, so the handle drawn next is not affected.
            p->setClipRect(drawingRect, Qt::IntersectClip);
            p->setPen(Qt::NoPen);
            p->setBrush(Qt::white);
            p->drawPolygon(triangle);
            p->restore();
        }
        ++result;
    }
    if (state == 1 && drawingRect.contains(tip)) {
        const int r = lines.selectedLineWidth + 2;
        p->setPen(CellDrawing::SolidPen(kBlack, 1));
        p->setBrush(Qt::white);
        p->drawEllipse(tip, r, r);
    }
    p->restore();
    return result;
}

// ---- CAD marks --------------------------------------------------------------------------------

int AImagearea::DrawCADMark(QPainter* dc, const GraphCADMark* mark, platform::COLORREF colour)
{
    const AViewer* viewer = GetViewer();
    if (viewer == nullptr || mark == nullptr || mark->points.empty())
        return 0;
    // Marks with rendering intent 2 are shown only if the viewer has the optional ones switched
    // on.
    if (mark->renderingIntent == 2 && !viewer->cadOptionalShown)
        return 0;
    // The viewer shows either outlines or points: with cadOutlines set, point marks are skipped,
    // and without it everything except points is.
    if (viewer->cadOutlines ? mark->shape == GraphCADMark::kPoint : mark->shape != GraphCADMark::kPoint)
        return 0;
    if (mark->findingKind == 0)
        return 0;
    int shape = 0;
    // The viewer holds a symbol setting for kinds 1 to 3; other kinds get 0, which ends in the
    // triangle. The symbol matters only for point marks, as outlines are drawn from their own
    // points.
    switch (mark->findingKind) {
    case 1: shape = viewer->cadDensityShape; break;
    case 2: shape = viewer->cadCalcificationShape; break;
    case 3: shape = viewer->cadClusterShape; break;
    default: shape = 0; break;
    }
    return DrawCADMarkShape(dc, mark, shape, colour);
}

int AImagearea::DrawCADMarkShape(QPainter* dc, const GraphCADMark* mark, int shape, platform::COLORREF colour)
{
    if (mark == nullptr || mark->points.empty() || GetImage() == nullptr)
        return 0;
    CellDrawing::Target target(*this, dc);
    QPainter* p = target.get();
    if (p == nullptr)
        return 0;
    const CellDrawing::LineSettings lines = CellDrawing::Lines();
    QPainterPath path;
    // Point symbols are built around the mapped point in screen pixels, about 24 across, and so
    // keep their size at any zoom. The outlines further down map their image points instead and
    // grow with the image.
    if (mark->shape == GraphCADMark::kPoint) {
        QPoint s;
        ImagePixelToScreen(mark->points[0].x, mark->points[0].y, s);
        const int cx = s.x(), cy = s.y();
        switch (shape) {
        case 1: path.addRect(cx - 12, cy - 12, 24, 24); break;
        case 2: path.addEllipse(QRectF(cx - 12, cy - 12, 24, 24)); break;
        // Four strokes through the centre form a star; the diagonals reach 8 pixels each way,
        // which makes them nearly as long as the upright ones with 12.
        case 3:
            path.moveTo(cx - 12, cy);
            path.lineTo(cx + 12, cy);
            path.moveTo(cx, cy - 12);
            path.lineTo(cx, cy + 12);
            path.moveTo(cx - 8, cy - 8);
            path.lineTo(cx + 8, cy + 8);
            path.moveTo(cx - 8, cy + 8);
            path.lineTo(cx + 8, cy - 8);
            break;
        default:
            // The triangle points upwards and reaches from 10 above the point to 9 below it, so
            // the point lies about in the middle of its height.
            path.moveTo(cx - 12, cy + 9);
            path.lineTo(cx + 12, cy + 9);
            path.lineTo(cx, cy - 10);
            path.closeSubpath();
            break;
        }
    } else if (mark->shape == GraphCADMark::kPolyline) {
        for (std::size_t i = 0; i < mark->points.size(); ++i) {
            QPoint s;
            ImagePixelToScreen(mark->points[i].x, mark->points[i].y, s);
            if (i == 0)
                path.moveTo(s);
            else
                path.lineTo(s);
        }
        // The outline is always closed back to its first point, whether or not the mark repeats
        // that point at the end.
        path.closeSubpath();
    } else {
        // The remaining shapes become an ellipse in the upright rectangle around all their points.
        // A tilted ellipse therefore shows as the upright one that fits its extremes.
        int left = mark->points[0].x, right = left, top = mark->points[0].y, bottom = top;
        for (const GraphCADMark::Point& point : mark->points) {
            left = std::min(left, point.x);
            right = std::max(right, point.x);
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
        VostRect screen;
        ImageRectToScreenRect(VostRect{left, top, right, bottom}, screen);
        path.addEllipse(QRectF(QRect(QPoint(screen.left, screen.top), QPoint(screen.right, screen.bottom))));
    }
    p->save();
    p->setClipRect(MarkClipRect());
    CellDrawing::Prepare(*p, 0, kXor);
    // CAD marks have no selected or moving look, so the state is fixed at 0. They are heavier than
    // the other marks: with a line and outline of 1 the underlay is 7 wide and the line on it 3,
    // leaving 2 on each side.
    p->setPen(CellDrawing::SolidPen(CellDrawing::Inverse(colour), lines.lineWidth + 2 * lines.outlineWidth + 4));
    p->drawPath(path);
    p->setPen(CellDrawing::SolidPen(colour & 0xFFFFFF, lines.lineWidth + 2));
    p->drawPath(path);
    p->restore();
    return 1;
}
