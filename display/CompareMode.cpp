// Compare mode (picked series windows moved to the front of their screens and laid out alone,
// then put back) and study formats (one study's windows dealt out over every frame showing it).

#include "display/CompareMode.h"

#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <algorithm>
#include <exception>

namespace {

// Rearranges the series windows of the screens in two ways that are both undone from recorded
// positions. Compare mode gathers windows in ComparedWindows(), moves them and their viewers to
// the front, notes each move in comparePosition and lets CloseCompareMode reverse it. A study
// format pools one study's windows in a SyncViewerSet, which lends them to the viewers page by
// page and hands them back by windowCounts. SetStudyFormat closes compare mode first, because a
// new set records the order it finds. Ownership passes between viewers and set through
// ReleaseWindows and AdoptWindow, so the two must stay paired.
platform::UINT RwmNotifyCompareModeChange()
{
    // The function-local static registers the message on the first call and keeps the id for the
    // later ones.
    static const platform::UINT id = platform::RegisterMessage("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG");
    return id;
}

// Runs the body and logs whatever it throws, so nothing escapes to the caller. Steps finished
// before the throw are not rolled back, and a return inside a body leaves only that body.
template <class Body>
void GuardedCompare(const char* text, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "%s: %s", text, e.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "%s", text);
    }
}

// Null for a null tree or one without screens. Compare mode and BuildFromFrames work on this first
// screen of a tree only.
AScreen* FirstScreen(const Allscreens* tree)
{
    return tree != nullptr && !tree->screens.empty() ? tree->screens.front().get() : nullptr;
}

// Moves the element at `from` to `to` (to <= from or to > from), keeping the others in order.
template <class T>
void MoveElement(std::vector<T>& list, std::size_t from, std::size_t to)
{
    // An index past the end leaves the list as it is, so a stale position cannot reach outside it.
    if (from == to || from >= list.size() || to >= list.size())
        return;
    // Rotating only the span between the two places keeps the rest in order: in A B C D, 3 to 1
    // gives A D B C, and 1 to 3 gives A C D B.
    if (from > to)
        std::rotate(list.begin() + static_cast<std::ptrdiff_t>(to), list.begin() + static_cast<std::ptrdiff_t>(from),
                    list.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    else
        std::rotate(list.begin() + static_cast<std::ptrdiff_t>(from),
                    list.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    list.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// The leading entries with a compare position.
template <class T>
int LeadingWithPosition(const std::vector<std::unique_ptr<T>>& list)
{
    // Counting stops at the first entry with a negative position, so this relies on moved entries
    // standing together at the front.
    int n = 0;
    while (n < static_cast<int>(list.size()) && list[static_cast<std::size_t>(n)]->comparePosition >= 0)
        ++n;
    return n;
}

// Undoes the moves that compare mode made: for k down to 1 the entry whose new index + 1 is k
// goes back to its old index.
template <class T>
void PutBackByPosition(std::vector<std::unique_ptr<T>>& list)
{
    // The moves are undone last first, because each old index was taken after the earlier moves.
    // Picking D then B from A B C D gives D A B C, then D B A C, with old indexes 3 and 2. Undoing
    // B (1 to 2) and then D (0 to 3) restores A B C D; the other order would not.
    for (int k = LeadingWithPosition(list); k >= 1; --k) {
        for (int i = 0; i < k && i < static_cast<int>(list.size()); ++i) {
            const int position = list[static_cast<std::size_t>(i)]->comparePosition;
            if (position < 0 || (position >> 16) + 1 != k)
                continue;
            // The low 16 bits hold the old index and the bits above hold the new one: 65538 is (1
            // << 16) | 2, so the entry at 1 goes back to 2.
            const int old = position & 0xFFFF;
            if (old < static_cast<int>(list.size()))
                MoveElement(list, static_cast<std::size_t>(i), static_cast<std::size_t>(old));
            break;
        }
    }
}

// Gives -1 when the item is absent or null; CloseCompareMode turns that into index 0.
template <class T>
int CompareIndexOf(const std::vector<std::unique_ptr<T>>& list, const T* item)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// Gives null for an index outside the list, so a selection index that no longer fits is treated as
// no selection.
template <class T>
T* EntryAt(const std::vector<std::unique_ptr<T>>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)].get() : nullptr;
}

}  // namespace

// ---- compare mode ------------------------------------------------------------------------------------

bool Allscreens::IsCompareModeActive() const
{
    // Either sign is enough: windows in the compared list, or seriesSelectMode 2 even with an
    // empty list. CloseCompareMode tests the same pair before it does anything.
    return !ComparedWindows().empty() || seriesSelectMode == 2;
}

// True for a window that is neither numbered nor moved for comparing while another window on its
// own screen is in the compared list. Screens without a compared window are not affected.
bool Allscreens::IsWindowOutsideCompare(const AWindow* window) const
{
    if (window == nullptr || !IsCompareModeActive() || window->compareNumber != 0 || window->comparePosition >= 0)
        return false;
    const AScreen* screen = window->GetScreen();
    for (const AWindow* compared : ComparedWindows())
        if (compared != nullptr && compared->GetScreen() == screen)
            return true;
    return false;
}

// Inserts the window so that the list stays grouped by screen and, within a screen, by viewer;
// GoToCompareMode depends on that grouping. The result is the window's 1-based place among its
// viewer's compared windows. With A1 A2 B1 on one screen, adding A3 puts it at index 2 and returns
// 3.
int Allscreens::AddComparedWindow(AWindow* window)
{
    int found = 0;
    try {
        auto& list = ComparedWindows();
        const AScreen* key = window->GetScreen();
        const AViewer* viewer = window->viewer;
        std::size_t i = 0;
        while (i < list.size() && list[i]->GetScreen() != key)
            ++i;
        if (i == list.size()) {
            list.push_back(window);
            return 1;
        }
        // Walks only this screen's block. On meeting the same viewer it counts that viewer's run
        // and inserts right behind it.
        for (; i < list.size() && list[i]->GetScreen() == key; ++i) {
            if (list[i]->viewer != viewer)
                continue;
            while (i < list.size() && list[i]->GetScreen() == key && list[i]->viewer == viewer) {
                ++found;
                ++i;
            }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), window);
            return found + 1;
        }
        // The screen is known but the viewer is new to it, so the window goes to the end of the
        // screen's block and starts a run of its own.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), window);
        return 1;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in Allscreens::AddComparedWindow: %s", e.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in Allscreens::AddComparedWindow");
    }
    return found;
}

// Uses -1 for an entry that was not moved, because 0 is a real position: moved from index 0 to
// index 0.
void Allscreens::ClearComparedFlags()
{
    GuardedCompare("Exception in Allscreens::ClearComparedFlags", [] {
        for (Allscreens* tree : GetAllscreensList()) {
            AScreen* screen = FirstScreen(tree);
            if (screen == nullptr)
                continue;
            for (const auto& viewer : screen->viewers) {
                viewer->comparePosition = -1;
                for (const auto& window : viewer->windows)
                    window->comparePosition = -1;
            }
        }
    });
}

// Unlike ClearComparedFlags this covers all screens of a tree, not just the first.
void Allscreens::ClearComparedSeriesLists()
{
    GuardedCompare("Exception in Allscreens::ClearComparedSeriesLists", [] {
        for (Allscreens* tree : GetAllscreensList())
            for (const auto& screen : tree->screens)
                for (const auto& viewer : screen->viewers)
                    for (const auto& window : viewer->windows) {
                        window->compareNumber = 0;
                        // ToggleHighlight flips the state, so it may run only on highlighted
                        // windows; otherwise it would switch the others on.
                        if (window->highlighted)
                            window->ToggleHighlight(window->GetFrameDC());
                    }
    });
}

// Works in two passes: first every compared window and its viewer is moved to the front, then each
// touched screen is laid out. The grids need the final number of moved windows per viewer, which
// is known only after the first pass.
void Allscreens::GoToCompareMode()
{
    GuardedCompare("Exception in Allscreens::GoToCompareMode", [this] {
        if (ComparedWindows().empty())
            return;
        // Positions left from an earlier round would be counted as moved by LeadingWithPosition,
        // so they are wiped before the first move.
        ClearComparedFlags();
        std::vector<AScreen*> moved;
        const AScreen* lastScreen = nullptr;
        const AViewer* lastViewer = nullptr;
        int s = 0;
        int t = 0;
        for (AWindow* window : ComparedWindows()) {
            AScreen* screen = window->GetScreen();
            AViewer* viewer = window->viewer;
            if (screen == nullptr || viewer == nullptr)
                continue;
            if (screen != lastScreen) {
                if (std::find(moved.begin(), moved.end(), screen) == moved.end())
                    moved.push_back(screen);
                // s is the next front slot for a viewer on this screen and t the next front slot
                // for a window in this viewer. Both restart at 0 when the group changes, which is
                // right only while the list is grouped.
                s = 0;
                lastScreen = screen;
                lastViewer = nullptr;
            }
            if (viewer != lastViewer) {
                t = 0;
                // The search starts at s, since the slots before it already hold viewers that were
                // moved.
                for (int i = s; i < screen->GetViewerCount(); ++i) {
                    if (screen->viewers[static_cast<std::size_t>(i)].get() != viewer)
                        continue;
                    MoveElement(screen->viewers, static_cast<std::size_t>(i), static_cast<std::size_t>(s));
                    // i is the index at the moment of this move, not the one before compare mode
                    // began; PutBackByPosition counts on that. Moving from 4 to 1 stores (1 << 16)
                    // | 4 = 65540.
                    viewer->comparePosition = (s << 16) | i;
                    ++s;
                    break;
                }
                lastViewer = viewer;
            }
            for (int j = t; j < viewer->GetWindowCount(); ++j) {
                if (viewer->windows[static_cast<std::size_t>(j)].get() != window)
                    continue;
                MoveElement(viewer->windows, static_cast<std::size_t>(j), static_cast<std::size_t>(t));
                // Recorded even when the window stays where it is, so that it counts among the
                // leading windows to be shown.
                window->comparePosition = (t << 16) | j;
                ++t;
                break;
            }
        }
        for (AScreen* screen : moved) {
            std::vector<std::pair<AViewer*, int>> shown;
            for (const auto& viewer : screen->viewers) {
                const int n = LeadingWithPosition(viewer->windows);
                if (n > 0)
                    shown.emplace_back(viewer.get(), n);
            }
            // Nothing was moved here, and shown.front() below needs at least one entry.
            if (shown.empty())
                continue;
            int columns = 0;
            int rows = 0;
            FactorGrid(screen->innerWidth, screen->innerHeight, static_cast<int>(shown.size()), columns, rows);
            // The max keeps the division valid if the grid comes back with 0 columns or rows. The
            // division rounds down: a width of 1601 over 2 columns gives 800.
            const int cellWidth = screen->innerWidth / std::max(columns, 1);
            const int cellHeight = screen->innerHeight / std::max(rows, 1);
            for (const auto& [viewer, n] : shown) {
                int c = 0;
                // The viewer's own grid is chosen from the space left inside its cell: the border
                // counts twice and the title comes off the height. A cell 800 wide with a border
                // of 2 leaves 796.
                int r = 0;
                FactorGrid(cellWidth - 2 * viewer->borderWidth,
                           cellHeight - viewer->titleHeight - 2 * viewer->borderWidth, n, c, r);
                viewer->SetLayout(5, c, r, 0, 1);
                // The compared windows now start at index 0, so selection and page start go there
                // as well.
                viewer->selectedWindowIndex = viewer->pageStart = 0;
                if (viewer->study != nullptr)
                    viewer->study->SetActiveSeriesByWindow(viewer->windows.front().get());
            }
            screen->SetLayout(5, columns, rows, 0, 1);
            screen->selectedViewerIndex = screen->pageStart = 0;
            if (screen->patient != nullptr)
                screen->patient->SetActiveStudyByViewer(shown.front().first);
            screen->ResetViewers();
            screen->RenderToFrame(4, 1);
            if (screen->frame != nullptr)
                screen->frame->ShowZoomSlider(shown.front().first->windows.front().get());
        }
        if (frame_ != nullptr)
            platform::SendMessage(frame_->GetParentFrameHandle(), RwmNotifyCompareModeChange(), 1, 0);
    });
}

// With seriesSelectMode 2 the picks are dropped and those windows redrawn, whatever the two
// arguments say. Otherwise the moves of GoToCompareMode are reversed; render and skipFirstScreen
// then decide only about redrawing, not about putting back.
void Allscreens::CloseCompareMode(bool render, bool skipFirstScreen)
{
    GuardedCompare("Exception in Allscreens::CloseCompareMode", [&] {
        auto& list = ComparedWindows();
        if (list.empty() && seriesSelectMode != 2)
            return;
        if (seriesSelectMode == 2) {
            SetSeriesSelectMode(0);
            ClearComparedSeriesLists();
            // The list is still needed to find the windows to redraw, so it is cleared after this
            // loop.
            for (AWindow* window : list) {
                window->ResetLayout(1);
                window->Render(2, true, true, false);
                if (AScreen* screen = window->GetScreen(); screen != nullptr && screen->magnifierOn)
                    screen->DrawMagnifier();
            }
            list.clear();
        } else {
            // Emptied before any redraw, so that code asking IsCompareModeActive while drawing is
            // told that compare mode is over.
            list.clear();
            const AScreen* skip = skipFirstScreen ? FirstScreen(this) : nullptr;
            for (Allscreens* tree : GetAllscreensList()) {
                AScreen* screen = FirstScreen(tree);
                if (screen == nullptr)
                    continue;
                bool restored = false;
                for (const auto& viewer : screen->viewers) {
                    // Only viewers that were moved had windows moved inside them, so the others
                    // need no work.
                    if (viewer->comparePosition < 0)
                        continue;
                    // The selected and page-start windows stay selected where they go back to.
                    const AWindow* selected = EntryAt(viewer->windows, viewer->selectedWindowIndex);
                    const AWindow* pageStart = EntryAt(viewer->windows, viewer->pageStart);
                    // The windows are restored before the viewers of the screen. The selection is
                    // found again by pointer, since its index changes with the move; a missing one
                    // falls back to 0.
                    PutBackByPosition(viewer->windows);
                    viewer->selectedWindowIndex = std::max(0, CompareIndexOf(viewer->windows, selected));
                    viewer->pageStart = std::max(0, CompareIndexOf(viewer->windows, pageStart));
                    viewer->SetLayout(14, 0, 0, 0, 1);
                    restored = true;
                }
                if (!restored)
                    continue;
                const AViewer* selected = EntryAt(screen->viewers, screen->selectedViewerIndex);
                const AViewer* pageStart = EntryAt(screen->viewers, screen->pageStart);
                PutBackByPosition(screen->viewers);
                screen->selectedViewerIndex = std::max(0, CompareIndexOf(screen->viewers, selected));
                screen->pageStart = std::max(0, CompareIndexOf(screen->viewers, pageStart));
                screen->SetLayout(14, 0, 0, 0, 1);
                screen->ResetViewers();
                // The skipped screen has its order and layout restored like the rest; just its
                // drawing is left out.
                if (render && screen != skip) {
                    screen->RenderToFrame(4, 1);
                    if (screen->frame != nullptr)
                        screen->frame->ShowZoomSlider(tree->selectedWindow);
                }
            }
        }
        if (frame_ != nullptr)
            platform::SendMessage(frame_->GetParentFrameHandle(), RwmNotifyCompareModeChange(), 0, 0);
    });
}

void Allscreens::CompareCommand()
{
    GoToCompareMode();
}

// ---- study formats -----------------------------------------------------------------------------------

SyncViewerSet* Allscreens::FindSyncViewerSetByKey(const std::string& key, int* index)
{
    const auto& sets = StudyFormats();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (sets[i]->GetKey() == key) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return sets[i];
        }
    }
    if (index != nullptr)
        *index = -1;
    return nullptr;
}

// Looks in the set's full list, so a window that is on another page or was removed from the pages
// is still found.
SyncViewerSet* Allscreens::FindSyncViewerSetByWindow(const AWindow* window, int* index)
{
    const auto& sets = StudyFormats();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (sets[i]->FindWindowIndex(window) >= 0) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return sets[i];
        }
    }
    if (index != nullptr)
        *index = -1;
    return nullptr;
}

// Asked without a particular set: one study format that holds the window back is enough.
bool Allscreens::IsWindowHiddenByStudyFormat(const AWindow* window)
{
    for (const SyncViewerSet* set : StudyFormats())
        if (set->IsWindowHidden(window))
            return true;
    return false;
}

// Starts, changes or ends the study format of the selected viewer's study. Type 14 ends it;
// another type builds the set if there is none, then shows the page that holds the selected
// window.
void Allscreens::SetStudyFormat(int type, int columns, int rows)
{
    GuardedCompare("Exception in Allscreens::SetStudyFormat", [&] {
        if (type < 0 || selectedViewer == nullptr || selectedWindow == nullptr || selectedViewer->study == nullptr)
            return;
        // Kept by pointer, so its page can be looked up after the lists have been rearranged.
        AWindow* window = selectedWindow;
        if (frame_ != nullptr)
            platform::SendMessage(frame_->GetParentFrameHandle(), RwmDestroyCine(), 0, 0);
        // This must come before BuildFromFrames: the set records the viewers' present window
        // order, and PutBack would otherwise bring back the compare order.
        if (IsCompareModeActive())
            CloseCompareMode(false, false);
        const std::string key = selectedViewer->study->id.GetKey();
        SyncViewerSet* set = FindSyncViewerSetByKey(key, nullptr);
        if (set != nullptr) {
            // An existing set pages through all its windows again, including those taken out by
            // RemoveFromPages.
            set->CopyAllToPages();
        } else {
            // Without a set there is no format to end.
            if (type == 14)
                return;
            set = new SyncViewerSet;
            StudyFormats().push_back(set);
            if (!set->BuildFromFrames(key))
                return;
        }
        if (type == 2 && window->multiFrameWindow && gDataFromINI != nullptr &&
            gDataFromINI->MultiframeAdvancedScroll.load()) {
            const AImagearea* cell = window->GetActiveImagearea();
            const AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
            // The value is 1 only if the active cell has an image with at most one frame; no cell
            // or no image gives 0. When the condition above fails, the set keeps its earlier
            // value.
            set->advancedScroll = image != nullptr && image->numberOfFrames <= 1 ? 1 : 0;
        }
        if (type == 14) {
            // Edit mode is switched off before PutBack, because Frames() reads the set's viewers
            // and PutBack empties that list.
            set->SyncAnnotationsEditMode(false, frame_);
            auto& sets = StudyFormats();
            // The set leaves the list before PutBack redraws, or the drawing would still take its
            // windows for part of a study format.
            sets.erase(std::remove(sets.begin(), sets.end(), set), sets.end());
            set->PutBack(true, nullptr, true);
            delete set;
        } else {
            set->SetFormat(type, columns, rows);
            const int index = set->FindWindowIndex(window);
            const int perPage = set->columns * set->rows * static_cast<int>(set->size());
            // Integer division gives the page: with 2 viewers of 2 by 2 a page holds 8, so window
            // 13 is on page 1, counted from 0. The test on perPage avoids dividing by zero.
            if (index >= 0 && perPage > 0)
                set->ShowPage(index / perPage);
            set->SyncAnnotationsEditMode(true, nullptr);
        }
        if (frame_ != nullptr)
            frame_->SendToParentFrame(0, 0);
    });
}

void Allscreens::ResetStudyFormat(bool render, bool skipCaller, bool resetLayouts)
{
    GuardedCompare("Exception in Allscreens::ResetStudyFormat", [&] {
        // Null unless both flags are set. It is used only as an address to compare with each
        // viewer's tree.
        const void* skip = render && skipCaller ? this : nullptr;
        auto& sets = StudyFormats();
        // Taken out of the list first: putting back redraws, and the drawing asks the list.
        std::vector<SyncViewerSet*> ending;
        ending.swap(sets);
        for (SyncViewerSet* set : ending) {
            set->PutBack(render, skip, resetLayouts);
            delete set;
        }
    });
}

// ---- SyncViewerSet -----------------------------------------------------------------------------------

int DrawingToolCommand(int tool)
{
    // A result of 0 means the tool is not passed on; SyncDrawingTool then leaves the other frames
    // alone.
    switch (tool) {
    case 1: return 36066;
    case 6: return 36055;
    case 7: return 36054;
    case 8: return 36074;
    case 9: return 36075;
    case 10: return 36076;
    case 11: return 36059;
    case 12: return 36057;
    case 13: return 36071;
    case 14: return 36070;
    case 15: return 36073;
    case 16: return 36072;
    case 18: return 36058;
    case 19: return 36053;
    case 20: return 36069;
    default: return 0;  // 17 perpendicular, 21 Cobb angle, 22 spine labels stay with their frame
    }
}

SyncViewerSet::SyncViewerSet() = default;

// Deletes the windows that no viewer of the set holds, as nothing else owns them. Shown windows
// belong to their viewer's list and must be left, or they would be deleted twice. After PutBack
// the set has no viewers, so whatever remains in allWindows goes.
SyncViewerSet::~SyncViewerSet()
{
    try {
        for (AWindow* window : allWindows) {
            bool shown = false;
            for (const AViewer* viewer : *this)
                shown = shown || viewer->FindWindow(window) >= 0;
            if (shown)
                continue;
            window->viewer = nullptr;
            delete window;
        }
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in SyncViewerSet::~SyncViewerSet");
    }
}

// Collects the study's viewers from the first screen of each tree, sorted by screen number, and
// returns false if there are none. The PutBack at the start returns what the set still holds
// before its lists are filled again.
bool SyncViewerSet::BuildFromFrames(const std::string& studyKey)
{
    PutBack(true, nullptr, true);
    for (Allscreens* tree : Allscreens::GetAllscreensList()) {
        AScreen* screen = FirstScreen(tree);
        if (screen == nullptr)
            continue;
        for (const auto& viewer : screen->viewers) {
            if (viewer->study == nullptr || !viewer->study->id.EqualsKey(studyKey))
                continue;
            const CImageFrameHost* frame = viewer->GetFrame();
            const int number = frame != nullptr ? frame->screenNumber : 0;
            std::size_t at = 0;
            while (at < size()) {
                const CImageFrameHost* other = (*this)[at]->GetFrame();
                // Stops at the first greater number, so equal numbers keep the order in which they
                // were found. With 1 and 3 in place, 2 is inserted at index 1.
                if (other != nullptr && other->screenNumber > number)
                    break;
                ++at;
            }
            insert(begin() + static_cast<std::ptrdiff_t>(at), viewer.get());
            // Inserted at the same index as the viewer, since PutBack pairs the two lists by
            // position.
            windowCounts.insert(windowCounts.begin() + static_cast<std::ptrdiff_t>(at),
                                static_cast<unsigned short>(viewer->GetWindowCount()));
        }
    }
    // Runs after the sorting, so the windows lie viewer by viewer in screen order. The pointers
    // are only borrowed here; the viewers own the windows until ReleaseWindows.
    for (const AViewer* viewer : *this)
        for (const auto& window : viewer->windows) {
            allWindows.push_back(window.get());
            pageWindows.push_back(window.get());
        }
    if (empty())
        return false;
    key = studyKey;
    return true;
}

// Only computes the paging; nothing is drawn until ShowPage, and currentPage stays -1 until then.
// Type 2 gives each viewer a single window whatever grid was asked for.
void SyncViewerSet::SetFormat(int formatType, int formatColumns, int formatRows)
{
    type = formatType;
    columns = formatType == 2 ? 1 : formatColumns;
    rows = formatType == 2 ? 1 : formatRows;
    const int perPage = static_cast<int>(size()) * columns * rows;
    const int windows = static_cast<int>(pageWindows.size());
    // Rounds up so that a partly filled last page counts: 17 windows at 8 per page give (17 + 7) /
    // 8 = 3.
    pageCount = perPage > 0 ? (windows + perPage - 1) / perPage : 0;
    currentPage = -1;
}

void SyncViewerSet::CopyAllToPages()
{
    pageWindows = allWindows;
}

namespace {

// Takes every window out of the viewer's list; the caller holds them (a window that is in none of
// the set's lists joins the all-windows list so that the set keeps it).
void ReleaseWindows(AViewer* viewer, std::vector<AWindow*>& all)
{
    for (auto& window : viewer->windows) {
        // release() gives up ownership without deleting, so the clear() below drops only empty
        // pointers and the windows live on.
        AWindow* raw = window.release();
        if (std::find(all.begin(), all.end(), raw) == all.end())
            all.push_back(raw);
    }
    viewer->windows.clear();
}

void RenderSetViewer(AViewer* viewer)
{
    AScreen* screen = viewer->screen;
    Allscreens* tree = screen != nullptr ? screen->tree : nullptr;
    if (tree == nullptr)
        return;
    // The flags are set on the tree just before the call, as RenderViewer takes only the viewer.
    tree->params.flags |= kFlagSyncLayout | kFlagResetPresentation;
    tree->RenderViewer(viewer);
    if (tree->GetFrame() != nullptr)
        tree->GetFrame()->ShowZoomSlider(viewer->windows.empty() ? nullptr : viewer->windows.front().get());
}

}  // namespace

// Hands the window to the viewer, which owns it from here on. The window must have been released
// first, because two owning lists would both delete it.
void SyncViewerSet::AdoptWindow(AViewer* viewer, AWindow* window)
{
    AStudy* study = viewer->study;
    if (study != nullptr && window->series != nullptr) {
        // Frames can hold separate study objects, so the window is tied to the series with the
        // same UID in this viewer's study. If that study lacks it, a clone is added.
        ASeries* series = study->FindSeries(window->series->SeriesInstanceUID, nullptr);
        if (series == nullptr)
            series = study->AddSeries(window->series->Clone(true));
        window->series = series;
    }
    window->viewer = viewer;
    viewer->windows.emplace_back(window);
}

// Shows one page and returns its number. Paging wraps round: below 0 leads to the last page, past
// the last one to page 0.
int SyncViewerSet::ShowPage(int page)
{
    if (page < 0)
        page = pageCount > 0 ? pageCount - 1 : 0;
    else if (page > pageCount - 1)
        page = 0;
    const int perViewer = columns * rows;
    const int viewers = static_cast<int>(size());
    // All viewers let go before the first one adopts, since a window may pass from one viewer to
    // another between pages.
    for (AViewer* viewer : *this)
        ReleaseWindows(viewer, allWindows);
    for (int v = 0; v < viewers; ++v) {
        AViewer* viewer = (*this)[static_cast<std::size_t>(v)];
        // Windows are dealt in runs, viewer after viewer. With 2 viewers of 4 windows, page 1 and
        // viewer 1 start at (1 * 2 + 1) * 4 = 12 and take 12 to 15; on a short last page a viewer
        // may get none.
        const int from = (page * viewers + v) * perViewer;
        for (int i = from; i < from + perViewer && i < static_cast<int>(pageWindows.size()); ++i)
            AdoptWindow(viewer, pageWindows[static_cast<std::size_t>(i)]);
        viewer->selectedWindowIndex = viewer->pageStart = 0;
        if (viewer->study != nullptr)
            viewer->study->ActiveSeriesIndex = 0;
        if (type == 2)
            viewer->SetLayout(2, 0, 0, 0, 1);
        else
            viewer->SetLayout(5, columns, rows, 0, 1);
        viewer->ResetWindows();
        RenderSetViewer(viewer);
    }
    currentPage = page;
    return page;
}

// Takes the window off the pages only; it stays in allWindows, so PutBack still returns it.
// Nothing is redrawn here.
void SyncViewerSet::RemoveFromPages(AWindow* window)
{
    pageWindows.erase(std::remove(pageWindows.begin(), pageWindows.end(), window), pageWindows.end());
    // Saved because SetFormat resets currentPage to -1. If the last page disappears, the number
    // steps back: 9 windows at 8 per page on page 1 become 8 on a single page, so 1 becomes 0.
    const int page = currentPage;
    SetFormat(type, columns, rows);
    currentPage = page > pageCount - 1 ? page - 1 : page;
}

// Ends the paging: each viewer gets back as many windows as windowCounts recorded, in allWindows
// order. Counts 3 and 2 give the first viewer windows 0 to 2 and the second 3 and 4. Viewers of
// skipTree are restored but not drawn.
void SyncViewerSet::PutBack(bool render, const void* skipTree, bool resetLayouts)
{
    for (AViewer* viewer : *this)
        ReleaseWindows(viewer, allWindows);
    std::size_t next = 0;
    for (std::size_t v = 0; v < size(); ++v) {
        AViewer* viewer = (*this)[v];
        const std::size_t n = v < windowCounts.size() ? windowCounts[v] : 0;
        for (std::size_t i = 0; i < n && next < allWindows.size(); ++i, ++next) {
            AWindow* window = allWindows[next];
            AdoptWindow(viewer, window);
            if (resetLayouts)
                window->SetLayout(2, 0, 0, 0, 1);
        }
        viewer->selectedWindowIndex = viewer->pageStart = 0;
        if (viewer->study != nullptr)
            viewer->study->ActiveSeriesIndex = 0;
        if (resetLayouts)
            viewer->SetLayout(14, 0, 0, 0, 1);
        viewer->ResetWindows();
        const Allscreens* tree = viewer->screen != nullptr ? viewer->screen->tree : nullptr;
        if (render && tree != skipTree)
            RenderSetViewer(viewer);
    }
    // Windows beyond the recorded counts (none normally) stay the set's until it goes.
    allWindows.erase(allWindows.begin(), allWindows.begin() + static_cast<std::ptrdiff_t>(next));
    pageWindows.clear();
    windowCounts.clear();
    clear();
    currentPage = -1;
    pageCount = 0;
    key.clear();
}

int SyncViewerSet::FindWindowIndex(const AWindow* window) const
{
    const auto it = std::find(allWindows.begin(), allWindows.end(), window);
    return it != allWindows.end() ? static_cast<int>(it - allWindows.begin()) : -1;
}

// The place in the paged order, which differs from FindWindowIndex once a window has been taken
// off the pages.
int SyncViewerSet::FindPageWindowIndex(const AWindow* window) const
{
    const auto it = std::find(pageWindows.begin(), pageWindows.end(), window);
    return it != pageWindows.end() ? static_cast<int>(it - pageWindows.begin()) : -1;
}

// Hidden means that the set knows the window but none of its viewers holds it at present. Null and
// windows foreign to the set are not hidden.
bool SyncViewerSet::IsWindowHidden(const AWindow* window) const
{
    if (window == nullptr || (FindWindowIndex(window) < 0 && FindPageWindowIndex(window) < 0))
        return false;
    for (const AViewer* viewer : *this)
        if (viewer->FindWindow(window) >= 0)
            return false;
    return true;
}

void SyncViewerSet::GetAllWindows(std::vector<AWindow*>& out) const
{
    out.insert(out.end(), allWindows.begin(), allWindows.end());
}

// Each list is changed only if it holds both windows. The viewers keep what they show until a page
// is dealt again.
void SyncViewerSet::SwapWindows(AWindow* window, AWindow* other)
{
    for (std::vector<AWindow*>* list : {&allWindows, &pageWindows}) {
        const auto a = std::find(list->begin(), list->end(), window);
        const auto b = std::find(list->begin(), list->end(), other);
        if (a != list->end() && b != list->end())
            std::iter_swap(a, b);
    }
}

void SyncViewerSet::InsertWindowBefore(AWindow* oldWindow, AWindow* newWindow)
{
    for (std::vector<AWindow*>* list : {&allWindows, &pageWindows}) {
        if (std::find(list->begin(), list->end(), oldWindow) == list->end())
            continue;
        // Removing newWindow first prevents a duplicate when it is only being moved. The erase
        // shifts elements, so oldWindow is searched for again: moving C before A in A B C gives C
        // A B.
        list->erase(std::remove(list->begin(), list->end(), newWindow), list->end());
        list->insert(std::find(list->begin(), list->end(), oldWindow), newWindow);
    }
}

void SyncViewerSet::ResetWindows()
{
    // Goes through allWindows, so windows on other pages are reset too.
    for (AWindow* window : allWindows)
        window->ResetImages(true, true);
}

// Lists each frame once, in viewer order, even if several viewers share it. A set without viewers
// gives an empty list.
std::vector<CImageFrameHost*> SyncViewerSet::Frames() const
{
    std::vector<CImageFrameHost*> frames;
    for (const AViewer* viewer : *this) {
        CImageFrameHost* frame = viewer->GetFrame();
        if (frame != nullptr && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    return frames;
}

// Switching on only spreads an existing state: if 1 of 3 frames is editing, the other 2 follow,
// while none or all of them changes nothing. Switching off ends editing in every frame of the set
// except the one passed in.
void SyncViewerSet::SyncAnnotationsEditMode(bool on, CImageFrameHost* frame)
{
    const std::vector<CImageFrameHost*> frames = Frames();
    int editing = 0;
    for (CImageFrameHost* one : frames) {
        if (!one->annotationEditMode)
            continue;
        ++editing;
        if (Allscreens* tree = one->GetTree()) {
            tree->GetActiveTreeStruct();
            one->SetAnnotationTarget(tree->activeImagearea);
        }
    }
    if (on && (editing == 0 || editing == static_cast<int>(frames.size())))
        return;
    for (CImageFrameHost* one : frames) {
        // AnnotationsEditModeOnOff is a toggle, so frames already in the wanted state must be
        // passed over or they would flip back.
        if (one == frame || one->annotationEditMode == on)
            continue;
        one->AnnotationsEditModeOnOff();
        one->RenderActiveViewer();
    }
}

void SyncViewerSet::SyncDrawingTool(CImageFrameHost* frame)
{
    // A frame whose guard is set is just receiving a tool from another frame, so it must not pass
    // it on again.
    if (frame == nullptr || frame->toolPropagationGuard)
        return;
    const int tool = frame->currentDrawingTool;
    const int command = DrawingToolCommand(tool);
    if (command == 0)
        return;
    for (CImageFrameHost* other : Frames()) {
        if (other == frame || other->currentDrawingTool == tool)
            continue;
        // The guard covers exactly the command, so that a SyncDrawingTool call made for this frame
        // meanwhile returns at once instead of running back and forth between the frames.
        other->toolPropagationGuard = true;
        other->RunDrawingToolCommand(command);
        other->toolPropagationGuard = false;
    }
}
