// Studies that the server's update messages ask the frame to show: a study named by its key,
// the radiologist's work list, and the studies of a study file handed to the frame's prefetch.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "foundation/Log.h"
#include "frames/FrameSteps.h"
#include "frames/FrameUpdateMessages.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"

namespace {

// Index into a server's roles that decides whether LoadRadilogistsStudiesGLOBA asks for a work
// list at all.
constexpr int kServerStudiesRadiologistRole = 3;

// The frame's working table for one server, read into a list of its own.
std::unique_ptr<Allpatients> ServerStudiesList(int monitor, const std::string& server)
{
    // Each call reads the table anew. Patients and studies found in the list belong to it, so
    // callers must hold the returned pointer for as long as they use them.
    auto list = std::make_unique<Allpatients>();
    list->OpenPatientListByGlobA(monitor, nullptr, "", {server}, CObjID(), true);
    return list;
}

// Builds the notification that a request carries back to this frame's message window. The server
// name and key travel as a payload, because the handler that receives the answer has no other link
// to the request that caused it.
DownloadNotifyRecord ServerStudiesCompletion(platform::WindowHandle window, platform::UINT message,
                                             const std::string& server, const std::string& key)
{
    DownloadNotifyRecord record(window, message, 0, 0);
    record.SetPayload(std::make_unique<ServerStudyRequest>(ServerStudyRequest{server, key}));
    return record;
}

}  // namespace

// Connects the three answers that drive this code. A study answer leads to OnGlobaStudy, which
// sends a further request whose answer leads to OnGlobaStudies; the work list has a handler of its
// own because it uses no key.
void CBaseFrame::RegisterServerStudyHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    // Each answer names its server; the record is the frame's as it is now.
    const auto handler = [this](platform::LRESULT (CBaseFrame::*run)(const ServerInfo&, const std::string&)) {
        // The member pointer is captured by value, since the outer lambda and its parameter are
        // gone by the time a message arrives.
        return [this, run](platform::WPARAM, platform::LPARAM lParam) {
            // Takes the payload over from the message, so it is freed on each way out, including
            // the early return for an unknown server.
            const std::unique_ptr<ServerStudyRequest> request = platform::TakePayload<ServerStudyRequest>(lParam);
            ServerInfo server;
            // The server is looked up again by name, so changes made while the request was under
            // way are picked up, and a server no longer found ends the chain with 0.
            if (request == nullptr || !FindServerStudiesServer(request->server, server))
                return platform::LRESULT{0};
            return (this->*run)(server, request->key);
        };
    };
    w.OnMessage(RWM_GLOBA_STUDY_MSG(), handler(&CBaseFrame::OnGlobaStudy));
    w.OnMessage(RWM_GLOBA_STUDIES_MSG(), handler(&CBaseFrame::OnGlobaStudies));
    w.OnMessage(RWM_LOAD_RADIOLOGIST_STUDIES(), [this](platform::WPARAM, platform::LPARAM lParam) {
        const std::unique_ptr<ServerStudyRequest> request = platform::TakePayload<ServerStudyRequest>(lParam);
        ServerInfo server;
        if (request == nullptr || !FindServerStudiesServer(request->server, server))
            return platform::LRESULT{0};
        return OnLoadRadiologistStudies(server);
    });
}

// The frame's own list wins over the application's current server, which serves as the fallback
// for a name the list does not hold. The server argument is meant to be read only when the result
// is true.
bool CBaseFrame::FindServerStudiesServer(const std::string& nickname, ServerInfo& server) const
{
    if (::GetServerByName(m_Servers, nickname, server))
        return true;
    const CVostViewApp* app = GetVostViewApp();
    if (app != nullptr && app->m_CurrentServer.IsNamed(nickname)) {
        server = app->m_CurrentServer;
        return true;
    }
    return false;
}

// Opens a study in up to three steps: ask for it by key, refresh its data, then show it. The
// origin key goes into the request itself, while the study key travels in the completion record
// and is used once the answer is in.
void CBaseFrame::RequestOpenStudyByKey(const std::string& originKey, const std::string& studyKey,
                                       const ServerInfo& server)
{
    try {
        if (studyKey.empty())
            return;
        // A study already in the working table needs no study request.
        if (ServerStudiesList(m_nMonitor, server.nickname)->FindStudyByKey(studyKey) != nullptr) {
            // Enters the chain where the server's answer would have entered it, so both routes
            // continue alike.
            OnGlobaStudy(server, studyKey);
            return;
        }
        auto item = std::make_unique<CDownloadItem>(DM_COMMAND_REQUEST_GLOBA_STUDY);
        item->ServerNickname = server.nickname;
        item->StudiesOriginKey = originKey;
        item->MonitorIndex = m_nMonitor;
        // Replaces the requester the new item already holds, so front() relies on the item being
        // created with one.
        item->Requesters.front() =
            ServerStudiesCompletion(m_Messages->Handle(), RWM_GLOBA_STUDY_MSG(), server.nickname, studyKey);
        // Anything but 0 means the request was not queued. No answer will come then, and the
        // failure is just logged.
        if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0)
            VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA_STUDY "
                              "(CBaseFrame::RequestOpenStudyByKey)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::RequestOpenStudyByKey - %s", error.what());
    }
}

// Servers of another type, or without the radiologist role, are passed over silently. The answer
// comes back to OnLoadRadiologistStudies, which reads the result from a file and not from the
// message.
void CBaseFrame::LoadRadilogistsStudiesGLOBA(const ServerInfo& server)
{
    if (server.type != SERVER_TYPE_JSON || !server.roles.Get(kServerStudiesRadiologistRole))
        return;
    auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA_FOR_UPDATE);
    item->UserTypeForMyPatients = 1;
    item->ServerNickname = server.nickname;
    // The same extraText1 later selects the file in OnLoadRadiologistStudies, so the two uses must
    // stay in step.
    item->UserKey = server.extraText1;
    item->StudyStatus = "ASSIGNED";
    item->MonitorIndex = m_nMonitor;
    item->Requesters.front() =
        ServerStudiesCompletion(m_Messages->Handle(), RWM_LOAD_RADIOLOGIST_STUDIES(), server.nickname, "");
    if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0)
        VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA "
                          "(CBaseFrame::LoadRadilogistsStudiesGLOBA)");
}

// Middle step of opening a study. It reads the working table again, since the answer carries a key
// and no data, and stops quietly if the study is not there.
platform::LRESULT CBaseFrame::OnGlobaStudy(const ServerInfo& server, const std::string& studyKey)
{
    try {
        if (server.type != SERVER_TYPE_JSON)
            return 0;
        const std::unique_ptr<Allpatients> list = ServerStudiesList(m_nMonitor, server.nickname);
        const AStudy* study = list->FindStudyByKey(studyKey);
        if (study == nullptr || study->patient == nullptr)
            return 0;
        // The study's current data, then its series list and the display.
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA_FOR_UPDATE);
        item->PatientID = study->patient->id.GetUID();
        item->ServerNickname = server.nickname;
        item->StudyUID = study->id.GetUID();
        item->MonitorIndex = m_nMonitor;
        // Passes on the key of the study's own id, not the key that came in, because
        // OnGlobaStudies builds a CObjID from it.
        item->Requesters.front() =
            ServerStudiesCompletion(m_Messages->Handle(), RWM_GLOBA_STUDIES_MSG(), server.nickname, study->id.GetKey());
        if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0)
            VQ_LOG(LOG_ERROR,
                   "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA_FOR_UPDATE (OnGlobaStudy)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGlobaStudy(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
    return 0;
}

// Last step of opening a study: finds it in the table, combines its patient for display, and
// starts one command batch on the first selected frame that covers all the selected frames.
platform::LRESULT CBaseFrame::OnGlobaStudies(const ServerInfo& server, const std::string& identityKey)
{
    try {
        if (server.type != SERVER_TYPE_JSON || m_pPatientView == nullptr)
            return 0;
        const std::unique_ptr<Allpatients> list = ServerStudiesList(m_nMonitor, server.nickname);
        const CObjID identity(identityKey);
        AStudy* found = nullptr;
        // The assignment inside the condition leaves found null when no patient has the study, and
        // otherwise stops at the first match.
        for (const auto& patient : list->patients)
            if ((found = patient->FindStudy(identity, nullptr)) != nullptr)
                break;
        if (found == nullptr || found->patient == nullptr)
            return 0;
        APatient* shown = m_pPatientView->BuildCombinedPatient(found->patient, list.get());
        // The study is looked up again in the combined patient, as that is the one handed to the
        // study view.
        AStudy* study = shown != nullptr ? shown->FindStudy(identity, nullptr) : nullptr;
        if (study == nullptr)
            return 0;
        // The selection comes back as a pointer packed into a message result. This method takes
        // ownership, and the array is freed on return.
        std::unique_ptr<CFrameWndArray> links(reinterpret_cast<CFrameWndArray*>(OnMonitorGetSelected(0, 0)));
        CBatchFrameArray targets;
        if (links != nullptr)
            for (FrameLink* link : *links)
                if (auto* frame = dynamic_cast<CBaseFrame*>(link); frame != nullptr && IsLiveFrame(frame))
                    targets.push_back(frame);
        if (targets.empty())
            return 0;
        // The static cast holds because the loop above puts nothing but CBaseFrame pointers into
        // targets.
        auto* first = static_cast<CBaseFrame*>(targets.front());
        if (first->m_pStudyView != nullptr)
            first->m_pStudyView->SetPatient(shown);
        // The study view holds its own copy: the batch works on that one.
        AStudy* target =
            first->m_pStudyView != nullptr ? first->m_pStudyView->FindStudyByUid(identity.GetUID()) : nullptr;
        // Without a study view, or when the view does not find the study, the batch works on the
        // combined patient's study instead.
        if (target == nullptr)
            target = study;
        auto batch = std::make_unique<CBaseFrameCommands>(target);
        batch->SetSecondDisplay(true);
        // The order matters: the series list comes first, then the updates that build on it, and
        // the display last, once the update has been finished.
        batch->Add(std::make_unique<CCmdGetStudyGlobB>());
        batch->Add(std::make_unique<CCmdUpdateThumbnails>());
        batch->Add(std::make_unique<CCmdUpdateKeyObjects>());
        batch->Add(std::make_unique<CCmdUpdatePSObjects>());
        batch->Add(std::make_unique<CCmdUpdateStructuredReports>());
        batch->Add(std::make_unique<CCmdUpdateAttachements>());
        batch->Add(std::make_unique<CCmdFinishStudyUpdate>());
        batch->Add(std::make_unique<CCmdDisplayStudy>(targets, false, false));
        first->StartProcessCommands(std::move(batch));
        // The batch runs in the first target. When that is another frame, this one asks for the
        // series list for its own monitor, without setting a requester.
        if (first != this) {
            // This frame's lists know the study's series too.
            auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
            item->PatientID = found->patient->id.GetUID();
            item->StudyUID = identity.GetUID();
            item->ServerNickname = identity.GetServerNick();
            item->facility = identity.GetFacility();
            item->MonitorIndex = m_nMonitor;
            PushImageRequest(server.nickname, std::move(item), 0, false);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGlobaStudies(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
    return 0;
}

// Returns 1 once the work list file has loaded, even if the prefetch is then held back, and 0 when
// it did not load or an exception was caught.
platform::LRESULT CBaseFrame::OnLoadRadiologistStudies(const ServerInfo& server)
{
    try {
        auto file = std::make_unique<GLOBAFile>();
        if (!file->LoadForMonitorServerAndRadilogist(m_nMonitor, server.nickname, server.extraText1))
            return 0;
        // With this site flag set, prefetching goes ahead only if the server is a delivery site.
        if (server.GetCurrentSiteFlag2() && !server.IsDeliverySite())
            return 1;
        StartBatchLoading(std::move(file));
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadRadiologistStudies - %s", error.what());
        return 0;
    }
}

// Creates the prefetch on first use and reuses it afterwards. A null file just makes sure it is
// running, and a file without patients is dropped; both return 1.
int CBaseFrame::StartBatchLoading(std::unique_ptr<GLOBAFile> file)
{
    try {
        if (m_pBatchLoading == nullptr) {
            BatchLoadingOwner owner;
            owner.window = m_Messages->Handle();
            owner.frame = this;
            owner.monitor = m_nMonitor;
            auto loading = std::make_unique<CBatchLoading>(std::move(owner), false);
            if (!loading->Start())
                return 0;
            // Stored only after a successful start, so a failed one leaves the member null and the
            // next call tries again.
            m_pBatchLoading = std::move(loading);
        }
        if (file == nullptr)
            return 1;
        // The prefetch leaves out patients without studies: no marker closes nothing.
        if (file->GetFirstPatient() != nullptr)
            m_pBatchLoading->PushBatch(std::move(file));
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::StartBatchLoading - %s", error.what());
        return 0;
    }
}
