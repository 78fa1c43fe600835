// Server update messages on the frame: the chain of update requests per server, the typed news
// of each answer (changed studies, commands from the server side, changed sites), the studies
// whose status changed on this machine, and the removal of files the upload queue delivered.
//
// The message fields as the download layer fills them: `command` is the subtype, `fifth` the
// JSON parameter, `texts` the keys, `text1` the progress, `text2` the report status, `text3`
// the radiologist and `site` the site entry of a "USER" message.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "config/DataFromINI.h"
#include "foundation/GuardedDelete.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "frames/FrameSteps.h"
#include "frames/FrameUpdateMessages.h"
#include "frames/UpdateMessageParameters.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace {

// Keeps the frame's lists, open images and server records in step with news from the servers and
// from this machine. StartUpdateMessages pushes a request for each eligible server; the answer
// returns as a window message whose token is matched against m_UpdateChains, and OnUpdateMessage
// asks a JSON server again before it hands entries of a known type to their handlers. Changed
// studies are gathered per frame and delivered as one reload once the whole list is read. A site
// change writes to several copies of the server records, so the answer is handled with a copy of
// the record that asked.
constexpr platform::WPARAM kUpdatesStatusesChanged = 2;

bool UpdatesAppOnline()
{
    // A missing application object counts as offline, so callers need no null test of their own.
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr && app->m_bOnline;
}

// A change is complete when no progress is given or it reached "100.0".
bool UpdatesStudyChangeUsable(const ServerInfo& server, const VostWorksMessage& message)
{
    // The progress is compared as text: an empty string and "100.0" pass, while "99.5" and even
    // "100" make the message unusable.
    return server.acceptUpdates && !message.patientID.empty() && !message.studyUID.empty() &&
           !message.serverNickname.empty() && (message.text1.empty() || message.text1 == "100.0");
}

bool UpdatesReportStatusFinal(const std::string& status)
{
    // The match is exact and case-sensitive: "READ" passes, "read" does not. ASSIGNED is in the
    // set too, so a study qualifies before anyone has reported it.
    static const std::set<std::string> kFinal = {"ASSIGNED", "READ",   "TRANSCRIBED", "DICTATED",
                                                 "REPORTED", "SIGNED", "AMENDED"};
    return kFinal.count(status) != 0;
}

bool UpdatesFrameHasCollection(const CBaseFrame& frame)
{
    return frame.GetPatientView() != nullptr && frame.GetPatientView()->GetPatients() != nullptr;
}

bool UpdatesHoldsServer(const std::vector<ServerInfo>& servers, const std::string& nickname)
{
    // Only the yes or no of the lookup matters here; the record it fills is dropped.
    ServerInfo found;
    return GetServerByName(servers, nickname, found);
}

// The site taken over by the first server of the list that the name names.
bool UpdatesTakeSite(std::vector<ServerInfo>& servers, const std::string& name, const UserDesc& site)
{
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (!servers[i].IsNamed(name))
            continue;
        // A copy is changed and handed to SetServerAt, so the list entry is replaced as a whole
        // and not edited in place.
        ServerInfo record = servers[i];
        record.UpdateSite(site);
        SetServerAt(servers, static_cast<int>(i), record);
        return true;
    }
    return false;
}

}  // namespace

// Ownership differs by message. The update and local update messages carry an object that the
// handler takes over, while the removal message only lends a path. A sender has to follow the same
// split, or an object leaks or is freed twice.
void CBaseFrame::RegisterUpdateMessageHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_UPDATE_MESSAGE_MSG(), [this](platform::WPARAM token, platform::LPARAM lParam) {
        // The payload is taken before any test, so the list is released on each way out, also when
        // the token matches no chain.
        std::unique_ptr<VostWorksMessageList> list = platform::TakePayload<VostWorksMessageList>(lParam);
        // The answer names its chain; the server record is looked up now, in the list as it is.
        std::string nickname;
        // The entry is erased before the answer is handled, so the server no longer counts as
        // pending and a new request can be recorded. With 7 stored for a server, an answer with
        // token 7 finds and clears it; a late answer with token 5 finds nothing and is passed on
        // without a server. The loop must stop after the erase, which invalidates the iterator.
        for (auto it = m_UpdateChains.begin(); it != m_UpdateChains.end(); ++it)
            if (it->second == token) {
                nickname = it->first;
                m_UpdateChains.erase(it);
                break;
            }
        const int index = nickname.empty() ? -1 : FindServerIndexByName(m_Servers, nickname);
        if (index < 0 && !nickname.empty())
            VQ_LOG(LOG_WARNING, "CBaseFrame::OnUpdateMessage - the server \"%s\" is no longer listed",
                   nickname.c_str());
        const ServerInfo* server = index >= 0 ? &m_Servers[static_cast<std::size_t>(index)] : nullptr;
        // HandleSiteChange can replace entries of m_Servers while the answer is being worked
        // through. The copy keeps the record stable for the whole list, where a pointer into the
        // vector would change under the handlers.
        const ServerInfo copy = server != nullptr ? *server : ServerInfo();
        return OnUpdateMessage(server != nullptr ? &copy : nullptr, std::move(list));
    });
    w.OnMessage(RWM_LOCAL_UPDATE_MESSAGE_MSG(), [this](platform::WPARAM flags, platform::LPARAM lParam) {
        return OnLocalUpdateMessage(flags, platform::TakePayload<LocalUpdateRecord>(lParam));
    });
    w.OnMessage(RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG(), [this](platform::WPARAM flag, platform::LPARAM lParam) {
        // The record that sends it keeps the path.
        return OnRemoveDcmSentToArchive(flag, reinterpret_cast<const std::string*>(lParam));
    });
    RegisterDicomDirHandlers();
    RegisterServerStudyHandlers();
    // The prefetch's series lists come back through the frame.
    w.OnMessage(RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        if (m_pBatchLoading != nullptr)
            return m_pBatchLoading->PassSeriesListBack(wParam, lParam);
        // With no batch loading to receive it, the step is taken into a local and freed on return;
        // otherwise it would leak.
        const std::unique_ptr<BatchLoadingStep> dropped = platform::TakePayload<BatchLoadingStep>(lParam);
        return platform::LRESULT{1};
    });
}

bool CBaseFrame::IsUpdateRequestPending(const std::string& nickname) const
{
    // The chains are keyed by the nickname in lower case wherever they are stored, looked up or
    // erased. A key in another case would give one server two chains.
    return m_UpdateChains.count(ToLower(nickname)) != 0;
}

// Returns the number of requests pushed by this call, not the number of running chains: with every
// eligible server already pending the result is 0. After an exception the count reached so far is
// still returned.
int CBaseFrame::StartUpdateMessages()
{
    int pushed = 0;
    try {
        if (!UpdatesAppOnline() || !m_bAcceptUpdateMessages)
            return 0;
        for (const ServerInfo& server : m_Servers) {
            if (!server.acceptUpdates || (server.type != SERVER_TYPE_JSON && server.type != SERVER_TYPE_HTTP))
                continue;
            // A second push would overwrite the token of the request under way, and the answer to
            // that request would then match no server.
            if (IsUpdateRequestPending(server.nickname))
                continue;
            if (PushUpdateRequest(server))
                ++pushed;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::StartUpdateMessages - %s", error.what());
    }
    return pushed;
}

bool CBaseFrame::PushUpdateRequest(const ServerInfo& server)
{
    // The number rises with each attempt and is used up even when the push fails, so the answer to
    // an older request is not mistaken for the current one.
    const platform::WPARAM token = ++m_nLastUpdateToken;
    auto item = std::make_unique<CDownloadItem>(DM_COMMAND_GET_UPDATE_MESSAGE);
    item->ServerNickname = server.nickname;
    item->MonitorIndex = m_nMonitor;
    // This is the return route: the window of this frame, the message to send and the token that
    // identifies the chain on arrival.
    item->Requesters.front() = DownloadNotifyRecord(m_Messages->Handle(), RWM_UPDATE_MESSAGE_MSG(), token, 0);
    // Zero means the request was accepted. On failure no chain is recorded, so a later
    // StartUpdateMessages can try the server again.
    if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0) {
        VQ_LOG(LOG_ERROR,
               "NetManager error: unable to push command DM_COMMAND_GET_UPDATE_MESSAGE (CBaseFrame::OnUpdateMessage)");
        return false;
    }
    m_UpdateChains[ToLower(server.nickname)] = token;
    return true;
}

// Returns 1 when updates are on but no server was matched, and after an exception. It returns 0
// otherwise, also for a missing list or a server type that is not handled here.
platform::LRESULT CBaseFrame::OnUpdateMessage(const ServerInfo* server, std::unique_ptr<VostWorksMessageList> list)
{
    try {
        if (!UpdatesAppOnline() || !m_bAcceptUpdateMessages) {
            // The chain of this server ends here.
            if (server != nullptr)
                m_UpdateChains.erase(ToLower(server->nickname));
            return 0;
        }
        if (server == nullptr)
            return 1;
        const std::vector<CBaseFrame*> frames = AllFrames();
        ChangedStudies changed;
        if (server->type == SERVER_TYPE_HTTP) {
            // One request per login: no new one. Every usable message refreshes the lists that
            // show its server after a search.
            if (list == nullptr || !server->acceptUpdates)
                return 0;
            int position = 0;
            for (const auto& message : *list) {
                // Positions start at 1 and count skipped entries as well. If entries 1 and 3 name
                // the same study, the map ends with 3 for it, so a study is listed once, with its
                // latest position.
                ++position;
                if (message == nullptr || !UpdatesStudyChangeUsable(*server, *message))
                    continue;
                for (std::size_t i = 0; i < frames.size(); ++i)
                    if (UpdatesFrameHasCollection(*frames[i]) && frames[i]->m_bServerSearchDone &&
                        UpdatesHoldsServer(frames[i]->m_Servers, message->serverNickname))
                        changed[i][CObjID(message->serverNickname, message->facilityKey, message->studyUID).GetKey()] =
                            position;
            }
            // The message carries the address of a set inside a local map, so it has to be sent
            // and not posted: the set is gone when this method returns.
            for (auto& [index, studies] : changed)
                platform::SendMessage(frames[index]->m_Messages->Handle(), RWM_RELOAD_PATIENT_LIST_MSG(), 0,
                                      reinterpret_cast<platform::LPARAM>(&studies));
            return 0;
        }
        if (server->type != SERVER_TYPE_JSON)
            return 0;
        // The next request goes out before this answer is handled.
        PushUpdateRequest(*server);
        // A missing list does not break the chain, because the next request has already been
        // pushed. For the same reason an exception in a handler below costs only the rest of this
        // answer.
        if (list == nullptr)
            return 0;
        int position = 0;
        for (const auto& message : *list) {
            ++position;
            if (message == nullptr)
                continue;
            // Entries are handled in list order, which matters: a "USER" entry can change the
            // current site flag that HandleStudyUpdate tests for the entries after it. Other types
            // are passed over.
            if (message->type == "MORDALIX")
                HandleStudyUpdate(*server, *message, position, changed);
            else if (message->type == "COMMAND")
                HandleServerCommand(*server, *message);
            else if (message->type == "USER")
                HandleSiteChange(*message);
        }
        const std::vector<CBaseFrame*> now = AllFrames();
        for (auto& [index, studies] : changed) {
            // The sets are keyed by position in the frame list, and the handlers above ran since
            // that list was taken. A set is delivered only if the same, still live frame stands at
            // that position.
            if (index >= now.size() || now[index] != frames[index] || !IsLiveFrame(frames[index]))
                continue;
            platform::SendMessage(frames[index]->m_Messages->Handle(), RWM_RELOAD_PATIENT_LIST_MSG(), 0,
                                  reinterpret_cast<platform::LPARAM>(&studies));
        }
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateMessage(WPARAM wParam, LPARAM lParam) - %s", error.what());
        return 1;
    }
}

// Marks the study for reload in the frames that list its server, then decides whether its images
// should be loaded at once. Unlike the HTTP branch of OnUpdateMessage, it does not ask whether a
// frame has finished a server search.
void CBaseFrame::HandleStudyUpdate(const ServerInfo& server, const VostWorksMessage& message, int position,
                                   ChangedStudies& changed)
{
    if (!UpdatesStudyChangeUsable(server, message))
        return;
    const std::vector<CBaseFrame*> frames = AllFrames();
    const std::string key = CObjID(message.serverNickname, message.facilityKey, message.studyUID).GetKey();
    // The map key is the frame's position in AllFrames, by which OnUpdateMessage finds the frame
    // again, so the order of that list must not differ between the two.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (UpdatesFrameHasCollection(*frames[i]) && UpdatesHoldsServer(frames[i]->m_Servers, message.serverNickname))
            changed[i][key] = position;

    // The radiologist's own studies are loaded for reading as they are assigned or finished.
    CVostViewApp* app = GetVostViewApp();
    if (app == nullptr)
        return;
    ServerInfo& current = app->m_CurrentServer;
    CBaseFrame* active = dynamic_cast<CBaseFrame*>(app->m_pActiveFrame);
    // Loading needs all of these at once: the message names the current server, that server
    // accepts studies, a live frame is active, the status is in the set above, the radiologist
    // equals the server's extraText1 exactly, and the current site flag is on. If one fails, the
    // list reload is the only effect.
    if (message.serverNickname != current.nickname || !current.acceptStudies || active == nullptr ||
        !IsLiveFrame(active) || !UpdatesReportStatusFinal(message.text2) || message.text3 != server.extraText1 ||
        !current.GetCurrentSiteFlag())
        return;
    const CObjID patient(message.serverNickname, message.facilityKey, message.patientID);
    const CObjID study(message.serverNickname, message.facilityKey, message.studyUID);
    std::vector<std::uint32_t> monitors;
    GLOBAFile::GetActiveMonitorsIndexes(monitors);
    // The active monitors are tried in order, and the first whose stored entry yields a patient
    // settles the matter. With monitors 0 and 1 and a hit on 1, the empty result of 0 is dropped
    // and the general load below is not reached.
    for (const std::uint32_t monitor : monitors) {
        auto file = std::make_unique<GLOBAFile>();
        if (!file->LoadFromDB(static_cast<int>(monitor), 1, patient, study, false, false) ||
            file->GetFirstPatient() == nullptr)
            continue;
        // With the second site flag set and no delivery site, nothing is loaded. The return below
        // still applies, so the general load is not used as a substitute.
        if (!(server.GetCurrentSiteFlag2() && !server.IsDeliverySite()))
            active->StartBatchLoading(std::move(file));
        return;
    }
    // Reached only when no monitor had the study stored. `current` refers to the application's own
    // record, so the raised counter stays after this call and is already in place when the load
    // starts.
    ++current.updateCounter;
    active->LoadRadilogistsStudiesGLOBA(current);
}

// Opening goes to the first frame only, while closing goes through all frames. Without a frame
// nothing happens, and a subtype not listed here is ignored without a log entry.
void CBaseFrame::HandleServerCommand(const ServerInfo& server, const VostWorksMessage& message)
{
    const std::vector<CBaseFrame*> frames = AllFrames();
    if (frames.empty())
        return;
    CBaseFrame* first = frames.front();
    const std::string& subtype = message.command;
    if (subtype == "VIEWSTUDY") {
        // The origin is read from the JSON once and shared by all keys of the message.
        const std::string origin = UpdateMessageParameters::ViewStudyOriginKey(message.fifth);
        for (const std::string& key : message.texts)
            first->RequestOpenStudyByKey(origin, key, server);
    } else if (subtype == "CLOSEPATIENT" || subtype == "CLOSECOMPARISON") {
        const std::vector<std::string> uids = UpdateMessageParameters::CloseStudyUids(message.fifth);
        if (uids.empty())
            return;
        // The facility comes from the site entry named by extraText1. If there is none, the
        // facility stays empty and the ids below are built without it.
        const int site = server.FindSite(server.extraText1);
        // The site's first text is its facility key.
        const std::string facility = site >= 0 ? server.users[static_cast<std::size_t>(site)].text1 : std::string();
        CVostViewApp* app = GetVostViewApp();
        for (const std::string& uid : uids) {
            if (uid.empty())
                continue;
            const CObjID id(server.nickname, facility, uid);
            // The frame list is taken anew for each study, so the loop does not rely on a list
            // from before the previous close.
            for (CBaseFrame* frame : AllFrames()) {
                CImageFrame* images = frame->GetImageFrame();
                if (images == nullptr)
                    continue;
                AViewer* viewer = nullptr;
                // The close uses the key of the study that was found, not the id built from the
                // message, so it addresses the open study by the key it really carries.
                if (AStudy* open = images->GetStudyByUID(id, &viewer))
                    images->StudyCloseByUID(open->id.GetKey());
            }
            // Runs once per study after the frames are done, even when none of them had it open.
            if (app != nullptr)
                app->GetWorkspaces().UpdateFromServerMessage(id);
        }
    } else if (subtype == "REMOTE_IMAGE_DOWNLOADED") {
        HandleRemoteThumbnail(message);
    }
}

// Handles the news that a series shown as remote now has its images. It finds the patient folder,
// gives the thumbnail file its other name, queues a thumbnail update in the frames that show the
// study and clears the remote mark last.
void CBaseFrame::HandleRemoteThumbnail(const VostWorksMessage& message)
{
    const UpdateMessageParameters::RemoteThumbnail remote =
        UpdateMessageParameters::ReadRemoteThumbnail(message.fifth, message.texts);
    if (!remote.parsed)
        return;
    if (!remote.valid) {
        VQ_LOG(LOG_WARNING, "CBaseFrame::OnUpdateMessage - remote image message dropped: series or study is no UID");
        return;
    }
    std::vector<CBaseFrame*> showing;
    AStudy* target = nullptr;
    for (CBaseFrame* frame : AllFrames())
        if (frame->m_pStudyView != nullptr)
            if (AStudy* study = frame->m_pStudyView->FindStudyByUid(remote.studyUid)) {
                if (showing.empty())
                    target = study;
                showing.push_back(frame);
            }
    ASeries* series = nullptr;
    std::string folder;
    if (target != nullptr && target->patient != nullptr) {
        // Only a series still marked remote counts. The end of this method clears the mark, so a
        // repeated message finds no series here and queues no second update.
        series = target->FindSeries(remote.seriesUid, nullptr);
        if (series != nullptr && series->IsRemote)
            folder = target->patient->GetPatientFolder();
        else
            series = nullptr;
    }
    // The cache lookup is the second way to the folder, for a study that no frame shows or whose
    // series is no longer remote. If it fails too, the empty folder goes on to MakeThumbnailNames,
    // and an empty thumbnail name ends the work.
    if (folder.empty()) {
        CCacheManager cache;
        CObjID patient;
        const std::string root = gDataFromINI != nullptr ? gDataFromINI->GetImageDirectoryFullPath() : std::string();
        if (!root.empty() && cache.GetPatientIdByStudyKey(remote.studyUid, patient))
            if (!CUtilities::GetCacheFolderChecked(root, patient, folder))
                folder.clear();
    }
    const UpdateMessageParameters::ThumbnailNames names =
        UpdateMessageParameters::MakeThumbnailNames(folder, remote.seriesUid);
    if (names.thumbnail.empty())
        return;
    std::error_code error;
    const bool thumbnail = std::filesystem::is_regular_file(names.thumbnail, error);
    const bool marker = std::filesystem::is_regular_file(names.remote, error);
    // With both files present there is nothing to do. With only the thumbnail, it is renamed to
    // the marker and an update follows, unless the rename fails. With only the marker, or neither
    // file, the update is queued without touching the disk.
    bool update = !(thumbnail && marker);
    if (thumbnail && !marker) {
        std::filesystem::rename(names.thumbnail, names.remote, error);
        if (error) {
            VQ_LOG(LOG_WARNING, "CBaseFrame::OnUpdateMessage - Unable to remove thumbnail for remote image \"%s\"",
                   names.thumbnail.c_str());
            update = false;
        }
    }
    if (update && series != nullptr)
        for (CBaseFrame* frame : showing) {
            // A batch has a single owner and is moved into the frame, so each frame needs one of
            // its own.
            auto batch = std::make_unique<CBaseFrameCommands>(target);
            batch->Add(std::make_unique<CCmdUpdateThumbnails>(remote.seriesUid));
            frame->StartProcessCommands(std::move(batch));
        }
    // This has to come after the search above, which accepts only series with the mark still set.
    // It also runs when the rename failed or no update was queued.
    for (CBaseFrame* frame : AllFrames())
        if (frame->m_pStudyView != nullptr)
            if (AStudy* study = frame->m_pStudyView->FindStudyByUid(remote.studyUid))
                if (ASeries* shown = study->FindSeries(remote.seriesUid, nullptr))
                    shown->IsRemote = false;
}

// The site is kept in several places: the server list of each frame, the application's current
// server and the global list. All of them must take the change, or later lookups would disagree.
void CBaseFrame::HandleSiteChange(const VostWorksMessage& message)
{
    const std::string& name = message.serverNickname;
    for (CBaseFrame* frame : AllFrames())
        UpdatesTakeSite(frame->m_Servers, name, message.site);
    CVostViewApp* app = GetVostViewApp();
    if (app == nullptr)
        return;
    ServerInfo& current = app->m_CurrentServer;
    bool raised = false;
    if (current.IsNamed(name)) {
        // Only a change from off to on counts. Off before and on after starts a load; on before
        // and on after does not, so a repeated message causes no second load.
        const bool before = current.GetCurrentSiteFlag();
        current.UpdateSite(message.site);
        raised = !before && current.GetCurrentSiteFlag();
        // Only news about the site named by extraText1 settles the pending request; a change of
        // another site leaves it open.
        if (message.site.name == current.extraText1)
            app->m_bPendingSiteRequest = false;
    }
    UpdatesTakeSite(GlobalServerList(), name, message.site);
    // The load waits until the global list has the new site as well.
    if (raised) {
        ++current.updateCounter;
        LoadRadilogistsStudiesGLOBA(current);
    }
}

platform::LRESULT CBaseFrame::OnLocalUpdateMessage(platform::WPARAM flags, std::unique_ptr<LocalUpdateRecord> record)
{
    try {
        if (flags == 0 || record == nullptr)
            return 0;
        for (CBaseFrame* frame : AllFrames()) {
            if (!UpdatesFrameHasCollection(*frame) || !frame->m_bServerSearchDone)
                continue;
            // A frame whose own updating server is named hears of the change from that server.
            bool named = false;
            // One match is enough: a server of this frame that accepts updates and bears a name
            // from the record makes the frame skip its own refresh.
            for (const std::string& name : record->serverNames)
                for (const ServerInfo& server : frame->m_Servers)
                    named = named || (server.acceptUpdates && server.IsNamed(name));
            if (named)
                continue;
            frame->AddListRefreshPending(1);
            // A count of 1 or more starts a refresh and is set back to exactly 1, so repeated
            // changes do not pile up: 3 becomes 4 and then 1. If the count is still 0 or less
            // after the addition, no refresh is asked for.
            if (frame->GetListRefreshPending() >= 1) {
                frame->m_nListRefreshPending = 1;
                frame->GetGlobAFiles(nullptr, false, static_cast<int>(RWM_RELOAD_PATIENT_LIST_MSG()), false);
            }
        }
        // The value is tested as a bit: flags of 1 only refresh the lists, while 2 or 3 also pass
        // the study keys on.
        if ((flags & kUpdatesStatusesChanged) != 0) {
            for (const std::string& key : record->studyKeys) {
                // Two messages go to the cache thread for each study, and each needs an item of
                // its own because an item has one owner.
                auto status = std::make_unique<CGlobbItem>(m_Messages->Handle(), this, CObjID(key), CObjID(), false);
                NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 1, status);
                auto opened = std::make_unique<CGlobbItem>(m_Messages->Handle(), this, CObjID(key), CObjID(), false);
                NetManager::PostCacheThreadMessage(RWM_CHANGE_OPENED_STUDY_STATUS_MSG(), 0, opened);
            }
            if (!UpdatesAppOnline() || m_bSearchLocal)
                OnLoadPatientThumbnails(0, 0);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLocalUpdateMessage(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Returns 0 when the file is removed or was already gone, and 1 when the call is invalid, the file
// is refused or the removal fails.
platform::LRESULT CBaseFrame::OnRemoveDcmSentToArchive(platform::WPARAM flag, const std::string* path)
{
    try {
        if (flag == 0 || path == nullptr || path->empty())
            return 1;
        std::error_code error;
        const std::filesystem::path file(*path);
        // The status is read without following links. A link whose target is missing still counts
        // as present here and is then refused below as no regular file.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            return 0;
        // Only the spool and the image folders hold delivered files; the guarded delete refuses
        // anything else, a link on the way included.
        std::vector<std::string> roots;
        if (gDataFromINI != nullptr) {
            roots.push_back(gDataFromINI->GetSpoolRootPath());
            roots.push_back(gDataFromINI->GetImageDirectoryFullPath());
        }
        std::string root;
        const std::filesystem::path normal = CUtilities::NormalAbsolutePath(*path);
        // If one root lies inside the other, the deeper one wins, whichever comes first. With
        // roots /data and /data/images, a file under /data/images/p first gets /data and then
        // /data/images. A path equal to a root matches none.
        for (const std::string& candidate : roots) {
            const std::filesystem::path base = CUtilities::NormalAbsolutePath(candidate);
            if (!base.empty() && base != normal && CUtilities::IsAtOrBelow(base, normal) &&
                (root.empty() || CUtilities::IsAtOrBelow(CUtilities::NormalAbsolutePath(root), base)))
                root = candidate;
        }
        const std::filesystem::path folder = normal.parent_path();
        // The order matters: the delete is the last operand, so it is tried only once a root is
        // known and the path is a regular file.
        if (root.empty() || !std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) ||
            !CUtilities::DeleteInsideRoot(*path, root)) {
            VQ_LOG(LOG_WARNING, "CBaseFrame::OnRemoveDcmSentToArchive: Can't remove file: %s", path->c_str());
            return 1;
        }
        // The folder goes only when this was its last entry. The result of that step is not
        // reported, since the file itself is already gone.
        if (std::filesystem::is_empty(folder, error) && !error)
            CUtilities::DeleteInsideRoot(folder.string(), root);
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnRemoveDcmSentToArchive(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 1;
    }
}
