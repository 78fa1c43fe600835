#pragma once
// The log's flush thread: a worker that writes the log's buffer to disk one flush delay
// after the first line of a burst. At most one flush request is pending at any time;
// lines that arrive meanwhile ride on it.

#include "platform/Thread.h"

#include <atomic>

class CLog;

class CFlushThread {
public:
    static constexpr platform::UINT kStartTimerMessage = platform::WM_USER + 1;
    static constexpr platform::WPARAM kFlushTimerId = 1;

    // `owner` outlives the thread: the log stops and joins it before it goes away.
    CFlushThread(CLog& owner, unsigned flushDelay);

    bool Start() { return thread_.Start(); }
    // Ends the thread after what is queued and waits for it; the destructor does the same.
    void Stop();

    // Asks for a flush one delay from now unless one is pending; true when this call
    // posted the request.
    bool RequestFlush();
    // True while a request is pending (posted, its timer not yet run).
    bool FlushPending() const { return ready_.load() == 0; }
    unsigned FlushDelay() const { return flushDelay_; }

private:
    void OnStartTimer();
    void OnTimer();

    CLog& owner_;
    const unsigned flushDelay_;
    std::atomic<int> ready_{1};  // 1: a flush may be requested; 0: one is pending
    // Last, so that it stops before the members its handlers use go.
    platform::WorkerThread thread_{"log flush"};
};
