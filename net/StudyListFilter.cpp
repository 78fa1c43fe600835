/*
 * Hands a study list to a replaceable function, and leaves the list untouched while no function is
 * set or the filter is null.
 */
#include "net/StudyListFilter.h"

#include <mutex>

namespace {

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(GLOBAFile&, const StudyListFilter*)>& Hook()
{
    static std::function<void(GLOBAFile&, const StudyListFilter*)> hook;
    return hook;
}

}  // namespace

void ApplyStudyListFilter(GLOBAFile& list, const StudyListFilter* filter)
{
    // Held while the hook runs, so a hook must not call either function of this file: the mutex is
    // not recursive.
    std::lock_guard<std::mutex> lock(HookMutex());
    if (filter != nullptr && Hook())
        Hook()(list, filter);
}

void SetStudyListFilterHook(std::function<void(GLOBAFile&, const StudyListFilter*)> hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}
