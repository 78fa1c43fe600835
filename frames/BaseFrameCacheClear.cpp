// The Utilities menu's deletion of locally cached images: all of them, a patient's, a study's.
// The files and cache rows go through the network layer; every frame then forgets what it
// showed from the deleted cache.

#include "app/OldCachedStudiesClearDlg.h"
#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "cache/DownloadTables.h"
#include "cache/GlobbItem.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/ui/WaitCursor.h"

namespace {

// Deletes cached studies and then brings the frames in line with what is left. Each command works
// out a patient key and a study key, and ClearCacheStep deletes under those keys and runs
// PostClearCache over the frames. PostClearCacheAll follows once per command, even when many
// studies were deleted, and the action is logged last. An empty study key means the patient's
// whole cache, and two empty keys mean everything. Frames in DICOMDIR mode are left out of the
// updates.
constexpr int kCacheClearAllAction = 22;
constexpr int kCacheClearPatientAction = 23;
constexpr int kCacheClearStudyAction = 24;
// This code and kCacheClearAllAction make PostClearCacheAll close the remaining frames too; the
// patient and study codes do not.
constexpr int kCacheClearOldAction = 37;

std::string BaseFrameCacheUser()
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->GetUserName() : std::string();
}

APatient* BaseFrameSelectedPatient(CPatientFormView* view)
{
    return view != nullptr ? view->List().GetSelectedPatient() : nullptr;
}

}  // namespace

// The deletion comes first because PostClearCache refreshes download states and reloads
// thumbnails, which must not be worked out from files about to go.
void CBaseFrame::ClearCacheStep(const std::string& patientKey, const std::string& studyKey)
{
    NetManager::ClearCachedStudies(patientKey, studyKey);
    PostClearCache(patientKey, studyKey);
}

void CBaseFrame::OnCacheClearAll()
{
    try {
        const int answer = platform::MessageBox(
            "Deleting the local images means that no studies will be available \n    in \"Off-line\" mode, including "
            "those received via DICOM.\nForwarding of unsolicited images will be also unavailable.\nOf course, this "
            "does not automatically delete them from the\n    server or modality that sent them.\n\nDo you want to "
            "delete all local studies?",
            "Are You Sure?", platform::MB_YESNO | platform::MB_ICONQUESTION);
        // Only an explicit Yes goes on; any other result leaves the cache and the frames
        // untouched.
        if (answer != platform::IDYES)
            return;
        platform::ui::WaitCursor wait;
        ClearCacheStep("", "");
        PostClearCacheAll(kCacheClearAllAction);
        UserActivityLog::LogAction(BaseFrameCacheUser(), "", kCacheClearAllAction);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCacheClearAll() - %s", error.what());
    }
}

void CBaseFrame::OnCacheClearPatient()
{
    try {
        if (m_bDicomdirMode)
            return;
        APatient* patient = BaseFrameSelectedPatient(m_pPatientView);
        if (patient == nullptr)
            return;
        // The keys and texts are taken now: the lists below may replace the patient.
        const std::string patientKey = patient->id.GetKey();
        const std::string detail =
            StrFormat("PatientName:%s PatientId:%s", patient->PatientName.c_str(), patientKey.c_str());
        // Other monitors may show the same patient in their study lists, so every frame is checked
        // by key. The patient pointer is not used from here on, only the copied strings.
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode || frame->m_pStudyView == nullptr)
                continue;
            APatient* shown = frame->m_pStudyView->GetCurrentPatient();
            if (shown != nullptr && shown->id.GetKey() == patientKey)
                frame->m_pStudyView->RefreshList();
        }
        // The empty study key widens the deletion to all of this patient's studies.
        ClearCacheStep(patientKey, "");
        PostClearCacheAll(kCacheClearPatientAction);
        UserActivityLog::LogAction(BaseFrameCacheUser(), detail, kCacheClearPatientAction);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCacheClearPatient() - %s", error.what());
    }
}

void CBaseFrame::OnCacheClearStudy()
{
    try {
        if (m_bDicomdirMode || m_pStudyView == nullptr)
            return;
        AStudy* study = m_pStudyView->GetFirstSelectedStudy();
        if (study == nullptr || study->patient == nullptr)
            return;
        // Both keys and the log text are copied before RefreshList, which may replace the study
        // they are read from.
        const std::string patientKey = study->patient->id.GetKey();
        const std::string studyKey = study->id.GetKey();
        const std::string detail = StrFormat("PatientName:%s PatientId:%s StudyId:%s",
                                             study->patient->PatientName.c_str(), patientKey.c_str(), studyKey.c_str());
        m_pStudyView->RefreshList();
        ClearCacheStep(patientKey, studyKey);
        PostClearCacheAll(kCacheClearStudyAction);
        // The action table has no text for this code: the record carries its fallback text.
        UserActivityLog::LogAction(BaseFrameCacheUser(), detail, kCacheClearStudyAction);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCacheClearStudy() - %s", error.what());
    }
}

void CBaseFrame::OnUpdateCacheClearPatient(platform::ui::CmdUI& ui)
{
    try {
        // The item is enabled under the same conditions that let OnCacheClearPatient go past its
        // early returns, so the two must change together.
        APatient* patient = m_bDicomdirMode ? nullptr : BaseFrameSelectedPatient(m_pPatientView);
        ui.Enable(patient != nullptr);
        ui.SetText(patient == nullptr ? "Delete local images &for selected patient"
                                      : "Delete local images &for patient " + patient->PatientName);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateCacheClearPatient(CCmdUI* pCmdUI) - %s", error.what());
    }
}

void CBaseFrame::OnUpdateCacheClearStudy(platform::ui::CmdUI& ui)
{
    try {
        // The mode and view tests come first, so the selection is read only when there is a study
        // view to ask.
        AStudy* study = m_bDicomdirMode || m_pStudyView == nullptr ? nullptr : m_pStudyView->GetFirstSelectedStudy();
        ui.Enable(study != nullptr);
        ui.SetText(study == nullptr ? "Delete local images for selected &study"
                                    : "Delete local images for &study " + study->StudyDescription);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateCacheClearStudy(CCmdUI* pCmdUI) - %s", error.what());
    }
}

// Runs after each single deletion, so clearing 5 old studies passes over the frames 5 times. Work
// that is needed once per command belongs in PostClearCacheAll.
void CBaseFrame::PostClearCache(const std::string& patientKey, const std::string& studyKey)
{
    try {
        if (patientKey.empty())
            ClearStudyDownloadedStates();
        const CVostViewApp* app = GetVostViewApp();
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode)
                continue;
            Allpatients* patients = frame->m_pPatientView != nullptr ? frame->m_pPatientView->GetPatients() : nullptr;
            // The patient is looked up by key in each frame's own list. It stays null when
            // everything goes, which skips the thumbnail reload below.
            APatient* cleared = patients != nullptr && !patientKey.empty()
                                    ? patients->FindPatient(CObjID(patientKey), nullptr)
                                    : nullptr;
            APatient* selected = BaseFrameSelectedPatient(frame->m_pPatientView);
            AStudy* selectedStudy =
                frame->m_pPatientView != nullptr ? frame->m_pPatientView->List().GetSelectedStudy() : nullptr;
            APatient* active = frame->m_pImageFrame != nullptr ? frame->m_pImageFrame->GetActivePatient() : nullptr;
            // Only a monitor that shows the patient (or any, when everything goes) closes: one that
            // merely lists it keeps its images of another patient.
            if (patientKey.empty() || (active != nullptr && active->id.GetKey() == patientKey))
                frame->Closeall();
            {
                if (cleared != nullptr) {
                    UpdatePatientStudyDownloadedState(cleared, true);
                    // This compares addresses, not keys: thumbnails are reloaded only when the
                    // found patient is the very object selected in this frame.
                    if (cleared == selected && frame->m_pStudyView != nullptr) {
                        ServerInfo server;
                        // The server stays unknown when no study is selected or its nick is not in
                        // m_Servers; the view then gets a null server instead of an empty record.
                        const bool found = selectedStudy != nullptr &&
                                           ::GetServerByName(m_Servers, selectedStudy->id.GetServerNick(), server);
                        // Passed by address, so it needs a variable; its value after the call is
                        // not read.
                        bool reload = true;
                        frame->m_pStudyView->OnLoadPatientThumbnails(
                            selected, selectedStudy != nullptr ? selectedStudy->id : CObjID(), false, &reload, false,
                            frame->m_nMonitor, found ? &server : nullptr,
                            app != nullptr && app->m_bOnline && !m_bSearchLocal);
                    }
                }
            }
            // Tested only now because a frame without a patient list may still show images, and
            // those had to be closed above.
            if (patients == nullptr)
                continue;
            for (const auto& patient : patients->patients) {
                // An empty key matches everything at its level. With keys "P1" and "S2" only study
                // S2 of P1 is reset to 0; with "P1" and "" all studies of P1 are; with two empty
                // keys every listed study is.
                if (patient == nullptr || (!patientKey.empty() && patient->id.GetKey() != patientKey))
                    continue;
                for (const auto& study : patient->studies)
                    if (study != nullptr && (studyKey.empty() || study->id.GetKey() == studyKey))
                        study->DownloadState = 0;
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::PostClearCache(const CString& patientID, const CString& studyID) - %s",
               error.what());
    }
}

void CBaseFrame::PostClearCacheAll(int cacheActionType)
{
    try {
        NetManager::PopAll(false);
        const CVostViewApp* app = GetVostViewApp();
        // A local search counts as off-line even while the application is online, since its lists
        // also come from the cache.
        const bool offline = app == nullptr || !app->m_bOnline || m_bSearchLocal;
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode)
                continue;
            frame->ClearBatchLoading();
            frame->UpdatePatientStudyDownloadedState(nullptr, true);
            if (frame->m_pStudyView != nullptr)
                frame->m_pStudyView->InvalidateList();
            // A patient's or a study's delete closed the monitors that show it already; the
            // others keep their images.
            const bool everything = cacheActionType == kCacheClearAllAction || cacheActionType == kCacheClearOldAction;
            // After a full delete PostClearCache has already tried to close these frames. After an
            // old-studies delete it closed only those showing a deleted patient, and this reaches
            // the others. Closeall can return false when the user cancels off-line; the loop then
            // goes on and that frame keeps its images.
            if (everything)
                frame->Closeall();
            if (offline) {
                // Off-line the lists show what the cache holds: a frame that lists patients asks again.
                const Allpatients* listed =
                    frame->m_pPatientView != nullptr ? frame->m_pPatientView->GetPatients() : nullptr;
                // A frame whose list is empty is not asked again, so a cache deletion does not
                // fill a list the user had not loaded.
                if (listed != nullptr && !listed->patients.empty())
                    frame->GetGlobAFiles(nullptr, false, -1, true);
                // The reload below is for online frames only; off-line the query above takes its
                // place.
                continue;
            }
            if (everything && frame->m_pStudyView != nullptr && frame->m_pPatientView != nullptr) {
                // The reloaded list selects again the patient whose studies the study list shows.
                if (const APatient* shown = frame->m_pStudyView->GetCurrentPatient())
                    frame->m_pPatientView->SetSelectedPatientKey(shown->id.GetKey());
                frame->m_pStudyView->RefreshList();
                frame->m_pPatientView->loadDataIntoListCtrl();
            }
        }
        ResetMonitorCounters();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::PostClearCacheAll(UserActivityLog::ActionType cacheActionType) - %s",
               error.what());
    }
}

void CBaseFrame::OnOldCachedStudiesClear()
{
    try {
        COldCachedStudiesClearDlg dialog(this);
        // Leaving the dialog in any way but OK deletes nothing, and m_nDays is then not read.
        if (dialog.DoModal() == platform::IDOK)
            OldCachedStudiesClear(dialog.m_nDays);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOldCachedStudiesClear() - %s", error.what());
    }
}

void CBaseFrame::OldCachedStudiesClear(int oldDays)
{
    try {
        platform::ui::WaitCursor wait;
        std::vector<std::unique_ptr<CGlobbItem>> studies;
        // The list is complete before the first deletion, so the loop does not depend on a cache
        // that changes under it.
        NetManager::GetOldStudiesCached(oldDays, studies);
        for (std::unique_ptr<CGlobbItem>& study : studies)
            if (study != nullptr) {
                // Both keys are given, so a patient's newer studies stay in the cache. A patient
                // with two old studies passes through here twice.
                ClearCacheStep(study->GetPatientObjID().GetKey(), study->GetStudyObjID().GetKey());
                // Frees each entry once its study is done instead of holding them all to the end.
                study.reset();
            }
        // Runs even when no study was old enough, so the frames are closed and the action is
        // logged in that case too.
        PostClearCacheAll(kCacheClearOldAction);
        // The 0 flag has no width and pads nothing: 30 is logged as "30 days".
        UserActivityLog::LogAction(BaseFrameCacheUser(), StrFormat("%0d days", oldDays), kCacheClearOldAction);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OldCachedStudiesClear(int oldDays) - %s", error.what());
    }
}
