/*
 * Gathers bursts of log lines into one delayed flush: RequestFlush claims the pending flag and
 * posts a message, whose handler starts the timer that flushes the log.
 */
#include "foundation/FlushThread.h"

#include "foundation/Log.h"

CFlushThread::CFlushThread(CLog& owner, unsigned flushDelay) : owner_(owner), flushDelay_(flushDelay)
{
    thread_.OnMessage(kStartTimerMessage, [this](platform::WPARAM, platform::LPARAM) { OnStartTimer(); });
    thread_.OnMessage(platform::WM_TIMER, [this](platform::WPARAM id, platform::LPARAM) {
        if (id == kFlushTimerId)
            OnTimer();
    });
}

void CFlushThread::Stop()
{
    thread_.PostQuitMessage(0);
    thread_.Join(platform::kInfinite);
}

bool CFlushThread::RequestFlush()
{
    int expected = 1;
    if (!ready_.compare_exchange_strong(expected, 0))
        return false;
    if (!thread_.PostThreadMessage(kStartTimerMessage)) {
        // The thread has ended; no request can be pending on it.
        ready_.store(1);
        return false;
    }
    return true;
}

void CFlushThread::OnStartTimer()
{
    thread_.SetTimer(kFlushTimerId, flushDelay_);
}

void CFlushThread::OnTimer()
{
    thread_.KillTimer(kFlushTimerId);
    // The flag is released before the flush, so a line arriving while it runs can request another;
    // released afterwards, that line could stay buffered with no request.
    ready_.exchange(1);
    owner_.Flush();
}
