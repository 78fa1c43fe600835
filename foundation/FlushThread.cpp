#include "foundation/FlushThread.h"

#include "foundation/Log.h"

#include <chrono>

CFlushThread::CFlushThread(CLog& owner, unsigned flushDelay)
    : platform::WorkerThread("log flush"), owner_(owner), flushDelay_(flushDelay)
{
    OnMessage(kStartTimerMessage, [this](platform::WPARAM, platform::LPARAM) { OnStartTimer(); });
    OnMessage(platform::WM_TIMER, [this](platform::WPARAM id, platform::LPARAM) {
        if (id == kFlushTimerId)
            OnTimer();
    });
}

CFlushThread::~CFlushThread()
{
    // The handlers use this object's members: the loop must end before they go.
    PostQuitMessage(0);
    Join();
}

bool CFlushThread::RequestFlush()
{
    int expected = 1;
    if (!ready_.compare_exchange_strong(expected, 0))
        return false;
    if (!PostThreadMessage(kStartTimerMessage)) {
        // The thread has ended; no request can be pending on it.
        ready_.store(1);
        return false;
    }
    return true;
}

void CFlushThread::OnStartTimer()
{
    if (SetTimer(kFlushTimerId, flushDelay_))
        timer_ = kFlushTimerId;
}

void CFlushThread::OnTimer()
{
    KillTimer(kFlushTimerId);
    timer_ = 0;
    ready_.exchange(1);
    owner_.Flush();
}

int CFlushThread::ExitInstance()
{
    if (timer_ != 0) {
        KillTimer(timer_);
        timer_ = 0;
    }
    return platform::WorkerThread::ExitInstance();
}
