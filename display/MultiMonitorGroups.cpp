/*
 * Keeps groups of windows on several monitors in step, each showing the page after the one before
 * it. BeginGroup, AddWindow and EndGroup must run in that order; EndGroup then calls Relayout,
 * which also serves later changes by copying one window's settings to the others, dealing out page
 * starts and drawing. The groups hold plain pointers, so a window must leave through RemoveWindow
 * or WindowDestroyed before it goes. Building, removing windows and laying out run inside a guard
 * that logs exceptions instead of passing them on.
 */
#include "display/MultiMonitorGroups.h"

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// Constant-initialised, so a window destroyed during the program's exit can ask it at any time.
bool gRegistryAlive = false;

void LogFailure(const char* where, const std::exception* e = nullptr)
{
    if (e != nullptr)
        VQ_LOG(LOG_ERROR, "Exception in MultiMonitorSeries::%s: %s", where, e->what());
    else
        VQ_LOG(LOG_ERROR, "Exception in MultiMonitorSeries::%s", where);
}

// What the body did before a throw stays done. Nested calls have guards of their own: when
// RemoveWindow fails inside AddWindow, the failure is logged there and AddWindow still appends the
// window.
template <class Body>
void GuardedGroups(const char* where, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        LogFailure(where, &e);
    } catch (...) {
        LogFailure(where);
    }
}

bool HoldsWindow(const MMSeriesGroup& group, const AWindow* window)
{
    return std::any_of(group.begin(), group.end(), [window](const MMSeriesInfo& e) { return e.window == window; });
}

// The pending rotation/flip bits that bring the image to the reference orientation code, by the
// image's own rule for its pending changes.
int PendingBitsFor(AImage& image, int reference)
{
    // Tries each value on the image itself, because GetOrientationCode takes the pending bits into
    // account. The field keeps the last value tried until the caller stores the returned one.
    for (int bits = 0; bits < 8; ++bits) {
        image.pendingOrientation = bits;
        if (image.GetOrientationCode() == reference)
            return bits;
    }
    // An image code outside 0..7: the quarter-turn table, such a code counting as unturned.
    static const int kTurnsAndFlips[8] = {0, 1, 2, 32, 16, 17, 18, 48};
    // Each table entry holds quarter turns in its upper four bits and flips in the lower four. For
    // reference 5 and an image counted as unturned, 17 against 0 gives one turn and flip bit 1, so
    // the result is 1 ^ 4 = 5. A negative difference wraps: -1 is taken as 3 turns.
    static const int kTurnBits[4] = {0, 4, 3, 7};
    const auto entry = [](int code) { return code >= 0 && code < 8 ? kTurnsAndFlips[code] : 0; };
    int turns = (entry(reference) >> 4) - (entry(image.orientationCode) >> 4);
    if (turns < 0)
        turns += 4;
    return ((entry(reference) & 15) ^ (entry(image.orientationCode) & 15)) ^ kTurnBits[turns & 3];
}

bool IsHiddenInItsTree(const AWindow* window)
{
    const AScreen* screen = window->GetScreen();
    const Allscreens* tree = screen != nullptr ? screen->tree : nullptr;
    return (tree != nullptr && tree->IsWindowOutsideCompare(window)) || Allscreens::IsWindowHiddenByStudyFormat(window);
}

}  // namespace

MultiMonitorSeries::MultiMonitorSeries()
{
    gRegistryAlive = true;
}

MultiMonitorSeries::~MultiMonitorSeries()
{
    Clear();
    gRegistryAlive = false;
}

MultiMonitorSeries& MultiMonitorSeries::Instance()
{
    static MultiMonitorSeries registry;
    return registry;
}

// ---- building a group ---------------------------------------------------------------------------

void MultiMonitorSeries::BeginGroup()
{
    GuardedGroups("BeginGroup", [this] {
        groups_.push_back(std::make_unique<MMSeriesGroup>());
        // current_ points at the vector held by the unique_ptr, so it stays valid when groups_
        // grows and moves its elements.
        current_ = groups_.back().get();
    });
}

void MultiMonitorSeries::AddWindow(CBaseFrame* frame, AWindow* window)
{
    GuardedGroups("AddWindow", [&] {
        if (current_ == nullptr || window == nullptr)
            return;
        // Removing first keeps a window from standing in two groups or twice in this one; adding
        // it again moves it to the end. The group being built survives this even when it becomes
        // empty.
        RemoveWindow(frame, window);
        current_->push_back({frame, window, false});
    });
}

void MultiMonitorSeries::EndGroup()
{
    GuardedGroups("EndGroup", [this] {
        MMSeriesGroup* group = current_;
        if (group == nullptr)
            return;
        // Cleared before anything else, so that from here on RemoveWindow treats the group as
        // finished and dissolves it when it falls below two windows.
        current_ = nullptr;
        if (group->size() < 2) {
            DeleteGroup(group);
            return;
        }
        for (const MMSeriesInfo& entry : *group)
            entry.window->splitOverMonitors = true;
        const MMSeriesInfo first = group->front();
        Relayout(first.frame, first.window, true);
    });
}

// ---- leaving groups -------------------------------------------------------------------------------

void MultiMonitorSeries::RemoveWindow(CBaseFrame* frame, AWindow* window)
{
    static_cast<void>(frame);
    GuardedGroups("RemoveWindow", [&] {
        if (window == nullptr)
            return;
        // The index moves on only when the group at g stays; erasing a group shifts the next one
        // into the same place.
        for (std::size_t g = 0; g < groups_.size();) {
            MMSeriesGroup& group = *groups_[g];
            const auto removed = std::remove_if(group.begin(), group.end(),
                                                [window](const MMSeriesInfo& e) { return e.window == window; });
            if (removed == group.end()) {
                ++g;
                continue;
            }
            group.erase(removed, group.end());
            window->splitOverMonitors = false;
            // Three windows less one leaves a working group, two less one does not. The group
            // under construction is exempt, as it begins with none.
            if (group.size() >= 2 || &group == current_) {
                ++g;
                continue;
            }
            for (const MMSeriesInfo& rest : group)
                rest.window->splitOverMonitors = false;
            groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(g));
        }
    });
}

void MultiMonitorSeries::RemoveViewerWindows(CBaseFrame* frame, AViewer* viewer)
{
    GuardedGroups("RemoveViewerWindows", [&] {
        if (viewer == nullptr)
            return;
        for (const auto& window : viewer->windows)
            RemoveWindow(frame, window.get());
    });
}

void MultiMonitorSeries::DeleteGroup(const MMSeriesGroup* group)
{
    // The pointer is only compared with the listed groups, so one that is not in the list changes
    // nothing. The windows' splitOverMonitors flags stay as they are.
    const auto it = Find(group);
    if (it == groups_.end())
        return;
    if (current_ == group)
        current_ = nullptr;
    groups_.erase(it);
}

void MultiMonitorSeries::Clear()
{
    // Only the entries go. No window is read or written, so the destructor can call this when
    // windows may already be gone.
    groups_.clear();
    current_ = nullptr;
}

void MultiMonitorSeries::WindowDestroyed(AWindow* window)
{
    // Tested before Instance(), which would otherwise create the registry just for a window that
    // was never in a group, or use it after its destructor ran.
    if (gRegistryAlive)
        Instance().RemoveWindow(nullptr, window);
}

// ---- queries ----------------------------------------------------------------------------------------

int MultiMonitorSeries::GetGroupSize(const AWindow* window) const
{
    for (const auto& group : groups_)
        if (HoldsWindow(*group, window))
            return static_cast<int>(group->size());
    return 0;
}

std::vector<AWindow*> MultiMonitorSeries::GetGroupWindows(const AWindow* window) const
{
    std::vector<AWindow*> windows;
    for (const auto& group : groups_) {
        if (!HoldsWindow(*group, window))
            continue;
        for (const MMSeriesInfo& entry : *group)
            windows.push_back(entry.window);
        break;
    }
    return windows;
}

const MMSeriesGroup* MultiMonitorSeries::FindGroup(const CBaseFrame* frame, const AWindow* window) const
{
    for (const auto& group : groups_)
        for (const MMSeriesInfo& entry : *group)
            if (entry.frame == frame && entry.window == window)
                return group.get();
    return nullptr;
}

MMSeriesGroup* MultiMonitorSeries::FindLiveGroup(const AWindow* window)
{
    // Only pointer values are compared, so the argument may refer to a window that no longer
    // exists. Passing over split-off entries is what makes Relayout ignore a divided group.
    for (const auto& group : groups_)
        for (const MMSeriesInfo& entry : *group)
            if (entry.window == window && !entry.splitOff)
                return group.get();
    return nullptr;
}

std::vector<std::unique_ptr<MMSeriesGroup>>::iterator MultiMonitorSeries::Find(const MMSeriesGroup* group)
{
    return std::find_if(groups_.begin(), groups_.end(),
                        [group](const std::unique_ptr<MMSeriesGroup>& g) { return g.get() == group; });
}

// ---- changes ----------------------------------------------------------------------------------------

void MultiMonitorSeries::ReplaceWindow(AWindow* from, AWindow* to)
{
    for (const auto& group : groups_)
        for (MMSeriesInfo& entry : *group)
            if (entry.window == from)
                entry.window = to;
}

void MultiMonitorSeries::MarkGroupSplit(const MMSeriesGroup* group)
{
    const auto it = Find(group);
    if (it == groups_.end())
        return;
    for (MMSeriesInfo& entry : **it) {
        // The entries stay in the group, so GetGroupWindows and GetGroupSize still find it while
        // Relayout does not.
        entry.splitOff = true;
        entry.window->splitOverMonitors = false;
    }
}

void MultiMonitorSeries::Relayout(CBaseFrame* frame, AWindow* window, bool force)
{
    static_cast<void>(frame);
    GuardedGroups("Relayout", [&] {
        // A window that is in no group (a destroyed one among them) is never looked at.
        MMSeriesGroup* group = FindLiveGroup(window);
        if (group == nullptr)
            return;
        AWindow* const w = window;

        // The modes: 0 leaves the pages alone, 1 goes to the start of the current group page, 2
        // one group page on, 3 one back, 4 to the group page that holds the requested index. A
        // pending move wins over force.
        int mode = force ? 1 : 0;
        int requested = 0;
        if (w->pendingMove != -1) {
            if (w->pendingMove == -3) {
                mode = 3;
            } else if (w->pendingMove == -2) {
                mode = 2;
            } else {
                mode = 4;
                requested = w->pendingMove;
            }
            // The move is used up here; left set, it would run again at the next Relayout.
            w->pendingMove = -1;
        }

        int refColumns = 0;
        int refRows = 0;
        if (w->layoutType == 5) {
            refColumns = w->columns;
            refRows = w->rows;
        } else if (w->layoutType == 2) {
            refColumns = refRows = 1;
        }

        int refLow = 0;
        int refHigh = 0;
        std::optional<int> refInvert;
        std::optional<int> refSigmoid;
        if (w->series != nullptr) {
            refLow = w->series->WindowLow;
            refHigh = w->series->WindowHigh;
            refInvert = w->series->InvertState;
            refSigmoid = w->series->SigmoidState;
        }
        const float refZoom = w->zoom;
        const float refPanX = w->panX;
        const float refPanY = w->panY;
        const int refSharpen = w->sharpenLevel;
        const bool refSplit = w->multiMonitorSplit;
        int refOrientation = 0;
        std::optional<int> refWindowMode;
        // When firstVisible is out of range or its cell has no image, the series bounds read above
        // stay the reference; otherwise the image's own bounds replace them.
        if (w->firstVisible >= 0 && w->firstVisible < w->GetCellCount()) {
            AImage* image = w->cells[static_cast<std::size_t>(w->firstVisible)]->GetImage();
            if (image != nullptr) {
                refOrientation = image->GetOrientationCode();
                refWindowMode = image->windowMode;
                refLow = image->winlevMin;
                refHigh = image->winlevMax;
            }
        }
        // Bounds of 0 and 0 mean there is nothing to hand on, so the other windows keep theirs.
        const bool refBounds = refLow != 0 || refHigh != 0;

        for (const MMSeriesInfo& entry : *group) {
            AWindow* v = entry.window;
            if (v == w)
                continue;
            int type = 5;
            int columns = refColumns;
            int rows = refRows;
            // A window shorter than the grid shows what it has: a 3 by 2 grid asks for 6 cells,
            // but with 4 cells the page is 4.
            int perPage = std::min(refColumns * refRows, v->GetCellCount());
            if (refColumns <= 1 && refRows <= 1) {
                type = refColumns == 0 && refRows == 0 ? 14 : 2;
                columns = rows = 0;
                perPage = 1;
            }
            if (v->layoutType != type || v->columns != columns || v->rows != rows || v->cellsPerPage != perPage) {
                v->layoutType = type;
                v->columns = columns;
                v->rows = rows;
                v->cellsPerPage = perPage;
                // After a new grid the old page starts may no longer fit, so the group is
                // realigned even without force or a move.
                if (mode == 0)
                    mode = 1;
            }
            if (v->series != nullptr) {
                if (refBounds) {
                    v->series->WindowLow = refLow;
                    v->series->WindowHigh = refHigh;
                }
                if (refInvert)
                    v->series->InvertState = *refInvert;
                if (refSigmoid)
                    v->series->SigmoidState = *refSigmoid;
            }
            v->sharpenLevel = refSharpen;
            v->SetZoom(refZoom);
            v->SetPan(refPanX, refPanY);
            v->multiMonitorSplit = refSplit;
            for (const auto& cell : v->cells) {
                AImage* image = cell->GetImage();
                if (image == nullptr)
                    continue;
                image->pendingOrientation = PendingBitsFor(*image, refOrientation);
                if (refBounds) {
                    image->winlevMin = refLow;
                    image->winlevMax = refHigh;
                    if (refWindowMode)
                        image->windowMode = *refWindowMode;
                }
            }
        }

        // One group page: the pages of all windows one after the other. A window without cells
        // per page gives no page to move to.
        const int groupPage = w->cellsPerPage * static_cast<int>(group->size());
        if (mode != 0 && groupPage > 0) {
            // Positions count from the group's first window, not the changed one. With three
            // windows of 4 cells the group page is 12: from 12, mode 2 gives 24 and mode 3 gives
            // 0, while mode 4 with a request for 17 gives 12.
            const int p = group->front().window->firstVisible;
            int h = 0;
            switch (mode) {
            case 1: h = p - p % groupPage; break;
            case 2: h = p + groupPage; break;
            case 3: h = p - groupPage; break;
            default: h = requested - requested % groupPage; break;
            }
            const int n = w->GetCellCount();
            // Paging wraps at both ends. With 30 cells and a group page of 12, going back from 0
            // lands on 24; with 24 cells that would be past the end, so it drops to 12.
            if (h >= n) {
                h = 0;
            } else if (h < 0) {
                h = groupPage * (n / groupPage);
                if (h >= n)
                    h -= groupPage;
            }
            for (const MMSeriesInfo& entry : *group) {
                AWindow* v = entry.window;
                // Page 24 of 30 cells on three windows of 4: the first two start at 24 and 28, the
                // third would start at 32, so it becomes an empty slot standing on the last cell,
                // 29.
                v->emptySlot = h >= v->GetCellCount();
                if (v->emptySlot)
                    h = v->GetCellCount() - 1;
                v->firstVisible = v->currentIndex = h;
                h += v->cellsPerPage;
            }
        }

        ScreenLockGuard lock;
        for (const MMSeriesInfo& entry : *group) {
            AWindow* v = entry.window;
            // In mode 0 the changed window keeps its page and is not drawn here. Hidden windows
            // are skipped too, though their settings were updated above.
            if ((v == w && mode == 0) || IsHiddenInItsTree(v))
                continue;
            const int first = v->firstVisible;
            const int current = v->currentIndex;
            v->ResetImages(true, true);
            v->ResetLayout(1);
            // The layout brings a page start down to a multiple of its cells per page; an empty
            // slot keeps the position the group gave it.
            if (v->emptySlot) {
                // With 4 cells per page, 29 would be brought down to 28, the page the window
                // before it already shows.
                v->firstVisible = first;
                v->currentIndex = current;
            }
            v->Render(2, true, true, false);
            if (AScreen* screen = v->GetScreen())
                screen->DrawMagnifier();
        }
    });
}
