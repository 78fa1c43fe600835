// The root of the view tree: registration of the trees, the chains, the image commands and
// their after-step, the render entry points and the operations across monitors.

#include "display/Allscreens.h"

#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/MultiMonitorGroups.h"
#include "display/ScoutLinks.h"
#include "foundation/AFunction.h"
#include "foundation/Log.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "imaging/Markup.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Holds raw pointers only; it does not own the trees. The list lives inside the function, so it is
// created on first use and is ready even for a tree built during static initialisation. The
// constructor and destructor of Allscreens keep it in step with the living trees.
std::vector<Allscreens*>& TreeList()
{
    static std::vector<Allscreens*> trees;
    return trees;
}

// The text goes through a "%s" format as an argument, so a percent sign in an exception message is
// printed and not interpreted.
void LogScreensException(const char* text, const std::exception* e = nullptr)
{
    if (e != nullptr)
        VQ_LOG(LOG_ERROR, "%s: %s", text, e->what());
    else
        VQ_LOG(LOG_ERROR, "%s", text);
}

// Runs `body`; an exception is logged with `text` and gives `neutral`.
template <class Result, class Body>
Result GuardedScreens(const char* text, Result neutral, Body body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogScreensException(text, &e);
    } catch (...) {
        LogScreensException(text);
    }
    return neutral;
}

// Bounds-checked lookup that turns a negative or too large index into nullptr. The tree walks rely
// on it, because indices such as the selected viewer or the current image are stored apart from
// the lists and need not match an existing entry.
template <class T>
T* At(const std::vector<std::unique_ptr<T>>& list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}

}  // namespace

// One list shared by the whole process and handed out by reference, so a change made by one caller
// is seen by the next. It stores plain pointers and does not keep the windows alive.
std::vector<AWindow*>& ComparedWindows()
{
    static std::vector<AWindow*> windows;
    return windows;
}

std::vector<SyncViewerSet*>& StudyFormats()
{
    static std::vector<SyncViewerSet*> formats;
    return formats;
}

// The id is registered on the first call and kept in a static, so later calls return the same
// number without registering again. The four functions below work the same way, each with its own
// message text.
platform::UINT RwmUpdateMmSeries()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_UPDATE_MMSERIES_MSG");
    return id;
}

platform::UINT RwmMultiFrameRefresh()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_MULTIFRAME_REFRESH_MSG");
    return id;
}

platform::UINT RwmUpdateStatusbarWindowsLevel()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_UPDATE_STATUSBAR_WINDOWSLEVEL");
    return id;
}

platform::UINT RwmSplitMultimonitorSeries()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_SPLIT_MULTIMONITOR_SERIES");
    return id;
}

platform::UINT RwmOpenUrgentFindingsDlgRequest()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_OPEN_URGENT_FINDINGS_DLG_REQUEST_MSG");
    return id;
}

// ---- construction and registration --------------------------------------------------------------

Allscreens::Allscreens(CImageFrameHost* frame, AScoutLines* scoutLines, void* appObject)
    : frame_(frame), scoutLines_(scoutLines), appObject_(appObject)
{
    borderWidth = gAllscreens_borderwidth;
    borderColor = gAllscreens_bordercolor;
    titleHeight = gAllscreens_titleheight;
    titleHeightFraction = gAllscreens_titleheightfraction;
    titleColor = gAllscreens_titlecolor;
    // Without loaded settings the options keep the defaults of their own type. The values are
    // loaded one by one from the configuration, so this is a copy taken at construction; later
    // changes there do not reach the tree through this code.
    if (gDataFromINI != nullptr) {
        const CDataFromINI& ini = *gDataFromINI;
        options.imageLabels = ini.ImageLabelsOn.load();
        options.keyNotes = ini.KeyNotesOn.load();
        options.psMarkups = ini.PSMarkupsOn.load();
        options.scoutLines = ini.ScoutLinesOn.load();
        options.statusIcons = ini.StatusIconsOn.load();
        options.locatePoints = ini.LocatePointsOn.load();
        options.zoomSlider = ini.ZoomSliderOn.load();
        options.overlays = ini.OverlaysOn.load();
        options.magGlassZoom = static_cast<float>(ini.DefaultMagGlassValue.load());
    }
    // Registration comes last, so a tree enters the shared list only after its border, title and
    // option values are set.
    AddThisAllscreens();
}

// The study format is reset and the screens are destroyed while the tree is still registered. An
// exception from either step is logged and does not leave the destructor.
Allscreens::~Allscreens()
{
    try {
        ResetStudyFormat(false, false, false);
        screens.clear();
    } catch (...) {
        LogScreensException("Exception in Allscreens::~Allscreens()");
    }
    // Placed outside the try block so that it runs even when the cleanup above threw. Otherwise
    // the list would keep a pointer to a destroyed tree, and each operation that walks the
    // monitors would follow it.
    RemoveThisAllscreens();
}

// Returns true only when the tree was newly added. A second call finds the pointer and returns
// false, so no tree is visited twice by the loops over the list.
bool Allscreens::AddThisAllscreens()
{
    return GuardedScreens("Exception in Allscreens::AddThisAllscreens()", false, [this] {
        auto& list = TreeList();
        if (std::find(list.begin(), list.end(), this) != list.end())
            return false;
        list.push_back(this);
        return true;
    });
}

bool Allscreens::RemoveThisAllscreens()
{
    return GuardedScreens("Exception in Allscreens::RemoveThisAllscreens()", false, [this] {
        auto& list = TreeList();
        const std::size_t before = list.size();
        // Runs from the back, because erasing an entry shifts those behind it; the entries still
        // to be visited keep their positions.
        for (std::size_t i = list.size(); i-- > 0;)
            if (list[i] == this)
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return list.size() < before;
    });
}

const std::vector<Allscreens*>& Allscreens::GetAllscreensList()
{
    return TreeList();
}

// Makes this tree the single active one by clearing the flag on the others in the list. The result
// is true only when this tree changed from inactive to active; if it already was active the others
// are still cleared, but the result is false and the focus is not set again.
bool Allscreens::SetActive()
{
    return GuardedScreens("Exception in Allscreens::SetActive()", false, [this] {
        bool result = false;
        for (Allscreens* tree : TreeList()) {
            if (tree == this) {
                if (!isActive) {
                    // Set before the focus call, so that if focus handling leads back into this
                    // method, the nested call finds the tree active and does not request the focus
                    // once more.
                    isActive = true;
                    if (frame_ != nullptr)
                        frame_->SetFocus();
                    result = true;
                }
            } else {
                tree->isActive = false;
            }
        }
        return result;
    });
}

// Searches all monitors and all screens, not just the visible ones. Null gives false.
bool Allscreens::IsOpenedWindow(const AWindow* window)
{
    if (window == nullptr)
        return false;
    for (const Allscreens* tree : TreeList())
        for (const auto& screen : tree->screens)
            for (const auto& viewer : screen->viewers)
                if (viewer->FindWindow(window) >= 0)
                    return true;
    return false;
}

// Compares addresses only and does not read through the argument, so it can be asked about a
// pointer whose viewer may already be gone.
bool Allscreens::IsOpenedViewer(const AViewer* viewer)
{
    if (viewer == nullptr)
        return false;
    for (const Allscreens* tree : TreeList())
        for (const auto& screen : tree->screens)
            for (const auto& one : screen->viewers)
                if (one.get() == viewer)
                    return true;
    return false;
}

// Unlike the At() helper, which returns nullptr, a bad index throws std::out_of_range here.
// Callers need a valid index or a handler.
AScreen* Allscreens::GetScreen(int index) const
{
    if (index < 0 || index >= GetScreenCount())
        throw std::out_of_range("Allscreens: screen index outside the screens");
    return screens[static_cast<std::size_t>(index)].get();
}

// Takes ownership of the screen, which must not be null, and links it back to this tree. The
// returned pointer stays valid while the screen is in the list, since growth of the vector moves
// the owning pointers and not the screens.
AScreen* Allscreens::AddScreen(std::unique_ptr<AScreen> screen)
{
    screen->tree = this;
    // A frame that the caller has already set is kept; the tree's own frame is only the fallback.
    if (screen->frame == nullptr)
        screen->frame = frame_;
    screens.push_back(std::move(screen));
    return screens.back().get();
}

// ---- chains ----------------------------------------------------------------------------------------

int Allscreens::GetActiveTreeStruct()
{
    // Taken before the pointers are cleared and held until both walks are done, so code that uses
    // the same lock does not see the chains half built.
    ScreenLockGuard lock;
    return GuardedScreens("Exception in Allscreens::GetActiveTreeStruct()", 0, [this] {
        // All eight pointers are cleared first. If a walk stops early, the levels it did not reach
        // are null instead of pointing to objects from an earlier command.
        activeScreen = selectedScreen = nullptr;
        activeViewer = selectedViewer = nullptr;
        activeWindow = selectedWindow = nullptr;
        activeImagearea = selectedImagearea = nullptr;
        // A level must show its content: a patient, a study, a series, an image.
        const auto walk = [this](int screenIndex, bool selected, AScreen*& screen, AViewer*& viewer, AWindow*& window,
                                 AImagearea*& cell) {
            // The parameters are references to the member pointers, so levels found before a
            // failure stay set. With a series that has no image at the index, for example, screen,
            // viewer and window are filled and only the image area is null.
            screen = At(screens, screenIndex);
            if (screen == nullptr || screen->patient == nullptr) {
                screen = nullptr;
                return false;
            }
            // The two chains differ in the index used at each level: the active chain takes the
            // first viewer, window and cell on the visible page, the selected chain takes the ones
            // marked as selected or current.
            viewer = At(screen->viewers, selected ? screen->selectedViewerIndex : screen->pageStart);
            if (viewer == nullptr || viewer->study == nullptr) {
                viewer = nullptr;
                return false;
            }
            window = At(viewer->windows, selected ? viewer->selectedWindowIndex : viewer->pageStart);
            if (window == nullptr || window->series == nullptr) {
                window = nullptr;
                return false;
            }
            cell = At(window->cells, selected ? window->currentIndex : window->firstVisible);
            if (cell == nullptr || cell->GetImage() == nullptr) {
                cell = nullptr;
                return false;
            }
            return true;
        };
        // Both chains must be complete for the result 1. If the active chain breaks, the selected
        // chain is not walked and its pointers stay null.
        if (!walk(activeScreenIndex, false, activeScreen, activeViewer, activeWindow, activeImagearea))
            return 0;
        return walk(selectedScreenIndex, true, selectedScreen, selectedViewer, selectedWindow, selectedImagearea) ? 1
                                                                                                                  : 0;
    });
}

// ---- commands --------------------------------------------------------------------------------------

namespace {

// Maps two command numbers, a long one and an optional short one, to the layout given to
// SetSeriesFormat. The value -1 fills the alias in rows that have just the long number.
struct FormatCommand {
    int number;
    int alias;
    LayoutRecord layout;
};

// The row for 36014 has type 5 with the pair 3 and 0 and is not fixed, which SetSeriesFormat turns
// into two images placed by the shape of the window. The rows for 36024 and 36025 also add up to 3
// but are fixed, so their arrangement is kept as written.
const FormatCommand kFormats[] = {
    {36013, 13, {2, 0, 0, 0, false}}, {36014, 14, {5, 3, 0, 0, false}}, {36015, 15, {5, 2, 2, 0, false}},
    {36016, -1, {5, 3, 2, 0, false}}, {36017, 16, {5, 3, 3, 0, false}}, {36018, -1, {5, 4, 3, 0, false}},
    {36019, -1, {5, 4, 4, 0, false}}, {36020, -1, {5, 5, 4, 0, false}}, {36021, 17, {14, 0, 0, 0, false}},
    {36024, -1, {5, 2, 1, 0, true}},  {36025, -1, {5, 1, 2, 0, true}},
};

struct ZoomCommand {
    int number;
    int alias;
    float zoom;
};

// The factor goes unchanged to SetZoomCommand: 36011 and its alias 12 both ask for 4.0.
const ZoomCommand kZooms[] = {
    {36008, 9, 0.0f}, {36009, 10, 1.0f}, {36010, 11, 2.0f}, {36101, -1, 3.0f}, {36011, 12, 4.0f}, {36012, -1, 0.5f},
};

}  // namespace

// Runs one command by number. False means that a chain was incomplete, that there is no frame, or
// that an exception was logged; true means the number was accepted, not that the picture changed,
// since many handlers return quietly when they have nothing to work on.
bool Allscreens::ImageTool(int toolID, FormatParams* param)
{
    try {
        // Refreshes the cached active and selected pointers that the handlers below work on.
        // Without this call they would act on whatever an earlier command left there.
        if (GetActiveTreeStruct() == 0 || frame_ == nullptr)
            return false;
        // The parameters are copied into a member because the handlers adjust the flags and the
        // steps before and after rendering read them there. A call without parameters starts from
        // defaults, so nothing carries over from the previous command.
        params = param != nullptr ? *param : FormatParams{};

        // The tables are searched before the switch, so a number listed in them does not reach a
        // case below. Keep new numbers distinct across both tables and the switch.
        for (const FormatCommand& command : kFormats) {
            if (toolID == command.number || toolID == command.alias) {
                SetSeriesFormat(command.layout);
                return true;
            }
        }
        for (const ZoomCommand& command : kZooms) {
            if (toolID == command.number || toolID == command.alias) {
                SetZoomCommand(command.zoom);
                return true;
            }
        }
        switch (toolID) {
        case 36000:
        case 1:
        case 100: return true;
        case 36001:
        case 2: platform::PostMessage(frame_->GetWindowHandle(), WM_COMMAND, 36001, 0); return true;
        case 36114: platform::PostMessage(frame_->GetWindowHandle(), WM_COMMAND, 36114, 0); return true;
        // The short numbers 4 and 3 add the paging lock flag and then page exactly like 36002 and
        // 36003. With that flag Page() respects a study whose paging is locked; the long numbers
        // do so only if the caller passed the flag.
        case 4: params.flags |= kFlagPagingLock; [[fallthrough]];
        case 36002: Page(0); return true;
        case 3: params.flags |= kFlagPagingLock; [[fallthrough]];
        case 36003: Page(1); return true;
        case 102: Page(2); return true;
        case 36004:
        case 6: FlipRotate(1); return true;
        case 36005:
        case 5: FlipRotate(0); return true;
        case 36006:
        case 7: FlipRotate(2); return true;
        case 36007:
        case 8: FlipRotate(3); return true;
        case 103: SetZoomCommand(params.zoom); return true;
        case 36022: frame_->ShowGridFormatWnd(0); return true;
        case 36113: frame_->ShowGridFormatWnd(1); return true;
        case 36023:
            if (selectedWindow != nullptr) {
                // Raises a zero or negative grid value to 1, so the dialog starts from at least a
                // 1 by 1 grid.
                int c = std::max(selectedWindow->columns, 1);
                int r = std::max(selectedWindow->rows, 1);
                // The layout is marked fixed, so a choice of 2 by 1 or 1 by 2 is applied as it is
                // and not turned to suit the window shape.
                if (frame_->RunFormatImageDlg(c, r))
                    SetSeriesFormat({5, c, r, 0, true});
            }
            return true;
        case 36035: MagnifierOnOff(); return true;
        case 36044:
            if (selectedWindow != nullptr && selectedImagearea != nullptr) {
                // The flags must be set before RenderWindow, because the reset of the images and
                // the after-step inside it decide by them what to do.
                params.flags |= kFlagSyncZoom | kFlagResetImages;
                params.flags |= kFlagResetPresentation;
                selectedWindow->SetZoom(selectedImagearea->GetTrueSizeZoom());
                RenderWindow(selectedWindow);
            }
            return true;
        case 36045:
            if (selectedWindow != nullptr && selectedImagearea != nullptr) {
                params.flags |= kFlagSyncZoom | kFlagResetImages | kFlagResetPresentation;
                selectedWindow->SetZoom(selectedImagearea->GetCalibratedTrueSizeZoom());
                RenderWindow(selectedWindow);
            }
            return true;
        case 101:
            if (selectedWindow != nullptr && selectedImagearea != nullptr) {
                params.flags |= kFlagResetImages | kFlagResetPresentation;
                params.flags &= ~kFlagDefault;
                selectedWindow->PanBy(params.x, params.y);
                // Runs after the shift and before drawing, so the picture is drawn with the
                // checked pan position.
                selectedWindow->ValidateZoomPan();
                if (params.applyToSeries)
                    RenderWindow(selectedWindow);
                else
                    RenderImagearea(selectedImagearea);
            }
            return true;
        case 104: SetLevels(); return true;
        case 105:
        case 106:
        case 107:
        case 108: LevelCommand(toolID); return true;
        case 109: MagnifierRadius(); return true;
        case 110: MagnifierMove(); return true;
        // For 111 to 114 the caller must supply a target of exactly the type cast to here, as the
        // cast checks nothing. A null target is allowed: each render method then falls back to the
        // selected object of its level.
        case 111: RenderImagearea(static_cast<AImagearea*>(params.target)); return true;
        case 112: RenderWindow(static_cast<AWindow*>(params.target)); return true;
        case 113: RenderViewer(static_cast<AViewer*>(params.target)); return true;
        case 114: RenderScreen(static_cast<AScreen*>(params.target)); return true;
        case 115:
            // Markups are rebuilt before the full render, so the picture drawn next already shows
            // them.
            if (params.refreshMarkups)
                RefreshMarkups();
            Render(5);
            return true;
        case 116:
        case 117:
        case 118:
        case 119:
        case 120:
        case 121:
        case 122: NavigationCommand(toolID); return true;
        case 123: LensRadius(); return true;
        case 124: LensMove(); return true;
        case 125: CompareCommand(); return true;
        case 126:
            // The sign of dx selects the navigation command, 120 for negative and 121 for
            // positive; zero skips it. The image index is then applied by Page(2).
            if (params.dx != 0)
                NavigationCommand(params.dx < 0 ? 120 : 121);
            Page(2);
            // The chains are looked up again, because the navigation and paging above may have
            // changed which image area is the active one. The annotation target is left alone if
            // the lookup fails.
            if (frame_->annotationEditMode && GetActiveTreeStruct() != 0 && activeImagearea != nullptr)
                frame_->SetAnnotationTarget(activeImagearea);
            return true;
        default: break;
        }
        // The magnifier zoom is the offset in the range: 36036 gives 1 and 36043 gives 8.
        if (toolID >= 36036 && toolID <= 36043) {
            MagnifierZoom(toolID - 36035);
            return true;
        }
        // The sharpening level counts from zero: 36117 gives 0 and 36121 gives 4.
        if (toolID >= 36117 && toolID <= 36121) {
            if (selectedWindow != nullptr) {
                params.flags |= kFlagSyncZoom | kFlagResetImages | kFlagResetPresentation;
                selectedWindow->sharpenLevel = toolID - 36117;
                RenderWindow(selectedWindow);
            }
            return true;
        }
        // A number that matched nothing above ends here and resets everything, and the caller
        // still gets true. A new command therefore needs its own branch before this point.
        ResetAll();
        return true;
    } catch (const std::exception& e) {
        LogScreensException("Exception in Allscreens::ImageTool(int toolID, FormatParams *param)", &e);
    } catch (...) {
        LogScreensException("Exception in Allscreens::ImageTool(int toolID, FormatParams *param)");
    }
    return false;
}

// The step before a change or a render, paired with FinishCommand after it. It resets the images
// only when the command set that flag, and returns false if neither the argument nor the selection
// supplies a window.
bool Allscreens::PrepareWindowCommand(AWindow* window)
{
    if (window == nullptr)
        window = selectedWindow;
    if (window != nullptr && (params.flags & kFlagResetImages) != 0)
        window->ResetImages(true, true);
    return window != nullptr;
}

// Carries out the follow-up work that the command's flags ask for, in a set order: linked windows
// first, then the presentation reset, then the magnifier, then the notice to the parent frame.
void Allscreens::FinishCommand(AWindow* window)
{
    AScreen* screen = nullptr;
    AViewer* viewer = nullptr;
    AImagearea* cell = nullptr;
    // With a window, its screen, viewer and current cell are read from the window itself. With
    // null, the cached selected pointers are used as the last GetActiveTreeStruct() left them.
    if (window != nullptr) {
        screen = window->GetScreen();
        viewer = window->viewer;
        cell = At(window->cells, window->currentIndex);
    } else {
        screen = selectedScreen;
        viewer = selectedViewer;
        cell = selectedImagearea;
        window = selectedWindow;
    }
    if (window == nullptr || screen == nullptr || viewer == nullptr)
        return;
    // Copied once, so the choice of steps stays the same even if one of the calls below leads to
    // code that changes the member.
    const int flags = params.flags;
    bool linked = false;
    if (scoutLines_ != nullptr) {
        bool wait = false;
        // The reference window must be set before the lines are calculated. This step depends on
        // the command flag alone, while the two below also need the matching sync option to be on.
        if ((flags & kFlagScoutLines) != 0) {
            scoutLines_->SetReferenceWindow(viewer->study, window);
            if ((flags & kFlagWaitCursor) != 0 && frame_ != nullptr) {
                frame_->BeginWaitCursor();
                wait = true;
            }
            scoutLines_->CalculateScoutLines(window);
            linked = true;
        }
        if ((flags & kFlagSyncZoom) != 0 && options.syncZoom) {
            scoutLines_->SyncZoom(window);
            linked = true;
        }
        if ((flags & kFlagSyncLayout) != 0 && options.syncFormat) {
            scoutLines_->SyncLayout(window);
            linked = true;
        }
        // One redraw covers all the steps above; it is skipped when none of them ran.
        if (linked)
            scoutLines_->RedrawLinkedWindows(0);
        if (wait)
            frame_->EndWaitCursor();
    }
    if ((flags & kFlagResetPresentation) != 0 && cell != nullptr && cell->GetImage() != nullptr)
        cell->GetImage()->ResetPresentation();
    // Drawn after the linked windows have been repainted, so that their redraw does not cover the
    // glass.
    if ((flags & kFlagMagnifier) != 0)
        screen->DrawMagnifier();
    // Posted, not sent: the parent frame handles the update later and this method does not wait
    // for it.
    if ((flags & kFlagMultiMonitor) != 0 && frame_ != nullptr)
        platform::PostMessage(frame_->GetParentFrameHandle(), RwmUpdateMmSeries(), 0,
                              reinterpret_cast<platform::LPARAM>(window));
}

// True if the window itself or a window linked to it through the scout lines is playing, marked by
// cineState 1. Without a scout lines object only the window itself counts.
bool Allscreens::IsCinePlayingInLink(AWindow* window) const
{
    if (window == nullptr)
        return false;
    if (window->cineState == 1)
        return true;
    if (scoutLines_ == nullptr)
        return false;
    for (const AWindow* linked : scoutLines_->GetLinkedWindows(window))
        if (linked != nullptr && linked != window && linked->cineState == 1)
            return true;
    return false;
}

// Kind 0 goes to the next page, 1 to the previous one, and any other value to params.imageIndex.
// Nothing happens while cine plays in the window or a linked one, which keeps manual paging from
// competing with playback.
void Allscreens::Page(int kind)
{
    AWindow* window = selectedWindow;
    if (window == nullptr || IsCinePlayingInLink(window))
        return;
    PrepareWindowCommand(nullptr);
    // The lock counts only for commands that carry the flag. A locked study ends the command here,
    // without a page change, an after-step or a status bar message.
    if ((params.flags & kFlagPagingLock) != 0 && selectedViewer != nullptr && selectedViewer->study != nullptr &&
        selectedViewer->study->PagingLocked)
        return;
    bool changed = false;
    if (kind == 0)
        changed = window->NextPage();
    else if (kind == 1)
        changed = window->PreviousPage();
    else
        changed = window->GoToImage(params.imageIndex);
    // Layout and drawing are done only if the position really changed, for example not when the
    // window reports no further page. The after-step and the status bar message below follow in
    // either case.
    if (changed) {
        window->ResetLayout(1);
        window->Render(2, true, true, false);
    }
    FinishCommand(nullptr);
    if (frame_ != nullptr)
        platform::PostMessage(frame_->GetParentFrameHandle(), RwmUpdateStatusbarWindowsLevel(), 0, 0);
}

void Allscreens::SetZoomCommand(float zoom)
{
    if (selectedWindow == nullptr)
        return;
    params.flags |= kFlagSyncZoom | kFlagResetImages | kFlagResetPresentation;
    selectedWindow->SetZoom(zoom);
    RenderWindow(selectedWindow);
}

// Kind 0 toggles bit 0 of the orientation, 1 toggles bit 1, 3 makes a clockwise quarter turn and 2
// the reverse turn; other values keep the state. It applies to all cells of the selected window
// that have an image, not just the visible ones.
void Allscreens::FlipRotate(int kind)
{
    if (selectedWindow == nullptr)
        return;
    params.flags |= kFlagResetImages;
    // Next state after a quarter turn, indexed by the current one. The states form two rings,
    // 0-4-3-7 and 1-6-2-5, so four turns lead back to the start. Toggling both low bits is a half
    // turn, hence turning and then applying ^ 3 goes one step back: from 4 the table gives 3, and
    // 3 ^ 3 is 0, the state before 4.
    static const int kClockwise[8] = {4, 6, 5, 7, 3, 1, 2, 0};
    for (const auto& cell : selectedWindow->cells) {
        AImage* image = cell->GetImage();
        if (image == nullptr)
            continue;
        const int state = image->GetOrientationCode() & 7;
        int next = state;
        switch (kind) {
        case 0: next = state ^ 1; break;
        case 1: next = state ^ 2; break;
        case 2: next = kClockwise[state] ^ 3; break;
        case 3: next = kClockwise[state]; break;
        default: break;
        }
        // The pending bits that give the image the new state on its next render.
        for (int pending = 0; pending < 8; ++pending) {
            // The orientation code already takes the pending bits into account, so each of the
            // eight values is stored and tested until the code equals the wanted state. This
            // avoids a second table for the inverse mapping. The matching value simply stays in
            // the image.
            image->pendingOrientation = pending;
            if (image->GetOrientationCode() == next)
                break;
        }
    }
    RenderWindow(selectedWindow);
}

// Applies a layout to the selected window. False means no window, a grid over several monitors
// that could not be worked out, a parent frame that answered zero, or a logged exception.
bool Allscreens::SetSeriesFormat(const LayoutRecord& layout)
{
    return GuardedScreens("Exception in Allscreens::SetSeriesFormat", false, [&] {
        AWindow* window = selectedWindow;
        if (window == nullptr)
            return false;
        params.flags |= kFlagSyncLayout | kFlagResetImages | kFlagResetPresentation;
        int type = layout.type;
        int columns = layout.columns;
        int rows = layout.rows;
        // A sum of 3 without the fixed mark means two images, placed along the longer side. The
        // pair 3 and 0 in a window of 800 by 600 becomes 2 columns and 1 row; in one of 600 by
        // 800, or in a square one, it becomes 1 column and 2 rows.
        if (type == 5 && columns + rows == 3 && !layout.fixed) {
            if (window->innerHeight < window->innerWidth) {
                columns = 2;
                rows = 1;
            } else {
                columns = 1;
                rows = 2;
            }
        }
        // Cleared for every layout and set again only in the monitor group branch, so an ordinary
        // layout ends an earlier split.
        window->multiMonitorSplit = false;
        if (type == 14) {
            const int groupSize = MultiMonitorSeries::Instance().GetGroupSize(window);
            if (groupSize > 0) {
                const int images = window->GetCellCount();
                // The geometry is updated before the inner width and height are used to fit the
                // grid; stale sizes would give a grid for the wrong shape.
                if (window->series == nullptr || !window->UpdateGeometry())
                    return false;
                // Rounds up so that no image is left out: 10 images on 3 monitors give (10 + 2) /
                // 3 = 4 per monitor, where plain division would give 3 and leave one over.
                const int perMonitor = (images + groupSize - 1) / groupSize;
                if (!AFunction().FitGrid(perMonitor, window->innerWidth, window->innerHeight, columns, rows))
                    return false;
                window->multiMonitorSplit = true;
                // The grid is now explicit, so it continues as type 5. A window outside any group
                // skips this branch and passes type 14 on to SetLayout.
                type = 5;
            }
        }
        window->SetLayout(type, columns, rows, layout.count, 1);
        // For a split window the parent frame does the update in place of RenderWindow. The
        // message is sent, not posted, because its answer is the result of this method.
        if (window->splitOverMonitors && (params.flags & kFlagMultiMonitor) != 0 && frame_ != nullptr)
            return platform::SendMessage(frame_->GetParentFrameHandle(), RwmUpdateMmSeries(), 0,
                                         reinterpret_cast<platform::LPARAM>(window)) != 0;
        RenderWindow(window);
        return true;
    });
}

// ---- levels ----------------------------------------------------------------------------------------

void Allscreens::SetLevels()
{
    if (selectedWindow == nullptr || selectedImagearea == nullptr || selectedImagearea->GetImage() == nullptr)
        return;
    params.flags |= kFlagResetImages | kFlagResetPresentation;
    params.flags &= ~kFlagDefault;
    AImage* image = selectedImagearea->GetImage();
    image->LevelsSet(params.levelLow, params.levelHigh, params.applyToSeries);
    // For a single image the notice to the other monitors is switched off and only that cell is
    // redrawn. RenderImagearea runs the after-step itself, so the method can return directly.
    if (!params.applyToSeries) {
        params.flags &= ~kFlagMultiMonitor;
        RenderImagearea(selectedImagearea);
        return;
    }
    ScreenLockGuard lock;
    // Does the reset, layout and drawing for one window but leaves out FinishCommand. Using
    // RenderWindow in the loops below would repeat the synchronisation and messages for each
    // window; here they run once, at the end.
    const auto rerender = [](AWindow* window) {
        window->ResetImages(true, true);
        window->ResetLayout(1);
        window->Render(2, true, true, false);
    };
    if (selectedWindow->series != nullptr && selectedWindow->series->MultiFrameNumber != 0 &&
        selectedViewer != nullptr) {
        // A multi-frame series can be shown in several windows of the viewer, so every window with
        // the same series is redrawn, including the selected one.
        for (const auto& window : selectedViewer->windows)
            if (window->series == selectedWindow->series)
                rerender(window.get());
        // Group members that show a different series get the same levels on their current image,
        // followed by a redraw of the windows in their viewer with that series. The selected
        // window and members with its series are skipped, as their levels were set above.
        for (AWindow* member : MultiMonitorSeries::Instance().GetGroupWindows(selectedWindow)) {
            if (member == nullptr || member == selectedWindow || member->series == selectedWindow->series)
                continue;
            AImagearea* cell = At(member->cells, member->currentIndex);
            if (cell != nullptr && cell->GetImage() != nullptr)
                cell->GetImage()->LevelsSet(params.levelLow, params.levelHigh, params.applyToSeries);
            if (member->viewer != nullptr)
                for (const auto& window : member->viewer->windows)
                    if (window->series == member->series)
                        rerender(window.get());
        }
    } else {
        rerender(selectedWindow);
    }
    FinishCommand(nullptr);
}

// Handles 105 to 108 on the selected image: a recommended preset, a reset, inversion, and the
// sigmoid toggle as the default case. Every case ends in a redraw of the whole window.
void Allscreens::LevelCommand(int toolID)
{
    if (selectedWindow == nullptr || selectedImagearea == nullptr || selectedImagearea->GetImage() == nullptr)
        return;
    params.flags |= kFlagResetImages | kFlagResetPresentation;
    params.flags &= ~kFlagDefault;
    AImage* image = selectedImagearea->GetImage();
    switch (toolID) {
    case 105: image->LevelsSetRecommendedType(params.recommendedIndex); break;
    case 106: image->LevelsReset(params.resetLevelsMode ? 1 : 0); break;
    case 107: image->ToggleSeriesInvert(); break;
    default: image->ToggleSeriesSigmoid(); break;
    }
    RenderWindow(selectedWindow);
}

// ---- magnifying glass and lens ------------------------------------------------------------------------

void Allscreens::MagnifierOnOff()
{
    AScreen* screen = selectedScreen;
    if (screen == nullptr)
        return;
    screen->ResetViewers();
    screen->ResetLayout(2);
    // When switching off, the current zoom is saved in the options, so the glass returns with the
    // same magnification the next time it is switched on.
    if (screen->magnifierOn) {
        options.magGlassZoom = screen->magnifierZoom;
        screen->ShowMagnifier(false);
        return;
    }
    // The glass appears at the point of an open popup menu if there is one, otherwise in the
    // middle of the selected window, otherwise in the middle of the screen. A window at left 100
    // with width 400 gives x = 300.
    QPoint centre;
    if (frame_ != nullptr && frame_->popupMenuOpened)
        centre = frame_->popupMenuPoint;
    else if (selectedWindow != nullptr)
        centre = QPoint(selectedWindow->innerLeft + selectedWindow->innerWidth / 2,
                        selectedWindow->innerTop + selectedWindow->innerHeight / 2);
    else
        centre = QPoint(screen->innerX + screen->innerWidth / 2, screen->innerY + screen->innerHeight / 2);
    // Position and zoom are set before the glass is shown, so it does not first appear at its old
    // place or magnification.
    screen->MoveMagnifierTo(centre);
    screen->SetMagnifierZoom(options.magGlassZoom);
    screen->ShowMagnifier(true);
}

void Allscreens::MagnifierZoom(int zoom)
{
    AScreen* screen = selectedScreen;
    if (screen == nullptr)
        return;
    screen->ResetViewers();
    screen->ResetLayout(2);
    screen->SetMagnifierZoom(static_cast<float>(zoom));
    // The new zoom is stored on the screen in any case; drawing is needed only while the glass is
    // visible.
    if (screen->magnifierOn)
        screen->DrawMagnifier();
}

void Allscreens::MagnifierRadius()
{
    AScreen* screen = selectedScreen;
    if (screen == nullptr)
        return;
    params.flags &= ~kFlagDefault;
    PrepareWindowCommand(nullptr);
    const QRect& glass = screen->magnifierRect;
    const double dx = params.x - (glass.x() + glass.width() / 2);
    const double dy = params.y - (glass.y() + glass.height() / 2);
    // The pointer is taken as a corner of the square glass, so its distance from the centre is
    // divided by the root of 2 to get half a side. With dx 30 and dy 40 the distance is 50 and the
    // radius becomes 35, cut down from 35.36.
    screen->SetMagnifierRadius(static_cast<int>(std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0)));
    if (frame_ != nullptr)
        frame_->ShowMagGlassSlider(screen, true);
    FinishCommand(nullptr);
}

void Allscreens::MagnifierMove()
{
    AScreen* screen = selectedScreen;
    if (screen == nullptr)
        return;
    params.flags &= ~kFlagDefault;
    const int left = screen->innerX;
    const int top = screen->innerY;
    const int right = left + screen->outerWidth;
    const int bottom = top + screen->outerHeight;
    // Right and bottom edges lie outside for the point, inside for the new centre.
    if (params.x < left || params.x >= right || params.y < top || params.y >= bottom)
        return;
    const QRect& glass = screen->magnifierRect;
    const QPoint centre(glass.x() + glass.width() / 2, glass.y() + glass.height() / 2);
    // The offset is subtracted, so dx and dy are the old pointer position minus the new one: a
    // centre at x = 400 with dx = -5 moves right to 405.
    QPoint moved(centre.x() - params.dx, centre.y() - params.dy);
    // Each axis is limited on its own. If the move would leave the area in one direction, that
    // coordinate keeps its old value and the glass still slides along the edge in the other.
    if (moved.x() < left || moved.x() > right)
        moved.setX(centre.x());
    if (moved.y() < top || moved.y() > bottom)
        moved.setY(centre.y());
    // Leaves before any image reset or drawing when both axes were blocked or the offset was zero.
    if (moved == centre)
        return;
    PrepareWindowCommand(nullptr);
    screen->MoveMagnifierTo(moved);
    if (frame_ != nullptr)
        frame_->ShowMagGlassSlider(screen, true);
    FinishCommand(nullptr);
}

void Allscreens::LensRadius()
{
    AWindow* window = selectedWindow;
    if (window == nullptr)
        return;
    // Clearing the scout line flag keeps FinishCommand from recalculating the lines on every step
    // of a lens drag, as the lens does not change which image is shown.
    params.flags &= ~(kFlagDefault | kFlagScoutLines);
    PrepareWindowCommand(nullptr);
    window->ClampOverlayLens();
    // The lens rectangle is stored relative to the window, while the pointer arrives in the
    // coordinates of the window's own x and y. The shifted copy serves only to measure the
    // distance; the new rectangle below is built from the stored one.
    const QRect lens = window->lensRect.translated(window->x, window->y);
    const double dx = params.x - (lens.x() + lens.width() / 2);
    const double dy = params.y - (lens.y() + lens.height() / 2);
    int radius = static_cast<int>(std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0));
    // The radius is at least 30 and at most half the shorter inner side. The upper limit is
    // applied last and wins in small windows: an inner size of 50 by 400 gives 25, not 30.
    radius = std::min(std::max(radius, 30), std::min(window->innerWidth, window->innerHeight) / 2);
    const QPoint centre(window->lensRect.x() + window->lensRect.width() / 2,
                        window->lensRect.y() + window->lensRect.height() / 2);
    window->lensRect = QRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    window->ResetLayout(1);
    window->Render(2, true, true, false);
    FinishCommand(nullptr);
}

void Allscreens::LensMove()
{
    AWindow* window = selectedWindow;
    if (window == nullptr)
        return;
    params.flags &= ~(kFlagDefault | kFlagScoutLines);
    // Points outside the inner area are ignored. All four edges count as inside, in contrast to
    // MagnifierMove, which excludes the right and bottom edge for the pointer.
    if (params.x < window->innerLeft || params.x > window->innerLeft + window->innerWidth ||
        params.y < window->innerTop || params.y > window->innerTop + window->innerHeight)
        return;
    QRect lens = window->lensRect;
    const QPoint centre(lens.x() + lens.width() / 2, lens.y() + lens.height() / 2);
    int nx = lens.x() - params.dx;
    int ny = lens.y() - params.dy;
    // The limit applies to the centre of the lens, not to its border, so up to half of it may lie
    // outside the image area. An axis that would exceed the limit keeps its old position.
    const int cx = nx + lens.width() / 2;
    const int cy = ny + lens.height() / 2;
    if (cx < 0 || cx > window->innerWidth)
        nx = lens.x();
    if (cy < 0 || cy > window->innerHeight)
        ny = lens.y();
    if (nx == lens.x() && ny == lens.y())
        return;
    static_cast<void>(centre);
    PrepareWindowCommand(nullptr);
    lens.moveTo(nx, ny);
    window->lensRect = lens;
    window->ResetLayout(1);
    window->Render(2, true, true, false);
    FinishCommand(nullptr);
}

// ---- rendering -------------------------------------------------------------------------------------

int Allscreens::RenderImagearea(AImagearea* cell)
{
    AWindow* window = nullptr;
    AScreen* screen = nullptr;
    // Without a cell the selected cell, window and screen are used together; with one, window and
    // screen are taken from the cell, so an area that is not selected can be drawn as well. The
    // result is 0 on every path and does not signal success.
    if (cell == nullptr) {
        cell = selectedImagearea;
        window = selectedWindow;
        screen = selectedScreen;
    } else {
        window = cell->window;
        screen = window != nullptr ? window->GetScreen() : nullptr;
    }
    if (cell == nullptr || screen == nullptr)
        return 0;
    ScreenLockGuard lock;
    return GuardedScreens("Exception in Allscreens::RenderImagearea", 0, [&] {
        PrepareWindowCommand(window);
        // The flag for direct output is withheld while the magnifier is on or the window has bit 2
        // of its overlay mode set, because writing the cell straight to the output would paint
        // over what lies on top.
        const bool blit = !screen->magnifierOn && (window == nullptr || (window->overlayMode & 2) == 0);
        cell->Render(false, true, 1, blit, false);
        FinishCommand(window);
        return 0;
    });
}

// The common path for commands that change a whole window: reset of the images, layout, drawing
// and after-step, all under the screen lock. Callers set params.flags beforehand; null means the
// selected window.
void Allscreens::RenderWindow(AWindow* window)
{
    if (window == nullptr)
        window = selectedWindow;
    if (window == nullptr)
        return;
    ScreenLockGuard lock;
    GuardedScreens("Exception in Allscreens::RenderWindow", 0, [&] {
        PrepareWindowCommand(window);
        window->ResetLayout(1);
        window->Render(2, true, true, false);
        FinishCommand(window);
        return 0;
    });
}

void Allscreens::RenderViewer(AViewer* viewer)
{
    if (viewer == nullptr)
        viewer = selectedViewer;
    if (viewer == nullptr)
        return;
    // An empty viewer is drawn without the steps before and after. Passing null to them would make
    // them work on the selected window, which may belong to another viewer.
    if (viewer->windows.empty()) {
        viewer->ResetLayout(3);
        viewer->Draw(3, 1, 1, 0);
        return;
    }
    AWindow* window = viewer->GetPageStartWindow();
    PrepareWindowCommand(window);
    viewer->ResetLayout(3);
    viewer->Draw(3, 1, 1, 0);
    FinishCommand(window);
}

void Allscreens::RenderScreen(AScreen* screen)
{
    if (screen == nullptr)
        screen = selectedScreen;
    if (screen == nullptr)
        return;
    // The window is asked for only if the screen has viewers. For an empty screen it stays null,
    // and the two steps then fall back to the selected window.
    AWindow* window = screen->GetViewerCount() > 0 ? screen->GetPageStartWindow() : nullptr;
    PrepareWindowCommand(window);
    screen->ResetLayout(4);
    screen->RenderToFrame(4, 1);
    FinishCommand(window);
}

// Redraws the active screen of every registered tree, so one call refreshes all monitors. The
// argument is the depth counted from the tree; each screen gets one less, so 5 becomes 4.
int Allscreens::Render(int childrenAlso)
{
    return GuardedScreens("Exception in Allscreens::Render(int childrenAlso)", 0, [&] {
        // Must come before the loop, so that all monitors are drawn with the options of the tree
        // on which the call was made.
        SyncOptions();
        for (Allscreens* tree : TreeList()) {
            AScreen* screen = At(tree->screens, tree->activeScreenIndex);
            if (screen == nullptr)
                continue;
            screen->RenderToFrame(childrenAlso - 1, 1);
            if (tree->frame_ != nullptr)
                tree->frame_->ShowZoomSlider(tree->selectedWindow);
        }
        return 0;
    });
}

void Allscreens::RenderBorders()
{
    GuardedScreens("Exception in Allscreens::RenderBorders()", 0, [] {
        // Works on all trees but only on the active screen of each; a tree whose index matches no
        // screen is skipped.
        for (Allscreens* tree : TreeList()) {
            AScreen* screen = At(tree->screens, tree->activeScreenIndex);
            if (screen != nullptr)
                screen->RenderProgressive();
        }
        return 0;
    });
}

// ---- options and other monitors --------------------------------------------------------------------

void Allscreens::SyncOptions()
{
    GuardedScreens("Exception in Allscreens::SyncOptions()", 0, [this] {
        // Overwrites the complete option set of the other trees, including the magnifier zoom, so
        // the tree that calls last decides. Nothing is redrawn here.
        for (Allscreens* tree : TreeList())
            if (tree != this)
                tree->options = options;
        return 0;
    });
}

void Allscreens::RefreshMarkups()
{
    GuardedScreens("Exception in Allscreens::RefreshMarkups()", 0, [] {
        for (Allscreens* tree : TreeList()) {
            AScreen* screen = At(tree->screens, tree->activeScreenIndex);
            if (screen == nullptr)
                continue;
            for (const auto& viewer : screen->viewers)
                for (const auto& window : viewer->windows)
                    for (const auto& cell : window->cells) {
                        AImage* image = cell->GetImage();
                        // Images without a dataset keep the markup they have, since there is
                        // nothing to rebuild it from.
                        if (image == nullptr || image->GetDataset() == nullptr)
                            continue;
                        // The assignment destroys the previous markup, so pointers to it held
                        // elsewhere become invalid. The new object is already attached to the
                        // image when its content is created on the next line.
                        image->markup = std::make_unique<CMarkup>(image);
                        image->markup->MakeMarkups(image, image->GetDataset(), true);
                    }
        }
        return 0;
    });
}

void Allscreens::SetSeriesSelectMode(int mode)
{
    GuardedScreens("Exception in Allscreens::SetSeriesSelectMode", 0, [mode] {
        // Includes the calling tree, unlike SyncOptions(), so all monitors switch to the mode
        // together.
        for (Allscreens* tree : TreeList())
            tree->seriesSelectMode = mode;
        return 0;
    });
}

// Only the first screen of each other tree is examined, and this tree is left out. An exception
// also gives false, so false does not strictly prove that the study is closed elsewhere.
bool Allscreens::IsStudyOpenedOnOtherMonitors(const std::string& studyKey) const
{
    return GuardedScreens("Exception in Allscreens::IsStudyOpenedOnOtherMonitors", false, [&] {
        for (const Allscreens* tree : TreeList()) {
            if (tree == this || tree->screens.empty())
                continue;
            for (const auto& viewer : tree->screens.front()->viewers)
                if (viewer->study != nullptr && viewer->study->id.EqualsKey(studyKey))
                    return true;
        }
        return false;
    });
}

// Brings the study to the front on each other monitor that shows it, by changing indices only.
// Drawing is left to the callback, which may be empty. The callback runs while the tree list is
// being walked, so it must not create or destroy trees.
void Allscreens::SetActiveStudyOnOtherMonitors(const std::string& studyKey,
                                               const std::function<void(Allscreens*, int)>& callback)
{
    GuardedScreens("Exception in Allscreens::SetActiveStudyOnOtherMonitors", 0, [&] {
        for (Allscreens* tree : TreeList()) {
            if (tree == this || tree->screens.empty())
                continue;
            AScreen* screen = tree->screens.front().get();
            if (screen->patient == nullptr)
                continue;
            for (int i = 0; i < screen->GetViewerCount(); ++i) {
                const AStudy* study = screen->viewers[static_cast<std::size_t>(i)]->study;
                if (study == nullptr || !study->id.EqualsKey(studyKey))
                    continue;
                // The viewer becomes both the selected one and the first on the page, so the
                // active and the selected chain lead to the same viewer at the next lookup.
                screen->selectedViewerIndex = i;
                screen->pageStart = i;
                const auto& studies = screen->patient->studies;
                // Finds the position of the study in the patient by address, since viewers and
                // studies are separate lists and the viewer index cannot be reused. If there is no
                // match, the active study index stays as it was.
                for (std::size_t k = 0; k < studies.size(); ++k)
                    if (studies[k].get() == study)
                        screen->patient->ActiveStudyIndex = static_cast<int>(k);
                if (callback)
                    callback(tree, 0);
                // Only the first matching viewer on each monitor is used; without the break a
                // later duplicate would move the selection on and run the callback again.
                break;
            }
        }
        return 0;
    });
}

// Leaves at most one window highlighted across all monitors. A window that already is highlighted
// gives false and no drawing; null removes every highlight and returns true.
bool Allscreens::HighlightWindow(AWindow* window)
{
    return GuardedScreens("Exception in Allscreens::HighlightWindow", false, [&] {
        if (window != nullptr && window->highlighted)
            return false;
        // The old highlights have to be removed first, and only windows that have one are touched,
        // because the call toggles: on a plain window it would switch the highlight on.
        for (Allscreens* tree : TreeList())
            for (const auto& screen : tree->screens)
                for (const auto& viewer : screen->viewers)
                    for (const auto& one : viewer->windows)
                        if (one->highlighted)
                            one->ToggleHighlight(one->GetFrameDC());
        if (window != nullptr)
            window->ToggleHighlight(window->GetFrameDC());
        return true;
    });
}

// Collects the windows of all screens on all monitors. The caller owns the list but not the
// windows in it. No open window gives an empty list, while nullptr means that an exception was
// logged.
std::unique_ptr<std::vector<AWindow*>> Allscreens::GetOpenedWindowsList()
{
    try {
        auto list = std::make_unique<std::vector<AWindow*>>();
        for (const Allscreens* tree : TreeList())
            for (const auto& screen : tree->screens)
                for (const auto& viewer : screen->viewers)
                    for (const auto& window : viewer->windows)
                        list->push_back(window.get());
        return list;
    } catch (...) {
        LogScreensException("Exception in Allscreens::GetOpenedWindowsList()");
    }
    return nullptr;
}

// Splits count into two factors as close to each other as possible, without empty places. A count
// below 1 gives 0 and 0.
void Allscreens::FactorGrid(int width, int height, int count, int& first, int& second)
{
    first = second = 0;
    if (count < 1)
        return;
    first = static_cast<int>(std::sqrt(static_cast<double>(count)));
    second = count / first;
    // Starts at the rounded-down square root and goes down to the first exact divisor. 12 starts
    // at 3 and gives 3 and 4 at once; 10 goes from 3 to 2 and gives 2 and 5; the prime 7 ends at 1
    // and 7. Since 1 divides everything, the loop stops before a division by zero.
    while (first > 0 && first * second != count) {
        --first;
        second = count / first;
    }
    // Up to here first is the smaller factor. An area wider than high takes the larger one first,
    // so 12 becomes 4 and 3; a square or tall area keeps 3 and 4.
    if (height < width)
        std::swap(first, second);
}
