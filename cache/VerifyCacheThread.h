#pragma once
// The worker of the cache dialog: verification (mode 1) checks every cached study against
// the disk with CCacheManager::VerifyCacheForStudy; the scan (mode 2) lists the "*.dcm*"
// files of the patient folders of the cache tree. It reports to its owner window by posted
// messages only and never waits for it; it stops at the next study, folder or file once a
// stop is requested.

#include "platform/Thread.h"
#include "platform/Window.h"

#include <atomic>
#include <string>
#include <vector>

// The registered messages the worker posts to its owner (see the dialog for their meaning).
platform::UINT RWM_VERIFY_CACHE_TOTAL_STEPS_MSG();
platform::UINT RWM_VERIFY_CACHE_NEXT_STEP_MSG();
platform::UINT RWM_VERIFY_CACHE_CURRENT_INFO_MSG();
platform::UINT RWM_VERIFY_CACHE_COMPLETED_MSG();

// The two texts of RWM_VERIFY_CACHE_CURRENT_INFO_MSG, carried as the message's payload.
struct VerifyCacheInfo {
    std::string first;
    std::string second;
};

class CVerifyCacheThread {
public:
    static constexpr int kModeVerify = 1;
    static constexpr int kModeScan = 2;

    CVerifyCacheThread(platform::WindowHandle owner, std::string imageRoot, std::string userName, int mode);
    ~CVerifyCacheThread();
    CVerifyCacheThread(const CVerifyCacheThread&) = delete;
    CVerifyCacheThread& operator=(const CVerifyCacheThread&) = delete;

    // Starts the thread, which runs VerifyCacheThreadFunc once; false when it did not start.
    bool Start();
    void RequestStop() { m_bStop = true; }
    bool IsStopRequested() const { return m_bStop; }
    // Waits up to `timeout` for the thread to end; when it has not, it is detached with a log
    // line and false is returned (the object must then stay alive: the thread still uses it).
    bool WaitForEnd(std::chrono::milliseconds timeout);
    bool HasEnded() const { return m_thread.HasEnded(); }
    int GetMode() const { return m_nMode; }
    platform::ThreadHandle GetThreadHandle() const { return m_thread.Handle(); }

    // Mode 2: ScanForNewFiles, otherwise VerifyAllStudies, after a short pause that lets the
    // dialog finish opening.
    int VerifyLocalCache();
    // 0 always; the completion is posted also after a stop and for an empty cache.
    int VerifyAllStudies();
    // 0, or -1 when the tree holds no patient folder (then no total is posted).
    int ScanForNewFiles();
    // Appends the patient folders below `folder`, descending into server ("_srv_") and site
    // ("_site_") folders; links are not followed. Entries in name order.
    void CollectPatientFolders(std::vector<std::string>& folders, const std::string& folder);

    // The pause before the work starts (100 ms); tests make it longer to stop a worker early.
    std::chrono::milliseconds m_startDelay{100};

private:
    void Post(platform::UINT message, platform::LPARAM lParam = 0) const;
    void PostInfo(std::string first, std::string second) const;

    std::atomic<bool> m_bStop{false};
    platform::WindowHandle m_hOwner;
    std::string m_strImageRoot;
    std::string m_strUserName;
    int m_nMode;
    // Last: stopped and joined before the members its work uses go.
    platform::WorkerThread m_thread{"VerifyCache"};
};

// The thread function: runs the worker's VerifyLocalCache; exit code 0.
int VerifyCacheThreadFunc(CVerifyCacheThread* worker);
