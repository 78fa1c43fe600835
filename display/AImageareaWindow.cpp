// What the image cell reads of and writes to its series window, kept in one place.

#include "display/AImagearea.h"
#include "display/AWindow.h"

CellWindowState AImagearea::GetWindowState() const
{
    if (window == nullptr)
        return ownState;
    CellWindowState state;
    state.zoom = window->zoom;
    state.panX = window->panColumn;
    state.panY = window->panRow;
    state.sharpenLevel = ownState.sharpenLevel;
    state.innerWidth = ownState.innerWidth;
    state.innerHeight = ownState.innerHeight;
    return state;
}

void AImagearea::StorePan(float panX, float panY)
{
    if (window == nullptr) {
        ownState.panX = panX;
        ownState.panY = panY;
        return;
    }
    window->panColumn = panX;
    window->panRow = panY;
}

CellPixelBuffer& AImagearea::Scratch()
{
    return ownScratch;
}

bool AImagearea::GetWindowRectSize(int& windowWidth, int& windowHeight) const
{
    windowWidth = windowHeight = 0;
    return window != nullptr;
}

void AImagearea::ResetWindowLayout()
{
    ResetLayout();
}

QPoint AImagearea::GetCellCornerOnScreen() const
{
    return QPoint(x, y);
}

AViewer* AImagearea::GetViewer() const
{
    return nullptr;
}

AScreen* AImagearea::GetScreen() const
{
    return nullptr;
}

CImageFrame* AImagearea::GetFrame() const
{
    return nullptr;
}

int AImagearea::Render(bool /*ignored1*/, bool clearFirst, int /*ignored2*/, bool copyToScreen, bool imageOnly)
{
    // Needs the screen's back buffer and window picture; without a screen nothing is drawn.
    (void)clearFirst;
    (void)copyToScreen;
    (void)imageOnly;
    return 0;
}
