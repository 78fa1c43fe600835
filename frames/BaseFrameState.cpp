// Study and patient state on the frames: status updates reach every frame's lists and viewers,
// the cache state of studies goes to the cache process thread, and that thread's answers come
// back to the patient lists. Also the registration of the handlers of closing, cache clearing
// and marks.

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/UpdateStudyStatusParameters.h"
#include "browser/VostList1.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadTables.h"
#include "cache/GlobbItem.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"

namespace {

// Handlers registered through this helper are tied to their message by text alone, so a name has
// to be spelled exactly as the sender spells it; a mistyped one still compiles, and its handler is
// simply not reached.
platform::UINT BaseFrameStateMessage(const char* name)
{
    return platform::RegisterMessage(name);
}

// Walks the patients and their studies in order and stops at the first study whose full key equals
// studyKey. Empty slots in either list are skipped, and an empty list gives false.
// OnRefreshPatientStudyStatus uses it to leave alone the study lists that don't show the study.
bool BaseFrameHoldsStudy(const Allpatients& patients, const std::string& studyKey)
{
    for (const auto& patient : patients.patients)
        if (patient != nullptr)
            for (const auto& study : patient->studies)
                if (study != nullptr && study->id.GetKey() == studyKey)
                    return true;
    return false;
}

}  // namespace

// Connects window messages and menu commands to the frame's handlers. m_Messages is dereferenced
// on the first line, so the message window must exist before this runs. Nearly all the lambdas
// keep a raw pointer to the frame, so they may be called only while the frame is alive.
void CBaseFrame::RegisterStateHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    // Turns a member function with the usual two message parameters into a handler. The outer
    // lambda may hold w by reference because it is used only inside this function; the inner one
    // outlives the call and therefore copies the member pointer.
    auto bind = [this, &w](const char* name,
                           platform::LRESULT (CBaseFrame::*handler)(platform::WPARAM, platform::LPARAM)) {
        w.OnMessage(BaseFrameStateMessage(name), [this, handler](platform::WPARAM wParam, platform::LPARAM lParam) {
            return (this->*handler)(wParam, lParam);
        });
    };
    bind("RWM_UPDATE_STUDY_JSON_STATUS_MSG", &CBaseFrame::OnUpdateStudyJsonStatus);
    bind("RWM_STUDY_CACHE_STATUS_CHANGED_MSG", &CBaseFrame::OnStudyCacheStatusChanged);
    // The id of this message, and of the others registered without bind, comes from a shared
    // function instead of a name spelled out here.
    w.OnMessage(RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnRefreshPatientStudyStatus(wParam, lParam);
    });
    w.OnMessage(RWM_UPDATE_CACHE_GLOB_INFO_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnUpdateCacheGlobInfo(wParam, lParam);
    });
    // RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG goes to the frame's batch loader (BaseFrameUpdates.cpp).
    // RWM_UPDATE_STATUS_COMPLETE_MSG and its record are the patient lists' (BaseFramePatientLists.cpp).
    w.OnMessage(BaseFrameStateMessage("RWM_POST_CLEARCACHEALL"), [this](platform::WPARAM wParam, platform::LPARAM) {
        // Only the three clearing actions; anything else does nothing.
        if (wParam == 22 || wParam == 23 || wParam == 24)
            PostClearCacheAll(static_cast<int>(wParam));
        // The answer is 0 whether or not the action code was accepted, so the sender can't tell an
        // ignored code from a started clearing.
        return platform::LRESULT{0};
    });
    bind("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG", &CBaseFrame::OnSavePSandKOQuestionForSeries);
    bind("RWM_SEND_ANNOTATION_CHANGES_TO_SERVER_MSG", &CBaseFrame::OnSendPSandKOtoServer);
    bind("RWM_COPY_CADMARK_OPT_TO_OTHER_VIEWERS_WITH_SAME_STUDY_MSG", &CBaseFrame::OnCopyCadMarkOptions);
    w.OnMessage(RwmOpenUrgentFindingsDlgRequest(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnOpenUrgentFindingsDlgRequest(wParam, lParam);
    });
    // The image frame's font-size command has put the new sizes into the settings already.
    w.OnMessage(BaseFrameStateMessage("RWM_SAVE_ANNOTATION_FONT_SIZE"), [](platform::WPARAM, platform::LPARAM) {
        try {
            // Without a settings object nothing is marked or written. The message is answered with
            // 1 in that case too, and also after an exception.
            if (gDataFromINI != nullptr) {
                gDataFromINI->ProfileChanged = true;
                CVostViewIni profile;
                profile.setINIUserProfileValues();
            }
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSaveAnnotationFontSize(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
        }
        return platform::LRESULT{1};
    });
    // A save of annotation changes returns no changes object.
    w.OnMessage(BaseFrameStateMessage("RWM_SAVE_ANNOTATION_CHANGES"),
                [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });

    // The view tree sends its commands as WM_COMMAND (its close of the last series closes all).

    m_Commands.OnCommand(ID_CLOSEALL, [this] { Closeall(); });
    m_Commands.OnCommand(ID_CLOSE_ALL_MONITORS, [this] { OnCloseAllMonitors(); });
    m_Commands.OnCommand(ID_PATIENTCLOSE, [this] { OnPatientclose(); });
    m_Commands.OnCommand(ID_CACHE_CLEAR_ALL, [this] { OnCacheClearAll(); });
    m_Commands.OnCommand(ID_CACHE_CLEAR_PATIENT, [this] { OnCacheClearPatient(); });
    m_Commands.OnCommand(ID_CACHE_CLEAR_STUDY, [this] { OnCacheClearStudy(); });
    m_Commands.OnCommand(ID_OLD_CACHED_STUDIES_CLEAR, [this] { OnOldCachedStudiesClear(); });
    // Of the close and cache commands registered here, only the clearing of one patient and of one
    // study get an update handler, which sets the state of their menu items.
    m_Commands.OnUpdateCommandUI(ID_CACHE_CLEAR_PATIENT,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateCacheClearPatient(ui); });
    m_Commands.OnUpdateCommandUI(ID_CACHE_CLEAR_STUDY,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateCacheClearStudy(ui); });
    // The urgent-findings request ends at this command; its update handler is the frame's menus'.
    m_Commands.OnCommand(ID_URGENT_FINDINGS, [] {});
}

// Answers 1 only when an exception reaches this level. UpdateStudyInControls handles its own
// standard exceptions and its result isn't looked at, so a message that changed nothing is
// answered with 0 as well.
platform::LRESULT CBaseFrame::OnUpdateStudyJsonStatus(platform::WPARAM wParam, platform::LPARAM lParam)
{
    // The record is the message's payload: it is freed here whatever happens.
    std::unique_ptr<UpdateStudyStatusParameters> param = platform::TakePayload<UpdateStudyStatusParameters>(lParam);
    try {
        // A zero wParam drops the update; the record is still freed on return.
        if (param != nullptr && wParam != 0)
            UpdateStudyInControls(param.get());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateStudyJsonStatus(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 1;
    }
    return 0;
}

// Carries one status record to every frame: first the patient list, then the study list, then the
// viewers of the image frame's active screen. True means that the pass reached its end, not that
// the study was found anywhere. An exception ends the pass, so the frames after the failing one
// keep their old values.
bool CBaseFrame::UpdateStudyInControls(const UpdateStudyStatusParameters* param)
{
    if (param == nullptr)
        return false;
    try {
        for (CBaseFrame* frame : AllFrames()) {
            CPatientFormView* patientView = frame->m_pPatientView;
            if (patientView != nullptr) {
                PatientRowRefresh rows;
                rows.patientKey = param->patient.GetKey();
                rows.studyKey = param->study.GetKey();
                rows.serverNickname = param->serverNickname;
                rows.state = -2;
                rows.statusText = param->studyStatus;
                patientView->RefreshRows(rows);
                // The rows have already received the new status text. This call writes the values
                // into the list's own study object and redraws the row if one of the visible flags
                // or texts differs.
                UpdateStudyInAllPatients(patientView->GetPatients(), param, patientView);
            }
            if (frame->m_pStudyView != nullptr) {
                // patientView is null when the frame has no patient list; the study is then
                // updated without a row redraw. UpdateStudy comes second so that the study view
                // works from the new values.
                UpdateStudyInAllPatients(&frame->m_pStudyView->GetPatients(), param, patientView);
                frame->m_pStudyView->UpdateStudy();
            }
            CImageFrame* images = frame->m_pImageFrame.get();
            if (images == nullptr)
                continue;
            UpdateStudyInAllPatients(images->GetPatientList(), param, patientView);
            AScreen* screen = images->GetActiveScreen();
            // Checking the patient first spares the walk through the viewers when the active
            // screen shows someone else, or nothing.
            if (screen == nullptr || screen->patient == nullptr ||
                screen->patient->id.GetKey() != param->patient.GetKey())
                continue;
            // The loop doesn't stop at a match, since several viewers of one screen can show the
            // same study. Both the study key and the server nickname must agree before a viewer is
            // touched.
            for (const auto& viewer : screen->viewers) {
                AStudy* study = viewer != nullptr ? viewer->study : nullptr;
                if (study == nullptr || study->id.GetKey() != param->study.GetKey() ||
                    study->id.GetServerNick() != param->serverNickname)
                    continue;
                study->StudyStatus = param->studyStatus;
                study->UrgentActionNeeded = param->urgentActionNeeded != 0;
                study->DiscordanceActionNeeded = param->discordanceActionNeeded != 0;
                study->DiscordanceCode = param->discordanceCode;
                study->Held = param->holdText;
                study->KeyImages = param->keyImages;
                // Labels are renewed only after all the fields are set, and the drawing follows
                // the labels, so the picture shows the new state at once.
                viewer->UpdateLabels();
                viewer->Render();
            }
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::UpdateStudyInControls(UpdateStudyStatusParameters *param) - %s",
               error.what());
    }
    return false;
}

// Writes the record into the matching study of one list. False means that an argument was missing,
// the study isn't in this list, or an exception was caught. patientView may be null, which updates
// the data without drawing.
bool CBaseFrame::UpdateStudyInAllPatients(Allpatients* patients, const UpdateStudyStatusParameters* param,
                                          CPatientFormView* patientView)
{
    try {
        if (patients == nullptr || param == nullptr)
            return false;
        // The study is looked up only under the patient that the record names; the same study
        // under another patient isn't found.
        APatient* patient = patients->FindPatient(param->patient, nullptr);
        AStudy* study = patient != nullptr ? patient->FindStudy(param->study, nullptr) : nullptr;
        if (study == nullptr)
            return false;
        // A changed status or key-image value doesn't by itself cause a redraw below.
        // UpdateStudyInControls passes the status text to the patient rows separately, through
        // RefreshRows.
        study->StudyStatus = param->studyStatus;
        // The discordance-action flag alone is not shown in the row: no redraw for it.
        const bool shownChange = study->UrgentActionNeeded != (param->urgentActionNeeded != 0) ||
                                 study->DiscordanceCode != param->discordanceCode || study->Held != param->holdText;
        // These assignments must stay below the comparison, which needs the old values. For
        // example, a study with the urgent flag false and a record holding 1 gives false != true,
        // so the row is redrawn; the same record again gives true != true, and without other
        // differences nothing is drawn.
        study->UrgentActionNeeded = param->urgentActionNeeded != 0;
        study->DiscordanceActionNeeded = param->discordanceActionNeeded != 0;
        study->DiscordanceCode = param->discordanceCode;
        study->Held = param->holdText;
        study->KeyImages = param->keyImages;
        if (shownChange && patientView != nullptr) {
            patientView->RedrawStudyRow(study);
            // The count is kept on the frame that handles the message, even when the redrawn row
            // belongs to another frame's list.
            ++m_nRowRedraws;
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::UpdateStudyInAllPatients(Allpatients *pAllPatients, "
               "UpdateStudyStatusParameters *param) - %s",
               error.what());
    }
    return false;
}

// lParam is a borrowed study pointer here, not a payload, so it must not be freed. The answer is 1
// when the study's state is already known or has been asked for, and 0 when the request was turned
// down or failed.
platform::LRESULT CBaseFrame::OnUpdateCacheGlobInfo(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (m_bDicomdirMode || study == nullptr || study->patient == nullptr)
            return 0;
        // For a study in the temporary store, the request goes on only if its cache state can be
        // read. Just the success of that call counts; the three flags merely receive its output.
        if (NetManager::IsStudyInTempGlobb(m_nMonitor, study->id.GetKey())) {
            bool complete = false;
            bool partly = false;
            bool flag = false;
            if (!NetManager::GetStudyCacheState(m_nMonitor, study->patient->id, study->id, complete, partly, flag))
                return 0;
        }
        StudyDownloadedState state;
        // The cache thread is asked only when the shared download state has no entry for this
        // study; a known state is answered with 1 and nothing is posted.
        if (!FindStudyDownloadedState(study->id.GetKey(), state)) {
            // The record carries this frame's window handle along with both ids.
            // OnRefreshPatientStudyStatus receives its data in a record of the same type.
            auto record = std::make_unique<CGlobbItem>(m_Messages->Handle(), this, study->id, study->patient->id,
                                                       study->Origin == "RestoredFromLocalCache");
            NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 0, record);
        }
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateCacheGlobInfo(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Offers to fetch the files that a study gained on the server. A null study gives -1; every other
// path gives 0, including a refusal and a caught exception. The study is borrowed and stays with
// its owner.
platform::LRESULT CBaseFrame::OnStudyCacheStatusChanged(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr)
            return -1;
        // Only a zero wParam leads to the question; other values end here without disturbing the
        // user.
        if (wParam != 0)
            return 0;
        const std::string text =
            StrFormat("The study %s \nhas been updated on the server side and now it has new uncached files.\n",
                      study->id.GetUID().c_str()) +
            "Would you like to download those files to update cache?";
        if (platform::MessageBox(text, "Information", platform::MB_YESNO | platform::MB_ICONQUESTION) !=
            platform::IDYES)
            return 0;
        // Each series' missing files are asked for again.
        for (const auto& series : study->series)
            if (series != nullptr) {
                // Counts series, not studies: a study with three slots of which one is empty adds
                // 2.
                ++m_nCacheUpdateRequests;
                // The handler is called directly, with a pointer to a series that the study still
                // owns.
                OnGetSeriesDicomFiles(4, reinterpret_cast<platform::LPARAM>(series.get()));
            }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStudyCacheStatusChanged(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Owns the record in lParam and frees it on return. The patient rows are refreshed first, then the
// study lists' circles, then the thumbnail counts. A missing record or an exception gives 1, a
// finished refresh 0.
platform::LRESULT CBaseFrame::OnRefreshPatientStudyStatus(platform::WPARAM wParam, platform::LPARAM lParam)
{
    std::unique_ptr<CGlobbItem> record = platform::TakePayload<CGlobbItem>(lParam);
    try {
        if (record == nullptr)
            return 1;
        const CObjID study = record->GetStudyObjID();
        RefreshPatientStudyStatus(record->GetPatientObjID().GetKey(), study.GetKey(), study.GetServerNick(),
                                  static_cast<int>(wParam));
        // The study lists draw a study's state circle from the shared download state, which the
        // cache writer has just set: the lists holding the study draw their circles again now
        // rather than at their next refresh.
        for (CBaseFrame* frame : AllFrames())
            if (!frame->m_bDicomdirMode && frame->m_pStudyView != nullptr &&
                BaseFrameHoldsStudy(frame->m_pStudyView->GetPatients(), study.GetKey()))
                frame->m_pStudyView->List().DrawCircularGraphs();
        // So do the image counts under the study's thumbnails, from the files now present.
        RefreshStudyThumbnailCounts(study);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in OnRefreshPatientStudyStatus(WPARAM wParam, LPARAM lParam) - %s", error.what());
        return 1;
    }
    return 0;
}

// Sends one new state to the patient list of every frame, passing over frames in DICOMDIR mode and
// frames without such a list. Standard exceptions end here, so OnRefreshPatientStudyStatus still
// goes on to the circles and thumbnails after a failure.
void CBaseFrame::RefreshPatientStudyStatus(const std::string& patientKey, const std::string& studyKey,
                                           const std::string& serverNickname, int newStatus)
{
    try {
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode || frame->m_pPatientView == nullptr)
                continue;
            PatientRowRefresh rows;
            rows.patientKey = patientKey;
            rows.studyKey = studyKey;
            rows.serverNickname = serverNickname;
            // Only the numeric state is set; statusText keeps its initial value, whereas
            // UpdateStudyInControls fills in the text and passes -2 as the state.
            rows.state = newStatus;
            frame->m_pPatientView->RefreshRows(rows);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in RefreshPatientStudyStatus(CString patientUid, CString studyUid, int newStatus) - %s",
               error.what());
    }
}

platform::LRESULT CBaseFrame::OnBatchLoadingGotGlobb(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    // The step is the message's; it is freed here unless a prefetch of this frame takes it.
    std::unique_ptr<BatchLoadingStep> step = platform::TakePayload<BatchLoadingStep>(lParam);
    // The frame runs no prefetch thread of its own yet: a completion always names a thread that
    // is not one of its slots, and is refused without posting anything.
    return 1;
}
