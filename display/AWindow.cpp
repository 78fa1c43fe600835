// The series window: construction, tree access, geometry and page layout, navigation, zoom and
// pan, captions, the overlay lens rules and the copies.

#include "display/AWindow.h"

#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/MultiMonitorGroups.h"
#include "display/ScoutLinks.h"
#include "display/ViewDrawing.h"
#include "foundation/AFunction.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "display/ImageFrameHost.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Manages one series window: it holds the image cells of a series, lays a page of them out in a
// grid, moves through the pages, keeps zoom and pan, words the title captions and handles the
// overlay lens shared with a second series. The state that ties this together is firstVisible and
// cellsPerPage: layout sets the page size, navigation moves its start, and hit tests and captions
// read both. A window reaches screen and frame only through its viewer, so these lookups give null
// until it is added to one. UpdateGeometry has to succeed before cells can be placed.
const char* CineModeName(int mode)
{
    switch (mode) {
    case 0: return "Forward";
    case 1: return "Reverse";
    case 2: return "Forward cycle";
    case 3: return "Reverse cycle";
    default: return "";
    }
}

AWindow::AWindow()
{
    const bool eightBit = ViewDrawing::UsesEightBitColours();
    borderWidth = gAWindow_borderwidth;
    borderColor = eightBit ? gAWindow_bordercolor_8bit : gAWindow_bordercolor;
    titleHeight = configuredTitleHeight = gAWindow_titleheight;
    titleHeightFraction = gAWindow_titleheightfraction;
    titleColor = eightBit ? gAWindow_titlecolor_8bit : gAWindow_titlecolor;
    titleGradColor = eightBit ? gAWindow_titlegradcolor_8bit : gAWindow_titlegradcolor;
    titleFocusColor = eightBit ? gAWindow_titlefocuscolor_8bit : gAWindow_titlefocuscolor;
    // The frame rate comes from the settings when they are loaded, otherwise it starts at 25.
    cineRate = gDataFromINI != nullptr ? gDataFromINI->CineDefaultFrameRate.load() : 25.0;
    for (auto& ring : frameTimes)
        ring.Init(50);
}

AWindow::~AWindow()
{
    // A destructor must not let an exception out, because that would end the program, so anything
    // thrown during the clean-up is logged and dropped. The steps after the throwing one are then
    // skipped.
    try {
        MultiMonitorSeries::WindowDestroyed(this);
        for (auto& ring : frameTimes)
            ring.Free();
        // Every record that points at the window goes, whatever its study's link type (a cloned
        // series is linked directly, without one).
        AScoutLines::WindowDestroyed(this);
        CImageFrameHost* frame = GetFrame();
        // The frame keeps a plain pointer to the window its zoom slider serves. It is cleared here
        // so that it does not outlive the window.
        if (frame != nullptr && frame->zoomSliderWindow == this)
            frame->zoomSliderWindow = nullptr;
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in AWindow::~AWindow()");
    }
}

// ---- tree access ----------------------------------------------------------------------------------

AScreen* AWindow::GetScreen() const
{
    return viewer != nullptr ? viewer->screen : nullptr;
}

CImageFrameHost* AWindow::GetFrame() const
{
    const AScreen* screen = GetScreen();
    return screen != nullptr ? screen->frame : nullptr;
}

QImage* AWindow::GetFrameDC() const
{
    const AScreen* screen = GetScreen();
    return screen != nullptr ? screen->GetFrameDC() : nullptr;
}

QImage* AWindow::GetBufferDC() const
{
    const AScreen* screen = GetScreen();
    return screen != nullptr ? screen->GetBufferDC() : nullptr;
}

// ---- cells ----------------------------------------------------------------------------------------

AImagearea* AWindow::GetActiveImagearea() const
{
    // An index outside the cells gives null here, which is normal for an empty window, whereas
    // GetImagearea and GetCurrentImagearea throw for it.
    if (firstVisible < 0 || firstVisible >= GetCellCount())
        return nullptr;
    return cells[static_cast<std::size_t>(firstVisible)].get();
}

AImagearea* AWindow::GetCurrentImagearea() const
{
    return GetImagearea(currentIndex);
}

AImagearea* AWindow::GetImagearea(int index) const
{
    if (index < 0 || index >= GetCellCount())
        throw std::out_of_range("AWindow: cell index outside the cells");
    return cells[static_cast<std::size_t>(index)].get();
}

AImagearea* AWindow::AddImagearea(std::unique_ptr<AImagearea> cell)
{
    // The cell finds its window through this pointer, so it is set before the cell joins the list.
    // The cell must not be null.
    cell->window = this;
    cells.push_back(std::move(cell));
    return cells.back().get();
}

int AWindow::VisibleEnd() const
{
    // One past the last visible cell: with 10 cells, firstVisible 8 and 4 cells per page this is
    // 10, so a last page may be partly filled.
    return std::min(GetCellCount(), firstVisible + std::max(cellsPerPage, 0));
}

bool AWindow::IsActiveImageMultiFrame() const
{
    const AImagearea* cell = GetActiveImagearea();
    return cell != nullptr && cell->GetImage() != nullptr && cell->GetImage()->numberOfFrames > 1;
}

bool AWindow::IsActiveImageCTLocalizer() const
{
    const AImagearea* cell = GetActiveImagearea();
    return cell != nullptr && cell->GetImage() != nullptr && cell->GetImage()->isCT != 0 &&
           cell->GetImage()->isLocalizer != 0;
}

bool AWindow::AreImagesCached(int first, int last) const
{
    const int count = GetCellCount();
    if (first > last)
        std::swap(first, last);
    // The pair 0, 0 stands for the whole series and not for the first cell alone.
    if (first == 0 && last == 0) {
        first = 0;
        last = count - 1;
    }
    // Bounds outside the series are pulled to its ends: with 10 cells, the range 20 to 5 is first
    // swapped and then becomes 5 to 9. Without cells the loop does not run and the answer is true.
    if (first < 0 || first >= count)
        first = 0;
    if (last < 0 || last >= count)
        last = count - 1;
    for (int i = first; i <= last; ++i)
        if (!cells[static_cast<std::size_t>(i)]->HasDisplayCache())
            return false;
    return true;
}

bool AWindow::IsActiveWindow() const
{
    const AScreen* screen = GetScreen();
    // Active means first on the page at both levels, the screen's page-start viewer and that
    // viewer's page-start window. AViewer::IsFocused goes by the screen's selected index instead,
    // so the two can disagree.
    if (screen == nullptr || screen->pageStart < 0 || screen->pageStart >= screen->GetViewerCount())
        return false;
    if (screen->viewers[static_cast<std::size_t>(screen->pageStart)].get() != viewer)
        return false;
    if (viewer->pageStart < 0 || viewer->pageStart >= viewer->GetWindowCount())
        return false;
    return viewer->windows[static_cast<std::size_t>(viewer->pageStart)].get() == this;
}

int AWindow::HitTestScrollBar(const QPoint& point) const
{
    // The windows draw no scroll bar of their own; their border is the zone that sizes them.
    const QRect outer(x, y, width + 1, height + 1);
    // The extra 1 in the outer rectangle makes the right and bottom edges count as inside, as they
    // do in HitTestImagearea. Only points between the outer and inner rectangles go on to the
    // border code.
    if (!outer.contains(point) || InnerRect().contains(point))
        return 0;
    return AScreen::BorderCornerCode(outer, point, std::max(2 * borderWidth, 8));
}

AImagearea* AWindow::HitTestImagearea(int px, int py, int& index, int& offImage, int& aboveImage) const
{
    index = 0;
    offImage = 0;
    aboveImage = 0;
    // A window without cells, with an inner area below 10 pixels or without a usable grid has
    // nothing to hit, and index 0 is reported along with null.
    if (cells.empty() || firstVisible < 0 || firstVisible >= GetCellCount() || innerWidth < 10 || innerHeight < 10 ||
        columns < 1 || rows < 1)
        return nullptr;
    if (px < x || px > x + width || py < y || py > y + height)
        return nullptr;
    const int end = std::min(GetCellCount(), firstVisible + columns * rows);
    for (int i = firstVisible; i < end; ++i) {
        const AImagearea* cell = cells[static_cast<std::size_t>(i)].get();
        if (px < cell->x || px > cell->x + cell->width || py < cell->y || py > cell->y + cell->height)
            continue;
        index = i;
        const bool inImage = px >= cell->imageX && px <= cell->imageX + cell->imageWidth && py >= cell->imageY &&
                             py <= cell->imageY + cell->imageHeight;
        // A cell can be larger than the picture in it. A point beside the picture still returns
        // the cell but sets offImage, and aboveImage is set as well when the point is higher than
        // the picture's top.
        offImage = inImage ? 0 : 1;
        aboveImage = !inImage && py < cell->imageY ? 1 : 0;
        return cells[static_cast<std::size_t>(i)].get();
    }
    return nullptr;
}

// ---- geometry and layout ----------------------------------------------------------------------------

bool AWindow::UpdateGeometry()
{
    // An unusable size clears the outer rectangle and the inner size, so that no stale area is
    // left behind for drawing or hit tests.
    const auto invalidate = [this] {
        x = y = width = height = 0;
        innerWidth = innerHeight = 0;
        geometryValid = 0;
        return false;
    };
    geometryValid = 1;
    if (viewer == nullptr || x < 0 || y < 0 || width < 2 || height < 2)
        return invalidate();
    // A window larger than its viewer is cut to the viewer's size and reported as invalid. The
    // title and inner area are not recomputed in this call.
    if (width > viewer->outerWidth || height > viewer->outerHeight) {
        width = viewer->outerWidth;
        height = viewer->outerHeight;
        geometryValid = 0;
        return false;
    }
    int t = titleHeightFraction > 0 ? static_cast<int>(titleHeightFraction) * height : 0;
    t = std::max(t, configuredTitleHeight);
    // When a title is configured it is at least as tall as the border, because it takes the place
    // of the top border.
    if (titleHeightFraction > 0 || configuredTitleHeight > 0)
        t = std::max(t, borderWidth);
    titleHeight = t;
    innerLeft = x + borderWidth;
    innerTop = y + t;
    innerWidth = width - 2 * borderWidth;
    // The title replaces the top border, so only the bottom border is subtracted beside it. With a
    // 400 by 300 window at 100, 50, a border of 3 and a title of 20, the inner area starts at 103,
    // 70 and measures 394 by 277.
    innerHeight = height - t - borderWidth;
    if (innerWidth < 2 || innerHeight < 2 || innerWidth > width || innerHeight > height)
        return invalidate();
    // The inner area is cut to the viewer's inner size so that it stays usable, but the result is
    // still false, which tells the caller that the rectangle did not fit.
    if (innerWidth > viewer->innerWidth || innerHeight > viewer->innerHeight) {
        innerWidth = std::min(innerWidth, viewer->innerWidth);
        innerHeight = std::min(innerHeight, viewer->innerHeight);
        geometryValid = 0;
    }
    if (width < innerWidth || height < innerHeight) {
        width = std::max(width, innerWidth);
        height = std::max(height, innerHeight);
        geometryValid = 0;
    }
    return geometryValid != 0;
}

bool AWindow::ApplyLayout(int type, int a, int b, int c)
{
    geometryValid = 1;
    // The window starts from one cell per page, and the real grid is stored only at the end. Each
    // early return below therefore leaves a consistent one by one layout instead of a half-applied
    // one.
    columns = rows = cellsPerPage = 1;
    layoutType = type;
    if (!UpdateGeometry())
        return false;
    const int count = GetCellCount();
    // With no cells, or a page start outside them, the geometry alone is enough and the layout
    // counts as done.
    if (count == 0 || firstVisible < 0 || firstVisible >= count)
        return true;
    const AFunction grid;
    const int W = innerWidth;
    const int H = innerHeight;
    int newColumns = 1;
    int newRows = 1;
    int perPage = 1;
    switch (type) {
    // A single cell fills the inner area, and the page start stays where it is, so the image being
    // looked at remains in view.
    case 2:
    case 9: {
        AImagearea* cell = cells[static_cast<std::size_t>(firstVisible)].get();
        cell->x = innerLeft;
        cell->y = innerTop;
        cell->width = W;
        cell->height = H;
        columns = rows = cellsPerPage = 1;
        return geometryValid != 0;
    }
    case 3:
        if (!grid.FitGrid(2, W, H, newColumns, newRows))
            return true;
        perPage = 2;
        break;
    case 5:
        if (a < 1 || b < 1)
            return false;
        newColumns = a;
        newRows = b;
        perPage = c >= 1 ? c : a * b;
        // The page start is moved back to a multiple of the page size, so pages keep fixed limits.
        // With 2 by 2 cells and firstVisible 7 this gives 7 / 4 * 4 = 4.
        firstVisible = firstVisible / perPage * perPage;
        break;
    case 6:
        newColumns = a;
        // Here the caller fixes the columns and the rows follow from the inner area; type 7 does
        // the reverse. A positive c overrides the page size in both, otherwise the full grid is
        // the page.
        newRows = grid.GridRowsForCells(a, W, H);
        if (newRows < 1)
            return true;
        perPage = c >= 1 ? c : newRows * a;
        break;
    case 7:
        newRows = b;
        newColumns = grid.GridColumnsForCells(b, W, H);
        if (newColumns < 1)
            return true;
        perPage = c >= 1 ? c : newColumns * b;
        break;
    case 8:
        // The caller gives only the number of cells, and FitGrid chooses columns and rows for it.
        if (!grid.FitGrid(c, W, H, newColumns, newRows))
            return true;
        perPage = c;
        break;
    default:
        if (!grid.FitGrid(count, W, H, newColumns, newRows))
            return true;
        perPage = count;
        // All cells share one page, so the page has to start at the first cell.
        firstVisible = 0;
        break;
    }
    int cellWidth = 0;
    int cellHeight = 0;
    if (!grid.GetCellSize(newColumns, newRows, W, H, cellWidth, cellHeight))
        return true;
    // Only cells of the current page get a rectangle, counted from the page start. Cells on other
    // pages keep their old ones until a layout reaches them.
    for (int i = firstVisible; i < count && i - firstVisible < perPage; ++i) {
        int cx = 0;
        int cy = 0;
        if (!grid.GetCellOrigin(i - firstVisible, newColumns, newRows, W, H, cx, cy))
            return true;
        AImagearea* cell = cells[static_cast<std::size_t>(i)].get();
        cell->x = innerLeft + cx;
        cell->y = innerTop + cy;
        cell->width = cellWidth;
        cell->height = cellHeight;
    }
    // The grid is stored once every cell of the page has its place.
    columns = newColumns;
    rows = newRows;
    cellsPerPage = perPage;
    return geometryValid != 0;
}

bool AWindow::SetLayout(int type, int a, int b, int c, int cellRelayout)
{
    // This has to be evaluated before ApplyLayout, which overwrites the stored type and grid.
    const bool changed = !(type == layoutType && a == columns && b == rows);
    bool result = ApplyLayout(type, a, b, c);
    if (result && cellRelayout != 0) {
        for (int i = firstVisible; i >= 0 && i < VisibleEnd(); ++i)
            if (!cells[static_cast<std::size_t>(i)]->ResetLayout())
                result = false;
    }
    CImageFrameHost* frame = GetFrame();
    const AScreen* screen = GetScreen();
    // The zoom slider is shown only for a real change of layout, and neither with the magnifier on
    // nor for an offscreen screen.
    if (changed && frame != nullptr && screen != nullptr && !screen->magnifierOn && !screen->IsOffscreen())
        frame->ShowZoomSlider(this);
    return result;
}

bool AWindow::ResetLayout(int cellRelayout)
{
    // The stored values are passed as copies, which matters because ApplyLayout resets the fields
    // to 1 before it reads its arguments. Since nothing differs from the stored layout, the zoom
    // slider is not shown. The cells are reset below even when this call fails.
    bool result = SetLayout(layoutType, columns, rows, cellsPerPage, 0);
    if (cellRelayout != 0) {
        for (int i = firstVisible; i >= 0 && i < VisibleEnd(); ++i)
            if (!cells[static_cast<std::size_t>(i)]->ResetLayout())
                result = false;
    }
    return result;
}

// ---- navigation -------------------------------------------------------------------------------------

bool AWindow::NextPage()
{
    if (splitOverMonitors) {
        // A series spread over several monitors is not moved here. The wish is left in
        // pendingMove, as -2 for next, -3 for previous or as the index from GoToImage, and true
        // means only that it was noted.
        pendingMove = -2;
        return true;
    }
    const int f = firstVisible;
    if (f < 0)
        return false;
    int next = f + cellsPerPage;
    // Paging wraps around: 10 cells with 4 per page go 0, 4, 8 and back to 0. With a single page
    // the start does not change and the result is false.
    if (next >= GetCellCount())
        next = 0;
    firstVisible = currentIndex = next;
    return next != f;
}

bool AWindow::PreviousPage()
{
    if (splitOverMonitors) {
        pendingMove = -3;
        return true;
    }
    const int f = firstVisible;
    if (f < 0)
        return false;
    const int n = GetCellCount();
    const int p = std::max(cellsPerPage, 1);
    int previous = f - p;
    // Going back from the first page leads to the last one, which may be short: 10 cells with 4
    // per page give 10 - 2 = 8, while 8 cells give 8 - 4 = 4.
    if (previous < 0)
        previous = n % p == 0 ? n - p : n - n % p;
    // Without cells the value above is negative, and this brings it back to 0.
    previous = std::max(previous, 0);
    firstVisible = currentIndex = previous;
    return previous != f;
}

bool AWindow::GoToImage(int index)
{
    if (splitOverMonitors) {
        pendingMove = index;
        return true;
    }
    const int f = firstVisible;
    if (f < 0)
        return false;
    // An index outside the series goes to the first image. The chosen image becomes the first on
    // the page, even when it is not at a multiple of the page size.
    if (index < 0 || index >= GetCellCount())
        index = 0;
    firstVisible = currentIndex = index;
    return index != f;
}

// ---- zoom and pan -----------------------------------------------------------------------------------

bool AWindow::SetZoom(float factor)
{
    // Factors below 0.01, including zero and negative ones, clear the window's zoom. The pan
    // becomes negative too, which SetPan reads as a request for the centre.
    if (factor < 0.01f) {
        zoom = 0;
        panX = panY = -1;
    } else {
        zoom = factor;
    }
    CImageFrameHost* frame = GetFrame();
    const AScreen* screen = GetScreen();
    if (frame != nullptr && screen != nullptr && screen->tree != nullptr) {
        const DisplayOptions& options = screen->tree->options;
        // The slider is refreshed only while the display options let it be seen; hiding all texts
        // wins over the other two.
        if ((options.zoomSlider || options.showAllTexts) && !options.hideAllTexts)
            frame->RefreshZoomSlider();
    }
    return true;
}

bool AWindow::SetPan(float px, float py)
{
    const AImagearea* cell = GetActiveImagearea();
    if (cell == nullptr || cell->GetImage() == nullptr)
        return false;
    const AImage* image = cell->GetImage();
    const float imageColumns = static_cast<float>(image->width);
    const float imageRows = static_cast<float>(image->height);
    const float halfColumns = static_cast<float>(image->width / 2);
    const float halfRows = static_cast<float>(image->height / 2);
    // Pan is a position in image pixels. A negative value means the centre and a large one stops
    // at the image edge: for an image 512 wide, 600 becomes 512 and -1 becomes 256.
    panX = px < 0 ? halfColumns : std::min(px, imageColumns);
    panY = py < 0 ? halfRows : std::min(py, imageRows);
    // A picture that fits its area in one direction has nothing to pan there, so that direction
    // returns to the centre whatever was asked for.
    if (!cell->IsWiderThanArea())
        panX = halfColumns;
    if (!cell->IsTallerThanArea())
        panY = halfRows;
    return true;
}

bool AWindow::PanBy(int dx, int dy)
{
    const AImagearea* cell = GetActiveImagearea();
    if (cell == nullptr)
        return false;
    const float cellZoom = cell->GetZoom();
    // The zoom is a divisor below, so zero or less ends the call.
    if (cellZoom <= 0)
        return false;
    // The distance arrives in screen pixels and is divided by the zoom to give image pixels: 30
    // pixels at zoom 2 move the image by 15. SetPan then applies the limits.
    return SetPan(panX + static_cast<float>(dx) / cellZoom, panY + static_cast<float>(dy) / cellZoom);
}

bool AWindow::ValidateZoomPan()
{
    const AImagearea* cell = GetActiveImagearea();
    if (cell == nullptr || cell->GetImage() == nullptr)
        return false;
    if (zoom < 0.01f) {
        // With no zoom set, any negative pan will do, since SetPan turns it into the centre.
        panX = panY = -10000;
        zoom = 0;
        return true;
    }
    const AImage* image = cell->GetImage();
    // Passing the stored pan through SetPan again brings it within the limits of the image now
    // shown. Images under 10 pixels in either direction keep their pan.
    if (image->width >= 10 && image->height >= 10)
        SetPan(panX, panY);
    return true;
}

// ---- captions ---------------------------------------------------------------------------------------

void AWindow::UpdateSeriesNumber()
{
    if (gDataFromINI != nullptr && gDataFromINI->SequentialSeriesNumbering.load()) {
        // With sequential numbering the number comes from the series record; otherwise the first
        // cell that has an image with a number of 0 or more decides. In both cases -1 stands for
        // unknown and shows as U.
        seriesNumber = series != nullptr ? series->ImageSeriesNumber : -1;
        return;
    }
    seriesNumber = -1;
    for (const auto& cell : cells) {
        const AImage* image = cell->GetImage();
        if (image != nullptr && image->seriesNumber >= 0) {
            seriesNumber = image->seriesNumber;
            return;
        }
    }
}

namespace {

std::string NumberText(int number)
{
    return number < 0 ? std::string(" U") : std::to_string(number);
}

}  // namespace

void AWindow::UpdateCaption()
{
    // The prefix contains the series number, so the number is brought up to date first. The other
    // captions build on this prefix and are only as fresh as the last call.
    UpdateSeriesNumber();
    captionPrefix = StrFormat("Series #%s, %s - ", NumberText(seriesNumber).c_str(),
                              series != nullptr ? series->SeriesDescription.c_str() : "");
}

std::string AWindow::GetNoImageCaption() const
{
    return captionPrefix + "no image";
}

std::string AWindow::GetImageCaption() const
{
    const int n = GetCellCount();
    if (cellsPerPage < 2)
        return StrFormat("%simage %d of %d", captionPrefix.c_str(), firstVisible + 1, n);
    // The end is limited to the number of images, so a short last page reads correctly:
    // firstVisible 8, 4 per page and 10 images give "9 to 10 of 10".
    return StrFormat("%simg %d to %d of %d", captionPrefix.c_str(), firstVisible + 1,
                     std::min(firstVisible + cellsPerPage, n), n);
}

std::string AWindow::GetMultiFrameCaption()
{
    // The shorter prefix is written to the field and not to a local, so it stays in use for the
    // other captions until UpdateCaption runs again. In this caption the cells count as frames,
    // and the image number comes from its own fields.
    captionPrefix = StrFormat("Ser#%s, ", NumberText(seriesNumber).c_str());
    const int n = GetCellCount();
    if (cellsPerPage < 2)
        return StrFormat("%sIm %d of %d, Frm %d of %d", captionPrefix.c_str(), imageNumber + 1, imageCount,
                         firstVisible + 1, n);
    return StrFormat("%sIm %d of %d, Frm %d to %d of %d", captionPrefix.c_str(), imageNumber + 1, imageCount,
                     firstVisible + 1, std::min(firstVisible + cellsPerPage, n), n);
}

std::string AWindow::FormatCineRate(double rate)
{
    // Rates above 10 are rounded to whole numbers and a trailing .0 is dropped, so 12.6 shows as
    // 13, 7.5 stays 7.5 and 5 shows as 5.
    if (rate > 10)
        rate = std::round(rate);
    std::string text = StrFormat("%.1f", rate);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string AWindow::GetCineCaption() const
{
    const std::string rate = FormatCineRate(cineRate);
    if (multiFrameWindow)
        return StrFormat("Cine from %d to %d %sfps %s (multiframe image)", cineFirst + 1, cineLast + 1, rate.c_str(),
                         CineModeName(cineMode));
    return StrFormat("Cine from %d to %d %sfps %s", cineFirst + 1, cineLast + 1, rate.c_str(), CineModeName(cineMode));
}

std::string AWindow::GetTitleCaption()
{
    // The order sets the priority: a running cine hides every other caption, and a window without
    // an image to show says so before any image number is worked out from firstVisible.
    if (cineState == 1)
        return GetCineCaption();
    if (linkRecord != nullptr && linkRecord->state == 4)
        return GetNoImageCaption();
    if (firstVisible < 0 || emptySlot)
        return GetNoImageCaption();
    if (!multiFrameWindow)
        return GetImageCaption();
    return GetMultiFrameCaption();
}

// ---- overlay of another series -----------------------------------------------------------------------

void AWindow::SetOverlayMode(int mode, AWindow* partner)
{
    if (mode == overlayMode)
        return;
    if (mode != 0) {
        // An overlay already running only changes its mode, on this window alone; the partner's
        // mode and both keys stay as they are.
        if (overlayMode != 0) {
            overlayMode = mode;
            return;
        }
        if (partner == nullptr)
            return;
        overlayMode = mode;
        // Each window stores the series UID of the other one and not a pointer, so the partner is
        // looked up anew each time and a destroyed window cannot be reached this way.
        overlayKey = partner->series != nullptr ? partner->series->SeriesInstanceUID : std::string();
        overlaySwap = 0;
        partner->overlayMode = mode;
        partner->overlayKey = series != nullptr ? series->SeriesInstanceUID : std::string();
        partner->overlaySwap = 0;
        return;
    }
    // The partner must be found before the fields are cleared, because the search needs the mode
    // and the key.
    AWindow* found = FindOverlayPartner();
    overlayMode = 0;
    overlayKey.clear();
    overlaySwap = 0;
    lensRect = QRect();
    if (found != nullptr) {
        found->overlayMode = 0;
        found->overlayKey.clear();
        found->overlaySwap = 0;
        found->lensRect = QRect();
    }
}

AWindow* AWindow::FindOverlayPartner()
{
    if (overlayMode != 0 && !overlayKey.empty() && linkRecord != nullptr && linkRecord->owner != nullptr) {
        for (const tagLinkedSeries_struct* record : *linkRecord->owner) {
            if (record == nullptr || record->window == nullptr || record->window->series == nullptr)
                continue;
            // The first record with the wanted series decides. If this window's own link state is
            // 0 the result is null, but the overlay settings are kept, so the overlay can come
            // back.
            if (record->window->series->SeriesInstanceUID == overlayKey)
                return linkRecord->state != 0 ? record->window : nullptr;
        }
    }
    // When no linked window shows the wanted series, the overlay ends here. The search therefore
    // changes the window and must not be taken for a plain query; HitTestOverlayLens can trigger
    // this too.
    overlayMode = 0;
    overlayKey.clear();
    lensRect = QRect();
    return nullptr;
}

void AWindow::ClampOverlayLens()
{
    if (lensRect.isEmpty()) {
        // An empty lens gets a centred square of half the shorter side, but at least 60. An inner
        // area of 400 by 300 gives side 150 at position 125, 75.
        const int side = std::max(std::min(innerWidth, innerHeight) / 2, 60);
        lensRect = QRect((innerWidth - side) / 2, (innerHeight - side) / 2, side, side);
        return;
    }
    int left = lensRect.x();
    int top = lensRect.y();
    int right = left + lensRect.width();
    int bottom = top + lensRect.height();
    if (right - left > innerWidth) {
        // A lens that is too large is trimmed equally on both sides, so its centre stays where the
        // user put it.
        const int excess = (right - left - innerWidth) / 2;
        left += excess;
        right -= excess;
    }
    if (bottom - top > innerHeight) {
        const int excess = (bottom - top - innerHeight) / 2;
        top += excess;
        bottom -= excess;
    }
    const int w = right - left;
    const int h = bottom - top;
    if (w > h) {
        const int cut = w - h;
        left += cut / 2;
        // The longer side is cut to the shorter one around the centre. Setting the right edge from
        // the left keeps the lens exactly square even when the cut is odd.
        right = left + h;
    } else if (h > w) {
        const int cut = h - w;
        top += cut / 2;
        bottom = top + w;
    }
    const int side = right - left;
    // The centre is kept inside the inner area, not the whole lens, so up to about half of the
    // lens may hang over an edge.
    const int cx = std::clamp(left + side / 2, 0, innerWidth);
    const int cy = std::clamp(top + (bottom - top) / 2, 0, innerHeight);
    lensRect = QRect(cx - side / 2, cy - (bottom - top) / 2, side, bottom - top);
}

int AWindow::HitTestOverlayLens(const QPoint& point)
{
    // The lens reacts only when bit 2 of the mode is set and a partner window is found.
    if (lensRect.isEmpty() || (overlayMode & 2) == 0 || FindOverlayPartner() == nullptr)
        return 0;
    const int l = lensRect.x();
    const int t = lensRect.y();
    const int r = l + lensRect.width();
    const int b = t + lensRect.height();
    const struct {
        QRect rect;
        int code;
    } candidates[] = {
        {QRect(l, t, r - l, b - t), 1},      {QRect(l - 10, t - 10, 20, 20), 6},  {QRect(l - 10, b - 10, 20, 20), 10},
        {QRect(r - 10, t - 10, 20, 20), 14}, {QRect(r - 10, b - 10, 20, 20), 18},
    };
    for (const auto& candidate : candidates) {
        const QRect rect = candidate.rect.translated(x, y);
        if (point.x() < rect.x() || point.x() >= rect.x() + rect.width() || point.y() < rect.y() ||
            point.y() >= rect.y() + rect.height())
            continue;
        const long long radius = rect.width() / 2;
        const long long ddx = point.x() - (rect.x() + rect.width() / 2);
        const long long ddy = point.y() - (rect.y() + rect.height() / 2);
        // Each candidate is the circle inside its rectangle. For an 80 pixel lens a corner is 40
        // away in both directions, and 3200 is not below 1600, so the corner misses the lens and
        // is left to its handle of radius 10.
        if (ddx * ddx + ddy * ddy < radius * radius)
            return candidate.code;
    }
    return 0;
}

// ---- lifecycle -----------------------------------------------------------------------------------------

std::unique_ptr<AWindow> AWindow::CloneWithImages(bool withCells) const
{
    // The copy starts from the constructor's values, so a field not listed below keeps its
    // default, and a new field needs a line here to be carried over. The viewer is not copied;
    // AddWindow sets it. Series and link record are shared with the original.
    auto copy = std::make_unique<AWindow>();
    copy->series = series;
    copy->linkRecord = linkRecord;
    copy->firstVisible = firstVisible;
    copy->currentIndex = currentIndex;
    copy->geometryValid = geometryValid;
    copy->x = x;
    copy->y = y;
    copy->width = width;
    copy->height = height;
    copy->innerLeft = innerLeft;
    copy->innerTop = innerTop;
    copy->innerWidth = innerWidth;
    copy->innerHeight = innerHeight;
    copy->borderWidth = borderWidth;
    copy->borderColor = borderColor;
    copy->titleHeight = titleHeight;
    copy->configuredTitleHeight = configuredTitleHeight;
    copy->titleHeightFraction = titleHeightFraction;
    copy->titleColor = titleColor;
    copy->captionPrefix = captionPrefix;
    copy->layoutType = layoutType;
    copy->columns = columns;
    copy->rows = rows;
    copy->cellsPerPage = cellsPerPage;
    copy->zoom = zoom;
    copy->panX = panX;
    copy->panY = panY;
    copy->sharpenLevel = sharpenLevel;
    copy->cineFirst = cineFirst;
    copy->cineLast = cineLast;
    copy->savedFirstVisible = savedFirstVisible;
    copy->cineRate = cineRate;
    copy->cineMode = cineMode;
    copy->cineState = cineState;
    copy->cineNotCached = cineNotCached;
    copy->cineNotCachedCopy = cineNotCachedCopy;
    copy->cineValue1 = cineValue1;
    copy->cineValue2 = cineValue2;
    copy->cineInt1 = cineInt1;
    copy->cineInt2 = cineInt2;
    copy->cineInt3 = cineInt3;
    copy->cineInt4 = cineInt4;
    copy->annotationFontSize = annotationFontSize;
    copy->cinePlayer = cinePlayer;
    copy->scoutLinesShown = scoutLinesShown;
    copy->compareNumber = compareNumber;
    copy->highlighted = highlighted;
    copy->blitCellsSingly = blitCellsSingly;
    copy->multiFrameWindow = multiFrameWindow;
    copy->seriesNumber = seriesNumber;
    copy->imageNumber = imageNumber;
    copy->imageCount = imageCount;
    copy->overlayKey = overlayKey;
    copy->overlayMode = overlayMode;
    copy->overlaySwap = overlaySwap;
    copy->lensRect = lensRect;
    if (withCells) {
        for (const auto& cell : cells) {
            std::unique_ptr<AImagearea> cellCopy(cell->Clone());
            // A cell that cannot be copied is left out, so the copy may have fewer cells than the
            // original.
            if (cellCopy)
                copy->AddImagearea(std::move(cellCopy));
        }
    }
    return copy;
}

void AWindow::ResetImages(bool own, bool partner)
{
    // The cells stay and only their cached pictures are dropped, the window's own and the
    // partner's separately. The page start is saved first, and the cine flag records that the
    // images are no longer all cached.
    savedFirstVisible = firstVisible;
    cineNotCached = true;
    for (const auto& cell : cells) {
        if (own)
            cell->FreeDisplayCache();
        if (partner)
            cell->FreePartnerDisplayCache();
    }
}

void AWindow::ToggleScoutLines()
{
    // Scout lines need a study with link type 1 and a window that belongs to a link group;
    // otherwise the request is ignored and the flag keeps its value.
    if (viewer == nullptr || viewer->study == nullptr || viewer->study->LinkType != 1 || linkRecord == nullptr ||
        linkRecord->group <= 0)
        return;
    // The flag changes even when there is no screen or tree to carry out the tool call below.
    scoutLinesShown = !scoutLinesShown;
    AScreen* screen = GetScreen();
    if (screen == nullptr || screen->tree == nullptr)
        return;
    FormatParams params;
    params.target = this;
    screen->tree->ImageTool(112, &params);
}
