#pragma once
// The program's own lock for process-wide locks created at start-up (the shared download
// tables, the background copy thread). Such a lock may be left by a global object whose
// destructor runs after the lock itself was torn down at exit; the valid flag turns that
// late Unlock into a harmless no-op instead of a release of a destroyed section.

#include "platform/Sync.h"

#include <atomic>

namespace CUtilities {

class CVostCriticalSection : public platform::CriticalSection {
public:
    CVostCriticalSection() { valid_.store(true); }
    // Cleared before the section goes away. The flag is atomic so the store is neither
    // dropped as a dead store of an ending object nor raced by a late Unlock.
    ~CVostCriticalSection() { valid_.store(false); }
    CVostCriticalSection(const CVostCriticalSection&) = delete;
    CVostCriticalSection& operator=(const CVostCriticalSection&) = delete;

    bool Lock()
    {
        Enter();
        return true;
    }

    // False, and nothing done, once the section has been torn down.
    bool Unlock()
    {
        if (!valid_.load())
            return false;
        Leave();
        return true;
    }

    bool IsValid() const { return valid_.load(); }

    // BasicLockable through the checked Unlock, for std::lock_guard and std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::atomic<bool> valid_{false};
};

}  // namespace CUtilities
