/*
 * Runs the activity log's backup rounds on a detached thread that shares one Worker block with the
 * AutoBackup object. Start fills a new block with copies of the callback and period, so later
 * setter calls do not reach a running worker. Stop clears the run flag, signals the event and
 * waits until the loop reports done or the timeout passes.
 */
#include "cache/AutoBackup.h"

#include "foundation/Log.h"
#include "foundation/UserActivityLog.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct AutoBackup::Worker {
    std::atomic<bool> run{true};
    // Manual reset: Stop signals it and the worker's wait ends at once.
    platform::Event wakeUp{true, false};
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;  // guarded by lock
    Callback callback;
    std::chrono::milliseconds period{};

    void Run()
    {
        try {
            if (UserActivityLog* log = UserActivityLog::GetLiveInstance())
                log->BackupPrevDaysLogs();
            while (run) {
                if (UserActivityLog* log = UserActivityLog::GetLiveInstance())
                    log->BackupLog();
                if (callback)
                    callback();
                // The flag is read again after the reset: a Stop between the two would
                // otherwise leave the worker asleep for a whole period.
                wakeUp.Reset();
                if (!run)
                    break;
                wakeUp.Wait(period);
            }
        } catch (const std::exception& e) {
            VQ_LOG(LOG_ERROR, "Exception in AutoBackup worker: %s", e.what());
        }
        // Reached after a caught exception too, so Stop does not wait out its timeout for a loop
        // that has already ended.
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
        ended.notify_all();
    }
};

AutoBackup::AutoBackup() = default;

AutoBackup::~AutoBackup()
{
    Stop();
}

bool AutoBackup::IsRunning() const
{
    if (m_worker == nullptr)
        return false;
    const std::lock_guard<std::mutex> guard(m_worker->lock);
    return !m_worker->done;
}

void AutoBackup::Start()
{
    // The block stays set until Stop, even when an exception ended its loop; a restart needs Stop
    // first.
    if (m_worker != nullptr)
        return;
    auto worker = std::make_shared<Worker>();
    worker->callback = m_callback;
    worker->period = m_period;
    try {
        std::thread([worker] { worker->Run(); }).detach();
    } catch (const std::system_error&) {
        VQ_LOG(LOG_ERROR, "AutoBackup::Start - Backup thread can't started.");
        return;
    }
    // Stored only once the thread exists: after a failed launch m_worker is still null and Start
    // can be tried again.
    m_worker = std::move(worker);
    VQ_LOG(LOG_INFORMATION, "AutoBackup::Start - Backup started.");
}

void AutoBackup::Stop()
{
    if (m_worker != nullptr) {
        // Cleared before the event is set, so a worker woken by it finds the flag already down.
        m_worker->run = false;
        m_worker->wakeUp.Set();
        std::unique_lock<std::mutex> guard(m_worker->lock);
        if (!m_worker->ended.wait_for(guard, m_stopTimeout, [this] { return m_worker->done; }))
            VQ_LOG(LOG_ERROR, "AutoBackup::Stop - the backup thread did not end in time and is left to end on its own");
        // The mutex lives in the block, which reset may destroy, so it is released first.
        guard.unlock();
        m_worker.reset();
    }
    VQ_LOG(LOG_INFORMATION, "AutoBackup::Stop - Backup stoped.");
}
