#pragma once
// CImageFrameHost: the image area of one monitor, as the view tree, the marks and the mouse
// tools see it: what the view tree needs of its host frame. The image frame
// (imageframe/ImageFrame.h) is built on top of this interface; every member has a neutral body
// here so that a frame implements only what it offers. The view tree draws into
// the frame's two pictures: the back buffer, and the window picture that the widget paints
// (a copy to the window copies a rectangle from one to the other and asks for a repaint).

#include "platform/Types.h"
#include "platform/Window.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

class Allscreens;
class AImagearea;
class APatient;
class AScreen;
class AViewer;
class AWindow;

// The one process-wide screen lock of the image frames: re-entrant on the GUI thread, never held
// while waiting for another thread. The view tree's drawing and its chains run inside it.
void LockScreens();
void UnlockScreens();

// Holds the screen lock for a scope.
class ScreenLockGuard {
public:
    ScreenLockGuard() { LockScreens(); }
    ~ScreenLockGuard() { UnlockScreens(); }
    ScreenLockGuard(const ScreenLockGuard&) = delete;
    ScreenLockGuard& operator=(const ScreenLockGuard&) = delete;
};

class CImageFrameHost {
public:
    CImageFrameHost() = default;
    virtual ~CImageFrameHost() = default;
    CImageFrameHost(const CImageFrameHost&) = delete;
    CImageFrameHost& operator=(const CImageFrameHost&) = delete;

    // ---- the pictures ------------------------------------------------------------------------
    // The window picture (what the widget shows) and the back buffer; null while the frame
    // has none. Both are Format_RGB32 of the frame's client size.
    virtual QImage* GetFrameDC() { return nullptr; }
    virtual QImage* GetBufferDC() { return nullptr; }
    // A point of the frame's client area in global screen coordinates (the frame window's
    // mapToGlobal); without a window the point itself.
    virtual QPoint ClientToScreen(const QPoint& point) const { return point; }
    // The rectangle of the window picture changed: update (or, when `now`, repaint) it.
    virtual void InvalidateWindow(const QRect& rect, bool now)
    {
        static_cast<void>(rect);
        static_cast<void>(now);
    }

    // ---- windows and messages ----------------------------------------------------------------
    // The image frame window (WM_COMMAND 36001 and 36114 are posted to it) and the monitor frame
    // that owns it (the registered messages of the view tree go there).
    virtual platform::WindowHandle GetWindowHandle() const { return platform::WindowHandle::Null; }
    virtual platform::WindowHandle GetParentFrameHandle() const { return platform::WindowHandle::Null; }
    // The frame's view tree (none before it made one).
    virtual Allscreens* GetTree() const { return nullptr; }
    // The keyboard focus goes to the image frame window.
    virtual void SetFocus() {}
    // Removes queued mouse messages and commands 36000-36049 of the frame; the number removed.
    virtual int PurgePendingInput() { return 0; }
    // RWM_CHANGE_SERIES_STATE (wParam, lParam) to the owning monitor frame.
    virtual platform::LRESULT SendToParentFrame(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        static_cast<void>(wParam);
        static_cast<void>(lParam);
        return 0;
    }
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}

    // ---- tools and dialogs of the frame --------------------------------------------------------
    // The zoom slider shown for (and bound to) the window; moved to the bound window's zoom.
    virtual void ShowZoomSlider(AWindow* window) { static_cast<void>(window); }
    virtual void RefreshZoomSlider() {}
    // The window the zoom slider is bound to (the window's destructor clears the binding).
    AWindow* zoomSliderWindow = nullptr;
    // The magnifying glass's zoom slider, shown or hidden for the screen.
    virtual void ShowMagGlassSlider(AScreen* screen, bool show)
    {
        static_cast<void>(screen);
        static_cast<void>(show);
    }
    // The grid picker (mode 0 series grid, 1 study grid).
    virtual void ShowGridFormatWnd(int mode) { static_cast<void>(mode); }
    // The modal columns-by-rows dialog (each 1..25); true on OK with the chosen values.
    virtual bool RunFormatImageDlg(int& columns, int& rows)
    {
        static_cast<void>(columns);
        static_cast<void>(rows);
        return false;
    }
    virtual void SetAnnotationTarget(AImagearea* cell) { annotationTarget = cell; }
    virtual void SetAnnotationFontSize(int size) { static_cast<void>(size); }
    // Switches annotation edit mode (the frame's "Edit Annotations" command).
    virtual void AnnotationsEditModeOnOff() { annotationEditMode = !annotationEditMode; }
    // Redraws the viewer of the frame's active chain.
    virtual void RenderActiveViewer() {}
    // Runs the frame's command of a drawing tool (36053 to 36076); the frame's own handler also
    // passes the tool on to the other frames of its study format, which the propagation guard
    // below stops while the frame is being changed by another.
    virtual void RunDrawingToolCommand(int command) { static_cast<void>(command); }

    // ---- what the mouse tools call -------------------------------------------------------------
    // The drawing tools of annotation edit mode (points in client pixels; flags the MK_* bits).
    virtual void LButtonDownDrawing(platform::UINT flags, const QPoint& point)
    {
        static_cast<void>(flags);
        static_cast<void>(point);
    }
    virtual void MouseMoveDrawing(platform::UINT flags, const QPoint& point)
    {
        static_cast<void>(flags);
        static_cast<void>(point);
    }
    // True when a mark changed.
    virtual bool LButtonUpDrawing(platform::UINT flags, const QPoint& point)
    {
        static_cast<void>(flags);
        static_cast<void>(point);
        return false;
    }
    virtual void LButtonDblClickDrawing(const QPoint& point) { static_cast<void>(point); }
    virtual void RButtonClick(const QPoint& point) { static_cast<void>(point); }
    // The cursor for the zone under the point (the frame reads the mouse tool's state).
    virtual void SetCursorOnMouseMove(const QPoint& point) { static_cast<void>(point); }
    virtual void CallPopupMenu(const QPoint& point) { static_cast<void>(point); }
    virtual void LinkManual(int linkStatus) { static_cast<void>(linkStatus); }
    // Drops of the mouse tool's drag and drop: the grabbed series or study goes to other frames,
    // two windows of a viewer change places, the patients of two frames are exchanged.
    virtual void SeriesMove(CImageFrameHost* target) { static_cast<void>(target); }
    virtual void StudyMove(const std::vector<CImageFrameHost*>& targets) { static_cast<void>(targets); }
    virtual void SwapSeriesWindows(AViewer* viewer, AWindow* dropWindow, AWindow* grabbedWindow)
    {
        static_cast<void>(viewer);
        static_cast<void>(dropWindow);
        static_cast<void>(grabbedWindow);
    }
    virtual void NotifyParentFrame(CImageFrameHost* target) { static_cast<void>(target); }
    // Mouse capture: Qt grabs the mouse implicitly while a button is held; a frame may record it.
    virtual void SetCapture() {}
    virtual void ReleaseCapture() {}

    // ---- frame state the view code reads or sets -----------------------------------------------
    bool drawingInProgress = false;   // set and cleared by the series window's drawing
    bool abandonRedraw = false;       // a redraw asked to stop (cleared only)
    bool progressiveDisplay = false;  // set by the monitor frame around its multi-frame refresh
    bool movingStudies = false;       // studies or series are moving to another monitor
    bool annotationEditMode = false;  // annotation edit mode is on
    int currentDrawingTool = 1;       // 1: select
    bool popupMenuOpened = false;     // the current command came from the pop-up menu
    QPoint popupMenuPoint;            // where that menu was opened (client coordinates)
    int screenNumber = 0;             // the monitor of the frame
    AImagearea* annotationTarget = nullptr;
    bool markInProgress = false;        // a mark is being drawn with the current drawing tool
    bool toolPropagationGuard = false;  // set while another frame hands this one its drawing tool

    QFont presentationTextFont;  // texts of presentation states
    QFont cadTextFont;           // labels of CAD findings
    QFont lengthFont;            // lengths of polylines
    QFont angleFont;             // angles of polylines
    QFont magnifierFont;         // the magnifying glass's zoom text

    // ---- what the cells' overlay layers draw with ------------------------------------------------
    QFont koNotesFont;                 // the key-object notes box
    QFont overlayFont;                 // overlay texts of cells of 321 pixels of width and more
    QFont smallOverlayFont;            // overlay texts of narrower cells
    bool orientationLettersOn = true;  // from the frame's creation
    // The 16 x 16 status and link icons; a null image is an icon the frame does not have.
    QImage keyImageIcon;
    QImage referenceIcon;
    QImage referenceScoutIcon;
    QImage referenceTimeIcon;
    QImage inactiveReferenceIcon;
    QImage followerIcon;
    QImage followerScoutIcon;
    QImage followerTimeIcon;
    QImage inactiveFollowerIcon;
};
