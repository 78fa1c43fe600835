/*
 * Implements events as plain flags under one process-wide mutex. A setter changes its flag and
 * wakes all waiters; each waiter tests the flags, and takes an auto-reset signal, inside its wait
 * predicate under that same mutex, so no two waiters take the same signal.
 */
#include "platform/Sync.h"

#include <condition_variable>

namespace platform {
namespace {

// Events are few and rarely contended; one lock and one condition for all of them makes
// waiting for any one of several events simple and exact.
std::mutex& EventMutex()
{
    static std::mutex m;
    return m;
}
std::condition_variable& EventCondition()
{
    static std::condition_variable cv;
    return cv;
}

template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, Pred pred)
{
    // Adding kInfinite, the largest duration, to the current time would overflow, so it gets the
    // untimed wait.
    if (timeout == kInfinite) {
        EventCondition().wait(lock, pred);
        return true;
    }
    return EventCondition().wait_for(lock, timeout, pred);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), signalled_(initiallySet)
{}

void Event::Set()
{
    {
        std::lock_guard lock(EventMutex());
        signalled_ = true;
    }
    // Waiters of different events share the condition; waking just one could pick a thread that
    // waits for another event.
    EventCondition().notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(EventMutex());
    signalled_ = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(EventMutex());
    return signalled_;
}

// The caller holds EventMutex.
bool Event::TryConsumeLocked()
{
    if (!signalled_)
        return false;
    if (!manualReset_)
        signalled_ = false;
    return true;
}

bool Event::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(EventMutex());
    return WaitUntil(lock, timeout, [this] { return TryConsumeLocked(); });
}

int WaitForAny(const std::vector<Event*>& events, std::chrono::milliseconds timeout)
{
    int index = kWaitTimeout;
    std::unique_lock lock(EventMutex());
    WaitUntil(lock, timeout, [&] {
        // Stops at the first hit, so later events stay signalled. An empty list can only time out.
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i]->TryConsumeLocked()) {
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return index;
}

}  // namespace platform
