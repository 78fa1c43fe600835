/*
 * Runs one background worker that takes download requests from a high-priority and a normal queue
 * and carries them out one chain at a time. Push files items and wakes the worker; ThreadRun pops
 * them, and RunOneItem sends each chain to the HTTP, local or DICOMDIR handler and then
 * post-processes the result. Requests whose file is already on disk are answered while being
 * popped, and a request equal to a queued or running one only adds its requesters to it. Failed
 * chains move to an error list. CreateLocks must succeed before Start, and the server settings
 * must be in place by then, because the worker reads them as it begins.
 */
#include "net/DownloadThread.h"

#include "cache/CacheManager.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"
#include "net/MsgBoxThread.h"
#include "net/VostInternetSession.h"
#include "platform/Tick.h"

#include <exception>
#include <vector>

using CUtilities::CVostCriticalSection;

namespace {

constexpr platform::UINT kRunMessage = platform::WM_USER + 1;

// These empty types only serve as template arguments, so that the series-list lock and the
// last-failed-study lock are two separate objects.
struct SeriesListLockTag {};
struct LastFailedStudyTag {};

std::string& LastFailedStudyText()
{
    // The string is allocated once and not deleted, so a thread still running while the process
    // shuts down cannot reach a destroyed object.
    static auto* text = new std::string;
    return *text;
}

// Codes whose push raises the monitor's pending counter (51, 52, 54 also by their extra count).
bool RaisesPendingCounters(int code)
{
    if (code == 2 || (code >= 4 && code <= 6) || (code >= 8 && code <= 12) || (code >= 14 && code <= 22))
        return false;
    if ((code >= 30 && code <= 32) || code == 40 || (code >= 56 && code <= 62))
        return false;
    return true;
}

bool HasExtraPendingCount(int code)
{
    // For these commands Push adds the first item's ExtraPendingCount to the number of items
    // queued: one item with an extra count of 5 is reported and counted as 6.
    return code == DICOMDIR_COPY_SERIES || code == DICOMDIR_REMOVE_SERIES || code == DM_COMMAND_DICOMDIR_IMPORT_SERIES;
}

// Holds a lock for the length of a scope, so early returns and exceptions release it too. A null
// lock is skipped, which lets the destructor and the counting methods run on an object whose locks
// were not created.
class ThreadLockGuard {
public:
    explicit ThreadLockGuard(CVostCriticalSection* lock) : lock_(lock)
    {
        if (lock_ != nullptr)
            lock_->Enter();
    }
    ~ThreadLockGuard()
    {
        if (lock_ != nullptr)
            lock_->Leave();
    }
    ThreadLockGuard(const ThreadLockGuard&) = delete;
    ThreadLockGuard& operator=(const ThreadLockGuard&) = delete;

private:
    CVostCriticalSection* lock_;
};

}  // namespace

platform::UINT RWM_INFORMATION_QUEUE_MESSAGE_MSG()
{
    // Registered on the first call and kept in a function-local static, whose initialisation C++
    // makes thread-safe; the functions below work the same way.
    static const platform::UINT id = platform::RegisterMessage("RWM_INFORMATION_QUEUE_MESSAGE_MSG");
    return id;
}
platform::UINT RWM_CRITICAL_QUEUE_ERROR_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_CRITICAL_QUEUE_ERROR_MSG");
    return id;
}
platform::UINT RWM_NETWORK_QUEUE_ERROR_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_NETWORK_QUEUE_ERROR_MSG");
    return id;
}
platform::UINT RWM_FINISH_NETWORK_QUEUE_ITEM()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_FINISH_NETWORK_QUEUE_ITEM");
    return id;
}
platform::UINT RWM_START_DICOMDIR_PROCESS_SERIES()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_START_DICOMDIR_PROCESS_SERIES");
    return id;
}
platform::UINT RWM_FINISH_DICOMDIR_PROCESS_SERIES()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_FINISH_DICOMDIR_PROCESS_SERIES");
    return id;
}
platform::UINT RWM_LOAD_PATIENT_LIST_MULT_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MULT_MSG");
    return id;
}
platform::UINT RWM_RELOAD_PATIENT_LIST_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_RELOAD_PATIENT_LIST_MSG");
    return id;
}
platform::UINT RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG");
    return id;
}

CVostCriticalSection& SeriesListRequestLock()
{
    // Shared by the whole process, not by one thread object: RunOneItem holds it while a
    // REQUEST_GLOBB item runs and is post-processed, so two workers do not run such requests at
    // the same time.
    return CUtilities::ProcessLifetimeLock<SeriesListLockTag>();
}

std::string GetLastFailedStudy()
{
    // The guard lives until the returned copy has been made, so a concurrent SetLastFailedStudy
    // cannot change the text halfway through.
    ThreadLockGuard guard(&CUtilities::ProcessLifetimeLock<LastFailedStudyTag>());
    return LastFailedStudyText();
}

void SetLastFailedStudy(const std::string& studyUID)
{
    ThreadLockGuard guard(&CUtilities::ProcessLifetimeLock<LastFailedStudyTag>());
    LastFailedStudyText() = studyUID;
}

// ---- construction and control ------------------------------------------------------------------

CDownloadThread::CDownloadThread(int threadKind)
    : threadKind_(threadKind), worker_(threadKind == THREAD_TYPE_DICOMDIR        ? "dicomdir download"
                                       : threadKind == THREAD_TYPE_IMAGE_REGULAR ? "image download"
                                                                                 : "command download")
{
    // The whole run loop executes inside this one message handler, so the worker's own message
    // loop gets control back only when ThreadRun returns. The message box thread is started before
    // the loop and ended after it, also when an exception is caught. In that case exitCode_ keeps
    // the initial -1.
    worker_.OnMessage(kRunMessage, [this](platform::WPARAM, platform::LPARAM) {
        int result = -1;
        StartMessageBoxThread();
        try {
            result = ThreadRun();
        } catch (const std::exception& e) {
            VQ_LOG(LOG_ERROR, "Exception in ThreadFunc\n");
            static_cast<void>(e);
        }
        EndMessageBoxThread();
        exitCode_ = result;
        worker_.PostQuitMessage(0);
    });
}

CDownloadThread::~CDownloadThread()
{
    // Stop comes first because it sets the flag the loop tests, interrupts the session and ends an
    // idle wait; without it the join below could use up its five seconds on a worker that is just
    // waiting.
    Stop();
    worker_.StopAndJoin(std::chrono::milliseconds(5000));
    try {
        std::list<std::unique_ptr<CDownloadItem>> errors;
        {
            ThreadLockGuard guard(errorLock_.get());
            // Swapping the list out keeps the lock short: the chains are deleted after it is
            // released.
            errors.swap(errors_);
        }
        for (auto& chain : errors)
            DeleteQueuedChain(std::move(chain));
        for (QueueState* q : {&high_, &normal_}) {
            ThreadLockGuard guard(q->lock.get());
            for (auto& item : q->items)
                DeleteQueuedChain(std::move(item));
            q->items.clear();
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::~CDownloadThread: %s", e.what());
    }
}

bool CDownloadThread::CreateLocks()
{
    try {
        // A repeated call succeeds without replacing the locks, which other threads may already be
        // holding.
        if (locksCreated_)
            return true;
        normal_.lock = std::make_unique<CVostCriticalSection>();
        high_.lock = std::make_unique<CVostCriticalSection>();
        errorLock_ = std::make_unique<CVostCriticalSection>();
        currentLock_ = std::make_unique<CVostCriticalSection>();
        activityLock_ = std::make_unique<CVostCriticalSection>();
        // Set last, so the flag is true only when all five locks exist. If an allocation throws,
        // the handler drops the ones already made, Start keeps refusing, and CreateLocks can be
        // called again.
        locksCreated_ = true;
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::CreateLocks: %s", e.what());
        normal_.lock.reset();
        high_.lock.reset();
        errorLock_.reset();
        currentLock_.reset();
        activityLock_.reset();
        return false;
    }
}

bool CDownloadThread::Start()
{
    if (!locksCreated_)
        return false;
    if (!worker_.Start())
        return false;
    // The started thread does no work until this message arrives and its handler enters ThreadRun.
    return worker_.PostThreadMessage(kRunMessage);
}

bool CDownloadThread::Join(std::chrono::milliseconds timeout)
{
    return worker_.Join(timeout);
}

bool CDownloadThread::HasEnded() const
{
    return worker_.HasEnded() || !worker_.IsRunning();
}

void CDownloadThread::Stop()
{
    // The flag is set before the session is touched, so the loop ends at its next test even when
    // no session exists yet. The session is then stopped under sessionLock_, which keeps Cleanup
    // from taking it away in the middle.
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(sessionLock_);
        if (session_ != nullptr) {
            session_->m_bStop = true;
            session_->Cleanup();
        }
    }
    // Ends the wait of an idle worker at once instead of after kIdleWait.
    wake_.Set();
}

// Ends one request and leaves the worker running, unlike Stop. ThreadRun copies a kept request
// into the new session's cancel flag, and clears both flags when it finds the two queues empty.
void CDownloadThread::StopRequest()
{
    std::lock_guard<std::mutex> lock(sessionLock_);
    // Before the thread has its session the stop waits for it: it ends the first request.
    if (session_ != nullptr)
        session_->m_bCancel = true;
    else
        pendingStopRequest_ = true;
}

void CDownloadThread::CancelRequest()
{
    std::lock_guard<std::mutex> lock(sessionLock_);
    if (session_ != nullptr)
        session_->Cleanup();
}

CVostInternetSession* CDownloadThread::Session()
{
    std::lock_guard<std::mutex> lock(sessionLock_);
    // The session stays owned by session_, and the lock is released on return, so the pointer is
    // good only until Cleanup takes the session out.
    return session_.get();
}

void CDownloadThread::SetMessageBoxServer(const CDownloadItem* item)
{
    if (threadKind_ == THREAD_TYPE_DICOMDIR ||
        (m_nServerType != DOWNLOAD_SERVER_HTTP && m_nServerType != DOWNLOAD_SERVER_JSON))
        return;
    // The item's own server nickname is shown when it has one, otherwise the thread's. msgBox_ is
    // null when the message box thread could not be started, and requests then run without it.
    if (msgBox_ != nullptr)
        msgBox_->PostShowText(item != nullptr && !item->ServerNickname.empty() ? item->ServerNickname
                                                                               : m_strServerNickname);
}

void CDownloadThread::WakeMessageBoxThread()
{
    if (threadKind_ == THREAD_TYPE_DICOMDIR ||
        (m_nServerType != DOWNLOAD_SERVER_HTTP && m_nServerType != DOWNLOAD_SERVER_JSON))
        return;
    if (msgBox_ != nullptr)
        msgBox_->PostClose();
}

void CDownloadThread::StartMessageBoxThread()
{
    if (threadKind_ == THREAD_TYPE_DICOMDIR ||
        (m_nServerType != DOWNLOAD_SERVER_HTTP && m_nServerType != DOWNLOAD_SERVER_JSON))
        return;
    try {
        auto msgBox = std::make_unique<CMsgBoxThread>(this);
        // Kept only if it really started; otherwise msgBox_ stays null and the other message box
        // methods do nothing.
        if (msgBox->Start())
            msgBox_ = std::move(msgBox);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::StartMessageBoxThread: %s", e.what());
    }
}

void CDownloadThread::EndMessageBoxThread()
{
    if (msgBox_ != nullptr)
        msgBox_->Quit();
    msgBox_.reset();
}

// Adds both queues and the running request. A running chain counts as one, however many items it
// links. The locks are taken one after another and not nested, because code that needs both takes
// currentLock_ before a queue lock, and nesting them the other way round here could deadlock.
int CDownloadThread::GetQueuedCount()
{
    try {
        int count = 0;
        {
            ThreadLockGuard guard(normal_.lock.get());
            count += static_cast<int>(normal_.items.size());
        }
        {
            ThreadLockGuard guard(high_.lock.get());
            count += static_cast<int>(high_.items.size());
        }
        {
            ThreadLockGuard guard(currentLock_.get());
            if (current_ != nullptr)
                ++count;
        }
        return count;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetQueuedCount: %s", e.what());
        return 0;
    }
}

void CDownloadThread::GetLastActivityTimes(std::uint32_t& lastSuccess, std::uint32_t& lastFailure)
{
    // Both results are ticks, and 0 means either nothing recorded since the run began or a tick
    // from before the wrap. For example, a stored 4294960000 read when the counter is back at 5000
    // is greater than now and is reported as 0.
    const std::uint32_t now = platform::GetTickCount();
    ThreadLockGuard guard(activityLock_.get());
    // A tick from before a wrap of the counter reads as "long ago".
    lastSuccess = lastSuccessTick_ > now ? 0 : lastSuccessTick_;
    lastFailure = lastFailureTick_ > now ? 0 : lastFailureTick_;
}

void CDownloadThread::SetActivityTick(bool success)
{
    const std::uint32_t now = platform::GetTickCount();
    ThreadLockGuard guard(activityLock_.get());
    (success ? lastSuccessTick_ : lastFailureTick_) = now;
}

int CDownloadThread::ProcessNoOpCommand(CDownloadItem* item)
{
    static_cast<void>(item);
    return DOWNLOAD_STATUS_OK;
}

bool CDownloadThread::CreateDicomDirSession()
{
    // The session is created on first use and then reused. The mutex makes sure that the worker
    // and a caller of UpdateCDExportData cannot both create one.
    std::lock_guard<std::mutex> lock(dicomDirLock_);
    if (dicomDirSession_ == nullptr) {
        dicomDirSession_ =
            CreateDicomDirSessionObject({m_strSpoolRoot, m_strDatabaseFile, m_strImageDirectory, m_strUserName});
    }
    return dicomDirSession_ != nullptr;
}

bool CDownloadThread::UpdateCDExportData(CDataFromINI::CExportToCDData settings, bool atLogin)
{
    try {
        // Must run before the lock below is taken: it locks the same dicomDirLock_, and a
        // std::mutex cannot be locked twice by one thread. The method returns true on every path,
        // so the result does not tell whether the settings were applied.
        if (!CreateDicomDirSession())
            return true;
        std::lock_guard<std::mutex> lock(dicomDirLock_);
        dicomDirSession_->UpdateExportSettings(settings, atLogin);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::UpdateCDExportData: %s", e.what());
    }
    return true;
}

std::string CDownloadThread::GetMediaKey()
{
    std::lock_guard<std::mutex> lock(dicomDirLock_);
    // Does not create a session: until something else has done so, the key is empty.
    return dicomDirSession_ != nullptr ? dicomDirSession_->GetMediaKey() : std::string();
}

// Gives the largest number of images one request may carry. With m_nImagesPerRequest at 8, an
// image thread gets 8 for an HTTP server that is not using GET and for DICOM or offline servers,
// but 1 for GET and for other server types. A setting of 0 or less counts as 1, and threads of
// another kind do not chain at all.
int CDownloadThread::ChainLimit() const
{
    const int perRequest = m_nImagesPerRequest < 1 ? 1 : m_nImagesPerRequest;
    if (threadKind_ != THREAD_TYPE_IMAGE_REGULAR)
        return 1;
    if (m_nServerType == DOWNLOAD_SERVER_HTTP)
        return m_strHttpVerb == "GET" ? 1 : perRequest;
    if (m_nServerType == DOWNLOAD_SERVER_DICOM || m_nServerType == DOWNLOAD_SERVER_OFFLINE)
        return perRequest;
    return 1;
}

bool CDownloadThread::IsLocalItem(const CDownloadItem& item)
{
    // Tested first because it overrides the rules below: a REQUEST_GLOBA_FOR_UPDATE item with
    // LocalSearch set would otherwise count as local through the last line. RunOneItem uses the
    // answer to pick the handler and to keep local work out of the activity times.
    if ((item.CommandCode == REQUEST_GLOBA_FOR_UPDATE && item.LocalSearch) || item.QueueErrorsOnly)
        return false;
    const int code = item.CommandCode;
    if (code == DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL || code == SET_POWER_MODE_STATUS || code == GET_POWER_MODE_STATUS)
        return true;
    return item.OriginText == "RestoredFromLocalCache" || item.LocalSearch;
}

// ---- queues ------------------------------------------------------------------------------------

std::string CDownloadThread::RequestKey(const CDownloadItem& item)
{
    // Built from the same four fields that IsSameRequestChain compares; the two must change
    // together, or IsDuplicate would miss equal requests. The separator keeps neighbouring fields
    // apart: without it, text "a1" with monitor 2 and text "a" with monitor 12 would both begin
    // "a12".
    std::string key = item.RequestText;
    key += '\x1f';
    key += std::to_string(item.MonitorIndex);
    key += '\x1f';
    key += item.ServerNickname;
    key += '\x1f';
    key += item.facility.GetKey();
    return key;
}

void CDownloadThread::IndexAdd(QueueState& q, const CDownloadItem& item)
{
    // Counts equal requests rather than marking them present, since the same request can be queued
    // more than once. The key is computed again on removal, so none of its fields may change while
    // the item is in the queue.
    ++q.requestIndex[RequestKey(item)];
}

void CDownloadThread::IndexRemove(QueueState& q, const CDownloadItem& item)
{
    const auto found = q.requestIndex.find(RequestKey(item));
    // The entry goes when its count reaches zero, so a key found in the index means that at least
    // one such item is still queued.
    if (found != q.requestIndex.end() && --found->second <= 0)
        q.requestIndex.erase(found);
}

// Undoes the two records Push makes for an item. It must be called once for an item taken out,
// with the queue's lock held, as both pop methods do.
void CDownloadThread::Uncount(QueueState& q, const CDownloadItem& item)
{
    UpdateStudyQueueMap(q.studies, &item, -1);
    IndexRemove(q, item);
}

void CDownloadThread::UpdateStudyQueue(int queue, const CDownloadItem* item, int delta)
{
    QueueState& q = queue == 1 ? high_ : normal_;
    ThreadLockGuard guard(q.lock.get());
    UpdateStudyQueueMap(q.studies, item, delta);
}

bool CDownloadThread::IsSameRequestChain(const CDownloadItem* a, const CDownloadItem* b)
{
    // Compares the chains item by item and in order. They match only if both end together, so a
    // single request does not equal a chain that starts with the same request.
    while (a != nullptr && b != nullptr) {
        if (a->RequestText != b->RequestText || a->MonitorIndex != b->MonitorIndex ||
            a->ServerNickname != b->ServerNickname || a->facility.GetKey() != b->facility.GetKey())
            return false;
        a = a->GetNext();
        b = b->GetNext();
    }
    return a == nullptr && b == nullptr;
}

// Returns true when an equal request is running or queued; the item has then been consumed and its
// requesters handed over. On false the caller still owns the item and can push it. Only single
// items are tested: a chain is reported as no duplicate.
bool CDownloadThread::IsDuplicate(std::unique_ptr<CDownloadItem>& item, int queue, bool moveToHead)
{
    try {
        if (item == nullptr || item->GetNext() != nullptr)
            return false;
        // Held across both tests (the running item, then the queue; the order of every holder of
        // both): the worker takes an item from its queue and makes it the running one under it.
        ThreadLockGuard currentGuard(currentLock_.get());
        if (current_ != nullptr && acceptingDuplicates_ && IsSameRequestChain(current_, item.get())) {
            VQ_LOG(LOG_TRACE, "Item is a dupliacte, cmd = %i", item->CommandCode);
            // The running item's records are the worker's while it runs: they join it after.
            for (DownloadNotifyRecord& record : item->Requesters)
                mergedRequesters_.push_back(std::move(record));
            item.reset();
            return true;
        }
        QueueState& q = QueueOf(queue);
        ThreadLockGuard guard(q.lock.get());
        const std::string key = RequestKey(*item);
        // The index settles the common case without walking the queue. The walk below is needed
        // only to find the item that takes over the requesters.
        if (q.requestIndex.find(key) == q.requestIndex.end())
            return false;
        for (auto it = q.items.begin(); it != q.items.end(); ++it) {
            if (*it == nullptr)
                break;
            if (!IsSameRequestChain(it->get(), item.get()))
                continue;
            VQ_LOG(LOG_TRACE, "Item is a dupliacte, cmd = %i", item->CommandCode);
            (*it)->ChainRequesters(std::move(item->Requesters));
            // Splicing relinks the list node, so the queued item itself stays at its address and
            // keeps its index and study counts.
            if (moveToHead && it != q.items.begin())
                q.items.splice(q.items.begin(), q.items, it);
            item.reset();
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::IsDuplicate: %s", e.what());
        return false;
    }
}

// Returns 0 when the chain was dealt with and 1 for a null chain or an exception. Either way the
// chain is consumed. The count receives the number queued plus any extra count, and stays 0 for an
// update request that was dropped.
int CDownloadThread::Push(std::unique_ptr<CDownloadItem> chain, int queue, bool atHead, int* count)
{
    if (count != nullptr)
        *count = 0;
    if (chain == nullptr)
        return 1;
    try {
        // Read now because the chain is moved away below. The first item's code, monitor and study
        // are used for counting the whole chain, so one chain should not mix them.
        const int code = chain->CommandCode;
        const int monitor = chain->MonitorIndex;
        const int extra = chain->ExtraPendingCount;
        const std::string studyKey = chain->GetStudyObjID().GetKey();
        if (code == DM_COMMAND_GET_UPDATE_MESSAGE || code == DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL) {
            ThreadLockGuard guard(currentLock_.get());
            // An update request of the same kind is already running, so another would add nothing;
            // it is dropped and still reported as success.
            if (current_ != nullptr && current_->CommandCode == code) {
                CDownloadItem::DeleteChain(std::move(chain));
                return 0;
            }
        }
        int queued = 0;
        {
            QueueState& q = QueueOf(queue);
            ThreadLockGuard guard(q.lock.get());
            std::unique_ptr<CDownloadItem> item = std::move(chain);
            // Queues hold single items, so the chain is taken apart here and GetNextDownloadItems
            // links items again to suit the server. At the head each item goes in front of the one
            // before it: A, B, C is queued as C, B, A.
            while (item != nullptr) {
                std::unique_ptr<CDownloadItem> next = item->TakeNext();
                UpdateStudyQueueMap(q.studies, item.get(), +1);
                IndexAdd(q, *item);
                if (atHead)
                    q.items.push_front(std::move(item));
                else
                    q.items.push_back(std::move(item));
                ++queued;
                item = std::move(next);
            }
        }
        if (HasExtraPendingCount(code))
            queued += extra;
        if (count != nullptr)
            *count = queued;
        if (RaisesPendingCounters(code)) {
            AddMonitorCounter(monitor, queued);
            if (code == REQUEST_IMAGE_REGULAR)
                AddStudyImagesWaiting(studyKey, queued);
        }
        // Set after the items are in the queue, so a worker woken by it finds them.
        wake_.Set();
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::Push: %s", e.what());
        return 1;
    }
}

bool CDownloadThread::CheckLocalFile(const CDownloadItem* item)
{
    try {
        // An item without a local file name cannot be on disk. An exception also gives false, so
        // the image is then requested instead of being reported as present.
        if (item == nullptr || item->LocalFileName.empty())
            return false;
        bool found = false;
        AImage::CheckLocalFileName(item->LocalFileName, 1, found, item->OriginText == "RestoredFromLocalCache");
        return found;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::CheckLocalFile: %s", e.what());
        return false;
    }
}

bool CDownloadThread::CheckChildrenForDups(const CDownloadItem* first, const CDownloadItem* item)
{
    if (item == nullptr || item->CommandCode != REQUEST_IMAGE_REGULAR)
        return false;
    for (const CDownloadItem* other = first; other != nullptr; other = other->GetNext()) {
        // The monitor is part of the test because pending counts are kept per monitor; the same
        // image wanted on another monitor is not a duplicate here.
        if (other->CommandCode == REQUEST_IMAGE_REGULAR && other->SeriesUID == item->SeriesUID &&
            other->ImageFilename == item->ImageFilename && other->MonitorIndex == item->MonitorIndex)
            return true;
    }
    return false;
}

void CDownloadThread::AnswerFromCache(CDownloadItem& item, bool countCached)
{
    // Only what the push counted is taken back.
    if (RaisesPendingCounters(item.CommandCode))
        DecreaseMonitorCounter(item.MonitorIndex, 1);
    if (item.CommandCode == REQUEST_IMAGE_REGULAR) {
        const std::string studyKey = item.GetStudyObjID().GetKey();
        if (countCached)
            AddStudyCachedImages(studyKey, 1);
        SubtractStudyImagesWaiting(studyKey, 1);
    }
    // Every requester hears of it, whatever was asked: a batch waits for each of its requests.
    item.DoneMark = 1;
    item.NotifyRequesters();
}

// Returns null for an empty queue and also when the item was answered from the cache; ThreadRun
// treats both alike and looks at the queues again. High-priority items are not chained, so
// ChainLength is 1.
std::unique_ptr<CDownloadItem> CDownloadThread::GetNextHiPriorityDownloadItem()
{
    try {
        ThreadLockGuard guard(high_.lock.get());
        if (high_.items.empty())
            return nullptr;
        std::unique_ptr<CDownloadItem> item = std::move(high_.items.front());
        high_.items.pop_front();
        if (item == nullptr)
            return nullptr;
        Uncount(high_, *item);
        item->ChainLength = 1;
        if (!item->AlreadyCached && !CheckLocalFile(item.get()))
            return item;
        AnswerFromCache(*item, true);
        return nullptr;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetNextHiPriorityDownloadItem: %s", e.what());
        return nullptr;
    }
}

// Takes the first normal item and links following images of the same series and monitor to it, up
// to maxChain items. Items already on disk or already in the chain are dropped on the way and do
// not use up the limit. With a limit of 4 and a queue of A1, A2, A2, A3 (on disk), A4, B1, the
// chain is A1, A2, A4 with ChainLength 3, and B1 of another series stays at the front.
std::unique_ptr<CDownloadItem> CDownloadThread::GetNextDownloadItems(int maxChain)
{
    try {
        ThreadLockGuard guard(normal_.lock.get());
        if (normal_.items.empty())
            return nullptr;
        std::unique_ptr<CDownloadItem> first = std::move(normal_.items.front());
        normal_.items.pop_front();
        if (first == nullptr)
            return nullptr;
        Uncount(normal_, *first);
        first->ChainLength = 1;
        if (first->AlreadyCached || CheckLocalFile(first.get())) {
            AnswerFromCache(*first, true);
            return nullptr;
        }
        CDownloadItem* last = first.get();
        int linked = 0;
        while (1 + linked < maxChain && !normal_.items.empty()) {
            CDownloadItem* candidate = normal_.items.front().get();
            if (candidate == nullptr)
                break;
            const bool present = CheckLocalFile(candidate);
            // A file on disk takes precedence over a duplicate: a present image is answered now
            // instead of waiting for the chain.
            const bool duplicate = !present && CheckChildrenForDups(first.get(), candidate);
            if (candidate->AlreadyCached || present || duplicate) {
                std::unique_ptr<CDownloadItem> dropped = std::move(normal_.items.front());
                normal_.items.pop_front();
                Uncount(normal_, *dropped);
                if (duplicate) {
                    // The chain answers it: its requesters join the equal item of the chain.
                    for (CDownloadItem* other = first.get(); other != nullptr; other = other->GetNext()) {
                        // The monitor need not be compared: linked items have the first item's
                        // monitor, and CheckChildrenForDups has already matched it.
                        if (other->ImageFilename == dropped->ImageFilename && other->SeriesUID == dropped->SeriesUID) {
                            other->ChainRequesters(std::move(dropped->Requesters));
                            break;
                        }
                    }
                    // Push counted this item, but it will not run on its own, so its share is
                    // taken back. Its requesters are not told yet; they hear when the chain's item
                    // is done.
                    DecreaseMonitorCounter(dropped->MonitorIndex, 1);
                    SubtractStudyImagesWaiting(dropped->GetStudyObjID().GetKey(), 1);
                } else {
                    // Only a file really found adds to the study's cached images; an item merely
                    // marked AlreadyCached does not.
                    AnswerFromCache(*dropped, present);
                }
                continue;
            }
            if (first->CommandCode == REQUEST_IMAGE_REGULAR && candidate->CommandCode == REQUEST_IMAGE_REGULAR &&
                first->SeriesUID == candidate->SeriesUID && first->MonitorIndex == candidate->MonitorIndex) {
                std::unique_ptr<CDownloadItem> taken = std::move(normal_.items.front());
                normal_.items.pop_front();
                Uncount(normal_, *taken);
                // The pointer is saved before ownership moves into the chain. Appending at the
                // last item keeps the queue's order without walking the chain each time.
                CDownloadItem* raw = taken.get();
                last->SetNext(std::move(taken));
                last = raw;
                ++linked;
                continue;
            }
            // The first item that does not fit ends the chain, even if matching images stand
            // behind it, so queue order is kept.
            break;
        }
        first->ChainLength += linked;
        return first;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetNextDownloadItems: %s", e.what());
        return nullptr;
    }
}

// ---- the run loop ------------------------------------------------------------------------------

int CDownloadThread::ThreadRun()
{
    // Declared outside the try block because the session holds a plain pointer to it: it has to
    // outlive the session, also when an exception ends the loop.
    std::unique_ptr<CCacheManager> cacheManager;
    try {
        {
            ThreadLockGuard guard(activityLock_.get());
            lastSuccessTick_ = 0;
            lastFailureTick_ = 0;
        }
        cacheManager = std::make_unique<CCacheManager>();
        cacheManager->SetImageFilesPath(m_strImageDirectory);
        cacheManager->AddUser(m_strUserName);
        if (m_nServerType == DOWNLOAD_SERVER_HTTP) {
            auto session = std::make_unique<CVostInternetSession>();
            session->m_strSpoolRoot = m_strSpoolRoot;
            session->m_strImageDirectory = m_strImageDirectory;
            session->m_strThirdPath = m_strDatabaseFile;
            session->m_sServerPath = m_strServletPath;
            session->m_pCacheManager = cacheManager.get();
            session->m_strTempFolder = m_strTempFolder;
            session->m_bStop = stop_.load();
            // StopRequest takes the same lock, so a stop arriving now either sets
            // pendingStopRequest_ before it is copied or finds the session in place.
            std::lock_guard<std::mutex> lock(sessionLock_);
            session->m_bCancel = pendingStopRequest_;
            pendingStopRequest_ = false;
            session_ = std::move(session);
        }
        if (!CreateDicomDirSession()) {
            VQ_LOG(LOG_ERROR, "CDownloadThread::ThreadRun() - Unable to create CVostDicomDirSession instance");
            Cleanup();
            return -1;
        }
        while (!stop_ && !worker_.CancelRequested()) {
            bool fromHigh = false;
            bool fromNormal = false;
            {
                ThreadLockGuard guard(high_.lock.get());
                // The high queue is looked at first on each round, so normal items are taken only
                // while it is empty. A normal chain that is already running is not interrupted by
                // this.
                fromHigh = !high_.items.empty();
            }
            if (!fromHigh) {
                ThreadLockGuard guard(normal_.lock.get());
                fromNormal = !normal_.items.empty();
            }
            if (!fromHigh && !fromNormal) {
                // A stop-request kept while nothing waits to start was meant for no request: it
                // must not end the next one. (A push and its stop coming meanwhile find the
                // queue filled, or the session lock held, and are kept.)
                {
                    std::lock_guard<std::mutex> lock(sessionLock_);
                    bool empty = true;
                    {
                        ThreadLockGuard guard(high_.lock.get());
                        empty = high_.items.empty();
                    }
                    if (empty) {
                        ThreadLockGuard guard(normal_.lock.get());
                        empty = normal_.items.empty();
                    }
                    if (empty) {
                        pendingStopRequest_ = false;
                        if (session_ != nullptr)
                            session_->m_bCancel = false;
                    }
                }
                // Push and Stop end the wait early. The time limit makes the loop test its
                // conditions again even when nobody sets the event.
                wake_.Wait(kIdleWait);
                continue;
            }
            if (stop_)
                break;
            std::unique_ptr<CDownloadItem> item;
            {
                // Taken from its queue and made the running item in one step, so that a
                // duplicate test (which holds this lock across both) finds it in one of them.
                ThreadLockGuard guard(currentLock_.get());
                item = fromHigh ? GetNextHiPriorityDownloadItem() : GetNextDownloadItems(ChainLimit());
                if (item != nullptr) {
                    current_ = item.get();
                    acceptingDuplicates_ = true;
                }
            }
            // The queue may have been emptied since it was checked, or the item was answered from
            // the cache; both simply lead to another round.
            if (item == nullptr)
                continue;
            RunOneItem(std::move(item), cacheManager.get());
        }
        // Destroys the session before the cache manager it points to. Other server types have no
        // session to clean up.
        if (m_nServerType == DOWNLOAD_SERVER_HTTP)
            Cleanup();
        cacheManager.reset();
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in ThreadRun\n");
        static_cast<void>(e);
        Cleanup();
        cacheManager.reset();
        return -1;
    }
}

// Runs one chain to its end and decides what becomes of it. A failed chain goes through
// DropFinishedItems, and what remains goes to the error list; other chains are deleted. If
// current_ no longer points to the chain afterwards, it was forgotten while it ran, so it is not
// kept even when it failed.
void CDownloadThread::RunOneItem(std::unique_ptr<CDownloadItem> item, CCacheManager* cacheManager)
{
    CDownloadItem* raw = item.get();
    {
        ThreadLockGuard guard(currentLock_.get());
        current_ = raw;
        acceptingDuplicates_ = true;
    }
    const bool seriesList = raw->CommandCode == REQUEST_GLOBB;
    // Entered before the try block and left after it, so an exception caught in between does not
    // leave other workers waiting on it.
    if (seriesList)
        SeriesListRequestLock().Enter();
    bool failed = false;
    try {
        const bool local = IsLocalItem(*raw);
        SetMessageBoxServer(raw);
        int result = 0;
        if (threadKind_ == THREAD_TYPE_DICOMDIR)
            result = ProcessDicomDirCommand(raw);
        else if (m_nServerType == DOWNLOAD_SERVER_OFFLINE || local)
            result = ProcessLocalServerCommand(raw, cacheManager);
        else if (m_nServerType == DOWNLOAD_SERVER_HTTP)
            result = ProcessHTTPServerCommand(raw);
        else
            result = -5;
        WakeMessageBoxThread();
        // Done before post-processing, so requesters that joined during the run are on the item
        // when it is reported. From here a new equal request is no longer merged and has to be
        // queued on its own.
        TakeMergedRequesters(*raw);
        // DOWNLOAD_STATUS_NOTHING_TO_REPORT skips post-processing and the activity times and does
        // not count as a failure, so the item is deleted at the end.
        if (result != DOWNLOAD_STATUS_NOTHING_TO_REPORT) {
            if (result == DOWNLOAD_STATUS_OK) {
                PostProcessSuccesfullRequest(result, cacheManager, raw);
            } else {
                // Set before the call, so the chain is still kept for a retry if post-processing
                // throws.
                failed = true;
                PostProcessFailedRequest(result, cacheManager, raw);
            }
            if (m_nServerType != DOWNLOAD_SERVER_OFFLINE && !local)
                SetActivityTick(result == DOWNLOAD_STATUS_OK);
        }
    } catch (const std::exception& e) {
        WakeMessageBoxThread();
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ThreadRun(): %s", e.what());
    }
    if (seriesList)
        SeriesListRequestLock().Leave();
    bool forgotten = false;
    {
        ThreadLockGuard guard(currentLock_.get());
        forgotten = current_ != raw;
        current_ = nullptr;
        acceptingDuplicates_ = false;
    }
    if (forgotten) {
        // A pop's stop that came after the request's last look at it was meant for this one.
        std::lock_guard<std::mutex> lock(sessionLock_);
        pendingStopRequest_ = false;
        if (session_ != nullptr)
            session_->m_bCancel = false;
    }
    // Usually finds nothing, since the call after the request already stopped merging. It matters
    // when an exception skipped that call, as the joined requesters would otherwise be left over
    // for the next item.
    TakeMergedRequesters(*raw);
    // A chain the user removed while it ran is not kept for a retry.
    if (failed && !forgotten) {
        // Null when nothing remains to be retried. Otherwise the rest becomes one entry at the
        // front of the error list, newest first.
        std::unique_ptr<CDownloadItem> rest = DropFinishedItems(std::move(item));
        if (rest != nullptr) {
            ThreadLockGuard guard(errorLock_.get());
            errors_.push_front(std::move(rest));
        }
        return;
    }
    if (failed)
        item->ReleaseGlobbItems();
    DeleteItemList(raw);
    item.reset();
}

// Closes the running item to new duplicates and collects those that joined, in one step under
// currentLock_. After the swap the records belong to the worker alone, so they are attached or
// notified without the lock.
void CDownloadThread::TakeMergedRequesters(CDownloadItem& item)
{
    std::vector<DownloadNotifyRecord> merged;
    {
        ThreadLockGuard guard(currentLock_.get());
        acceptingDuplicates_ = false;
        merged.swap(mergedRequesters_);
    }
    if (merged.empty())
        return;
    if (item.CommandCode == REQUEST_IMAGE_REGULAR && item.DoneMark == 1) {
        // The image was stored and its requesters told already: these are told now.
        CDownloadItem answered(item.CommandCode);
        answered.ChainRequesters(std::move(merged));
        answered.NotifyRequesters();
        return;
    }
    item.ChainRequesters(std::move(merged));
}

bool CDownloadThread::Cleanup()
{
    try {
        std::unique_ptr<CVostInternetSession> session;
        {
            std::lock_guard<std::mutex> lock(sessionLock_);
            // Once moved out, Stop, StopRequest and CancelRequest see no session. It is destroyed
            // after the lock is released, so they need not wait for its teardown.
            session = std::move(session_);
        }
        session.reset();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception %s in CDownloadThread::Cleanup\n", e.what());
    }
    // False means that the thread is stopping.
    return !stop_;
}

// ---- execution ---------------------------------------------------------------------------------

int CDownloadThread::ProcessHTTPServerCommand(CDownloadItem* item)
{
    try {
        CVostInternetSession* session = Session();
        if (session == nullptr || item == nullptr)
            return -2;
        session->m_nMonitorIndex = item->MonitorIndex;
        if (!item->OutputFileName.empty())
            session->m_strJpegFileName = item->OutputFileName;
        // ChainLimit tests the same verb, so on an image thread a GET carries a single image,
        // while the POST below may carry a whole chain.
        if (m_strHttpVerb == "GET")
            return session->GetVostFileByGet("VostQuil", m_strHost, m_strServerNickname, m_nPort, item->RequestText,
                                             m_strUserName, m_strPassword, m_bUseHttps, false, item);
        return session->GetVostFileByPost("VostQuil", m_strHost, m_strServerNickname, m_nPort, item->RequestText,
                                          m_strUserName, m_strPassword, m_bUseHttps, false, item);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessHTTPServerCommand: %s", e.what());
        return -2;
    }
}

int CDownloadThread::ProcessLocalServerCommand(CDownloadItem* item, CCacheManager* cacheManager)
{
    try {
        if (item == nullptr)
            return -2;
        switch (item->CommandCode) {
        case REQUEST_GLOBA: {
            {
                // The rows and the duplicate test read the running item's nickname.
                ThreadLockGuard guard(currentLock_.get());
                item->ServerNickname = m_strServerNickname;
            }
            return ProcessLocalGlobaSearch(item, cacheManager);
        }
        case REQUEST_GLOBA_FOR_UPDATE: {
            // The patient's local rows are searched again only after the delete step succeeded;
            // otherwise its error code is returned and the search is skipped.
            const int result = ProcessLocalDeleteGlobaPatient(item, cacheManager);
            return result == DOWNLOAD_STATUS_OK ? ProcessLocalGlobaSearch(item, cacheManager) : result;
        }
        case REQUEST_GLOBB: return ProcessLocalGlobbSearch(item, cacheManager);
        // Codes without a local handler end as -6, which RunOneItem handles like other failures.
        default: return -6;
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessLocalServerCommand: %s", e.what());
        return -2;
    }
}

int CDownloadThread::ProcessDicomDirCommand(CDownloadItem* item)
{
    try {
        if (item == nullptr)
            return -2;
        const platform::WindowHandle window =
            item->Requesters.empty() ? platform::WindowHandle::Null : item->Requesters.front().window;
        if (window != platform::WindowHandle::Null) {
            std::string series = item->SeriesUID;
            // The message carries the address of a local string. That works because SendMessage
            // returns only after the window has handled it; a posted message would find the string
            // gone. The window must copy the text if it needs it later.
            platform::SendMessage(window, RWM_START_DICOMDIR_PROCESS_SERIES(),
                                  reinterpret_cast<platform::WPARAM>(&series), 0);
        }
        if (!CreateDicomDirSession())
            return -2;
        CVostDicomDirSession* session = nullptr;
        {
            std::lock_guard<std::mutex> lock(dicomDirLock_);
            // The lock covers only the reading of the pointer. Held during the command, it would
            // block UpdateCDExportData and GetMediaKey until the whole command had finished.
            session = dicomDirSession_.get();
        }
        return session->ProcessDicomDirCommand(*item, *this);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::ProcessDicomDirCommand: %s", e.what());
        return -2;
    }
}

std::size_t CDownloadThread::GetErrorListCount()
{
    ThreadLockGuard guard(errorLock_.get());
    // Counts chains, not items: a failed chain with four images left is one entry.
    return errors_.size();
}

std::size_t CDownloadThread::GetNormalQueueLength()
{
    ThreadLockGuard guard(normal_.lock.get());
    // Leaves out the running chain, which GetQueuedCount includes. The value can be outdated as
    // soon as the lock is released.
    return normal_.items.size();
}

std::size_t CDownloadThread::GetHighQueueLength()
{
    ThreadLockGuard guard(high_.lock.get());
    return high_.items.size();
}
