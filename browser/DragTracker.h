#pragma once
// CDragTracker: the small window that follows the mouse while studies, series, series windows or
// viewers are dragged towards a monitor frame. It asks the source frame which frames lie under
// the mouse, shows the drop state as a 32 x 32 icon and, when the drag ends, leaves the frames
// under the drop point, the point and the state for its caller. The study list and the image
// area's mouse tool (through CVostImageTracker) use it.

#include "browser/FrameLink.h"
#include "display/AMouse.h"
#include "platform/Window.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>

#include <memory>

class QWidget;
class SyncViewerSet;

namespace platform {
class TranslucentPopup;
}

class CDragTracker : public CVostImageTracker {
public:
    // The colour painted around the icon: transparent on the screen.
    static const QColor& KeyColour();
    static constexpr int kAlpha = 144;
    static constexpr int kSize = 32;
    // The window's top-left corner lies this far left of and above the mouse.
    static constexpr int kOffset = 21;

    CDragTracker();
    ~CDragTracker() override;

    // The image area's drag (kinds 2, 3, 4): the frames are asked through `monitorFrame`.
    bool Track(CImageFrameHost* frame, platform::WindowHandle monitorFrame, int kind,
               const QPoint* pressPoint) override;
    // The study list's drag (kind 0). True when the drag ended with the left button released or
    // the right button pressed; false when it was cancelled or could not start.
    bool Track(QWidget* parent, FrameLink* source, int kind, const QPoint* start);

    void Reset();
    // The frame asked and the kind of drag, as Track sets them (for a drop state without a loop).
    void SetSource(platform::WindowHandle sourceHandle, FrameLink* source, int kind)
    {
        sourceHandle_ = sourceHandle;
        source_ = source;
        kind_ = kind;
    }
    // The image frame an image-area drag starts in; for kinds 2 and 3 with a press point (in the
    // frame's client co-ordinates) the series window and viewer under it become the source.
    void SetImageSource(CImageFrame* frame, const QPoint* pressPoint);
    AWindow* SourceWindow() const { return sourceWindow_; }
    AViewer* SourceViewer() const { return sourceViewer_; }
    // The drop state at a screen point; `changed` tells whether it differs from the last one.
    void UpdateDropState(int x, int y, bool& changed);
    // Drop state 4: the synchronisation set the source and the target window share.
    SyncViewerSet* SyncSet() const { return syncSet_; }

    int DropState() const { return dropKind; }
    const QPoint& LastPoint() const { return lastPoint_; }
    // The frames under the last point (null when none answered); owned by the tracker.
    const CFrameWndArray* Frames() const { return frames_.get(); }
    // The tracker window while a drag lasts.
    QWidget* Window() const;
    // The icon of a drop state (0 to 6).
    static QImage StateIcon(int state);
    // The window's picture for the current state, with the key colour around the icon.
    QImage RenderWindow() const;

private:
    bool RunLoop(QWidget* parent, platform::WindowHandle sourceHandle, FrameLink* source, int kind,
                 CImageFrame* imageFrame, const QPoint* pressPoint);
    // The states of a drag inside its own frame (kinds 2 and 3): in place, edge zones or none.
    int OwnFrameState(CImageFrame& frame, const QPoint& screenPoint);
    // State 4 or the state as it is, for a series window dragged over another frame.
    int OtherFrameState(CImageFrame& frame, const QPoint& screenPoint, int state);

    platform::WindowHandle sourceHandle_ = platform::WindowHandle::Null;
    FrameLink* source_ = nullptr;
    int kind_ = 0;
    QPoint lastPoint_;
    std::unique_ptr<CFrameWndArray> frames_;
    CImageFrame* sourceImageFrame_ = nullptr;
    AWindow* sourceWindow_ = nullptr;
    AViewer* sourceViewer_ = nullptr;
    SyncViewerSet* syncSet_ = nullptr;
    std::unique_ptr<platform::TranslucentPopup> window_;
};
