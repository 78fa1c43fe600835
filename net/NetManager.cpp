/*
 * Routes download, upload and cache requests to download managers: a main one for cache and
 * DICOMDIR work, and one for each added server, found by nickname. CreateInstance comes first,
 * then Init, which starts the main manager and adds the first server; AddServer and RemoveServer
 * change the map until FreeInstance empties it. The forwards keep the state lock shared while they
 * use a manager, so it cannot be unlinked in the middle of a call; stopping, which may wait,
 * happens after the manager has left the shared state. The cache process thread lives on after
 * FreeInstance and is ended by its own call.
 */
#include "net/NetManager.h"

#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "cache/CacheSweep.h"
#include "cache/DownloadServices.h"
#include "config/ServerInfo.h"
#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

using ManagerMap = std::map<std::string, std::unique_ptr<CDownloadManager>>;

// The managers, the map and the site list: made and unlinked under the exclusive lock, read
// (and their managers used) under the shared lock.
std::shared_mutex gStateLock;
// Set by CreateInstance and emptied by FreeInstance. Being set does not mean it is running: Init
// starts it, and AddServer asks IsInitialized as well.
std::unique_ptr<CDownloadManager> gMainManager;
// Nothing in this program makes a forward manager: it stays empty.
std::unique_ptr<CDownloadManager> gForwardManager;
// Null and empty mean different things. An empty map is a running instance without servers; a null
// one means no instance, which sends GetServerInfo to the global server list and makes AddServer
// give up.
std::unique_ptr<ManagerMap> gServerMap;
// The sites of all added servers in one flat list, tied to their server by nickname. While it is
// null, adding and removing sites does nothing.
std::unique_ptr<std::vector<NetManager::FacilityDesc>> gFacilities;
// The arguments of CreateInstance, kept so that AddServer can build each server's manager with the
// same folders, database and settings as the main one.
struct CreationParameters {
    std::string spoolRoot;
    std::string imageDirectory;
    std::string databaseFile;
    std::string settingsText;
    int flag = 1;
} gParameters;

// The main manager's cache manager is one object that the GUI thread and the cache process
// thread both ask: its queries take turns.
std::mutex gMainCacheLock;

// The lock order of the cache forwards: slot 1 (the cache database), then gStateLock, then
// gMainCacheLock. The cache process thread holds slot 1 (with the study states) while it calls
// these forwards, so every holder of the two locks that reaches the database takes the slot
// first; the slot is re-entrant, and the cache manager's own use of it nests.
class CacheForwardLock {
public:
    CacheForwardLock() : slot_(kCacheDatabaseSlot), state_(gStateLock), cache_(gMainCacheLock) {}
    CacheForwardLock(const CacheForwardLock&) = delete;
    CacheForwardLock& operator=(const CacheForwardLock&) = delete;

private:
    // Members are constructed in the order they are declared, whatever the initializer list says,
    // and destroyed in reverse. The order of these three declarations is therefore the lock order
    // itself; moving one could deadlock against the cache process thread.
    SQLiteSlotCommand slot_;
    std::shared_lock<std::shared_mutex> state_;
    std::lock_guard<std::mutex> cache_;
};

// Created and destroyed on the GUI thread; the pointer is also read by posting threads.
std::atomic<CCacheProcessThread*> gCacheThread{nullptr};
bool gCacheThreadDetached = false;
// Applied when CreateInstance makes the thread, just before it starts, so it has to be set earlier
// to have an effect.
std::function<void(CCacheProcessThread&)> gCacheThreadSetup;

// The start-up sweep of the cache folder tree; it lives beside the cache process thread.
std::unique_ptr<CCacheSweep>& CacheSweep()
{
    static std::unique_ptr<CCacheSweep> sweep;
    return sweep;
}

// Threads that did not end in time: kept, never destroyed, since they may still run.
std::vector<std::unique_ptr<CCacheProcessThread>>& DetachedThreads()
{
    // Allocated and never deleted, so that no static destructor at process exit destroys threads
    // that may still be running.
    static auto* threads = new std::vector<std::unique_ptr<CCacheProcessThread>>;
    return *threads;
}

// With the shared lock held.
CDownloadManager* FindManager(const std::string& nickname)
{
    // A missing map and an unknown nickname both give null. The pointer is good only as long as
    // the caller keeps the lock, since RemoveServer may unlink the manager right after.
    if (gServerMap == nullptr)
        return nullptr;
    auto found = gServerMap->find(nickname);
    return found != gServerMap->end() ? found->second.get() : nullptr;
}

// With the shared lock held: the main manager's cache manager, or null.
CCacheManager* MainCache()
{
    return gMainManager != nullptr ? gMainManager->GetCacheManager() : nullptr;
}

std::vector<CDownloadManager*> UploadManagers()
{
    // The upload side has at most two managers, and absent ones are left out, so callers need no
    // null checks. As with FindManager, the caller holds the lock while it uses the pointers.
    std::vector<CDownloadManager*> managers;
    if (gMainManager != nullptr)
        managers.push_back(gMainManager.get());
    if (gForwardManager != nullptr)
        managers.push_back(gForwardManager.get());
    return managers;
}

std::vector<CDownloadManager*> ServerManagers()
{
    // The map is sorted by nickname, so the result is too. ChooseManager relies on this list's
    // front when it needs any server manager at all.
    std::vector<CDownloadManager*> managers;
    if (gServerMap != nullptr)
        for (auto& [nickname, manager] : *gServerMap)
            if (manager != nullptr)
                managers.push_back(manager.get());
    return managers;
}

// Stops every manager at once and gives their threads one bounded wait together.
void StopManagers(std::vector<std::unique_ptr<CDownloadManager>> managers)
{
    // All managers are told to stop before the first one is waited for, so they wind down side by
    // side. The deadline is one point in time shared by all: three slow managers cost one
    // kThreadStopWait, not three. Call this without gStateLock, or other callers stand still for
    // the whole wait.
    for (auto& manager : managers)
        manager->BeginStop();
    const auto deadline = std::chrono::steady_clock::now() + CDownloadManager::kThreadStopWait;
    for (auto& manager : managers)
        manager->FinishStop(deadline);
    managers.clear();
}

bool IsServerCommand(int code)
{
    // The gaps matter: 13 and 23 to 55 are not server commands and go on to the later tests in
    // ChooseManager. With 12, 14, 22 and 56 the answer is yes, as both ends of each range count.
    return (code >= 1 && code <= 12) || (code >= 14 && code <= 22) || (code >= 56 && code <= 62);
}

bool IsMainCommand(int code)
{
    // The last test takes in every code between the two names, ends included, so a command given a
    // number in that range is routed to the main manager without further change here.
    return code == SEND_DCM_FILE || code == SEND_DCM_FILE_REMOTE || code == DM_COMMAND_PRINT_DCM_FILE ||
           (code >= DICOMDIR_GET_GLOBS && code <= DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS);
}

unsigned AddressText(const void* pointer)
{
    // Keeps the low 32 bits for the log's eight-digit format. On a 64-bit build 0x123456789 is
    // logged as 0x23456789, so the text can help to compare log lines but is no usable address.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

namespace NetManager {

void SetCacheProcessThreadSetup(std::function<void(CCacheProcessThread&)> setup)
{
    gCacheThreadSetup = std::move(setup);
}

void FreeInstanceCacheProcessThread(std::chrono::milliseconds wait)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::FreeInstanceCacheProcessThread");
    try {
        // The sweep was started after the thread and goes first, so it is no longer at work in the
        // cache folder when the thread is stopped.
        if (CacheSweep() != nullptr) {
            CacheSweep()->Stop();
            CacheSweep().reset();
        }
        std::unique_ptr<CCacheProcessThread> thread(gCacheThread.load());
        if (thread != nullptr) {
            // Cleared before the stop, so that posts made from here on find no thread and return
            // false.
            gCacheThread.store(nullptr);
            // A false result means the thread has not ended within the wait. The local pointer
            // would delete it at the end of this scope, so ownership moves to the detached list
            // instead.
            if (!thread->Stop(wait)) {
                gCacheThreadDetached = true;
                DetachedThreads().push_back(std::move(thread));
            }
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::FreeInstanceCacheProcessThread: %s", e.what());
    }
    VQ_LOG(LOG_TRACE, "Exiting NetManager::FreeInstanceCacheProcessThread");
}

bool IsCacheProcessThreadDetached()
{
    // A thread that has ended since holds nothing any more: joined and freed.
    auto& threads = DetachedThreads();
    // JoinIfEnded joins and reports in one step, so asking this question also cleans up. The
    // answer can change from true to false between two calls as the late threads finish.
    std::erase_if(threads, [](const std::unique_ptr<CCacheProcessThread>& thread) { return thread->JoinIfEnded(); });
    return !threads.empty();
}

CCacheProcessThread* GetCacheProcessThread()
{
    return gCacheThread.load();
}

bool HasCacheProcessThread()
{
    return gCacheThread.load() != nullptr;
}

bool PostCacheThreadMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    CCacheProcessThread* thread = gCacheThread.load();
    if (thread == nullptr)
        return false;
    // For this message wParam is the address of an item that stays the caller's. The thread reads
    // it later, perhaps after the caller has freed it, so a clone travels as an owned payload and
    // wParam is sent as 0. A null item or a failed clone posts nothing.
    if (message == RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG()) {
        const auto* request = reinterpret_cast<const CDownloadItem*>(wParam);
        std::unique_ptr<CDownloadItem> copy = request != nullptr ? request->Clone() : nullptr;
        if (copy == nullptr)
            return false;
        return thread->PostThreadMessage(message, 0, platform::MessagePayload(std::move(copy)));
    }
    return thread->PostThreadMessage(message, wParam, lParam);
}

// For callers that already have an owned payload. It is taken by value, so it is no longer the
// caller's even when there is no thread and the result is false.
bool PostCacheThreadPayload(platform::UINT message, platform::WPARAM wParam, platform::MessagePayload payload)
{
    CCacheProcessThread* thread = gCacheThread.load();
    if (thread == nullptr)
        return false;
    return thread->PostThreadMessage(message, wParam, std::move(payload));
}

// ---- life cycle -------------------------------------------------------------------------------------

namespace {

// The download side's answers to the cache writer, through this module's own forwards.
class NetDownloadServices : public CDownloadServices {
public:
    bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status) override
    {
        return NetManager::GetLocalStudyStatus(study, monitor, status);
    }
    bool SetLocalStudyStatus(const CObjID& study, int status) override
    {
        return NetManager::SetLocalStudyStatus(study, status);
    }
    bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached) override
    {
        return NetManager::GetStudyGlobbStats(study, compressionType, total, cached);
    }
    int GetStudyImagesWaiting(const CObjID& study) override { return NetManager::GetStudyImagesWaiting(study); }
};

// The lower folders' questions go to the managers from the first creation on; the forwards
// answer as without managers while there are none.
void InstallServicesOfTheManagers()
{
    // Static because only its address is registered: the object has to outlive each caller that
    // may still ask through it. A later CreateInstance registers the same object again.
    static NetDownloadServices services;
    SetDownloadServices(&services);
    SetServerRecordLookup(&NetManager::GetServerInfo);
}

}  // namespace

bool CreateInstance(const std::string& spoolRoot, const std::string& imageDirectory, const std::string& databaseFile,
                    const std::string& settingsText, int flag)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::CreateInstance");
    InstallServicesOfTheManagers();
    try {
        // The cache database check runs under the state lock: slot 1 first (see CacheForwardLock).
        SQLiteSlotCommand slot(kCacheDatabaseSlot);
        std::unique_lock<std::shared_mutex> lock(gStateLock);
        // A second call without FreeInstance in between is refused here, before the saved
        // parameters or the running managers are touched.
        if (gMainManager != nullptr) {
            VQ_LOG(LOG_TRACE, "_pDownloadManager already initialized");
            return false;
        }
        if (gServerMap != nullptr) {
            VQ_LOG(LOG_TRACE, "_pMapServerDM already initialized");
            return false;
        }
        gParameters = CreationParameters{spoolRoot, imageDirectory, databaseFile, settingsText, flag};
        // Held locally until its cache manager exists. If that fails, gMainManager is still null
        // and CreateInstance can be called again.
        auto main = std::make_unique<CDownloadManager>(spoolRoot, imageDirectory, databaseFile, settingsText, flag);
        if (!main->CreateCacheManager()) {
            VQ_LOG(LOG_TRACE, "Unable to create instance of _pDownloadManager");
            return false;
        }
        gMainManager = std::move(main);
        gServerMap = std::make_unique<ManagerMap>();
        // FreeInstance leaves the cache process thread running, so a later CreateInstance finds it
        // here and goes on with it. The folder path and the setup are given just once, when the
        // thread is made.
        if (gCacheThread.load() == nullptr) {
            auto thread = std::make_unique<CCacheProcessThread>();
            // Path and setup come before Start, so the thread never runs half configured.
            thread->SetImageFilesPath(imageDirectory);
            if (gCacheThreadSetup)
                gCacheThreadSetup(*thread);
            if (!thread->Start()) {
                VQ_LOG(LOG_TRACE, "Unable to create instance of _pCacheProcessThread");
                return false;
            }
            // Published only after a successful start, because other threads read this pointer
            // without a lock and post to whatever they find.
            gCacheThread.store(thread.release());
            // What an interrupted deletion left goes now, beside the start-up.
            CacheSweep() = std::make_unique<CCacheSweep>();
            CacheSweep()->Start(imageDirectory);
        }
        gFacilities = std::make_unique<std::vector<FacilityDesc>>();
        VQ_LOG(LOG_TRACE, "Exiting NetManager::CreateInstance");
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::CreateInstance: %s", e.what());
        return false;
    }
}

bool Init(const ServerInfo* server, const std::string& userName, const std::string& password)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::Init");
    try {
        {
            // The main manager's start reaches the cache database: slot 1 first (see
            // CacheForwardLock).
            SQLiteSlotCommand slot(kCacheDatabaseSlot);
            std::unique_lock<std::shared_mutex> lock(gStateLock);
            if (gMainManager == nullptr) {
                VQ_LOG(LOG_TRACE, "_pDownloadManager is not created, call NetManager::CreateInstance first");
                return false;
            }
            if (gServerMap == nullptr) {
                VQ_LOG(LOG_TRACE, "_pMapServerDM is not created, call NetManager::CreateInstance first");
                return false;
            }
            // Init works once for each instance; a repeated call returns false and leaves the
            // running manager as it is.
            if (gMainManager->IsInitialized()) {
                VQ_LOG(LOG_TRACE, "_pDownloadManager already initialized");
                return false;
            }
            std::lock_guard<std::mutex> cacheLock(gMainCacheLock);
            // Of the thread bits 12 asks for, only the DICOMDIR thread exists.
            if (!gMainManager->Init(12, server, userName, password)) {
                VQ_LOG(LOG_TRACE, "Failed to call _pDownloadManager->Init");
                return false;
            }
        }
        // The inner scope has released the locks by now, and it must: AddServer takes gStateLock
        // itself, and a shared_mutex is not re-entrant, so calling it from inside would deadlock.
        // A null server is allowed and leaves just the main manager running.
        if (server != nullptr && !AddServer(server, userName, password)) {
            VQ_LOG(LOG_TRACE, "NetManager::Init, failed to run download manager for server '%s'",
                   server->nickname.c_str());
            return false;
        }
        // Dropping and creating again gives both tables an empty start, so rows from an earlier
        // session are not taken for current ones. This is done on each successful pass through
        // Init, whether or not a server was given.
        GLOBAFile globa;
        globa.DropGlobaTable();
        globa.CreateGlobaTable();
        GLOBBFile globb("", CObjID(), "");
        globb.DropGlobbTable();
        globb.CreateGlobbTable();
        VQ_LOG(LOG_TRACE, "Exiting NetManager::Init");
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::Init: %s", e.what());
        return false;
    }
}

// Works in three steps: check under the shared lock, build and start the manager without a lock,
// then check again under the exclusive lock and link it. The second check is needed because the
// map may have changed during the start. A server that is already there counts as success.
bool AddServer(const ServerInfo* server, const std::string& userName, const std::string& password)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::AddServer");
    try {
        CreationParameters parameters;
        {
            std::shared_lock<std::shared_mutex> lock(gStateLock);
            if (gMainManager == nullptr) {
                VQ_LOG(LOG_TRACE, "_pDownloadManager is not created, call NetManager::CreateInstance first");
                return false;
            }
            if (gServerMap == nullptr) {
                VQ_LOG(LOG_TRACE, "_pMapServerDM is not created, call NetManager::CreateInstance first");
                return false;
            }
            if (!gMainManager->IsInitialized()) {
                VQ_LOG(LOG_TRACE, "_pDownloadManager is not initialized, call NetManager::Init first");
                return false;
            }
            // Nothing to add is no failure, but only after the state checks above: before Init
            // even a null server gives false.
            if (server == nullptr)
                return true;
            if (server->nickname.empty()) {
                VQ_LOG(LOG_TRACE, "Unable to add server - the server nick name is empty");
                return false;
            }
            if (FindManager(server->nickname) != nullptr) {
                VQ_LOG(LOG_TRACE, "There is already DownloadManager for this server, Exiting NetManager::AddServer");
                return true;
            }
            // Copied while the lock is held, since the manager is built after its release and
            // CreateInstance may write these values.
            parameters = gParameters;
        }
        // Made and started outside the lock: pushes to the other servers go on meanwhile.
        auto manager =
            std::make_unique<CDownloadManager>(parameters.spoolRoot, parameters.imageDirectory, parameters.databaseFile,
                                               parameters.settingsText, parameters.flag);
        if (!manager->Init(DM_THREAD_COMMAND | DM_THREAD_IMAGES, server, userName, password)) {
            VQ_LOG(LOG_TRACE, "Failed to call pServerDownloadManager->Init");
            return false;
        }
        // Takes the new manager out of the locked scope when it is not needed, so that its threads
        // are stopped without blocking others.
        std::unique_ptr<CDownloadManager> unused;
        bool mapGone = false;
        {
            std::unique_lock<std::shared_mutex> lock(gStateLock);
            // FreeInstance ran while this manager was starting. Linking it now would leave it
            // running with no one to stop it, so it is given up and the call returns false.
            if (gServerMap == nullptr) {
                mapGone = true;
                unused = std::move(manager);
            } else if (FindManager(server->nickname) != nullptr) {
                VQ_LOG(LOG_TRACE, "There is already DownloadManager for this server, Exiting NetManager::AddServer");
                unused = std::move(manager);
            } else {
                // Taken before the move, which leaves manager empty; the log line still needs the
                // address.
                CDownloadManager* added = manager.get();
                (*gServerMap)[server->nickname] = std::move(manager);
                VQ_LOG(LOG_TRACE, "Successfully added Server:DM '%s':'0x%08x' to _pMapServerDM ",
                       server->nickname.c_str(), AddressText(added));
            }
        }
        if (unused != nullptr) {
            std::vector<std::unique_ptr<CDownloadManager>> managers;
            managers.push_back(std::move(unused));
            StopManagers(std::move(managers));
            // The two reasons for giving up the new manager part here: a server added by another
            // thread meanwhile is there as asked and gives true, a vanished map gives false.
            return !mapGone;
        }
        // Called after the scope above has ended, because it takes the exclusive lock itself. For
        // a moment the server can be used while its sites are not listed yet.
        AddServerFacilities(*server);
        VQ_LOG(LOG_TRACE, "Exiting NetManager::AddServer");
        return true;
    } catch (const std::bad_alloc&) {
        VQ_LOG(LOG_ERROR, "CMemoryException in NetManager::AddServer");
        return false;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::AddServer: %s", e.what());
        return false;
    }
}

bool RemoveServer(const ServerInfo* server)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::RemoveServer");
    try {
        std::unique_ptr<CDownloadManager> removed;
        bool found = false;
        {
            std::unique_lock<std::shared_mutex> lock(gStateLock);
            if (gServerMap == nullptr)
                return false;
            if (server == nullptr || server->nickname.empty()) {
                VQ_LOG(LOG_TRACE, "Unable to remove server - the server nick name is empty");
                return false;
            }
            // Only the nickname decides which manager goes; the other fields of the given record
            // are not compared.
            auto entry = gServerMap->find(server->nickname);
            if (entry != gServerMap->end()) {
                removed = std::move(entry->second);
                gServerMap->erase(entry);
                found = true;
            }
        }
        // Takes the exclusive lock again, so it has to wait until the scope above has released it.
        // The sites go before the manager's threads are stopped, which may take a while.
        if (found)
            RemoveServerFacilities(*server);
        // Unlinked: no push reaches it any more, and its threads stop outside the lock.
        if (removed != nullptr) {
            std::vector<std::unique_ptr<CDownloadManager>> managers;
            managers.push_back(std::move(removed));
            StopManagers(std::move(managers));
        }
        VQ_LOG(LOG_TRACE, "Exiting NetManager::RemoveServer");
        // False also for a nickname that is not in the map, so removing the same server twice
        // gives true and then false.
        return found;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::RemoveServer: %s", e.what());
        return false;
    }
}

void FreeInstance()
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::FreeInstance");
    try {
        // Collects every manager under the lock and stops them after it. Once the lock is released
        // the pointers are null, the forwards give their empty answers instead of waiting for the
        // stop, and CreateInstance is accepted again.
        std::vector<std::unique_ptr<CDownloadManager>> managers;
        {
            std::unique_lock<std::shared_mutex> lock(gStateLock);
            std::lock_guard<std::mutex> cacheLock(gMainCacheLock);
            if (gMainManager != nullptr)
                managers.push_back(std::move(gMainManager));
            if (gForwardManager != nullptr)
                managers.push_back(std::move(gForwardManager));
            if (gServerMap != nullptr) {
                for (auto& [nickname, manager] : *gServerMap)
                    if (manager != nullptr)
                        managers.push_back(std::move(manager));
                gServerMap.reset();
            }
            gFacilities.reset();
        }
        StopManagers(std::move(managers));
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::FreeInstance: %s", e.what());
    }
    VQ_LOG(LOG_TRACE, "Exiting NetManager::FreeInstance");
}

// ---- requests ---------------------------------------------------------------------------------------

namespace {

// With the shared lock held: the manager the item goes to, or null with the reason logged. An
// item that falls to the first manager as a local search of "Off-line" gets its local-search
// flag.
CDownloadManager* ChooseManager(const std::string& serverNickname, CDownloadItem& item)
{
    const int code = item.CommandCode;
    if (IsServerCommand(code)) {
        if (gServerMap == nullptr) {
            VQ_LOG(LOG_TRACE, "Unable to push item, MapServer is not initialized");
            return nullptr;
        }
        CDownloadManager* manager = FindManager(serverNickname);
        // The search has three steps: the named server, then the manager registered as "Off-line",
        // then, for some items only, the first in the map. With only server B present, an item for
        // server A finds nothing and is refused, while one restored from the local cache goes to
        // B.
        if (manager == nullptr)
            manager = FindManager(kOfflineServerName);
        if (manager == nullptr) {
            // This looks at the item's own nickname, not at the argument used for the search
            // above; the two may differ. The flag is set even if the map is empty and no manager
            // is found.
            const bool offline = item.ServerNickname == kOfflineServerName;
            if (offline || item.OriginText == "RestoredFromLocalCache") {
                const std::vector<CDownloadManager*> managers = ServerManagers();
                if (!managers.empty())
                    manager = managers.front();
                if (offline)
                    item.LocalSearch = true;
            }
        }
        if (manager == nullptr)
            VQ_LOG(LOG_TRACE, "Unable to push item, server '%s' not found in the map", serverNickname.c_str());
        return manager;
    }
    if (IsMainCommand(code)) {
        if (gMainManager == nullptr)
            VQ_LOG(LOG_TRACE, "Unable to push item, download manager is not initialized");
        return gMainManager.get();
    }
    if (code == FORWARD_DCM_FILE) {
        if (gForwardManager == nullptr)
            VQ_LOG(LOG_TRACE, "Unable to push item, forward manager is not initialized");
        return gForwardManager.get();
    }
    VQ_LOG(LOG_TRACE, "Unknown DownloadManager command code: %d ", code);
    return nullptr;
}

}  // namespace

unsigned Push(const std::string& serverNickname, std::unique_ptr<CDownloadItem> item, int priority, bool addAtHead)
{
    if (item == nullptr)
        return 1;
    try {
        // Held until PostItem returns, so RemoveServer and FreeInstance cannot unlink and destroy
        // the chosen manager during the post.
        std::shared_lock<std::shared_mutex> lock(gStateLock);
        CDownloadManager* manager = ChooseManager(serverNickname, *item);
        // 1 stands for "not pushed": no item, no manager or an exception. The item was handed over
        // by value and is freed in each of these cases, so the caller must not use it again.
        if (manager == nullptr)
            return 1;
        // A post that fails frees the item.
        return static_cast<unsigned>(manager->PostItem(std::move(item), priority, addAtHead));
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::Push: %s", e.what());
        return 1;
    }
}

std::string GetPushTarget(const std::string& serverNickname, CDownloadItem& item)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Makes the same choice as Push without posting, so both agree while the map stays the same.
    // It is no pure question: the choice may set LocalSearch on the item, which is why the item is
    // not const.
    CDownloadManager* manager = ChooseManager(serverNickname, item);
    if (manager == nullptr)
        return std::string();
    // Null was ruled out above, so this cannot match by two null pointers. The main manager is
    // reported under a fixed name and not by a server's nickname.
    if (manager == gMainManager.get())
        return kMainManagerName;
    return manager->GetServerInfo().nickname;
}

// ---- sites ------------------------------------------------------------------------------------------

void AddServerFacilities(const ServerInfo& server)
{
    if (server.type == SERVER_TYPE_OFFLINE)
        return;
    // Built before the lock is taken, so that the exclusive lock covers just the insertion.
    std::vector<FacilityDesc> added;
    for (const SiteDesc& site : server.sites)
        added.push_back(FacilityDesc{server.nickname, CFacility(site.text1, site.text2), site.text3});
    // A DICOM server gets one more entry with a default facility and its called AE title. With two
    // sites it has three entries, with none it still has one.
    if (server.type == SERVER_TYPE_DICOM)
        added.push_back(FacilityDesc{server.nickname, CFacility(), server.calledAETitle});
    std::unique_lock<std::shared_mutex> lock(gStateLock);
    if (gFacilities != nullptr)
        gFacilities->insert(gFacilities->end(), added.begin(), added.end());
}

void RemoveServerFacilities(const ServerInfo& server)
{
    std::unique_lock<std::shared_mutex> lock(gStateLock);
    if (gFacilities != nullptr)
        std::erase_if(*gFacilities, [&](const FacilityDesc& entry) { return entry.serverNickname == server.nickname; });
}

std::vector<FacilityDesc> GetFacilities()
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Hands out a copy, so the caller can walk through it without the lock while servers come and
    // go. Before CreateInstance and after FreeInstance it is empty.
    return gFacilities != nullptr ? *gFacilities : std::vector<FacilityDesc>();
}

// ---- what the managers are ----------------------------------------------------------------------

std::vector<std::string> GetServerNicknames()
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    std::vector<std::string> nicknames;
    if (gServerMap != nullptr)
        for (const auto& [nickname, manager] : *gServerMap)
            nicknames.push_back(nickname);
    return nicknames;
}

bool WithManager(const std::string& serverNickname, const std::function<void(CDownloadManager&)>& visit)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    CDownloadManager* manager = serverNickname.empty() ? gMainManager.get() : FindManager(serverNickname);
    if (manager == nullptr)
        return false;
    // Runs under the shared lock, so the visitor must not call AddServer, RemoveServer or anything
    // else that wants the lock exclusively: that would wait for itself. Nor may it keep the
    // reference, which can go stale once the lock is released.
    visit(*manager);
    return true;
}

bool GetServerInfo(const std::string& serverNickname, ServerInfo& out)
{
    {
        std::shared_lock<std::shared_mutex> lock(gStateLock);
        // While there is a map, it alone decides: a server that is configured but not added gives
        // false. The global list answers only when there is no instance, for example before the
        // first CreateInstance.
        if (gServerMap != nullptr) {
            CDownloadManager* manager = FindManager(serverNickname);
            if (manager == nullptr)
                return false;
            out = manager->GetServerInfo();
            return true;
        }
    }
    return GetServerByName(GlobalServerList(), serverNickname, out);
}

// ---- forwards to the main manager -----------------------------------------------------------------

bool CheckCacheManager()
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    return MainCache() != nullptr;
}

bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status)
{
    static_cast<void>(monitor);
    // Set before the lookup, so the caller reads -1 and no stale value when there is no main
    // manager.
    status = -1;
    CacheForwardLock lock;
    return gMainManager != nullptr && gMainManager->GetLocalStudyStatus(study, status);
}

bool SetLocalStudyStatus(const CObjID& study, int status)
{
    CacheForwardLock lock;
    // The last argument follows from the status: true for 1, false for any other value.
    return gMainManager != nullptr && gMainManager->SetLocalStudyStatus(study, status, status == 1);
}

bool ClearMonitorLists(int monitor, bool keepBatchPending)
{
    // Reaches the cache database: slot 1 first (see CacheForwardLock).
    SQLiteSlotCommand slot(kCacheDatabaseSlot);
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    return gMainManager != nullptr && gMainManager->ClearMonitorLists(monitor, keepBatchPending);
}

int GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies)
{
    CacheForwardLock lock;
    // Without a main manager the list is left as it came and the count is 0.
    return gMainManager != nullptr ? gMainManager->GetOldStudiesCached(days, studies) : 0;
}

bool IsStudyInTempGlobb(int monitor, const std::string& studyKey)
{
    CacheForwardLock lock;
    CCacheManager* cache = MainCache();
    return cache != nullptr && cache->IsStudyInTempGlobb(monitor, CObjID(studyKey));
}

bool ClearCachedStudies(const std::string& patientKey, const std::string& studyKey)
{
    // Empties the queues of all servers, not just those of this study, so that waiting downloads
    // do not fill the cache again during the clearing. Its result is not used: the clearing goes
    // on even if it fails.
    PopAll(false);
    auto keys = std::make_unique<CCacheClearKeys>();
    keys->patientKey = patientKey;
    keys->studyKey = studyKey;
    PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_CLEAR_MSG(), 0, keys);
    ClearStudyDownloadedStatesFor(patientKey, studyKey);
    // Taken only now, because PopAll takes gStateLock itself and a second shared lock on the same
    // thread can deadlock with a waiting writer.
    CacheForwardLock lock;
    return gMainManager != nullptr && gMainManager->ClearStudyCache(patientKey, studyKey);
}

bool IsThereCacheRecordForSeries(const CObjID& study, const std::string& seriesUid, bool& exists)
{
    CacheForwardLock lock;
    CCacheManager* cache = MainCache();
    // False means that no answer could be had, not that there is no record; that is told by
    // exists, which stays untouched without a cache manager.
    return cache != nullptr && cache->IsThereCacheRecordForSeries(study, seriesUid, exists);
}

bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached)
{
    CacheForwardLock lock;
    CCacheManager* cache = MainCache();
    return cache != nullptr && cache->GetStudyGlobbStats(study, compressionType, total, cached);
}

bool GetStudyCacheState(int monitor, const CObjID& patient, const CObjID& study, bool& statusFlag1, bool& statusFlag2,
                        bool& flag)
{
    CacheForwardLock lock;
    CCacheManager* cache = MainCache();
    return cache != nullptr && cache->GetStudyCacheState(monitor, patient, study, true, statusFlag1, statusFlag2, flag);
}

bool UpdateCDExportData(CDataFromINI::CExportToCDData data, bool atLogin)
{
    // Reaches the cache database: slot 1 first (see CacheForwardLock).
    SQLiteSlotCommand slot(kCacheDatabaseSlot);
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    return gMainManager != nullptr && gMainManager->UpdateCDExportData(std::move(data), atLogin);
}

std::string GetMediaKey()
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    return gMainManager != nullptr ? gMainManager->GetMediaKey() : std::string();
}

// ---- forwards to the server managers ----------------------------------------------------------------

int GetQueuedCount(const std::string& serverNickname)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    CDownloadManager* manager = FindManager(serverNickname);
    return manager != nullptr ? manager->GetQueuedCount() : 0;
}

int GetStudyImagesWaiting(const CObjID& study)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // The server comes from the study's own identifier, so no nickname is passed. A study of a
    // server that is not in the map has 0 images waiting.
    CDownloadManager* manager = FindManager(study.GetServerNick());
    return manager != nullptr ? manager->GetStudyImagesWaiting(study) : 0;
}

void StopCommandRequest(const std::string& serverNickname)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Without such a server there is nothing to stop and the call passes silently.
    if (CDownloadManager* manager = FindManager(serverNickname))
        manager->StopCommandRequest();
}

void MoveSeriesToHead(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    if (CDownloadManager* manager = FindManager(serverNickname))
        manager->MoveSeriesToHead(seriesUid, serverNickname, facilityKey);
}

void PopAllForSeries(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey,
                     int& count, int& monitor, bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // For uploads the nickname does not choose the manager: each upload manager is asked and gets
    // it as an argument. For downloads it picks the one manager to ask, and with an unknown
    // nickname count and monitor keep the values they came with.
    if (upload) {
        for (CDownloadManager* manager : UploadManagers())
            manager->PopAllForSeries(seriesUid, serverNickname, facilityKey, count, monitor, true);
    } else if (CDownloadManager* manager = FindManager(serverNickname)) {
        manager->PopAllForSeries(seriesUid, serverNickname, facilityKey, count, monitor, false);
    }
}

void LoadAgainSeries(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey,
                     int& count, int& monitor, bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Chooses managers the same way as PopAllForSeries; the two should stay alike, or a series
    // could be removed in one place and reloaded in another.
    if (upload) {
        for (CDownloadManager* manager : UploadManagers())
            manager->LoadAgainSeries(seriesUid, serverNickname, facilityKey, count, monitor, true);
    } else if (CDownloadManager* manager = FindManager(serverNickname)) {
        manager->LoadAgainSeries(seriesUid, serverNickname, facilityKey, count, monitor, false);
    }
}

void PopAllErrorItemsForSeries(const std::string& seriesUid, const std::string& serverNickname,
                               const std::string& facilityKey, bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    if (upload) {
        for (CDownloadManager* manager : UploadManagers())
            manager->PopAllErrorItemsForSeries(seriesUid, serverNickname, facilityKey, true);
    } else if (CDownloadManager* manager = FindManager(serverNickname)) {
        manager->PopAllErrorItemsForSeries(seriesUid, serverNickname, facilityKey, false);
    }
}

bool PopAll(bool upload)
{
    try {
        std::shared_lock<std::shared_mutex> lock(gStateLock);
        // Downloads wait in the server managers, uploads in the main and forward managers. The
        // flag picks the group and is also passed on to tell the manager which of its queues is
        // meant.
        for (CDownloadManager* manager : upload ? UploadManagers() : ServerManagers())
            manager->PopAll(upload);
        return true;
    } catch (const std::exception& e) {
        // Caught here and turned into false, so that ClearCachedStudies can carry on after a
        // failed emptying.
        VQ_LOG(LOG_ERROR, "Exception in NetManager::PopAll: %s", e.what());
        return false;
    }
}

void PopAllErrorItems(bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    for (CDownloadManager* manager : upload ? UploadManagers() : ServerManagers())
        manager->PopAllErrorItems(upload);
}

bool Pop(int monitor)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Goes through the servers in nickname order and ends at the first failure: if the second of
    // three fails, the third is not asked and keeps its items.
    for (CDownloadManager* manager : ServerManagers())
        if (!manager->Pop(monitor))
            return false;
    return true;
}

namespace {

void AppendRows(LoadStatusItemList& rows, const std::vector<LoadStatusItem>* from)
{
    // A manager may give null for its list, which adds no rows.
    if (from != nullptr)
        rows.insert(rows.end(), from->begin(), from->end());
}

}  // namespace

void GetLoadStatusItemList(LoadStatusItemList& rows, bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    // Rows are added behind those already in the list, which is not cleared; a caller that wants
    // the present state alone passes an empty one.
    for (CDownloadManager* manager : upload ? UploadManagers() : ServerManagers())
        AppendRows(rows, manager->GetLoadStatusItemList(upload));
}

void GetErrorQueueItemList(LoadStatusItemList& rows, bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    for (CDownloadManager* manager : upload ? UploadManagers() : ServerManagers())
        AppendRows(rows, manager->GetErrorQueueItemList(upload));
}

void GetFailureStates(bool& serversFailing, bool& uploadFailing)
{
    // Compares the latest success with the latest failure over the whole group, not for each
    // manager. With A at success 100, failure 90 and B at success 80, failure 120, it is 120
    // against 100: failing. Had A succeeded at 130, B's failure would no longer show. Equal times,
    // and a group without managers (0 against 0), count as not failing.
    const auto failing = [](const std::vector<CDownloadManager*>& managers) {
        std::uint32_t latestSuccess = 0;
        std::uint32_t latestFailure = 0;
        for (CDownloadManager* manager : managers) {
            std::uint32_t success = 0;
            std::uint32_t failure = 0;
            manager->GetLastActivityTimes(success, failure);
            latestSuccess = std::max(latestSuccess, success);
            latestFailure = std::max(latestFailure, failure);
        }
        return latestFailure > latestSuccess;
    };
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    serversFailing = failing(ServerManagers());
    uploadFailing = failing(UploadManagers());
}

bool HasQueuedItems(bool upload)
{
    std::shared_lock<std::shared_mutex> lock(gStateLock);
    int count = 0;
    if (upload) {
        for (CDownloadManager* manager : UploadManagers())
            count += manager->GetSendQueueCount();
        return count > 0;
    }
    for (CDownloadManager* manager : ServerManagers())
        count += manager->GetQueuedCount();
    // The sum is formed before the comparison. The module's own queue counts for downloads only:
    // with empty servers and 2 items there, the answer is true, while the upload branch above has
    // already returned without looking at it.
    return count + GetModuleQueuedCount() > 0;
}

}  // namespace NetManager
