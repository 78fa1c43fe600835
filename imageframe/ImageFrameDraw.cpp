// The drawing tools of CImageFrame: the tool commands, the construction of new marks by mouse
// input on the annotation target, and the hand-over of a finished mark to the target image's
// marks. Selection and dragging with tool 1 live in ImageFrameMarkDrag.cpp, the Cobb
// construction in ImageFrameCobb.cpp.
//
// A mark in progress is held by the frame's drag item until it is handed over or dropped; it
// is drawn as a rubber band (the display's inverting mode, so drawing it twice erases it).

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/MouseInput.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesMisc.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/TextLabelDlg.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"
#include "platform/ui/CmdUI.h"

#include <QMainWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace {

// Compared with the result of ScreenDistance, which includes the zoom. A move of 3 image pixels
// counts as 3 at zoom 1 and is too small, but as 6 at zoom 2 and is accepted.
constexpr double kDrawTooSmall = 5.0;  // screen pixels

void LogDrawException(const char* where, const std::exception* e = nullptr)
{
    if (e != nullptr)
        VQ_LOG(1, "Exception in %s: %s", where, e->what());
    else
        VQ_LOG(1, "Exception in %s", where);
}

// One row ties a tool number to its command id and to the handler name written to the log.
struct DrawToolEntry {
    int tool;
    int command;
    const char* handler;
};

// RegisterDrawingCommands registers a command for each row, and RunDrawingToolCommand picks the
// handler by the same id. A new tool therefore needs both a row here and a case there; with the
// row alone its command would run into the default case and do nothing.
constexpr DrawToolEntry kDrawTools[] = {
    {1, 36066, "void CImageFrame::OnSelectMode()"},         {6, 36055, "void CImageFrame::OnDrawlength()"},
    {7, 36054, "void CImageFrame::OnDrawmode()"},           {8, 36074, "void CImageFrame::OnDrawPolygonROI()"},
    {9, 36075, "void CImageFrame::OnDrawFreeHand()"},       {10, 36076, "void CImageFrame::OnDrawFreeHandROI()"},
    {11, 36059, "void CImageFrame::OnDrawArrow()"},         {12, 36057, "void CImageFrame::OnDrawText()"},
    {13, 36071, "void CImageFrame::OnDrawEllipse()"},       {14, 36070, "void CImageFrame::OnDrawRectangle()"},
    {15, 36073, "void CImageFrame::OnDrawEllipseROI()"},    {16, 36072, "void CImageFrame::OnDrawRectangleROI()"},
    {17, 36056, "void CImageFrame::OnDrawPerpendicular()"}, {18, 36058, "void CImageFrame::OnDrawLabel()"},
    {19, 36053, "void CImageFrame::OnDrawAngle()"},         {20, 36069, "void CImageFrame::OnDrawCrossLines()"},
    {21, 36077, "void CImageFrame::OnDrawCobbsAngle()"},
};

const char* DrawHandlerOfTool(int tool)
{
    for (const DrawToolEntry& entry : kDrawTools)
        if (entry.tool == tool)
            return entry.handler;
    return "void CImageFrame::OnSelectMode()";
}

// These tools share a GraphPolyline as payload and the handlers PressPolyline, MovePolyline and
// ReleasePolyline.
bool DrawIsPolylineTool(int tool)
{
    return (tool >= 6 && tool <= 10) || tool == 19;
}

bool DrawIsShapeTool(int tool)
{
    return tool >= 13 && tool <= 16;
}

// Every tool other than 13 and 15 gives a rectangle, so callers ask DrawIsShapeTool first.
unsigned int DrawShapeKind(int tool)
{
    return tool == 13 || tool == 15 ? kGraphEllipse : kGraphRectangle;
}

// The polylines a payload owns, writable (its line, or both lines of cross lines).
std::vector<GraphPolyline*> DrawPayloadLines(GraphPayload* payload)
{
    // The first line goes in before the second. ClearDragItem pairs the lines of a copy with those
    // of its mark by index and depends on this order.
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

// Slope code of a base line through (x0, y0) and (x1, y1): dy/dx + 1 for a mainly horizontal
// line, dx/dy - 1 otherwise. False for a line of length 0 (no direction).
bool DrawSlopeCode(int x0, int y0, int x1, int y1, double& code)
{
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    if (dx == 0 && dy == 0)
        return false;
    // The offsets keep the two cases apart by sign: a mainly horizontal line gives a code between
    // 0 and 2, any other a code from -2 to 0. From (0, 0) to (10, 5) the code is 1.5; from (0, 0)
    // to (5, 10) it is -0.5.
    code = std::fabs(dy) < std::fabs(dx) ? dy / dx + 1 : dx / dy - 1;
    return std::isfinite(code);
}

}  // namespace

// ---- tool commands ------------------------------------------------------------------------------------

int CImageFrame::DrawingToolOfCommand(int command)
{
    for (const DrawToolEntry& entry : kDrawTools)
        if (entry.command == command)
            return entry.tool;
    // No row has tool 0, so 0 tells the caller that the command is not a drawing command.
    return 0;
}

void CImageFrame::RegisterDrawingCommands()
{
    for (const DrawToolEntry& entry : kDrawTools) {
        const int command = entry.command;
        // The id is captured by value, the frame as a bare pointer. The registered function must
        // not run once the frame is gone.
        commands_->OnCommand(static_cast<platform::UINT>(command), [this, command] { RunDrawingToolCommand(command); });
    }
}

void CImageFrame::RunDrawingToolCommand(int command)
{
    switch (command) {
    case 36066: OnSelectMode(); return;
    case 36055: OnDrawlength(); return;
    case 36054: OnDrawmode(); return;
    case 36074: OnDrawPolygonROI(); return;
    case 36075: OnDrawFreeHand(); return;
    case 36076: OnDrawFreeHandROI(); return;
    case 36059: OnDrawArrow(); return;
    case 36057: OnDrawText(); return;
    case 36071: OnDrawEllipse(); return;
    case 36070: OnDrawRectangle(); return;
    case 36073: OnDrawEllipseROI(); return;
    case 36072: OnDrawRectangleROI(); return;
    case 36056: OnDrawPerpendicular(); return;
    case 36058: OnDrawLabel(); return;
    case 36053: OnDrawAngle(); return;
    case 36069: OnDrawCrossLines(); return;
    case 36077: OnDrawCobbsAngle(); return;
    default: return;
    }
}

// Unlike SetSelectionTool alone, the command also calls SyncStudyDrawingTool. An exception ends
// here in the log and does not reach the command dispatch.
void CImageFrame::OnSelectMode()
{
    try {
        SetSelectionTool();
        SyncStudyDrawingTool();
    } catch (const std::exception& e) {
        LogDrawException("void CImageFrame::OnSelectMode()", &e);
    }
}

// This handler and those after it differ only in the tool number. The work is done in
// OnDrawingToolCommand, which gets the handler name for its log line.
void CImageFrame::OnDrawlength()
{
    OnDrawingToolCommand(6, DrawHandlerOfTool(6));
}
void CImageFrame::OnDrawmode()
{
    OnDrawingToolCommand(7, DrawHandlerOfTool(7));
}
void CImageFrame::OnDrawPolygonROI()
{
    OnDrawingToolCommand(8, DrawHandlerOfTool(8));
}
void CImageFrame::OnDrawFreeHand()
{
    OnDrawingToolCommand(9, DrawHandlerOfTool(9));
}
void CImageFrame::OnDrawFreeHandROI()
{
    OnDrawingToolCommand(10, DrawHandlerOfTool(10));
}
void CImageFrame::OnDrawArrow()
{
    OnDrawingToolCommand(11, DrawHandlerOfTool(11));
}
void CImageFrame::OnDrawText()
{
    OnDrawingToolCommand(12, DrawHandlerOfTool(12));
}
void CImageFrame::OnDrawEllipse()
{
    OnDrawingToolCommand(13, DrawHandlerOfTool(13));
}
void CImageFrame::OnDrawRectangle()
{
    OnDrawingToolCommand(14, DrawHandlerOfTool(14));
}
void CImageFrame::OnDrawEllipseROI()
{
    OnDrawingToolCommand(15, DrawHandlerOfTool(15));
}
void CImageFrame::OnDrawRectangleROI()
{
    OnDrawingToolCommand(16, DrawHandlerOfTool(16));
}
void CImageFrame::OnDrawPerpendicular()
{
    OnDrawingToolCommand(17, DrawHandlerOfTool(17));
}
void CImageFrame::OnDrawLabel()
{
    OnDrawingToolCommand(18, DrawHandlerOfTool(18));
}
void CImageFrame::OnDrawAngle()
{
    OnDrawingToolCommand(19, DrawHandlerOfTool(19));
}
void CImageFrame::OnDrawCrossLines()
{
    OnDrawingToolCommand(20, DrawHandlerOfTool(20));
}
void CImageFrame::OnDrawCobbsAngle()
{
    OnDrawingToolCommand(21, DrawHandlerOfTool(21));
}

void CImageFrame::OnDrawingToolCommand(int tool, const char* handler)
{
    try {
        // The unfinished mark goes before the tool number changes, so that a payload begun with
        // one tool is not carried on by the mouse handlers of another.
        DropMarkInProgress();
        currentDrawingTool = tool;
        SetDrawingToolCursor(tool);
        AImagearea* target = DrawingTarget();
        // Tools 6 and 7 start with nothing selected. Tool 17 must not do this, because it finds
        // its base line through the selected item.
        if (tool == 6 || tool == 7)
            if (CMarkHolder* holder = TargetHolder())
                holder->SelectItem(-1);
        if (target != nullptr && GetSelectedWindow() != nullptr)
            RedrawTarget();
        if (tool != 17 && tool != 21)
            SyncStudyDrawingTool();
    } catch (const std::exception& e) {
        LogDrawException(handler, &e);
    }
}

void CImageFrame::SetDrawingToolCursor(int tool)
{
    if (tool == 1)
        SetCursorShape(Qt::ArrowCursor);
    else if (tool == 12 || tool == 22)
        SetCursorShape(Qt::CrossCursor);
    else
        SetCursorResource(tool == 19 ? 167 : 166);
}

// Used where drawing ends and the frame falls back to tool 1: after a text, a label or a right
// click, and by OnSelectMode. It drops any mark still in progress, so a finished mark has to be
// handed over before this call.
void CImageFrame::SetSelectionTool()
{
    DropMarkInProgress();
    currentDrawingTool = 1;
    SetDrawingToolCursor(1);
    if (DrawingTarget() != nullptr && GetSelectedWindow() != nullptr)
        RedrawTarget();
}

void CImageFrame::SetAnnotationTarget(AImagearea* area)
{
    // A mark in progress belongs to the image of the old target: it goes before the target does.
    if (area != DrawingTarget())
        DropMarkInProgress();
    annotationTarget = area;
    drawingTarget = area;
    // Tool 17 needs a suitable selected item on the new target. Without one the frame goes back to
    // selecting, as a press could not start a perpendicular.
    if (annotationEditMode && area != nullptr && currentDrawingTool == 17 && !CanDrawPerpendicular())
        OnSelectMode();
}

// A perpendicular can be drawn when the selected item is a polyline of exactly two nodes, or is
// itself a perpendicular, whose base line is then used again. Without annotation edit mode, a mark
// holder or a selected item the answer is no.
bool CImageFrame::CanDrawPerpendicular()
{
    CMarkHolder* holder = annotationEditMode ? TargetHolder() : nullptr;
    if (holder == nullptr)
        return false;
    const GraphItem* item = holder->GetItem(holder->selectedIndex);
    if (item == nullptr)
        return false;
    if (item->type == kGraphPerpendicular)
        return true;
    const auto* line = item->Payload<GraphPolyline>();
    return item->type == kGraphPolyline && line != nullptr && line->nodes.size() == 2;
}

void CImageFrame::OnUpdateDrawPerpendicular(platform::ui::CmdUI& ui)
{
    const bool enabled = CanDrawPerpendicular();
    ui.Enable(enabled);
    ui.SetCheck(enabled && currentDrawingTool == 17 ? 1 : 0);
}

// ---- shared pieces ------------------------------------------------------------------------------------

CMarkHolder* CImageFrame::TargetHolder() const
{
    // Each link of the chain may be missing, so the result can be null and callers must test it.
    // The holder is looked up on each call and not kept.
    AImagearea* target = DrawingTarget();
    AImage* img = target != nullptr ? target->GetImage() : nullptr;
    return img != nullptr ? img->GetCurrentMarkHolder() : nullptr;
}

// Fails also when the target has no mark holder, so a handler that gets a pixel from here has
// somewhere to put the mark. The display coordinates are needed only for the call and are dropped.
bool CImageFrame::MapToTarget(const QPoint& point, QPoint& imagePixel) const
{
    AImagearea* target = DrawingTarget();
    if (target == nullptr || TargetHolder() == nullptr)
        return false;
    QPoint display;
    return target->ScreenPointToImagePixel(point, display, imagePixel);
}

bool CImageFrame::MapRelease(const QPoint& point, QPoint& imagePixel) const
{
    // The target's image area is the only place over the target image: cells do not overlap,
    // so a point over another image never maps here.
    return MapToTarget(point, imagePixel);
}

// Nodes are kept in image pixels, but whether a move is too small is judged as the user sees it,
// so the distance is multiplied by the zoom: (0, 0) to (3, 4) at zoom 2 gives 10. Without a target
// the zoom counts as 1. The casts come before the subtraction, so it cannot overflow as int.
double CImageFrame::ScreenDistance(int x0, int y0, int x1, int y1) const
{
    AImagearea* target = DrawingTarget();
    const double zoom = target != nullptr ? target->GetZoom() : 1.0;
    return std::hypot(static_cast<double>(x1) - x0, static_cast<double>(y1) - y0) * zoom;
}

// Call it before the change that should be undoable. Polylines, cross lines and perpendiculars
// take the step at the press that starts them; shapes, arrows, texts and labels take it only once
// the mark is accepted. Without an image it does nothing.
void CImageFrame::StartUndoStep()
{
    AImagearea* target = DrawingTarget();
    AImage* img = target != nullptr ? target->GetImage() : nullptr;
    if (img == nullptr)
        return;
    img->PushMarkHolder();
    img->RedoMarks();
}

// The state packs two flags: this one in the high byte and the resize flag in the low byte.
// Turning this one off keeps the low byte, so 0x0101 becomes 0x0001.
void CImageFrame::SetRubberBand(bool on)
{
    drawingState = on ? (drawingState | 0x0100) : (drawingState & 0x00FF);
}

// Replaces the whole low byte and keeps the high one: 0x0100 becomes 0x0101 when turned on and
// stays 0x0100 when turned off.
void CImageFrame::SetResizeFlag(bool on)
{
    drawingState = on ? ((drawingState & 0xFF00) | 0x0001) : (drawingState & 0xFF00);
}

// Both flags are derived from the drag item, so this must run after each change that fills or
// empties it.
void CImageFrame::SyncMarkFlags()
{
    // The mouse tools leave the buttons to the drawing handlers while either is on.
    dragItemActive = HasMarkInProgress();
    markInProgress = dragItemActive;
}

// Notices when the view lost the mouse grab without a release reaching the drawing handlers. The
// mark is then dropped and false returned; with no capture recorded or no view there is nothing to
// check and the answer is true.
bool CImageFrame::GrabStillHeld()
{
    if (!capturing_ || GetView() == nullptr || QWidget::mouseGrabber() == GetView())
        return true;
    // Cleared first, so that DropMarkInProgress does not release a capture that is no longer held.
    capturing_ = false;
    DropMarkInProgress();
    return false;
}

// Forgets the rubber band without drawing it a second time, because the render paints the target
// anew. Drawing the band after that would leave a picture instead of erasing one.
void CImageFrame::RedrawTarget()
{
    rubberBand_.reset();
    rubberBandKind_ = kGraphNone;
    if (AImagearea* target = DrawingTarget())
        target->Render(false, true, 0, true, false);
}

void CImageFrame::DrawRubberBand()
{
    AImagearea* target = DrawingTarget();
    if (target == nullptr || !rubberBand_)
        return;
    GraphPayload* shown = rubberBand_.get();
    // The casts are unchecked: rubberBandKind_ must match the real class of rubberBand_.
    // ShowRubberBand sets the two together and every reset clears both. An ellipse is handed on as
    // a GraphRectangle, its base class.
    switch (rubberBandKind_) {
    case kGraphPolyline: target->DrawPolylineMark(nullptr, static_cast<GraphPolyline*>(shown), 1, 2, 0xFFFFFF); break;
    case kGraphText: target->DrawTextMark(nullptr, static_cast<GraphLabel*>(shown), 1, 2, 0xFFFFFF, 0x0F000000); break;
    case kGraphLabel:
        target->DrawLabelMark(nullptr, static_cast<GraphLabel*>(shown), 1, 2, 0xFFFFFF, 0x0F000000);
        break;
    case kGraphPerpendicular:
        target->DrawPerpendicularMark(nullptr, static_cast<GraphPerpendicular*>(shown), 1, 2, 0xFFFFFF);
        break;
    case kGraphCrossLines:
        target->DrawCrossLinesMark(nullptr, static_cast<GraphCrossLines*>(shown), 1, 2, 0xFFFFFF);
        break;
    case kGraphRectangle: target->DrawRectangleMark(nullptr, static_cast<GraphRectangle*>(shown), 0, 2); break;
    case kGraphEllipse: target->DrawEllipseMark(nullptr, static_cast<GraphRectangle*>(shown), 0, 2); break;
    default: break;
    }
}

// Erasing works by drawing the same picture again, so the band must still be exactly what was
// shown. That is why ShowRubberBand keeps a copy: the live payload has usually moved on by the
// time the old picture has to go.
void CImageFrame::EraseRubberBand()
{
    DrawRubberBand();
    rubberBand_.reset();
    rubberBandKind_ = kGraphNone;
}

// Shows the rubber band of the mark in progress anew: the old picture erased, the new drawn.
// A polyline being drawn shows only its last segment.
void CImageFrame::ShowRubberBand(bool lastSegmentOnly)
{
    EraseRubberBand();
    if (!dragItem_.payload)
        return;
    unsigned int kind = dragItem_.mark != nullptr ? dragItem_.mark->type : dragItem_.kind;
    if (auto* line = dynamic_cast<GraphPolyline*>(dragItem_.payload.get()); line != nullptr && lastSegmentOnly) {
        // A single node has no segment to show. The check also keeps size() - 2 below from
        // wrapping around, as the size is unsigned.
        if (line->nodes.size() < 2)
            return;
        auto segment = std::make_unique<GraphPolyline>(false, line->nodeHandles);
        for (std::size_t i = line->nodes.size() - 2; i < line->nodes.size(); ++i)
            segment->AddNode(line->nodes[i]->x, line->nodes[i]->y);
        rubberBand_ = std::move(segment);
        kind = kGraphPolyline;
    } else {
        rubberBand_ = dragItem_.payload->ClonePayload();
        // The kind follows the real class of the copy and overrides the value taken from the drag
        // item. A derived class has to be tested before its base: a GraphEllipse is also a
        // GraphRectangle, and with those two tests swapped it would be drawn as a rectangle.
        if (dynamic_cast<GraphPolyline*>(rubberBand_.get()) != nullptr)
            kind = kGraphPolyline;
        else if (dynamic_cast<GraphCrossLines*>(rubberBand_.get()) != nullptr)
            kind = kGraphCrossLines;
        else if (dynamic_cast<GraphPerpendicular*>(rubberBand_.get()) != nullptr)
            kind = kGraphPerpendicular;
        else if (dynamic_cast<GraphEllipse*>(rubberBand_.get()) != nullptr)
            kind = kGraphEllipse;
        else if (dynamic_cast<GraphRectangle*>(rubberBand_.get()) != nullptr)
            kind = kGraphRectangle;
        else if (dynamic_cast<GraphText*>(rubberBand_.get()) != nullptr)
            kind = kGraphText;
        else if (dynamic_cast<GraphLabel*>(rubberBand_.get()) != nullptr)
            kind = kGraphLabel;
    }
    rubberBandKind_ = kind;
    DrawRubberBand();
}

// Empties the drag item in one of two ways. While an existing mark is dragged, the payload is a
// copy and whatever was linked to its lines has to return to the mark; a new mark is simply
// cleared. Callers that want to keep the payload use dragItem_.Clear(false) themselves.
void CImageFrame::ClearDragItem(bool deletePayload)
{
    if (dragging_ && dragItem_.mark != nullptr && dragItem_.payload) {
        // The perpendiculars of the dragged lines were moved onto the copy; they go back to the
        // mark before the copy goes.
        if (CMarkHolder* holder = TargetHolder()) {
            // The pairs must be formed while the copy still exists, so this comes before Clear.
            // The loop stops at the shorter list, so a mark without a second line is handled too.
            const std::vector<GraphPolyline*> copies = DrawPayloadLines(dragItem_.payload.get());
            const std::vector<GraphPolyline*> sources = DrawPayloadLines(dragItem_.mark->payload.get());
            for (std::size_t i = 0; i < copies.size() && i < sources.size(); ++i)
                holder->RelinkPerpendiculars(copies[i], sources[i]);
        }
        // Kept aside because the drag item is emptied in the next step, while the mark is still
        // needed for the Cobb update.
        GraphItem* source = dragItem_.mark;
        dragItem_.Clear(deletePayload);
        dragging_ = false;
        // The Cobb perpendiculars followed the copy; they go back to the mark's lines.
        if (auto* cross = source->Payload<GraphCrossLines>())
            UpdateCobbPerpendiculars(cross);
        SyncMarkFlags();
        return;
    }
    dragItem_.Clear(deletePayload);
    dragging_ = false;
    SyncMarkFlags();
}

// Cancels whatever is being drawn or dragged: payload, rubber band, resize frame and mouse
// capture. It can be called when nothing is in progress; then it neither releases the mouse nor
// renders.
void CImageFrame::DropMarkInProgress()
{
    // Read before the clearing below, which resets the very values it is made of.
    const bool had = HasMarkInProgress() || RubberBandFlag() || capturing_;
    ClearDragItem(true);
    SetRubberBand(false);
    rubberBand_.reset();
    rubberBandKind_ = kGraphNone;
    resizeFrameShown_ = false;
    if (capturing_) {
        capturing_ = false;
        ReleaseCapture();
    }
    if (had)
        if (AImagearea* target = DrawingTarget())
            target->Render(false, true, 0, true, false);
}

QFont CImageFrame::CreateImageScaledFont(const QFont& font) const
{
    QFont scaled(font);
    AImagearea* target = DrawingTarget();
    AImage* img = target != nullptr ? target->GetImage() : nullptr;
    const int height = FontLogicalHeight(&font);
    const int size = img != nullptr ? std::max(img->width, img->height) : 700;
    // The nominal height is meant for an image of 700 pixels on its longer side and grows in
    // proportion. A height of -14 on a 1400 pixel image gives 28; on a 256 pixel image it gives 5,
    // raised to the minimum of 8. Without an image the size is 700 and the height stays as it is,
    // apart from that minimum.
    const int pixels = std::max(8, CUtilities::RoundHalfAway(std::abs(height) * static_cast<double>(size) / 700.0));
    scaled.setPixelSize(pixels);
    return scaled;
}

// ---- hand-over -----------------------------------------------------------------------------------------

bool CImageFrame::AddGraphItemByDrag(int graphType, bool close, bool deleteLastNode)
{
    try {
        CMarkHolder* holder = TargetHolder();
        // The kind must agree with the requested type, because the payload is cast by that type
        // below. On a mismatch nothing changes and the mark stays in progress.
        if (holder == nullptr || dragItem_.kind != static_cast<unsigned int>(graphType) || !dragItem_.payload)
            return false;
        if (graphType == kGraphPolyline) {
            auto* line = static_cast<GraphPolyline*>(dragItem_.payload.get());
            // The last node of a polyline in progress follows the mouse and may not be a point the
            // user set. It is taken off before closing, so the test for closing counts only what
            // is left: 4 nodes become 3 and close, 3 become 2 and stay open.
            if (deleteLastNode && line->nodes.size() > 1)
                line->nodes.pop_back();
            if (close && line->nodes.size() > 2)
                line->Close();
        }
        EraseRubberBand();
        GraphItem* item = holder->AddItemOfType(static_cast<unsigned int>(graphType));
        if (item == nullptr)
            return false;
        item->userFlag = 1;
        // Ownership passes from the drag item to the new item; false keeps the payload from being
        // deleted. From here on no mark is in progress, which SyncMarkFlags then records.
        item->payload = dragItem_.Clear(false);
        dragging_ = false;
        SyncMarkFlags();
        holder->SelectItemByPointer(item);
        AImagearea* target = DrawingTarget();
        AImage* img = target->GetImage();
        if (img->parentSeries != nullptr && img->parentSeries->study != nullptr)
            img->parentSeries->study->HasUnsentChanges = true;
        // Runs only after the lines belong to the new item, as the perpendiculars it adds point at
        // them. Marks of tool 20 have perpendiculars at 0 and return from there at once.
        if (graphType == kGraphCrossLines)
            UpdateCobbPerpendiculars(item->Payload<GraphCrossLines>());
        // Posted, not sent, so it is handled after this call has returned. It carries the current
        // tool, so callers switch back to tool 1 only afterwards.
        platform::PostMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_NOTIFY_ADD_ANNOTATION_MSG"),
                              static_cast<platform::WPARAM>(currentDrawingTool),
                              reinterpret_cast<platform::LPARAM>(target));
        return true;
    } catch (const std::exception& e) {
        // The payload may be half handed over, so whatever the drag item still holds is deleted
        // and the caller sees a failed hand-over.
        ClearDragItem(true);
        LogDrawException("void CImageFrame::AddGraphItemByDrag(int graphType, bool deleteLastNode)", &e);
        return false;
    }
}

// ---- the mouse handlers ----------------------------------------------------------------------------------

void CImageFrame::LButtonDownDrawing(platform::UINT flags, const QPoint& point)
{
    try {
        // A mark left over from a lost grab goes first, so this press starts a new one instead of
        // carrying on the old.
        GrabStillHeld();
        QPoint pixel;
        if (!MapToTarget(point, pixel))
            return;
        // MouseMoveDrawing compares against this point to skip moves that stay within one image
        // pixel.
        lastDrawPoint_ = point;
        const int tool = currentDrawingTool;
        if (tool == kToolLabelSpine) {
            LabelSpineAt(point);
            return;
        }
        if (tool == 1) {
            PressSelect(point, pixel);
            return;
        }
        // Polylines and cross lines branch off before the test for a mark in progress, because
        // they are built over several presses. The tools below it draw with one drag and ignore a
        // further press.
        if (DrawIsPolylineTool(tool)) {
            PressPolyline(pixel);
            return;
        }
        if (tool == 20 || tool == 21) {
            PressCrossLines(pixel);
            return;
        }
        if (HasMarkInProgress())
            return;
        if (tool == 11 || tool == 18) {
            auto label = std::make_unique<GraphLabel>();
            label->x = pixel.x();
            label->y = pixel.y();
            label->left = label->right = pixel.x();
            label->top = label->bottom = pixel.y();
            label->pointer = true;
            // The pointer tip stays where the button went down; the moves shift only x, y and the
            // box. The distance between the two decides on release whether an arrow is large
            // enough.
            label->pointerX = pixel.x();
            label->pointerY = pixel.y();
            dragItem_.payload = std::move(label);
            dragItem_.kind = kGraphLabel;
        } else if (DrawIsShapeTool(tool)) {
            // Only tools 15 and 16 ask for a label; 13 and 14 draw the same shapes without one.
            const bool withLabel = tool == 15 || tool == 16;
            std::unique_ptr<GraphRectangle> shape;
            if (DrawShapeKind(tool) == kGraphEllipse)
                shape = std::make_unique<GraphEllipse>(withLabel);
            else
                shape = std::make_unique<GraphRectangle>(withLabel);
            if (shape->label) {
                const QFont font = CreateImageScaledFont(Font(FrameFont::kLength));
                shape->label->SetFontHeight(&font);
            }
            // The shape starts with no extent. Left and top stay fixed while right and bottom
            // follow the mouse, so right may be less than left until the release puts them in
            // order.
            shape->left = shape->right = pixel.x();
            shape->top = shape->bottom = pixel.y();
            dragItem_.payload = std::move(shape);
            dragItem_.kind = DrawShapeKind(tool);
        } else if (tool == 17) {
            StartUndoStep();
            // Looked up after the undo step, so that the selected item and its line come from the
            // holder that is current from then on.
            CMarkHolder* holder = TargetHolder();
            GraphItem* selected = holder != nullptr ? holder->GetItem(holder->selectedIndex) : nullptr;
            GraphPolyline* base = nullptr;
            if (selected != nullptr && selected->type == kGraphPolyline)
                base = selected->Payload<GraphPolyline>();
            else if (selected != nullptr && selected->type == kGraphPerpendicular)
                base = selected->Payload<GraphPerpendicular>()->baseLine;
            double code = 0;
            // A base of length 0 has no direction: no perpendicular can stand on it.
            if (base == nullptr || base->nodes.size() < 2 ||
                !DrawSlopeCode(base->nodes[0]->x, base->nodes[0]->y, base->nodes[1]->x, base->nodes[1]->y, code))
                return;
            auto perpendicular = std::make_unique<GraphPerpendicular>();
            const QFont font = CreateImageScaledFont(Font(FrameFont::kLength));
            perpendicular->labelBox->SetFontHeight(&font);
            // Start and end coincide at first. The moves set the end and never the start.
            perpendicular->startX = perpendicular->endX = pixel.x();
            perpendicular->startY = perpendicular->endY = pixel.y();
            perpendicular->direction = std::atan2(static_cast<double>(base->nodes[1]->y) - base->nodes[0]->y,
                                                  static_cast<double>(base->nodes[1]->x) - base->nodes[0]->x);
            perpendicular->baseLine = base;
            dragItem_.payload = std::move(perpendicular);
            dragItem_.kind = kGraphPerpendicular;
            // Remembers where the base line came from. LButtonUpDrawing uses it to look up the
            // line again; since dragging_ stays off, ClearDragItem does not treat the mark as one
            // being dragged.
            dragItem_.mark = selected;
        } else {
            return;  // tool 12 acts on the release; tools 2 to 5 do not exist
        }
        // Reached only once a payload exists. The early returns above leave the mouse uncaptured.
        capturing_ = true;
        SetCapture();
        SyncMarkFlags();
        static_cast<void>(flags);
    } catch (const std::exception& e) {
        DropMarkInProgress();
        LogDrawException("void CImageFrame::LButtonDownDrawing(UINT nFlags, CPoint point)", &e);
    }
}

// The first press creates the line with one node and then runs on into the append branch, which
// adds a second node at the same pixel. From then on the last node follows the mouse and the one
// before it is the last fixed point. Later presses either fix a further point or finish the mark,
// depending on the tool.
void CImageFrame::PressPolyline(const QPoint& pixel)
{
    const int tool = currentDrawingTool;
    if (HasMarkInProgress() && dragItem_.kind != kGraphPolyline)
        return;
    const QFont lengthFont = CreateImageScaledFont(Font(FrameFont::kLength));
    const QFont angleFont = CreateImageScaledFont(Font(FrameFont::kAngle));
    // Region and freehand tools show no length or angle at their nodes.
    const bool hidden = tool == 8 || tool == 9 || tool == 10;
    auto newNode = [&](GraphPolyline& line) {
        GraphNode* node = line.AddNode(pixel.x(), pixel.y());
        node->SetFontHeights(&lengthFont, &angleFont);
        if (hidden) {
            node->lengthBox->visible = false;
            node->angleBox->visible = false;
        }
    };
    if (!HasMarkInProgress()) {
        capturing_ = true;
        SetCapture();
        StartUndoStep();
        const bool region = tool == 8 || tool == 10;
        auto line = std::make_unique<GraphPolyline>(region, tool != 9 && tool != 10);
        if (line->label)
            line->label->SetFontHeight(&lengthFont);
        newNode(*line);
        dragItem_.payload = std::move(line);
        dragItem_.kind = kGraphPolyline;
        SyncMarkFlags();
    }
    auto* line = static_cast<GraphPolyline*>(dragItem_.payload.get());
    const std::size_t n = line->nodes.size();
    // Tools 7 and 8 add a node with each press and are ended by a double or right click. Tools 6,
    // 9 and 10 stop adding here at two nodes and tool 19 at three, the number an angle needs; a
    // further press goes on to the finish below.
    const bool append =
        tool == 7 || tool == 8 || ((tool == 9 || tool == 10 || tool == 6) && n < 2) || (tool == 19 && n < 3);
    if (append) {
        if (n >= 2) {
            // Measured from the last fixed node, not from the last one, which already sits under
            // the mouse. A press within 5 screen pixels of it adds nothing, so a double click does
            // not leave two nodes on one spot.
            const GraphNode& previous = *line->nodes[n - 2];
            if (ScreenDistance(previous.x, previous.y, pixel.x(), pixel.y()) <= kDrawTooSmall)
                return;
        }
        newNode(*line);
        return;
    }
    // When nothing was to be appended the line has at least two nodes, so n - 2 is a valid index.
    const GraphNode& a = *line->nodes[n - 2];
    const GraphNode& b = *line->nodes[n - 1];
    if (ScreenDistance(a.x, a.y, b.x, b.y) > kDrawTooSmall || tool == 9 || (tool == 10 && n >= 3)) {
        AddGraphItemByDrag(kGraphPolyline, tool == 10, false);
        SetRubberBand(false);
        capturing_ = false;
        ReleaseCapture();
        RedrawTarget();
    }
}

// The second line tells which stage the mark has reached. While it is null the first line is being
// drawn; when it exists without nodes the first line is done and the next press starts the second;
// once it has nodes the second is being drawn. Each call moves on by at most one stage.
void CImageFrame::PressCrossLines(const QPoint& pixel)
{
    const QFont lengthFont = CreateImageScaledFont(Font(FrameFont::kLength));
    const QFont angleFont = CreateImageScaledFont(Font(FrameFont::kAngle));
    // Both nodes start at the press. Node 0 stays there and node 1 follows the mouse.
    auto twoNodes = [&](GraphPolyline& line) {
        for (int i = 0; i < 2; ++i) {
            GraphNode* node = line.AddNode(pixel.x(), pixel.y());
            node->SetFontHeights(&lengthFont, &angleFont);
            node->lengthBox->visible = false;
        }
    };
    if (!HasMarkInProgress()) {
        capturing_ = true;
        SetCapture();
        StartUndoStep();
        auto cross = std::make_unique<GraphCrossLines>();
        // This is what sets a Cobb mark apart from plain cross lines: UpdateCobbPerpendiculars
        // does nothing when it is 0.
        cross->perpendiculars = currentDrawingTool == 21 ? 1 : 0;
        cross->crossingBox->SetFontHeight(&angleFont);
        cross->firstLine = std::make_unique<GraphPolyline>(false, true);
        // A null second line stands for the first stage, so it is made sure of here.
        cross->secondLine.reset();
        twoNodes(*cross->firstLine);
        dragItem_.payload = std::move(cross);
        dragItem_.kind = kGraphCrossLines;
        SyncMarkFlags();
        return;
    }
    if (dragItem_.kind != kGraphCrossLines)
        return;
    auto* cross = static_cast<GraphCrossLines*>(dragItem_.payload.get());
    const GraphNode& first0 = *cross->firstLine->nodes[0];
    if (!cross->secondLine) {
        // Ends a first line that was drawn by clicking instead of dragging. A press closer to its
        // start than the limit is ignored and the line goes on following the mouse.
        if (ScreenDistance(first0.x, first0.y, pixel.x(), pixel.y()) > kDrawTooSmall)
            cross->secondLine = std::make_unique<GraphPolyline>(false, true);
        return;
    }
    if (cross->secondLine->nodes.empty()) {
        twoNodes(*cross->secondLine);
        return;
    }
    const GraphNode& second0 = *cross->secondLine->nodes[0];
    if (ScreenDistance(second0.x, second0.y, pixel.x(), pixel.y()) > kDrawTooSmall) {
        AddGraphItemByDrag(kGraphCrossLines, false, false);
        SetRubberBand(false);
        capturing_ = false;
        ReleaseCapture();
        RedrawTarget();
    }
}

void CImageFrame::MouseMoveDrawing(platform::UINT flags, const QPoint& point)
{
    try {
        GrabStillHeld();
        const int tool = currentDrawingTool;
        if (tool == 1) {
            MoveSelect(flags, point);
            return;
        }
        if (tool == kToolLabelSpine) {
            PreviewSpineLabel(point);
            return;
        }
        if (!HasMarkInProgress())
            return;
        QPoint pixel;
        QPoint previous;
        if (!MapToTarget(point, pixel))
            return;
        // The old point is mapped again and compared as an image pixel. At a high zoom several
        // screen positions fall on one pixel, and redrawing the band for each would change
        // nothing.
        if (MapToTarget(lastDrawPoint_, previous) && previous == pixel)
            return;
        lastDrawPoint_ = point;
        const bool left = (flags & mouseinput::MK_LBUTTON) != 0;
        if (dragItem_.kind == kGraphPolyline && DrawIsPolylineTool(tool)) {
            MovePolyline(flags, pixel);
            return;
        }
        if (dragItem_.kind == kGraphLabel) {
            auto* label = static_cast<GraphLabel*>(dragItem_.payload.get());
            if (!label->pointer)
                return;
            // All four edges shift by the distance the label moved, which is read from the old x
            // and y, so those are updated last. With x = 10, right = 10 and a mouse pixel of 15,
            // both end at 15.
            label->right += pixel.x() - label->x;
            label->left += pixel.x() - label->x;
            label->bottom += pixel.y() - label->y;
            label->top += pixel.y() - label->y;
            label->x = pixel.x();
            label->y = pixel.y();
            // The release handler ignores labels without this flag, so a click without a move does
            // not finish one.
            SetRubberBand(true);
            ShowRubberBand(false);
            return;
        }
        if ((dragItem_.kind == kGraphRectangle || dragItem_.kind == kGraphEllipse) && DrawIsShapeTool(tool) &&
            dragItem_.kind == DrawShapeKind(tool)) {
            auto* shape = static_cast<GraphRectangle*>(dragItem_.payload.get());
            shape->right = pixel.x();
            shape->bottom = pixel.y();
            // With Shift the shape gets equal sides, following the smaller extent when drawn to
            // the right and down: 60 by 40 becomes 40 by 40, with left and top unchanged.
            if ((flags & mouseinput::MK_SHIFT) != 0) {
                const int w = shape->right - shape->left;
                const int h = shape->bottom - shape->top;
                if (w - h < 1)
                    shape->bottom = shape->top + w;
                else
                    shape->right = shape->left + h;
            }
            ShowRubberBand(false);
            return;
        }
        if (dragItem_.kind == kGraphPerpendicular) {
            auto* perpendicular = static_cast<GraphPerpendicular*>(dragItem_.payload.get());
            double code = 0;
            if (!PerpendicularSlopeCode(*perpendicular, code))
                return;
            // The mouse sets only how long the perpendicular is and to which side it goes; its
            // direction is bound to the base line through the slope code.
            const QPoint end =
                ProjectOnPerpendicular(code, perpendicular->startX, perpendicular->startY, pixel.x(), pixel.y());
            perpendicular->endX = end.x();
            perpendicular->endY = end.y();
            SetRubberBand(true);
            ShowRubberBand(false);
            return;
        }
        if (dragItem_.kind == kGraphCrossLines) {
            auto* cross = static_cast<GraphCrossLines*>(dragItem_.payload.get());
            // Between the two lines the second exists without nodes. The size test then fails, so
            // the finished first line is not moved.
            GraphPolyline* line = cross->secondLine ? cross->secondLine.get() : cross->firstLine.get();
            if (line->nodes.size() > 1) {
                line->nodes[1]->x = pixel.x();
                line->nodes[1]->y = pixel.y();
                ShowRubberBand(false);
            }
            // Set only while the button is held. The release after a drag thus ends a line, while
            // the release after a plain click is ignored and the line goes on following the mouse.
            SetRubberBand(left);
        }
    } catch (const std::exception& e) {
        DropMarkInProgress();
        LogDrawException("void CImageFrame::MouseMoveDrawing(UINT nFlags, CPoint point)", &e);
    }
}

void CImageFrame::MovePolyline(platform::UINT flags, const QPoint& pixel)
{
    const int tool = currentDrawingTool;
    auto* line = static_cast<GraphPolyline*>(dragItem_.payload.get());
    if (line->nodes.empty())
        return;
    GraphNode& last = *line->nodes.back();
    last.x = pixel.x();
    last.y = pixel.y();
    // Drawn before a freehand node is added. After that the last segment would have no length and
    // nothing would be seen.
    ShowRubberBand(true);
    if (tool == 9 || tool == 10) {
        const std::size_t n = line->nodes.size();
        bool append = n < 2;
        if (!append) {
            const GraphNode& previous = *line->nodes[n - 2];
            // For the freehand tools, once the moving node is more than 5 screen pixels from the
            // fixed one it stays where it is, and a new node at the same pixel takes over
            // following the mouse. At zoom 1 this sets nodes about 6 pixels apart on a slow move.
            append = ScreenDistance(previous.x, previous.y, pixel.x(), pixel.y()) > kDrawTooSmall;
        }
        if (append) {
            const QFont lengthFont = CreateImageScaledFont(Font(FrameFont::kLength));
            const QFont angleFont = CreateImageScaledFont(Font(FrameFont::kAngle));
            GraphNode* node = line->AddNode(pixel.x(), pixel.y());
            node->SetFontHeights(&lengthFont, &angleFont);
            node->lengthBox->visible = false;
            node->angleBox->visible = false;
        }
    }
    SetRubberBand((flags & mouseinput::MK_LBUTTON) != 0);
}

// Apart from tool 1, which answers for itself, true means that this release completed a mark.
// False leaves a mark in progress as it is, to be carried on by the next move or press.
bool CImageFrame::LButtonUpDrawing(platform::UINT flags, const QPoint& point)
{
    try {
        GrabStillHeld();
        const int tool = currentDrawingTool;
        if (tool == 1)
            return ReleaseSelect(point);
        QPoint pixel;
        if (!MapRelease(point, pixel)) {
            // A release that does not map to the target ends no line. The mark itself is kept.
            SetRubberBand(false);
            return false;
        }
        // Text has no drag item, so it must be handled before the test for a mark in progress.
        if (tool == 12)
            return ReleaseText(pixel);
        if (!HasMarkInProgress())
            return false;
        // Shapes are handled before the test of the rubber band flag, since their moves do not set
        // it.
        if (DrawIsShapeTool(tool) && dragItem_.kind == DrawShapeKind(tool)) {
            auto* shape = static_cast<GraphRectangle*>(dragItem_.payload.get());
            const int left = std::min(shape->left, shape->right);
            const int right = std::max(shape->left, shape->right);
            const int top = std::min(shape->top, shape->bottom);
            const int bottom = std::max(shape->top, shape->bottom);
            shape->left = left;
            shape->right = right;
            shape->top = top;
            shape->bottom = bottom;
            // Width and height are tested one by one, so a long but flat shape is refused as well.
            if (ScreenDistance(left, 0, right, 0) > kDrawTooSmall &&
                ScreenDistance(0, top, 0, bottom) > kDrawTooSmall) {
                // Taken only now, so a shape that was too small leaves no undo step behind.
                StartUndoStep();
                AddGraphItemByDrag(static_cast<int>(dragItem_.kind), false, false);
                capturing_ = false;
                ReleaseCapture();
                return true;
            }
            return false;
        }
        // From here on a release counts only after a move that set the flag, for polylines and
        // cross lines with the button held.
        if (!RubberBandFlag())
            return false;
        if (DrawIsPolylineTool(tool) && dragItem_.kind == kGraphPolyline)
            return ReleasePolyline(pixel);
        if (dragItem_.kind == kGraphLabel && tool == 11) {
            const auto* label = static_cast<GraphLabel*>(dragItem_.payload.get());
            if (ScreenDistance(label->x, label->y, label->pointerX, label->pointerY) > kDrawTooSmall) {
                StartUndoStep();
                AddGraphItemByDrag(kGraphLabel, false, false);
                SetRubberBand(false);
                capturing_ = false;
                ReleaseCapture();
                return true;
            }
            return false;
        }
        if (dragItem_.kind == kGraphLabel && tool == 18)
            return ReleaseLabel(pixel);
        if (dragItem_.kind == kGraphPerpendicular && tool == 17) {
            auto* perpendicular = static_cast<GraphPerpendicular*>(dragItem_.payload.get());
            if (ScreenDistance(perpendicular->startX, perpendicular->startY, perpendicular->endX, perpendicular->endY) >
                kDrawTooSmall) {
                GraphItem* source = dragItem_.mark;
                // The base is read again from the source mark, so the new perpendicular refers to
                // the line that mark holds at this moment.
                if (source != nullptr && source->type == kGraphPolyline)
                    perpendicular->baseLine = source->Payload<GraphPolyline>();
                else if (source != nullptr && source->type == kGraphPerpendicular)
                    perpendicular->baseLine = source->Payload<GraphPerpendicular>()->baseLine;
                AddGraphItemByDrag(kGraphPerpendicular, false, false);
                SetRubberBand(false);
                capturing_ = false;
                ReleaseCapture();
                return true;
            }
            return false;
        }
        if (dragItem_.kind == kGraphCrossLines && (tool == 20 || tool == 21)) {
            auto* cross = static_cast<GraphCrossLines*>(dragItem_.payload.get());
            bool finished = false;
            // A second line with nodes is being drawn, and a long enough drag completes the mark.
            // Without a second line the drag has completed the first one, and an empty second line
            // is put in place for the next press to fill.
            if (cross->secondLine && !cross->secondLine->nodes.empty()) {
                const GraphNode& second0 = *cross->secondLine->nodes[0];
                if (ScreenDistance(second0.x, second0.y, pixel.x(), pixel.y()) > kDrawTooSmall)
                    finished = AddGraphItemByDrag(kGraphCrossLines, false, false);
            } else if (!cross->secondLine && !cross->firstLine->nodes.empty()) {
                const GraphNode& first0 = *cross->firstLine->nodes[0];
                if (ScreenDistance(first0.x, first0.y, pixel.x(), pixel.y()) > kDrawTooSmall)
                    cross->secondLine = std::make_unique<GraphPolyline>(false, true);
            }
            SetRubberBand(false);
            // A click-move-click line keeps the mouse until the mark is done.
            if (finished) {
                capturing_ = false;
                ReleaseCapture();
            }
            return finished;
        }
        return false;
    } catch (const std::exception& e) {
        DropMarkInProgress();
        LogDrawException("void CImageFrame::LButtonUpDrawing(UINT nFlags, CPoint point)", &e);
        return false;
    }
    static_cast<void>(flags);
}

// Reached only after a drag, as LButtonUpDrawing tests the rubber band flag first. It lets each
// polyline be drawn by dragging as well as by clicking: a drag either finishes the mark or fixes
// the moving node by adding a new one behind it.
bool CImageFrame::ReleasePolyline(const QPoint& pixel)
{
    const int tool = currentDrawingTool;
    auto* line = static_cast<GraphPolyline*>(dragItem_.payload.get());
    const std::size_t n = line->nodes.size();
    bool finished = false;
    auto appendAt = [&](std::size_t from) {
        const GraphNode& reference = *line->nodes[from];
        // Too close to the reference node, nothing is added and the last node goes on following
        // the mouse.
        if (ScreenDistance(reference.x, reference.y, pixel.x(), pixel.y()) <= kDrawTooSmall)
            return;
        const QFont lengthFont = CreateImageScaledFont(Font(FrameFont::kLength));
        const QFont angleFont = CreateImageScaledFont(Font(FrameFont::kAngle));
        GraphNode* node = line->AddNode(pixel.x(), pixel.y());
        node->SetFontHeights(&lengthFont, &angleFont);
        if (tool == 8) {
            node->lengthBox->visible = false;
            node->angleBox->visible = false;
        }
    };
    if (tool == 6) {
        if (n >= 2 &&
            ScreenDistance(line->nodes[0]->x, line->nodes[0]->y, line->nodes[1]->x, line->nodes[1]->y) > kDrawTooSmall)
            finished = AddGraphItemByDrag(kGraphPolyline, false, false);
    } else if (tool == 7 || tool == 8) {
        // The drag has drawn one segment. The new node becomes the moving one and the mark stays
        // open.
        if (n >= 2)
            appendAt(n - 2);
    } else if (tool == 19) {
        // With two nodes the first side of the angle is done and a third node is added; with three
        // the second side decides. Each side must be longer than the limit.
        if (n > 2) {
            if (ScreenDistance(line->nodes[1]->x, line->nodes[1]->y, line->nodes[2]->x, line->nodes[2]->y) >
                kDrawTooSmall)
                finished = AddGraphItemByDrag(kGraphPolyline, false, false);
        } else {
            appendAt(0);
        }
    } else if (tool == 9 || (tool == 10 && n > 2)) {
        finished = AddGraphItemByDrag(kGraphPolyline, tool == 10, false);
    }
    // The capture is kept between the segments and given back only with the finished mark.
    if (finished) {
        SetRubberBand(false);
        capturing_ = false;
        ReleaseCapture();
    }
    return finished;
}

bool CImageFrame::ReleaseText(const QPoint& pixel)
{
    std::string text;
    QFont font = CreateImageScaledFont(Font(FrameFont::kLabelText));
    if (RunTextLabelDialog(12, text, font) != 1)
        return false;
    // Taken after the dialog, so cancelling leaves no undo step. The holder is looked up only
    // after it.
    StartUndoStep();
    CMarkHolder* holder = TargetHolder();
    if (holder == nullptr)
        return false;
    GraphItem* item = holder->AddDrawnTextItem(text, pixel.x(), pixel.y(), &font, -1, -1);
    if (item == nullptr)
        return false;
    item->userFlag = 1;
    holder->SelectItemByPointer(item);
    AImagearea* target = DrawingTarget();
    AImage* img = target->GetImage();
    if (img->parentSeries != nullptr && img->parentSeries->study != nullptr)
        img->parentSeries->study->HasUnsentChanges = true;
    SetSelectionTool();
    // The tool number is written out, because SetSelectionTool has already set the current tool
    // back to 1.
    platform::PostMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_NOTIFY_ADD_ANNOTATION_MSG"), 12,
                          reinterpret_cast<platform::LPARAM>(target));
    return true;
}

bool CImageFrame::ReleaseLabel(const QPoint& pixel)
{
    static_cast<void>(pixel);
    // The mouse is given back before the dialog opens; otherwise the view would go on receiving
    // the mouse input meant for it. The mark itself stays in the drag item while the dialog runs.
    capturing_ = false;
    ReleaseCapture();
    SetRubberBand(false);
    std::string text;
    QFont font = CreateImageScaledFont(Font(FrameFont::kOverlay));
    if (RunTextLabelDialog(18, text, font) != 1) {
        // Cancelling drops the label whose pointer was already drawn, and the tool stays selected.
        DropMarkInProgress();
        return false;
    }
    auto* label = static_cast<GraphLabel*>(dragItem_.payload.get());
    label->text = text;
    label->SetFontHeight(&font);
    StartUndoStep();
    // The hand-over comes before SetSelectionTool, which would otherwise drop the label, and so
    // that the posted message still carries tool 18.
    const bool added = AddGraphItemByDrag(kGraphLabel, false, false);
    SetSelectionTool();
    return added;
}

int CImageFrame::RunTextLabelDialog(int tool, std::string& text, QFont& font)
{
    CTextLabelDlg dialog(tool, text, font, mainWindow_.get());
    const int result = dialog.DoModal();
    // Text and font are changed only when the dialog is accepted, so after a cancel the caller's
    // values are untouched.
    if (result == 1) {
        text = dialog.GetText();
        font = dialog.GetFont();
    }
    return result;
}

void CImageFrame::LButtonDblClickDrawing(const QPoint& point)
{
    try {
        QPoint pixel;
        const int tool = currentDrawingTool;
        if (tool == 1) {
            if (MapToTarget(point, pixel))
                DoubleClickSelect(pixel);
            return;
        }
        if (dragItem_.kind != kGraphPolyline || !dragItem_.payload)
            return;
        const auto* line = static_cast<const GraphPolyline*>(dragItem_.payload.get());
        // Tools 8 and 10 need four nodes because the hand-over takes off the last one: three
        // remain, the fewest that AddGraphItemByDrag closes. With fewer the mark simply stays in
        // progress.
        if (tool == 7 || tool == 9 || ((tool == 8 || tool == 10) && line->nodes.size() >= 4)) {
            AddGraphItemByDrag(kGraphPolyline, true, true);
            SetRubberBand(false);
            capturing_ = false;
            ReleaseCapture();
            RedrawTarget();
        }
    } catch (const std::exception& e) {
        DropMarkInProgress();
        LogDrawException("void CImageFrame::LButtonDblClickDrawing(CPoint point)", &e);
    }
}

// With tool 1 it opens the popup menu. With a drawing tool it ends the drawing: a polyline that
// has enough nodes is handed over, and anything else in progress is given up by SetSelectionTool
// at the end.
void CImageFrame::RButtonClick(const QPoint& point)
{
    try {
        const int tool = currentDrawingTool;
        if (tool == 1) {
            DropMarkInProgress();
            CallPopupMenu(point);
            return;
        }
        if (dragItem_.kind == kGraphPolyline && dragItem_.payload) {
            auto* line = static_cast<GraphPolyline*>(dragItem_.payload.get());
            const std::size_t n = line->nodes.size();
            if (n > 1) {
                const GraphNode& a = *line->nodes[n - 2];
                const GraphNode& b = *line->nodes[n - 1];
                // The moving node is taken off when it practically lies on the last fixed one, as
                // after a press without a move, so the mark does not end in a stub.
                if (ScreenDistance(a.x, a.y, b.x, b.y) < kDrawTooSmall)
                    line->nodes.pop_back();
            }
            if ((tool == 8 || tool == 10) && n > 2)
                AddGraphItemByDrag(kGraphPolyline, true, false);
            else if ((tool == 7 || tool == 9) && line->nodes.size() >= 2)
                AddGraphItemByDrag(kGraphPolyline, false, false);
            SetRubberBand(false);
        }
        // Also gives back the mouse, as DropMarkInProgress releases a capture that is still on.
        SetSelectionTool();
    } catch (const std::exception& e) {
        DropMarkInProgress();
        LogDrawException("void CImageFrame::RButtonClick(CPoint point)", &e);
    }
}
