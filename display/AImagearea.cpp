// The image cell: construction, layout, zoom and view rectangles, true size and the
// coordinate conversions between screen points, display pixels and image pixels.

#include "display/AImagearea.h"

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesMisc.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "model/ASeries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Lays a QImage over the cache memory without copying it, so the image must not be used after the
// buffer is freed. The row length is passed on because QImage would otherwise assume its own
// padding. An empty buffer gives a null image.
QImage CellPixelBuffer::Wrap() const
{
    if (empty() || width <= 0 || height <= 0)
        return {};
    return QImage(bits, width, height, rowBytes(), depth == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
}

// Colours are picked once, at construction: screens below 24 bits get the separate 8-bit set.
AImagearea::AImagearea()
{
    const bool deep = gDeviceScreenBits >= 24;
    borderWidth = gAImagearea_borderwidth;
    titleHeight = gAImagearea_titleheight;
    titleHeightFraction = gAImagearea_titleheightfraction;
    borderColour = deep ? gAImagearea_bordercolor : gAImagearea_bordercolor_8bit;
    titleColour = deep ? gAImagearea_titlecolor : gAImagearea_titlecolor_8bit;
    overlayColour = deep ? gAImagearea_dicomoverlaycolor : gAImagearea_dicomoverlaycolor_8bit;
}

AImagearea::~AImagearea()
{
    FreeDisplayCache();
    FreePartnerDisplayCache();
}

// Returns a new cell that the caller owns; image and window are shared pointers to the same
// objects. The pixel caches are not copied, since both destructors would then free the same
// memory. The compare partner is not carried over either.
AImagearea* AImagearea::Clone() const
{
    auto* copy = new AImagearea();
    copy->displayImage = displayImage;
    copy->layoutValid = layoutValid;
    copy->x = x;
    copy->y = y;
    copy->width = width;
    copy->height = height;
    copy->imageX = imageX;
    copy->imageY = imageY;
    copy->imageWidth = imageWidth;
    copy->imageHeight = imageHeight;
    copy->borderWidth = borderWidth;
    copy->titleHeight = titleHeight;
    copy->titleHeightFraction = titleHeightFraction;
    copy->borderColour = borderColour;
    copy->titleColour = titleColour;
    copy->layoutType = layoutType;
    copy->showKONotes = showKONotes;
    copy->frameNumber = frameNumber;
    copy->caption = caption;
    copy->window = window;
    copy->ownState = ownState;
    return copy;
}

void AImagearea::SetImage(AImage* newImage)
{
    displayImage = newImage;
}

// ---- layout -------------------------------------------------------------------------------

bool AImagearea::SetLayout(int type)
{
    // Splits the cell into title, border and image area, and returns whether the result is usable
    // as it stands. A cell 400 wide and 300 high with a border of 2 and a title of 20 gets an
    // image area of 396 by 278, starting 20 below the top.
    layoutValid = true;
    layoutType = type;
    const CellWindowState state = GetWindowState();
    int windowWidth = 0, windowHeight = 0;
    const bool hasWindow = GetWindowRectSize(windowWidth, windowHeight);
    bool invalid = !hasWindow || x < 0 || y < 0 || width < 2 || height < 2;
    // A window that reports no size yet cannot rule out a cell as too large.
    if (!invalid && windowWidth > 0 && windowHeight > 0 && (width > windowWidth || height > windowHeight))
        invalid = true;

    int t = 0;
    if (titleHeightFraction > 0)
        t = height * static_cast<int>(titleHeightFraction);
    t = std::max(t, titleHeight);
    // A title is at least as high as the border, because the image area's top edge is set by the
    // title alone.
    if (titleHeightFraction > 0 || titleHeight > 0)
        t = std::max(t, borderWidth);
    titleHeight = t;

    imageX = x;
    imageY = y + t;
    imageWidth = width - 2 * borderWidth;
    imageHeight = height - t - borderWidth;
    if (imageWidth < 2 || imageHeight < 2 || imageWidth > width || imageHeight > height)
        invalid = true;
    // An impossible layout wipes the cell's rectangle. ResetLayout cannot bring it back, since a
    // width of 0 fails the size check above; new bounds have to be set first.
    if (invalid) {
        x = y = width = height = 0;
        imageWidth = imageHeight = 0;
        layoutValid = false;
        return false;
    }
    // Milder than the case above: an image area larger than the window's inner area is cut down
    // and stays usable, but the layout is still reported as not valid.
    if (state.innerWidth > 0 && imageWidth > state.innerWidth) {
        imageWidth = state.innerWidth;
        layoutValid = false;
    }
    if (state.innerHeight > 0 && imageHeight > state.innerHeight) {
        imageHeight = state.innerHeight;
        layoutValid = false;
    }
    if (width < imageWidth) {
        width = imageWidth;
        layoutValid = false;
    }
    if (height < imageHeight) {
        height = imageHeight;
        layoutValid = false;
    }
    return layoutValid;
}

bool AImagearea::ResetLayout()
{
    return SetLayout(layoutType);
}

// ---- zoom and rectangles --------------------------------------------------------------

double AImagearea::GetFitToAreaZoom() const
{
    // Gives the largest zoom at which the whole image fits, or 0 when there is no image or no
    // area; callers use 0 as the sign that nothing can be shown. An image of 1024 by 512 in an
    // area of 512 by 512 has ratios 2 and 1, and the larger one decides: zoom 0.5.
    const AImage* img = GetImage();
    if (img == nullptr || imageWidth <= 0 || imageHeight <= 0)
        return 0;
    const double rx = static_cast<double>(img->width) / imageWidth;
    const double ry = static_cast<double>(img->height) / imageHeight;
    if (rx == 0 || ry == 0)
        return 0;
    return 1.0 / std::max(rx, ry);
}

float AImagearea::GetFitZoom() const
{
    return static_cast<float>(GetFitToAreaZoom());
}

// A stored zoom below 0.01 stands for "fit to the area", so it is replaced by the real factor
// here.
float AImagearea::GetZoom() const
{
    const float z = GetWindowState().zoom;
    return z < 0.01f ? GetFitZoom() : z;
}

// Works out which part of the image is visible (src, in display pixels) and where it lands (dst,
// relative to the image area). It needs a valid layout, and it can change the window's pan through
// StorePan. On false the outputs are untouched.
bool AImagearea::ComputeViewRects(int& srcX, int& srcY, int& srcWidth, int& srcHeight, int& dstX, int& dstY,
                                  int& dstWidth, int& dstHeight, float& zoomOut)
{
    AImage* img = GetImage();
    if (img == nullptr || GetFitToAreaZoom() == 0)
        return false;
    const int W = img->width;
    const int H = img->height;
    const CellWindowState state = GetWindowState();
    const float z = state.zoom;
    // Fit mode ignores the pan and shows the whole image, centred. With 1024 by 512 in an area of
    // 512 by 512, the target is 512 by 256 at y 128.
    if (z < 0.01f) {
        const float zoom = std::min(static_cast<float>(imageWidth) / static_cast<float>(W),
                                    static_cast<float>(imageHeight) / static_cast<float>(H));
        dstWidth = static_cast<int>(static_cast<float>(W) * zoom);
        dstHeight = static_cast<int>(static_cast<float>(H) * zoom);
        dstX = (imageWidth - dstWidth) / 2;
        dstY = (imageHeight - dstHeight) / 2;
        srcX = srcY = 0;
        srcWidth = W;
        srcHeight = H;
        zoomOut = zoom;
        return true;
    }
    float px = state.panX;
    float py = state.panY;
    // One axis of the zoomed view; returns the pan centre to store.
    const auto axis = [z](int count, int area, float pan, int& src, int& srcSize, int& dst, int& dstSize) {
        // The image's size on screen along this axis. If the area holds it, the axis is centred
        // and the pan is handed back unchanged; otherwise the area is filled and the pan is held
        // where no empty strip appears.
        const float h = z * static_cast<float>(count);
        if (static_cast<float>(area) >= h) {
            dstSize = static_cast<int>(h);
            dst = (area - dstSize) / 2;
            src = 0;
            srcSize = count;
        } else {
            dstSize = area;
            dst = 0;
            srcSize = static_cast<int>(static_cast<float>(area) / z);
            const float half = static_cast<float>(dstSize / 2);
            // With 1000 pixels at zoom 2 in an area of 400, 200 pixels are visible and half is
            // 200. A pan of 50 is moved to 100 with src 0, a pan of 990 to 900 with src 800, and a
            // pan of 500 stays, with src 400.
            if (half > z * pan) {
                pan = half / z;
                src = 0;
            } else if (z * pan > h - half) {
                pan = (h - half) / z;
                src = count - srcSize;
            } else {
                src = static_cast<int>(pan) - srcSize / 2;
            }
        }
        // The sizes above are truncated to whole pixels, so the source range is held inside the
        // image once more before it is used for reading.
        src = std::max(src, 0);
        srcSize = std::min(srcSize, count);
        src = std::min(src, count - srcSize);
        return pan;
    };
    const float newX = axis(W, imageWidth, px, srcX, srcWidth, dstX, dstWidth);
    const float newY = axis(H, imageHeight, py, srcY, srcHeight, dstY, dstHeight);
    // Stores the pan only if an edge moved it, so the next scroll starts from the visible position
    // and not from one beyond the edge.
    if (newX != px || newY != py)
        StorePan(newX, newY);
    zoomOut = z;
    return true;
}

// Compares whole pixels: an image 512.7 wide on screen does not count as wider than an area of
// 512, so a fraction of a pixel causes no scrolling.
bool AImagearea::IsWiderThanArea() const
{
    const AImage* img = GetImage();
    return img != nullptr && imageWidth < static_cast<int>(GetZoom() * static_cast<float>(img->width));
}

bool AImagearea::IsTallerThanArea() const
{
    const AImage* img = GetImage();
    return img != nullptr && imageHeight < static_cast<int>(GetZoom() * static_cast<float>(img->height));
}

bool AImagearea::NeedsScrolling() const
{
    return IsWiderThanArea() || IsTallerThanArea();
}

namespace {

// Zoom at which the image appears in its physical size on the monitor containing the cell's
// corner. It returns 0 when that cannot be told, and SetZoom with 0 means fit to the area.
float TrueSizeZoomFor(double firstSpacing, double secondSpacing, QPoint corner)
{
    // One zoom serves both axes, so pixels that are not square within 0.01 have no true size.
    if (firstSpacing == 0 || secondSpacing == 0 || std::fabs(firstSpacing - secondSpacing) > 0.01)
        return 0;
    if (gDataFromINI == nullptr)
        return 0;
    for (const CDataFromINI::CMonitorDimensions& monitor : gDataFromINI->MonitorDimensions) {
        const CDataFromINI::Rect& r = monitor.screenRect;
        if (r.IsEmpty())
            continue;
        // Right and bottom edges are exclusive, so a corner on the seam between two monitors
        // belongs to one of them only.
        if (corner.x() < r.left || corner.x() >= r.right || corner.y() < r.top || corner.y() >= r.bottom)
            continue;
        if (monitor.physicalWidth <= 0 || monitor.physicalHeight <= 0)
            continue;
        // Size of one screen pixel, in the unit of the spacing. A monitor 400 wide with 2000
        // pixels has 0.2 per pixel; a spacing of 0.5 then needs zoom 2.5.
        const double pixelWidth = monitor.physicalWidth / static_cast<double>(r.right - r.left);
        return static_cast<float>(firstSpacing / pixelWidth);
    }
    return 0;
}

}  // namespace

// Uses the spacing from the file; the calibrated variant below differs only in the spacing it
// passes on.
float AImagearea::GetTrueSizeZoom() const
{
    const AImage* img = GetImage();
    if (img == nullptr)
        return 0;
    return TrueSizeZoomFor(img->fileXSpacing, img->fileYSpacing, GetCellCornerOnScreen());
}

float AImagearea::GetCalibratedTrueSizeZoom() const
{
    const AImage* img = GetImage();
    if (img == nullptr)
        return 0;
    return TrueSizeZoomFor(img->calibratedXSpacing, img->calibratedYSpacing, GetCellCornerOnScreen());
}

// ---- coordinates ----------------------------------------------------------------------

void AImagearea::ImagePixelToDisplayPixel(int flip, int w, int h, int& px, int& py)
{
    // The quarter turn (4) comes first, then the mirrors (2 vertical, 1 horizontal). w and h are
    // the displayed size, after the turn. With flip 4 and w 100, image pixel (10, 20) goes to (79,
    // 10).
    if (flip & 4) {
        const int nx = w - 1 - py;
        py = px;
        px = nx;
    }
    if (flip & 2)
        py = h - 1 - py;
    if (flip & 1)
        px = w - 1 - px;
}

// Undoes the steps in reverse order, mirrors before the turn; any other order would give wrong
// pixels when both are set. With flip 4 and w 100, (79, 10) goes back to (10, 20).
void AImagearea::DisplayPixelToImagePixel(int flip, int w, int h, int& px, int& py)
{
    if (flip & 2)
        py = h - 1 - py;
    if (flip & 1)
        px = w - 1 - px;
    if (flip & 4) {
        const int nx = py;
        py = w - 1 - px;
        px = nx;
    }
}

void AImagearea::ImagePixelToDisplayPixel(int& px, int& py) const
{
    const AImage* img = GetImage();
    if (img != nullptr)
        ImagePixelToDisplayPixel(img->GetEffectiveFlip(), img->width, img->height, px, py);
}

void AImagearea::DisplayPixelToImagePixel(int& px, int& py) const
{
    const AImage* img = GetImage();
    if (img != nullptr)
        DisplayPixelToImagePixel(img->GetEffectiveFlip(), img->width, img->height, px, py);
}

// Calculates from the current zoom and pan, not from the last rendering, and leaves flips in
// place: the result is a display pixel. True means the point lies in the image area, edges
// included; in the margins beside the image the coordinates can still be negative or beyond its
// size.
bool AImagearea::ViewPoint2ImagePoint(QPoint viewPoint, QPoint& imagePoint) const
{
    try {
        const AImage* img = GetImage();
        const double fit = GetFitToAreaZoom();
        if (window == nullptr || img == nullptr || fit == 0) {
            imagePoint = QPoint(-1, -1);
            return false;
        }
        const CellWindowState state = GetWindowState();
        const int W = img->width;
        const int H = img->height;
        double zoom = 0;
        int marginX = 0, marginY = 0, originX = 0, originY = 0;
        if (state.zoom < 0.01f) {
            zoom = fit;
            marginX = CUtilities::RoundHalfAway((imageWidth - CUtilities::RoundHalfAway(W * zoom)) * 0.5);
            marginY = CUtilities::RoundHalfAway((imageHeight - CUtilities::RoundHalfAway(H * zoom)) * 0.5);
        } else {
            zoom = state.zoom;
            // The margin is negative where the image is larger than the area. At zoom 2, a width
            // of 1000 in an area of 400 gives -800; with pan 500 the area's middle, 200, maps to
            // (200 + 800) / 2 = 500, which is the pan centre.
            marginX = CUtilities::RoundHalfAway((imageWidth - CUtilities::RoundHalfAway(zoom * W)) * 0.5);
            marginY = CUtilities::RoundHalfAway((imageHeight - CUtilities::RoundHalfAway(zoom * H)) * 0.5);
            // On an axis where the image fits it is drawn centred whatever the pan centre says
            // (a pan left over from a larger zoom), so the pan only counts where it scrolls.
            if (imageWidth < zoom * W)
                originX = CUtilities::RoundHalfAway(state.panX - W * 0.5);
            if (imageHeight < zoom * H)
                originY = CUtilities::RoundHalfAway(state.panY - H * 0.5);
        }
        imagePoint.setX(CUtilities::RoundHalfAway((viewPoint.x() - imageX - marginX) / zoom + originX));
        imagePoint.setY(CUtilities::RoundHalfAway((viewPoint.y() - imageY - marginY) / zoom + originY));
        return viewPoint.x() >= imageX && viewPoint.x() <= imageX + imageWidth && viewPoint.y() >= imageY &&
               viewPoint.y() <= imageY + imageHeight;
    } catch (...) {
        VQ_LOG_TEXT(LOG_INFORMATION,
                    "\nException in bool AImagearea::ViewPoint2ImagePoint(CPoint viewPoint, CPoint &imagePoint)");
        imagePoint = QPoint(-1, -1);
        return false;
    }
}

// Places a display pixel on the screen with the mapping stored in the image. The result says
// whether screenPoint was set, inside whether it lies within the cell.
bool AImagearea::ImagePointToScreen(int px, int py, QPoint& screenPoint, bool& inside) const
{
    inside = false;
    const AImage* img = GetImage();
    if (img == nullptr)
        return false;
    const AImage::RenderMapping& m = img->renderMapping;
    if (m.cellWidth == 0 || m.cellHeight == 0)
        return false;
    // With screen origin 100, zoom 2 and source origin 50, pixel 60 lands at 100 - 100 + 120 =
    // 120.
    const int sx = CUtilities::RoundHalfAway(m.screenOriginX - static_cast<double>(m.zoom) * m.sourceOriginX +
                                             static_cast<double>(m.zoom) * px);
    const int sy = CUtilities::RoundHalfAway(m.screenOriginY - static_cast<double>(m.zoom) * m.sourceOriginY +
                                             static_cast<double>(m.zoom) * py);
    screenPoint = QPoint(sx, sy);
    inside = sx >= m.cellOriginX && sx <= m.cellOriginX + m.cellWidth && sy >= m.cellOriginY &&
             sy <= m.cellOriginY + m.cellHeight;
    return true;
}

// Reverses ImagePointToScreen and also undoes the flips. A point outside the image area returns
// false but still fills both outputs; with no window, image or zoom they stay untouched.
bool AImagearea::ScreenPointToImagePixel(QPoint screenPoint, QPoint& displayPixel, QPoint& imagePixel) const
{
    const AImage* img = GetImage();
    if (window == nullptr || img == nullptr)
        return false;
    const AImage::RenderMapping& m = img->renderMapping;
    if (m.zoom == 0)
        return false;
    const bool inside = screenPoint.x() >= imageX && screenPoint.x() <= imageX + imageWidth &&
                        screenPoint.y() >= imageY && screenPoint.y() <= imageY + imageHeight;
    int dx =
        CUtilities::RoundHalfAway((screenPoint.x() - m.screenOriginX) / static_cast<double>(m.zoom) + m.sourceOriginX);
    int dy =
        CUtilities::RoundHalfAway((screenPoint.y() - m.screenOriginY) / static_cast<double>(m.zoom) + m.sourceOriginY);
    // Kept before the flips are undone, because the conversion below changes dx and dy in place.
    displayPixel = QPoint(dx, dy);
    DisplayPixelToImagePixel(dx, dy);
    imagePixel = QPoint(dx, dy);
    return inside;
}

namespace {

// Sorts the corners: a mirror or quarter turn can swap left with right or top with bottom.
VostRect Normalised(int l, int t, int r, int b)
{
    return VostRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace

// Converts two opposite corners, which is enough since flips and quarter turns keep the sides
// parallel to the axes. True needs both corners inside the cell; with only one inside, the
// rectangle is still filled in.
bool AImagearea::ImageRectToScreenRect(const VostRect& imageRect, VostRect& screenRect) const
{
    int x1 = imageRect.left, y1 = imageRect.top, x2 = imageRect.right, y2 = imageRect.bottom;
    ImagePixelToDisplayPixel(x1, y1);
    ImagePixelToDisplayPixel(x2, y2);
    QPoint a, b;
    bool insideA = false, insideB = false;
    ImagePointToScreen(x1, y1, a, insideA);
    ImagePointToScreen(x2, y2, b, insideB);
    screenRect = Normalised(a.x(), a.y(), b.x(), b.y());
    return insideA && insideB;
}

// Without a usable mapping the corners keep their default of 0, so look at the result before using
// imageRect.
bool AImagearea::ScreenRectToImageRect(const VostRect& screenRect, VostRect& imageRect) const
{
    QPoint da, db, ia, ib;
    const bool insideA = ScreenPointToImagePixel(QPoint(screenRect.left, screenRect.top), da, ia);
    const bool insideB = ScreenPointToImagePixel(QPoint(screenRect.right, screenRect.bottom), db, ib);
    imageRect = Normalised(ia.x(), ia.y(), ib.x(), ib.y());
    return insideA && insideB;
}

namespace {

// number * numerator / denominator, rounded: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4. A zero
// denominator gives -1.
int ClipMulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Multiplied in 64 bits, since the product of two coordinates can exceed an int.
    const long long product = static_cast<long long>(number) * numerator;
    // Rounds half away from zero, as the system's MulDiv does.
    const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    const long long adjusted = (product < 0) == (denominator < 0) ? product + (denominator < 0 ? -half : half)
                                                                  : product - (denominator < 0 ? -half : half);
    return static_cast<int>(adjusted / denominator);
}

}  // namespace

// Slides a point along the line through p1 and p2 until it meets the rectangle. It returns false
// if the point still lies outside, as when the line misses the rectangle.
bool ClipPointToRect(QPoint& point, QPoint p1, QPoint p2, VostRect rect)
{
    rect = Normalised(rect.left, rect.top, rect.right, rect.bottom);
    const int dx = p2.x() - p1.x();
    const int dy = p2.y() - p1.y();
    // A vertical line cannot be moved sideways and would divide by zero, so only its y is clipped.
    if (dx != 0) {
        if (point.x() < rect.left) {
            point = QPoint(rect.left, p1.y() + ClipMulDiv(rect.left - p1.x(), dy, dx));
        } else if (point.x() >= rect.right) {
            // The right edge is exclusive, so the last column inside is used. On the line from (0,
            // 0) to (200, 100) with a rectangle 100 wide and high, the point (200, 100) moves to
            // (99, 50).
            const int edge = rect.right - 1;
            point = QPoint(edge, p1.y() + ClipMulDiv(edge - p1.x(), dy, dx));
        }
    }
    if (dy != 0) {
        if (point.y() < rect.top) {
            point = QPoint(p1.x() + ClipMulDiv(rect.top - p1.y(), dx, dy), rect.top);
        } else if (point.y() >= rect.bottom) {
            const int edge = rect.bottom - 1;
            point = QPoint(p1.x() + ClipMulDiv(edge - p1.y(), dx, dy), edge);
        }
    }
    // The y step may have pushed x out again, so both axes are tested at the end.
    return point.x() >= rect.left && point.x() < rect.right && point.y() >= rect.top && point.y() < rect.bottom;
}

// ---- compare partner ----------------------------------------------------------------------

void AImagearea::SetComparePartner(AImagearea* partner, int flags, int selector)
{
    // Remembers the partner and decides whether its cached pixels still match what it shows. The
    // partner is only pointed to, not owned.
    comparePartner = partner;
    compareFlags = flags;
    partnerSelector = selector;
    AImage* partnerImage = partner != nullptr ? partner->GetImage() : nullptr;
    if (partnerImage == nullptr) {
        FreePartnerDisplayCache();
        partnerSopUid.clear();
        partnerWindowLow = partnerWindowHigh = partnerInvert = partnerFlip = 0;
        partnerSource = QRect();
        return;
    }
    // The visible part depends on the partner's image area, so its layout is renewed before the
    // rectangles are computed.
    partner->ResetWindowLayout();
    QRect source;
    int sx = 0, sy = 0, sw = 0, sh = 0, dx = 0, dy = 0, dw = 0, dh = 0;
    float z = 0;
    if (partner->ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z))
        source = QRect(sx, sy, sw, sh);
    const ASeries* series = partnerImage->parentSeries;
    const int low = series != nullptr ? series->WindowLow : 0;
    const int high = series != nullptr ? series->WindowHigh : 0;
    const int invert = series != nullptr ? series->InvertState : 0;
    const int flip = partnerImage->GetEffectiveFlip();
    // The cache survives only if image, window values, inversion, flip and visible part are all
    // unchanged; moving just the upper window value from 200 to 300 discards it.
    if (partnerImage->ImageSopUID == partnerSopUid && low == partnerWindowLow && high == partnerWindowHigh &&
        invert == partnerInvert && flip == partnerFlip && source == partnerSource)
        return;
    FreePartnerDisplayCache();
    partnerSopUid = partnerImage->ImageSopUID;
    partnerWindowLow = low;
    partnerWindowHigh = high;
    partnerInvert = invert;
    partnerFlip = flip;
    partnerSource = source;
}

// ---- caches -------------------------------------------------------------------------------

namespace {

void FreeCache(CellPixelBuffer& cache)
{
    if (cache.bits != nullptr) {
        // An unknown size is stored as -1, which would turn into a huge number when made unsigned.
        std::uint64_t size = cache.size > 0 ? static_cast<std::uint64_t>(cache.size) : 0;
        // The buffer goes back to the memory manager when there is one, with its size, and to the
        // C heap otherwise; whoever fills a cache has to allocate the same way.
        if (CMemoryManager::GetInstance() != nullptr)
            CMemoryManager::FreeBuffer(cache.bits, size);
        else
            std::free(cache.bits);
    }
    // Resetting the pointer lets the cache be freed repeatedly, as happens when the destructor
    // follows an earlier release.
    cache.bits = nullptr;
    cache.size = -1;
    cache.width = cache.height = 0;
}

}  // namespace

void AImagearea::FreeDisplayCache()
{
    FreeCache(displayCache);
}

void AImagearea::FreePartnerDisplayCache()
{
    FreeCache(partnerCache);
}
