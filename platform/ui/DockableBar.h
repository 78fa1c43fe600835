#pragma once
// A bar that docks on any side of its frame or floats, and cannot be closed: a QDockWidget
// holding one widget (a CommandToolBar). Where a bar docks on a window that is no top-level
// frame, the window holds a child QMainWindow (CreateDockHost) and the bar docks there.
//
// Its place is read and set as a DockBarPosition, never as Qt's binary window state, so that the
// user's profile keeps its own keys. A toolbar docked at a side turns vertical.

#include "platform/ui/DockBarPosition.h"

#include <QDockWidget>

#include <string>

class QMainWindow;

namespace platform {

class DockableBar : public QDockWidget {
    Q_OBJECT

public:
    // The bar belongs to `frame` and starts docked at its top. Right clicks on the frame's bars
    // and dock areas no longer open Qt's menu of bars (the bars are customised by dialog only).
    DockableBar(const std::string& title, QMainWindow* frame);

    // A child main window filling `parent`, for a window that is no top-level frame; `central`
    // becomes its central widget. The host is a child of `parent`.
    static QMainWindow* CreateDockHost(QWidget* parent, QWidget* central);

    // The bar's widget (owned by the bar); a toolbar in it follows the side's orientation.
    void SetBarWidget(QWidget* widget);

    // Where the bar is now: floating with the top-left corner of its floating window, or docked
    // on its side with its own top-left corner, both in screen coordinates. The full-screen point
    // is the one last applied.
    DockBarPosition CurrentPosition() const;
    // Docks the bar on the record's side, or floats it with its top-left corner at the record's
    // point, kept inside `parent` (screen coordinates; an empty rectangle: the frame's window).
    void ApplyPosition(const DockBarPosition& position, const QRect& parent = {});
    // Floats the bar at `rect` (screen coordinates) kept inside `parent`.
    void FloatAt(const QRect& rect, const QRect& parent);
    // Docks the bar on `side` (one of kDockBar...).
    void DockOn(int side);

    // Floats the bar over a full-screen window `owner` (screen coordinates) as one row as wide as
    // the owner, at the full-screen point pulled onto the owner's left and top edges.
    void FloatInFullScreen(const QRect& owner);
    // On leaving full screen: a floating bar's point becomes its full-screen point; false (and
    // nothing noted) while it is docked.
    bool NoteFullscreenPosition();

    // The side the bar is docked on (kDockBarTop ... ), 0 while it floats or is in no dock area.
    int DockedSide() const;

signals:
    // The bar moved to another side, or between floating and docked (not along its side):
    // the owner re-lays out the area beside it.
    void PlacementChanged();

private:
    class Grip;
    void NotePlacement();
    void FollowOrientation();

    QMainWindow* frame_;
    QPoint fullscreenCoords_;
    bool lastFloating_ = false;
    int lastSide_ = 0;
};

}  // namespace platform
