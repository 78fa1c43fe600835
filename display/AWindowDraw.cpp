// Drawing a series window: its border, title bar and buttons into the screen's back buffer,
// its cells, the copy to the window picture, and the highlight frame.

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/ScoutLinks.h"
#include "display/ViewDrawing.h"
#include "foundation/AFunction.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesDrawing.h"
#include "display/ImageFrameHost.h"

#include <QPainter>

// Paints a series window into the screen's back buffer and copies the result to the window
// picture. Render takes the screen lock, leaves out windows hidden behind a maximised one, settles
// zoom and pan, then calls Draw, which checks for multi-frame images and paints border and title,
// the cells and finally the lens. Draw mode 0 stops after the title, which RenderTitle relies on.
// Draw raises the frame's drawingInProgress flag and lowers it before each later return.
int AWindow::Render(int drawMode, bool clearFirst, bool copyToScreen, bool skipMultiFrameCheck)
{
    ScreenLockGuard lock;
    QImage* window = GetFrameDC();
    QImage* buffer = GetBufferDC();
    AScreen* screen = GetScreen();
    if (window == nullptr || buffer == nullptr || viewer == nullptr || screen == nullptr)
        return 0;
    // A maximised viewer (screen) shows only its page-start window (viewer).
    if (viewer->layoutType == 2 && viewer->GetWindowCount() > 1 && viewer->pageStart >= 0 &&
        viewer->pageStart < viewer->GetWindowCount() && viewer->windows[viewer->pageStart].get() != this)
        return 0;
    if (screen->layoutType == 2 && screen->GetViewerCount() > 1 && screen->pageStart >= 0 &&
        screen->pageStart < screen->GetViewerCount() && screen->viewers[screen->pageStart].get() != viewer)
        return 0;
    highlighted = false;
    if (clearFirst)
        ClearBackground(buffer);
    if (!ValidateZoomPan())
        return 0;
    const int result = Draw(buffer, drawMode, skipMultiFrameCheck) ? 1 : 0;
    if (copyToScreen && !screen->magnifierOn)
        screen->CopyToWindow(WindowRect());
    // This depends on the progressive setting alone, so the picture is copied even when
    // copyToScreen is false or the magnifier held back the copy above.
    const CImageFrameHost* frame = GetFrame();
    if (frame != nullptr && frame->progressiveDisplay)
        screen->CopyToWindow(WindowRect(), true);
    return result;
}

// Passing clearFirst as false keeps the cell pictures already in the back buffer, while draw mode
// 0 repaints border and title around them. The flag is lowered here too because Render can return
// before it reaches Draw.
void AWindow::RenderTitle()
{
    Render(0, false, true, false);
    CImageFrameHost* frame = GetFrame();
    if (frame != nullptr)
        frame->drawingInProgress = false;
}

bool AWindow::Draw(QImage* dc, int drawMode, bool skipMultiFrameCheck)
{
    if (dc == nullptr)
        return false;
    CImageFrameHost* frame = GetFrame();
    if (frame != nullptr)
        frame->drawingInProgress = true;
    if (!skipMultiFrameCheck) {
        bool split = false;
        if (!ExpandMultiFrameImages(split)) {
            if (frame != nullptr)
                frame->drawingInProgress = false;
            return false;
        }
        // After a split the other cells sit in new windows, so nothing is painted here. The
        // refresh is posted, not sent, so that this call can return first.
        if (split) {
            if (frame != nullptr) {
                frame->drawingInProgress = false;
                platform::PostMessage(frame->GetParentFrameHandle(), RwmMultiFrameRefresh(), 0, 0);
            }
            return false;
        }
    }
    {
        // The inner block ends this painter before the lens is drawn: Qt allows one active painter
        // per image, and DrawLensCells opens its own on the same dc.
        QPainter painter(dc);
        ViewDrawing::PreparePainter(painter);
        ViewDrawing::DrawBorder(painter, InnerRect(), borderWidth, borderColor, WindowRect(), 3);
        const int t = titleHeight;
        if (t > 3) {
            const std::string caption = GetTitleCaption();
            const bool focused = IsActiveWindow();
            CUtilities::DrawGradientRect(painter, x, y + 1, x + width, y + t + 1,
                                         focused ? titleFocusColor : titleColor,
                                         focused ? titleFocusColor : titleGradColor);
            // The offset is the caption's margin on both sides: a title height of 16 gives 8. The
            // two boxes are painted after the caption and cover the last 32 pixels.
            int offset = t / 2;
            const AScreen* screen = GetScreen();
            const int selectMode = screen != nullptr && screen->tree != nullptr ? screen->tree->seriesSelectMode : 0;
            if (comparePosition >= 0 && ComparedWindows().empty() && selectMode != 2)
                offset = ViewDrawing::DrawCompareMarker(painter, x + 5, y + 1) + 5;
            if (caption.size() > 1)
                AFunction().FitLabelFont(caption, Qt::white, x + offset, y + 1, x + width - offset, y + t - 2, painter);
            ViewDrawing::DrawCloseBox(painter, QRect(x + width - t, y, t, t));
            const bool plus = viewer == nullptr || viewer->layoutType != 2;
            ViewDrawing::DrawSizeBox(painter, QRect(x + width - 2 * t, y, t, t), QColor(0, 0, 255), plus);
        }
    }
    bool result = true;
    if (drawMode > 0 && !emptySlot) {
        // In lens mode DrawImageareas does not copy cells singly, so the new border and title are
        // brought to the window before the cells start.
        if (!skipMultiFrameCheck && layoutType == 14 && GetCellCount() > 1 && (overlayMode & 2) != 0) {
            AScreen* screen = GetScreen();
            if (screen != nullptr)
                screen->CopyToWindow(WindowRect());
        }
        result = DrawImageareas(dc, drawMode);
        if (result)
            result = DrawOverlayLens(dc, drawMode);
    }
    // A changed number shows up only after the title is painted. The nested call repaints border
    // and title alone, and goes no deeper once UpdateSeriesNumber leaves the number as it is.
    const int oldNumber = seriesNumber;
    UpdateSeriesNumber();
    if (seriesNumber != oldNumber) {
        UpdateCaption();
        Draw(dc, 0, true);
    }
    if (frame != nullptr)
        frame->drawingInProgress = false;
    return result;
}

bool AWindow::DrawImageareas(QImage* dc, int drawMode)
{
    static_cast<void>(dc);
    AWindow* partner = FindOverlayPartner();
    bool result = true;
    for (int i = firstVisible; i >= 0 && i < VisibleEnd(); ++i) {
        AImagearea* partnerCell = nullptr;
        if (partner != nullptr &&
            (partner->linkRecord == nullptr || (partner->linkRecord->state != 3 && partner->linkRecord->state != 4))) {
            // Cells pair by their distance from the first visible one: with firstVisible 4 here
            // and 10 in the partner, cell 6 pairs with cell 12. An index outside the partner's
            // cells gives no partner.
            const int index = partner->firstVisible + (i - firstVisible);
            if (index >= 0 && index < partner->GetCellCount() &&
                partner->cells[static_cast<std::size_t>(index)]->PrepareImage())
                partnerCell = partner->cells[static_cast<std::size_t>(index)].get();
        }
        AImagearea* cell = cells[static_cast<std::size_t>(i)].get();
        cell->SetComparePartner(partnerCell, overlayMode, overlaySwap);
        // With the lens on, cells are not copied one by one, since the lens has still to be
        // painted over them.
        const bool copy = (layoutType == 14 || blitCellsSingly) && (overlayMode & 2) == 0;
        // A failed cell does not stop the loop, but the false result makes Draw leave out the
        // lens.
        if (cell->Render(drawMode >= 2, true, 1, copy, false) == 0)
            result = false;
    }
    return result;
}

bool AWindow::DrawOverlayLens(QImage* dc, int drawMode)
{
    if ((overlayMode & 2) == 0 || dc == nullptr)
        return true;
    return DrawLensCells(dc, drawMode);
}

void AWindow::ClearBackground(QImage* dc)
{
    if (dc == nullptr || width < 10 || height < 10)
        return;
    ViewDrawing::FillBlack(*dc, WindowRect());
}

// The second XOR restores the pixels only if the picture and the inner rectangle are unchanged
// since the first.
void AWindow::ToggleHighlight(QImage* dc)
{
    if (dc != nullptr) {
        QPainter painter(dc);
        ViewDrawing::PreparePainter(painter);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white);
        pen.setWidth(4);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(innerLeft + 3, innerTop + 3, innerWidth - 6, innerHeight - 6));
    }
    highlighted = !highlighted;
    CImageFrameHost* frame = GetFrame();
    if (frame != nullptr)
        frame->InvalidateWindow(WindowRect(), false);
}
