// The commands that change which studies and series a frame shows: study and series maximize,
// previous and next series, next study, closing a series or a study, and reset all.

#include "display/Navigation.h"

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/MultiMonitorGroups.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <algorithm>
#include <memory>

namespace {

platform::UINT Registered(const char* name)
{
    return platform::RegisterMessage(name);
}

platform::UINT RwmStudyOpenedQuestion()
{
    // The static keeps the id from the first call, so the name is registered once; the four
    // functions below work the same way.
    static const platform::UINT id = Registered("RWM_STUDY_OPENED_QUESTION_FOR_STUDY");
    return id;
}

platform::UINT RwmSaveQuestion()
{
    static const platform::UINT id = Registered("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG");
    return id;
}

platform::UINT RwmSaveAnnotationChanges()
{
    static const platform::UINT id = Registered("RWM_SAVE_ANNOTATION_CHANGES");
    return id;
}

platform::UINT RwmSendAnnotationChanges()
{
    static const platform::UINT id = Registered("RWM_SEND_ANNOTATION_CHANGES_TO_SERVER_MSG");
    return id;
}

platform::UINT RwmOpenStudyFromStudyList()
{
    static const platform::UINT id = Registered("RWM_OPEN_STUDY_FROM_STUDY_LIST");
    return id;
}

// Sends a message to the monitor frame and waits for its answer, which the callers read as a
// number, packed words or a pointer. Without a frame the answer is 0: in the save question that is
// choice 0, neither save nor discard.
platform::LRESULT Ask(const CImageFrameHost* frame, platform::UINT id, platform::WPARAM wParam = 0,
                      platform::LPARAM lParam = 0)
{
    if (frame == nullptr)
        return 0;
    return platform::SendMessage(frame->GetParentFrameHandle(), id, wParam, lParam);
}

template <class T>
platform::LPARAM AsParam(T* pointer)
{
    return reinterpret_cast<platform::LPARAM>(pointer);
}

// Shown viewers of a screen and windows of a viewer.
int ShownViewers(const AScreen& screen)
{
    // A count of 1 is what the study commands below take for maximized, unless the screen's layout
    // type is 14.
    return screen.ShownEnd() - screen.pageStart;
}

int ShownWindows(const AViewer& viewer)
{
    return viewer.ShownEnd() - viewer.pageStart;
}

// The answer of the save question: 1 save, 2, 3 or 7 discard the series' marks.
bool DiscardsMarks(int answer)
{
    return answer == 2 || answer == 3 || answer == 7;
}

// Deletes the changes object the monitor frame handed back.
void DeleteChanges(platform::LRESULT changes)
{
    // Ownership of the object comes with the answer. An answer of 0 becomes a null pointer, which
    // delete ignores.
    delete reinterpret_cast<CAnnotationChanges*>(changes);
}

}  // namespace

// ---- dispatch ----------------------------------------------------------------------------------------

void Allscreens::NavigationCommand(int toolID)
{
    // Commands from here pass propagate as true, so the study maximize and next study commands are
    // also carried to the other monitors; numbers not listed do nothing.
    switch (toolID) {
    case 116: ToggleSeriesMaximize(); break;
    case 117: ToggleStudyMaximize(true); break;
    case 118: CloseSeries(); break;
    case 119: CloseStudy(); break;
    case 120: StepSeries(-1); break;
    case 121: StepSeries(1); break;
    case 122: NextStudy(true); break;
    default: break;
    }
}

// ---- maximize ----------------------------------------------------------------------------------------

void Allscreens::ToggleStudyMaximize(bool propagate)
{
    GetActiveTreeStruct();
    AScreen* screen = selectedScreen;
    if (screen == nullptr || frame_ == nullptr)
        return;
    Ask(frame_, RwmDestroyCine());
    // More than one viewer on show, or type 14 even with one, counts as not yet maximized. The
    // layout is saved before SetLayout replaces it, since RestoreLayout brings it back on the next
    // toggle. With viewer 2 selected, the page then starts at 2.
    if (ShownViewers(*screen) > 1 || screen->layoutType == 14) {
        screen->SaveLayout(false);
        screen->pageStart = screen->selectedViewerIndex;
        screen->SetLayout(2, 0, 0, 0, 1);
    } else {
        screen->pageStart = 0;
        screen->RestoreLayout(false);
    }
    screen->ResetViewers();
    screen->RenderToFrame(3, 1);
    // The study is named to the other monitors by its key. The callback turns its second argument
    // into propagate, so that argument decides whether the other tree carries the command on in
    // turn.
    if (propagate && selectedViewer != nullptr && selectedViewer->study != nullptr)
        SetActiveStudyOnOtherMonitors(selectedViewer->study->id.GetKey(),
                                      [](Allscreens* tree, int again) { tree->ToggleStudyMaximize(again != 0); });
    frame_->ShowZoomSlider(selectedWindow);
}

void Allscreens::ToggleSeriesMaximize()
{
    GetActiveTreeStruct();
    AScreen* screen = selectedScreen;
    AViewer* viewer = selectedViewer;
    if (screen == nullptr || viewer == nullptr || frame_ == nullptr)
        return;
    Ask(frame_, RwmDestroyCine());
    // The same toggle one level down, on the windows of one viewer, and without the other
    // monitors. The way back depends on savedType, savedColumns and savedRows, which is why
    // SaveLayout comes before SetStudyFormat.
    if (ShownWindows(*viewer) > 1 || viewer->layoutType == 14) {
        viewer->SaveLayout();
        viewer->pageStart = viewer->selectedWindowIndex;
        SetStudyFormat(2, 0, 0);
    } else {
        viewer->pageStart = 0;
        SetStudyFormat(viewer->savedType, viewer->savedColumns, viewer->savedRows);
    }
    screen->ResetViewers();
    screen->RenderToFrame(3, 1);
    // The new layout can change the selection, so it is fetched again before the slider is given
    // selectedWindow.
    GetActiveTreeStruct();
    frame_->ShowZoomSlider(selectedWindow);
}

// ---- stepping ----------------------------------------------------------------------------------------

void Allscreens::StepSeries(int step)
{
    GetActiveTreeStruct();
    AViewer* viewer = selectedViewer;
    if (selectedScreen == nullptr || viewer == nullptr || viewer->study == nullptr || frame_ == nullptr)
        return;
    Ask(frame_, RwmDestroyCine());
    const std::string key = viewer->study->id.GetKey();
    if (SyncViewerSet* set = FindSyncViewerSetByKey(key, nullptr)) {
        set->ShowPage(set->currentPage + step);
    } else {
        // From several series on show the command only goes to one series; the step itself waits
        // for the next call. With one series already on show it steps at once, but not when the
        // study is open on other monitors.
        bool stepping = false;
        if (ShownWindows(*viewer) > 1 || viewer->layoutType == 14)
            viewer->SaveLayout();
        else
            stepping = !IsStudyOpenedOnOtherMonitors(key);
        SetStudyFormat(2, 0, 0);
        // SetStudyFormat may have created the set, so the lookup is done again; without one there
        // is nothing to step.
        if (stepping)
            if (SyncViewerSet* made = FindSyncViewerSetByKey(key, nullptr))
                made->ShowPage(made->currentPage + step);
    }
    frame_->SendToParentFrame(0, 0);
}

void Allscreens::NextStudy(bool propagate)
{
    GetActiveTreeStruct();
    AScreen* screen = selectedScreen;
    if (screen == nullptr || screen->patient == nullptr || frame_ == nullptr)
        return;
    Ask(frame_, RwmDestroyCine());
    // With several viewers on show the first call only maximizes the current study; the next one
    // moves on.
    if (ShownViewers(*screen) > 1 || screen->layoutType == 14) {
        ToggleStudyMaximize(propagate);
        return;
    }
    std::string key;
    // Taken before the step, because it names the study being left; afterwards selectedViewer may
    // be another one.
    if (propagate && selectedViewer != nullptr && selectedViewer->study != nullptr)
        key = selectedViewer->study->id.GetKey();
    int next = screen->pageStart + 1;
    // Wraps after the last viewer: with three, 2 leads to 0. Without viewers next is also 0, and
    // the test below keeps it from being used as an index.
    if (next >= screen->GetViewerCount())
        next = 0;
    screen->selectedViewerIndex = screen->pageStart = next;
    screen->layoutType = 2;
    if (next < screen->GetViewerCount())
        screen->patient->SetActiveStudyByViewer(screen->viewers[static_cast<std::size_t>(next)].get());
    screen->ResetViewers();
    screen->ResetLayout(3);
    screen->RenderToFrame(4, 1);
    frame_->SendToParentFrame(0, 0);
    if (!key.empty())
        SetActiveStudyOnOtherMonitors(key, [](Allscreens* tree, int again) { tree->NextStudy(again != 0); });
    GetActiveTreeStruct();
    frame_->ShowZoomSlider(selectedWindow);
}

// ---- closing -------------------------------------------------------------------------------------------

namespace {

// Closes the viewer with its study: the monitor frame is told, the viewer leaves the screen and the
// study it shows leaves the patient; both are deleted and the screen drawn again. True when the
// screen was left empty and the frame told to close all: the frame replaces the tree then, so the
// caller must not touch it again.
bool CloseViewer(Allscreens& tree, AScreen& screen, AViewer* viewer)
{
    CImageFrameHost* frame = tree.GetFrame();
    // Sent first, while the viewer is still whole and in its screen, because the message carries
    // its pointer.
    frame->SendToParentFrame(frame->movingStudies ? 7 : 2, AsParam(viewer));
    std::unique_ptr<AViewer> closing;
    for (auto it = screen.viewers.begin(); it != screen.viewers.end(); ++it) {
        if (it->get() == viewer) {
            // Moved out before the erase, which would otherwise delete the viewer while it is
            // still needed to find its study.
            closing = std::move(*it);
            screen.viewers.erase(it);
            break;
        }
    }
    // The old indices may point past the shortened list, so both go back to the first viewer,
    // whose study is also made the active one below.
    screen.selectedViewerIndex = screen.pageStart = 0;
    std::unique_ptr<AStudy> study;
    if (APatient* patient = screen.patient) {
        // The study the closed viewer shows, not whichever study happens to be the active one.
        const int index = patient->FindStudyIndexOfViewer(viewer);
        if (index >= 0) {
            study = std::move(patient->studies[static_cast<std::size_t>(index)]);
            patient->studies.erase(patient->studies.begin() + index);
        }
        if (!screen.viewers.empty())
            patient->SetActiveStudyByViewer(screen.viewers.front().get());
        else
            patient->ActiveStudyIndex = 0;
    }
    closing.reset();  // the viewer's windows still read the study while they go
    study.reset();
    screen.ResetViewers();
    screen.UpdateCaption();
    screen.ResetLayout(4);
    screen.RenderToFrame(4, 1);
    if (!screen.viewers.empty()) {
        frame->SendToParentFrame(0, 0);
        return false;
    }
    platform::SendMessage(frame->GetParentFrameHandle(), WM_COMMAND, kCloseAllCommand, 0);
    return true;
}

}  // namespace

void Allscreens::CloseSeries()
{
    GetActiveTreeStruct();
    AScreen* screen = selectedScreen;
    AViewer* viewer = selectedViewer;
    AWindow* window = selectedWindow;
    if (screen == nullptr || screen->patient == nullptr || viewer == nullptr || viewer->study == nullptr ||
        window == nullptr || window->series == nullptr || frame_ == nullptr)
        return;
    AStudy* study = viewer->study;
    bool openAnother = false;
    // Asked only when the viewer's last window is closing and other viewers remain. Cancel returns
    // before the cine is ended or anything is closed.
    if (viewer->GetWindowCount() <= 1 && screen->GetViewerCount() > 1) {
        const platform::LRESULT answer = Ask(frame_, RwmStudyOpenedQuestion());
        if (answer == kAnswerCancel)
            return;
        openAnother = answer == kAnswerYes;
    }
    Ask(frame_, RwmDestroyCine());
    // A window in a SyncViewerSet is only taken out of the set's pages, and a set with fewer than
    // two page windows ends through ResetStudyFormat. Either way the method returns before the
    // save question and the deletions below.
    if (SyncViewerSet* set = FindSyncViewerSetByWindow(window, nullptr)) {
        if (set->pageWindows.size() < 2) {
            ResetStudyFormat(true, false, true);
        } else {
            set->RemoveFromPages(window);
            set->ShowPage(set->currentPage);
        }
        if (openAnother)
            Ask(frame_, RwmOpenStudyFromStudyList());
        GetActiveTreeStruct();
        return;
    }
    ASeries* series = window->series;
    VQ_LOG(LOG_TRACE, "SeriesClose %s",
           StrFormat("SeriesUID:%s SeriesNumber:%d seriesDescription:%s", series->SeriesInstanceUID.c_str(),
                     window->seriesNumber, series->SeriesDescription.c_str())
               .c_str());
    const platform::LRESULT answer = Ask(frame_, RwmSaveQuestion(), 0, AsParam(series));
    // The answer packs two values: the choice in the upper 16 bits, and in the lower 16 whether to
    // send the changes to the server. 0x00010001 means save and send.
    const int choice = static_cast<int>((answer >> 16) & 0xFFFF);
    if (choice == 1) {
        const platform::LRESULT changes = Ask(frame_, RwmSaveAnnotationChanges(), AsParam(series), AsParam(study));
        // The send passes the address of the changes, so they are deleted only after it. Nothing
        // is sent when the save handed nothing back.
        if ((answer & 0xFFFF) != 0 && changes != 0)
            Ask(frame_, RwmSendAnnotationChanges(), static_cast<platform::WPARAM>(changes), AsParam(study));
        DeleteChanges(changes);
    } else if (DiscardsMarks(choice)) {
        series->DeleteMarks(true);
    }
    // Kept for the redraw at the end: after compare mode the whole screen is drawn, otherwise the
    // viewer alone.
    const bool compared = IsCompareModeActive();
    if (compared)
        CloseCompareMode(true, true);
    if (viewer->GetWindowCount() < 2) {
        // The frame's close-all replaces this tree: after it nothing of the tree is touched.
        CImageFrameHost* const frame = frame_;
        // The last window of the viewer is closing, so the viewer goes with it; if it is also the
        // screen's only viewer, the frame is told to close everything instead.
        bool closedAll = screen->GetViewerCount() < 2;
        if (closedAll)
            platform::SendMessage(frame->GetParentFrameHandle(), WM_COMMAND, kCloseAllCommand, 0);
        else
            closedAll = CloseViewer(*this, *screen, viewer);
        if (closedAll) {
            if (openAnother)
                Ask(frame, RwmOpenStudyFromStudyList());
            return;
        }
    } else {
        frame_->SendToParentFrame(frame_->movingStudies ? 6 : 1, AsParam(window));
        std::unique_ptr<AWindow> closing;
        const int index = viewer->FindWindow(window);
        if (index >= 0) {
            // The window is moved out of the list and destroyed only after the indices are right,
            // so whatever its destructor sets off finds a consistent viewer.
            closing = std::move(viewer->windows[static_cast<std::size_t>(index)]);
            viewer->windows.erase(viewer->windows.begin() + index);
        }
        // At least one window remains here. Closing the last of three with both indices at 2 gives
        // last = 1, and both come down to 1.
        const int last = viewer->GetWindowCount() - 1;
        viewer->pageStart = std::min(viewer->pageStart, last);
        viewer->selectedWindowIndex = std::min(viewer->selectedWindowIndex, last);
        closing.reset();
        // Another window of the viewer may show the same series and points at it without owning
        // it, so the series is deleted only when none is left.
        bool stillShown = false;
        for (const auto& other : viewer->windows)
            stillShown = stillShown || other->series == series;
        if (!stillShown) {
            for (std::size_t i = 0; i < study->series.size(); ++i) {
                if (study->series[i].get() != series)
                    continue;
                // Removing series 1 turns an active index of 3 into 2, leaves 0 as it is and turns
                // 1 itself into -1, no active series. The erase deletes the series, so the pointer
                // must not be used after it.
                const int removed = static_cast<int>(i);
                if (study->ActiveSeriesIndex > removed)
                    --study->ActiveSeriesIndex;
                else if (study->ActiveSeriesIndex == removed)
                    study->ActiveSeriesIndex = -1;
                study->series.erase(study->series.begin() + removed);
                break;
            }
        }
        viewer->ResetWindows();
        viewer->UpdateLabels();
        viewer->ResetLayout(3);
        if (compared) {
            screen->RenderToFrame(4, 1);
        } else {
            viewer->Draw(3, 1, 1, 0);
            if (screen->magnifierOn)
                screen->DrawMagnifier();
        }
        frame_->SendToParentFrame(0, 0);
    }
    if (openAnother)
        Ask(frame_, RwmOpenStudyFromStudyList());
    GetActiveTreeStruct();
}

void Allscreens::CloseStudy()
{
    GetActiveTreeStruct();
    AScreen* screen = selectedScreen;
    AViewer* viewer = selectedViewer;
    if (screen == nullptr || screen->patient == nullptr || viewer == nullptr || viewer->study == nullptr ||
        frame_ == nullptr)
        return;
    AStudy* study = viewer->study;
    Ask(frame_, RwmDestroyCine());
    // One answer covers the rest of the study once it is not 0. With answers 0 and then 2 for
    // three series, the first keeps its marks, the second and third lose theirs, and the third is
    // not asked about.
    int choice = 0;
    for (const auto& series : study->series) {
        if (choice == 0) {
            const platform::LRESULT answer = Ask(frame_, RwmSaveQuestion(), 0, AsParam(series.get()));
            choice = static_cast<int>((answer >> 16) & 0xFFFF);
            if (choice == 1) {
                // Here wParam is 0 and the study alone is named, unlike in CloseSeries, and saving
                // once ends the loop. The send takes no changes object, so the returned one can be
                // deleted at once.
                DeleteChanges(Ask(frame_, RwmSaveAnnotationChanges(), 0, AsParam(study)));
                if ((answer & 0xFFFF) != 0)
                    Ask(frame_, RwmSendAnnotationChanges(), 0, AsParam(study));
                break;
            }
        }
        if (DiscardsMarks(choice))
            series->DeleteMarks(true);
    }
    bool openAnother = false;
    if (screen->GetViewerCount() >= 2) {
        const platform::LRESULT answer = Ask(frame_, RwmStudyOpenedQuestion());
        if (answer == kAnswerCancel)
            return;
        openAnother = answer == kAnswerYes;
    }
    CloseCompareMode(true, true);
    ResetStudyFormat(true, true, true);
    // The frame's close-all replaces this tree: after it nothing of the tree is touched.
    CImageFrameHost* const frame = frame_;
    bool closedAll = screen->GetViewerCount() < 2;
    if (closedAll)
        platform::SendMessage(frame->GetParentFrameHandle(), WM_COMMAND, kCloseAllCommand, 0);
    else
        closedAll = CloseViewer(*this, *screen, viewer);
    if (openAnother)
        Ask(frame, RwmOpenStudyFromStudyList());
    if (!closedAll)
        GetActiveTreeStruct();
}

// ---- reset all -----------------------------------------------------------------------------------------

void Allscreens::ResetAll()
{
    CloseCompareMode(true, true);
    ResetStudyFormat(true, true, true);
    for (Allscreens* tree : GetAllscreensList()) {
        for (const auto& screen : tree->screens) {
            screen->ResetViewers();
            for (const auto& viewer : screen->viewers) {
                for (const auto& window : viewer->windows) {
                    window->SetZoom(0);
                    window->firstVisible = 0;
                    window->sharpenLevel = 0;
                    if (window->series != nullptr)
                        window->series->InvertState = 2;
                    for (const auto& cell : window->cells) {
                        if (AImage* image = cell->GetImage()) {
                            // Images that take their window from the series have it reset with
                            // mode 0; the others get mode 2 and no new bounds here.
                            if (image->UsesSeriesWindow()) {
                                image->SetSeriesWindow(-200000, 0);
                                image->windowMode = 0;
                            } else {
                                image->windowMode = 2;
                            }
                            image->SetSharpenLevel(0);
                            image->ApplyOrientationToPixels();
                            image->autoFlip = image->autoFlipFirst;
                            image->ResetPresentation();
                        }
                        cell->overlayBitmap.reset();
                    }
                    if (window->series != nullptr)
                        window->series->SigmoidState = window->series->WindowMode = 2;
                }
            }
            screen->SetLayoutAll(14, 0, 0, 14, 0, 0, 2, 0, 0, 2);
            screen->ResetLayout(1);
        }
    }
    // Every multi-monitor group lays its windows out again (through the monitor frame's handler),
    // its first window's image keeping the window now in force.
    for (Allscreens* tree : GetAllscreensList()) {
        // A second pass, because a group can span several trees and its windows must all be reset
        // before it is laid out.
        for (const auto& screen : tree->screens)
            for (const auto& viewer : screen->viewers)
                for (const auto& window : viewer->windows) {
                    const std::vector<AWindow*> group = MultiMonitorSeries::Instance().GetGroupWindows(window.get());
                    // Each group is met once per window; acting only for its first window sends
                    // one message per group.
                    if (group.empty() || group.front() != window.get())
                        continue;
                    if (AImagearea* cell = window->GetActiveImagearea();
                        cell != nullptr && cell->GetImage() != nullptr) {
                        int low = 0;
                        int high = 0;
                        cell->GetImage()->GetEffectiveWindow(low, high);
                    }
                    if (tree->frame_ != nullptr)
                        platform::SendMessage(tree->frame_->GetParentFrameHandle(), RwmUpdateMmSeries(), 0,
                                              AsParam(window.get()));
                }
    }
    Render(4);
    std::vector<AScoutLines*> services;
    // Trees may share one service; the search keeps it from being reset and redrawn once per tree.
    // Trees without screens are left out.
    for (Allscreens* tree : GetAllscreensList())
        if (!tree->screens.empty() && tree->scoutLines_ != nullptr &&
            std::find(services.begin(), services.end(), tree->scoutLines_) == services.end())
            services.push_back(tree->scoutLines_);
    for (AScoutLines* service : services) {
        service->ResetLinkedWindows();
        service->RedrawLinkedWindows(0);
    }
}
