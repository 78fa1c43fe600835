#pragma once
// AImagearea: one image cell of a series window. The cell owns the geometry of its rectangle
// (border, title band, image area), turns the window's zoom and pan into a source rectangle
// of the image and a destination rectangle in the back buffer, builds the screen pixels of
// exactly the visible part at their final size (kept in the cell's display cache), draws them
// into the back buffer and answers the coordinate questions of the mouse tools and the
// drawing code (screen point <-> display pixel <-> image pixel).
//
// GUI thread only. The display caches and the window's scratch buffer are touched there and
// nowhere else; they are drawn through QImages that wrap them without copying.

#include "foundation/StringUtils.h"
#include "platform/Types.h"

#include <QImage>
#include <Qt>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AImage;
class AScreen;
class AViewer;
class AWindow;
class CImageFrameHost;
class QPainter;
struct CellResampleJob;
struct DisplayOptions;
struct MarkupItem;
class GraphCADMark;
class GraphCrossLines;
class GraphKONote;
class GraphLabel;
class GraphPayload;
class GraphPerpendicular;
class GraphPolyline;
class GraphRectangle;
class QFont;

// Where a render has to put its result. The back buffer is what the view tree draws into; the
// window picture is what the frame shows. Either may be null (nothing then reaches it).
struct CellSurfaces {
    QPainter* buffer = nullptr;
    QPainter* screen = nullptr;
};

// The window's zoom and pan and the window values the cell reads while it draws. The cell
// takes them from its window; the drawing core works on this alone, so it can draw without
// a view tree (thumbnails, tests).
struct CellWindowState {
    float zoom = 0;   // below 0.01: fit to the cell
    float panX = -1;  // display pixel at the cell centre; negative: the image centre
    float panY = -1;
    int sharpenLevel = 0;  // 0..4
    int innerWidth = 0;    // the window's inner size; 0 = no limit (no window)
    int innerHeight = 0;
};

// A screen-pixel buffer: rows padded to 4 pixels, BGR (24 bits) or BGRX (32 bits), top row
// first. The window's scratch buffer and the cells' display caches are of this kind.
struct CellPixelBuffer {
    std::uint8_t* bits = nullptr;  // caches: from CMemoryManager; scratch: storage's data
    std::int64_t size = -1;        // bytes; -1 = none
    int width = 0;                 // pixels (a multiple of 4)
    int height = 0;
    int depth = 32;                     // bits per pixel: 24 or 32
    std::vector<std::uint8_t> storage;  // the scratch buffer's own bytes (unused by caches)

    bool empty() const { return bits == nullptr || size <= 0; }
    int rowBytes() const { return width * (depth / 8); }
    // A QImage over the bits (no copy): Format_BGR888 for 24 bits, Format_RGB32 for 32.
    QImage Wrap() const;
};

class AImagearea {
public:
    AImagearea();
    virtual ~AImagearea();
    AImagearea(const AImagearea&) = delete;
    AImagearea& operator=(const AImagearea&) = delete;

    // A new cell with the same image, layout, geometry and colours; no caches, overlay bitmap
    // or compare partner.
    AImagearea* Clone() const;

    // ---- tree access (null when a link is missing) ------------------------------------------
    AViewer* GetViewer() const;
    AScreen* GetScreen() const;
    CImageFrameHost* GetFrame() const;
    // The image shown; none while the cell is empty.
    AImage* GetImage() const { return displayImage; }
    void SetImage(AImage* newImage);

    // ---- layout -------------------------------------------------------------------------------
    bool SetLayout(int layoutType);
    bool ResetLayout();

    // ---- zoom and rectangles --------------------------------------------------------------
    float GetZoom() const;
    double GetFitToAreaZoom() const;
    float GetFitZoom() const;
    // Source rectangle of the image (display orientation) and destination rectangle relative to
    // the image area's corner; may move the window's pan centre. False when a fit ratio is 0.
    bool ComputeViewRects(int& srcX, int& srcY, int& srcWidth, int& srcHeight, int& dstX, int& dstY, int& dstWidth,
                          int& dstHeight, float& zoomOut);
    bool IsWiderThanArea() const;
    bool IsTallerThanArea() const;
    bool NeedsScrolling() const;
    // The zoom that shows the image at its physical size, or 0.
    virtual float GetTrueSizeZoom() const;
    float GetCalibratedTrueSizeZoom() const;

    // ---- coordinates ----------------------------------------------------------------------
    static void ImagePixelToDisplayPixel(int flip, int width, int height, int& x, int& y);
    static void DisplayPixelToImagePixel(int flip, int width, int height, int& x, int& y);
    void ImagePixelToDisplayPixel(int& x, int& y) const;
    void DisplayPixelToImagePixel(int& x, int& y) const;
    bool ViewPoint2ImagePoint(QPoint viewPoint, QPoint& imagePoint) const;
    bool ImagePointToScreen(int x, int y, QPoint& screenPoint, bool& inside) const;
    bool ScreenPointToImagePixel(QPoint screenPoint, QPoint& displayPixel, QPoint& imagePixel) const;
    bool ImageRectToScreenRect(const VostRect& imageRect, VostRect& screenRect) const;
    bool ScreenRectToImageRect(const VostRect& screenRect, VostRect& imageRect) const;

    // ---- rendering ------------------------------------------------------------------------
    // Redraws the cell into the screen's back buffer under the screen lock and, with
    // copyToScreen, copies the cell rectangle to the window picture. 0 when nothing was drawn.
    int Render(bool ignored1, bool clearFirst, int ignored2, bool copyToScreen, bool imageOnly);
    // Draws the cell into the given back buffer; 1 when the image was drawn.
    int RenderToBuffer(QPainter& dc, bool clearFirst, bool imageOnly);
    bool PrepareImage();
    bool RenderImage(QPainter& dc, const QRect& source, const QRect& destination, float zoom, bool scaleToDestination,
                     bool drawPartner, int sharpenLevel);
    bool OldwayBlt(AImage* img, QPainter* dc, const QRect& source, const QRect& destination, float zoom);
    // Fills the window's scratch buffer with screen pixels; the byte size, 0 on failure.
    std::int64_t MakeScaledDisplayBuffer(AImage* img, const QRect& source, const QRect& destination,
                                         bool scaleToDestination, float zoom, int bitsPerPixel, bool allowAnyShrink,
                                         int sharpenLevel);
    // The resamplers MakeScaledDisplayBuffer chooses among (display/Resample.h).
    static bool CopyRows(const CellResampleJob& job);
    static bool Magnify2(const CellResampleJob& job);
    static bool Magnify3(const CellResampleJob& job);
    static bool Magnify4(const CellResampleJob& job);
    static bool ResampleBilinear(const CellResampleJob& job);
    static bool Shrink(const CellResampleJob& job);
    void FreeDisplayCache();
    void FreePartnerDisplayCache();
    bool HasDisplayCache() const { return !displayCache.empty(); }

    // ---- other services -------------------------------------------------------------------
    // A 24-bit buffer of the whole image, shorter side 128 pixels, in the scratch buffer.
    bool PrepareThumbnail();
    bool RenderMagnifier(QPainter& dc, const QRect& glass, float magnification, int sharpenLevel);
    void SetComparePartner(AImagearea* partner, int flags, int selector);

    // ---- the window state the drawing reads ----------------------------------------------
    // From the window, or the cell's own state when it has no window.
    CellWindowState GetWindowState() const;
    // Writes a moved pan centre back to the window (or the own state).
    void StorePan(float x, float y);
    // The scratch buffer the cell fills: the window's, or the cell's own without a window.
    CellPixelBuffer& Scratch();
    // The window's outer size; false without a window (0 x 0: no limit known).
    bool GetWindowRectSize(int& windowWidth, int& windowHeight) const;
    // The window lays its cells out again (the cell alone without a window).
    void ResetWindowLayout();
    // The cell's top-left corner in global screen coordinates.
    QPoint GetCellCornerOnScreen() const;
    // The layers above the image (overlay planes, marks, texts, scout lines, badges, border),
    // each under its display switch (display/Overlay.cpp).
    void DrawLayers(QPainter& dc);

    // ---- marks and measurements (display/MarkDraw*.cpp) ---------------------------------------
    // A null device context draws into the screen's back buffer and copies the cell to the
    // window. States: 0 normal, 1 selected, 2 rubber band (XOR, drawing twice restores), 3 none.
    void DrawMarks(QPainter* dc);
    int DrawPolylineMark(QPainter* dc, GraphPolyline* polyline, int flag, int state, platform::COLORREF colour);
    int DrawPerpendicularMark(QPainter* dc, GraphPerpendicular* perpendicular, int flag, int state,
                              platform::COLORREF colour);
    int DrawCrossLinesMark(QPainter* dc, GraphCrossLines* crossLines, int flag, int state, platform::COLORREF colour);
    int DrawTextMark(QPainter* dc, GraphLabel* text, int flag, int state, platform::COLORREF textColour,
                     platform::COLORREF backgroundColour);
    int DrawLabelMark(QPainter* dc, GraphLabel* label, int flag, int state, platform::COLORREF textColour,
                      platform::COLORREF backgroundColour);
    int DrawRectangleMark(QPainter* dc, GraphRectangle* rectangle, int ignored, int state);
    int DrawEllipseMark(QPainter* dc, GraphRectangle* ellipse, int ignored, int state);
    int DrawCADMark(QPainter* dc, const GraphCADMark* mark, platform::COLORREF colour);
    int DrawCADMarkShape(QPainter* dc, const GraphCADMark* mark, int shape, platform::COLORREF colour);
    // mode 0 recomputes, 1 recomputes and draws in XOR, 2 erases the old XOR drawing first.
    int DrawSelectedMarks(GraphPolyline* baseLine, int mode);
    int DrawRectangleShape(QPainter* dc, int left, int top, int right, int bottom, int state);
    int DrawEllipseShape(QPainter* dc, int left, int top, int right, int bottom, int state);
    int DrawNodePath(QPainter* dc, const std::vector<QPoint>& points, const std::vector<bool>& handles, int state,
                     bool withHandles, bool filled, platform::COLORREF colour);
    // 0 no line, 1 line, 2 line and arrowhead.
    int DrawPointer(QPainter* dc, const VostRect& textRect, int tipX, int tipY, int state);
    // Lines drawn; mode 0 plain, 1 with corner brackets, 2 dotted XOR frame only.
    int DrawMultilineText(QPainter* dc, const std::string& text, int anchorX, int anchorY, const QFont& font,
                          VostRect& outRect, int mode, platform::COLORREF textColour);
    // mode below 0 lays out only; 0 black box, 1 white box, 2 dotted XOR frame.
    int DrawBoxedText(QPainter* dc, const std::string& text, int anchorX, int anchorY, const QFont& font,
                      VostRect& outRect, int mode);
    static int GetTextLineHeight(const std::string& text, int totalHeight);
    int DrawLengthLabels(QPainter* dc, GraphPolyline* polyline, int state);
    int DrawAngleLabel(QPainter* dc, GraphPolyline* polyline, int state);
    int DrawCrossLinesAngle(QPainter* dc, GraphCrossLines* crossLines, int state);
    int DrawRegionStatistics(QPainter* dc, GraphPayload* region, int kind, int state);
    void DrawOutlinedArc(QPainter& dc, const QRect& square, QPoint from, QPoint to);
    void DrawCornerBrackets(QPainter& dc, const QRect& block, int length);
    // The displayed image area of the last render, where marks are clipped.
    QRect MarkClipRect() const;
    // An image pixel of the file's orientation on the screen (through the display orientation).
    bool ImagePixelToScreen(int imageX, int imageY, QPoint& screenPoint) const;

    // ---- overlay layers (display/Overlay*.cpp) -------------------------------------------------
    bool BuildOverlayBitmap();
    void DrawOverlayPlanes(QPainter* dc, const QRect& source, const QRect& destination);
    void BlitTransparent(QPainter* dc, const QImage& bitmap, int left, int top, int right, int bottom,
                         platform::COLORREF transparent);
    void DrawMarkupTexts(QPainter* dc);
    void DrawMarkupItem(QPainter* dc, const MarkupItem* block, const std::string& templateText,
                        const std::string& patientOrientation, platform::COLORREF textColour,
                        platform::COLORREF backgroundColour);
    void DrawOrientationLetters(QPainter& dc, const QFont& font);
    void DrawKONotes(QPainter* dc, const std::vector<const GraphKONote*>& notes, platform::COLORREF textColour,
                     platform::COLORREF boxColour);
    void DrawScoutLayer(QPainter* dc);
    void DrawClippedLine(QPainter* dc, double x1, double y1, double x2, double y2, Qt::PenStyle style,
                         platform::COLORREF colour);
    void DrawCompareBadge(QPainter* dc);
    void DrawStatusIcons(QPainter* dc);
    void DrawLossyLabel(QPainter* dc, platform::COLORREF backgroundColour);
    int DrawBorder(QPainter* dc);
    void ClearBackground(QPainter* dc);
    // A display switch of the view tree: the option, or show-all, and never with hide-all; on
    // without a tree.
    bool IsDisplaySwitchOn(bool DisplayOptions::*option) const;
    // The small overlay font below 321 pixels of area width, else the normal one.
    QFont OverlayFont() const;

    // ---- members, in the order the cell keeps them ------------------------------------------
    std::unique_ptr<QImage> overlayBitmap;  // the DICOM overlay planes in the overlay colour
    AWindow* window = nullptr;              // not owned
    int frameNumber = 0;
    std::string caption;
    int layoutType = 14;
    int x = 0, y = 0, width = 0, height = 0;                      // the cell rectangle
    int imageX = 0, imageY = 0, imageWidth = 0, imageHeight = 0;  // the image area
    int borderWidth = 1;
    int titleHeight = 0;
    double titleHeightFraction = 0;
    platform::COLORREF borderColour = 0;
    platform::COLORREF titleColour = 0;
    platform::COLORREF overlayColour = 0;
    bool layoutValid = false;
    bool showKONotes = true;
    bool newPixels = false;
    CellPixelBuffer displayCache;
    AImagearea* comparePartner = nullptr;
    int compareFlags = 0;     // 1: overlay shown, 4: checkerboard
    int partnerSelector = 0;  // 1: the partner's image
    std::string partnerSopUid;
    int partnerWindowLow = 0, partnerWindowHigh = 0, partnerInvert = 0, partnerFlip = 0;
    QRect partnerSource;
    CellPixelBuffer partnerCache;

    int orderNumber = -1;  // negative until the window's order has been made

    // Without a window the cell keeps the window state and the scratch buffer itself.
    CellWindowState ownState;
    CellPixelBuffer ownScratch;

private:
    AImage* displayImage = nullptr;  // not owned

    // MakeScaledDisplayBuffer's work. Without `cache` the pixels go into the scratch buffer;
    // with it into a buffer of the memory manager that becomes the cache (nothing is copied),
    // and a failed allocation leaves its error text in `allocationError`.
    std::int64_t BuildScaledPixels(CellPixelBuffer* cache, std::string* allocationError, AImage* img,
                                   const QRect& source, const QRect& destination, bool scaleToDestination, float zoom,
                                   int bitsPerPixel, bool allowAnyShrink, int sharpenLevel);
};

// Moves the point along the line P1-P2 into the rectangle; true when it ends inside.
bool ClipPointToRect(QPoint& point, QPoint p1, QPoint p2, VostRect rect);
