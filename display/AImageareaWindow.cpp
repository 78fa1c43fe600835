// What the image cell reads of and writes to its series window and the view tree above it,
// and the cell's public redraw, kept in one place.

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/CellRender.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "display/ImageFrameHost.h"

#include <QPainter>

// With a window, the cell takes zoom, pan and scratch memory from it, so a change made through one
// cell is seen by others of that window; without one it uses its own copies. Tree lookups go
// through the window and give null when it is missing. Render checks that tree under the screen
// lock, lets RenderToBuffer draw into the back buffer, then copies the cell out if asked. The
// CellTree functions reach the same tree from just a cell.
CellWindowState AImagearea::GetWindowState() const
{
    if (window == nullptr)
        return ownState;
    // A snapshot by value: changing it does not touch the window, so a moved pan centre has to go
    // back through StorePan.
    CellWindowState state;
    state.zoom = window->zoom;
    state.panX = window->panX;
    state.panY = window->panY;
    state.sharpenLevel = window->sharpenLevel;
    state.innerWidth = window->innerWidth;
    state.innerHeight = window->innerHeight;
    return state;
}

void AImagearea::StorePan(float panX, float panY)
{
    if (window == nullptr) {
        ownState.panX = panX;
        ownState.panY = panY;
        return;
    }
    window->panX = panX;
    window->panY = panY;
}

CellPixelBuffer& AImagearea::Scratch()
{
    return window != nullptr ? window->scratch : ownScratch;
}

bool AImagearea::GetWindowRectSize(int& windowWidth, int& windowHeight) const
{
    windowWidth = window != nullptr ? window->width : 0;
    windowHeight = window != nullptr ? window->height : 0;
    return window != nullptr;
}

void AImagearea::ResetWindowLayout()
{
    // A window that has no viewer yet is not laid out; only this cell is.
    if (window != nullptr && window->GetViewer() != nullptr)
        window->ResetLayout(1);
    else
        ResetLayout();
}

QPoint AImagearea::GetCellCornerOnScreen() const
{
    const CImageFrameHost* frame = GetFrame();
    return frame != nullptr ? frame->ClientToScreen(QPoint(x, y)) : QPoint(x, y);
}

AViewer* AImagearea::GetViewer() const
{
    return window != nullptr ? window->GetViewer() : nullptr;
}

AScreen* AImagearea::GetScreen() const
{
    return window != nullptr ? window->GetScreen() : nullptr;
}

CImageFrameHost* AImagearea::GetFrame() const
{
    return window != nullptr ? window->GetFrame() : nullptr;
}

int AImagearea::Render(bool /*ignored1*/, bool clearFirst, int /*ignored2*/, bool copyToScreen, bool imageOnly)
{
    int result = 0;
    {
        ScreenLockGuard lock;
        try {
            AScreen* screen = GetScreen();
            AViewer* viewer = GetViewer();
            QImage* picture = screen != nullptr ? screen->GetFrameDC() : nullptr;
            QImage* buffer = screen != nullptr ? screen->GetBufferDC() : nullptr;
            // A null screen is caught here too, because it leaves both picture and buffer null.
            if (picture == nullptr || buffer == nullptr || window == nullptr || viewer == nullptr)
                return 0;
            // A maximised viewer (screen) draws only its current window (viewer).
            if (viewer->layoutType == 2 && viewer->GetWindowCount() > 1 && viewer->pageStart >= 0 &&
                viewer->pageStart < viewer->GetWindowCount() &&
                viewer->windows[static_cast<std::size_t>(viewer->pageStart)].get() != window)
                return 0;
            // The same test one level up. With three viewers and pageStart 1, only cells of
            // viewers[1] go on; a pageStart out of range skips the test and the cell draws.
            if (screen->layoutType == 2 && screen->GetViewerCount() > 1 && screen->pageStart >= 0 &&
                screen->pageStart < screen->GetViewerCount() &&
                screen->viewers[static_cast<std::size_t>(screen->pageStart)].get() != viewer)
                return 0;
            {
                // The inner block ends the painter before CopyToWindow runs, so painting on the
                // buffer is finished by then.
                QPainter painter(buffer);
                result = RenderToBuffer(painter, clearFirst, imageOnly);
            }
            // Does not depend on result, so a cell drawn without an image is copied too.
            if (copyToScreen)
                screen->CopyToWindow(QRect(x, y, width, height));
        } catch (...) {
            // Nothing is rethrown; a throw while copying also turns a successful draw into 0.
            VQ_LOG(LOG_ERROR, "Exception in AImagearea::Render");
            result = 0;
        }
    }
    return result;
}

namespace CellTree {

bool IsLinkedImageOutOfReach(const AImagearea& cell)
{
    // False without a window or link record.
    return cell.window != nullptr && cell.window->linkRecord != nullptr && cell.window->linkRecord->state == 4;
}

void ResetScreenLayout(AImagearea& cell)
{
    AScreen* screen = cell.GetScreen();
    if (screen != nullptr)
        screen->ResetLayout(1);
}

void SetAnnotationFontSize(AImagearea& cell)
{
    CImageFrameHost* frame = cell.GetFrame();
    if (frame != nullptr && cell.window != nullptr)
        frame->SetAnnotationFontSize(cell.window->annotationFontSize);
}

}  // namespace CellTree
