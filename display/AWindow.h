#pragma once
// AWindow: one series window of a study viewer. It shows one series as a list of image cells,
// one page of them at a time: the page layout and position, the zoom and pan shared by its
// cells, the title bar with its caption and buttons, the border, the overlay of a second series
// through a lens, the expansion of multi-frame images, and the display order of its cells.

#include "display/AImagearea.h"
#include "foundation/CircularBuffer.h"
#include "platform/Sync.h"
#include "platform/Types.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AScreen;
class ASeries;
class AViewer;
class CImageFrameHost;
class PlayCineCtrl;
struct tagLinkedSeries_struct;

class AWindow {
public:
    AWindow();
    virtual ~AWindow();
    AWindow(const AWindow&) = delete;
    AWindow& operator=(const AWindow&) = delete;

    // ---- tree access (none when a link of the chain is missing) -------------------------------
    AViewer* GetViewer() const { return viewer; }
    AScreen* GetScreen() const;
    CImageFrameHost* GetFrame() const;
    QImage* GetFrameDC() const;
    QImage* GetBufferDC() const;

    // ---- cells -------------------------------------------------------------------------------
    // The cell at the first visible index; null when the index lies outside the cells.
    AImagearea* GetActiveImagearea() const;
    // The cell at the current index; an index outside the cells throws.
    AImagearea* GetCurrentImagearea() const;
    // The cell at an index; an index outside the cells throws.
    AImagearea* GetImagearea(int index) const;
    int GetCellCount() const { return static_cast<int>(cells.size()); }
    // Appends a cell the window then owns and sets its window.
    AImagearea* AddImagearea(std::unique_ptr<AImagearea> cell);
    bool IsActiveImageMultiFrame() const;
    bool IsActiveImageCTLocalizer() const;
    bool AreImagesCached(int first, int last) const;
    bool IsActiveWindow() const;
    AImagearea* HitTestImagearea(int x, int y, int& index, int& offImage, int& aboveImage) const;
    // The window's sizing zone under the point, for the frame's cursor, coded as
    // AScreen::HighlightBorderAtPoint codes a corner: 0 none, 2 plus the corner of the border.
    int HitTestScrollBar(const QPoint& point) const;
    // The visible cells: first visible .. first visible + cells per page - 1, below the count.
    int VisibleEnd() const;

    // ---- layout and geometry -----------------------------------------------------------------
    bool UpdateGeometry();
    bool ApplyLayout(int type, int a, int b, int c);
    bool SetLayout(int type, int a, int b, int c, int cellRelayout);
    bool ResetLayout(int cellRelayout);

    // ---- navigation (true when the first visible index changed or the move is deferred) --------
    bool NextPage();
    bool PreviousPage();
    bool GoToImage(int index);

    // ---- zoom and pan ------------------------------------------------------------------------
    // A factor below 0.01 stores 0 (fit the image to the cell) and puts the pan to the middle.
    virtual bool SetZoom(float factor);
    // The image point shown at the centre of each cell; negative: the middle.
    virtual bool SetPan(float x, float y);
    bool PanBy(int dx, int dy);
    bool ValidateZoomPan();

    // ---- captions ----------------------------------------------------------------------------
    void UpdateSeriesNumber();
    void UpdateCaption();
    std::string GetImageCaption() const;
    std::string GetMultiFrameCaption();
    std::string GetCineCaption() const;
    std::string GetNoImageCaption() const;
    // The caption the title shows now.
    std::string GetTitleCaption();
    // The rate text of the cine caption ("25", "7.5").
    static std::string FormatCineRate(double rate);

    // ---- drawing -----------------------------------------------------------------------------
    int Render(int drawMode, bool clearFirst, bool copyToScreen, bool skipMultiFrameCheck);
    void RenderTitle();
    bool Draw(QImage* dc, int drawMode, bool skipMultiFrameCheck);
    bool DrawImageareas(QImage* dc, int drawMode);
    bool DrawOverlayLens(QImage* dc, int drawMode);
    // The lens's picture: the partner cells inside its ellipse, and its outlines.
    bool DrawLensCells(QImage* dc, int drawMode);
    void ClearBackground(QImage* dc);
    // XORs the highlight frame into the window picture (drawing twice removes it).
    void ToggleHighlight(QImage* dc);
    // The window rectangle.
    QRect WindowRect() const { return QRect(x, y, width, height); }

    // ---- overlay of another series -------------------------------------------------------------
    void SetOverlayMode(int mode, AWindow* partner);
    AWindow* FindOverlayPartner();
    int HitTestOverlayLens(const QPoint& point);
    void ClampOverlayLens();

    // ---- multi-frame images --------------------------------------------------------------------
    bool ExpandMultiFrameImages(bool& split);
    int ApplyMultiFrameSplit(int first, int count);
    void SortImageareas();

    // Sorts the cells first..last (inclusive) into the ordered cells before them: images whose
    // attributes are known first, with the advanced ultrasound order ordinary images before cine
    // loops, then by Instance Number, by position along the series' stack axis (only in the sort
    // that makes the axis) and by content date and time; equal keys keep their order. A cell
    // whose image is not yet known stops the scan, so known images move in front of it.
    // Returns the new index of the last cell that moved, first when none moved, 0 when nothing
    // was done.
    int SortImages(int first, int last);

    // ---- lifecycle -------------------------------------------------------------------------------
    std::unique_ptr<AWindow> CloneWithImages(bool withCells) const;
    void ResetImages(bool own, bool partner);
    void ToggleScoutLines();

    // ---- fields ----------------------------------------------------------------------------------
    // The screen pixels the cells fill while they render (and the thumbnail writer reads).
    CellPixelBuffer scratch;
    int currentIndex = 0;
    tagLinkedSeries_struct* linkRecord = nullptr;  // not owned
    bool highlighted = false;
    AViewer* viewer = nullptr;  // not owned
    std::vector<std::unique_ptr<AImagearea>> cells;
    int firstVisible = 0;
    ASeries* series = nullptr;  // not owned
    int geometryValid = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int innerLeft = 0;
    int innerTop = 0;
    int innerWidth = 0;
    int innerHeight = 0;
    int borderWidth = 3;
    platform::COLORREF borderColor = 0;
    int titleHeight = 16;
    int configuredTitleHeight = 16;  // the setting; titleHeight is the height in use
    double titleHeightFraction = 0;
    platform::COLORREF titleColor = 0;
    platform::COLORREF titleGradColor = 0;
    platform::COLORREF titleFocusColor = 0;
    std::string captionPrefix;
    int layoutType = 14;
    int columns = 1;
    int rows = 1;
    int cellsPerPage = 1;
    // The pan centre: the image pixel (column, row) at the centre of each cell; negative: the
    // image centre. The zoom: 0 (below 0.01) fits the image to the cell.
    float panX = -1;
    float panY = -1;
    float zoom = 0;
    int sharpenLevel = 0;
    PlayCineCtrl* cinePlayer = nullptr;  // not owned
    CUtilities::CircularBuffer frameTimes[3];
    int cineFirst = 0;
    int cineLast = 0;
    int savedFirstVisible = 0;
    double cineRate = 25.0;
    int cineMode = 2;   // 0 "Forward", 1 "Reverse", 2 "Forward cycle", 3 "Reverse cycle"
    int cineState = 0;  // 0 stopped, 1 playing, 2 paused
    bool cineNotCached = false;
    bool cineNotCachedCopy = false;
    double cineValue1 = 0;
    double cineValue2 = 0;
    int cineInt1 = 0;
    int cineInt2 = 0;
    int cineInt3 = 0;
    int cineInt4 = 0;
    int annotationFontSize = 96;
    platform::CriticalSection guard;
    bool splitOverMonitors = false;
    bool emptySlot = false;
    int pendingMove = -1;  // -1 none, -2 next page, -3 previous page, n >= 0 go to cell n
    int imageNumber = -1;
    int imageCount = 0;
    std::string overlayKey;
    int overlayMode = 0;  // bit 2 lens, bit 4 checkerboard
    int overlaySwap = 0;
    QRect lensRect;  // relative to the window's top-left corner; empty until first used
    bool scoutLinesShown = false;
    int compareNumber = 0;
    int comparePosition = -1;
    bool blitCellsSingly = false;
    bool multiFrameWindow = false;
    int seriesNumber = -1;
    // The rest of the cine state (the cine player gives these their meaning): the series'
    // recommended rate, the rate reached, the index playing started at, the series is too large
    // for the image memory, the inner size when playing started, the time the last frame was
    // drawn (steady ms), the window's cine timer, and its own cells while the player shows
    // copies of a split multi-frame series in their place.
    double cineRecommendedRate = 0;
    double cineMeasuredRate = 0;
    int cinePlayedFrom = 0;
    bool cineTooLarge = false;
    int cineSavedInnerWidth = 0;
    int cineSavedInnerHeight = 0;
    std::uint32_t cineLastDrawTime = 0;
    std::unique_ptr<QObject> cineTimer;
    std::vector<std::unique_ptr<AImagearea>> cineSavedCells;
    bool cineCellsSaved = false;
    // The window's grid was chosen to divide its series between the windows of its multi-monitor
    // group (the all-images format of a grouped window).
    bool multiMonitorSplit = false;

private:
    // The screen-coordinate inner rectangle.
    QRect InnerRect() const { return QRect(innerLeft, innerTop, innerWidth, innerHeight); }
};

// The cine mode names.
const char* CineModeName(int mode);
