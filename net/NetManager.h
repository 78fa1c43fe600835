#pragma once
// NetManager: the process-wide front of the download machinery, a set of free functions over
// module state: the main download manager (media work and the cache queries), one download
// manager per logged-in server in a map by nickname, the cache process thread, the list of
// the servers' sites and the parameters every manager is made with. Every request enters
// through Push, which picks the manager by the request's command code and server.
//
// Threads: the login, the password change and the exit add and remove managers on the GUI
// thread while the download and prefetch threads push. One reader/writer lock guards the
// managers, the map and the site list: readers (Push, the forwards) hold it shared while they
// use a manager; a manager is unlinked under the exclusive lock and stopped outside it, so a
// stop never waits with the lock held. The cache process thread's pointer is atomic.

#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "foundation/Facility.h"
#include "net/QueueBookkeeping.h"
#include "platform/Thread.h"
#include "platform/Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCacheManager;
class CCacheProcessThread;
class CDownloadItem;
class CDownloadManager;
class CGlobbItem;
class CObjID;

namespace NetManager {

// ---- life cycle (GUI thread) ----------------------------------------------------------------------------------

// Makes the main download manager, the server map, the cache process thread (when there is none
// yet, started) and the site list, and keeps the five values for every manager made later.
// False when the main manager or the map exist already or something cannot be made.
bool CreateInstance(const std::string& spoolRoot, const std::string& imageDirectory, const std::string& databaseFile,
                    const std::string& settingsText, int flag);
// Starts the main manager's threads (the DICOMDIR thread), adds the server's manager and makes
// the study-list working tables anew. False when the main manager is missing or already
// initialised, or the server cannot be added.
bool Init(const ServerInfo* server, const std::string& userName, const std::string& password);
// Makes and starts the server's manager (command and image threads) and lists its sites; true
// at once when the server has one already, true for no server.
bool AddServer(const ServerInfo* server, const std::string& userName, const std::string& password);
// Unlinks the server's manager and its sites, then stops it; false when it had none or the
// nickname is empty.
bool RemoveServer(const ServerInfo* server);
// Stops and deletes every manager (their threads get one bounded wait together) and the site
// list. The cache process thread keeps running.
void FreeInstance();

// ---- requests ---------------------------------------------------------------------------------

// The only way a requester hands an item to the download machinery: routed by its command
// code and, for server requests, by the server nickname, to a manager's dispatcher. Priority 0
// normal or 1 high; `addAtHead` puts it at the head of that queue. 0 when a manager took it;
// otherwise 1, logged, and the item has been deleted.
unsigned Push(const std::string& serverNickname, std::unique_ptr<CDownloadItem> item, int priority, bool addAtHead);

// The manager Push would choose for the item: the server nickname of a server manager,
// kMainManagerName, or empty when it would refuse the item (logged as Push logs it). The
// item's local-search flag is set as Push sets it.
inline constexpr const char* kMainManagerName = "<main>";
std::string GetPushTarget(const std::string& serverNickname, CDownloadItem& item);

// ---- sites of the logged-in servers -------------------------------------------------------------

// One site of a logged-in server: its nickname, the site, and the site's text (for the entry of
// a DICOM server, the server's SCP AE title).
struct FacilityDesc {
    std::string serverNickname;
    CFacility facility;
    std::string siteText;
};
// Lists the server's sites: one per entry of its site list and, for a DICOM server, one for
// the server itself; nothing for the off-line pseudo server.
void AddServerFacilities(const ServerInfo& server);
// Removes the entries of that server (its own entries only).
void RemoveServerFacilities(const ServerInfo& server);
std::vector<FacilityDesc> GetFacilities();

// ---- what the managers are (tests, the network queue) --------------------------------------------

// The nicknames of the managers in the map, in nickname order (the order the map hands out
// its managers in: the first is the first manager).
std::vector<std::string> GetServerNicknames();
// Runs `visit` with the named manager (or the main manager for an empty nickname) while the
// lock keeps it alive; false when there is none.
bool WithManager(const std::string& serverNickname, const std::function<void(CDownloadManager&)>& visit);

// Copies the server record of the manager with that nickname; false (and `out` unchanged) when
// there is none. Before CreateInstance, the configured server list answers.
bool GetServerInfo(const std::string& serverNickname, ServerInfo& out);

// The bounded wait of FreeInstanceCacheProcessThread: 50 rounds of 100 ms.
inline constexpr std::chrono::milliseconds kCacheThreadStopWait{5000};

// Runs on the new cache process thread object before it starts (the application gives it its
// workspaces; tests a timer period and a batch observer). Set before CreateInstance.
void SetCacheProcessThreadSetup(std::function<void(CCacheProcessThread&)> setup);

// Stops the cache process thread (stopping flag, quit message, up to `wait`) and deletes it. A
// thread that has not ended is left to end on its own with a log line; its object is kept and
// IsCacheProcessThreadDetached tells the shut-down to leave the databases open.
void FreeInstanceCacheProcessThread(std::chrono::milliseconds wait = kCacheThreadStopWait);
bool IsCacheProcessThreadDetached();
// The running thread, or null (for the code that starts and configures it, and tests).
CCacheProcessThread* GetCacheProcessThread();

// Posts a message of plain values to the cache process thread; false without a thread (the
// caller keeps what lParam names). RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG takes a
// CDownloadItem* in wParam: the thread gets a copy, the caller keeps its item.
bool PostCacheThreadMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
// Posts a message whose lParam is an object (see CCacheProcessThread for each message's type).
// Without a thread it returns false and the object stays with the caller; otherwise the message
// owns it (a refused one frees it).
template <class T>
bool PostCacheThreadMessage(platform::UINT message, platform::WPARAM wParam, std::unique_ptr<T>& payload);
bool PostCacheThreadPayload(platform::UINT message, platform::WPARAM wParam, platform::MessagePayload payload);
bool HasCacheProcessThread();

template <class T>
bool PostCacheThreadMessage(platform::UINT message, platform::WPARAM wParam, std::unique_ptr<T>& payload)
{
    if (!HasCacheProcessThread())
        return false;
    return PostCacheThreadPayload(message, wParam, platform::MessagePayload(std::move(payload)));
}

// ---- forwards to the main manager and its cache manager ---------------------------------------------
bool CheckCacheManager();
// The study's local status (-1 without a cache row); the monitor index names the caller's list.
bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status);
// Sets the study's local status; status 1 (the study became completely cached) also stamps its
// caching date.
bool SetLocalStudyStatus(const CObjID& study, int status);
// Deletes the monitor's rows of TEMP_GLOBA (only those not pending a batch when the flag is
// set) and TEMP_GLOBB.
bool ClearMonitorLists(int monitor, bool keepBatchPending);
int GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies);
// True when the monitor's TEMP_GLOBB holds an image row of the study (its identity key).
bool IsStudyInTempGlobb(int monitor, const std::string& studyKey);
// Empties every server manager's queues, has the cache process thread drop what it holds of
// the patient or study (both keys empty: everything), clears their download states and has
// the main manager delete the cached files; false without a main manager.
bool ClearCachedStudies(const std::string& patientKey, const std::string& studyKey);
bool IsThereCacheRecordForSeries(const CObjID& study, const std::string& seriesUid, bool& exists);
bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached);
// The cache manager's reconciliation of the study with the series list just stored, the
// caching date stamped.
bool GetStudyCacheState(int monitor, const CObjID& patient, const CObjID& study, bool& statusFlag1, bool& statusFlag2,
                        bool& flag);
// Hands the disc-export settings (and whether this is the login's call) to the main manager's
// DICOMDIR thread.
bool UpdateCDExportData(CDataFromINI::CExportToCDData data, bool atLogin);
// The key of an enciphered medium of the main manager's media session; empty without one.
std::string GetMediaKey();

// ---- forwards to the server managers -----------------------------------------------------------------
int GetQueuedCount(const std::string& serverNickname);
// Image requests of the study queued in its server's download manager; 0 without one.
int GetStudyImagesWaiting(const CObjID& study);
void StopCommandRequest(const std::string& serverNickname);
void MoveSeriesToHead(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey);
// Upload: the main and the forward manager; else the named manager.
void PopAllForSeries(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey,
                     int& count, int& monitor, bool upload);
void LoadAgainSeries(const std::string& seriesUid, const std::string& serverNickname, const std::string& facilityKey,
                     int& count, int& monitor, bool upload);
void PopAllErrorItemsForSeries(const std::string& seriesUid, const std::string& serverNickname,
                               const std::string& facilityKey, bool upload);
// Upload: the main and forward managers; else every server manager.
bool PopAll(bool upload);
void PopAllErrorItems(bool upload);
// Every server manager in nickname order; false as soon as one fails.
bool Pop(int monitor);
// Append the status (error) rows of every server manager, or with `upload` those of the main
// and forward managers.
void GetLoadStatusItemList(LoadStatusItemList& rows, bool upload);
void GetErrorQueueItemList(LoadStatusItemList& rows, bool upload);
// Servers failing: the latest failure of any server manager's threads is later than the
// latest success (ticks compared as unsigned numbers); upload failing the same over the main
// and forward managers. Both false without managers.
void GetFailureStates(bool& serversFailing, bool& uploadFailing);
bool HasQueuedItems(bool upload);

}  // namespace NetManager
