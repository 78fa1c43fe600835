// How a finished request is ended: the log line, the cache writer's bookkeeping, the counters
// and study states, the notices to the requesting window and the completion messages it
// waits for; and what is kept of a failed chain.

#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "cache/GlobbItem.h"
#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "net/VostInternetSession.h"
#include "net/VostWorksMessage.h"

#include <exception>
#include <memory>
#include <vector>

namespace {

// Goes out as wParam with the information and error texts posted to a requester's window; only the
// information text of a successful DM_COMMAND_UPDATE_STUDY_STATUS carries 0 instead.
constexpr platform::WPARAM kNoticeWParam = 10000;

// Texts and finish messages go to the first requester's window alone, even when several requesters
// share the item. The result is Null for an item without requesters, so callers test it before
// they post.
platform::WindowHandle FirstWindow(const CDownloadItem& item)
{
    return item.Requesters.empty() ? platform::WindowHandle::Null : item.Requesters.front().window;
}

void PostText(platform::WindowHandle window, platform::UINT message, platform::WPARAM wParam, const std::string& text)
{
    // The text is copied into a heap string that is handed over with the message, so the caller's
    // own string may go out of scope before the window reads it.
    platform::PostMessage(window, message, wParam, std::make_unique<std::string>(text));
}

// Posts the first record's own message with wParam `result` and the record's lParam.
void PostFirstRecord(CDownloadItem& item, platform::WPARAM result)
{
    if (item.Requesters.empty())
        return;
    DownloadNotifyRecord& record = item.Requesters.front();
    // A record without a window or message number, or a borrowed one, is skipped without a trace.
    // Callers therefore need no checks of their own.
    if (record.window == platform::WindowHandle::Null || record.message == 0 || record.IsBorrowed())
        return;
    record.PostNotice(result);
}

// Used together with IsCritical to decide whether a failure code is worth a warning in the log. A
// code in neither set, such as -4 or -21, is logged as unknown and then handled as not critical.
// The default branch covers -8 to -13 inclusive, so -10 is known.
bool IsKnownNotCritical(int code)
{
    switch (code) {
    case 0:
    case 401:
    case -1:
    case -2:
    case -3:
    case -5:
    case -6:
    case -7:
    case -48:
    case -51: return true;
    default: return code <= -8 && code >= -13;
    }
}

// Both ends of each range belong to it: -14 and -20 are critical, while -21 falls between the
// first two ranges and is not. A false result is not final, because PostProcessFailedRequest can
// still raise the failure to critical for its study.
bool IsCritical(int code)
{
    return (code <= -14 && code >= -20) || (code <= -22 && code >= -34) || (code <= -40 && code >= -42) ||
           (code <= -45 && code >= -47);
}

// Builds the record the cache thread gets for a regular image. The requesting window travels
// inside it as m_hOwnerWindow and may be Null when nobody is waiting for the item.
std::unique_ptr<CGlobbItem> ImageRecord(const CDownloadItem& item)
{
    auto record = std::make_unique<CGlobbItem>(item.PatientID, item.StudyUID, item.SeriesUID, item.ImageSopUID,
                                               item.ImageFilename);
    record->m_strLocalFileName = item.LocalFileName;
    record->m_nCacheStatus = item.TransferSetting;
    record->m_strServerNick = item.ServerNickname;
    record->m_Facility = item.facility;
    record->m_hOwnerWindow = FirstWindow(item);
    return record;
}

// A failed request tells only the requesters that asked to hear of a failure too (a command
// batch waits for its answer either way); the item itself stays in the error list.
void PostFailureMarkedRecords(CDownloadItem& head)
{
    // Walks the whole chain and not just its head, since each item has requesters of its own.
    // Items with DoneMark 1 are finished and are passed over; DropFinishedItems uses the same
    // test.
    for (CDownloadItem* item = &head; item != nullptr; item = item->GetNext()) {
        if (item->DoneMark == 1)
            continue;
        for (DownloadNotifyRecord& record : item->Requesters)
            record.PostFailure();
    }
}

// Counts by walking the links and does not rely on ChainLength. The head counts too, so the result
// is at least 1.
int ChainCount(const CDownloadItem& item)
{
    int count = 0;
    for (const CDownloadItem* i = &item; i != nullptr; i = i->GetNext())
        ++count;
    return count;
}

}  // namespace

// Ends one successful item: first the notice texts, then the work that belongs to its command
// code, then the trace line. Only the given item is handled, not the items chained behind it,
// whereas PostProcessFailedRequest settles its counters for the whole chain. The return value is 0
// on every path, so it tells the caller nothing about an exception.
int CDownloadThread::PostProcessSuccesfullRequest(int status, CCacheManager* cacheManager, CDownloadItem* item)
{
    static_cast<void>(status);
    if (item == nullptr)
        return 0;
    try {
        const platform::WindowHandle window = FirstWindow(*item);
        bool suppressed = false;
        if (!item->Requesters.empty()) {
            // When the first requester waits with one of these two patient list messages and a
            // wParam other than 0, the notice texts below are held back. Its completion message is
            // not affected.
            const DownloadNotifyRecord& first = item->Requesters.front();
            suppressed =
                (first.message == RWM_LOAD_PATIENT_LIST_MULT_MSG() || first.message == RWM_RELOAD_PATIENT_LIST_MSG()) &&
                first.wParam != 0;
        }
        const int code = item->CommandCode;
        const platform::WPARAM noticeWParam = code == DM_COMMAND_UPDATE_STUDY_STATUS ? 0 : kNoticeWParam;
        if (threadKind_ != THREAD_TYPE_DICOMDIR) {
            if (m_nServerType == DOWNLOAD_SERVER_HTTP) {
                CVostInternetSession* session = Session();
                if (session != nullptr) {
                    if (!session->m_strInformation.empty() && window != platform::WindowHandle::Null &&
                        code != REQUEST_GLOBA_FOR_UPDATE && !suppressed) {
                        item->MessageText = session->m_strInformation;
                        PostText(window, RWM_INFORMATION_QUEUE_MESSAGE_MSG(), noticeWParam,
                                 StrFormat("Server: %s\n\n%s", m_strServerNickname.c_str(), item->MessageText.c_str()));
                    }
                    // Cleared even when the text was not posted, otherwise a notice held back here
                    // would turn up with a later request on the same session.
                    session->m_strInformation.clear();
                }
            }
            // This can follow the HTTP block for the same item, because a local search may run on
            // a thread that serves an HTTP server. Both texts are then posted, and MessageText
            // keeps the local one. ProcessLocalGlobaSearch sets localNotice_, so an empty local
            // search gives "Local Search", a blank line and "Search found 0 patients.".
            if (m_nServerType == DOWNLOAD_SERVER_OFFLINE || item->LocalSearch) {
                if (!localNotice_.empty() && window != platform::WindowHandle::Null &&
                    code != REQUEST_GLOBA_FOR_UPDATE && !suppressed) {
                    item->MessageText = localNotice_;
                    PostText(window, RWM_INFORMATION_QUEUE_MESSAGE_MSG(), noticeWParam,
                             StrFormat("%s\n\n%s", item->LocalSearch ? "Local Search" : "Work Offline",
                                       item->MessageText.c_str()));
                }
                localNotice_.clear();
            }
        }

        switch (code) {
        case REQUEST_GLOBA:
            DecreaseMonitorCounter(item->MonitorIndex, 1);
            item->NotifyRequesters();
            break;
        case REQUEST_GLOBA_FOR_UPDATE:
        case REQUEST_REPORT:
        case REQUEST_ORDER:
        case REQUEST_IMAGE_THUMBNAIL:
        case DM_COMMAND_SAVE_USER_PREFERENCES:
        case DM_COMMAND_READ_USER_PREFERENCES:
        case DM_COMMAND_REQUEST_GLOBA_STUDY:
        case DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL: item->NotifyRequesters(); break;
        case DM_COMMAND_GET_UPDATE_MESSAGE:
            // The messages that arrived travel to the first requester as its lParam.
            if (item->HasUpdateMessages() && !item->Requesters.empty())
                item->Requesters.front().SetPayload(item->TakeUpdateMessages<VostWorksMessageList>());
            // Has to come after the payload is set, or the first requester would be notified
            // without the messages that arrived.
            item->NotifyRequesters();
            break;
        case REQUEST_GLOBB: {
            DecreaseMonitorCounter(item->MonitorIndex, 1);
            if (cacheManager != nullptr) {
                // True only when there is a first requester and its wParam is not 0; an item
                // without requesters gives false.
                const bool stamp = !item->Requesters.empty() && item->Requesters.front().wParam != 0;
                bool flag1 = false;
                bool flag2 = false;
                bool flag = false;
                cacheManager->GetStudyCacheState(item->MonitorIndex, item->GetPatientObjID(), item->GetStudyObjID(),
                                                 stamp, flag1, flag2, flag);
            }
            item->NotifyRequesters();
            break;
        }
        case REQUEST_IMAGE_REGULAR: {
            std::unique_ptr<CGlobbItem> record = ImageRecord(*item);
            // Requesters are not notified and the monitor counter is not changed here. The record
            // goes to the cache thread with the owner window inside.
            NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 0, record);
            break;
        }
        case REQUEST_IMAGE_PS:
        case REQUEST_IMAGE_KEY: {
            // This record has no owner window, unlike the one from ImageRecord, so the window is
            // told directly below, with the chain length as wParam and the series identity as the
            // object handed over.
            auto record = std::make_unique<CGlobbItem>();
            record->m_strServerNick = item->ServerNickname;
            record->m_Facility = item->facility;
            record->m_strStudyUID = item->StudyUID;
            record->m_strObjectFileName = item->ImageFilename;
            record->m_nCacheStatus = item->TransferSetting;
            NetManager::PostCacheThreadMessage(RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG(), 0, record);
            if (window != platform::WindowHandle::Null) {
                platform::PostMessage(window, RWM_FINISH_NETWORK_QUEUE_ITEM(),
                                      static_cast<platform::WPARAM>(item->ChainLength),
                                      std::make_unique<CObjID>(item->ServerNickname, item->facility, item->SeriesUID));
            }
            break;
        }
        case DM_COMMAND_UPDATE_STUDY_STATUS:
        case 62:
            // The cached status stays as it is when a JSON server's item asks to skip it, or when
            // there is no cache manager. The case falls through either way, so the requester still
            // gets its result of 1.
            if (!(m_nServerType == DOWNLOAD_SERVER_JSON && item->SkipCacheStatusUpdate) && cacheManager != nullptr) {
                cacheManager->UpdateStudyStatus(item->GetStudyObjID(), item->StudyStatus);
                cacheManager->UpdateGlobaHash(CObjID(), item->GetStudyObjID());
                GLOBAFile globa;
                globa.UpdateStudyStatus(item->GetStudyObjID(), item->StudyStatus);
            }
            [[fallthrough]];
        case DM_COMMAND_SEND_URGENT_FINDINGS:
        case DM_COMMAND_SEND_HOLD_STUDY:
        case DM_COMMAND_SEND_UNHOLD_STUDY:
        case DM_COMMAND_SEND_DISCORDANCE:
        case DM_COMMAND_SEND_DISCORDANCE_VIEWED:
        case DM_COMMAND_SEND_URGENT_FIND_VIEWED:
        case DM_COMMAND_REQUEST_DYNAMIC_GLOBA:
        case OPEN_STUDY:
        case ADD_ANNOTATION: PostFirstRecord(*item, 1); break;
        // Listed so that these codes do not reach the default branch, which would take one off the
        // monitor counter and log them as unknown.
        case SET_POWER_MODE_STATUS:
        case GET_POWER_MODE_STATUS:
        case 61: break;
        case DICOMDIR_GET_GLOBS:
        case DICOMDIR_COPY_SERIES:
        case DICOMDIR_REMOVE_SERIES:
        case DICOMDIR_REMOVE_ALL:
        case DM_COMMAND_DICOMDIR_IMPORT_SERIES:
        case DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS: {
            // What the push raised comes off again: 1, plus the extra count where the push added it.
            const bool extra = code == DICOMDIR_COPY_SERIES || code == DICOMDIR_REMOVE_SERIES ||
                               code == DM_COMMAND_DICOMDIR_IMPORT_SERIES;
            // With an ExtraPendingCount of 3, a series copy takes 4 off the counter, while
            // DICOMDIR_REMOVE_ALL takes 1 whatever the extra count says.
            DecreaseMonitorCounter(item->MonitorIndex, 1 + (extra ? item->ExtraPendingCount : 0));
            if (window != platform::WindowHandle::Null) {
                std::string series = item->SeriesUID;
                // The wParam is the address of a local string, so the message must be sent and not
                // posted: SendMessage returns after the window has handled it, while a posted
                // message would be read when the string is gone.
                platform::SendMessage(window, RWM_FINISH_DICOMDIR_PROCESS_SERIES(),
                                      reinterpret_cast<platform::WPARAM>(&series), 0);
            }
            item->NotifyRequesters();
            break;
        }
        default:
            DecreaseMonitorCounter(item->MonitorIndex, 1);
            VQ_LOG(LOG_WARNING,
                   "CDownloadThread::PostProcessSuccesfullRequest() - Unknown download manager command code: %d", code);
            break;
        }
        // The Pass field is filled with a fixed row of asterisks, so the log line has the same
        // shape as the failure line without the password being passed to it.
        VQ_LOG(LOG_TRACE, "OK: %s\r\nServer: %s\r\nPort: %d\r\nUser: %s\r\nPass: %s\r\nFile: %s",
               GetDownloadCommandName(code).c_str(), m_strHost.c_str(), m_nPort, m_strUserName.c_str(), "************",
               item->RequestText.c_str());
    } catch (const std::exception& e) {
        // An exception ends the processing at the point where it was thrown. Steps after that
        // point, the requesters' notices among them, do not take place for this item.
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PostProcessSuccesfullRequest: %s", e.what());
    }
    return 0;
}

// Ends a failed chain, whose head is `item`. The error text is collected and logged first, then
// the window is told, then the counters are settled for every item of the chain, and last the
// requesters are answered by command code. Like its counterpart for success it returns 0 on every
// path.
int CDownloadThread::PostProcessFailedRequest(int status, CCacheManager* cacheManager, CDownloadItem* item)
{
    static_cast<void>(cacheManager);
    if (item == nullptr)
        return 0;
    try {
        const int code = item->CommandCode;
        bool critical = IsCritical(status);
        if (!critical && !IsKnownNotCritical(status)) {
            VQ_LOG(LOG_WARNING, "CDownloadThread::PostProcessFailedRequest() - Unknown download manager error code: %d",
                   status);
        }
        std::string detail;
        int failedObjects = 0;
        if (threadKind_ == THREAD_TYPE_DICOMDIR) {
            // The DICOMDIR session is tested and read under its lock, which is released before the
            // logging and posting below.
            std::lock_guard<std::mutex> lock(dicomDirLock_);
            if (dicomDirSession_ != nullptr)
                detail = dicomDirSession_->TakeErrorText();
        } else if (m_nServerType == DOWNLOAD_SERVER_HTTP) {
            if (CVostInternetSession* session = Session(); session != nullptr) {
                // Text and failed count are taken and reset together, so the next failure on this
                // session does not report them again. For server types other than HTTP the detail
                // stays empty and the count stays 0.
                detail = session->m_strMessage;
                session->m_strMessage.clear();
                failedObjects = session->m_nFailedObjects;
                session->m_nFailedObjects = 0;
            }
        }
        const std::string codeText = GetDownloadErrorText(status);
        const std::string longText = StrFormat("%s[%d] %s", codeText.c_str(), status, detail.c_str());
        const std::string shortText = StrFormat("%s\n%s", codeText.c_str(), detail.c_str());
        std::string fileText = item->RequestText;
        // Percent signs in the request text are replaced for the log only: "a%20b" is logged as
        // "a_20b", and the item keeps its RequestText.
        ReplaceAll(fileText, "%", "_");
        VQ_LOG(LOG_ERROR, "FAILED: %s\r\nError: %s\r\nServer: %s\r\nPort: %d\r\nUser: %s\r\nPass: %s\r\nFile: %s",
               GetDownloadCommandName(code).c_str(), longText.c_str(), m_strHost.c_str(), m_nPort,
               m_strUserName.c_str(), "************", fileText.c_str());
        // The text stays on the head of the chain. DropFinishedItems reads it from there and moves
        // it to the new head, so it must be set before that call.
        item->MessageText = shortText;

        // Raises the first failure of a study to critical and remembers the study, so that a run
        // of failures in it does not interrupt the user each time. Only the last study is kept:
        // for failures in A, A, B, A the first, third and fourth are raised. A failure without a
        // study UID is raised each time, and items with QueueErrorsOnly neither are raised nor
        // change the remembered study.
        if (!item->QueueErrorsOnly) {
            const std::string last = GetLastFailedStudy();
            if (item->StudyUID.empty() || !EqualsNoCase(item->StudyUID, last)) {
                critical = true;
                SetLastFailedStudy(item->StudyUID);
            }
        }
        const platform::WindowHandle window = FirstWindow(*item);
        // Status -7 posts no text to the window, but the log line, the counters and the answers by
        // command code are handled as for other failures.
        if (window != platform::WindowHandle::Null && status != -7) {
            const std::string text =
                StrFormat("Server: %s\n\n%s", m_strServerNickname.c_str(), item->MessageText.c_str());
            // A failure that is neither critical nor marked QueueErrorsOnly posts nothing. That is
            // the case for a repeated, non-critical failure in the study remembered above.
            if (critical)
                PostText(window, RWM_CRITICAL_QUEUE_ERROR_MSG(), kNoticeWParam, text);
            else if (item->QueueErrorsOnly)
                PostText(window, RWM_NETWORK_QUEUE_ERROR_MSG(), kNoticeWParam, text);
        }

        const int n = ChainCount(*item);
        int failed = failedObjects;
        // The session's own count of failed objects wins when it is positive. Otherwise the
        // smaller of the pending count and the chain length is used: a chain of 5 with 3 pending
        // counts 3 failures, and with nothing pending it counts 0. The pending count must be read
        // before the decrease below, which changes it.
        if (failed <= 0) {
            const int pending = GetMonitorCounter(item->MonitorIndex);
            failed = pending > 0 ? (pending < n ? pending : n) : 0;
        }
        DecreaseMonitorCounter(item->MonitorIndex, n);
        AddMonitorFailedCounter(item->MonitorIndex, failed);
        SubtractStudyImagesWaiting(item->GetStudyObjID().GetKey(), n);

        switch (code) {
        case REQUEST_GLOBA:
        case REQUEST_GLOBA_FOR_UPDATE:
        case DM_COMMAND_UPDATE_STUDY_STATUS:
        case DM_COMMAND_SEND_URGENT_FINDINGS:
        case DM_COMMAND_SEND_HOLD_STUDY:
        case DM_COMMAND_SEND_UNHOLD_STUDY:
        case DM_COMMAND_SEND_DISCORDANCE:
        case DM_COMMAND_SEND_DISCORDANCE_VIEWED:
        case DM_COMMAND_SEND_URGENT_FIND_VIEWED:
        case DM_COMMAND_REQUEST_DYNAMIC_GLOBA:
        // The same first-record message as on success, with 0 in place of 1; this is how the
        // requester tells the two apart.
        case 62: PostFirstRecord(*item, 0); break;
        case REQUEST_GLOBB:
        case DM_COMMAND_SAVE_USER_PREFERENCES:
        case DM_COMMAND_READ_USER_PREFERENCES:
        case DM_COMMAND_GET_UPDATE_MESSAGE:
        case DM_COMMAND_REQUEST_GLOBA_STUDY:
        case DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL: item->NotifyRequesters(); break;
        case REQUEST_IMAGE_REGULAR:
        case REQUEST_IMAGE_PS:
        case REQUEST_IMAGE_KEY: {
            // For a regular image no requester is told here. In all three image cases the cache
            // thread still gets the study's identity, in an object of its own.
            if (code != REQUEST_IMAGE_REGULAR)
                PostFailureMarkedRecords(*item);
            auto study = std::make_unique<CObjID>(item->GetStudyObjID());
            NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), 0, study);
            break;
        }
        case REQUEST_REPORT:
        case REQUEST_ORDER:
        case REQUEST_IMAGE_THUMBNAIL: PostFailureMarkedRecords(*item); break;
        case DICOMDIR_COPY_SERIES:
        case DICOMDIR_REMOVE_SERIES:
        case DM_COMMAND_DICOMDIR_IMPORT_SERIES:
            if (window != platform::WindowHandle::Null) {
                std::string series = item->SeriesUID;
                platform::SendMessage(window, RWM_FINISH_DICOMDIR_PROCESS_SERIES(),
                                      reinterpret_cast<platform::WPARAM>(&series), 0);
            }
            item->NotifyRequesters();
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PostProcessFailedRequest: %s", e.what());
    }
    return 0;
}

// Takes over the chain and returns its unfinished items in their old order under a new head, or
// null when every item was finished. Finished items are destroyed on the way. After an exception
// the result is null as well, and the items are not handed back.
std::unique_ptr<CDownloadItem> CDownloadThread::DropFinishedItems(std::unique_ptr<CDownloadItem> first)
{
    try {
        if (first == nullptr)
            return nullptr;
        // Copied now because the old head may itself be finished and destroyed in the loop.
        const std::string message = first->MessageText;
        std::vector<std::unique_ptr<CDownloadItem>> kept;
        std::unique_ptr<CDownloadItem> item = std::move(first);
        while (item != nullptr) {
            // The rest of the chain is detached before the item is kept or destroyed; otherwise
            // destroying a finished item would take its followers with it.
            std::unique_ptr<CDownloadItem> next = item->TakeNext();
            if (item->DoneMark != 1)
                kept.push_back(std::move(item));
            item = std::move(next);
        }
        if (kept.empty())
            return nullptr;
        const int count = static_cast<int>(kept.size());
        // Links from the back, so each item already owns its tail when it is moved into the one
        // before it. With A, B, C kept, B takes C and then A takes B; from the front, B would be
        // moved out before it could take C. The empty case has returned above, so size() - 1
        // cannot wrap around.
        for (std::size_t i = kept.size() - 1; i > 0; --i)
            kept[i - 1]->SetNext(std::move(kept[i]));
        std::unique_ptr<CDownloadItem> head = std::move(kept.front());
        head->MessageText = message;
        // The count is of what is left: a chain of 5 with 2 finished items gets 3.
        head->ChainLength = count;
        return head;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::DropFinishedItems: %s", e.what());
        return nullptr;
    }
}

// Deletes only the items chained behind `item`. The item itself stays with its owner, now without
// followers.
void CDownloadThread::DeleteItemList(CDownloadItem* item)
{
    try {
        if (item != nullptr)
            CDownloadItem::DeleteChain(item->TakeNext());
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::DeleteItemList: %s", e.what());
    }
}

// ---- requests answered from the local cache ------------------------------------------------------

int CDownloadThread::ProcessLocalGlobaSearch(CDownloadItem* item, CCacheManager* cacheManager)
{
    try {
        int found = 0;
        // A missing item or cache manager and a failed search all count as 0 found, whatever the
        // search wrote into `found`.
        if (item == nullptr || cacheManager == nullptr || !cacheManager->ProcessLocalGlobaSearch(*item, found))
            found = 0;
        if (item != nullptr && !item->NoEmptyResultNotice && found == 0)
            localNotice_ = "Search found 0 patients.";
        // Reported as OK even when the search failed, unlike the two methods below, which return 0
        // then. The user sees the empty result notice, which PostProcessSuccesfullRequest posts
        // and clears.
        return DOWNLOAD_STATUS_OK;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessLocalGlobaSearch: %s", e.what());
        return -2;
    }
}

int CDownloadThread::ProcessLocalDeleteGlobaPatient(CDownloadItem* item, CCacheManager* cacheManager)
{
    try {
        if (item == nullptr || cacheManager == nullptr)
            return 0;
        // A patient that could not be deleted gives 0, the same as a missing argument; -2 is kept
        // for exceptions.
        return cacheManager->DeleteGlobaPatient(item->GetPatientObjID()) ? DOWNLOAD_STATUS_OK : 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessLocalDeleteGlobaPatient: %s", e.what());
        return -2;
    }
}

int CDownloadThread::ProcessLocalGlobbSearch(CDownloadItem* item, CCacheManager* cacheManager)
{
    try {
        int restored = 0;
        if (item == nullptr || cacheManager == nullptr || !cacheManager->RestoreTempGlobbForItem(*item, restored))
            return 0;
        // The digest of a list restored from the cache is a text of its own: never a server's.
        unsigned char digest[GLOBAFile::kGlobbHashSize + 1] = {};
        // The count is padded to at least 8 digits, so 42 restored entries give "offline00000042".
        const std::string text = StrFormat("offline%.8d", restored);
        // Copies at most kGlobbHashSize characters and adds no terminator. The array is one byte
        // longer and filled with zeros, so the text stays terminated.
        text.copy(reinterpret_cast<char*>(digest), GLOBAFile::kGlobbHashSize);
        GLOBAFile globa;
        globa.UpdateGlobbMD5(item->MonitorIndex, item->GetStudyObjID(), digest);
        return DOWNLOAD_STATUS_OK;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessLocalGlobbSearch: %s", e.what());
        return -2;
    }
}
