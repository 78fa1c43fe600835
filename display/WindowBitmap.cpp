#include "display/WindowBitmap.h"

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/ImageFrameHost.h"

#include <memory>

QImage RenderWindowToBitmap(AWindow* window)
{
    if (window == nullptr || window->width <= 0 || window->height <= 0)
        return {};
    AViewer* viewer = window->GetViewer();
    AScreen* screen = window->GetScreen();
    if (viewer == nullptr || screen == nullptr)
        return {};
    const int w = window->width;
    const int h = window->height;

    // The branch: a copy of the window with copies of its cells, in a copy of its viewer, in a
    // copy of its screen that renders into pictures of its own. The copies keep the window's
    // zoom and pan centre.
    std::unique_ptr<AScreen> screenCopy = screen->CloneForClipboard(false);
    screenCopy->frame = screen->frame;
    screenCopy->tree = screen->tree;
    screenCopy->SetOffscreen(w, h);
    if (screenCopy->GetFrameDC() == nullptr || screenCopy->GetBufferDC() == nullptr)
        return {};
    screenCopy->outerX = screenCopy->outerY = 0;
    screenCopy->innerX = screenCopy->innerY = 0;
    screenCopy->outerWidth = screenCopy->innerWidth = w;
    screenCopy->outerHeight = screenCopy->innerHeight = h;
    screenCopy->magnifierOn = false;
    screenCopy->pageStart = 0;
    screenCopy->selectedViewerIndex = 0;

    std::unique_ptr<AViewer> viewerCopy = viewer->Clone(false);
    viewerCopy->screen = screenCopy.get();
    viewerCopy->outerX = viewerCopy->outerY = viewerCopy->innerX = viewerCopy->innerY = 0;
    viewerCopy->outerWidth = viewerCopy->innerWidth = w;
    viewerCopy->outerHeight = viewerCopy->innerHeight = h;
    viewerCopy->pageStart = 0;
    viewerCopy->selectedWindowIndex = 0;

    std::unique_ptr<AWindow> windowCopy = window->CloneWithImages(true);
    windowCopy->viewer = viewerCopy.get();
    windowCopy->x = windowCopy->y = 0;
    windowCopy->width = w;
    windowCopy->height = h;
    AWindow* drawn = viewerCopy->AddWindow(std::move(windowCopy));
    drawn->viewer = viewerCopy.get();
    screenCopy->AddViewer(std::move(viewerCopy));

    drawn->ResetLayout(1);
    drawn->Render(2, true, true, false);
    const QImage result = screenCopy->GetFrameDC()->copy(0, 0, w, h);
    // The copies go before the screen copy (the window's destructor unbinds the zoom slider).
    screenCopy->viewers.clear();
    return result;
}
