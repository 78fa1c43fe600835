#pragma once
// The program's own lock for the process-wide locks created at start-up (the shared download
// tables, the background copy thread). Such a lock may still be taken and left by a global
// object whose destructor runs late at exit, so each of them lives as long as the process:
// ProcessLifetimeLock makes it on first use and never destroys it.

#include "platform/Sync.h"

namespace CUtilities {

// Re-entrant, like the class library's critical section it stands in for.
class CVostCriticalSection : public platform::CriticalSection {
public:
    CVostCriticalSection() = default;

    bool Lock()
    {
        Enter();
        return true;
    }
    bool Unlock()
    {
        Leave();
        return true;
    }
};

// The one lock named by `Tag` (any type, usually an empty struct beside its user), made on
// first use from any thread and never destroyed.
template <class Tag>
CVostCriticalSection& ProcessLifetimeLock()
{
    static CVostCriticalSection* const lock = new CVostCriticalSection;
    return *lock;
}

}  // namespace CUtilities
