#pragma once
// CDownloadManager: the dispatcher of one source of requests. One per logged-in server (made by
// NetManager::AddServer) and the main manager (made by NetManager::CreateInstance), which serves
// removable media. It owns the download threads of its server (a command thread, one to ten
// image threads, a DICOMDIR thread), the cache manager that answers the forwarded cache queries,
// a flat copy of the server's connection settings that it hands to every thread, and its
// dispatcher thread.
//
// Requesters never call a manager directly: NetManager::Push calls PostItem, which hands the
// item to the dispatcher thread; there Push prepares the request text and queues the item on
// the right download thread. The queue queries and edits of the network queue and the frames
// run on the calling thread and rely on the download threads' own queue locks.
//
// The request preparation (PrepareRequest and its helpers) needs nothing of a running manager
// and is callable before any manager exists.

#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "net/QueueBookkeeping.h"
#include "platform/Thread.h"
#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CCacheManager;
class CDownloadItem;
class CDownloadThread;
class CGlobbItem;
class CObjID;

// The manager's server types.
inline constexpr int DOWNLOAD_SERVER_HTTP = 1;
inline constexpr int DOWNLOAD_SERVER_DICOM = 2;
inline constexpr int DOWNLOAD_SERVER_OFFLINE = 3;
inline constexpr int DOWNLOAD_SERVER_JSON = 4;

// Results of preparing a study-list query.
inline constexpr int PREPARE_OK = 0;
inline constexpr int PREPARE_UNSUPPORTED_FIELD = 1;
inline constexpr int PREPARE_INCONSISTENT_QUERY = 2;

// Thread bits of CDownloadManager::Init.
inline constexpr int DM_THREAD_COMMAND = 1;
inline constexpr int DM_THREAD_IMAGES = 2;
inline constexpr int DM_THREAD_DICOMDIR = 4;

inline constexpr int kMaxImageThreads = 10;

// The dispatcher thread's message: the item travels as the message's payload (so that a message
// never delivered frees it); wParam carries the priority in its low 16 bits (0 normal, 1 high)
// plus kPushAtHead when the item goes to the head of its queue.
inline constexpr platform::UINT WM_PUSH_DOWNLOAD_ITEM = platform::WM_USER + 1;
inline constexpr platform::WPARAM kPushAtHead = 0x10000;

// The message a study-list requester of one frame waits with (the download thread's header
// names RWM_LOAD_PATIENT_LIST_MULT_MSG); a query the server cannot answer gets it with wParam -1.
platform::UINT RWM_LOAD_PATIENT_LIST_MSG();

// The server settings every download thread of a manager receives before it starts.
struct DownloadConnectionSettings {
    std::string spoolRoot;
    std::string imageFolder;
    std::string threadSetting;
    int serverType = 0;
    bool useHttps = false;
    std::string verb = "POST";
    std::string host;
    std::string nickname;
    int port = 0;
    std::string servletPath;
    std::string userName;
    std::string password;
    std::string imageServicePath;
    std::string signupUrl;
    std::string retrieveMethod = "C_GET";
    std::string secondThreadSetting;
    int imagesPerRequest = 1;
    int dicomPort = 0;
    std::string callingAETitle;
};

class CDownloadManager;

// The dispatcher: one item at a time, prepared and routed on its own thread.
class CDownloadManagerThread {
public:
    explicit CDownloadManagerThread(CDownloadManager* manager);
    ~CDownloadManagerThread();
    CDownloadManagerThread(const CDownloadManagerThread&) = delete;
    CDownloadManagerThread& operator=(const CDownloadManagerThread&) = delete;

    bool Start();
    // Posts the item; false when the thread does not take it (the item is then freed).
    bool Post(std::unique_ptr<CDownloadItem> item, platform::WPARAM flags);
    // Quit after the queued items; waits without limit (a dispatch never blocks for long).
    void Stop();

private:
    void OnPushItem(platform::WPARAM wParam, platform::LPARAM lParam);

    CDownloadManager* m_pManager;
    platform::WorkerThread m_worker{"CDownloadManagerThread"};
};

class CDownloadManager {
public:
    // The spool root, the image folder, two settings texts and the thread parameter: every
    // manager of the process is built with the same five values.
    CDownloadManager(std::string spoolRoot, std::string imageFolder, std::string threadSetting,
                     std::string secondThreadSetting, int threadParameter);
    // Stops the dispatcher, empties the queues, asks every download thread to stop and waits for
    // each a bounded time; a thread that has not ended by then is left to end on its own (with
    // a log line) and its object is kept alive until it has.
    virtual ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    // How long the destructor waits for its download threads in all.
    static constexpr std::chrono::milliseconds kThreadStopWait{5000};

    // The two halves of the destructor, for an owner that stops several managers at once: the
    // dispatcher ends, the queues are emptied and every thread is asked to stop; then the
    // threads are waited for until the deadline and deleted (or kept alive while they run).
    void BeginStop();
    void FinishStop(std::chrono::steady_clock::time_point deadline);
    // Deletes the kept threads that have ended since; true when none is left.
    static bool ReleaseEndedThreads();

    // Builds the threads of `flags` (DM_THREAD_*) and the dispatcher; false at the first
    // failure (threads that started keep running until the destructor).
    bool Init(int flags, const ServerInfo* server, const std::string& userName, const std::string& password);
    bool IsInitialized() const { return m_bInitialized; }

    // Hands the item to the dispatcher thread: 0 taken, 1 not (the item has then been freed).
    int PostItem(std::unique_ptr<CDownloadItem> item, int priority, bool addAtHead);
    // On the dispatcher thread: prepares and routes. 0 taken (queued, merged into a duplicate, or
    // rejected and answered), 1 not taken, other values what the target thread's push gave. A
    // taken item leaves `item` empty; otherwise the caller frees it.
    int Push(std::unique_ptr<CDownloadItem>& item, int priority, bool addAtHead);

    // Writes the request text of the item and of every item chained after it, for a server
    // of `serverType` asked with `httpVerb` ("GET" or "POST"). 0 when prepared; 1 or 2 when a
    // study-list query cannot go to this server, and then nothing is written.
    static int PrepareRequest(int serverType, CDownloadItem& item, const std::string& httpVerb);
    // 0, or why a study-list query cannot go to a server of this type (1, 2 as above).
    static int ValidateGlobaQuery(int serverType, const CDownloadItem& item);
    // The JSON members of a discordance and of an urgent finding; empty for no item.
    static std::string BuildDiscordanceJson(const CDownloadItem* item);
    static std::string BuildUrgentFindingsJson(const CDownloadItem* item);

    // ---- queue operations (calling thread) ------------------------------------------------------
    bool Pop(int monitorIndex);
    bool PopAll(bool upload);
    void StopCommandRequest();
    int GetQueuedCount() const;
    int GetSendQueueCount() const;
    int GetStudyImagesWaiting(const CObjID& study) const;
    // The largest success and failure ticks of the command and image threads (0 before any).
    void GetLastActivityTimes(std::uint32_t& lastSuccess, std::uint32_t& lastFailure) const;

    // The manager's status rows (download: rebuilt from every image thread; upload: from the
    // send thread, none without one). The array stays the manager's.
    std::vector<LoadStatusItem>* GetLoadStatusItemList(bool upload);
    std::vector<LoadStatusItem>* GetErrorQueueItemList(bool upload);
    // The series' queued items leave every image thread (upload: the send and DICOMDIR
    // threads); `removedCount` grows by what was removed, `monitor` becomes the monitor of the
    // last thread that removed some. The download status rows are rebuilt.
    void PopAllForSeries(const std::string& seriesUid, const std::string& nickname, const std::string& facilityKey,
                         int& removedCount, int& monitor, bool upload);
    void MoveSeriesToHead(const std::string& seriesUid, const std::string& nickname, const std::string& facilityKey);
    void PopAllErrorItemsForSeries(const std::string& seriesUid, const std::string& nickname,
                                   const std::string& facilityKey, bool upload);
    void PopAllErrorItems(bool upload);
    // The series' failed items go back to their queues; counts as PopAllForSeries.
    void LoadAgainSeries(const std::string& seriesUid, const std::string& nickname, const std::string& facilityKey,
                         int& count, int& monitor, bool upload);

    // ---- cache forwards -------------------------------------------------------------------------
    // The cache manager's old studies (see CCacheManager::GetOldStudiesCached); 0 without one.
    int GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies);
    bool GetLocalStudyStatus(const CObjID& study, int& status);
    bool SetLocalStudyStatus(const CObjID& study, int status, bool stampDate);
    // Deletes the study's (or, with an empty study key, the patient's; with both keys empty,
    // the whole cache's) cached files, their "Off-line" copies included; false without a
    // cache manager.
    bool ClearStudyCache(const std::string& patientKey, const std::string& studyKey);
    bool ClearMonitorLists(int monitorIndex, bool flag);
    bool UpdateCDExportData(CDataFromINI::CExportToCDData data, bool atLogin);
    // The key of an enciphered medium of the DICOMDIR thread's session; empty while there is no
    // such session.
    std::string GetMediaKey() const;

    // Makes the cache manager (image folder set, tables not yet checked) ahead of Init, so that
    // the main manager answers cache queries before the login.
    bool CreateCacheManager();
    CCacheManager* GetCacheManager() const { return m_pCacheManager.get(); }

    // ---- what the manager is --------------------------------------------------------------------
    int GetServerType() const { return m_nServerType; }
    int GetImageThreadCount() const { return m_nImageThreadCount; }
    const ServerInfo& GetServerInfo() const { return m_ServerInfo; }
    const DownloadConnectionSettings& GetConnectionSettings() const { return m_Settings; }
    CDownloadThread* GetCommandThread() const { return m_pCommandThread.get(); }
    CDownloadThread* GetImageThread(int index) const;
    CDownloadThread* GetDicomDirThread() const { return m_pDicomDirThread.get(); }

private:
    // Builds, configures, initialises and starts one download thread; empty on failure (logged
    // with the kind's name).
    std::unique_ptr<CDownloadThread> StartThread(int kind, const char* kindName, bool logCreateFailure);
    // Every download thread, command thread first.
    std::vector<CDownloadThread*> AllThreads() const;
    std::vector<CDownloadThread*> ImageThreads() const;
    // Waits for one stopped thread until the deadline and deletes it, or keeps it alive (with a
    // log line) until it has ended.
    static void ReleaseThread(std::unique_ptr<CDownloadThread> thread, std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<CDownloadThread> m_pCommandThread;
    std::array<std::unique_ptr<CDownloadThread>, kMaxImageThreads> m_pImageThreads;
    std::unique_ptr<CDownloadThread> m_pDicomDirThread;
    // No manager of this program starts one: it stays empty.
    std::unique_ptr<CDownloadThread> m_pSendThread;
    std::unique_ptr<CCacheManager> m_pCacheManager;
    using RowList = std::unique_ptr<std::vector<LoadStatusItem>>;
    using RowsMade = RowList (CDownloadThread::*)();
    using RowsAdded = bool (CDownloadThread::*)(std::vector<LoadStatusItem>*);
    // The rows of the send thread (upload) or of every image thread, kept in the given lists
    // until the next call.
    std::vector<LoadStatusItem>* CollectRows(bool upload, RowList& uploadRows, RowList& downloadRows, RowsMade makeRows,
                                             RowsAdded addRows);

    std::unique_ptr<std::vector<LoadStatusItem>> m_pDownloadStatusRows;
    std::unique_ptr<std::vector<LoadStatusItem>> m_pUploadStatusRows;
    std::unique_ptr<std::vector<LoadStatusItem>> m_pDownloadErrorRows;
    std::unique_ptr<std::vector<LoadStatusItem>> m_pUploadErrorRows;
    std::string m_strSpoolRoot;
    std::string m_strImageFolder;
    std::string m_strThreadSetting;
    int m_nServerType = 0;
    // The constructor's thread parameter, kept with the other four values though nothing reads it.
    [[maybe_unused]] int m_nThreadParameter = 0;
    bool m_bInitialized = false;
    int m_nImageThreadCount = 1;
    ServerInfo m_ServerInfo;
    DownloadConnectionSettings m_Settings;
    // Dispatcher thread only.
    int m_nRoundRobinIndex = 0;
    // Last: its thread is stopped before anything Push uses goes.
    std::unique_ptr<CDownloadManagerThread> m_pDispatcher;
};
