/*
 * Keeps one process-wide flag in an atomic, so callers need no lock.
 */
#include "app/CCOWLinkFlag.h"

#include <atomic>

namespace {
std::atomic<bool> gCCOWLinkActive{false};
}

bool IsCCOWLinkActive()
{
    return gCCOWLinkActive.load();
}

void SetCCOWLinkActive(bool active)
{
    gCCOWLinkActive.store(active);
}
