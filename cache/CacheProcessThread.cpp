/*
 * Collects the meta info of downloaded images and the cache status of their objects in two queues
 * and writes them to the cache database in batches, one transaction each. Messages posted to a
 * worker bring the records in, and a batch starts from the timer, a store request, a study that
 * has caught up or the worker's exit. For a complete study the worker posts itself a message whose
 * handler updates the download state and the stored status and then notifies the owner window. The
 * states lock is taken before the database slot.
 */
#include "cache/CacheProcessThread.h"

#include "cache/BackgroundCopyThread.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "imageframe/Workspaces.h"
#include "imaging/AImage.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "cache/DownloadServices.h"
#include "platform/Window.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <mutex>

using platform::LPARAM;
using platform::TakePayload;
using platform::UINT;
using platform::WPARAM;

// Each function registers its own name as the message text on the first call and returns the same
// number from then on; the static is initialised once even when several threads make that first
// call together.
#define VQ_CACHE_MESSAGE(name)                                   \
    UINT name()                                                  \
    {                                                            \
        static const UINT id = platform::RegisterMessage(#name); \
        return id;                                               \
    }
VQ_CACHE_MESSAGE(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG)
VQ_CACHE_MESSAGE(RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG)
VQ_CACHE_MESSAGE(RWM_CACHE_PROCESS_THREAD_STORE_MSG)
VQ_CACHE_MESSAGE(RWM_CACHE_PROCESS_THREAD_CLEAR_MSG)
VQ_CACHE_MESSAGE(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG)
VQ_CACHE_MESSAGE(RWM_CHANGE_OPENED_STUDY_STATUS_MSG)
VQ_CACHE_MESSAGE(RWM_CHANGE_STUDY_STATUS_MSG)
VQ_CACHE_MESSAGE(RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG)
VQ_CACHE_MESSAGE(RWM_REGISTER_DCM_FILE)
VQ_CACHE_MESSAGE(RWM_QUIT_CACHE_PROCESS_THREAD_MSG)
VQ_CACHE_MESSAGE(RWM_GET_MONITORID)
VQ_CACHE_MESSAGE(RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG)
VQ_CACHE_MESSAGE(RWM_REFRESH_PATIENT_STUDY_STATUS_MSG)
#undef VQ_CACHE_MESSAGE

platform::Event& GetCacheStoreEvent()
{
    // Never deleted, so a worker that outlives Stop can still set the event while the program's
    // statics are being torn down.
    static platform::Event* const event = new platform::Event(false, false);
    return *event;
}

namespace {

// A request whose origin equals this text is passed on as restored, which makes
// OnStudyListDownloadedAll ask for its statistics with compression type 0.
constexpr const char* kRestoredOrigin = "RestoredFromLocalCache";

// True when the database has ended the transaction on its own (a full disk, an interrupt, a
// trigger's ROLLBACK): what follows would run outside it.
bool TransactionLost(const SQLiteCommand& command)
{
    // SQLite is in autocommit mode whenever no transaction is open, so a nonzero answer after
    // BEGIN means that the transaction is gone. A missing or closed connection counts as lost too.
    const SQLiteConnection* connection = command.GetConnection();
    return connection == nullptr || !connection->IsOpen() || sqlite3_get_autocommit(connection->GetHandle()) != 0;
}

int ConfiguredCompressionType()
{
    // Falls back to 0 as long as there is no INI data.
    return gDataFromINI != nullptr ? gDataFromINI->GetCompressionType() : 0;
}

// Holds the lock of the study download states, then slot 1 (the order every holder of both
// keeps), and gives them back in the same order.
class StatesAndDatabaseLock {
public:
    StatesAndDatabaseLock() : states_(StudyDownloadedStatesLock()), command_(GetSQLiteCommand(kCacheDatabaseSlot)) {}
    ~StatesAndDatabaseLock() { Release(); }
    StatesAndDatabaseLock(const StatesAndDatabaseLock&) = delete;
    StatesAndDatabaseLock& operator=(const StatesAndDatabaseLock&) = delete;
    // May be called before the destructor; the flag then turns the second call into nothing, where
    // a second unlock would throw and the slot would be given back twice.
    void Release()
    {
        if (released_)
            return;
        released_ = true;
        states_.unlock();
        if (command_ != nullptr)
            ReleaseSQLiteCommand(kCacheDatabaseSlot);
    }

private:
    // Members are initialised in the order of their declaration, not of the initialiser list, so
    // states_ has to stay above command_ to keep the lock order.
    std::unique_lock<CUtilities::CVostCriticalSection> states_;
    SQLiteCommand* command_;
    bool released_ = false;
};

}  // namespace

CCacheProcessThread::CCacheProcessThread()
{
    m_worker.OnStart([this] { return InitInstance(); });
    m_worker.OnExit([this] { RunHandler([this] { ExitInstance(); }); });
    // Wraps each handler in RunHandler, so that a standard exception is logged instead of leaving
    // the message loop. The handler is captured by value because the wrapper outlives this
    // constructor.
    const auto on = [this](UINT id, std::function<void(WPARAM, LPARAM)> handler) {
        m_worker.OnMessage(id, [this, handler](WPARAM w, LPARAM l) { RunHandler([&] { handler(w, l); }); });
    };
    on(platform::WM_TIMER, [this](WPARAM w, LPARAM) { OnTimer(w); });
    on(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), [this](WPARAM w, LPARAM l) { OnSendImage(w, l); });
    on(RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG(), [this](WPARAM, LPARAM l) { OnSendGlobbItem(l); });
    on(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), [this](WPARAM, LPARAM l) { OnStore(l); });
    on(RWM_CACHE_PROCESS_THREAD_CLEAR_MSG(), [this](WPARAM, LPARAM l) { OnClear(l); });
    on(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), [this](WPARAM w, LPARAM l) { OnStudyListDownloadedAll(w, l); });
    on(RWM_CHANGE_OPENED_STUDY_STATUS_MSG(), [this](WPARAM, LPARAM l) { OnChangeOpenedStudyStatus(l); });
    on(RWM_CHANGE_STUDY_STATUS_MSG(), [this](WPARAM w, LPARAM l) { OnChangeStudyStatus(w, l); });
    on(RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG(), [this](WPARAM, LPARAM l) { OnStudyCached(l); });
    on(RWM_REGISTER_DCM_FILE(), [this](WPARAM, LPARAM l) { OnRegisterDcmFile(l); });
    on(RWM_QUIT_CACHE_PROCESS_THREAD_MSG(), [this](WPARAM, LPARAM) { m_worker.PostQuitMessage(0); });
}

void CCacheProcessThread::RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CCacheProcessThread: %s", e.what());
    }
    // Reached after a failed handler as well, because entries may have been queued or written
    // before the exception.
    PublishCounts();
}

void CCacheProcessThread::PublishCounts()
{
    // Copies the sizes into atomics, so that another thread can read them without touching the
    // lists, which have no lock of their own.
    m_nQueuedImages.store(m_lstImages.size());
    m_nQueuedItems.store(m_lstItems.size());
}

CCacheProcessThread::~CCacheProcessThread() = default;

bool CCacheProcessThread::Start()
{
    return m_worker.Start();
}

bool CCacheProcessThread::PostThreadMessage(UINT id, WPARAM wParam, LPARAM lParam)
{
    return m_worker.PostThreadMessage(id, wParam, lParam);
}

bool CCacheProcessThread::PostThreadMessage(UINT id, WPARAM wParam, platform::MessagePayload payload)
{
    return m_worker.PostThreadMessage(id, wParam, std::move(payload));
}

bool CCacheProcessThread::Stop(std::chrono::milliseconds timeout)
{
    // Stopping is flagged before the quit message is posted, so handlers still ahead of it release
    // their payload and return instead of adding work.
    SetStopping();
    m_worker.PostThreadMessage(RWM_QUIT_CACHE_PROCESS_THREAD_MSG(), 0, 0);
    // Most of the wait for the last batch; then a batch still running is cut short.
    const auto first = timeout * 4 / 5;
    if (platform::JoinKeepingSentMessages(m_worker, first))
        return true;
    // The flag comes before the interrupt: an interrupt only hits a statement that is running,
    // while the flag also stops a batch between two rows, at its next check.
    m_bAbortBatch.store(true);
    if (m_bInBatch.load())
        InterruptSQLiteSlot(kCacheDatabaseSlot);
    if (platform::JoinKeepingSentMessages(m_worker, timeout - first))
        return true;
    VQ_LOG(LOG_ERROR, "CCacheProcessThread did not end within %d ms; left to end on its own",
           static_cast<int>(timeout.count()));
    // Not joined and not destroyed: the owner keeps the object until the thread has ended.
    m_bDetached = true;
    return false;
}

bool CCacheProcessThread::JoinIfEnded()
{
    // Join is tried only once the thread has ended, so the call does not wait for a running batch.
    return m_worker.HasEnded() && m_worker.Join(std::chrono::milliseconds(0));
}

bool CCacheProcessThread::InitInstance()
{
    // The image path and the timer period are read here, so they have to be set before Start.
    try {
        m_pCacheManager = std::make_unique<CCacheManager>();
        m_pCacheManager->SetImageFilesPath(m_strImageFilesPath);
        m_worker.SetTimer(kTimerId, m_nTimerPeriodMs);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CCacheProcessThread::InitInstance: %s", e.what());
        return false;
    }
}

void CCacheProcessThread::ExitInstance()
{
    try {
        // An empty ID writes whatever is still queued for any study. This has to come before the
        // reset, since the batch works through the cache manager; rows it could not write are
        // dropped with the lists below.
        StoreImageMetaInfo(CObjID());
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CCacheProcessThread::ExitInstance: %s", e.what());
    }
    m_pCacheManager.reset();
    m_lstImages.clear();
    m_lstItems.clear();
    m_mapQueuedImages.clear();
    m_worker.KillTimer(kTimerId);
}

void CCacheProcessThread::OnTimer(WPARAM timerId)
{
    // Only the number of images counts: a smaller backlog waits for another trigger, and queued
    // items alone do not start a batch here.
    if (timerId == kTimerId && m_lstImages.size() > kTimerBatchThreshold)
        StoreImageMetaInfo(CObjID());
}

// ---- writing a batch ---------------------------------------------------------------------

void CCacheProcessThread::StoreImageMetaInfo(const CObjID& filter)
{
    // Writes the queued images first and then the items, of one study or, when the filter's UID is
    // empty, of all, in a single transaction. The slot is held from here until the batch has been
    // committed or rolled back.
    SQLiteCommand* command = GetSQLiteCommand(kCacheDatabaseSlot);
    if (command == nullptr) {
        VQ_LOG(LOG_ERROR, "CCacheProcessThread::StoreImageMetaInfo - Unable to get SQLiteCommand instance");
        return;
    }
    m_bInBatch.store(true);
    const bool all = filter.IsUIDEmpty();
    // Entries leave their queues only once the commit has returned: a rolled-back batch keeps
    // every row for the next one.
    std::vector<std::list<std::unique_ptr<AImage>>::iterator> writtenImages;
    std::vector<std::list<std::unique_ptr<CGlobbItem>>::iterator> writtenItems;
    std::vector<std::string> sops;
    bool committed = false;
    const auto open = [&] {
        // Opens the transaction with the first matching row, so a batch that finds nothing to
        // write neither begins nor commits one.
        if (!m_bTransactionOpen) {
            command->BeginTransaction();
            m_bTransactionOpen = true;
        }
    };
    // A refused row is kept for the next batch; a refusal that cost the transaction ends this one.
    const auto check = [&](bool written) {
        // A plain refusal with the transaction still open returns normally and the loop goes on.
        // The other two cases throw, even for a row just written, so that the whole batch is
        // rolled back.
        if (!written && TransactionLost(*command))
            throw SQLiteException(SQLITE_ABORT, "the transaction was rolled back by the database");
        if (m_bAbortBatch.load())
            throw SQLiteException(SQLITE_INTERRUPT, "the batch was stopped");
    };
    try {
        for (auto it = m_lstImages.begin(); it != m_lstImages.end(); ++it) {
            if (!all && !((*it)->objID == filter))
                continue;
            open();
            const bool written = m_pCacheManager->StoreImageMetaInfo(command, it->get());
            check(written);
            if (written) {
                writtenImages.push_back(it);
                sops.push_back((*it)->ImageSopUID);
            }
        }
        for (auto it = m_lstItems.begin(); it != m_lstItems.end(); ++it) {
            const CGlobbItem& item = **it;
            if (!all && !(item.GetStudyObjID() == filter))
                continue;
            open();
            // An object retrieved by C_MOVE is stored with status 4, whatever its own
            // m_nCacheStatus says.
            const int status = item.m_strRetrieveMethod == "C_MOVE" ? 4 : item.m_nCacheStatus;
            const bool written = m_pCacheManager->UpdateGlobbItemCacheStatus(
                command, item.m_strServerNick, item.m_Facility.GetKey(), item.m_strObjectFileName, status);
            check(written);
            if (written)
                writtenItems.push_back(it);
        }
        if (m_bTransactionOpen) {
            // The observer is called twice with the same SOP UIDs: with false just before the
            // commit, and with true after the written entries have left the queues.
            if (m_batchObserver)
                m_batchObserver(false, sops);
            command->Commit();
            m_bTransactionOpen = false;
            committed = true;
        }
    } catch (const SQLiteException& e) {
        VQ_LOG(LOG_ERROR, "CCacheProcessThread::StoreImageMetaInfo - Code: %d, Msg: %s", e.GetErrorCode(),
               e.GetErrorMsg().c_str());
        try {
            // The rollback can fail in its turn, for instance when the transaction is already
            // gone; that is only logged, and the open flag is cleared either way so that the next
            // batch begins afresh.
            command->Rollback();
        } catch (const SQLiteException& rollback) {
            LogSQLiteException("CCacheProcessThread::StoreImageMetaInfo", rollback);
        }
        m_bTransactionOpen = false;
    }
    m_bInBatch.store(false);
    ReleaseSQLiteCommand(kCacheDatabaseSlot);
    // Nothing was committed, through a failure or for want of matching rows, so the queues stay as
    // they are.
    if (!committed)
        return;
    // Erasing from a std::list leaves the iterators to its other elements valid, which is why they
    // could be gathered during the loops and used one by one here.
    for (auto it : writtenImages)
        m_lstImages.erase(it);
    for (auto it : writtenItems)
        m_lstItems.erase(it);
    if (m_batchObserver)
        m_batchObserver(true, sops);
}

// ---- handlers ------------------------------------------------------------------------------

void CCacheProcessThread::SetQueuedImageCount(const std::string& studyKey, int count, const std::string& patientKey)
{
    // Negative counts are raised to 0. The number runs from the last reset and is not lowered by a
    // batch, so it can exceed the length of the queue. The patient key is kept beside it so that
    // OnClear can find the studies of a patient.
    m_mapQueuedImages[studyKey] = std::max(count, 0);
    m_mapPatientKeys[studyKey] = patientKey;
}

void CCacheProcessThread::OnSendImage(WPARAM wParam, LPARAM lParam)
{
    // A nonzero wParam brings an image together with its item; zero brings just the item, which is
    // not queued and only serves to check how far its study has come.
    std::unique_ptr<CGlobbItem> item;
    std::unique_ptr<AImage> image;
    if (wParam != 0) {
        auto record = TakePayload<CCacheImageRecord>(lParam);
        if (record == nullptr)
            return;
        item = std::move(record->item);
        image = std::move(record->image);
    } else {
        item = TakePayload<CGlobbItem>(lParam);
    }
    // The payload has already been taken from the message, so returning here frees it.
    if (m_bStopping.load() || item == nullptr)
        return;
    const CObjID study = item->GetStudyObjID();
    const std::string studyKey = study.GetKey();
    const std::string patientKey = item->GetPatientObjID().GetKey();
    if (wParam != 0) {
        // An image without loaded meta info is not queued or counted, but its item still is.
        if (image != nullptr && image->IsMetaInfoLoaded()) {
            // Batches and DropQueued select images by objID, so it has to name the study before
            // the image is queued.
            image->objID = study;
            m_lstImages.push_back(std::move(image));
            SetQueuedImageCount(studyKey, m_mapQueuedImages[studyKey] + 1, patientKey);
        }
        // Queues a copy, since the item itself is still needed below for its owner window, patient
        // and restored flag.
        m_lstItems.push_back(item->Clone());
    }
    StudyDownloadedState state;
    if (!FindStudyDownloadedState(studyKey, state))
        return;
    const int queued = m_mapQueuedImages[studyKey];
    // Writes the study once no image is awaited and the count has caught up with the cached ones:
    // with 0 waiting and 40 cached, the 40th counted image triggers the batch.
    if (state.imagesWaiting <= 0 && queued >= state.cachedImages + state.imagesWaiting)
        StoreImageMetaInfo(study);
    // Clears the mark that makes OnStudyListDownloadedAll ignore a repeated completion message, so
    // the next completion of this study is handled again.
    if (state.state < 1)
        m_mapDownloadedAll[studyKey] = false;
    // The batch runs before the completion message is posted, because that message's handler takes
    // its figures from the stored rows. The counter then starts again from 0.
    if (state.cachedImages == state.totalImages) {
        StoreImageMetaInfo(study);
        if (item->m_hOwnerWindow != platform::WindowHandle::Null) {
            auto done = std::make_unique<CGlobbItem>(item->m_hOwnerWindow, nullptr, study, item->GetPatientObjID(),
                                                     item->m_bRestored);
            m_worker.PostThreadMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), 0, std::move(done));
        }
        SetQueuedImageCount(studyKey, 0, patientKey);
    }
}

void CCacheProcessThread::OnSendGlobbItem(LPARAM lParam)
{
    auto item = TakePayload<CGlobbItem>(lParam);
    if (m_bStopping.load() || item == nullptr)
        return;
    // Only queued here; it is written by the next batch that covers its study.
    m_lstItems.push_back(std::move(item));
}

void CCacheProcessThread::OnStore(LPARAM lParam)
{
    auto study = TakePayload<CObjID>(lParam);
    if (m_bStopping.load())
        return;
    // A message without a study writes everything. The counts are published before the event is
    // set, so a thread woken by it reads sizes from after the batch; the call in RunHandler would
    // come too late for that.
    StoreImageMetaInfo(study != nullptr ? *study : CObjID());
    PublishCounts();
    GetCacheStoreEvent().Set();
}

void CCacheProcessThread::DropQueued(const CObjID& filter)
{
    // Discards the entries without writing them; an empty UID matches all of them, just as in
    // StoreImageMetaInfo.
    const bool all = filter.IsUIDEmpty();
    m_lstImages.remove_if([&](const std::unique_ptr<AImage>& image) { return all || image->objID == filter; });
    m_lstItems.remove_if(
        [&](const std::unique_ptr<CGlobbItem>& item) { return all || item->GetStudyObjID() == filter; });
}

void CCacheProcessThread::OnClear(LPARAM lParam)
{
    auto keys = TakePayload<CCacheClearKeys>(lParam);
    if (keys == nullptr)
        return;
    // There are three scopes: no key at all clears everything, a study key clears that study even
    // if a patient key is given as well, and a patient key alone clears the studies recorded for
    // that patient.
    if (keys->patientKey.empty() && keys->studyKey.empty()) {
        m_mapQueuedImages.clear();
        DropQueued(CObjID());
    } else if (!keys->studyKey.empty()) {
        m_mapQueuedImages[keys->studyKey] = 0;
        DropQueued(CObjID(keys->studyKey));
    } else {
        // Walks one map and writes to another, so a count inserted on the way does not disturb the
        // loop.
        for (const auto& [studyKey, patientKey] : m_mapPatientKeys) {
            if (patientKey != keys->patientKey)
                continue;
            m_mapQueuedImages[studyKey] = 0;
            const CObjID study(studyKey);
            // An empty UID would stand for every study.
            if (!study.IsUIDEmpty())
                DropQueued(study);
        }
    }
}

void CCacheProcessThread::OnStudyListDownloadedAll(WPARAM wParam, LPARAM lParam)
{
    auto item = TakePayload<CGlobbItem>(lParam);
    if (m_bStopping.load() || item == nullptr)
        return;
    const CObjID study = item->GetStudyObjID();
    const std::string studyKey = study.GetKey();
    // Lets the first completion of a study through and drops repeats, unless a nonzero wParam asks
    // for the work to be done again.
    if (wParam == 0 && m_mapDownloadedAll[studyKey])
        return;
    // The window is asked before the locks are taken, so this thread does not wait for its answer
    // while holding them.
    const int monitor = static_cast<int>(platform::SendMessage(item->m_hOwnerWindow, RWM_GET_MONITORID(), 0, 0));
    const int compression = item->m_bRestored ? 0 : ConfiguredCompressionType();
    int state = -1;
    {
        StatesAndDatabaseLock lock;
        int total = 0;
        int cached = 0;
        // Without statistics nothing is updated and state stays at -1, which the window then
        // receives.
        if (DownloadServices::GetStudyGlobbStats(study, compression, total, cached)) {
            int status = -1;
            DownloadServices::GetLocalStudyStatus(study, monitor, status);
            // Raises a lower status to 1 but leaves a higher one alone, so a study already at 2 is
            // not set back.
            if (status < 1) {
                DownloadServices::SetLocalStudyStatus(study, 1);
                status = 1;
            }
            CCacheManager batchManager;
            batchManager.SetBatchPending(monitor, item->m_strServerNick, study, false);
            // The total is passed as the cached count too, since this message stands for a study
            // that has arrived completely.
            state = SetStudyDownloadedState(studyKey, item->m_strServerNick, item->GetPatientObjID().GetKey(), total,
                                            total, 0, status);
            // The locks are given back before the check for an opened study, which does its own
            // lookups and updates; the destructor then has nothing left to release.
            lock.Release();
            state = ChangeOpenedStudyStatus(item->m_pOwnerFrame, studyKey, item->m_strServerNick);
        }
    }
    m_mapDownloadedAll[studyKey] = true;
    // Copied out before the item is moved into the call, because the order in which arguments are
    // evaluated is not fixed.
    const platform::WindowHandle owner = item->m_hOwnerWindow;
    platform::PostMessage(owner, RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG(), static_cast<WPARAM>(state),
                          std::move(item));
}

int CCacheProcessThread::ChangeOpenedStudyStatus(CBaseFrame* ownerFrame, const std::string& studyKey,
                                                 const std::string& serverNick)
{
    static_cast<void>(ownerFrame);
    // Moves a study from 1 to 2 once all its series have been seen, in the database and in memory
    // alike. Returns -1 for a study without a download state or after an exception, a state other
    // than 1 unchanged, and 1 while series are unseen or no workspaces are set.
    try {
        StudyDownloadedState state;
        if (!FindStudyDownloadedState(studyKey, state))
            return -1;
        if (state.state != 1)
            return state.state;
        const CObjID study(studyKey);
        if (m_pWorkspaces == nullptr || !m_pWorkspaces->AreAllSeriesSeen(study.GetUID()))
            return 1;
        DownloadServices::SetLocalStudyStatus(study, 2);
        UpdateStudyDownloadedStatus(studyKey, 2);
        if (state.cacheText != serverNick)
            SetStudyDownloadedStateText(studyKey, serverNick);
        return 2;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in CCacheProcessThread::ChangeOpenedStudyStatus(CString &studyUID, CString &sServerNick): %s",
               e.what());
        return -1;
    }
}

void CCacheProcessThread::OnChangeOpenedStudyStatus(LPARAM lParam)
{
    auto item = TakePayload<CGlobbItem>(lParam);
    if (m_bStopping.load() || item == nullptr)
        return;
    const int state =
        ChangeOpenedStudyStatus(item->m_pOwnerFrame, item->GetStudyObjID().GetKey(), item->m_strServerNick);
    // A study that was at 2 before the call also returns 2, so its window is told again.
    if (state == 2) {
        const platform::WindowHandle owner = item->m_hOwnerWindow;
        platform::PostMessage(owner, RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(), 2, std::move(item));
    }
}

void CCacheProcessThread::OnChangeStudyStatus(WPARAM wParam, LPARAM lParam)
{
    auto item = TakePayload<CGlobbItem>(lParam);
    if (m_bStopping.load() || item == nullptr || item->m_pOwnerFrame == nullptr)
        return;
    const CObjID study = item->GetStudyObjID();
    const std::string studyKey = study.GetKey();
    const std::string patientKey = item->GetPatientObjID().GetKey();
    // The frame's search-local mode is asked of the frame once frames exist; until then only
    // the restored flag makes the study local.
    const int compression = item->m_bRestored ? 0 : ConfiguredCompressionType();
    const int monitor = static_cast<int>(platform::SendMessage(item->m_hOwnerWindow, RWM_GET_MONITORID(), 0, 0));
    int state = -1;
    {
        StatesAndDatabaseLock lock;
        int total = 0;
        int cached = 0;
        // Leaving here releases both locks through the destructor, and the window gets no refresh
        // even if wParam asks for one.
        if (!DownloadServices::GetStudyGlobbStats(study, compression, total, cached))
            return;
        const int waiting = DownloadServices::GetStudyImagesWaiting(study);
        int status = -1;
        DownloadServices::GetLocalStudyStatus(study, monitor, status);
        state = status;
        StudyDownloadedState existing;
        // A known study keeps its cached count and takes over the new status, total and waiting
        // number. An unknown one starts from the database figures, with the queued counter set to
        // the cached count, so that the comparison in OnSendImage starts level: 12 cached, 12
        // counted.
        if (FindStudyDownloadedState(studyKey, existing)) {
            state = UpdateStudyDownloadedStatus(studyKey, status);
            if (existing.cacheText != item->m_strServerNick)
                SetStudyDownloadedStateText(studyKey, item->m_strServerNick);
            SetStudyTotalImageCount(studyKey, total);
            SetStudyImagesWaiting(studyKey, waiting);
        } else {
            state = SetStudyDownloadedState(studyKey, item->m_strServerNick, patientKey, total, cached, 0, status);
            SetQueuedImageCount(studyKey, cached, patientKey);
        }
    }
    // A wParam of 0 updates the states without telling the window.
    if (wParam > 0) {
        const platform::WindowHandle owner = item->m_hOwnerWindow;
        platform::PostMessage(owner, RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(), static_cast<WPARAM>(state),
                              std::move(item));
    }
}

void CCacheProcessThread::OnStudyCached(LPARAM lParam)
{
    auto request = TakePayload<CDownloadItem>(lParam);
    if (m_bStopping.load() || request == nullptr)
        return;
    const CObjID study = request->GetStudyObjID();
    const CObjID patient = request->GetPatientObjID();
    // The study's rows are written first, so that the handler of the message posted below can find
    // them in the database.
    StoreImageMetaInfo(study);
    const std::string patientKey = patient.GetKey();
    SetQueuedImageCount(patientKey, 0, patientKey);
    const auto& requesters = request->GetRequesters();
    // Only the window of the first requester is told. The message carries wParam 0, so a study
    // already marked as downloaded is skipped by its handler.
    if (!requesters.empty() && requesters.front().window != platform::WindowHandle::Null) {
        auto done = std::make_unique<CGlobbItem>(requesters.front().window, nullptr, study, patient,
                                                 request->GetOrigin() == kRestoredOrigin);
        m_worker.PostThreadMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), 0, std::move(done));
    }
}

void CCacheProcessThread::OnRegisterDcmFile(LPARAM lParam)
{
    auto item = TakePayload<CGlobbItem>(lParam);
    if (m_bStopping.load() || item == nullptr)
        return;
    // Files that belong to the off-line server are not handed to the background copy.
    if (item->m_strServerNick != CCacheManager::kOfflineServerNick)
        GetBackgroundCopyThread().AddFile(item->GetPatientObjID(), item->m_strLocalFileName, 1);
}
