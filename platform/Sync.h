#pragma once
// Locks and events in place of the Windows critical sections and event objects.

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

// Re-entrant: the owning thread may enter again and must leave as often as it entered.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

    // BasicLockable, so std::lock_guard and std::unique_lock work too.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

inline constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

// An event with manual or automatic reset. A set auto-reset event releases exactly one
// waiter and falls back to non-signalled; a set manual-reset event releases every waiter
// until it is reset.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was signalled within the time-out.
    bool Wait(std::chrono::milliseconds timeout = kInfinite);

private:
    friend int WaitForAny(const std::vector<Event*>& events, std::chrono::milliseconds timeout);
    bool TryConsumeLocked();

    const bool manualReset_;
    bool signalled_;
};

inline constexpr int kWaitTimeout = -1;

// Waits until one of the events is signalled and returns its index (the lowest index
// when several are), consuming it when it is auto-reset; kWaitTimeout when the time ran out.
int WaitForAny(const std::vector<Event*>& events, std::chrono::milliseconds timeout = kInfinite);

}  // namespace platform
