// Hanging data on the frame: layouts and series placements from the image frame, other frames
// and the workspaces, and the split of one series' images over the monitors of its group.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "display/MultiMonitorGroups.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameOpenMessages.h"
#include "imaging/AImage.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/HangingData.h"
#include "platform/ui/CmdUI.h"

#include <QGuiApplication>

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QCursor>

namespace {

// Null when there is no application object. The callers then skip the workspace step and carry on
// with the image frame.
CWorkspaces* FrameHangingWorkspaces()
{
    CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? &app->GetWorkspaces() : nullptr;
}

// The images of two copies of a series are the same when they name the same file (copies of one
// file may carry one SOP instance UID); without a file name, by the UID of the series list.
bool FrameHangingSameImage(const AImage& a, const AImage& b)
{
    // If just one of the two has a file name, the names differ and the images count as different,
    // even with equal UIDs.
    if (!a.fileName.empty() || !b.fileName.empty())
        return a.fileName == b.fileName;
    // Two empty UIDs are no match, otherwise all images without an identity would be taken for
    // one.
    return !a.ImageSopUID.empty() && a.ImageSopUID == b.ImageSopUID;
}

}  // namespace

// The LPARAM points to the hanging data, and a nonzero WPARAM is handed to the workspaces as a
// flag. The answer is 0 on every path, so a sender can't learn from it whether the layout was
// opened.
platform::LRESULT CBaseFrame::OnOpenHangingData(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        auto* data = reinterpret_cast<HangingData*>(lParam);
        if (data == nullptr || m_pImageFrame == nullptr)
            return 0;
        // A layout without studies is still accepted; the workspace and the view mode are then
        // asked with a null study.
        AStudy* first = data->studies.empty() ? nullptr : data->studies.front().study;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, data->patient, first, wParam != 0))
            return 0;
        // A frame already in a light box mode keeps it. Otherwise the views are arranged first, so
        // the image frame opens the layout in its final arrangement.
        if (!CUtilities::IsLightBoxMode(m_nViewMode)) {
            m_nViewMode = GetViewModeForImageView(first);
            ArrangeViews();
        }
        m_pImageFrame->OpenHangingData(*data, &m_bStudyListShown);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOpenHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Answers 1 only when key images are on display, and 0 for missing input, a refused workspace, an
// empty study key, no key images or an exception.
platform::LRESULT CBaseFrame::OnDisplayStudyKeyImages(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        if (m_pImageFrame == nullptr)
            return 0;
        // A key-image display that follows another keeps the image data.
        if (!m_bKeyImagesShown)
            m_pImageFrame->ResetImageData();
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr || study->patient == nullptr)
            return 0;
        // This list must stay in scope for the rest of the method: copy and shown below are plain
        // pointers to objects reached through it.
        Allpatients updated;
        // The exception is caught at the end of this method, so a failed update is logged and
        // answered with 0.
        if (!GetUpdatedStudy(updated, study))
            throw std::invalid_argument("the updated patient list holds no study");
        APatient* copy = updated.patients.front().get();
        AStudy* shown = copy->studies.front().get();
        const bool ctrl = wParam != 0;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, copy, study, ctrl))
            return 0;
        const int mode = GetViewModeForImageView(shown);
        // The views are arranged anew only when the mode really changes.
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        if (shown->id.GetKey().empty())
            return 0;
        if (m_pImageFrame->RefreshAcivePatientAndKeyImages(copy, shown, &m_bStudyListShown, ctrl) != nullptr) {
            m_pImageFrame->RenderActivePatient(std::string());
            m_pImageFrame->PurgePendingInput();
            OnChangeSeriesState(0, 0);
            // Set only after a successful display; the next call sees it and skips the reset at
            // the top.
            m_bKeyImagesShown = true;
            return 1;
        }
        // No key image to show: back to the lists.
        m_pImageFrame->ResetImageData();
        if (workspaces != nullptr)
            workspaces->OpenWorkspace(this, nullptr, nullptr, false);
        m_nViewMode = 1;
        ArrangeViews();
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnDisplayStudyKeyImages(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

// The workspace and the view mode follow the study of the first entry alone, though all entries
// are added. A first entry without a series leads to a null study and patient, which are passed on
// as they are.
platform::LRESULT CBaseFrame::OnAddSeriesHangingData(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const auto* entries = reinterpret_cast<const CHangingSeriesDataArray*>(lParam);
        if (entries == nullptr || entries->empty() || m_pImageFrame == nullptr)
            return 0;
        const ASeries* firstSeries = entries->front().series;
        AStudy* study = firstSeries != nullptr ? firstSeries->study : nullptr;
        APatient* patient = study != nullptr ? study->patient : nullptr;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, patient, study, wParam != 0))
            return 0;
        const int mode = GetViewModeForImageView(study);
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        m_pImageFrame->AddHangingSeriesData(*entries, &m_bStudyListShown, wParam != 0);
        m_pImageFrame->RenderHangingSeriesData();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAddSeriesHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Deals the entries out over the frames in order. The first frame gets its share through the add
// message. If all frames were empty at the start, the layout that results there is read back and
// the following frames open theirs with the same columns and rows.
platform::LRESULT CBaseFrame::OnSendSeriesHangingToFrames(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const auto* entries = reinterpret_cast<const CHangingSeriesDataArray*>(wParam);
        const auto* frames = reinterpret_cast<const CFrameWndArray*>(lParam);
        if (entries == nullptr || entries->empty() || frames == nullptr || frames->empty())
            return 0;
        const ASeries* firstSeries = entries->front().series;
        AStudy* study = firstSeries != nullptr ? firstSeries->study : nullptr;
        APatient* patient = study != nullptr ? study->patient : nullptr;
        // The Ctrl key is read from the keyboard at this moment and passed on in the WPARAM of
        // each message.
        const bool ctrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
        const std::vector<int> counts =
            SplitCounts(static_cast<int>(entries->size()), static_cast<int>(frames->size()));
        // This has to be settled before anything is sent, because the first message may itself
        // give a frame an active patient. A frame that is null or has no image frame counts as
        // empty.
        bool allEmpty = true;
        for (FrameLink* frame : *frames) {
            const CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
            allEmpty = allEmpty && (images == nullptr || images->GetActivePatient() == nullptr);
        }
        HangingData layout;
        std::size_t next = 0;
        // The loop also ends when the entries run out, so with more frames than entries the
        // remaining frames receive nothing.
        for (std::size_t k = 0; k < frames->size() && next < entries->size(); ++k) {
            FrameLink* frame = (*frames)[k];
            // Each share starts where the last one ended. If the counts are 3 and 2 for five
            // entries, the first frame gets entries 0 to 2 and the second 3 and 4. The minimum
            // keeps a share from running past the end.
            const std::size_t end = std::min(entries->size(), next + static_cast<std::size_t>(counts[k]));
            CHangingSeriesDataArray share(entries->begin() + static_cast<std::ptrdiff_t>(next),
                                          entries->begin() + static_cast<std::ptrdiff_t>(end));
            const platform::WindowHandle handle =
                frame != nullptr ? frame->GetWindowHandle() : platform::WindowHandle::Null;
            CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
            // An empty layout means that some frame already had a patient or that nothing could be
            // read back; later frames then get the add message too.
            if (k > 0 && !layout.studies.empty()) {
                HangingData hanging;
                hanging.columns = 1;
                hanging.rows = 1;
                hanging.patient = patient;
                HangingStudyData entry;
                entry.study = study;
                entry.columns = layout.studies.front().columns;
                entry.rows = layout.studies.front().rows;
                entry.series = share;
                hanging.studies.push_back(entry);
                // The message is sent, not posted: hanging is a local object, and a posted pointer
                // to it would outlive it.
                platform::SendMessage(handle, RWM_OPEN_HANGING_DATA_MSG(), ctrl ? 1 : 0,
                                      reinterpret_cast<platform::LPARAM>(&hanging));
            } else {
                platform::SendMessage(handle, RWM_ADD_SERIES_HANGING_DATA_MSG(), ctrl ? 1 : 0,
                                      reinterpret_cast<platform::LPARAM>(&share));
                // Sending returns after the receiver has handled the message, so the layout read
                // here already includes the share just added.
                if (allEmpty && images != nullptr)
                    images->GetHangingData(layout, false);
            }
            if (images != nullptr)
                images->SaveFullPatient(patient);
            next = end;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendSeriesHangingToFrames(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// An instance number of 0 or less means unknown. The series are compared only if some displayed
// cell has such an image, because the comparison runs over every image of each pair of windows.
void CBaseFrame::CopyGroupInstanceNumbers(const std::vector<AWindow*>& windows)
{
    bool unknown = false;
    for (const AWindow* window : windows)
        if (window != nullptr)
            for (const auto& cell : window->cells)
                if (cell != nullptr && cell->GetImage() != nullptr && cell->GetImage()->imgnum <= 0)
                    unknown = true;
    if (!unknown)
        return;
    // The windows of a group show copies of one series, one per monitor: a number read on one
    // monitor is the number of the same image on the others.
    for (std::size_t j = 0; j + 1 < windows.size(); ++j) {
        const ASeries* source = windows[j] != nullptr ? windows[j]->series : nullptr;
        if (source == nullptr)
            continue;
        for (const auto& image : source->images) {
            if (image == nullptr || image->imgnum <= 0)
                continue;
            for (std::size_t later = j + 1; later < windows.size(); ++later) {
                ASeries* target = windows[later] != nullptr ? windows[later]->series : nullptr;
                // Two windows that share one series object also share its images, so there is
                // nothing to copy.
                if (target == nullptr || target == source)
                    continue;
                for (const auto& other : target->images)
                    if (other != nullptr && FrameHangingSameImage(*other, *image))
                        other->imgnum = image->imgnum;
            }
        }
    }
}

// Answers 1 only when every window of the asking window's group took its share of the images.
// Without an asking window or a group nothing is touched and the answer is 0.
platform::LRESULT CBaseFrame::OnSplitMultimonitorSeries(platform::WPARAM wParam, platform::LPARAM /*lParam*/)
{
    try {
        auto* asking = reinterpret_cast<AWindow*>(wParam);
        if (asking == nullptr)
            return 0;
        MultiMonitorSeries& groups = MultiMonitorSeries::Instance();
        const MMSeriesGroup* group = groups.FindGroup(this, asking);
        if (group == nullptr || group->empty())
            return 0;
        // Null windows are kept in this list; CopyGroupInstanceNumbers skips them.
        std::vector<AWindow*> windows;
        for (const MMSeriesInfo& entry : *group)
            windows.push_back(entry.window);
        // The missing image numbers are filled in before the windows are rebuilt by the split
        // below.
        CopyGroupInstanceNumbers(windows);
        // The total is the cell count of the asking window, not a sum over the group, since the
        // windows show copies of the same series.
        const std::vector<int> counts = SplitCounts(asking->GetCellCount(), static_cast<int>(group->size()));
        int first = 0;
        for (std::size_t j = 0; j < group->size(); ++j) {
            const MMSeriesInfo& entry = (*group)[j];
            // The running start makes the shares adjoin: counts of 4 and 3 give the first window
            // images from 0 and the second from 4. A null window or a split that returns 0 ends
            // the work before the group is marked as split.
            if (entry.window == nullptr || entry.window->ApplyMultiFrameSplit(first, counts[j]) == 0)
                return 0;
            first += counts[j];
            // The window was rebuilt: a drawing the view tree had begun on it is over.
            if (CImageFrameHost* host = entry.window->GetFrame())
                host->drawingInProgress = false;
            // The refresh is posted, so it runs from the target's message queue later and not in
            // the middle of this loop. It carries no pointers that could go stale by then.
            if (entry.frame != nullptr)
                platform::PostMessage(entry.frame->m_Messages->Handle(), RwmMultiFrameRefresh(), 0, 0);
        }
        groups.MarkGroupSplit(group);
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSplitMultimonitorSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

// Reruns an image tool on the view tree with progressive display switched on for just that call,
// then brings the zoom slider up to date.
platform::LRESULT CBaseFrame::OnMultiframeRefresh(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        if (m_pImageFrame == nullptr || m_pImageFrame->GetTree() == nullptr)
            return 0;
        // Qt keeps override cursors on a stack, so this call needs its own restore. The normal
        // path and the catch block each do one, and both also clear the progressive flag.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pImageFrame->progressiveDisplay = true;
        m_pImageFrame->GetTree()->ImageTool(36049, nullptr);
        m_pImageFrame->progressiveDisplay = false;
        QApplication::restoreOverrideCursor();
        m_pImageFrame->RefreshZoomSlider();
    } catch (const std::exception& error) {
        if (m_pImageFrame != nullptr)
            m_pImageFrame->progressiveDisplay = false;
        QApplication::restoreOverrideCursor();
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::OnMultiframeRefresh(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnUpdateMMSeries(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        // A null window is ignored.
        if (auto* window = reinterpret_cast<AWindow*>(lParam))
            MultiMonitorSeries::Instance().Relayout(window);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateMMSeries(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
    }
    return 0;
}

// Applies a layout to a study that is already open in this frame, without changing workspace or
// view mode. Only the first study of the data is used.
platform::LRESULT CBaseFrame::OnOpenSimpleHangingData(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        const auto* data = reinterpret_cast<const HangingData*>(lParam);
        if (data == nullptr || data->studies.empty() || m_pImageFrame == nullptr)
            return 0;
        const HangingStudyData& entry = data->studies.front();
        if (entry.study == nullptr)
            return 0;
        AViewer* viewer = nullptr;
        // Both results are needed: the study must be found here, and a viewer must be showing it.
        if (m_pImageFrame->GetStudyByUID(entry.study->id, &viewer) == nullptr || viewer == nullptr)
            return 0;
        // Entry i goes to the series window i shows, as far as both go.
        const std::size_t windows = static_cast<std::size_t>(std::min(viewer->GetWindowCount(), viewer->shownCount));
        CHangingSeriesDataArray bound;
        for (std::size_t i = 0; i < windows && i < entry.series.size(); ++i) {
            // The incoming data is const and its series pointer is replaced by the one in this
            // frame's window, so each entry is copied first. A missing window leaves the series
            // null.
            HangingSeriesData copy = entry.series[i];
            copy.series = viewer->windows[i] != nullptr ? viewer->windows[i]->series : nullptr;
            bound.push_back(copy);
        }
        m_pImageFrame->ApplyHangingSeriesData(bound, false);
        m_pImageFrame->RenderHangingSeriesData();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOpenSimpleHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Hands the data straight to the image frame; workspace and view mode stay as they are.
platform::LRESULT CBaseFrame::OnLinkageHangingData(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (const auto* data = reinterpret_cast<const HangingData*>(lParam);
            data != nullptr && m_pImageFrame != nullptr)
            m_pImageFrame->LinkageHangingData(*data);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLinkageHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// The two numbers act as flags, with any nonzero value taken as true. Outside the light box modes
// the call does nothing.
void CBaseFrame::LinkAutoAll(int first, int second)
{
    try {
        if (m_pImageFrame != nullptr && CUtilities::IsLightBoxMode(m_nViewMode))
            m_pImageFrame->LinkAutoAll(1, first != 0, second != 0);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::LinkAutoAll() - %s", error.what());
    }
}

namespace {

// The update of the two automatic link items: enabled when the selected viewer's study is open
// with more than one image series over the monitors; `noScout` chooses the item's check rule.
void FrameHangingUpdateLink(CBaseFrame& frame, platform::ui::CmdUI& ui, bool noScout)
{
    // The item starts disabled and unchecked, so each early return below leaves it that way.
    ui.Enable(false);
    ui.SetCheck(0);
    CImageFrame* images = frame.GetImageFrame();
    // The item also stays disabled while any window is playing cine.
    if (images == nullptr || !images->IsActiveTreeStruct() || !images->AreAllScreenElementsActive() ||
        PlayCineCtrl::Instance().GetPlayedWindowsCount() != 0)
        return;
    AViewer* viewer = images->GetSelectedViewer();
    AStudy* study = viewer != nullptr ? viewer->study : nullptr;
    if (study == nullptr)
        return;
    // The handler is called directly and takes the id by address, so this local copy lives long
    // enough.
    CObjID id = study->id;
    if (frame.OnGetRegularImagesSeriesCount(reinterpret_cast<platform::WPARAM>(&id), 0) <= 1)
        return;
    // From here on the item is enabled whatever the link state; the remaining returns only leave
    // it unchecked.
    ui.Enable(true);
    if (study->LinkType != 1)
        return;
    CVostViewApp* app = GetVostViewApp();
    AScoutLines* scout = app != nullptr ? app->GetScoutLines() : nullptr;
    int linked = 0;
    int withScoutLines = 0;
    if (scout == nullptr || !scout->GetLinkCounts(images->GetSelectedWindow(), linked, withScoutLines))
        return;
    // With 3 linked and 0 with scout lines the no-scout item is checked; with 3 and 3 the other
    // one is; with 3 and 1 neither. The test for linked > 0 matters because 0 linked and 0 with
    // scout lines would otherwise pass as equal.
    const bool checked = noScout ? linked > 0 && withScoutLines == 0 : linked > 0 && linked == withScoutLines;
    ui.SetCheck(checked ? 1 : 0);
}

}  // namespace

// Takes the rule that every linked series has scout lines, so this item and the no-scout one are
// not checked together for the same counts.
void CBaseFrame::OnUpdateLinkAutoAll(platform::ui::CmdUI& ui)
{
    try {
        FrameHangingUpdateLink(*this, ui, false);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateLinkAutoAll(CCmdUI* pCmdUI) - %s", error.what());
    }
}

// Takes the rule that no linked series has scout lines; enabling works exactly as for the other
// item.
void CBaseFrame::OnUpdateLinkNoScout(platform::ui::CmdUI& ui)
{
    try {
        FrameHangingUpdateLink(*this, ui, true);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateLinkNoScout(CCmdUI* pCmdUI) - %s", error.what());
    }
}
