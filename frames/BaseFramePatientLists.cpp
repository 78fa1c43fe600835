// The frame's patient lists: the collection rebuilt from the monitor's study-list working table
// after a search, the merge of a refreshed list, the refresh of one patient, the list's
// "Refresh" command, and the study-status change that marks a completely downloaded study as
// delivered.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/UpdateStudyStatusParameters.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "cache/GlobbItem.h"
#include "cache/VerifyCacheDialog.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UserActivityLog.h"
#include "frames/FrameCommands.h"
#include "frames/FrameSearchMessages.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/GLOBAFile.h"
#include "model/ModalityGroup.h"
#include "model/UtilitiesStudies.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Window messages and menu commands are tied to the frame's handlers, which rebuild the patient
// collection and pass it to the patient and study views. A full load replaces the collection and
// fills the rows, a reload hands a fresh collection to the view together with a key map from the
// message, and a single-patient update reads into the collection already shown. The view owns the
// collection, so it must be in place before rows are filled or counted. A finished download takes
// its own path: it may queue a status change for the server, repeats local searches, and then
// posts its record on to the frame's own window.
constexpr int kPatientListRefreshCommand = 35074;
constexpr int kPatientListActionChangeStatus = 53;
constexpr int kPatientListJsonServer = 3;
// This is an index into the server's roles and only happens to equal the server type above; the
// two values are not interchangeable.
constexpr int kPatientListRadiologistRole = 3;
constexpr int kPatientListDeliveredCommand = 62;
constexpr int kPatientListFilterCommand = 34174;
constexpr int kPatientListCloseAllCommand = 32831;
constexpr int kPatientListVerifyCommand = 34198;
constexpr int kPatientListScanCommand = 34199;
constexpr int kPatientListActionCacheVerified = 35;
constexpr int kPatientListActionCacheScanned = 36;
// Bits 0 to 3 and bit 8 are set. It applies only while the view has no collection; after that the
// flags of the current collection are carried over to each new one.
constexpr int kPatientListFilterDefault = 0x10F;  // the flags of a list shown for the first time

// Without a loaded configuration the path is empty, and the callers pass it on to the list reader
// as it is.
std::string PatientListDatabaseFile()
{
    return gDataFromINI != nullptr ? gDataFromINI->GetDatabaseFullFileName() : std::string();
}

}  // namespace

// The message window must exist before this runs, because it is dereferenced at once. The handlers
// differ in ownership: where TakePayload is used the handler owns the object and frees it, while a
// parameter that is only cast stays the property of the sender. The callbacks that capture the
// frame must not run after it is gone.
void CBaseFrame::RegisterPatientListHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_LOAD_PATIENT_LIST_MSG(),
                [this](platform::WPARAM wParam, platform::LPARAM lParam) { return OnLoadPatientList(wParam, lParam); });
    w.OnMessage(RWM_RELOAD_PATIENT_LIST_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnReLoadPatientList(wParam, lParam);
    });
    w.OnMessage(RWM_UPDATE_PATIENT_LIST_MSG(), [this](platform::WPARAM, platform::LPARAM lParam) {
        return OnUpdatePatientList(platform::TakePayload<APatient>(lParam));
    });
    // The status record is the completion's payload: taking it frees it with the message.
    w.OnMessage(RWM_UPDATE_STATUS_COMPLETE_MSG(), [](platform::WPARAM, platform::LPARAM lParam) {
        std::unique_ptr<UpdateStudyStatusParameters> record =
            platform::TakePayload<UpdateStudyStatusParameters>(lParam);
        return platform::LRESULT{1};
    });
    // The download state travels in wParam and the record in lParam; the record is owned from here
    // on, even when the handler returns early.
    w.OnMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnStudyListDownloadedAllCallback(static_cast<int>(wParam), platform::TakePayload<CGlobbItem>(lParam));
    });
    w.OnMessage(RWM_RELOAD_LISTS_MSG(),
                [this](platform::WPARAM wParam, platform::LPARAM lParam) { return OnReloadLists(wParam, lParam); });
    w.OnMessage(RWM_STUDY_LIST_SHOW_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            OnShowstudylist();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStudyListShow(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_STUDY_LIST_SELECTION_CHANGED_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        OnStudyListSelectionChanged();
        return platform::LRESULT{0};
    });
    // Both parameters are borrowed pointers: wParam is the patient that receives studies, lParam
    // the one whose list supplies them. They have to stay valid until the handler has run.
    w.OnMessage(RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnAddExtraStudiesFromStudyList(reinterpret_cast<APatient*>(wParam), reinterpret_cast<const APatient*>(lParam));
        return platform::LRESULT{0};
    });
    m_Commands.OnCommand(kPatientListRefreshCommand, [this] { OnRefreshPatientList(); });
    m_Commands.OnCommand(kPatientListFilterCommand, [this] { OnPatientListFilterOptions(); });
    m_Commands.OnCommand(kPatientListVerifyCommand, [this] { OnVerifyLocalCache(); });
    m_Commands.OnCommand(kPatientListScanCommand, [this] { OnScanLocalCache(); });
}

// Builds the description of the list's origin anew for each read, so a change between server and
// medium mode takes effect with the next load.
MediaSourceInfo CBaseFrame::ListSource() const
{
    MediaSourceInfo media;
    media.OnMedium = m_bDicomdirMode;
    media.Importing = m_bDicomdirMedia;
    media.MediumFolder = m_DicomDir.GetMediaFolder();
    // Only a medium has a key; the lists of the servers do not ask the DICOMDIR thread.
    if (m_bDicomdirMode)
        media.DecryptionKeyText = NetManager::GetMediaKey();
    // Encryption is inferred from the key alone: a medium that yields no key text is read as
    // unencrypted.
    media.Encrypted = !media.DecryptionKeyText.empty();
    return media;
}

// Looks for the first study of each patient whose download state is not yet recorded and asks once
// for that patient. With three studies of which the second is unknown, the first lookup succeeds,
// the second sends the request, and the third is not looked at. A patient whose states are all
// recorded causes no request.
void CBaseFrame::RequestMissingStudyStates(const Allpatients& patients)
{
    // Download states belong to studies fetched from servers, so a list read from a medium asks
    // for none.
    if (m_bDicomdirMode)
        return;
    for (const auto& patient : patients.patients) {
        if (patient == nullptr)
            continue;
        for (const auto& study : patient->studies) {
            StudyDownloadedState state;
            if (study != nullptr && !FindStudyDownloadedState(study->id.GetKey(), state)) {
                // One request asks for every study of the patient.
                UpdatePatientStudyDownloadedState(patient.get(), true);
                // This leaves only the loop over the studies; the next patient is still examined.
                break;
            }
        }
    }
}

// The nicknames keep the order of m_Servers, and the list reader receives them in that order.
std::vector<std::string> CBaseFrame::ListServerOrder() const
{
    std::vector<std::string> order;
    order.reserve(m_Servers.size());
    for (const ServerInfo& server : m_Servers)
        order.push_back(server.nickname);
    return order;
}

// Call this after the view has received its new collection, since it counts what the view holds.
// Both counters are zeroed first, so a missing view or collection gives 0 and 0 rather than the
// previous totals. Three patients with 2, 0 and 3 studies give 3 and 5.
void CBaseFrame::CountListRows()
{
    m_nPatients = 0;
    m_nStudies = 0;
    if (m_pPatientView == nullptr || m_pPatientView->GetPatients() == nullptr)
        return;
    m_nPatients = static_cast<int>(m_pPatientView->GetPatients()->patients.size());
    for (const auto& patient : m_pPatientView->GetPatients()->patients)
        m_nStudies += static_cast<int>(patient->studies.size());
}

// A wParam of 0 reads the working table; any other value shows an empty list instead. A non-null
// lParam is a borrowed patient that is to be selected.
platform::LRESULT CBaseFrame::OnLoadPatientList(platform::WPARAM wParam, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnLoadPatientList(WPARAM wParam, LPARAM lParam)");
    try {
        // The key is passed on before anything is loaded, so the view knows the wanted selection
        // when the rows are built. It also has to be read before the collection is replaced, in
        // case the pointer refers into the old one.
        if (const auto* selected = reinterpret_cast<const APatient*>(lParam); selected != nullptr && m_pPatientView)
            m_pPatientView->SetSelectedPatientKey(selected->id.GetKey());
        if (wParam == 0) {
            // The collection is replaced only after a successful read, so if the read throws, the
            // rows are rebuilt from the old collection.
            LoadPatientDataFromFile();
            loadDataIntoListCtrl();
        } else if (m_pPatientView != nullptr) {
            // A refused or failed request, or the empty list after a login.
            m_pPatientView->SetPatients(std::make_unique<Allpatients>());
            loadDataIntoListCtrl();
            if (!CUtilities::IsLightBoxWithListMode(m_nViewMode))
                if (auto* studies = m_pStudyView)
                    studies->RefreshList();
        }
        // Counting must follow both branches above, because each of them can change the collection
        // that is counted.
        CountListRows();
        SetPatientsStudiesText(m_nPatients, m_nStudies);
        UpdateFrameTitles();
        // The selected study is announced last, when the lists are filled. The key goes out as a
        // heap string that is not freed here, so its ownership passes to the receiver of the
        // message.
        auto* studies = m_pStudyView;
        if (m_pPatientView != nullptr && studies != nullptr)
            if (const AStudy* study = m_pPatientView->List().GetSelectedStudy())
                platform::SendMessage(studies->Handle(), RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG(), 0,
                                      reinterpret_cast<platform::LPARAM>(new std::string(study->id.GetKey())));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadPatientList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    // This stands outside the try block so that the search is ended even when loading failed with
    // an exception.
    EndSearch();
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnLoadPatientList(WPARAM wParam, LPARAM lParam)");
    return 0;
}

// Reads the whole list into a new collection and swaps it in only when the read is finished, so
// the view does not show a half-filled list. False is returned only when there is no patient view;
// a read that throws is reported in the log.
bool CBaseFrame::LoadPatientDataFromFile()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::LoadPatientDataFromFile()");
    try {
        if (m_pPatientView == nullptr)
            return false;
        // The filter flags live in the collection, which is about to be replaced. Without this
        // step a reload would lose the user's filter choice.
        const Allpatients* current = m_pPatientView->GetPatients();
        const int flags = current != nullptr ? current->FilterFlags : kPatientListFilterDefault;
        auto patients = std::make_unique<Allpatients>();
        patients->FilterFlags = flags;
        const MediaSourceInfo source = ListSource();
        // The default-constructed id asks for all patients; the single-patient update passes a
        // real id in the same place.
        patients->OpenPatientListByGlobA(m_nMonitor, &source, PatientListDatabaseFile(), ListServerOrder(), CObjID(),
                                         true);
        // The count is taken before the move, because the pointer is null afterwards and the log
        // line below still needs the number.
        const std::size_t count = patients->patients.size();
        m_pPatientView->SetPatients(std::move(patients));
        if (auto* studies = m_pStudyView)
            studies->RefreshList();
        VQ_LOG(LOG_INFORMATION, "\nGlobA's loaded for %d patients", static_cast<int>(count));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::LoadPatientDataFromFile() - %s", error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::LoadPatientDataFromFile()");
    return true;
}

// Fills the rows and then follows one of two paths: the study list is refreshed as a whole and the
// views arranged, or the selected patient is loaded. When the second path finds no selected row
// nothing more is done, and the result is still true.
bool CBaseFrame::loadDataIntoListCtrl()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::loadDataIntoListCtrl()");
    try {
        if (m_pPatientView == nullptr)
            return false;
        // Missing download states are requested before the rows are built, from the same
        // collection the rows will show.
        if (const Allpatients* patients = m_pPatientView->GetPatients())
            RequestMissingStudyStates(*patients);
        LS_item* row = m_pPatientView->loadDataIntoListCtrl();
        auto* studies = m_pStudyView;
        // In URL mode these two view modes take the other branch: mode 7 with m_bUrlMode set loads
        // the selected patient, while mode 7 without it refreshes the study list and arranges the
        // views.
        if ((m_nViewMode == 3 || m_nViewMode == 7) && !m_bUrlMode) {
            if (studies != nullptr)
                studies->RefreshList();
            ArrangeViews();
        } else if (row != nullptr) {
            if (studies != nullptr)
                studies->SetShowAllStudies(false);
            // The flag has to be set before the selected patient is loaded, so that this load
            // already sees it.
            m_bReloadStudyList = true;
            m_pPatientView->List().LoadSelectedPatient();
        }
        VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::loadDataIntoListCtrl()");
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::loadDataIntoListCtrl() - %s", error.what());
        return false;
    }
}

// Answers a list refresh without emptying the view: the new collection is handed over for merging.
// The map in lParam is borrowed, may be null, and is passed through unread.
platform::LRESULT CBaseFrame::OnReLoadPatientList(platform::WPARAM, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnReLoadPatientList(WPARAM wParam, LPARAM lParam)");
    try {
        if (m_pPatientView != nullptr) {
            auto patients = std::make_unique<Allpatients>();
            const Allpatients* current = m_pPatientView->GetPatients();
            patients->FilterFlags = current != nullptr ? current->FilterFlags : kPatientListFilterDefault;
            const MediaSourceInfo source = ListSource();
            patients->OpenPatientListByGlobA(m_nMonitor, &source, PatientListDatabaseFile(), ListServerOrder(),
                                             CObjID(), true);
            // This must come before the move below, after which the local pointer no longer holds
            // the collection.
            RequestMissingStudyStates(*patients);
            m_bReloadStudyList = true;
            m_pPatientView->ReloadPatientList(std::move(patients),
                                              reinterpret_cast<const std::map<std::string, int>*>(lParam));
            CountListRows();
            SetPatientsStudiesText(m_nPatients, m_nStudies);
        }
        // The counter is handled outside the check for the view, so an answer is counted even when
        // there is no view to update. With 3 pending, this answer lowers it to 2, the block below
        // cuts it to 1 and sends one request; the answer to that request lowers it to 0 and the
        // chain ends.
        if (m_nListRefreshPending > 0)
            --m_nListRefreshPending;
        if (m_nListRefreshPending > 0) {
            // The refreshes asked for meanwhile are answered by one more.
            m_nListRefreshPending = 1;
            // The request names this handler's own message as its answer, which is how the
            // remaining pending refresh comes back here.
            GetGlobAFiles(nullptr, false, static_cast<int>(RWM_RELOAD_PATIENT_LIST_MSG()), false);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnReLoadPatientList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnReLoadPatientList(WPARAM wParam, LPARAM lParam)");
    return 0;
}

// Reads one patient's entries into the collection the view already holds, so its filter flags and
// the other patients need no carrying over. It fails when no collection has been set yet.
bool CBaseFrame::UpdatePatientDataFromFile(const CObjID& patient)
{
    try {
        Allpatients* patients = m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
        if (patients == nullptr) {
            VQ_LOG(LOG_ERROR, "cpfv->m_Patients pointer is null in UpdatePatientDataFromFile()");
            return false;
        }
        const MediaSourceInfo source = ListSource();
        patients->OpenPatientListByGlobA(m_nMonitor, &source, PatientListDatabaseFile(), ListServerOrder(), patient,
                                         true);
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::UpdatePatientDataFromFile() - %s", error.what());
        return false;
    }
}

// The patient is only a carrier for the identity and is freed on return. The collection is updated
// from the table first, then the row; thumbnails, the end of the search and the closing of images
// follow only for a patient that has a row.
platform::LRESULT CBaseFrame::OnUpdatePatientList(std::unique_ptr<APatient> patient)
{
    try {
        if (patient != nullptr && m_pPatientView != nullptr) {
            UpdatePatientDataFromFile(patient->id);
            // The view gets a plain pointer while ownership stays here, so it must not keep that
            // pointer beyond this handler.
            if (LS_item* row = m_pPatientView->UpdateDataIntoListCtrl(patient.get())) {
                m_bReloadStudyList = true;
                OnLoadPatientThumbnails(1, reinterpret_cast<platform::LPARAM>(row));
                EndSearch();
                // With the refresh setting the images of the refreshed patient are opened anew.
                if (gDataFromINI != nullptr && gDataFromINI->refresh.load())
                    OnCommand(kPatientListCloseAllCommand);
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::OnUpdatePatientList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        // The exception may have come before the regular end of the search above, so the search is
        // ended here as well.
        EndSearch();
    }
    return 0;
}

// Three sources are told apart: server lists are fetched again over the network, a medium being
// imported asks for its import lists, and a medium that is only viewed asks for its own lists.
void CBaseFrame::OnRefreshPatientList()
{
    try {
        if (!m_bDicomdirMode)
            GetGlobAFiles(nullptr, false, -1, false);
        else if (m_bDicomdirMedia)
            m_DicomDir.RequestImportGlobs(true);
        else
            m_DicomDir.RequestGlobs(true);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnRefreshPatientList() - %s", error.what());
    }
}

// Any state with a record is passed on to the frame's window and redraws the study lists. State 1
// or higher also tries the delivered status and repeats local searches, and state 2 alone can link
// the open series automatically. A missing record ends the handler with 1.
platform::LRESULT CBaseFrame::OnStudyListDownloadedAllCallback(int state, std::unique_ptr<CGlobbItem> record)
{
    try {
        if (record == nullptr)
            return 1;
        // The result is null when the study is not open in this frame; the delivered check then
        // looks it up in the working tables instead.
        AStudy* open =
            m_pImageFrame != nullptr ? m_pImageFrame->GetStudyByUID(record->GetStudyObjID(), nullptr) : nullptr;
        if (state == 2 && open != nullptr && gDataFromINI != nullptr && gDataFromINI->ApplyAutoLink.load()) {
            const std::string group = CUtilities::GetModalityGroup(open->Modality);
            if ((group == "CT" || group == "MR") && m_pImageFrame != nullptr && CUtilities::IsLightBoxMode(m_nViewMode))
                m_pImageFrame->LinkAutoAll(1, false, false);
        }
        // This block has to run before the record is posted, because posting moves it away.
        if (state >= 1) {
            MarkStudyDelivered(*record, open);
            // Local lists show the newly complete study.
            for (CBaseFrame* frame : AllFrames())
                if (!frame->m_bDicomdirMode && frame->m_bSearchLocal)
                    frame->OnRepeatLastSearch();
        }
        // The record goes on as the message's payload, as the cache thread's own notices carry
        // theirs: whoever handles the state change owns it, and an unhandled one is freed.
        platform::PostMessage(m_Messages->Handle(), RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(),
                              static_cast<platform::WPARAM>(state), std::move(record));
        // The lists of all frames are redrawn, since the study may be shown on another monitor
        // than this one.
        InvalidateAllStudyList();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in OnStudyListDownloadedAllCallback(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Returns true only when a status command was queued. An open study is judged by its loaded data;
// otherwise the tables of the active monitors are searched, and the first matching study decides,
// so a mismatch there ends the search instead of trying the next monitor.
bool CBaseFrame::MarkStudyDelivered(const CGlobbItem& record, AStudy* open)
{
    ServerInfo server;
    if (!NetManager::GetServerInfo(record.m_strServerNick, server))
        return false;
    // Both conditions must hold: the server is of the expected type and the user has the
    // radiologist role on it.
    if (server.type != kPatientListJsonServer || !server.roles.Get(kPatientListRadiologistRole))
        return false;
    if (open != nullptr) {
        // A status that is no longer new is left alone, and so is a study whose radiologist
        // differs from the name held in the server's extraText1.
        if (!CUtilities::IsNewStudyStatus(open->StudyStatus) || open->Radiologist != server.extraText1)
            return false;
        return OnChangeStudyStatus(server, *open, "DELIVERED", true, kPatientListDeliveredCommand);
    }
    std::vector<std::uint32_t> monitors;
    GLOBAFile::GetActiveMonitorsIndexes(monitors);
    // The collection lives for one pass of the loop, so a study found in it must be used up before
    // the pass ends. The status change below does that, taking the fields it needs before it
    // returns.
    for (std::uint32_t monitor : monitors) {
        Allpatients patients;
        // The read is narrowed to one server and one patient and names no medium, since only a
        // study from a server can get here.
        patients.OpenPatientListByGlobA(static_cast<int>(monitor), nullptr, "", {server.nickname},
                                        record.GetPatientObjID(), true);
        APatient* patient = patients.FindPatient(record.GetPatientObjID(), nullptr);
        if (patient == nullptr)
            continue;
        for (const auto& study : patient->studies) {
            if (study == nullptr || !(study->id == record.GetStudyObjID()))
                continue;
            if (!CUtilities::IsNewStudyStatus(study->StudyStatus) || study->Radiologist != server.extraText1)
                return false;
            return OnChangeStudyStatus(server, *study, "DELIVERED", true, kPatientListDeliveredCommand);
        }
    }
    return false;
}

// Builds two objects: the command for the server's queue and, travelling with it, the record that
// comes back with the completion message. True means that the command was accepted by the queue,
// not that the server has changed the status. The study itself is not altered here.
bool CBaseFrame::OnChangeStudyStatus(const ServerInfo& server, const AStudy& study, const std::string& status,
                                     bool flag, int commandCode)
{
    try {
        auto record = std::make_unique<UpdateStudyStatusParameters>();
        auto item = std::make_unique<CDownloadItem>(commandCode);
        // A study may have no patient attached; identity and name are then left empty, and the
        // command is still sent.
        const APatient* patient = study.patient;
        item->PatientID = patient != nullptr ? patient->id.GetUID() : std::string();
        item->ServerNickname = study.id.GetServerNick();
        item->facility = study.id.GetFacility();
        item->Server.nickname = server.nickname;
        item->Server.acceptUpdates = server.acceptUpdates;
        item->StudyUID = study.StudyKey;
        item->StudyStatus = status;
        item->MonitorIndex = m_nMonitor;
        record->serverNickname = study.id.GetServerNick();
        record->patient = patient != nullptr ? patient->id : CObjID();
        record->study = study.id;
        record->keyImages = study.KeyImages;
        record->studyStatus = status;
        record->urgentActionNeeded = study.UrgentActionNeeded ? 1 : 0;
        record->discordanceActionNeeded = study.DiscordanceActionNeeded ? 1 : 0;
        record->discordanceCode = study.DiscordanceCode;
        record->holdText = study.Held;
        record->last = flag ? 1 : 0;
        // This window becomes the only requester. The completion message brings the record back to
        // it, where the registered handler takes and frees it.
        item->Requesters.clear();
        item->Requesters.emplace_back(m_Messages->Handle(), RWM_UPDATE_STATUS_COMPLETE_MSG(), 0, 0);
        item->Requesters.back().SetPayload(std::move(record));
        // Push reports success with 0. The command is moved into the call, so nothing after this
        // line may use it.
        const bool pushed = NetManager::Push(study.id.GetServerNick(), std::move(item), 0, false) == 0;
        if (!pushed)
            VQ_LOG(LOG_ERROR, "NetManager error: unable to push command (OnChangeStudyStatus)");
        // The activity entry is written whether or not the queue accepted the command, but not
        // without a loaded configuration.
        if (gDataFromINI != nullptr) {
            const CVostViewApp* app = GetVostViewApp();
            UserActivityLog::LogPatientActionEx(
                app != nullptr ? app->GetUserName() : std::string(), kPatientListActionChangeStatus,
                patient != nullptr ? patient->PatientName : std::string(), patient != nullptr ? patient->id : CObjID(),
                study.id, study.StudyDescription,
                StrFormat("Server nickname:%s Server:%s", server.nickname.c_str(), server.Describe().c_str()));
        }
        return pushed;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnChangeStudyStatus - %s", error.what());
        return false;
    }
}

// Refreshes the download states of one patient and shows that patient in the study view. Without a
// patient the view is given its current one again, which reloads it in place.
platform::LRESULT CBaseFrame::OnReloadLists(platform::WPARAM wParam, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnReloadLists(WPARAM wParam, LPARAM lParam)");
    try {
        // The pending mark is cleared before the work starts, so a request that arrives meanwhile
        // is not taken for one already waiting.
        m_bReloadListsPending = false;
        // The record belongs to the sender and is optional. It is marked before the lists are
        // touched, so it reads as done even if the rest throws.
        if (auto* record = reinterpret_cast<FrameReloadListsRecord*>(wParam))
            record->done = true;
        auto* patient = reinterpret_cast<APatient*>(lParam);
        UpdatePatientStudyDownloadedState(patient, true);
        if (auto* studies = m_pStudyView)
            studies->SetPatient(patient != nullptr ? patient : studies->GetCurrentPatient());
    } catch (const std::exception& error) {
        m_bReloadListsPending = false;
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnReloadLists(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnReloadLists(WPARAM wParam, LPARAM lParam)");
    return 0;
}

void CBaseFrame::OnStudyListSelectionChanged()
{
    try {
        // The selection has no further effect on the frame.
        if (auto* studies = m_pStudyView)
            static_cast<void>(studies->GetSelectedStudies());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStudyListSelectionChanged(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
}

// Copies the studies of the other patients in a study list to the target. If the list shows A, B
// and C and the given patient is A, the studies of B and C are added and those of A are skipped.
void CBaseFrame::OnAddExtraStudiesFromStudyList(APatient* target, const APatient* patient)
{
    try {
        if (target == nullptr || patient == nullptr || patient->studies.empty() || patient->studies.front() == nullptr)
            return;
        // The first study stands for the whole patient. Its monitor number is used as an index
        // into the frames, so it is checked against their count before use.
        const int monitor = patient->studies.front()->MonitorIndex;
        const std::vector<CBaseFrame*> frames = AllFrames();
        if (monitor < 0 || monitor >= static_cast<int>(frames.size()) || frames[monitor]->m_pStudyView == nullptr)
            return;
        const Allpatients& shown = frames[monitor]->m_pStudyView->GetPatients();
        // The given patient must still be in that frame's list. If it is not, the list has moved
        // on to other patients and nothing is added.
        bool listed = false;
        for (const auto& other : shown.patients)
            listed = listed || (other != nullptr && other->id == patient->id);
        if (!listed)
            return;
        for (const auto& other : shown.patients) {
            if (other == nullptr || other->id == patient->id)
                continue;
            for (const auto& study : other->studies) {
                if (study == nullptr)
                    continue;
                // Clones are added because the target owns what it is given, while the originals
                // stay with the list. Each clone also carries a copy of its own patient, since it
                // will sit among the studies of a different one.
                std::unique_ptr<AStudy> copy = study->Clone(true);
                copy->SourcePatient = other->Clone(false);
                target->AddStudy(std::move(copy));
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAddExtraStudiesFromStudyList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
}

void CBaseFrame::OnPatientListFilterOptions()
{
    try {
        // The view runs the dialog over its collection's flags and, on OK, reloads the list
        // with the selected patient kept.
        if (m_pPatientView != nullptr && m_pPatientView->GetPatients() != nullptr)
            m_pPatientView->EditFilterOptions();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnPatientListFilterOptions() - %s", error.what());
    }
}

void CBaseFrame::OnVerifyLocalCache()
{
    RunLocalCacheDialog(1);
}

// Scanning depends on a setting, whereas verifying is available without it.
void CBaseFrame::OnScanLocalCache()
{
    if (gDataFromINI != nullptr && gDataFromINI->AllowScanForNewFiles.load())
        RunLocalCacheDialog(2);
}

// Mode 1 verifies and mode 2 scans; the mode goes to the dialog and also selects the log texts.
// What follows the dialog runs however it was closed, as its result is not looked at.
void CBaseFrame::RunLocalCacheDialog(int mode)
{
    try {
        if (gDataFromINI == nullptr)
            return;
        const CVostViewApp* app = GetVostViewApp();
        const std::string user = app != nullptr ? app->GetUserName() : std::string();
        {
            CVerifyCacheDialog dialog(mode, gDataFromINI->GetImageDirectoryFullPath(), user, this);
            dialog.DoModal();
        }
        // The dialog may have changed what is stored locally, so the remembered states can be out
        // of date. Once they are gone, the next list load finds them missing and requests them
        // again.
        ClearStudyDownloadedStates();
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode)
                continue;
            // The patient now shown is set as the selection before the search is repeated, so the
            // rebuilt list can return to it.
            if (frame->m_pPatientView != nullptr && frame->m_pStudyView != nullptr)
                if (const APatient* shown = frame->m_pStudyView->GetCurrentPatient())
                    frame->m_pPatientView->SetSelectedPatientKey(shown->id.GetKey());
            // A frame that has not yet completed a server search has nothing to repeat.
            if (frame->m_bServerSearchDone)
                frame->OnRepeatLastSearch();
        }
        UserActivityLog::LogAction(user, "",
                                   mode == 1 ? kPatientListActionCacheVerified : kPatientListActionCacheScanned);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s() - %s", mode == 1 ? "OnVerifyLocalCache" : "OnScanLocalCache",
               error.what());
    }
}

// Only asks the lists to redraw; no data is read again. Frames without a study view are passed
// over.
void CBaseFrame::InvalidateAllStudyList()
{
    try {
        for (CBaseFrame* frame : AllFrames())
            if (auto* studies = frame->m_pStudyView)
                studies->InvalidateList();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::InvalidateAllStudyList() - %s", error.what());
    }
}
