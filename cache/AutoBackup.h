#pragma once
// The schedule of the user-activity log's backups while the viewer runs: a worker moves the
// files of earlier days once, then runs the day roll-over check at once and every period
// (10 minutes). The backups themselves belong to the live UserActivityLog; without one the
// worker does nothing. The main frame holds the one object, starts it when it is made and
// stops it when it goes.

#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class AutoBackup {
public:
    // Called on the worker after each backup round; nothing in the viewer sets one.
    using Callback = std::function<void()>;

    AutoBackup();
    virtual ~AutoBackup();
    AutoBackup(const AutoBackup&) = delete;
    AutoBackup& operator=(const AutoBackup&) = delete;

    void Start();
    // Wakes the worker and waits for it to end; a worker that does not end in time (one held
    // in a long backup) is left to end on its own, with a log line. Always logs
    // "AutoBackup::Stop - Backup stoped.".
    void Stop();
    bool IsRunning() const;

    // Set before Start.
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    void SetPeriod(std::chrono::milliseconds period) { m_period = period; }
    // How long Stop waits (100 rounds of 100 ms).
    void SetStopTimeout(std::chrono::milliseconds timeout) { m_stopTimeout = timeout; }

private:
    struct Worker;

    Callback m_callback;
    std::chrono::milliseconds m_period{600000};
    std::chrono::milliseconds m_stopTimeout{10000};
    // Shared with the thread, so that a thread left running never reads a destroyed object.
    std::shared_ptr<Worker> m_worker;
};
