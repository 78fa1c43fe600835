// Study and series state on the frame: what the image frame reports when its selection changes,
// windows, viewers or screens close and series are seen, and the fresh copies of studies the
// open path shows.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MultiMonitorGroups.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"

#include <optional>
#include <stdexcept>

// Keeps shared viewer state in step with what happens on the frame, and builds detached study
// copies that can be shown without touching the source patient. A message enters with the event
// number in wParam and, for closing and seen events, a raw AWindow, AViewer or AScreen pointer in
// lParam, so the two must match. Closing events stop cine and leave the monitor groups; seen
// events go on to publish the study's local status. Separately, GetUpdatedStudy passes one key to
// GetUpdatedStudies, which clones, loads, applies the objects and merges everything under one
// patient.
platform::LRESULT CBaseFrame::OnChangeSeriesState(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        CVostViewApp* app = GetVostViewApp();
        CWorkspaces* workspaces = app != nullptr ? &app->GetWorkspaces() : nullptr;
        const bool warnSetting = gDataFromINI != nullptr && gDataFromINI->HaventSeenSeriesWarning.load();
        // Filled by cases 4 and 5 alone, so selection and closing events skip the status step
        // below.
        std::optional<CObjID> seenStudy;
        PlayCineCtrl& cine = PlayCineCtrl::Instance();
        MultiMonitorSeries& groups = MultiMonitorSeries::Instance();

        // The window's series pointer is read here, so this has to run while the window and its
        // series still exist. Without workspaces the cine and group steps still run.
        auto closeWindow = [&](AWindow* window, bool warn) {
            if (window == nullptr)
                return;
            cine.CloseForSeries(window);
            if (workspaces != nullptr && window->series != nullptr)
                workspaces->MarkSeriesSeen(window->series, -1, warn);
            groups.RemoveWindow(this, window);
        };
        // Cine is closed window by window, but the series are marked once through the viewer's
        // study, so a viewer without a study still releases its cine and its group entries.
        auto closeViewer = [&](AViewer* viewer, bool warn) {
            if (viewer == nullptr)
                return;
            for (const auto& window : viewer->windows)
                if (window != nullptr)
                    cine.CloseForSeries(window.get());
            if (workspaces != nullptr && viewer->study != nullptr)
                workspaces->MarkSeriesListSeen(viewer->study, -1, warn);
            groups.RemoveViewerWindows(this, viewer);
        };

        switch (wParam) {
        case 0:
            // The selection event ignores lParam and asks the image frame for its selected window,
            // which may be null.
            if (m_pImageFrame != nullptr && m_pImageFrame->IsActiveTreeStruct()) {
                AWindow* window = m_pImageFrame->GetSelectedWindow();
                // Selecting a window updates an existing cine control but does not bring one into
                // being.
                if (window != nullptr && cine.IsCreated())
                    cine.Show(window, 0);
                AStudy* study = window != nullptr && window->viewer != nullptr ? window->viewer->study : nullptr;
                if (study != nullptr) {
                    const int link = study->LinkType;
                    AScoutLines* scout = app != nullptr ? app->GetScoutLines() : nullptr;
                    // Link types 0, 3 and 4 leave the scout lines as they are. A study with
                    // LinkType 1, for example, passes the test, and its window becomes the
                    // reference before the links are reset and redrawn.
                    if (link != 0 && link != 3 && link != 4 && scout != nullptr) {
                        scout->SetReferenceWindow(study, window);
                        scout->ResetLinks(false, false);
                        scout->RedrawLinkedWindows(0);
                    }
                }
                // Outside the window test, so the borders are also redrawn when nothing is
                // selected.
                if (Allscreens* tree = m_pImageFrame->GetTree())
                    tree->RenderBorders();
            }
            break;
        case 1:
        // Events 1 and 6 close a window in the same way, but 6 forces the warning off whatever the
        // setting says. The pairs 2 and 7, and 3 and 8, work alike for viewers and screens.
        case 6: closeWindow(reinterpret_cast<AWindow*>(lParam), warnSetting && wParam != 6); break;
        case 2:
        case 7: closeViewer(reinterpret_cast<AViewer*>(lParam), warnSetting && wParam != 7); break;
        case 3:
        case 8:
            if (auto* screen = reinterpret_cast<AScreen*>(lParam))
                for (const auto& viewer : screen->viewers)
                    closeViewer(viewer.get(), warnSetting && wParam != 8);
            break;
        case 4:
            if (auto* window = reinterpret_cast<AWindow*>(lParam); window != nullptr && window->series != nullptr) {
                if (workspaces != nullptr)
                    workspaces->MarkSeriesSeen(window->series, 1, false);
                // The study id is noted even when there are no workspaces, because the status step
                // does not depend on them.
                if (window->series->study != nullptr)
                    seenStudy = window->series->study->id;
            }
            break;
        case 5:
            if (auto* viewer = reinterpret_cast<AViewer*>(lParam); viewer != nullptr && viewer->study != nullptr) {
                if (workspaces != nullptr)
                    workspaces->MarkSeriesListSeen(viewer->study, 1, false);
                seenStudy = viewer->study->id;
            }
            break;
        default: break;
        }

        int status = -1;
        // The status is used only if the lookup succeeds; the -1 above is just a starting value.
        if (seenStudy.has_value() && NetManager::GetLocalStudyStatus(*seenStudy, m_nMonitor, status)) {
            UpdateStudyDownloadedStatus(seenStudy->GetKey(), status);
            auto record = std::make_unique<CGlobbItem>(m_Messages->Handle(), this, *seenStudy, CObjID(), false);
            NetManager::PostCacheThreadMessage(RWM_CHANGE_OPENED_STUDY_STATUS_MSG(), 0, record);
        }
        // Reached for every wParam, including unknown ones, unless an exception was thrown
        // earlier.
        if (m_pImageFrame != nullptr)
            m_pImageFrame->RefreshZoomSlider();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_TRACE, "Exception in CBaseFrame::OnChangeSeriesState(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// The callee returns nothing and catches its own exceptions, so success is read from the list. The
// patient's copy is added even when the key is not found, which is why its studies must be checked
// too.
bool CBaseFrame::GetUpdatedStudy(Allpatients& list, AStudy* study)
{
    try {
        if (study == nullptr || study->patient == nullptr)
            return false;
        GetUpdatedStudies(list, study->patient, {study->id.GetKey()});
        return !list.patients.empty() && !list.patients.front()->studies.empty();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in GetUpdatedStudy(Allpatients& allPatients, AStudy* pStudy) - %s", error.what());
        return false;
    }
}

// The list must come in empty, since the merge at the end keeps the front patient and moves
// studies to the first copy made here. Unknown keys are skipped, and an exception leaves the list
// as far as it was built.
void CBaseFrame::GetUpdatedStudies(Allpatients& list, APatient* source, const std::vector<std::string>& studyKeys)
{
    try {
        if (source == nullptr || studyKeys.empty())
            return;
        APatient* first = list.AddPatient(source->Clone(false));
        // One monitor serves the whole load, and the last found study with an index of 0 or more
        // decides it. With the frame on 0 and studies on 2 and -1, everything loads for monitor 2.
        int monitor = m_nMonitor;
        for (const std::string& key : studyKeys) {
            AStudy* found = source->FindStudy(CObjID(key), nullptr);
            if (found == nullptr)
                continue;
            APatient* target = first;
            // A study that links another patient goes under that patient's copy.
            if (const APatient* linked = found->SourcePatient.get(); linked != nullptr && !(linked->id == source->id)) {
                target = nullptr;
                // Looks among the copies already made, so two studies linking the same patient
                // share one copy.
                for (const auto& patient : list.patients)
                    if (patient->id == linked->id)
                        target = patient.get();
                if (target == nullptr)
                    target = list.AddPatient(linked->Clone(false));
            }
            std::unique_ptr<AStudy> copy = found->Clone(false);
            // The owner is set before the move, after which copy is empty.
            copy->patient = target;
            target->AddStudy(std::move(copy));
            if (found->MonitorIndex >= 0)
                monitor = found->MonitorIndex;
        }
        // Loading waits until all copies are in place and the monitor is settled.
        for (const auto& patient : list.patients) {
            patient->LoadAllStudiesSeriesFromGlobb(monitor);
            const bool keys = patient->HasKeyObjects(nullptr);
            const bool states = patient->HasPresentationStates(nullptr);
            const bool reports = patient->HasStructuredReports(nullptr);
            if (keys || states || reports) {
                patient->ApplyAllKeyObjects();
                patient->ApplyAllPresentationStates();
                patient->ApplyAllStructuredReports();
            }
            for (const auto& study : patient->studies) {
                for (const auto& keyObject : study->keyObjects)
                    study->ApplyKeyObjectToImages(keyObject.get());
                for (const auto& state : study->presentationStates)
                    study->ApplyPresentationStateToImages(state.get());
                for (const auto& report : study->structuredReports)
                    study->ApplyStructuredReport(report.get());
                ApplyStudyOrderFile(*study, *patient);
            }
        }
        // One patient at the end: the studies of the others move under the first.
        while (list.patients.size() > 1) {
            // Ownership is taken out before pop_back, so the patient lives until its studies have
            // moved and is destroyed at the end of the round. With A, B and C, first C's and then
            // B's studies go to A.
            std::unique_ptr<APatient> other = std::move(list.patients.back());
            list.patients.pop_back();
            for (auto& study : other->studies) {
                // The back pointer must change here, as the patient it named is about to be
                // destroyed.
                study->patient = first;
                first->studies.push_back(std::move(study));
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "CBaseFrame::GetUpdatedStudies(Allpatients& allPatients, APatient* pSrcPatient, CStringArray* "
               "pStudyUIDs) - %s",
               error.what());
    }
}
