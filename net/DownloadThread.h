#pragma once
// CDownloadThread: one worker of a download manager. It takes request items from its two
// queues (high priority first), executes each against its web server, the local cache (the
// "Off-line" server and local searches) or removable media, and finishes it: the requesters
// and the cache writer are told, the per-monitor counters and study states kept in step, and
// the unfinished rest of a failed chain kept in the error list, from where the network queue
// window shows it and loads it again.
//
// Threads: the manager's dispatcher pushes (IsDuplicate, Push); the GUI thread reads rows and
// counts and pops, moves and loads again; the worker runs the loop and the completions. Five
// locks guard the thread's state, each named beside what it guards; no code holds two of them
// at once, except that the error-list lock is held while a queue lock is taken (LoadAgainSeries).
// A queue lock is always taken before the locks of the shared download tables. No lock is held
// while a message is sent to a window.
//
// Lifetime: construct, set the server settings, CreateLocks, Start. To end it: empty the
// queues (PopAll, PopAllErrorItems), Stop, then Join with a bounded wait; a thread that has not
// ended by then keeps using this object, which must then stay alive until HasEnded.

#include "foundation/VostCriticalSection.h"
#include "cache/DownloadItem.h"
#include "cache/DicomDirSession.h"
#include "net/QueueBookkeeping.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CCacheManager;
class CMsgBoxThread;
class CObjID;
class CVostInternetSession;

// Thread kinds.
inline constexpr int THREAD_TYPE_COMMAND = 1;
inline constexpr int THREAD_TYPE_IMAGE_REGULAR = 2;
inline constexpr int THREAD_TYPE_DICOMDIR = 4;

// Registered messages the threads post or send to windows. Objects travel as the lParam's
// payload and belong to the window that receives them:
//   RWM_INFORMATION_QUEUE_MESSAGE_MSG, RWM_CRITICAL_QUEUE_ERROR_MSG, RWM_NETWORK_QUEUE_ERROR_MSG
//       wParam 10000 (0 for a study-status notice), lParam a std::string notice
//   RWM_FINISH_NETWORK_QUEUE_ITEM       wParam the chain count, lParam a CObjID of the series
//   RWM_START_DICOMDIR_PROCESS_SERIES, RWM_FINISH_DICOMDIR_PROCESS_SERIES
//       sent; wParam a const std::string* series UID, valid during the call; lParam 0
//   RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG  sent; wParam 1, lParam the record's (still owned by it)
platform::UINT RWM_INFORMATION_QUEUE_MESSAGE_MSG();
platform::UINT RWM_CRITICAL_QUEUE_ERROR_MSG();
platform::UINT RWM_NETWORK_QUEUE_ERROR_MSG();
platform::UINT RWM_FINISH_NETWORK_QUEUE_ITEM();
platform::UINT RWM_START_DICOMDIR_PROCESS_SERIES();
platform::UINT RWM_FINISH_DICOMDIR_PROCESS_SERIES();
platform::UINT RWM_LOAD_PATIENT_LIST_MULT_MSG();
platform::UINT RWM_RELOAD_PATIENT_LIST_MSG();
platform::UINT RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG();

// The process-wide series-list lock: one series-list request runs and completes at a time in
// the whole program.
CUtilities::CVostCriticalSection& SeriesListRequestLock();
// The study UID of the latest failure that raised a critical notice (its own lock).
std::string GetLastFailedStudy();
void SetLastFailedStudy(const std::string& studyUID);

class CDownloadThread {
public:
    // The longest an idle thread waits for a push before it looks at its stop flag again.
    static constexpr std::chrono::milliseconds kIdleWait{100};

    explicit CDownloadThread(int threadKind);
    virtual ~CDownloadThread();
    CDownloadThread(const CDownloadThread&) = delete;
    CDownloadThread& operator=(const CDownloadThread&) = delete;

    bool CreateLocks();
    // Starts the worker (the run loop); false when the locks are missing or it ran before.
    bool Start();
    // Waits for the worker to end; true when it has ended (or never started).
    bool Join(std::chrono::milliseconds timeout);
    bool HasEnded() const;
    // The run loop's result: 0 after a stop, -1 when set-up failed; 1 while it runs.
    int GetExitCode() const { return exitCode_.load(); }

    // ---- queues (dispatcher thread) ---------------------------------------------------------

    // True when the item was merged into an equal running or queued request (its completion
    // records appended there) and deleted; `item` is then empty. Queue 1 is the high-priority
    // queue, any other value the normal queue.
    bool IsDuplicate(std::unique_ptr<CDownloadItem>& item, int queue, bool moveToHead);
    // Queues every item of the chain (links cut; at the head in reverse order when `atHead`).
    // 0 queued (or an update request dropped while another runs), 1 failure (the chain is
    // deleted). `count` receives the number of items queued plus the extra pending count.
    int Push(std::unique_ptr<CDownloadItem> chain, int queue, bool atHead, int* count = nullptr);

    // ---- control (any thread) ---------------------------------------------------------------

    // Sets the stop flag, wakes the idle loop and aborts the running transfer.
    void Stop();
    // Ends the running web request (it fails with -7).
    void StopRequest();
    // Closes the web session's request (the message-box thread, when the user gives up).
    void CancelRequest();
    // Arm and disarm the companion message-box thread (requests to web and JSON servers).
    void SetMessageBoxServer(const CDownloadItem* item);
    void WakeMessageBoxThread();
    // Items in both queues plus one while an item runs.
    int GetQueuedCount();
    void GetLastActivityTimes(std::uint32_t& lastSuccess, std::uint32_t& lastFailure);
    int ProcessNoOpCommand(CDownloadItem* item);
    bool UpdateCDExportData(CDataFromINI::CExportToCDData settings, bool atLogin);
    // The media key of the thread's media session; empty without one.
    std::string GetMediaKey();

    // ---- bookkeeping and rows (GUI thread) ----------------------------------------------------

    void UpdateStudyQueue(int queue, const CDownloadItem* item, int delta);
    int GetStudyImagesWaiting(const CObjID& study);
    // Append to (or extend) the rows in `rows`; false without an array.
    bool GetLoadStatusItemList(LoadStatusItemList* rows);
    bool GetErrorQueueItemList(LoadStatusItemList* rows);
    std::unique_ptr<LoadStatusItemList> CreateLoadStatusItemList();
    std::unique_ptr<LoadStatusItemList> CreateErrorQueueItemList();
    bool PopAll();
    bool Pop(int monitor);
    // `count` is the number of queued items removed from both queues, `monitor` the monitor of
    // the last match (unchanged when nothing matched); the caller lowers its pending counter.
    void PopAllForSeries(const std::string& seriesUID, const std::string& serverNickname,
                         const std::string& facilityKey, int& count, int& monitor);
    void MoveSeriesToHead(const std::string& seriesUID, const std::string& serverNickname,
                          const std::string& facilityKey);
    void PopAllErrorItemsForSeries(const std::string& seriesUID, const std::string& serverNickname,
                                   const std::string& facilityKey);
    void PopAllErrorItems();
    void LoadAgainSeries(const std::string& seriesUID, const std::string& serverNickname,
                         const std::string& facilityKey, int& count, int& monitor);

    // ---- server settings: set by the manager before Start ------------------------------------

    std::string m_strSpoolRoot;
    std::string m_strImageDirectory;
    std::string m_strDatabaseFile;
    // 1 web, 2 DICOM, 3 "Off-line", 4 JSON (the manager's DOWNLOAD_SERVER_* values).
    int m_nServerType = 1;
    bool m_bUseHttps = false;
    std::string m_strHttpVerb = "POST";
    std::string m_strHost;
    std::string m_strServerNickname;
    int m_nPort = 0;
    std::string m_strServletPath;
    std::string m_strUserName;
    // In memory only: never logged.
    std::string m_strPassword;
    // The server's MultipleImageDownload; below 1 counts as 1.
    int m_nImagesPerRequest = 1;
    // Where the web session stages streamed images; empty: the configured temp folder.
    std::string m_strTempFolder;

    int GetThreadKind() const { return threadKind_; }

    // ---- run loop, execution and completion (the worker) --------------------------------------

    int ThreadRun();
    std::unique_ptr<CDownloadItem> GetNextHiPriorityDownloadItem();
    std::unique_ptr<CDownloadItem> GetNextDownloadItems(int maxChain);
    int ProcessHTTPServerCommand(CDownloadItem* item);
    int ProcessLocalServerCommand(CDownloadItem* item, CCacheManager* cacheManager);
    int ProcessDicomDirCommand(CDownloadItem* item);
    int ProcessLocalGlobaSearch(CDownloadItem* item, CCacheManager* cacheManager);
    int ProcessLocalDeleteGlobaPatient(CDownloadItem* item, CCacheManager* cacheManager);
    int ProcessLocalGlobbSearch(CDownloadItem* item, CCacheManager* cacheManager);
    int PostProcessSuccesfullRequest(int status, CCacheManager* cacheManager, CDownloadItem* item);
    int PostProcessFailedRequest(int status, CCacheManager* cacheManager, CDownloadItem* item);
    // Deletes the finished items of a failed chain; the first unfinished one (with the chain's
    // message text and the count of unfinished items as its chain length), or empty.
    static std::unique_ptr<CDownloadItem> DropFinishedItems(std::unique_ptr<CDownloadItem> first);
    // Deletes every item chained behind `item` (not the item).
    static void DeleteItemList(CDownloadItem* item);
    bool CheckLocalFile(const CDownloadItem* item);
    static bool IsSameRequestChain(const CDownloadItem* a, const CDownloadItem* b);
    static bool CheckChildrenForDups(const CDownloadItem* first, const CDownloadItem* item);
    bool Cleanup();

    // The chain length the normal dequeue builds for this thread and server.
    int ChainLimit() const;
    // Whether the item is executed against the local cache rather than the server.
    static bool IsLocalItem(const CDownloadItem& item);

    // For tests: the error list's chains and the queues' lengths.
    std::size_t GetErrorListCount();
    std::size_t GetNormalQueueLength();
    std::size_t GetHighQueueLength();

private:
    using Queue = std::list<std::unique_ptr<CDownloadItem>>;
    // A queue with its study map and the duplicate index (request text, monitor, server and
    // site of each queued item -> how many are queued), under one lock.
    struct QueueState {
        std::unique_ptr<CUtilities::CVostCriticalSection> lock;
        Queue items;
        StudyQueueMap studies;
        std::unordered_map<std::string, int> requestIndex;
    };

    QueueState& QueueOf(int queue) { return queue == 1 ? high_ : normal_; }
    static std::string RequestKey(const CDownloadItem& item);
    static void IndexAdd(QueueState& q, const CDownloadItem& item);
    static void IndexRemove(QueueState& q, const CDownloadItem& item);
    // Uncounts and unindexes an entry about to leave the queue.
    void Uncount(QueueState& q, const CDownloadItem& item);
    // Answers an item already present in the cache without a request.
    static void AnswerFromCache(CDownloadItem& item, bool notify);
    static bool MatchesSeries(const CDownloadItem& item, const std::string& seriesUID,
                              const std::string& serverNickname, const std::string& facilityKey);
    static void DeleteQueuedChain(std::unique_ptr<CDownloadItem> chain);
    void RunOneItem(std::unique_ptr<CDownloadItem> item, CCacheManager* cacheManager);
    // The records of duplicates merged while the item ran join it (or are told at once when
    // the item was an image already stored).
    void TakeMergedRequesters(CDownloadItem& item);
    bool CreateDicomDirSession();
    void SetActivityTick(bool success);
    CVostInternetSession* Session();
    // The worker makes its message-box thread before the run loop and joins it after.
    void StartMessageBoxThread();
    void EndMessageBoxThread();

    const int threadKind_;
    std::atomic<bool> stop_{false};
    // A stop-request that came before the session was made (guarded by the session lock).
    bool pendingStopRequest_ = false;
    std::atomic<int> exitCode_{1};
    bool locksCreated_ = false;

    // The web session: made and deleted by the worker; the flags set from other threads are
    // set under sessionLock_.
    std::mutex sessionLock_;
    std::unique_ptr<CVostInternetSession> session_;

    QueueState normal_;
    QueueState high_;

    // The error list: the unfinished rests of failed chains, newest first.
    std::unique_ptr<CUtilities::CVostCriticalSection> errorLock_;
    std::list<std::unique_ptr<CDownloadItem>> errors_;

    // The chain being executed. The worker owns it; others read it under currentLock_, and a
    // pop only "forgets" it (currentForgotten_), the worker still finishes and deletes it.
    std::unique_ptr<CUtilities::CVostCriticalSection> currentLock_;
    CDownloadItem* current_ = nullptr;
    bool acceptingDuplicates_ = false;
    std::vector<DownloadNotifyRecord> mergedRequesters_;

    std::unique_ptr<CUtilities::CVostCriticalSection> activityLock_;
    std::uint32_t lastSuccessTick_ = 0;
    std::uint32_t lastFailureTick_ = 0;

    // Set by a local search that finds nothing; shown and cleared by the success routine.
    std::string localNotice_;

    std::mutex dicomDirLock_;
    std::unique_ptr<CVostDicomDirSession> dicomDirSession_;

    // The worker's companion that asks whether to wait for a slow server; worker only.
    std::unique_ptr<CMsgBoxThread> msgBox_;

    // Set by every push and by Stop: the idle loop waits on it.
    platform::Event wake_{false, false};
    // Last, so that it stops before the members the loop uses go.
    platform::WorkerThread worker_;
};
