// The mouse-tool state machine of an image frame.

#include "display/AMouse.h"

#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/MouseInput.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "foundation/LastActivity.h"
#include "foundation/Log.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace {

constexpr const char* kSourceFile = "..\\Common\\AMouse.cpp";

// The text is passed as an argument to "%s", so a percent sign inside it is printed as it stands
// and not read as a format.
void LogMouseException(const char* text)
{
    LogWrite(1, false, kSourceFile, 0, "%s", text);
}

// Runs a handler inside the guard every handler of the mouse tool has.
template <class F>
void GuardedMouseHandler(const char* text, F&& body)
{
    // Both handlers log and swallow, so nothing thrown by a handler reaches the message loop.
    // State changed before the throw stays changed, and the rest of the body, including resets at
    // its end, is skipped.
    try {
        body();
    } catch (const std::exception&) {
        LogMouseException(text);
    } catch (...) {
        LogMouseException(text);
    }
}

// Compares raw addresses, so the item need not be alive for the lookup itself. An item that is not
// in the list gives -1, which callers test before they use the result as an index.
template <class T>
int MouseIndexOf(const std::vector<std::unique_ptr<T>>& list, const T* item)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// True for layout type 2 and for a type 5 grid of one column and one row. A null viewer gives
// false, so callers can pass window->viewer without testing it first.
bool OneWindowPerPage(const AViewer* viewer)
{
    return viewer != nullptr &&
           (viewer->layoutType == 2 || (viewer->layoutType == 5 && viewer->columns * viewer->rows == 1));
}

bool AdvancedScrollSetting()
{
    // Read anew at each call, so a changed setting counts from the next wheel step or drag step.
    // Without a settings object the answer is false.
    return gDataFromINI != nullptr && gDataFromINI->MultiframeAdvancedScroll.load();
}

// Moves the owned item at `from` in front of position `before` (counted before it leaves).
template <class T>
void MoveInList(std::vector<std::unique_ptr<T>>& list, int from, int before)
{
    const int count = static_cast<int>(list.size());
    // A `before` equal to the count is allowed and appends the item. Other positions out of range
    // leave the list as it was.
    if (from < 0 || from >= count || before < 0 || before > count)
        return;
    // Moving the pointer out leaves an empty slot behind, so the list keeps its length and
    // `before` still names the same gap when the item is inserted.
    std::unique_ptr<T> item = std::move(list[static_cast<std::size_t>(from)]);
    list.insert(list.begin() + before, std::move(item));
    // The insertion shifts the empty slot by one if it lies at or behind the gap. With A B C D,
    // moving 3 before 1 gives A D B C and the empty slot at 4; moving 0 before 3 leaves the empty
    // slot at 0.
    const int old = before <= from ? from + 1 : from;
    list.erase(list.begin() + old);
}

}  // namespace

platform::UINT RwmChangeSeriesState()
{
    // The message is registered at the first call and the id is kept, so later calls return the
    // same number without registering again.
    static const platform::UINT id = platform::RegisterMessage("RWM_CHANGE_SERIES_STATE");
    return id;
}

platform::UINT RwmStatusAppendPixval()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_STATUS_APPEND_PIXVAL");
    return id;
}

platform::UINT RwmStatusAppendUsPixMeasures()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_STATUS_APPEND_USPIXMEASURES");
    return id;
}

// ---- construction and roles ---------------------------------------------------------------------

AMouse::RoleActions& AMouse::Roles()
{
    // One table serves all AMouse objects. Constructing another mouse tool reloads it, so tools
    // that already exist follow the new assignments from their next click or drag step.
    static RoleActions roles;
    return roles;
}

void AMouse::LoadRoleActions()
{
    RoleActions& r = Roles();
    // Without settings the table goes back to the defaults of RoleActions and does not keep what
    // an earlier load put there.
    if (gDataFromINI == nullptr) {
        r = RoleActions{};
        return;
    }
    const auto& clicks = gDataFromINI->MouseActions.clickActions;
    const auto& drags = gDataFromINI->MouseActions.dragActions;
    // Clicks and drags come from separate lists but end in plain numbers: DoClickAction acts on 4
    // to 8 and DoDragAction on 0 to 3. Other numbers fall through to their default branches and do
    // nothing.
    r.leftClick = LookupMouseAction(clicks, "LeftMouseClick");
    r.rightClick = LookupMouseAction(clicks, "RightMouseClick");
    r.middleClick = LookupMouseAction(clicks, "MidMouseClick");
    r.bothClick = LookupMouseAction(clicks, "LeftAndRightMouseClick");
    r.leftDrag = LookupMouseAction(drags, "LeftMouseDrag");
    r.rightDrag = LookupMouseAction(drags, "RightMouseDrag");
    r.middleDrag = LookupMouseAction(drags, "MidMouseDrag");
    r.bothDrag = LookupMouseAction(drags, "LeftAndRightMouseDrag");
}

// The tracker starts as a NullImageTracker, so tracker_ is never null. DragLeftStart and
// DragLeftEnd rely on this and use it without a test.
AMouse::AMouse() : tracker_(std::make_unique<NullImageTracker>())
{
    LoadRoleActions();
}

AMouse::~AMouse() = default;

// A null frame is stored as well and detaches the tool; the result tells whether a frame is
// attached. MouseMessage replaces the frame with the one it is given for each message.
bool AMouse::SetFrame(CImageFrameHost* frame)
{
    frame_ = frame;
    return frame_ != nullptr;
}

// Takes ownership. A null tracker is replaced by a NullImageTracker, which keeps the rule set up
// in the constructor that tracker_ always points to an object.
void AMouse::SetTracker(std::unique_ptr<CVostImageTracker> tracker)
{
    tracker_ = tracker != nullptr ? std::move(tracker) : std::make_unique<NullImageTracker>();
}

// clock_ takes the place of the steady clock when it is set, so press and move times can be driven
// from outside.
std::chrono::steady_clock::time_point AMouse::Now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The zone survives the reset. FindPointedElements leaves some paths, such as a viewer border,
// without setting a zone, and there the zone of the previous point still counts.
void AMouse::ResetPointedElements()
{
    const int zone = pointed_.zone;
    pointed_ = PointedChain{};
    pointed_.zone = zone;
    scoutSwitchHot_ = false;
    notesBoxHot_ = false;
}

// Clears the kind of drag and all armed flags together, since a drag step checks both. Button
// flags, the saved chain and the mouse capture are left alone; the handlers that end a drag deal
// with those themselves.
void AMouse::ResetDragState()
{
    drags_ = DragState{};
    dragStarted_ = false;
    armedLevels_ = armedFastScroll_ = armedZoom_ = false;
    dragWindow_ = dragViewer_ = dragPatient_ = false;
    for (bool& armed : zoneArmed_)
        armed = false;
}

// This also clears `down`, so the next move counts as hovering. Press handlers must read the flag
// of the other button before they call it, or a two-button press would be lost.
void AMouse::ResetButtonState()
{
    buttons_ = ButtonState{};
}

// Called only from StorePress, so the modifier is fixed at the press. A key pressed or let go
// during the drag changes nothing until the next press.
void AMouse::ReadModifiers(platform::UINT flags)
{
    using namespace mouseinput;
    // Only the first held, in this order, counts.
    modifier_ = 0;
    if ((flags & MK_SHIFT) != 0)
        modifier_ = 'S';
    else if ((flags & MK_CONTROL) != 0)
        modifier_ = 'C';
    else if ((flags & MK_ALT) != 0)
        modifier_ = 'A';
}

// ---- tree access ----------------------------------------------------------------------------------

AScreen* AMouse::ActiveScreen() const
{
    Allscreens* tree = frame_ != nullptr ? frame_->GetTree() : nullptr;
    if (tree == nullptr)
        return nullptr;
    // The lock covers the call to GetActiveTreeStruct and the read of the field. It is released on
    // return, so callers work with the pointer outside it.
    ScreenLockGuard lock;
    tree->GetActiveTreeStruct();
    return tree->activeScreen;
}

// Gives the tree's selected window, not the one under the pointer. Drag steps use it so that they
// go on acting on the window chosen at the press when the pointer strays over a neighbour.
AWindow* AMouse::SelectedWindow() const
{
    Allscreens* tree = frame_ != nullptr ? frame_->GetTree() : nullptr;
    if (tree == nullptr)
        return nullptr;
    ScreenLockGuard lock;
    tree->GetActiveTreeStruct();
    return tree->selectedWindow;
}

// As with SelectedWindow, this is the selection and not pointed_.cell. Level and zoom drags read
// their image from here at each step, and EndDragAction reads the final limits from here too.
AImagearea* AMouse::SelectedCell() const
{
    Allscreens* tree = frame_ != nullptr ? frame_->GetTree() : nullptr;
    if (tree == nullptr)
        return nullptr;
    ScreenLockGuard lock;
    tree->GetActiveTreeStruct();
    return tree->selectedImagearea;
}

APatient* AMouse::ActivePatient() const
{
    const AScreen* screen = ActiveScreen();
    return screen != nullptr ? screen->patient : nullptr;
}

// Hands a tool number to the view tree. Null params stand for a default FormatParams, which lives
// until ImageTool returns. Without a frame or a tree nothing runs and the result is false.
bool AMouse::Command(int toolID, FormatParams* params)
{
    Allscreens* tree = frame_ != nullptr ? frame_->GetTree() : nullptr;
    if (tree == nullptr)
        return false;
    FormatParams defaults;
    return tree->ImageTool(toolID, params != nullptr ? params : &defaults);
}

void AMouse::SendChangeSeriesState()
{
    if (frame_ != nullptr)
        frame_->SendToParentFrame(0, 0);
}

// The command goes out through SendMessage, so it has been handled by the time this returns. Flags
// the handler needs, such as seriesStepFlag in MoveWheel, must therefore be set before the call.
void AMouse::PostFrameCommand(int command)
{
    if (frame_ != nullptr)
        platform::SendMessage(frame_->GetWindowHandle(), WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
}

// Goes to the parent frame's window, whereas PostFrameCommand goes to the image frame itself. It
// is used for title box commands that concern a whole viewer or screen.
void AMouse::SendMonitorCommand(int command)
{
    if (frame_ != nullptr)
        platform::SendMessage(frame_->GetParentFrameHandle(), WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
}

namespace {

// The view tree's study format as the mouse tool uses it.
class TreeStudyFormat : public MouseStudyFormat {
public:
    explicit TreeStudyFormat(SyncViewerSet* set) : set_(set) {}
    int AdvancedScroll() const override { return set_->advancedScroll; }
    std::vector<AWindow*> Windows() const override
    {
        std::vector<AWindow*> windows;
        set_->GetAllWindows(windows);
        return windows;
    }
    void SwapWindows(AWindow* first, AWindow* second) override { set_->SwapWindows(first, second); }
    // Shows the page that is already current once more. DragLeftEnd calls this after SwapWindows
    // so that the new order gets on the screen.
    void ShowCurrentPage() override { set_->ShowPage(set_->currentPage); }
    // Lets StudyFormatOf see whether the cached adapter still wraps the set it has just looked up.
    SyncViewerSet* Set() const { return set_; }

private:
    SyncViewerSet* set_;  // not owned
};

}  // namespace

MouseStudyFormat* AMouse::StudyFormatOf(AStudy* study) const
{
    if (study == nullptr)
        return nullptr;
    // A lookup function, when set, replaces the search in the view tree completely, even if it
    // returns null.
    if (studyFormatLookup_)
        return studyFormatLookup_(study);
    SyncViewerSet* set = Allscreens::FindSyncViewerSetByKey(study->id.GetKey(), nullptr);
    if (set == nullptr)
        return nullptr;
    // The method is const but keeps one cached adapter, hence the cast. A call for a study with
    // another set replaces the adapter, so callers must use the returned pointer at once and not
    // store it.
    auto& adapter = const_cast<std::unique_ptr<MouseStudyFormat>&>(treeFormat_);
    const auto* current = dynamic_cast<const TreeStudyFormat*>(adapter.get());
    if (current == nullptr || current->Set() != set)
        adapter = std::make_unique<TreeStudyFormat>(set);
    return adapter.get();
}

bool AMouse::WindowPlaysCine(const AWindow* window) const
{
    // Only state 1 counts as playing, and a null window counts as not playing. Callers can
    // therefore pass pointed_.window without testing it.
    return window != nullptr && window->cineState == 1;
}

// ---- finding what is pointed -------------------------------------------------------------------------

bool AMouse::PointAt(int x, int y)
{
    currentPoint_ = QPoint(x, y);
    // The old chain must go before the search, because the search fills it only as far down as the
    // point reaches. Leftover pointers below that depth would look like a hit.
    ResetPointedElements();
    return FindPointedElements(x, y);
}

// Walks from screen to viewer, window and cell and fills pointed_ on the way, so the first null
// member shows where the walk ended. It returns false without a frame or screen, or when the point
// is in no viewer and neither on the screen's title nor on the glass.
bool AMouse::FindPointedElements(int x, int y)
{
    if (frame_ == nullptr)
        return false;
    AScreen* screen = ActiveScreen();
    if (screen == nullptr)
        return false;
    PointedChain& p = pointed_;
    p.point = QPoint(x, y);
    p.screen = screen;
    p.patient = screen->patient;
    Allscreens* tree = frame_->GetTree();
    // The select mode is copied here at each lookup, so handlers see the state from before their
    // own commands run.
    selectModeActive_ = tree != nullptr && tree->seriesSelectMode > 0;

    // The magnifying glass lies above everything.
    const int glass = screen->HitTestMagnifier(QPoint(x, y));
    if (glass != 0) {
        // Glass zones win over all others: the assignments further down test glass == 0 or they
        // would overwrite 5 and 6. Zone 5 later starts the glassBody drag and zone 6 the
        // glassHandle drag.
        p.zone = glass == 1 ? 5 : 6;
        if (glass == 1) {
            const QRect& rect = screen->magnifierRect;
            // Inside the glass the elements are looked up at its centre, not at the pointer,
            // because the pointer may already be over a neighbouring cell. If no cell is found
            // there, the ordinary search at the pointer follows, with the zone kept.
            const QPoint centre(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
            int index = 0, onBorder = 0, onTitle = 0;
            AViewer* viewer = screen->GetViewerFromPoint(centre.x(), centre.y(), index, onBorder, onTitle);
            if (viewer != nullptr && onBorder == 0 && onTitle == 0) {
                int windowIndex = 0;
                AWindow* window = viewer->GetWindowFromPoint(centre.x(), centre.y(), windowIndex, onBorder, onTitle);
                if (window != nullptr && onBorder == 0 && onTitle == 0) {
                    int cellIndex = window->firstVisible;
                    AImagearea* cell = nullptr;
                    if (window->cellsPerPage == 1) {
                        cell = window->GetActiveImagearea();
                    } else {
                        int offImage = 0, aboveImage = 0;
                        cell = window->HitTestImagearea(centre.x(), centre.y(), cellIndex, offImage, aboveImage);
                    }
                    if (cell != nullptr) {
                        p.viewer = viewer;
                        p.viewerIndex = index;
                        p.study = viewer->study;
                        p.window = window;
                        p.windowIndex = windowIndex;
                        p.series = window->series;
                        p.cell = cell;
                        p.cellIndex = cellIndex;
                        p.image = cell->GetImage();
                        float z = window->zoom;
                        // A zoom below 0.01 counts as not set and is replaced by the smaller of
                        // the two ratios. An area of 512 by 400 with 1024 columns and 512 rows
                        // gives min(0.5, 0.78) = 0.5. The max with 1 prevents a division by zero.
                        if (z < 0.01f)
                            z = std::min(static_cast<float>(cell->imageWidth) / std::max(window->columns, 1),
                                         static_cast<float>(cell->imageHeight) / std::max(window->rows, 1));
                        const float magnification = screen->magnifierZoom > 0 ? screen->magnifierZoom : 1.0f;
                        // Scales the pointer's distance from the centre back to the unmagnified
                        // view. With z = 1 and a magnification of 2 the factor is 0.5, so a
                        // pointer 40 pixels right of the centre reads the point 20 pixels right of
                        // it.
                        const double f = z / magnification;
                        const QPoint shown(static_cast<int>(centre.x() + (x - centre.x()) * f + 0.5),
                                           static_cast<int>(centre.y() + (y - centre.y()) * f + 0.5));
                        QPoint imagePoint;
                        cell->ViewPoint2ImagePoint(shown, imagePoint);
                        p.imagePoint = imagePoint;
                        p.onImage = true;
                        return true;
                    }
                }
            }
        }
    }

    int viewerIndex = 0, onBorder = 0, onTitle = 0;
    AViewer* viewer = screen->GetViewerFromPoint(x, y, viewerIndex, onBorder, onTitle);
    if (viewer == nullptr) {
        if (onTitle != 0) {
            // The rightmost square of the screen's title bar is zone 3 and the rest zone 1. With
            // the right edge at 1000 and a title height of 20, x from 980 on gives 3. There is no
            // zone 2 here.
            const int right = screen->innerX + screen->innerWidth;
            p.zone = x > right - screen->titleHeight - 1 ? 3 : 1;
        }
        return glass != 0 || onTitle != 0;
    }
    p.viewer = viewer;
    p.viewerIndex = viewerIndex;
    p.study = viewer->study;
    // Splits a title bar into two square boxes at its right end and the remaining strip. For left
    // 0, width 200 and height 20, x above 179 gives 3, x above 159 gives 2 and the rest gives 1.
    const auto titleZone = [x](int left, int width, int titleHeight) {
        if (x > left + width - titleHeight - 1)
            return 3;
        if (x > left + width - 2 * titleHeight - 1)
            return 2;
        return 1;
    };
    if (onTitle != 0) {
        if (glass == 0)
            p.zone = titleZone(viewer->outerX, viewer->outerWidth, viewer->titleHeight);
        return true;
    }
    // On a border the walk stops with the viewer set and the window null, which LevelPointed2
    // reports as 1.
    if (onBorder != 0)
        return true;

    int windowIndex = 0;
    AWindow* window = viewer->GetWindowFromPoint(x, y, windowIndex, onBorder, onTitle);
    if (window == nullptr)
        return true;
    p.window = window;
    p.windowIndex = windowIndex;
    p.series = window->series;
    // On a window's title bar the cell stays null. DragLeftStart tells by this that the window
    // itself is being dragged and not its image.
    if (onTitle != 0) {
        if (glass == 0)
            p.zone = titleZone(window->x, window->width, window->titleHeight);
        return true;
    }
    if (onBorder != 0)
        return true;

    int cellIndex = 0, offImage = 0, aboveImage = 0;
    AImagearea* cell = window->HitTestImagearea(x, y, cellIndex, offImage, aboveImage);
    if (cell != nullptr) {
        p.cell = cell;
        p.cellIndex = cellIndex;
        p.image = cell->GetImage();
        if (glass == 0)
            p.zone = aboveImage != 0 ? 1 : 0;
        // onImage is separate from having a cell: the point can lie in the cell but beside the
        // picture. ShowPixelValue reads a pixel only when it is set.
        p.onImage = offImage == 0;
        QPoint imagePoint;
        cell->ViewPoint2ImagePoint(QPoint(x, y), imagePoint);
        p.imagePoint = imagePoint;

        // The two switch areas in the lower corners of the image area.
        const int W = cell->imageWidth;
        const int H = cell->imageHeight;
        const int cx = cell->x;
        const int cy = cell->y;
        const bool inScout = x >= cx && x <= cx + 22 && y >= cy + H - 20 && y <= cy + H + 2;
        // For a cell at 0,0 with a height of 400 the box covers x 0 to 22 and y 380 to 402. It is
        // live only when the study's LinkType is 1 and the window's link record has a group above
        // 0; elsewhere a press there is an ordinary one.
        scoutSwitchHot_ = inScout && p.study != nullptr && p.study->LinkType == 1 && window->linkRecord != nullptr &&
                          window->linkRecord->group > 0;
        // With a width and height of 400 the box covers 383 to 399 in both directions. It is live
        // only on key images.
        const bool inNotes = x >= cx + W - 17 && x <= cx + W - 1 && y >= cy + H - 17 && y <= cy + H - 1;
        notesBoxHot_ = inNotes && p.image != nullptr && p.image->isKeyImage != 0;
    }

    // Tested last, so a lens overrides the zone found for the cell below it, while the glass still
    // wins over the lens. It runs even when no cell was hit.
    if (glass == 0) {
        const int lens = window->HitTestOverlayLens(QPoint(x, y));
        if (lens == 1)
            p.zone = 8;
        else if (lens != 0)
            p.zone = 9;
    }
    return true;
}

// Checks the pointed chain against the tree by comparing each pointer with what its index holds
// now. The result is 0 for nothing usable, 1 for a viewer, 3 for a window and 4 for a cell; 2 does
// not occur. An index out of range throws, is logged below and gives 0.
int AMouse::LevelPointed2()
{
    try {
        const PointedChain& p = pointed_;
        if (p.viewer == nullptr || p.screen == nullptr)
            return 0;
        if (p.viewerIndex < 0 || p.viewerIndex >= p.screen->GetViewerCount())
            throw std::out_of_range("viewer index");
        if (p.screen->GetViewer(p.viewerIndex) != p.viewer)
            return 0;
        if (p.window == nullptr)
            return 1;
        if (p.windowIndex < 0 || p.windowIndex >= p.viewer->GetWindowCount())
            throw std::out_of_range("window index");
        if (p.viewer->GetWindow(p.windowIndex) != p.window)
            return 0;
        if (p.cell == nullptr)
            return 3;
        if (p.cellIndex < 0 || p.cellIndex >= p.window->GetCellCount())
            throw std::out_of_range("cell index");
        return p.window->GetImagearea(p.cellIndex) == p.cell ? 4 : 3;
    } catch (...) {
        VQ_LOG(1, "Exception in CImageFrame::LevelPointed2()");
    }
    return 0;
}

// Makes the pointed elements the selected ones, from the cell up to the viewer, as far as
// LevelPointed2 confirms them. The result tells the press handlers whether to send the series
// state.
bool AMouse::SelectPointed()
{
    const int level = LevelPointed2();
    const PointedChain& p = pointed_;
    bool changed = false;
    // A new current cell in the same window does not set `changed`. The series' active image index
    // is moved along so that model and view agree.
    if (level == 4 && p.window->currentIndex != p.cellIndex) {
        p.window->currentIndex = p.cellIndex;
        if (p.series != nullptr && p.image != nullptr) {
            for (std::size_t i = 0; i < p.series->images.size(); ++i)
                if (p.series->images[i].get() == p.image)
                    p.series->ActiveImageIndex = static_cast<int>(i);
        }
    }
    if (level >= 3 && p.viewer->selectedWindowIndex != p.windowIndex) {
        p.viewer->selectedWindowIndex = p.windowIndex;
        if (p.study != nullptr)
            p.study->SetActiveSeriesByWindow(p.window);
        changed = true;
    }
    if (level >= 1 && p.screen->selectedViewerIndex != p.viewerIndex) {
        p.screen->selectedViewerIndex = p.viewerIndex;
        if (p.patient != nullptr && p.study != nullptr) {
            // The study's place in the patient's list is searched for, because it can differ from
            // the viewer's place on the screen. A study that is not found leaves the index as it
            // was.
            const int index = MouseIndexOf(p.patient->studies, p.study);
            if (index >= 0)
                p.patient->ActiveStudyIndex = index;
        }
        changed = true;
    }
    Allscreens* tree = frame_ != nullptr ? frame_->GetTree() : nullptr;
    if (tree == nullptr)
        return changed;
    // The first press after activation reports a change even if it hits what was already selected.
    // The flag is used up here, so later presses are judged by the selection alone.
    if (tree->justActivated) {
        tree->justActivated = false;
        return true;
    }
    if (!tree->isActive) {
        tree->SetActive();
        return true;
    }
    return changed;
}

// Fills treePosition_ for the pointed element: slots 0 to 2 hold the counts of studies, series and
// images, and slots 3 to 5 the matching indexes. A chain that ends early is a success with zeros
// below it. False means a missing model object or one that is not in its list, and the slots
// filled before that stay.
bool AMouse::FindTreePosition()
{
    for (int& value : treePosition_)
        value = 0;
    const PointedChain& p = pointed_;
    APatient* patient = ActivePatient();
    if (p.screen == nullptr || patient == nullptr)
        return false;
    if (p.viewer == nullptr)
        return true;
    if (p.viewer->study == nullptr || patient->studies.empty())
        return false;
    treePosition_[0] = static_cast<int>(patient->studies.size());
    const int study = MouseIndexOf(patient->studies, p.viewer->study);
    if (study < 0)
        return false;
    treePosition_[3] = study;
    if (p.window == nullptr)
        return true;
    if (p.window->series == nullptr)
        return false;
    treePosition_[1] = static_cast<int>(p.viewer->study->series.size());
    const int series = MouseIndexOf(p.viewer->study->series, p.window->series);
    if (series < 0)
        return false;
    treePosition_[4] = series;
    if (p.cell == nullptr)
        return true;
    if (p.cell->GetImage() == nullptr)
        return false;
    treePosition_[2] = static_cast<int>(p.window->series->images.size());
    const int image = MouseIndexOf(p.window->series->images, static_cast<const AImage*>(p.cell->GetImage()));
    if (image < 0)
        return false;
    treePosition_[5] = image;
    return true;
}

// ---- the entry point -----------------------------------------------------------------------------------

bool AMouse::MouseMessage(platform::UINT message, platform::UINT flags, QPoint point, CImageFrameHost* frame,
                          short wheelDelta)
{
    if (frame == nullptr)
        return false;
    // The frame is stored first, because the handlers and the cursor call below use frame_ without
    // testing it.
    frame_ = frame;
    GuardedMouseHandler(
        "Exception in AMouse::MouseMessage(UINT MsgType, UINT nFlags, CPoint point, CImageFrame *pImageFrame, "
        "short zDelta)",
        [&] {
            // The lookup must come before the dispatch. The handlers start by reading the hot
            // flags, the zone and selectModeActive_, all of which are set here for the current
            // point.
            PointAt(point.x(), point.y());
            using namespace mouseinput;
            bool cursor = true;
            switch (message) {
            case WM_MOUSEMOVE: cursor = OnMove(flags, point); break;
            case WM_LBUTTONDOWN: cursor = OnLeftDown(flags, point); break;
            case WM_LBUTTONUP: cursor = OnLeftUp(flags, point); break;
            case WM_LBUTTONDBLCLK: cursor = OnLeftDouble(flags, point); break;
            case WM_RBUTTONDOWN: cursor = OnRightDown(flags, point); break;
            case WM_RBUTTONUP: cursor = OnRightUp(flags, point); break;
            case WM_MBUTTONDOWN: cursor = OnMiddleDown(flags, point); break;
            case WM_MBUTTONUP: cursor = OnMiddleUp(flags, point); break;
            // The wheel leaves `cursor` true, so the cursor is refreshed after paging, when
            // another image may lie under the unmoved pointer.
            case WM_MOUSEWHEEL: MoveWheel(wheelDelta); break;
            default: break;
            }
            // A handler returns false when it has used up or ignored the message, and the cursor
            // then stays as it is.
            if (cursor)
                frame_->SetCursorOnMouseMove(point);
        });
    // True means that the message had a frame to go to. It is returned also when a handler threw,
    // since the guard has swallowed the exception.
    return true;
}

// Remembers the press. pressPoint_ is the base for the drag threshold and the first drag step.
// lastPoint_ and lastFlags_ are set too, so a move message that repeats the press is not taken for
// a movement. The caller sets the button flag itself.
void AMouse::StorePress(platform::UINT flags, QPoint point)
{
    pressPoint_ = point;
    buttons_.down = true;
    ReadModifiers(flags);
    lastPoint_ = point;
    lastFlags_ = flags;
    tick_ = Now();
}

bool AMouse::OnMove(platform::UINT flags, QPoint point)
{
    using namespace mouseinput;
    // Stands before the test for repeated moves, so even those count as activity. It is skipped
    // when no idle logout is configured.
    if (gDataFromINI != nullptr && gDataFromINI->IdleLogoutSeconds.load() > 0)
        CVostViewAppActivity::SetLastActivityTime();
    Allscreens* tree = frame_->GetTree();
    if (selectModeActive_ && tree != nullptr)
        tree->HighlightWindow(pointed_.window);
    if (frame_->annotationEditMode)
        frame_->MouseMoveDrawing(flags, point);
    // A move message can arrive without any movement. Only the time is refreshed then, so no drag
    // step or pixel display runs twice for the same point.
    if (point == lastPoint_ && flags == lastFlags_) {
        tick_ = Now();
        return true;
    }
    lastPoint_ = point;
    lastFlags_ = flags;
    tick_ = Now();
    if (!buttons_.down) {
        ResetButtonState();
        MoveMouse();
        return true;
    }
    if ((flags & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0) {
        // One kind of drag runs at a time. While none is running, the last branch decides whether
        // one should start; the start handlers only arm it, and the first step comes with the next
        // move.
        if (drags_.left)
            DragLeft();
        else if (drags_.right)
            DragRight();
        else if (drags_.middle)
            DragMiddle();
        else if (drags_.both)
            DragBoth();
        else if (drags_.AnyZone())
            ZoneDrag();
        else {
            const int dx = point.x() - pressPoint_.x();
            const int dy = point.y() - pressPoint_.y();
            const int zone = pointed_.zone;
            // A drag starts when the pointer is more than 10 pixels from the press: 6 across and 8
            // down gives exactly 100 and does not start, 7 and 8 gives 113 and does. On the
            // handles, zones 6 and 9, the first movement is enough.
            if (dx * dx + dy * dy > 100 || zone == 6 || zone == 9) {
                if (buttons_.both)
                    DragBothStart();
                else if (buttons_.right)
                    DragRightStart();
                else if (buttons_.middle)
                    DragMiddleStart();
                else if (buttons_.left && !frame_->markInProgress) {
                    // Zones 2 and 3, the boxes in a title bar, start no drag. A press there stays
                    // a click however far the pointer moves within them.
                    if (zone == 0 || zone == 1)
                        DragLeftStart();
                    else if (zone == 5 || zone == 6 || zone == 8 || zone == 9)
                        ZoneDragStart();
                }
            }
        }
        return true;
    }
    // Every button is up while a press is remembered: the release happened outside the frame.
    if (buttons_.right)
        DragRightEnd();
    else if (buttons_.middle)
        DragMiddleEnd();
    else if (buttons_.both)
        DragBothEnd();
    else if (buttons_.left && drags_.left)
        DragLeftEnd();
    else if (buttons_.left && drags_.AnyZone())
        ZoneDragEnd();
    else {
        // No drag was running, so there is nothing to finish. The remembered press is dropped and
        // does not turn into a click.
        ResetDragState();
        ResetButtonState();
    }
    return true;
}

bool AMouse::OnLeftDown(platform::UINT flags, QPoint point)
{
    // The switch areas consume the press before any button flag is set. OnLeftUp tests the same
    // hot flags, so the release causes no click either.
    if (scoutSwitchHot_) {
        pointed_.window->ToggleScoutLines();
        return false;
    }
    if (notesBoxHot_) {
        pointed_.cell->showKONotes = !pointed_.cell->showKONotes;
        pointed_.cell->Render(false, true, 1, true, false);
        return false;
    }
    if (frame_->annotationEditMode) {
        AImagearea* cell = pointed_.cell;
        if (cell != nullptr && cell != frame_->annotationTarget) {
            // Before drawing moves to another cell, the mark selected on the old image is
            // deselected, so that no mark stays selected on an image that is no longer the target.
            AImagearea* old = frame_->annotationTarget;
            if (old != nullptr && old->GetImage() != nullptr) {
                CMarkHolder* holder = old->GetImage()->GetCurrentMarkHolder();
                if (holder != nullptr)
                    holder->SelectItem(-1);
            }
            frame_->SetAnnotationTarget(cell);
        }
        if (cell != nullptr)
            frame_->LButtonDownDrawing(flags, point);
    }
    const bool changed = SelectPointed();
    // In select mode a click picks a window for linking or comparing, and the series state message
    // is held back. OnRightDown sends it in either mode.
    if (changed && !selectModeActive_)
        SendChangeSeriesState();
    // A button pressed during a running drag must not disturb it, so the press point and button
    // flags stay untouched. The selection above has already been updated at this point.
    if (drags_.Any())
        return false;
    // Read before the reset clears it. With the right button already down the press counts as
    // `both`, and the single flags stay false; the first release then handles the pair and the
    // second finds nothing to do.
    const bool rightDown = buttons_.right;
    ResetButtonState();
    if (rightDown)
        buttons_.both = true;
    else
        buttons_.left = true;
    StorePress(flags, point);
    // Kept for the click that may follow: DoClickAction adds the wait cursor flag to a paging
    // command when the press also changed the selection.
    selectionChangedAtPress_ = changed;
    MoveMouse();
    return true;
}

bool AMouse::OnLeftUp(platform::UINT flags, QPoint point)
{
    if (scoutSwitchHot_ || notesBoxHot_)
        return false;
    if (frame_->annotationEditMode) {
        if (frame_->LButtonUpDrawing(flags, point) && frame_->annotationTarget != nullptr)
            frame_->annotationTarget->Render(false, true, 1, true, false);
        if (AScreen* screen = ActiveScreen())
            screen->DrawMagnifier();
    }
    // A running drag is finished by its end handler; otherwise the release is a click. Zone drags
    // have flags of their own and must be tested before the buttons, since buttons_.left is set
    // during them as well.
    if (!drags_.left && !drags_.both) {
        if (drags_.AnyZone())
            ZoneDragEnd();
        else if (buttons_.both)
            DoClickAction(Roles().bothClick);
        else if (buttons_.left)
            ClickLeft();
    } else if (drags_.both) {
        DragBothEnd();
    } else {
        DragLeftEnd();
    }
    buttons_.left = false;
    buttons_.both = false;
    // Recomputed from the buttons that remain, so that releasing one of several does not make the
    // next move look like hovering.
    buttons_.down = buttons_.right || buttons_.middle;
    return true;
}

bool AMouse::OnLeftDouble(platform::UINT flags, QPoint point)
{
    if (scoutSwitchHot_) {
        pointed_.window->ToggleScoutLines();
        return false;
    }
    if (notesBoxHot_)
        return false;
    ResetDragState();
    // No button flag is set here. The release that follows a double click therefore finds
    // buttons_.left false and does not run ClickLeft a second time.
    StorePress(flags, point);
    DoubleClickLeft();
    MoveMouse();
    return true;
}

bool AMouse::OnRightDown(platform::UINT flags, QPoint point)
{
    // With drawing tool 1 a right press is passed to the drawing code as if it were a left one,
    // before the usual selection takes place.
    if (frame_->annotationEditMode && frame_->currentDrawingTool == 1)
        frame_->LButtonDownDrawing(flags, point);
    const bool changed = SelectPointed();
    if (changed)
        SendChangeSeriesState();
    if (drags_.Any())
        return false;
    const bool leftDown = buttons_.left;
    ResetButtonState();
    if (leftDown)
        buttons_.both = true;
    else
        buttons_.right = true;
    StorePress(flags, point);
    selectionChangedAtPress_ = changed;
    return true;
}

bool AMouse::OnRightUp(platform::UINT flags, QPoint point)
{
    static_cast<void>(flags);
    static_cast<void>(point);
    Allscreens* tree = frame_->GetTree();
    // A right release ends the select mode whatever lies under the pointer, and the right click
    // action is skipped. The mode is read before it is set to 0, because command 125 is sent only
    // when it was 2.
    if (selectModeActive_ && tree != nullptr) {
        const int mode = tree->seriesSelectMode;
        tree->SetSeriesSelectMode(0);
        tree->ClearComparedSeriesLists();
        if (mode == 2)
            Command(125);
        selectModeActive_ = false;
        buttons_.right = false;
        buttons_.down = buttons_.left || buttons_.middle || buttons_.both;
        return true;
    }
    if (!drags_.right && !drags_.both) {
        if (buttons_.both)
            DoClickAction(Roles().bothClick);
        else if (buttons_.right)
            ClickRight();
    } else if (drags_.both) {
        DragBothEnd();
    } else {
        DragRightEnd();
    }
    // ClickRight does not clear any button flags, unlike ClickLeft, so they are cleared here after
    // both clicks and drags.
    buttons_.right = false;
    buttons_.both = false;
    buttons_.down = buttons_.left || buttons_.middle;
    return true;
}

bool AMouse::OnMiddleDown(platform::UINT flags, QPoint point)
{
    // While a mark is being drawn the middle button is ignored. OnMiddleUp makes the same test, so
    // press and release are dropped alike.
    if (frame_->annotationEditMode && frame_->markInProgress)
        return false;
    if (SelectPointed())
        SendChangeSeriesState();
    if (drags_.Any())
        return false;
    ResetButtonState();
    buttons_.middle = true;
    StorePress(flags, point);
    return true;
}

bool AMouse::OnMiddleUp(platform::UINT flags, QPoint point)
{
    static_cast<void>(flags);
    static_cast<void>(point);
    if (frame_->annotationEditMode && frame_->markInProgress)
        return false;
    if (!drags_.middle)
        ClickMiddle();
    else
        DragMiddleEnd();
    buttons_.middle = false;
    buttons_.down = buttons_.left || buttons_.right || buttons_.both;
    return true;
}

// ---- moves, the wheel and the pixel value --------------------------------------------------------------

void AMouse::MoveMouse()
{
    GuardedMouseHandler("Exception in AMouse::MoveMouse()", [&] {
        // Looks up the last point again, because a click handled just before may have changed the
        // layout. The chain is then right for the pixel value and for the next handler.
        PointAt(lastPoint_.x(), lastPoint_.y());
        FindTreePosition();
        if (pointed_.cell != nullptr && pointed_.cell->GetImage() != nullptr)
            ShowPixelValue(pointed_.cell->GetImage());
    });
}

void AMouse::MoveWheel(short delta)
{
    GuardedMouseHandler("Exception in AMouse::MoveWheel(UINT nFlags, short zDelta, CPoint pt)", [&] {
        if (delta == 0)
            return;
        // A negative delta pages forward with 36002 and a positive one back with 36003.
        // AdjustPagingCommand may replace either at the end of a series.
        int command = delta < 0 ? 36002 : 36003;
        bool changed = false;
        command = AdjustPagingCommand(command, changed);
        Allscreens* tree = frame_->GetTree();
        if (changed && tree != nullptr)
            tree->seriesStepFlag = true;
        PostFrameCommand(command);
    });
}

// Turns a paging command into a step to another series when the pointed window is already at its
// edge. This applies only with the advanced scroll setting on, a multi-frame window, one window
// per page and a study format that allows it; otherwise the command comes back unchanged.
int AMouse::AdjustPagingCommand(int command, bool& changed)
{
    changed = false;
    AWindow* window = pointed_.window;
    if (!AdvancedScrollSetting() || window == nullptr || !window->multiFrameWindow || !OneWindowPerPage(window->viewer))
        return command;
    const MouseStudyFormat* set = StudyFormatOf(window->viewer->study);
    if (set == nullptr || set->AdvancedScroll() <= 0)
        return command;
    if ((command == 3 || command == 36003) && window->firstVisible <= 0) {
        changed = true;
        return 36114;
    }
    // With 10 cells and 4 per page, a first visible cell of 8 gives 12 >= 10 and the step is made;
    // at 4 the sum is 8 and normal paging goes on.
    if ((command == 4 || command == 36002) && window->firstVisible + window->cellsPerPage >= window->GetCellCount()) {
        changed = true;
        return 36001;
    }
    return command;
}

void AMouse::ShowPixelValue(AImage* image)
{
    if (image == nullptr || frame_ == nullptr)
        return;
    const CUSRegionSequence regions = image->GetUSRegionSequence();
    // An image with ultrasound regions sends only the measures of the region at the point. The
    // ordinary pixel record is not sent for it, even where the point lies outside the regions.
    if (regions.GetCount() > 0) {
        const CUSRegion region = regions.GetRegionAtPoint(pointed_.imagePoint.x(), pointed_.imagePoint.y());
        Json::Value measures = region.MeasurePoint(pointed_.imagePoint.x(), pointed_.imagePoint.y());
        // The record stays ours; it lives for the duration of the send.
        platform::SendMessage(frame_->GetParentFrameHandle(), RwmStatusAppendUsPixMeasures(), 0,
                              reinterpret_cast<platform::LPARAM>(&measures));
        return;
    }
    auto record = std::make_unique<PixelValueRecord>();
    // Width and level are derived from the two limits: -160 and 240 give a width of 400 and a
    // level of 40.
    record->windowWidth = image->winlevMax - image->winlevMin;
    record->windowLevel = (image->winlevMax + image->winlevMin) / 2;
    record->windowKnown = true;
    record->hounsfield = image->isCT != 0 && image->isLocalizer == 0;
    int value = 0;
    // The coordinates are checked before GetPixelValue, so it is not asked for negative positions.
    // If any test fails the record is still sent, with the window values but without a known pixel
    // value.
    if (pointed_.cell != nullptr && pointed_.onImage && pointed_.imagePoint.x() >= 0 && pointed_.imagePoint.y() >= 0 &&
        image->GetPixelValue(pointed_.imagePoint.x(), pointed_.imagePoint.y(), value)) {
        // Undoes a signed 16-bit value that was read as unsigned: 64536 becomes -1000. This is
        // done only for CT images that are not localizers.
        if (record->hounsfield && value > 32767)
            value -= 65536;
        record->value = value;
        record->valueKnown = true;
    }
    // The receiver owns the record from here on; without a receiver it is freed here.
    const platform::WindowHandle monitor = frame_->GetParentFrameHandle();
    // Must stand before the release() below. Returning here leaves the record with its unique_ptr,
    // which frees it.
    if (!platform::IsWindow(monitor))
        return;
    platform::SendMessage(monitor, RwmStatusAppendPixval(), 0, reinterpret_cast<platform::LPARAM>(record.release()));
}

// ---- clicks ------------------------------------------------------------------------------------------

void AMouse::ClickLeft()
{
    GuardedMouseHandler("Exception in AMouse::ClickLeft()", [&] {
        PointAt(lastPoint_.x(), lastPoint_.y());
        FindTreePosition();
        // Any zone but 0 goes to TitleBoxClick. For zone 0 the cases below are tried in order and
        // the configured left click comes last, so select mode, locked paging, the overview-like
        // cases and a cine control each take the click away from it.
        if (pointed_.zone != 0) {
            TitleBoxClick();
        } else if (!frame_->annotationEditMode && pointed_.window != nullptr) {
            AWindow* window = pointed_.window;
            Allscreens* tree = frame_->GetTree();
            if (selectModeActive_ && tree != nullptr) {
                if (tree->seriesSelectMode == 1) {
                    frame_->LinkManual(3);
                } else if (tree->seriesSelectMode == 2 && window->compareNumber == 0) {
                    window->compareNumber = tree->AddComparedWindow(window);
                    FormatParams params;
                    params.flags &= ~(kFlagDefault | kFlagScoutLines);
                    params.target = window;
                    Command(112, &params);
                }
            } else if (pointed_.study != nullptr && pointed_.study->PagingLocked) {
                Command(100);
            } else if ((window->layoutType == 14 || window->blitCellsSingly) && pointed_.cell != nullptr) {
                window->GoToImage(pointed_.cellIndex);
                Command(36013);
            } else if (PlayCineCtrl::Instance().IsCreated()) {
                PlayCineCtrl::Instance().TogglePlay();
            } else {
                DoClickAction(Roles().leftClick);
            }
        }
        // The command may have changed the layout, so the pointer is looked up again. The press is
        // then forgotten here, which also serves DoubleClickLeft, as it calls this method without
        // a release.
        MoveMouse();
        ResetDragState();
        ResetButtonState();
    });
}

void AMouse::ClickRight()
{
    GuardedMouseHandler("Exception in AMouse::ClickRight()", [&] {
        PointAt(lastPoint_.x(), lastPoint_.y());
        FindTreePosition();
        AWindow* window = pointed_.window;
        if (window == nullptr)
            return;
        // In layout type 14 the clicked image is made current first, so that the right click
        // action or the menu applies to it.
        if (window->layoutType == 14 && pointed_.cell != nullptr)
            window->GoToImage(pointed_.cellIndex);
        if (frame_->annotationEditMode)
            frame_->RButtonClick(lastPoint_);
        else
            DoClickAction(Roles().rightClick);
    });
}

void AMouse::ClickMiddle()
{
    GuardedMouseHandler("Exception in AMouse::ClickMiddle()", [&] {
        PointAt(lastPoint_.x(), lastPoint_.y());
        FindTreePosition();
        // Without an image the middle click does nothing, and its flag is cleared by OnMiddleUp
        // instead.
        if (pointed_.image != nullptr) {
            DoClickAction(Roles().middleClick);
            ResetDragState();
            ResetButtonState();
        }
    });
}

void AMouse::DoubleClickLeft()
{
    if (!PointAt(lastPoint_.x(), lastPoint_.y()))
        return;
    if (frame_->annotationEditMode) {
        frame_->LButtonDblClickDrawing(lastPoint_);
        return;
    }
    // A double click on a title strip acts on the deepest element found: the window with 116, the
    // viewer with 117, or the screen through the parent frame. 116 and 117 are also what a single
    // click on the zone 2 box sends.
    if (pointed_.zone == 1) {
        if (pointed_.window != nullptr)
            Command(116);
        else if (pointed_.viewer != nullptr)
            Command(117);
        else
            SendMonitorCommand(34122);
    } else if (!dragStarted_) {
        ClickLeft();
    }
}

void AMouse::TitleBoxClick()
{
    const int zone = pointed_.zone;
    // Zone 3 works in annotation mode too, but 32816 is sent first. The chain then decides whether
    // window, viewer or screen gets its command.
    if (zone == 3) {
        if (frame_->annotationEditMode)
            SendMonitorCommand(32816);
        if (pointed_.window != nullptr)
            Command(118);
        else if (pointed_.viewer != nullptr)
            SendMonitorCommand(32826);
        else
            SendMonitorCommand(35597);
        return;
    }
    if (frame_->annotationEditMode)
        return;
    if (zone == 2) {
        // Zone 2 is set only for title bars of windows and viewers, so a null window here means a
        // viewer.
        Command(pointed_.window != nullptr ? 116 : 117);
        return;
    }
    FormatParams params;
    // The press has already selected the pointed window through SelectPointed, so the selection is
    // the one whose strip was clicked.
    params.target = SelectedWindow();
    Command(112, &params);
}

void AMouse::DoClickAction(int action)
{
    FormatParams params;
    switch (action) {
    case 4:
    case 5: {
        int command = action == 4 ? 4 : 3;
        // The press moved the selection to another window, and the flag is passed on with the
        // paging command.
        if (selectionChangedAtPress_)
            params.flags |= kFlagWaitCursor;
        bool changed = false;
        command = AdjustPagingCommand(command, changed);
        if (changed) {
            params.extra = 1;
            if (Allscreens* tree = frame_->GetTree())
                tree->seriesStepFlag = true;
        }
        Command(command, &params);
        break;
    }
    case 6:
        // The window command runs before the menu opens, so the menu meets the clicked window as
        // the target.
        params.target = SelectedWindow();
        Command(112, &params);
        frame_->CallPopupMenu(pointed_.point);
        break;
    case 7: {
        AImage* image = pointed_.image;
        if (image == nullptr)
            break;
        int low = 0, high = 0;
        // If no range can be found around the point, the levels stay as they are, but the pixel
        // value is still shown. On success the range is applied to the whole series.
        if (image->GetWindowAroundPoint(low, high, pointed_.imagePoint.x(), pointed_.imagePoint.y())) {
            params.levelLow = low;
            params.levelHigh = high;
            params.applyToSeries = true;
            params.target = pointed_.cell;
            Command(104, &params);
        }
        ShowPixelValue(image);
        break;
    }
    case 8: {
        AWindow* window = SelectedWindow();
        if (window == nullptr || WindowPlaysCine(window))
            break;
        const AImagearea* cell = window->GetActiveImagearea();
        const AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
        // Sharpening is limited to images with one sample per pixel, or three samples of at most 8
        // allocated bits each. It is also refused while the window plays a cine.
        if (image == nullptr || !(image->sampsperpix == 1 || (image->sampsperpix == 3 && image->bitsallocated <= 8)))
            break;
        const int level = window->sharpenLevel;
        // The command follows the current level: 0 sends 36121, 4 sends 36118 and the levels in
        // between send 36117.
        Command(level == 0 ? 36121 : (level == 4 ? 36118 : 36117));
        break;
    }
    default: break;
    }
}

// ---- drags -----------------------------------------------------------------------------------------------

void AMouse::ArmDragAction(int action)
{
    // A drag that does not start on a cell arms nothing, and DoDragAction then ignores actions 1
    // to 3 for its whole length. Action 0 needs no arming.
    if (pointed_.cell == nullptr)
        return;
    if (action == 1)
        armedLevels_ = true;
    else if (action == 2)
        armedFastScroll_ = true;
    else if (action == 3)
        armedZoom_ = true;
}

void AMouse::DragLeftStart()
{
    GuardedMouseHandler("Exception in AMouse::DragLeftStart()", [&] {
        ResetDragState();
        // By now the pointer is beyond the drag threshold, perhaps over a neighbour. Looking up
        // the press point again makes sure the drag holds what was pressed.
        PointAt(pressPoint_.x(), pressPoint_.y());
        FindTreePosition();
        // Saved before the tracker runs, since pointed_ follows the pointer with each message.
        // DragLeftEnd and the move methods take the grabbed element from this copy.
        chainAtDragStart_ = pointed_;
        chainSaved_ = true;
        dragStarted_ = true;
        drags_.left = true;
        // No cell under the press means that a title bar was grabbed. The deepest element in the
        // chain decides what moves: kind 2 is a window, 3 a viewer and 4 the patient, which is
        // passed to the tracker without a press point.
        if (pointed_.cell == nullptr) {
            if (frame_->annotationEditMode || WindowPlaysCine(pointed_.window))
                return;
            int kind = 0;
            const QPoint* press = &pressPoint_;
            if (pointed_.window != nullptr && pointed_.viewer != nullptr) {
                dragWindow_ = true;
                kind = 2;
            } else if (pointed_.viewer != nullptr) {
                dragViewer_ = true;
                kind = 3;
            } else if (pointed_.zone == 1 && pointed_.patient != nullptr) {
                dragPatient_ = true;
                kind = 4;
                press = nullptr;
            } else {
                ResetDragState();
                return;
            }
            frame_->SetCapture();
            if (tracker_->Track(frame_, frame_->GetParentFrameHandle(), kind, press))
                armedLevels_ = false;
            return;
        }
        ArmDragAction(Roles().leftDrag);
        frame_->SetCapture();
    });
}

void AMouse::DragLeft()
{
    GuardedMouseHandler("Exception in AMouse::DragLeft()", [&] {
        // While the pointer is off the cells the step is skipped and pressPoint_ stays put, so the
        // distance adds up and is applied when the pointer is back over a cell.
        if (dragStarted_ && pointed_.cell != nullptr)
            DoDragAction(Roles().leftDrag);
    });
}

void AMouse::DragRightStart()
{
    GuardedMouseHandler("Exception in AMouse::DragRightStart()", [&] {
        // Refusing here leaves drags_.right false, so the release is handled as a click or, in
        // select mode, ends that mode.
        if (WindowPlaysCine(pointed_.window) || selectModeActive_)
            return;
        ResetDragState();
        PointAt(lastPoint_.x(), lastPoint_.y());
        if (frame_->annotationEditMode && modifier_ != 'A')
            return;
        dragStarted_ = true;
        drags_.right = true;
        // Alt at the press forces the zoom action whatever the role says, and it is the only right
        // drag that works in annotation mode. DragRight recognises it later by armedZoom_.
        ArmDragAction(modifier_ == 'A' ? 3 : Roles().rightDrag);
    });
}

void AMouse::DragRight()
{
    GuardedMouseHandler("Exception in AMouse::DragRight()", [&] {
        if (dragStarted_ && SelectedWindow() != nullptr)
            DoDragAction(armedZoom_ ? 3 : Roles().rightDrag);
    });
}

void AMouse::DragRightEnd()
{
    GuardedMouseHandler("Exception in AMouse::DragRightEnd()", [&] {
        EndDragAction(Roles().rightDrag);
        ResetDragState();
        ResetButtonState();
    });
}

void AMouse::DragMiddleStart()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddleStart()", [&] {
        ResetDragState();
        PointAt(lastPoint_.x(), lastPoint_.y());
        // Restarting from the current point keeps the distance used up by the threshold out of the
        // first step. DragRightStart and DragLeftStart leave pressPoint_ alone, so there that
        // distance counts.
        pressPoint_ = lastPoint_;
        dragStarted_ = true;
        drags_.middle = true;
        ArmDragAction(Roles().middleDrag);
    });
}

void AMouse::DragMiddle()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddle()", [&] { DoDragAction(Roles().middleDrag); });
}

void AMouse::DragMiddleEnd()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddleEnd()", [&] {
        EndDragAction(Roles().middleDrag);
        ResetDragState();
        ResetButtonState();
    });
}

void AMouse::DragBothStart()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddleStart()", [&] {
        ResetDragState();
        PointAt(lastPoint_.x(), lastPoint_.y());
        // The two-button drag also begins at the current point, so its first step holds only the
        // movement made after the start.
        pressPoint_ = lastPoint_;
        dragStarted_ = true;
        drags_.both = true;
        ArmDragAction(Roles().bothDrag);
    });
}

void AMouse::DragBoth()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddle()", [&] { DoDragAction(Roles().bothDrag); });
}

void AMouse::DragBothEnd()
{
    GuardedMouseHandler("Exception in AMouse::DragMiddleEnd()", [&] {
        EndDragAction(Roles().bothDrag);
        ResetDragState();
        ResetButtonState();
    });
}

void AMouse::ZoneDragStart()
{
    ResetDragState();
    buttons_.left = true;
    // The zone at the press decides what is dragged, not the zone under the pointer that led here.
    PointAt(pressPoint_.x(), pressPoint_.y());
    const int zone = pointed_.zone;
    bool ok = false;
    switch (zone) {
    // The drag flag and the armed flag are set together, and only if the screen or window that the
    // command needs exists. Otherwise everything is reset below and the mouse is not captured.
    case 5: drags_.glassBody = zoneArmed_[0] = ok = pointed_.screen != nullptr; break;
    case 6: drags_.glassHandle = zoneArmed_[1] = ok = pointed_.screen != nullptr; break;
    case 8: drags_.lensBody = zoneArmed_[2] = ok = pointed_.window != nullptr; break;
    case 9: drags_.lensHandle = zoneArmed_[3] = ok = pointed_.window != nullptr; break;
    default: break;
    }
    if (!ok) {
        ResetDragState();
        return;
    }
    frame_->SetCapture();
}

void AMouse::ZoneDrag()
{
    const QPoint current = lastPoint_;
    FormatParams params;
    params.x = current.x();
    params.y = current.y();
    // Differences are old position minus new one, so moving 5 pixels to the right gives dx = -5.
    // The press point follows after each step, so each command carries only the newest movement.
    params.dx = pressPoint_.x() - current.x();
    params.dy = pressPoint_.y() - current.y();
    if (drags_.glassBody)
        Command(110, &params);
    else if (drags_.glassHandle)
        Command(109, &params);
    else if (drags_.lensBody)
        Command(124, &params);
    else if (drags_.lensHandle)
        Command(123, &params);
    pressPoint_ = current;
}

void AMouse::ZoneDragEnd()
{
    // Each step has already been carried out by its own command, so the end sends none and only
    // frees the mouse and clears the state.
    frame_->ReleaseCapture();
    ResetDragState();
    ResetButtonState();
}

void AMouse::DoDragAction(int action)
{
    const QPoint current = lastPoint_;
    // Old minus new: dragging from y 200 up to 180 gives dy = 20. Positive dy therefore zooms in,
    // and in FastScroll it moves towards the first image.
    const int dx = pressPoint_.x() - current.x();
    const int dy = pressPoint_.y() - current.y();
    FormatParams params;
    switch (action) {
    case 0:
        params.x = dx;
        params.y = dy;
        Command(101, &params);
        pressPoint_ = current;
        break;
    case 1: {
        if (!dragStarted_ || !armedLevels_)
            break;
        AImagearea* cell = SelectedCell();
        AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
        int low = 0, high = 0;
        // During the drag only the current image follows; EndDragAction gives the result to the
        // whole series. The press point moves on even if no new range was found, so that movement
        // is not made up later.
        if (image != nullptr && image->GetWindowDragScale(low, high, dx, dy)) {
            params.levelLow = low;
            params.levelHigh = high;
            params.applyToSeries = false;
            Command(104, &params);
            ShowPixelValue(image);
        }
        pressPoint_ = current;
        break;
    }
    case 2: {
        AWindow* window = SelectedWindow();
        // Movements of 6 pixels or less wait. The press point moves only after a scroll that took
        // place, so slow dragging adds up until it is enough for a page.
        if (window == nullptr || !armedFastScroll_ || std::abs(dy) <= 6)
            break;
        if (FastScroll(dy, window))
            pressPoint_ = current;
        break;
    }
    case 3: {
        AWindow* window = SelectedWindow();
        AImagearea* cell = SelectedCell();
        if (window == nullptr || !armedZoom_ || cell == nullptr || window->innerHeight <= 0)
            break;
        const float z = cell->GetZoom();
        const float lower = std::min(cell->GetFitZoom(), 0.5f);
        // Dragging over half the window height covers the whole range up to 4. With z = 1, a fit
        // zoom of 0.4, a height of 800 and dy = 80 the result is 1 + 2 * 0.1 * 3.6 = 1.72. It is
        // then held between `lower` and 4.
        float zoom = z + 2.0f * (static_cast<float>(dy) / static_cast<float>(window->innerHeight)) * (4.0f - lower);
        if (zoom > 4.0f)
            zoom = 4.0f;
        if (zoom <= lower)
            zoom = lower;
        params.zoom = zoom;
        Command(103, &params);
        pressPoint_ = current;
        break;
    }
    default: break;
    }
}

// Scrolls by a vertical distance and returns true only if a command was sent, which tells
// DoDragAction to move the press point. It has two ways: through the pages of all windows of the
// study, or through the cells of this window alone.
bool AMouse::FastScroll(int dy, AWindow* window)
{
    const int perPage = std::max(window->cellsPerPage, 1);
    const int count = window->GetCellCount();
    if (window->innerHeight <= 0 || count <= 0)
        return false;
    AViewer* viewer = window->viewer;
    MouseStudyFormat* set = nullptr;
    if (AdvancedScrollSetting() && window->multiFrameWindow && OneWindowPerPage(viewer))
        set = StudyFormatOf(viewer->study);
    if (set != nullptr && set->AdvancedScroll() == 1) {
        const std::vector<AWindow*> windows = set->Windows();
        const auto pages = [](const AWindow* w) {
            const int per = std::max(w->cellsPerPage, 1);
            // Rounds up: 10 cells at 4 per page make 3 pages. An empty window counts as one page,
            // so the walk below can still pass over it.
            return std::max((w->GetCellCount() + per - 1) / per, 1);
        };
        int total = 0;
        for (const AWindow* w : windows)
            total += pages(w);
        const auto found = std::find(windows.begin(), windows.end(), window);
        if (found == windows.end() || total <= 0)
            return false;
        const int start = static_cast<int>(found - windows.begin());
        // Half the window height covers all pages of the study. dy = -50 with a height of 500 and
        // 40 pages gives 8 pages forward; fractions are cut off towards zero.
        int n = static_cast<int>(static_cast<double>(dy) * -2.0 / window->innerHeight * total);
        int w = start;
        int page = window->firstVisible / perPage;
        const int startPage = page;
        // Walks page by page and crosses into the next window after the last page. With windows of
        // 3 and 2 pages, two steps from page 1 of the first lead to its page 2 and then to page 0
        // of the second. At the last page of all it stops early.
        for (; n > 0; --n) {
            if (page + 1 < pages(windows[static_cast<std::size_t>(w)])) {
                ++page;
            } else if (w + 1 < static_cast<int>(windows.size())) {
                ++w;
                page = 0;
            } else {
                break;
            }
        }
        for (; n < 0; ++n) {
            if (page > 0) {
                --page;
            } else if (w > 0) {
                --w;
                // Going back, the previous window is entered at its last page, so the order is the
                // exact reverse of the forward walk.
                page = pages(windows[static_cast<std::size_t>(w)]) - 1;
            } else {
                break;
            }
        }
        if (w == start && page == startPage)
            return false;
        FormatParams params;
        // Sends the number of windows to move by and the first cell of the target page, counted
        // with the target window's own page size: page 2 at 4 per page is cell 8.
        params.dx = w - start;
        params.imageIndex = page * std::max(windows[static_cast<std::size_t>(w)]->cellsPerPage, 1);
        Command(126, &params);
        return true;
    }
    const int a = static_cast<int>(static_cast<double>(dy) * 2.0 / window->innerHeight * count);
    if (std::abs(a) < perPage)
        return false;
    // Only whole pages are moved. dy = 30 with a height of 600 and 100 cells gives a = 10, cut to
    // 8 at 4 per page, so a first cell of 20 becomes 12. The remainder keeps the sign of a, so the
    // other direction works alike. The clamp keeps the index inside the list.
    const int moved = std::clamp(window->firstVisible - (a - a % perPage), 0, count - 1);
    if (moved == window->firstVisible)
        return false;
    FormatParams params;
    params.imageIndex = moved;
    Command(102, &params);
    return true;
}

// Completes a drag for the whole series. Action 0 sends a last step of zero distance, action 1
// repeats the limits the image has reached, and the other actions need no closing command.
void AMouse::EndDragAction(int action)
{
    FormatParams params;
    if (action == 0) {
        params.x = 0;
        params.y = 0;
        params.applyToSeries = true;
        Command(101, &params);
    } else if (action == 1 && dragStarted_ && armedLevels_) {
        AImagearea* cell = SelectedCell();
        AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
        if (image == nullptr)
            return;
        params.levelLow = image->winlevMin;
        params.levelHigh = image->winlevMax;
        params.applyToSeries = true;
        Command(104, &params);
    }
}

void AMouse::DragLeftEnd()
{
    GuardedMouseHandler("Exception in AMouse::DragLeftEnd()", [&] {
        frame_->ReleaseCapture();
        if (!dragStarted_) {
            ResetDragState();
            ResetButtonState();
            return;
        }
        // A non-null cell means an image drag, which only needs its closing action. Otherwise the
        // tracker's drop kind says what to do with the grabbed window, viewer or patient.
        const PointedChain grabbed = chainAtDragStart_;
        if (grabbed.cell != nullptr) {
            EndDragAction(Roles().leftDrag);
        } else {
            const int kind = tracker_->dropKind;
            const auto& targets = tracker_->targetFrames;
            if (dragWindow_) {
                if ((kind == 1 || kind == 2) && !targets.empty()) {
                    // pointed_ now describes the place of the drop. It is set back to the grabbed
                    // element before the frame is asked to move the series.
                    pointed_ = grabbed;
                    frame_->SeriesMove(targets.front());
                } else if (kind == 3) {
                    frame_->SwapSeriesWindows(grabbed.viewer, tracker_->dropWindow, grabbed.window);
                } else if (kind == 4) {
                    if (MouseStudyFormat* set = StudyFormatOf(grabbed.study)) {
                        set->SwapWindows(grabbed.window, tracker_->dropWindow);
                        set->ShowCurrentPage();
                    }
                } else if (kind == 5 || kind == 6) {
                    // Kinds 5 and 6 insert the window next to or below the drop window.
                    // MoveWindowInViewer reads chainAtDragStart_, so that must not be cleared
                    // before this point.
                    MoveWindowInViewer(kind == 6);
                }
            } else if (dragViewer_) {
                if ((kind == 1 || kind == 2) && !targets.empty()) {
                    pointed_ = grabbed;
                    frame_->StudyMove(targets);
                } else if (kind == 3 && grabbed.screen != nullptr && tracker_->dropViewer != nullptr &&
                           tracker_->dropViewer != grabbed.viewer) {
                    AScreen* screen = grabbed.screen;
                    const int a = MouseIndexOf(screen->viewers, static_cast<const AViewer*>(grabbed.viewer));
                    const int b = MouseIndexOf(screen->viewers, static_cast<const AViewer*>(tracker_->dropViewer));
                    if (a >= 0 && b >= 0) {
                        // The studies are noted first, then the owning pointers are swapped. The
                        // viewer objects stay where they are in memory, so the pointers in
                        // `grabbed` and the tracker remain valid.
                        AStudy* studyA = grabbed.viewer->study;
                        AStudy* studyB = tracker_->dropViewer->study;
                        std::swap(screen->viewers[static_cast<std::size_t>(a)],
                                  screen->viewers[static_cast<std::size_t>(b)]);
                        if (APatient* patient = screen->patient) {
                            const int sa = MouseIndexOf(patient->studies, static_cast<const AStudy*>(studyA));
                            const int sb = MouseIndexOf(patient->studies, static_cast<const AStudy*>(studyB));
                            // The patient's list gets the same swap so that studies and viewers
                            // stay in the same order. If either study is not in the list, its
                            // order is left alone.
                            if (sa >= 0 && sb >= 0)
                                std::swap(patient->studies[static_cast<std::size_t>(sa)],
                                          patient->studies[static_cast<std::size_t>(sb)]);
                        }
                        FormatParams params;
                        params.target = screen;
                        Command(114, &params);
                    }
                } else if (kind == 5 || kind == 6) {
                    MoveViewerInScreen(kind == 6);
                }
            } else if (dragPatient_) {
                if (kind != 0 && !targets.empty()) {
                    pointed_ = grabbed;
                    frame_->NotifyParentFrame(targets.front());
                }
            }
        }
        // The saved pointers must not outlive the drag, since the elements they name can be
        // removed from the tree afterwards.
        chainAtDragStart_ = PointedChain{};
        chainSaved_ = false;
        ResetDragState();
        ResetButtonState();
    });
}

void AMouse::GridAfterMove(int columns, int rows, int from, int to, int count, bool below, int& outColumns,
                           int& outRows)
{
    // The outputs start as the old grid, so input that does not fit, such as an index outside the
    // count or a grid too small for it, leaves the layout unchanged.
    outColumns = columns;
    outRows = rows;
    if (columns < 1 || rows < 1 || columns * rows < count || count < 1 || from < 0 || to < 0 || from >= count ||
        to >= count)
        return;
    // The rows as they are filled now: full rows of `columns`, the last one short.
    std::vector<int> items;
    // Seven items in 3 columns give rows of 3, 3 and 1.
    for (int left = count; left > 0; left -= columns)
        items.push_back(std::min(left, columns));
    // A row that becomes empty stays in the list as 0, so the target row's index is still right.
    // It is left out when rows are counted below.
    --items[static_cast<std::size_t>(from / columns)];
    const std::size_t target = static_cast<std::size_t>(to / columns);
    // Four items in a 2 by 2 grid, moving 0 next to 3, give rows of 1 and 3, so 3 columns and 2
    // rows. Moving it below 3 gives rows of 1, 2 and 1.
    if (below)
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(target) + 1, 1);
    else
        ++items[target];
    int newColumns = 0;
    int newRows = 0;
    for (const int n : items) {
        newColumns = std::max(newColumns, n);
        newRows += n > 0 ? 1 : 0;
    }
    // Drops rows that would stay empty once the items close up. Rows of 1, 2 and 1 need 2 columns
    // and 3 rows at first; 6 >= 2 + 4 holds, so the grid goes back to 2 by 2.
    while (newRows > 1 && newRows * newColumns >= newColumns + count)
        --newRows;
    outColumns = newColumns;
    outRows = newRows;
}

void AMouse::MoveWindowInViewer(bool below)
{
    AViewer* viewer = chainAtDragStart_.viewer;
    AWindow* grabbed = chainAtDragStart_.window;
    AWindow* drop = tracker_->dropWindow;
    if (viewer == nullptr || grabbed == nullptr || drop == nullptr)
        return;
    const int from = viewer->FindWindow(grabbed);
    const int to = viewer->FindWindow(drop);
    const int count = viewer->GetWindowCount();
    if (from < 0 || to < 0)
        return;
    // Below means one full row after the drop window, capped at the end: with 3 columns and 5
    // windows, dropping on 1 gives 4 and on 3 gives 5. Otherwise the window goes right behind the
    // drop window.
    const int before = below ? std::min(viewer->columns + to, count) : to + 1;
    MoveInList(viewer->windows, from, before);
    int columns = viewer->columns, rows = viewer->rows;
    // `from` and `to` are still the positions before the move, which is what the row count needs.
    // The number of windows has not changed.
    GridAfterMove(viewer->columns, viewer->rows, from, to, count, below, columns, rows);
    // The layout is set again only if the grid has a new shape. If just the order changed, the
    // command below is enough.
    if (columns != viewer->columns || rows != viewer->rows) {
        viewer->SetLayout(5, columns, rows, count, 0);
        viewer->ResetWindows();
    }
    FormatParams params;
    params.target = viewer;
    Command(113, &params);
    SendChangeSeriesState();
}

void AMouse::MoveViewerInScreen(bool below)
{
    AScreen* screen = chainAtDragStart_.screen;
    AViewer* grabbed = chainAtDragStart_.viewer;
    AViewer* drop = tracker_->dropViewer;
    if (screen == nullptr || grabbed == nullptr || drop == nullptr)
        return;
    // Works like MoveWindowInViewer one level higher: viewers in the screen's list instead of
    // windows in a viewer. An element no longer in the list ends the move before anything is
    // changed.
    const int from = MouseIndexOf(screen->viewers, static_cast<const AViewer*>(grabbed));
    const int to = MouseIndexOf(screen->viewers, static_cast<const AViewer*>(drop));
    const int count = screen->GetViewerCount();
    if (from < 0 || to < 0)
        return;
    const int before = below ? std::min(screen->columns + to, count) : to + 1;
    MoveInList(screen->viewers, from, before);
    int columns = screen->columns, rows = screen->rows;
    GridAfterMove(screen->columns, screen->rows, from, to, count, below, columns, rows);
    // A new shape needs the layout and the viewers set up again before command 114 runs on the
    // screen.
    if (columns != screen->columns || rows != screen->rows) {
        screen->SetLayout(5, columns, rows, count, 0);
        screen->ResetViewers();
    }
    FormatParams params;
    params.target = screen;
    Command(114, &params);
    SendChangeSeriesState();
}
