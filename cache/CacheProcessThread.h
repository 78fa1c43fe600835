#pragma once
// CCacheProcessThread: the one thread that writes the download bookkeeping into the cache
// database: the IMAGE_INFO header rows of downloaded images, CACHE_GLOBB.IsItemCached of each
// downloaded object, and the per-study download state the study lists show. Download threads,
// frames and the prefetch thread hand it records as thread messages; it queues them and writes
// each batch in one transaction: when a study's images have all arrived, on a store message,
// when its timer finds more than 200 images waiting, and at its end. A completed study gets
// its local status and its owner window is told.
//
// Messages (registered names below; every object travels as the lParam's payload and belongs
// to the thread once delivered; a message dropped undelivered frees it):
//   RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG    wParam 0: lParam a CGlobbItem (completion check
//                                                  only); wParam 1: lParam a CCacheImageRecord
//   RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG  lParam a CGlobbItem (presentation state, key object)
//   RWM_CACHE_PROCESS_THREAD_STORE_MSG            lParam a CObjID of a study, or 0 for all rows
//   RWM_CACHE_PROCESS_THREAD_CLEAR_MSG            lParam a CCacheClearKeys
//   RWM_STUDY_LIST_DOWNLOADED_ALL_MSG             wParam 0 (own) or 1 (prefetch); lParam a CGlobbItem
//   RWM_CHANGE_OPENED_STUDY_STATUS_MSG            lParam a CGlobbItem of the study
//   RWM_CHANGE_STUDY_STATUS_MSG                   wParam post-back flag; lParam a CGlobbItem
//   RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG        lParam a CDownloadItem (a copy of the request)
//   RWM_REGISTER_DCM_FILE                         lParam a CGlobbItem
//   RWM_QUIT_CACHE_PROCESS_THREAD_MSG             ends the loop

#include "cache/CacheManager.h"
#include "cache/GlobbItem.h"
#include "foundation/ObjID.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class AImage;
class CBaseFrame;
class CWorkspaces;

// An image whose header was read and its record: they travel together.
struct CCacheImageRecord {
    std::unique_ptr<AImage> image;
    std::unique_ptr<CGlobbItem> item;
};

// The keys of a clear: both empty for everything, a study key for one study, else a patient's.
struct CCacheClearKeys {
    std::string patientKey;
    std::string studyKey;
};

platform::UINT RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG();
platform::UINT RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG();
platform::UINT RWM_CACHE_PROCESS_THREAD_STORE_MSG();
platform::UINT RWM_CACHE_PROCESS_THREAD_CLEAR_MSG();
platform::UINT RWM_STUDY_LIST_DOWNLOADED_ALL_MSG();
platform::UINT RWM_CHANGE_OPENED_STUDY_STATUS_MSG();
platform::UINT RWM_CHANGE_STUDY_STATUS_MSG();
platform::UINT RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG();
platform::UINT RWM_REGISTER_DCM_FILE();
platform::UINT RWM_QUIT_CACHE_PROCESS_THREAD_MSG();
// Sent or posted by the thread to the owner windows.
platform::UINT RWM_GET_MONITORID();
platform::UINT RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG();
platform::UINT RWM_REFRESH_PATIENT_STUDY_STATUS_MSG();

// Set after every store message has been handled. Nothing in the program waits on it.
platform::Event& GetCacheStoreEvent();

class CCacheProcessThread {
public:
    static constexpr std::uint32_t kTimerPeriodMs = 10000;
    static constexpr std::size_t kTimerBatchThreshold = 200;
    static constexpr platform::WPARAM kTimerId = 1;

    CCacheProcessThread();
    // Stops a thread still running (unbounded join); owners stop it with Stop first.
    ~CCacheProcessThread();
    CCacheProcessThread(const CCacheProcessThread&) = delete;
    CCacheProcessThread& operator=(const CCacheProcessThread&) = delete;

    // Set before Start.
    void SetImageFilesPath(const std::string& path) { m_strImageFilesPath = path; }
    void SetTimerPeriod(std::uint32_t periodMs) { m_nTimerPeriodMs = periodMs; }
    // The application's workspaces, asked whether a study's series were all seen; none: never.
    void SetWorkspaces(CWorkspaces* workspaces) { m_pWorkspaces = workspaces; }
    // Called on the thread around each commit with the SOP instance UIDs of the batch's
    // images: before the commit (committed false) and after it returned (true).
    using BatchObserver = std::function<void(bool committed, const std::vector<std::string>& imageSops)>;
    void SetBatchObserver(BatchObserver observer) { m_batchObserver = std::move(observer); }

    bool Start();
    // Handlers drop their payloads from now on; the rows already queued are still written at
    // the end.
    void SetStopping() { m_bStopping.store(true); }
    // Sets the stopping flag and posts the quit message; waits up to `timeout` (running the
    // messages the thread sends meanwhile when called on the GUI thread). A batch still running
    // after most of the wait has its statement interrupted and is rolled back. A thread that
    // has not ended by then is left running with a log line: the object must then outlive it
    // (IsDetached) and database slot 1 must stay open. True when the thread ended.
    bool Stop(std::chrono::milliseconds timeout);
    bool HasEnded() const { return m_worker.HasEnded(); }
    // After a Stop that ran out of time: joins the thread once it has ended; true then.
    bool JoinIfEnded();
    bool IsDetached() const { return m_bDetached; }

    bool PostThreadMessage(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam);
    bool PostThreadMessage(platform::UINT id, platform::WPARAM wParam, platform::MessagePayload payload);
    platform::ThreadHandle Handle() const { return m_worker.Handle(); }

    // ---- on the thread ----------------------------------------------------------------------
    // Writes the queued rows of the study (all of them for an empty UID) in one transaction.
    void StoreImageMetaInfo(const CObjID& filter);
    // -1 unknown study or failure; the study's state when it is not 1; 1 while not all its
    // series are seen; 2 after marking the study read.
    int ChangeOpenedStudyStatus(CBaseFrame* ownerFrame, const std::string& studyKey, const std::string& serverNick);

    // The queue lengths as the last handler left them; any thread.
    std::size_t QueuedImageCount() const { return m_nQueuedImages.load(); }
    std::size_t QueuedItemCount() const { return m_nQueuedItems.load(); }

private:
    bool InitInstance();
    void ExitInstance();
    void OnTimer(platform::WPARAM timerId);
    void OnSendImage(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnSendGlobbItem(platform::LPARAM lParam);
    void OnStore(platform::LPARAM lParam);
    void OnClear(platform::LPARAM lParam);
    void OnStudyListDownloadedAll(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnChangeOpenedStudyStatus(platform::LPARAM lParam);
    void OnChangeStudyStatus(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnStudyCached(platform::LPARAM lParam);
    void OnRegisterDcmFile(platform::LPARAM lParam);

    // Drops (without writing) the queued rows of the identity, all for an empty UID.
    void DropQueued(const CObjID& filter);
    // Runs a handler and then publishes the queue lengths.
    void RunHandler(const std::function<void()>& handler);
    void PublishCounts();
    void SetQueuedImageCount(const std::string& studyKey, int count, const std::string& patientKey);

    std::string m_strImageFilesPath;
    std::uint32_t m_nTimerPeriodMs = kTimerPeriodMs;
    CWorkspaces* m_pWorkspaces = nullptr;
    BatchObserver m_batchObserver;

    // Touched on the thread only.
    std::list<std::unique_ptr<AImage>> m_lstImages;
    std::list<std::unique_ptr<CGlobbItem>> m_lstItems;
    std::unordered_map<std::string, bool> m_mapDownloadedAll;
    std::unordered_map<std::string, int> m_mapQueuedImages;
    std::unordered_map<std::string, std::string> m_mapPatientKeys;
    std::unique_ptr<CCacheManager> m_pCacheManager;
    bool m_bTransactionOpen = false;

    std::atomic<bool> m_bStopping{false};
    // Set by Stop when the wait is nearly over: a batch stops and rolls back.
    std::atomic<bool> m_bAbortBatch{false};
    // Set while a batch holds slot 1.
    std::atomic<bool> m_bInBatch{false};
    bool m_bDetached = false;
    std::atomic<std::size_t> m_nQueuedImages{0};
    std::atomic<std::size_t> m_nQueuedItems{0};

    // Last: stopped and joined before anything its handlers use is destroyed.
    platform::WorkerThread m_worker{"CCacheProcessThread"};
};
