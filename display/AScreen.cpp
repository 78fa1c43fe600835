// The screen: its viewers' grid, its frame and caption, the magnifying glass rules, and the
// order of windows across viewers.

#include "display/AScreen.h"

#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/LevelDrawing.h"
#include "display/LevelLayout.h"
#include "display/MultiMonitorGroups.h"
#include "display/ScoutLinks.h"
#include "display/ViewDrawing.h"
#include "foundation/AFunction.h"
#include "foundation/Log.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "foundation/UtilitiesDrawing.h"
#include "model/UtilitiesStudies.h"
#include "display/ImageFrameHost.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <stdexcept>

// Arranges a page of viewers inside a rectangle, draws them through a back buffer, finds what lies
// under a point, lays a round magnifying glass over the picture and sorts windows across viewers.
// The screen owns its viewers, and they point back at it. Layout gives the viewers their outer
// rectangles, which hit testing reads, so it has to come first. RenderToFrame draws into the
// buffer and copies it to the window picture, or leaves that to DrawMagnifier while the glass is
// on. Both pictures come from the frame unless SetOffscreen has supplied a private pair.
AScreen::AScreen(int number) : screenNumber(number)
{
    const bool eightBit = ViewDrawing::UsesEightBitColours();
    borderWidth = gAScreen_borderwidth;
    borderColor = eightBit ? gAscreen_bordercolor_8bit : gAscreen_bordercolor;
    titleHeight = configuredTitleHeight = gAScreen_titleheight;
    titleHeightFraction = gAScreen_titleheightfraction;
    titleColor = eightBit ? gAScreen_titlecolor_8bit : gAScreen_titlecolor;
    titleGradColor = eightBit ? gAScreen_titlegradcolor_8bit : gAScreen_titlegradcolor;
    titleFocusColor = eightBit ? gAScreen_titlefocuscolor_8bit : gAScreen_titlefocuscolor;
}

// Defined here, where AViewer is a complete type, because destroying the unique_ptr members needs
// one.
AScreen::~AScreen() = default;

// ---- tree access -------------------------------------------------------------------------------------

AViewer* AScreen::GetViewer(int index) const
{
    if (index < 0 || index >= GetViewerCount())
        throw std::out_of_range("AScreen: viewer index outside the viewers");
    return viewers[static_cast<std::size_t>(index)].get();
}

// Throws std::out_of_range when the screen has no viewer at pageStart, as GetViewer does;
// GetPageStartWindow, which goes through it, gives null only for a missing window.
AViewer* AScreen::GetPageStartViewer() const
{
    return GetViewer(pageStart);
}

AWindow* AScreen::GetPageStartWindow() const
{
    const AViewer* viewer = GetPageStartViewer();
    if (viewer->pageStart < 0 || viewer->pageStart >= viewer->GetWindowCount())
        return nullptr;
    return viewer->windows[static_cast<std::size_t>(viewer->pageStart)].get();
}

// Takes ownership of a viewer that must not be null and sets its back pointer. The returned
// pointer stays good while the list grows, because the list holds pointers and not the viewers
// themselves.
AViewer* AScreen::AddViewer(std::unique_ptr<AViewer> viewer)
{
    viewer->screen = this;
    viewers.push_back(std::move(viewer));
    return viewers.back().get();
}

// One past the last viewer on the page. With 5 viewers, pageStart 4 and shownCount 2 it is min(5,
// 6) = 5, and a negative shownCount gives an empty page.
int AScreen::ShownEnd() const
{
    return std::min(GetViewerCount(), pageStart + std::max(shownCount, 0));
}

// The offscreen pair wins over the frame, and GetBufferDC follows the same rule, so both pictures
// come from the same source. Null means there is nothing to draw on.
QImage* AScreen::GetFrameDC() const
{
    if (offscreen_)
        return &offscreen_->window;
    return frame != nullptr ? frame->GetFrameDC() : nullptr;
}

QImage* AScreen::GetBufferDC() const
{
    if (offscreen_)
        return &offscreen_->buffer;
    return frame != nullptr ? frame->GetBufferDC() : nullptr;
}

void AScreen::SetOffscreen(int width, int height)
{
    offscreen_ = std::make_unique<Offscreen>();
    offscreen_->window = QImage(width, height, QImage::Format_RGB32);
    offscreen_->window.fill(Qt::black);
    offscreen_->buffer = QImage(width, height, QImage::Format_RGB32);
    offscreen_->buffer.fill(Qt::black);
}

void AScreen::CopyToWindow(const QRect& rect, bool now) const
{
    QImage* window = GetFrameDC();
    const QImage* buffer = GetBufferDC();
    if (window == nullptr || buffer == nullptr)
        return;
    ViewDrawing::CopyRect(*buffer, *window, rect);
    if (!offscreen_ && frame != nullptr)
        frame->InvalidateWindow(rect, now);
}

bool AScreen::IsFocused() const
{
    if (tree == nullptr || !tree->isActive)
        return false;
    const int index = tree->selectedScreenIndex;
    return index >= 0 && index < tree->GetScreenCount() && tree->screens[static_cast<std::size_t>(index)].get() == this;
}

bool AScreen::HasAllImagesWindow() const
{
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (viewers[static_cast<std::size_t>(i)]->HasAllImagesWindow())
            return true;
    return false;
}

// ---- layout ------------------------------------------------------------------------------------------

bool AScreen::ComputeLayout(int type, int columnsWanted, int rowsWanted, int count)
{
    LevelLayout::ParentLimits parent;
    if (tree != nullptr) {
        parent.exists = true;
        parent.outerWidth = tree->outerWidth;
        parent.outerHeight = tree->outerHeight;
        parent.innerWidth = tree->innerWidth;
        parent.innerHeight = tree->innerHeight;
        parent.clampOuter = true;
    }
    return LevelLayout::Compute(*this, parent, viewers, type, columnsWanted, rowsWanted, count,
                                [](AViewer& viewer, int cx, int cy, int cw, int ch) {
                                    viewer.outerX = cx;
                                    viewer.outerY = cy;
                                    viewer.outerWidth = cw;
                                    viewer.outerHeight = ch;
                                });
}

bool AScreen::SetLayout(int type, int columnsWanted, int rowsWanted, int count, int propagate)
{
    bool result = ComputeLayout(type, columnsWanted, rowsWanted, count);
    if (result && propagate != 0 && !LevelLayout::ResetShownChildren(*this, viewers, propagate))
        result = false;
    return result;
}

bool AScreen::ResetLayout(int propagate)
{
    bool result = SetLayout(layoutType, columns, rows, shownCount, 0);
    // Unlike SetLayout, this runs even when the screen's own layout failed; either failure gives
    // false.
    if (propagate != 0 && !LevelLayout::ResetShownChildren(*this, viewers, propagate))
        result = false;
    return result;
}

void AScreen::SaveLayout(bool withViewers)
{
    // Type 2 is not remembered, so the values saved before stay in place for RestoreLayout.
    if (layoutType != 2)
        LevelLayout::RememberLayout(*this);
    if (withViewers)
        for (const auto& viewer : viewers)
            viewer->SaveLayout();
}

bool AScreen::RestoreLayout(bool withViewers)
{
    if (savedType < 0)
        return false;
    bool result = SetLayout(savedType, savedColumns, savedRows, savedCount, 1);
    if (withViewers) {
        for (const auto& viewer : viewers) {
            viewer->pageStart = 0;
            viewer->RestoreLayout(1);
        }
    }
    return result;
}

// Stores the same values at each level, down to the cells and including what is off the page,
// without working out rectangles; ResetLayout then computes them from the stored values.
void AScreen::SetLayoutAll(int screenType, int screenColumns, int screenRows, int viewerType, int viewerColumns,
                           int viewerRows, int windowType, int windowColumns, int windowRows, int cellValue)
{
    layoutType = screenType;
    columns = screenColumns;
    rows = screenRows;
    shownCount = 1;
    for (const auto& viewer : viewers) {
        viewer->layoutType = viewerType;
        viewer->columns = viewerColumns;
        viewer->rows = viewerRows;
        viewer->shownCount = 1;
        for (const auto& window : viewer->windows) {
            window->layoutType = windowType;
            window->columns = windowColumns;
            window->rows = windowRows;
            window->cellsPerPage = 1;
            for (const auto& cell : window->cells)
                cell->layoutType = cellValue;
        }
    }
}

void AScreen::ResetViewers()
{
    for (const auto& viewer : viewers)
        viewer->ResetWindows();
}

// Finds the viewer at a point and tells its parts apart: onBorder is 1 anywhere outside the inner
// area, and onTitle is 1 as well when the point lies above that area. Without a viewer the result
// is null, index is 0 and onTitle can refer to the screen's own title bar, so test the pointer and
// not the index.
AViewer* AScreen::GetViewerFromPoint(int px, int py, int& index, int& onBorder, int& onTitle) const
{
    index = 0;
    onBorder = 0;
    onTitle = 0;
    if (!LevelLayout::PointMayHitChild(*this, GetViewerCount(), px, py))
        return nullptr;
    // The grid decides here, not shownCount: 3 columns by 2 rows from pageStart 6 with 10 viewers
    // end at min(10, 12) = 10.
    const int end = std::min(GetViewerCount(), pageStart + columns * rows);
    for (int i = pageStart; i < end; ++i) {
        AViewer* viewer = viewers[static_cast<std::size_t>(i)].get();
        // Both edges count as inside, so on a shared edge the viewer that comes first in the list
        // wins.
        if (px < viewer->outerX || px > viewer->outerX + viewer->outerWidth || py < viewer->outerY ||
            py > viewer->outerY + viewer->outerHeight)
            continue;
        index = i;
        const bool inner = px >= viewer->innerX && px <= viewer->innerX + viewer->innerWidth && py >= viewer->innerY &&
                           py <= viewer->innerY + viewer->innerHeight;
        if (!inner) {
            onBorder = 1;
            onTitle = py < viewer->innerY ? 1 : 0;
        }
        return viewer;
    }
    onTitle = px <= innerX + innerWidth && py <= innerY ? 1 : 0;
    return nullptr;
}

// Gives 6 for top left, 10 for top right, 14 for bottom left, 18 for bottom right and 2 for the
// rest of the border. For a 100 by 100 rectangle at the origin and a reach of 8, point (3, 5)
// gives 6, while (95, 50) is near the right side only and gives 2.
int AScreen::BorderCornerCode(const QRect& outer, const QPoint& point, int reach)
{
    const bool left = point.x() < outer.left() + reach;
    const bool right = point.x() > outer.right() - reach;
    const bool top = point.y() < outer.top() + reach;
    const bool bottom = point.y() > outer.bottom() - reach;
    if (top && left)
        return 2 + 4;
    if (top && right)
        return 2 + 8;
    if (bottom && left)
        return 2 + 12;
    if (bottom && right)
        return 2 + 16;
    return 2;
}

// Gives 0 off the border, 1 on the title bar and a BorderCornerCode value elsewhere on the border.
int AScreen::HighlightBorderAtPoint(const QPoint& point) const
{
    int index = 0;
    int onBorder = 0;
    int onTitle = 0;
    const AViewer* viewer = GetViewerFromPoint(point.x(), point.y(), index, onBorder, onTitle);
    if (viewer == nullptr || onBorder == 0)
        return 0;
    if (onTitle != 0 && point.y() > viewer->outerY + viewer->borderWidth)
        return 1;
    // The hit test includes x + width, whereas QRect::right() is x + width - 1, hence the extra
    // pixel.
    const QRect outer(viewer->outerX, viewer->outerY, viewer->outerWidth + 1, viewer->outerHeight + 1);
    // At least 8 pixels, so thin borders have corners that can be hit: a width of 2 gives 8, a
    // width of 6 gives 12.
    return BorderCornerCode(outer, point, std::max(2 * viewer->borderWidth, 8));
}

// ---- drawing -----------------------------------------------------------------------------------------

void AScreen::EraseBackground(QImage* dc)
{
    LevelDrawing::EraseBackground(*this, dc);
}

int AScreen::RenderToFrame(int depth, int erase)
{
    // DrawMagnifier takes the same lock again when it is called from here, so the lock has to
    // allow nesting.
    ScreenLockGuard lock;
    QImage* window = GetFrameDC();
    QImage* buffer = GetBufferDC();
    if (window == nullptr || buffer == nullptr)
        return 0;
    if (erase != 0)
        EraseBackground(buffer);
    const int result = DrawScreen(buffer, depth);
    if (magnifierOn)
        DrawMagnifier();
    else
        CopyToWindow(QRect(outerX, outerY, outerWidth, outerHeight));
    return result;
}

int AScreen::DrawScreen(QImage* dc, int depth)
{
    const QRect outer(outerX, outerY, outerWidth, outerHeight);
    const int t = titleHeight;
    {
        // The block ends the painter before the buffer is copied or drawn on by the viewers, as Qt
        // allows one active painter per image.
        QPainter painter(dc);
        ViewDrawing::PreparePainter(painter);
        bool focused = false;
        if (LevelDrawing::DrawBorderAndTitleBar(painter, *this, focused)) {
            if (caption.size() >= 2)
                AFunction().FitLabelFont(caption, Qt::white, outerX + t / 2, outerY + 1, outerX + outerWidth - t / 2,
                                         outerY + t - 2, painter);
            ViewDrawing::DrawCloseBox(painter, QRect(outerX + outerWidth - t, outerY, t, t));
        }
    }
    if (frame != nullptr && frame->progressiveDisplay)
        CopyToWindow(outer, true);
    if (depth < 1)
        return 1;
    int result = 1;
    // With such a window on the page the viewers are drawn twice: a first pass that is copied to
    // the window straight away, then a second told through its third argument that the first took
    // place. A failure does not stop the loops, but makes the result 0.
    const bool allImages = HasAllImagesWindow();
    if (allImages) {
        for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
            if (viewers[static_cast<std::size_t>(i)]->Draw(depth - 1, 1, 0, 1) == 0)
                result = 0;
        CopyToWindow(outer);
    }
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (viewers[static_cast<std::size_t>(i)]->Draw(depth - 1, 0, allImages ? 1 : 0, 1) == 0)
            result = 0;
    return result;
}

int AScreen::Draw()
{
    return RenderToFrame(4, 1);
}

// The shown viewers render even after one fails. Only when each succeeded is the screen's own
// frame drawn, without erasing, since depth 0 does not draw the viewers again and an erase would
// lose their pictures. The wait cursor ends in both cases.
int AScreen::RenderProgressive()
{
    bool all = true;
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (viewers[static_cast<std::size_t>(i)]->Render() == 0)
            all = false;
    int result = 0;
    if (all)
        result = RenderToFrame(0, 0);
    if (frame != nullptr)
        frame->EndWaitCursor();
    return result;
}

void AScreen::UpdateCaption()
{
    const AStudy* first = viewers.empty() ? nullptr : viewers.front()->study;
    const std::string name = TextToUtf8(CUtilities::GetPatientName(patient, first));
    const std::string id = TextToUtf8(CUtilities::GetPatientObjId(patient, first).GetUID());
    // An empty ID drops the brackets too. Further down, one viewer reads [1 study open] and three
    // read [3 studies open].
    const std::string shownId = id.empty() ? std::string() : "[" + id + "]";
    const std::string birth = TextToUtf8(CUtilities::GetPatientBirthDate(patient, first));
    const std::string sex = TextToUtf8(CUtilities::GetPatientSex(patient, first));
    const int count = GetViewerCount();
    caption = StrFormat("%s %s %s %s [%d stud%s open]", name.c_str(), shownId.c_str(), birth.c_str(), sex.c_str(),
                        count, count == 1 ? "y" : "ies");
}

// ---- magnifying glass --------------------------------------------------------------------------------

void AScreen::ShowMagnifier(bool on)
{
    // Set first, because both drawing routes below read it. Switching off needs no more than depth
    // 0: the buffer does not hold the glass, so copying it to the window removes the glass.
    magnifierOn = on;
    if (frame != nullptr)
        frame->ShowMagGlassSlider(this, on);
    if (on)
        DrawMagnifier();
    else
        RenderToFrame(0, 0);
}

void AScreen::SetMagnifierZoom(float zoom)
{
    magnifierZoom = zoom;
}

void AScreen::MoveMagnifierTo(const QPoint& centre)
{
    const int half = magnifierRect.width() / 2;
    const int halfHeight = magnifierRect.height() / 2;
    magnifierRect.moveTo(centre.x() - half, centre.y() - halfHeight);
}

void AScreen::SetMagnifierRadius(int radius)
{
    // Two limits in order, so the second wins on a small screen: an inner area of 80 by 200 gives
    // 40 in spite of the minimum of 50. A radius of 300 in 800 by 500 becomes 250.
    radius = std::max(radius, 50);
    const int limit = std::min(innerWidth, innerHeight) / 2;
    const int half = std::min(radius, limit);
    // Worked out by hand because QRect::center() lies one pixel lower for even widths, which would
    // make the glass drift with each resize.
    const QPoint centre(magnifierRect.x() + magnifierRect.width() / 2, magnifierRect.y() + magnifierRect.height() / 2);
    magnifierRect = QRect(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
}

namespace {

// Inside the circle inscribed in the square: squared distance from its centre below the
// square of half its width (integer halves; the edge is outside).
bool InCircle(const QRect& square, const QPoint& point)
{
    const long long half = square.width() / 2;
    const long long dx = point.x() - (square.x() + square.width() / 2);
    const long long dy = point.y() - (square.y() + square.height() / 2);
    return dx * dx + dy * dy < half * half;
}

}  // namespace

int AScreen::HitTestMagnifier(const QPoint& point) const
{
    if (!magnifierOn)
        return 0;
    if (InCircle(magnifierRect, point))
        return 1;
    const int l = magnifierRect.x();
    const int t = magnifierRect.y();
    const int r = l + magnifierRect.width();
    const int b = t + magnifierRect.height();
    // 6 is the top left handle, 10 bottom left, 14 top right and 18 bottom right.
    const struct {
        QPoint corner;
        int code;
    } handles[] = {{{l, t}, 6}, {{l, b}, 10}, {{r, t}, 14}, {{r, b}, 18}};
    for (const auto& handle : handles)
        if (InCircle(QRect(handle.corner.x() - 10, handle.corner.y() - 10, 20, 20), point))
            return handle.code;
    return 0;
}

AImagearea* AScreen::GetImageareaUnderMagnifier() const
{
    const QPoint centre(magnifierRect.x() + magnifierRect.width() / 2, magnifierRect.y() + magnifierRect.height() / 2);
    int index = 0, onBorder = 0, onTitle = 0;
    const AViewer* viewer = GetViewerFromPoint(centre.x(), centre.y(), index, onBorder, onTitle);
    if (viewer == nullptr || onBorder != 0 || onTitle != 0)
        return nullptr;
    AWindow* window = viewer->GetWindowFromPoint(centre.x(), centre.y(), index, onBorder, onTitle);
    if (window == nullptr || onBorder != 0 || onTitle != 0)
        return nullptr;
    // With one cell per page the active one is taken without a hit test, even where the point is
    // off its image.
    if (window->cellsPerPage == 1)
        return window->GetActiveImagearea();
    int offImage = 0, above = 0;
    AImagearea* cell = window->HitTestImagearea(centre.x(), centre.y(), index, offImage, above);
    return offImage != 0 ? nullptr : cell;
}

bool AScreen::DrawMagnifier()
{
    if (!magnifierOn)
        return true;
    ScreenLockGuard lock;
    ResetViewers();
    const int limit = std::min(innerWidth, innerHeight) / 2;
    const int half = magnifierRect.width() / 2;
    // The inner area may have shrunk since the radius was set. Cutting all four sides keeps the
    // centre: half 200 with a limit of 150 cuts 50 from each side, so the width goes from 400 to
    // 300.
    if (half > limit) {
        const int cut = half - limit;
        magnifierRect.adjust(cut, cut, -cut, -cut);
    }
    QImage* window = GetFrameDC();
    QImage* buffer = GetBufferDC();
    if (window == nullptr || buffer == nullptr)
        return false;
    // The glass goes onto a copy of the inner area; the back buffer keeps the plain picture.
    QImage glass = buffer->copy();
    {
        QPainter painter(&glass);
        ViewDrawing::PreparePainter(painter);
        QPainterPath circle;
        circle.addEllipse(QRectF(magnifierRect));
        // The black stays visible where there is no image, and also over a linked window in state
        // 4, for which the scout lines found no matching image.
        painter.fillPath(circle, Qt::black);
        AImagearea* cell = GetImageareaUnderMagnifier();
        if (cell != nullptr && cell->window != nullptr &&
            (cell->window->linkRecord == nullptr || cell->window->linkRecord->state != 4)) {
            painter.setClipPath(circle);
            cell->RenderMagnifier(painter, magnifierRect, magnifierZoom, cell->window->sharpenLevel);
            painter.setClipping(false);
        }
        painter.setBrush(Qt::NoBrush);
        // The steps add up to the offsets (-1, 0), (0, 1), (1, 0), (0, -1) and (0, 0): four black
        // outlines around a final white one, which keeps it visible on bright images.
        const QPoint steps[] = {{-1, 0}, {1, 1}, {1, -1}, {-1, -1}, {0, 1}};
        QPoint offset;
        for (int pass = 0; pass < 5; ++pass) {
            offset += steps[pass];
            painter.setPen(QPen(pass < 4 ? Qt::black : Qt::white, 1));
            painter.drawEllipse(magnifierRect.translated(offset));
            const int l = magnifierRect.x();
            const int t = magnifierRect.y();
            const int r = l + magnifierRect.width();
            const int b = t + magnifierRect.height();
            for (const QPoint& corner : {QPoint(l, t), QPoint(l, b), QPoint(r, t), QPoint(r, b)})
                painter.drawEllipse(QRect(corner.x() - 10, corner.y() - 10, 20, 20).translated(offset));
        }
    }
    ViewDrawing::CopyRect(glass, *window, QRect(innerX + 1, innerY + 1, innerWidth - 1, innerHeight));
    if (!offscreen_ && frame != nullptr)
        frame->InvalidateWindow(QRect(innerX, innerY, innerWidth, innerHeight), false);
    return true;
}

// ---- across viewers ----------------------------------------------------------------------------------

bool AScreen::SortWindowsAcrossViewers(const std::vector<AViewer*>& sortViewers)
{
    struct Entry {
        AWindow* window;
        AViewer* oldViewer;
        std::unique_ptr<AWindow> owned;
    };
    const bool advancedUltrasound = gDataFromINI != nullptr && gDataFromINI->AdvancedUSSorting.load();
    const auto firstImage = [](const AWindow* w) -> const AImage* {
        return w->cells.empty() ? nullptr : w->cells.front()->GetImage();
    };
    // Windows without a first image go last, and two of them count as equal. With advanced
    // sorting, windows whose first image is not an ultrasound cine come before the cines; the
    // image number decides the rest.
    const auto before = [&](const AWindow* a, const AWindow* b) {
        const AImage* ia = firstImage(a);
        const AImage* ib = firstImage(b);
        if (ia == nullptr || ib == nullptr)
            return ia != nullptr && ib == nullptr;
        if (advancedUltrasound) {
            const bool ua = ia->IsNotUltrasoundCine();
            const bool ub = ib->IsNotUltrasoundCine();
            if (ua != ub)
                return ua;
        }
        return ia->imgnum < ib->imgnum;
    };
    std::vector<AWindow*> list;
    for (const AViewer* viewer : sortViewers)
        for (const auto& window : viewer->windows)
            list.push_back(window.get());
    // Comparing neighbours is enough to prove the order, and an ordered list returns before
    // anything is moved.
    bool outOfOrder = false;
    for (std::size_t i = 1; i < list.size() && !outOfOrder; ++i)
        outOfOrder = before(list[i], list[i - 1]);
    if (!outOfOrder)
        return false;

    std::vector<Entry> entries;
    std::vector<std::size_t> windowCounts;
    for (AViewer* viewer : sortViewers) {
        // Each viewer keeps its number of windows: with 3 and 2, the first three windows of the
        // new order go to the first viewer and the other two to the second.
        windowCounts.push_back(viewer->windows.size());
        for (auto& window : viewer->windows) {
            AWindow* raw = window.get();
            // Ownership passes to the entry, so no window is destroyed when the viewer's list is
            // cleared below.
            entries.push_back({raw, viewer, std::move(window)});
        }
        viewer->windows.clear();
    }
    // Stable, so windows that compare equal keep their former order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return before(a.window, b.window); });
    std::size_t next = 0;
    for (std::size_t v = 0; v < sortViewers.size(); ++v) {
        AViewer* viewer = sortViewers[v];
        for (std::size_t k = 0; k < windowCounts[v]; ++k, ++next) {
            Entry& entry = entries[next];
            AWindow* window = entry.window;
            if (entry.oldViewer != viewer) {
                // A group entry that referred to the window keeps a window of its old viewer.
                if (MultiMonitorSeries::Instance().GetGroupSize(window) > 0) {
                    for (const auto& other : entry.oldViewer->windows)
                        if (other && other->series == window->series)
                            MultiMonitorSeries::Instance().ReplaceWindow(window, other.get());
                }
                ASeries* oldSeries = window->series;
                if (oldSeries != nullptr && viewer->study != nullptr) {
                    // The window's series belongs to the old study, so the new study needs one
                    // with the same UID: the existing one, or else a clone added to it.
                    ASeries* newSeries = viewer->study->FindSeries(oldSeries->SeriesInstanceUID, nullptr);
                    if (newSeries == nullptr)
                        newSeries = viewer->study->AddSeries(oldSeries->Clone(false));
                    for (const auto& cell : window->cells) {
                        AImage* image = cell->GetImage();
                        auto it =
                            std::find_if(oldSeries->images.begin(), oldSeries->images.end(),
                                         [image](const std::unique_ptr<AImage>& one) { return one.get() == image; });
                        if (it == oldSeries->images.end())
                            continue;
                        // Only the owning pointer moves, not the image, so the cells' pointers to
                        // it remain valid. It is taken out before the erase, which would otherwise
                        // delete the image.
                        std::unique_ptr<AImage> moved = std::move(*it);
                        oldSeries->images.erase(it);
                        moved->parentSeries = newSeries;
                        newSeries->images.push_back(std::move(moved));
                    }
                    window->series = newSeries;
                }
            }
            window->viewer = viewer;
            viewer->windows.push_back(std::move(entry.owned));
        }
    }
    // Part indexes per series number, in the new order.
    std::vector<std::pair<int, int>> parts;
    for (AViewer* viewer : sortViewers) {
        for (const auto& window : viewer->windows) {
            // The series may have changed above, so the number is refreshed before it serves as
            // the key.
            window->UpdateSeriesNumber();
            auto it = std::find_if(parts.begin(), parts.end(),
                                   [&](const auto& entry) { return entry.first == window->seriesNumber; });
            if (it == parts.end()) {
                parts.emplace_back(window->seriesNumber, 0);
                it = parts.end() - 1;
            }
            // Counts from 0 per series number across the sorted viewers: numbers 3, 3, 5, 3 give
            // 0, 1, 0, 2.
            window->imageNumber = it->second++;
            if (!window->cells.empty())
                window->cells.front()->orderNumber = window->imageNumber;
        }
    }
    return true;
}

// Frame, tree and patient are shared with the original by pointer, while the viewers are cloned;
// AddViewer makes each clone point at the copy. Without viewers GetPageStartViewer throws on the
// copy.
std::unique_ptr<AScreen> AScreen::CloneForClipboard(bool withViewers) const
{
    auto copy = std::make_unique<AScreen>(screenNumber);
    copy->frame = frame;
    copy->tree = tree;
    copy->patient = patient;
    LevelLayout::CopyLevelValues(*this, *copy);
    copy->caption = caption;
    copy->magnifierOn = magnifierOn;
    copy->magnifierZoom = magnifierZoom;
    copy->magnifierRect = magnifierRect;
    if (withViewers)
        for (const auto& viewer : viewers)
            copy->AddViewer(viewer->Clone(true));
    return copy;
}
