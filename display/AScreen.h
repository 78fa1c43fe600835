#pragma once
// AScreen: one screen area of an image frame, showing one patient: its study viewers laid out
// as a grid under a title strip with the patient caption, its frame (border, title, close box)
// drawn into the back buffer and copied to the window, and the screen's magnifying glass.
// A screen can also render off-screen into two pictures of its own (bitmap copies).

#include "platform/Types.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class AImage;
class AImagearea;
class Allscreens;
class APatient;
class AViewer;
class AWindow;
class CImageFrameHost;

class AScreen {
public:
    explicit AScreen(int number = 0);
    virtual ~AScreen();
    AScreen(const AScreen&) = delete;
    AScreen& operator=(const AScreen&) = delete;

    // ---- layout --------------------------------------------------------------------------------
    bool ComputeLayout(int type, int columns, int rows, int count);
    bool SetLayout(int type, int columns, int rows, int count, int propagate);
    bool ResetLayout(int propagate);
    void SaveLayout(bool withViewers);
    bool RestoreLayout(bool withViewers);
    void SetLayoutAll(int screenType, int screenColumns, int screenRows, int viewerType, int viewerColumns,
                      int viewerRows, int windowType, int windowColumns, int windowRows, int cellValue);
    void ResetViewers();

    // ---- tree access -----------------------------------------------------------------------------
    // The viewer at the page start (an index outside the array throws), its page-start window.
    AViewer* GetPageStartViewer() const;
    AWindow* GetPageStartWindow() const;
    AViewer* GetViewer(int index) const;  // throws outside the array
    int GetViewerCount() const { return static_cast<int>(viewers.size()); }
    AViewer* AddViewer(std::unique_ptr<AViewer> viewer);
    AViewer* GetViewerFromPoint(int x, int y, int& index, int& onBorder, int& onTitle) const;
    // The border zone under the point, for the frame's cursor: 0 none, 1 a viewer's title bar,
    // else 2 plus the corner of a viewer's border: 4 top-left, 8 top-right, 12 bottom-left,
    // 16 bottom-right (2 alone: an edge away from the corners).
    int HighlightBorderAtPoint(const QPoint& point) const;
    // The corner code of a point on the border of `outer` (see HighlightBorderAtPoint); a
    // corner zone reaches `reach` pixels along each edge.
    static int BorderCornerCode(const QRect& outer, const QPoint& point, int reach);
    CImageFrameHost* GetFrame() const { return frame; }
    // The window picture and the back buffer: the frame's, or this screen's own when it renders
    // off-screen; null when there are none.
    QImage* GetFrameDC() const;
    QImage* GetBufferDC() const;
    // Renders off-screen from now on, into two pictures of this size.
    void SetOffscreen(int width, int height);
    bool IsOffscreen() const { return offscreen_ != nullptr; }
    // Copies the rectangle of the back buffer to the window picture (and asks the frame to
    // show it; `now` repaints at once).
    void CopyToWindow(const QRect& rect, bool now = false) const;

    bool IsFocused() const;
    bool HasAllImagesWindow() const;
    // The viewers shown: page start .. page start + shown count - 1, below the viewer count.
    int ShownEnd() const;

    // ---- drawing ---------------------------------------------------------------------------------
    void UpdateCaption();
    int RenderToFrame(int depth, int erase);
    int RenderProgressive();
    void EraseBackground(QImage* dc);
    int DrawScreen(QImage* dc, int depth);
    // Draws the screen with its glass (the monitor frames' name for a full redraw).
    int Draw();

    // ---- magnifying glass ------------------------------------------------------------------------
    void ShowMagnifier(bool on);
    void SetMagnifierZoom(float zoom);
    void MoveMagnifierTo(const QPoint& centre);
    void SetMagnifierRadius(int radius);
    int HitTestMagnifier(const QPoint& point) const;
    bool DrawMagnifier();
    AImagearea* GetImageareaUnderMagnifier() const;

    // ---- across viewers ----------------------------------------------------------------------------
    // Re-sorts the windows of the viewers as one list by their first images; true when the
    // order changed.
    bool SortWindowsAcrossViewers(const std::vector<AViewer*>& sortViewers);
    std::unique_ptr<AScreen> CloneForClipboard(bool withViewers) const;
    // A downloaded file arrived: the shown cells waiting for it are loaded, placed and drawn
    // (a multi-frame image expands). False when the expansion failed or no cell waited for it.
    bool RefreshFromServerData(const std::string& fileName, AImage* source);

    // ---- fields ----------------------------------------------------------------------------------
    int selectedViewerIndex = 0;
    CImageFrameHost* frame = nullptr;  // not owned
    Allscreens* tree = nullptr;        // not owned
    std::vector<std::unique_ptr<AViewer>> viewers;
    int pageStart = 0;
    APatient* patient = nullptr;  // not owned
    int layoutValid = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    int innerWidth = 0;
    int innerHeight = 0;
    int outerX = 0;
    int outerY = 0;
    int innerY = 0;
    int innerX = 0;
    int borderWidth = 10;
    platform::COLORREF borderColor = 0;
    int titleHeight = 24;
    int configuredTitleHeight = 24;  // the setting; titleHeight is the height in use
    double titleHeightFraction = 0.0;
    platform::COLORREF titleColor = 0;
    platform::COLORREF titleGradColor = 0;
    platform::COLORREF titleFocusColor = 0;
    std::string caption;
    int layoutType = 14;
    std::string text2;
    int columns = 1;
    int rows = 1;
    int shownCount = 1;
    int savedType = -1;
    int savedColumns = 0;
    int savedRows = 0;
    int savedCount = 0;
    bool magnifierOn = false;
    float magnifierZoom = 1.0f;
    QRect magnifierRect{0, 0, 260, 260};  // the glass is the circle inscribed in it
    int screenNumber = 0;

private:
    struct Offscreen {
        QImage window;
        QImage buffer;
    };
    std::unique_ptr<Offscreen> offscreen_;
};
