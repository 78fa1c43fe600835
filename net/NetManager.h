#pragma once
// NetManager: the process-wide front of the download machinery, a set of free functions over
// module state. What is here so far: the cache process thread (made and started by
// CreateInstance, stopped by FreeInstanceCacheProcessThread), the messages to it, and the
// forwards of the cache queries it needs. Until the download managers exist, the main manager's
// cache manager is made by CreateInstance on its own and answers those queries.
//
// The module state is made and destroyed on the GUI thread while no other thread uses it;
// between those points the functions may be called from any thread.

#include "config/ServerInfo.h"
#include "platform/Thread.h"
#include "platform/Types.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CCacheManager;
class CCacheProcessThread;
class CObjID;

namespace NetManager {

// Copies the configured record of the server with that nickname; false (and `out` unchanged)
// when no configured server has it. GUI thread only.
bool GetServerInfo(const std::string& serverNickname, ServerInfo& out);

// The bounded wait of FreeInstanceCacheProcessThread: 50 rounds of 100 ms.
inline constexpr std::chrono::milliseconds kCacheThreadStopWait{5000};

// Runs on the new cache process thread object before it starts (the application gives it its
// workspaces; tests a timer period and a batch observer). Set before CreateInstance.
void SetCacheProcessThreadSetup(std::function<void(CCacheProcessThread&)> setup);

// Makes the main cache manager and, when there is none yet, the cache process thread, started.
// False when the main manager exists already or something cannot be made.
bool CreateInstance(const std::string& spoolRoot, const std::string& imageDirectory, const std::string& databaseFile,
                    const std::string& settingsText, int flag);
// Frees the main cache manager; the cache process thread is left running.
void FreeInstance();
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

// ---- forwards to the main manager ------------------------------------------------------------
bool CheckCacheManager();
// The study's local status (-1 without a cache row); the monitor index names the caller's list.
bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status);
// Sets the study's local status; status 1 (the study became completely cached) also stamps its
// caching date.
bool SetLocalStudyStatus(const CObjID& study, int status);
bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached);
// Image requests of the study queued in its server's download manager: 0 while no download
// manager exists.
int GetStudyImagesWaiting(const CObjID& study);

}  // namespace NetManager
