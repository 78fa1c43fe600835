/*
 * Defines the process-wide flags as atomics, the CCOW one reachable only through its two
 * accessors.
 */
#include "config/AppState.h"

std::atomic<bool> gIsOnline{false};
std::atomic<int> gIdleLogoutSeconds{0};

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
