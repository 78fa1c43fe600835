#include "net/NetManager.h"

#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "net/DownloadItem.h"

#include <exception>
#include <mutex>
#include <vector>

namespace {

// Created and destroyed on the GUI thread while no other thread uses them (see the header);
// the thread pointer is also read by posting threads, so it is atomic.
std::unique_ptr<CCacheManager> gMainCacheManager;
std::atomic<CCacheProcessThread*> gCacheThread{nullptr};
bool gCacheThreadDetached = false;
std::function<void(CCacheProcessThread&)> gCacheThreadSetup;

// Threads that did not end in time: kept, never destroyed, since they may still run.
std::vector<std::unique_ptr<CCacheProcessThread>>& DetachedThreads()
{
    static auto* threads = new std::vector<std::unique_ptr<CCacheProcessThread>>;
    return *threads;
}

}  // namespace

namespace NetManager {

bool GetServerInfo(const std::string& serverNickname, ServerInfo& out)
{
    return GetServerByName(GlobalServerList(), serverNickname, out);
}

void SetCacheProcessThreadSetup(std::function<void(CCacheProcessThread&)> setup)
{
    gCacheThreadSetup = std::move(setup);
}

bool CreateInstance(const std::string& spoolRoot, const std::string& imageDirectory, const std::string& databaseFile,
                    const std::string& settingsText, int flag)
{
    static_cast<void>(spoolRoot);
    static_cast<void>(databaseFile);
    static_cast<void>(settingsText);
    static_cast<void>(flag);
    VQ_LOG(LOG_TRACE, "Entering NetManager::CreateInstance");
    try {
        if (gMainCacheManager != nullptr) {
            VQ_LOG(LOG_TRACE, "_pDownloadManager already initialized");
            return false;
        }
        gMainCacheManager = std::make_unique<CCacheManager>();
        gMainCacheManager->SetImageFilesPath(imageDirectory);
        if (gCacheThread.load() == nullptr) {
            auto thread = std::make_unique<CCacheProcessThread>();
            thread->SetImageFilesPath(imageDirectory);
            if (gCacheThreadSetup)
                gCacheThreadSetup(*thread);
            if (!thread->Start()) {
                VQ_LOG(LOG_TRACE, "Unable to create instance of _pCacheProcessThread");
                return false;
            }
            gCacheThread.store(thread.release());
        }
        VQ_LOG(LOG_TRACE, "Exiting NetManager::CreateInstance");
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in NetManager::CreateInstance: %s", e.what());
        return false;
    }
}

void FreeInstance()
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::FreeInstance");
    gMainCacheManager.reset();
    VQ_LOG(LOG_TRACE, "Exiting NetManager::FreeInstance");
}

void FreeInstanceCacheProcessThread(std::chrono::milliseconds wait)
{
    VQ_LOG(LOG_TRACE, "Entering NetManager::FreeInstanceCacheProcessThread");
    try {
        std::unique_ptr<CCacheProcessThread> thread(gCacheThread.load());
        if (thread != nullptr) {
            gCacheThread.store(nullptr);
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
    if (message == RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG()) {
        const auto* request = reinterpret_cast<const CDownloadItem*>(wParam);
        std::unique_ptr<CDownloadItem> copy = request != nullptr ? request->Clone() : nullptr;
        if (copy == nullptr)
            return false;
        return thread->PostThreadMessage(message, 0, platform::MessagePayload(std::move(copy)));
    }
    return thread->PostThreadMessage(message, wParam, lParam);
}

bool PostCacheThreadPayload(platform::UINT message, platform::WPARAM wParam, platform::MessagePayload payload)
{
    CCacheProcessThread* thread = gCacheThread.load();
    if (thread == nullptr)
        return false;
    return thread->PostThreadMessage(message, wParam, std::move(payload));
}

bool CheckCacheManager()
{
    return gMainCacheManager != nullptr;
}

bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status)
{
    static_cast<void>(monitor);
    status = -1;
    return gMainCacheManager != nullptr && gMainCacheManager->GetLocalStudyStatus(study, status);
}

bool SetLocalStudyStatus(const CObjID& study, int status)
{
    return gMainCacheManager != nullptr && gMainCacheManager->SetLocalStudyStatus(study, status, status == 1);
}

bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached)
{
    return gMainCacheManager != nullptr && gMainCacheManager->GetStudyGlobbStats(study, compressionType, total, cached);
}

int GetStudyImagesWaiting(const CObjID& study)
{
    static_cast<void>(study);
    return 0;
}

}  // namespace NetManager
