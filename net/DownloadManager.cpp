/*
 * Routes the requests for one source to download threads with queues of their own. An item enters
 * through PostItem, crosses to the dispatcher thread as a message payload, and there Push prepares
 * it and picks the target by command code. Init fills the settings, starts the download threads
 * and only then the dispatcher; stopping begins with the dispatcher. Counts, queue edits and
 * status rows run on the caller's thread, visiting the download threads in turn, and the row lists
 * stay with the manager. Threads too slow to end move to a process-wide list that
 * ReleaseEndedThreads clears.
 */
#include "net/DownloadManager.h"

#include "cache/CacheManager.h"
#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "cache/DownloadItem.h"
#include "net/DownloadThread.h"
#include "platform/Window.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

platform::UINT RWM_LOAD_PATIENT_LIST_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MSG");
    return id;
}

namespace {

// Download threads that had not ended when their manager went: kept alive until they have.
std::mutex gKeptThreadsMutex;
// The vector is allocated once and not deleted, so the end of the process does not destroy thread
// objects whose threads may still be running. Callers hold gKeptThreadsMutex for as long as they
// use the reference.
std::vector<std::unique_ptr<CDownloadThread>>& KeptThreads()
{
    static auto* threads = new std::vector<std::unique_ptr<CDownloadThread>>;
    return *threads;
}

bool CreateFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        // The creation error alone does not decide: a folder that is there in spite of it still
        // counts as success. The second error code keeps this check from throwing.
        std::error_code exists;
        return std::filesystem::is_directory(folder, exists);
    }
    return true;
}

// Brings the configured number into 1 to kMaxImageThreads, the size of the thread array that Init
// fills by index. A setting of 25 gives 10, 0 gives 1, and 6 gives 6, or 1 when the retrieve
// method is C_MOVE. Without loaded settings the answer is 1.
int ImageThreadCount(const std::string& retrieveMethod)
{
    int count = gDataFromINI != nullptr ? gDataFromINI->ThreadsNum.load() : 1;
    if (count > kMaxImageThreads)
        count = kMaxImageThreads;
    if (count < 1 || retrieveMethod == "C_MOVE")
        count = 1;
    return count;
}

bool IsImageCommand(int code)
{
    return code == REQUEST_IMAGE_REGULAR || code == REQUEST_IMAGE_PS || code == REQUEST_IMAGE_KEY;
}

}  // namespace

// ---- the dispatcher thread ------------------------------------------------------------------------

CDownloadManagerThread::CDownloadManagerThread(CDownloadManager* manager) : m_pManager(manager)
{
    // The handler is registered before Start can run, so the worker knows the message from its
    // first item on.
    m_worker.OnMessage(WM_PUSH_DOWNLOAD_ITEM,
                       [this](platform::WPARAM wParam, platform::LPARAM lParam) { OnPushItem(wParam, lParam); });
}

CDownloadManagerThread::~CDownloadManagerThread()
{
    Stop();
}

bool CDownloadManagerThread::Start()
{
    return m_worker.Start();
}

bool CDownloadManagerThread::Post(std::unique_ptr<CDownloadItem> item, platform::WPARAM flags)
{
    // The worker's queue has no quota: a post fails only when the thread has ended, so it is
    // tried once. A refused message frees the item.
    return m_worker.PostThreadMessage(WM_PUSH_DOWNLOAD_ITEM, flags, std::move(item));
}

void CDownloadManagerThread::Stop()
{
    // BeginStop calls this and then destroys the object, whose destructor calls it again; the test
    // lets the second call pass without another quit message or join.
    if (!m_worker.HasEnded()) {
        m_worker.PostQuitMessage(0);
        m_worker.Join();
    }
}

void CDownloadManagerThread::OnPushItem(platform::WPARAM wParam, platform::LPARAM lParam)
{
    std::unique_ptr<CDownloadItem> item = platform::TakePayload<CDownloadItem>(lParam);
    // Undoes the packing of PostItem. A high-priority item for the head arrives as 0x10001: the
    // low 16 bits give priority 1, and a value above 0xFFFF means the head flag is set.
    const int priority = static_cast<int>(wParam & 0xFFFF);
    const bool atHead = wParam > 0xFFFF;
    // Whatever Push does not take is freed here: every posted item is queued, answered or freed.
    static_cast<void>(m_pManager->Push(item, priority, atHead));
}

// ---- the manager ------------------------------------------------------------------------------------

CDownloadManager::CDownloadManager(std::string spoolRoot, std::string imageFolder, std::string threadSetting,
                                   std::string secondThreadSetting, int threadParameter)
    : m_strSpoolRoot(std::move(spoolRoot)), m_strImageFolder(std::move(imageFolder)),
      m_strThreadSetting(std::move(threadSetting)), m_nThreadParameter(threadParameter)
{
    m_Settings.secondThreadSetting = std::move(secondThreadSetting);
}

CDownloadManager::~CDownloadManager()
{
    // An exception must not leave a destructor, so it ends in the log. If the owner has already
    // run both halves, this pass finds no dispatcher and no download threads left. The deadline is
    // taken after BeginStop, so time spent ending the dispatcher does not shorten the wait for the
    // download threads.
    try {
        BeginStop();
        FinishStop(std::chrono::steady_clock::now() + kThreadStopWait);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in ~CDownloadManager(): %s", e.what());
    }
}

void CDownloadManager::BeginStop()
{
    // The dispatcher goes first because its Push calls fill the queues emptied below and use the
    // threads that FinishStop releases. Once the pointer is empty, PostItem refuses new items.
    if (m_pDispatcher != nullptr) {
        m_pDispatcher->Stop();
        m_pDispatcher.reset();
    }
    // Both values are needed to reach every queue: true covers the send thread, false the command,
    // image and DICOMDIR threads.
    PopAll(true);
    PopAll(false);
    PopAllErrorItems(true);
    PopAllErrorItems(false);
    // All threads are asked to stop before FinishStop waits for the first one, so they wind down
    // side by side and can share one deadline.
    for (CDownloadThread* thread : AllThreads())
        thread->Stop();
}

void CDownloadManager::FinishStop(std::chrono::steady_clock::time_point deadline)
{
    m_pCacheManager.reset();
    ReleaseThread(std::move(m_pCommandThread), deadline);
    ReleaseThread(std::move(m_pDicomDirThread), deadline);
    // Moving a thread out leaves its slot empty, and ImageThreads skips empty slots from then on.
    for (auto& thread : m_pImageThreads)
        ReleaseThread(std::move(thread), deadline);
    ReleaseThread(std::move(m_pSendThread), deadline);
    m_pDownloadStatusRows.reset();
    m_pUploadStatusRows.reset();
    m_pDownloadErrorRows.reset();
    m_pUploadErrorRows.reset();
    ReleaseEndedThreads();
}

void CDownloadManager::ReleaseThread(std::unique_ptr<CDownloadThread> thread,
                                     std::chrono::steady_clock::time_point deadline)
{
    if (thread == nullptr)
        return;
    // The deadline is common to all threads, so each gets only what the earlier ones left. With
    // 5000 ms in all, a first thread that takes 3000 leaves at most 2000 for the next. Past the
    // deadline the wait is zero, not negative, and a thread that has ended by itself can still be
    // released.
    const auto left =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    // On success the parameter goes out of scope here and deletes the thread object.
    if (thread->Join(std::chrono::duration_cast<std::chrono::milliseconds>(left)))
        return;
    VQ_LOG(LOG_ERROR, "Download thread (kind %d) of '%s' did not end in time; it is left to end on its own",
           thread->GetThreadKind(), thread->m_strServerNickname.c_str());
    std::lock_guard<std::mutex> lock(gKeptThreadsMutex);
    // The object must outlive its running thread, so ownership moves to the process-wide list
    // instead of ending with this manager.
    KeptThreads().push_back(std::move(thread));
}

// Works in two steps: ended threads are moved out of the shared list under the lock, then joined
// and deleted without it, so that another manager releasing a thread need not wait for the joins.
bool CDownloadManager::ReleaseEndedThreads()
{
    std::vector<std::unique_ptr<CDownloadThread>> ended;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(gKeptThreadsMutex);
        auto& threads = KeptThreads();
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->HasEnded()) {
                ended.push_back(std::move(*it));
                // erase returns the element after the removed one, so the iterator advances by
                // itself only in the other branch.
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        // Read while the lock is still held. The answer covers threads still running, not the
        // ended ones about to be joined below.
        empty = threads.empty();
    }
    for (auto& thread : ended)
        thread->Join(std::chrono::milliseconds(1000));
    return empty;
}

// Each failure returns an empty pointer and lets the local one delete the half-built thread.
// `logCreateFailure` silences only a failed construction; failures of the locks or of the start
// are logged for every kind.
std::unique_ptr<CDownloadThread> CDownloadManager::StartThread(int kind, const char* kindName, bool logCreateFailure)
{
    std::unique_ptr<CDownloadThread> thread;
    try {
        thread = std::make_unique<CDownloadThread>(kind);
    } catch (const std::exception&) {
        if (logCreateFailure)
            VQ_LOG(LOG_ERROR, "Cannot create CDownloadThread instance(%s)", kindName);
        return nullptr;
    }
    // Everything the thread works with is set before CreateLocks and Start, so no field is written
    // here while the thread is already running. Init must therefore have filled m_Settings and
    // m_nServerType before it calls this.
    thread->m_strSpoolRoot = m_strSpoolRoot;
    thread->m_strImageDirectory = m_strImageFolder;
    thread->m_strDatabaseFile = m_strThreadSetting;
    thread->m_nServerType = m_nServerType;
    thread->m_bUseHttps = m_Settings.useHttps;
    thread->m_strHttpVerb = m_Settings.verb;
    thread->m_strHost = m_Settings.host;
    thread->m_strServerNickname = m_Settings.nickname;
    thread->m_nPort = m_Settings.port;
    thread->m_strServletPath = m_Settings.servletPath;
    thread->m_strUserName = m_Settings.userName;
    thread->m_strPassword = m_Settings.password;
    // A server setting of 0 or less becomes 1, so a request asks for at least one image.
    thread->m_nImagesPerRequest = std::max(1, m_Settings.imagesPerRequest);
    if (!thread->CreateLocks()) {
        VQ_LOG(LOG_ERROR, "Cannot initialize the new thread(%s)", kindName);
        return nullptr;
    }
    if (!thread->Start()) {
        VQ_LOG(LOG_ERROR, "Cannot start the new thread(%s)", kindName);
        return nullptr;
    }
    return thread;
}

// The order matters: settings first, since StartThread reads them; then folders and the cache
// manager; then the download threads asked for by `flags`; the dispatcher last, so that no item is
// routed before its target threads exist.
bool CDownloadManager::Init(int flags, const ServerInfo* server, const std::string& userName,
                            const std::string& password)
{
    // Set before any step can fail: IsInitialized tells that Init was called, not that it
    // succeeded.
    m_bInitialized = true;
    // Without a server a new manager keeps the default settings and server type 0, which equals
    // none of the DOWNLOAD_SERVER_ values. User name, password and folders are filled in either
    // way.
    if (server != nullptr) {
        m_ServerInfo = *server;
        // Translates the configured type into the manager's own numbering, which Push and the
        // threads use. An unknown type ends Init before any folder or thread is made.
        switch (server->type) {
        case SERVER_TYPE_HTTP: m_nServerType = DOWNLOAD_SERVER_HTTP; break;
        case SERVER_TYPE_DICOM: m_nServerType = DOWNLOAD_SERVER_DICOM; break;
        case SERVER_TYPE_OFFLINE: m_nServerType = DOWNLOAD_SERVER_OFFLINE; break;
        case SERVER_TYPE_JSON: m_nServerType = DOWNLOAD_SERVER_JSON; break;
        default: VQ_LOG(LOG_ERROR, "Unknown server type"); return false;
        }
        m_Settings.useHttps = server->useHttps;
        m_Settings.verb = server->GetHttpVerb();
        m_Settings.host = server->host;
        m_Settings.nickname = server->nickname;
        m_Settings.port = server->port;
        m_Settings.servletPath = server->servicePath;
        m_Settings.imageServicePath = server->imageServicePath;
        m_Settings.signupUrl = server->signupUrl;
        m_Settings.retrieveMethod = server->GetRetrieveMethod();
        m_Settings.imagesPerRequest = server->multipleImageDownload;
        m_Settings.dicomPort = server->dicomPort;
        m_Settings.callingAETitle = server->callingAETitle;
    }
    m_Settings.userName = userName;
    m_Settings.password = password;
    m_Settings.spoolRoot = m_strSpoolRoot;
    m_Settings.imageFolder = m_strImageFolder;
    m_Settings.threadSetting = m_strThreadSetting;
    m_Settings.serverType = m_nServerType;

    // An empty path is skipped, not treated as a failure.
    for (const std::string& folder : {m_strSpoolRoot, m_strImageFolder}) {
        if (!folder.empty() && !CreateFolder(folder)) {
            VQ_LOG(LOG_ERROR, "Unable to create folder %s", folder.c_str());
            return false;
        }
    }

    if (!CreateCacheManager()) {
        VQ_LOG(LOG_ERROR, "Cannot create CCacheManager instance");
        return false;
    }
    // A failed check drops and makes the tables again; a cache that cannot be made still lets
    // the manager run (its queries then fail one by one).
    static_cast<void>(m_pCacheManager->PrepareCacheDatabase(m_strImageFolder, userName));

    if ((flags & DM_THREAD_COMMAND) != 0) {
        m_pCommandThread = StartThread(THREAD_TYPE_COMMAND, "THREAD_TYPE_COMMAND", true);
        if (m_pCommandThread == nullptr)
            return false;
    }
    if ((flags & DM_THREAD_IMAGES) != 0) {
        // The count is also the point where Push wraps its round robin. The loop fills slots 0 to
        // count - 1 without gaps, so after a successful Init each turn meets a thread.
        m_nImageThreadCount = ImageThreadCount(m_Settings.retrieveMethod);
        for (int i = 0; i < m_nImageThreadCount; ++i) {
            auto thread = StartThread(THREAD_TYPE_IMAGE_REGULAR, "THREAD_TYPE_IMAGE_REGULAR", true);
            if (thread == nullptr)
                return false;
            m_pImageThreads[static_cast<std::size_t>(i)] = std::move(thread);
        }
    }
    if ((flags & DM_THREAD_DICOMDIR) != 0) {
        m_pDicomDirThread = StartThread(THREAD_TYPE_DICOMDIR, "THREAD_TYPE_DICOMDIR", false);
        if (m_pDicomDirThread == nullptr)
            return false;
    }

    // Held locally until it has started. m_pDispatcher is thus set only for a started dispatcher,
    // and PostItem can take a non-empty pointer as leave to post.
    auto dispatcher = std::make_unique<CDownloadManagerThread>(this);
    if (!dispatcher->Start()) {
        VQ_LOG(LOG_ERROR, "Cannot start DownloadManagerThread");
        return false;
    }
    m_pDispatcher = std::move(dispatcher);
    return true;
}

bool CDownloadManager::CreateCacheManager()
{
    // A cache manager made ahead of Init is kept, so the pointer GetCacheManager gave out before
    // stays valid.
    if (m_pCacheManager != nullptr)
        return true;
    try {
        m_pCacheManager = std::make_unique<CCacheManager>();
        m_pCacheManager->SetImageFilesPath(m_strImageFolder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int CDownloadManager::PostItem(std::unique_ptr<CDownloadItem> item, int priority, bool addAtHead)
{
    // No dispatcher means that Init has not finished or that BeginStop has run. The item is owned
    // by the parameter and is freed on return.
    if (item == nullptr || m_pDispatcher == nullptr)
        return 1;
    // Priority fills the low 16 bits and the head flag is the bit above them, so neither disturbs
    // the other: priority 1 at the head makes 0x10001.
    platform::WPARAM flags = static_cast<platform::WPARAM>(priority & 0xFFFF);
    if (addAtHead)
        flags |= kPushAtHead;
    return m_pDispatcher->Post(std::move(item), flags) ? 0 : 1;
}

// Prepares the item first, then tries the targets in a fixed order: image commands, sending and
// printing, the DICOMDIR range, and the command thread for the rest. The item is passed by
// reference so that one no thread took stays with the caller, OnPushItem, which frees it.
int CDownloadManager::Push(std::unique_ptr<CDownloadItem>& item, int priority, bool addAtHead)
{
    if (item == nullptr)
        return 1;
    try {
        const int prepared = PrepareRequest(m_nServerType, *item, m_Settings.verb);
        if (prepared == PREPARE_UNSUPPORTED_FIELD || prepared == PREPARE_INCONSISTENT_QUERY) {
            // A study-list query this server cannot answer: the waiting frame hears -1.
            VQ_LOG(LOG_TRACE, "Study-list query not supported by server '%s' (%d)", m_Settings.nickname.c_str(),
                   prepared);
            // Only the first requester is answered, and only if it waits with one of the two
            // patient-list messages. A borrowed lParam is not sent on; the window gets 0 in its
            // place.
            if (!item->Requesters.empty()) {
                const DownloadNotifyRecord& first = item->Requesters.front();
                if (first.window != platform::WindowHandle::Null &&
                    (first.message == RWM_LOAD_PATIENT_LIST_MULT_MSG() || first.message == RWM_LOAD_PATIENT_LIST_MSG()))
                    platform::PostMessage(first.window, first.message, static_cast<platform::WPARAM>(-1),
                                          first.IsBorrowed() ? 0 : first.lParam);
            }
            // The rejected query is finished with, so it counts as taken and the caller has
            // nothing left to free.
            item.reset();
            return 0;
        }
        if (prepared != PREPARE_OK)
            return 1;

        const int code = item->CommandCode;
        if (IsImageCommand(code)) {
            // Only a JSON server spreads images over the threads, and only items without a pending
            // study update. Any other image request goes to image thread 0, so those items share
            // one queue.
            const bool roundRobin = m_nServerType == DOWNLOAD_SERVER_JSON && !item->StudyUpdatePending;
            const bool moveToHead = !item->StudyUpdatePending;
            CDownloadThread* target = nullptr;
            if (roundRobin) {
                // Round robin may have put an earlier request for the same image in any of the
                // queues, so all are searched before a new item is added. Without round robin,
                // looking in thread 0 is enough.
                for (CDownloadThread* thread : ImageThreads()) {
                    if (thread->IsDuplicate(item, priority, moveToHead))
                        return 0;
                }
                target = GetImageThread(m_nRoundRobinIndex);
            } else {
                target = GetImageThread(0);
                if (target != nullptr && target->IsDuplicate(item, priority, moveToHead))
                    return 0;
            }
            if (target == nullptr)
                return 1;
            const int result = target->Push(std::move(item), priority, addAtHead, nullptr);
            if (result != 0)
                return result;
            // The turn moves on only after a push that succeeded; duplicates and refused items
            // leave it where it was. With three threads the targets run 0, 1, 2 and then 0 again,
            // since raising 2 gives 3, which reaches the count.
            if (roundRobin && ++m_nRoundRobinIndex >= m_nImageThreadCount)
                m_nRoundRobinIndex = 0;
            return 0;
        }
        if (code == SEND_DCM_FILE || code == SEND_DCM_FILE_REMOTE || code == FORWARD_DCM_FILE ||
            code == DM_COMMAND_PRINT_DCM_FILE) {
            // Without a send thread the item is refused and stays with the caller.
            if (m_pSendThread == nullptr)
                return 1;
            static_cast<void>(m_pSendThread->Push(std::move(item), priority, addAtHead, nullptr));
            return 0;
        }
        // This tests a range of numbers, not a list: a new command code whose value falls between
        // the two constants is routed to the DICOMDIR thread, unless one of the tests above has
        // caught it.
        if (code >= DICOMDIR_GET_GLOBS && code <= DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS) {
            if (m_pDicomDirThread == nullptr)
                return 1;
            return m_pDicomDirThread->Push(std::move(item), priority, addAtHead, nullptr);
        }
        if (m_pCommandThread == nullptr)
            return 1;
        // Again a numeric range: only these requests are checked for duplicates, while other
        // commands are queued even when the same one already waits. Image codes never get this
        // far, as they are handled above.
        if (code >= REQUEST_GLOBA_FOR_UPDATE && code <= REQUEST_IMAGE_THUMBNAIL &&
            m_pCommandThread->IsDuplicate(item, priority, true))
            return 0;
        return m_pCommandThread->Push(std::move(item), priority, addAtHead, nullptr);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadManager::Push(CDownloadItem *item)\n%s", e.what());
        return 1;
    }
}

// Gives null for an index outside the array and also for a slot without a thread, so callers must
// test the result.
CDownloadThread* CDownloadManager::GetImageThread(int index) const
{
    if (index < 0 || index >= kMaxImageThreads)
        return nullptr;
    return m_pImageThreads[static_cast<std::size_t>(index)].get();
}

// The pointers are borrowed: they hold only while the manager keeps its threads, so a caller must
// not store them beyond FinishStop.
std::vector<CDownloadThread*> CDownloadManager::ImageThreads() const
{
    std::vector<CDownloadThread*> threads;
    for (const auto& thread : m_pImageThreads)
        if (thread != nullptr)
            threads.push_back(thread.get());
    return threads;
}

std::vector<CDownloadThread*> CDownloadManager::AllThreads() const
{
    std::vector<CDownloadThread*> threads;
    if (m_pCommandThread != nullptr)
        threads.push_back(m_pCommandThread.get());
    for (CDownloadThread* thread : ImageThreads())
        threads.push_back(thread);
    if (m_pDicomDirThread != nullptr)
        threads.push_back(m_pDicomDirThread.get());
    if (m_pSendThread != nullptr)
        threads.push_back(m_pSendThread.get());
    return threads;
}

// ---- queue operations -----------------------------------------------------------------------------

bool CDownloadManager::Pop(int monitorIndex)
{
    // The send thread is left out. If one thread throws, those after it are not visited and the
    // result is false, though earlier queues have already changed.
    try {
        if (m_pCommandThread != nullptr)
            m_pCommandThread->Pop(monitorIndex);
        for (CDownloadThread* thread : ImageThreads())
            thread->Pop(monitorIndex);
        if (m_pDicomDirThread != nullptr)
            m_pDicomDirThread->Pop(monitorIndex);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadManager::Pop(int monitorIdx)\n%s", e.what());
        return false;
    }
}

bool CDownloadManager::PopAll(bool upload)
{
    try {
        // Here the DICOMDIR thread belongs to the download side, whereas PopAllForSeries handles
        // it with the uploads. A missing thread is no error: there is simply nothing to empty.
        if (upload) {
            if (m_pSendThread != nullptr)
                m_pSendThread->PopAll();
            return true;
        }
        if (m_pCommandThread != nullptr)
            m_pCommandThread->PopAll();
        for (CDownloadThread* thread : ImageThreads())
            thread->PopAll();
        if (m_pDicomDirThread != nullptr)
            m_pDicomDirThread->PopAll();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadManager::PopAll()\n%s", e.what());
        return false;
    }
}

void CDownloadManager::StopCommandRequest()
{
    if (m_pCommandThread != nullptr)
        m_pCommandThread->StopRequest();
}

// Counts command and image requests only; DICOMDIR and send items are left out. The threads are
// asked one after another, so the sum is not a picture of a single moment while they work.
int CDownloadManager::GetQueuedCount() const
{
    int count = 0;
    if (m_pCommandThread != nullptr)
        count += m_pCommandThread->GetQueuedCount();
    for (CDownloadThread* thread : ImageThreads())
        count += thread->GetQueuedCount();
    return count;
}

int CDownloadManager::GetSendQueueCount() const
{
    return m_pSendThread != nullptr ? m_pSendThread->GetQueuedCount() : 0;
}

int CDownloadManager::GetStudyImagesWaiting(const CObjID& study) const
{
    int count = 0;
    for (CDownloadThread* thread : ImageThreads())
        count += thread->GetStudyImagesWaiting(study);
    return count;
}

void CDownloadManager::GetLastActivityTimes(std::uint32_t& lastSuccess, std::uint32_t& lastFailure) const
{
    lastSuccess = 0;
    lastFailure = 0;
    std::vector<CDownloadThread*> threads = ImageThreads();
    if (m_pCommandThread != nullptr)
        threads.insert(threads.begin(), m_pCommandThread.get());
    for (CDownloadThread* thread : threads) {
        std::uint32_t success = 0;
        std::uint32_t failure = 0;
        thread->GetLastActivityTimes(success, failure);
        // The two maxima are independent and may come from different threads: times of 500 and 200
        // from one and 300 and 900 from another give success 500 and failure 900.
        lastSuccess = std::max(lastSuccess, success);
        lastFailure = std::max(lastFailure, failure);
    }
}

// Serves status and error rows alike; the member pointers say which. An upload call replaces the
// list with one the send thread makes, so the pointer returned earlier dies. A download call
// clears and refills the same vector, so the pointer stays good but its rows change.
std::vector<LoadStatusItem>* CDownloadManager::CollectRows(bool upload, RowList& uploadRows, RowList& downloadRows,
                                                           RowsMade makeRows, RowsAdded addRows)
{
    if (upload) {
        uploadRows.reset();
        if (m_pSendThread != nullptr)
            uploadRows = (m_pSendThread.get()->*makeRows)();
        return uploadRows.get();
    }
    if (downloadRows == nullptr)
        downloadRows = std::make_unique<std::vector<LoadStatusItem>>();
    downloadRows->clear();
    for (CDownloadThread* thread : ImageThreads())
        (thread->*addRows)(downloadRows.get());
    return downloadRows.get();
}

std::vector<LoadStatusItem>* CDownloadManager::GetLoadStatusItemList(bool upload)
{
    return CollectRows(upload, m_pUploadStatusRows, m_pDownloadStatusRows, &CDownloadThread::CreateLoadStatusItemList,
                       &CDownloadThread::GetLoadStatusItemList);
}

std::vector<LoadStatusItem>* CDownloadManager::GetErrorQueueItemList(bool upload)
{
    return CollectRows(upload, m_pUploadErrorRows, m_pDownloadErrorRows, &CDownloadThread::CreateErrorQueueItemList,
                       &CDownloadThread::GetErrorQueueItemList);
}

// `removedCount` is added to, not reset, so the caller sets its starting value, and `monitor`
// keeps its value when nothing is removed. If the threads remove 3 items for monitor 1, none, and
// 2 for monitor 0, the count grows by 5 and the monitor ends as 0.
void CDownloadManager::PopAllForSeries(const std::string& seriesUid, const std::string& nickname,
                                       const std::string& facilityKey, int& removedCount, int& monitor, bool upload)
{
    if (upload) {
        // Either pointer may be empty, which the loop skips.
        for (CDownloadThread* thread : {m_pSendThread.get(), m_pDicomDirThread.get()}) {
            if (thread == nullptr)
                continue;
            int count = 0;
            int value = -1;
            thread->PopAllForSeries(seriesUid, nickname, facilityKey, count, value);
            if (count > 0) {
                removedCount += count;
                monitor = value;
            }
        }
        // Called for its effect: it rebuilds the stored upload rows, which come from the send
        // thread alone.
        GetLoadStatusItemList(true);
        return;
    }
    if (m_pDownloadStatusRows == nullptr)
        m_pDownloadStatusRows = std::make_unique<std::vector<LoadStatusItem>>();
    m_pDownloadStatusRows->clear();
    for (CDownloadThread* thread : ImageThreads()) {
        int count = 0;
        int value = -1;
        thread->PopAllForSeries(seriesUid, nickname, facilityKey, count, value);
        if (count > 0) {
            removedCount += count;
            monitor = value;
        }
        // Read after the removal in the same pass, so the rows show what this thread still has
        // queued.
        thread->GetLoadStatusItemList(m_pDownloadStatusRows.get());
    }
}

void CDownloadManager::MoveSeriesToHead(const std::string& seriesUid, const std::string& nickname,
                                        const std::string& facilityKey)
{
    if (m_pDownloadStatusRows == nullptr)
        m_pDownloadStatusRows = std::make_unique<std::vector<LoadStatusItem>>();
    // This is the same vector that GetLoadStatusItemList(false) returns, so a caller still holding
    // that pointer sees the rows in their new order.
    m_pDownloadStatusRows->clear();
    for (CDownloadThread* thread : ImageThreads()) {
        thread->MoveSeriesToHead(seriesUid, nickname, facilityKey);
        thread->GetLoadStatusItemList(m_pDownloadStatusRows.get());
    }
}

void CDownloadManager::PopAllErrorItemsForSeries(const std::string& seriesUid, const std::string& nickname,
                                                 const std::string& facilityKey, bool upload)
{
    if (upload) {
        if (m_pSendThread != nullptr) {
            m_pSendThread->PopAllErrorItemsForSeries(seriesUid, nickname, facilityKey);
            GetErrorQueueItemList(true);
        }
        return;
    }
    if (m_pDownloadErrorRows == nullptr)
        m_pDownloadErrorRows = std::make_unique<std::vector<LoadStatusItem>>();
    m_pDownloadErrorRows->clear();
    for (CDownloadThread* thread : ImageThreads()) {
        thread->PopAllErrorItemsForSeries(seriesUid, nickname, facilityKey);
        thread->GetErrorQueueItemList(m_pDownloadErrorRows.get());
    }
}

// Removes the failed items and then reads the rows again, so the stored list matches what is left.
// Only send or image threads are visited; failed items of the command and DICOMDIR threads stay.
void CDownloadManager::PopAllErrorItems(bool upload)
{
    if (upload) {
        if (m_pSendThread != nullptr) {
            m_pSendThread->PopAllErrorItems();
            GetErrorQueueItemList(true);
        }
        return;
    }
    if (m_pDownloadErrorRows == nullptr)
        m_pDownloadErrorRows = std::make_unique<std::vector<LoadStatusItem>>();
    m_pDownloadErrorRows->clear();
    for (CDownloadThread* thread : ImageThreads()) {
        thread->PopAllErrorItems();
        thread->GetErrorQueueItemList(m_pDownloadErrorRows.get());
    }
}

void CDownloadManager::LoadAgainSeries(const std::string& seriesUid, const std::string& nickname,
                                       const std::string& facilityKey, int& count, int& monitor, bool upload)
{
    // Each thread reports its own count: they are added up, and the monitor is that of the last
    // thread that loaded some again.
    const auto loadAgain = [&](CDownloadThread* thread) {
        int loaded = 0;
        int value = -1;
        thread->LoadAgainSeries(seriesUid, nickname, facilityKey, loaded, value);
        if (loaded > 0) {
            count += loaded;
            monitor = value;
        }
    };
    if (upload) {
        if (m_pSendThread != nullptr) {
            loadAgain(m_pSendThread.get());
            GetErrorQueueItemList(true);
        }
        return;
    }
    if (m_pDownloadErrorRows == nullptr)
        m_pDownloadErrorRows = std::make_unique<std::vector<LoadStatusItem>>();
    m_pDownloadErrorRows->clear();
    for (CDownloadThread* thread : ImageThreads()) {
        loadAgain(thread);
        // Only the error rows are refreshed. Items that went back to their queues show up in the
        // status rows at the next GetLoadStatusItemList call.
        thread->GetErrorQueueItemList(m_pDownloadErrorRows.get());
    }
}

// ---- cache forwards -------------------------------------------------------------------------------

int CDownloadManager::GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies)
{
    return m_pCacheManager != nullptr ? m_pCacheManager->GetOldStudiesCached(days, studies) : 0;
}

bool CDownloadManager::ClearStudyCache(const std::string& patientKey, const std::string& studyKey)
{
    if (m_pCacheManager == nullptr)
        return false;
    // Two empty keys are the whole cache; an empty patient identity alone names no folder.
    if (patientKey.empty() && studyKey.empty())
        return m_pCacheManager->DeleteAllCachedStudies();
    return m_pCacheManager->DeleteOfflineStudyFiles(CObjID(patientKey), CObjID(studyKey), nullptr);
}

bool CDownloadManager::GetLocalStudyStatus(const CObjID& study, int& status)
{
    // Without a cache manager the call stops at the test: the result is false and `status` keeps
    // the caller's value.
    return m_pCacheManager != nullptr && m_pCacheManager->GetLocalStudyStatus(study, status);
}

bool CDownloadManager::SetLocalStudyStatus(const CObjID& study, int status, bool stampDate)
{
    return m_pCacheManager != nullptr && m_pCacheManager->SetLocalStudyStatus(study, status, stampDate);
}

bool CDownloadManager::ClearMonitorLists(int monitorIndex, bool flag)
{
    if (m_pCacheManager == nullptr)
        return false;
    GLOBAFile globa;
    // Both results are stored before they are combined. Joining the two calls directly with &&
    // would leave the studies in place whenever deleting the patients failed.
    const bool patients = globa.DeleteAllPatientsForMonitor(monitorIndex, flag);
    GLOBBFile globb("", CObjID(), "");
    const bool studies = globb.DeleteAllStudiesForMonitor(monitorIndex);
    return patients && studies;
}

bool CDownloadManager::UpdateCDExportData(CDataFromINI::CExportToCDData data, bool atLogin)
{
    // Without a DICOMDIR thread the data is dropped and the call still returns true, so the result
    // does not tell whether a thread received it.
    if (m_pDicomDirThread != nullptr)
        m_pDicomDirThread->UpdateCDExportData(std::move(data), atLogin);
    return true;
}

std::string CDownloadManager::GetMediaKey() const
{
    return m_pDicomDirThread != nullptr ? m_pDicomDirThread->GetMediaKey() : std::string();
}
