// The monitor frame's thumbnail handling: which patient and study the study list shows when a
// patient becomes current, the refresh of that patient's download states, the study view's
// load of its series lists and thumbnails, the proposal of the patient to a clinical context
// manager; the image counts under a study's thumbnails once the cache writer has told its
// state; and a changed thumbnail image marking every frame's lists for reloading.

#include "app/ContextHelper.h"
#include "app/PatientContextHandler.h"
#include "app/UserContextHandler.h"
#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "cache/CacheProcessThread.h"
#include "cache/GlobbItem.h"
#include "foundation/Log.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "net/NetManager.h"

#include <exception>

namespace {

constexpr const char* kThumbnailsMethod = "CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)";

// Only in these two modes does OnLoadPatientThumbnails ask the image frame for its active patient.
bool ThumbnailsIsLightBoxWithList(int viewMode)
{
    return viewMode == 3 || viewMode == 7;
}

}  // namespace

// Settles on a patient and study, has the download states refreshed, then lets the study view
// load. An lParam of 0 means the row has to be found here. Without a study view the last part is
// skipped, but the states are still refreshed. The result is 0 on each path.
platform::LRESULT CBaseFrame::OnLoadPatientThumbnails(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into %s", kThumbnailsMethod);
    try {
        auto* studyView = dynamic_cast<CStudyFormView*>(m_pStudyView);
        const bool lightBox = ThumbnailsIsLightBoxWithList(m_nViewMode);
        CImageFrame* imageFrame = m_pImageFrame.get();
        // Non-null only in a light-box mode with an image frame, so the later tests of `active`
        // also cover both conditions and `imageFrame` can be used behind them without another
        // check.
        APatient* active = lightBox && imageFrame != nullptr ? imageFrame->GetFullActivePatient() : nullptr;

        // 1. The row record: the one passed in, one made from the image frame's active patient,
        // or the patient list's selected row.
        const LS_item* row = reinterpret_cast<const LS_item*>(lParam);
        // Declared outside the branch because `row` may point to it for the rest of the method.
        LS_item built;
        if (row == nullptr && active != nullptr) {
            built.patient = active;
            // If the study view already shows this patient, its current study is kept, so a reload
            // does not jump to another one. Otherwise the image frame's active study is taken, and
            // with no such study the key stays as constructed.
            if (studyView != nullptr && studyView->GetCurrentPatient() != nullptr &&
                studyView->GetCurrentPatient()->id == active->id)
                built.studyKey = studyView->GetCurrentStudyKey();
            else if (AStudy* study = imageFrame->GetActiveStudy())
                built.studyKey = study->id.GetKey();
            row = &built;
        } else if (row == nullptr) {
            row = m_pPatientView != nullptr ? m_pPatientView->GetSelectedRowData() : nullptr;
            if (row == nullptr) {
                VQ_LOG(LOG_TRACE, "Return 1 from %s", kThumbnailsMethod);
                return 0;
            }
        }
        if (row->patient == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 2 from %s", kThumbnailsMethod);
            return 0;
        }

        // 2. In a light-box layout with the list the image frame's active patient wins.
        APatient* patient = row->patient;
        // Copied because the row is const and the key may be replaced just below.
        std::string studyKey = row->studyKey;
        // This can only apply to a row that was passed in: a row built above already carries the
        // active patient, and the selected row is used only when `active` is null.
        if (active != nullptr && !(active->id == patient->id)) {
            patient = active;
            if (AStudy* study = imageFrame->GetActiveStudy())
                studyKey = study->id.GetKey();
        }

        // 3. The patient to show joins the studies of every list entry of that patient.
        APatient* combined = m_pPatientView != nullptr ? m_pPatientView->BuildCombinedPatient(patient) : patient;
        const CObjID studyId(studyKey);
        // May be null when the combined patient lacks the study; GetServerByName still returns a
        // usable record then.
        const AStudy* study = combined->FindStudy(studyId, nullptr);
        const ServerInfo server = GetServerByName(study != nullptr ? study->id.GetServerNick() : std::string());

        if (!m_bDicomdirMode) {
            VQ_LOG(LOG_TRACE, "Call UpdatePatientStudyDownloadedState(pPatient) for patient %s",
                   combined->id.GetKey().c_str());
            UpdatePatientStudyDownloadedState(combined, true);
            // The states are requested through messages to the cache thread, so this repaint does
            // not wait for the answers. The lists of the other frames are invalidated too, except
            // on DICOMDIR frames.
            for (CBaseFrame* frame : AllFrames()) {
                if (frame->m_bDicomdirMode)
                    continue;
                if (auto* view = dynamic_cast<CStudyFormView*>(frame->m_pStudyView))
                    view->InvalidateList();
            }
        }

        if (studyView == nullptr)
            return 0;
        // Requests need an online application and a search that is not restricted to local data.
        const bool mayRequest = IsApplicationOnline() && !m_bSearchLocal;
        // `server` is a local passed by address and ends with this method. m_bReloadStudyList goes
        // by address too, so the view can change the frame's own flag.
        const bool loaded = studyView->OnLoadPatientThumbnails(combined, studyId, false, &m_bReloadStudyList,
                                                               m_bDicomdirMode, m_nMonitor, &server, mayRequest);
        // The context is set only after a successful load and with a user context present. A
        // failed CCOWMakeValues shows the splash text but does not skip SetContext, which gets
        // whatever the patient's four fields then hold.
        if (loaded && GetContextHelper().GetUserHandler().HasUserContext()) {
            if (!combined->CCOWMakeValues(1))
                ShowSplashDlg("Information Missing", "Can't change the patient context...\n\n Will set empty context!",
                              2000, false);
            GetContextHelper().GetPatientHandler().SetContext(combined->CCOWKey, combined->CCOWValue,
                                                              combined->CCOWKey2, combined->CCOWValue2);
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in %s: %s", kThumbnailsMethod, e.what());
        return 0;
    }
    VQ_LOG(LOG_TRACE, "Exit from %s", kThumbnailsMethod);
    return 0;
}

// A null patient stands for the patients held by the study view. One record per study is posted to
// the cache thread, so a patient with three studies causes three messages, and no state has been
// settled when this returns.
void CBaseFrame::UpdatePatientStudyDownloadedState(APatient* patient, bool refreshStatuses)
{
    try {
        // Borrowed pointers: the patients stay with the caller or the study view.
        std::vector<APatient*> patients;
        if (patient != nullptr) {
            patients.push_back(patient);
        } else if (auto* view = dynamic_cast<CStudyFormView*>(m_pStudyView)) {
            for (const auto& held : view->GetPatients().patients)
                patients.push_back(held.get());
        }
        for (APatient* one : patients) {
            for (const auto& study : one->studies) {
                if (study == nullptr)
                    continue;
                // The last argument tells whether the study's origin is the local cache, and the
                // message's first parameter whether statuses are to be refreshed.
                auto record = std::make_unique<CGlobbItem>(m_Messages->Handle(), this, study->id, one->id,
                                                           study->Origin == "RestoredFromLocalCache");
                NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), refreshStatuses ? 1 : 0, record);
            }
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in void CBaseFrame::UpdatePatientStudyDownloadedState(APatient* pPatient, bool "
               "bRefreshStatuses): %s",
               e.what());
    }
}

// Goes to the study views of the frames that are not in DICOMDIR mode, whichever frame it is
// called on.
void CBaseFrame::RefreshStudyThumbnailCounts(const CObjID& study)
{
    try {
        const std::string key = study.GetKey();
        for (CBaseFrame* frame : AllFrames())
            if (!frame->m_bDicomdirMode && frame->m_pStudyView != nullptr)
                frame->m_pStudyView->RefreshSeriesCounts(key);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::RefreshStudyThumbnailCounts: %s", e.what());
    }
}

// Unlike the count refresh above, this also reaches DICOMDIR frames.
void CBaseFrame::RedrawSeriesThumbnail(const CObjID& study, const std::string& seriesUID)
{
    try {
        const std::string key = study.GetKey();
        for (CBaseFrame* frame : AllFrames())
            if (frame->m_pStudyView != nullptr)
                frame->m_pStudyView->RefreshSeriesThumbnail(key, seriesUID);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::RedrawSeriesThumbnail: %s", e.what());
    }
}

// An exact nickname match wins at once. Otherwise the last "Off-line" entry of the list is
// returned, and if the list has none, a new record with just that nickname. The result is a copy,
// so callers need no null test and may keep it when m_Servers changes.
ServerInfo CBaseFrame::GetServerByName(const std::string& nickname) const
{
    const ServerInfo* offline = nullptr;
    for (const ServerInfo& server : m_Servers) {
        if (server.nickname == nickname)
            return server;
        if (server.nickname == "Off-line")
            offline = &server;
    }
    if (offline != nullptr)
        return *offline;
    ServerInfo record;
    record.nickname = "Off-line";
    return record;
}

// Marks the frames and reads nothing itself; the reload is left to OnTimer, so several images
// arriving between two ticks need not cause several reloads. Returns 0 when the frames are marked,
// 1 without an application and 2 after an exception.
platform::LRESULT CBaseFrame::OnUpdateThumbnailImage(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        if (GetVostViewApp() == nullptr)
            return 1;
        for (CBaseFrame* frame : AllFrames())
            frame->SetReloadListsPending();
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateThumbnailImage(WPARAM wParam, LPARAM lParam): %s",
               e.what());
        return 2;
    }
}
