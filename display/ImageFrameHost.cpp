/*
 * Forwards the screen lock and unlock calls to one shared critical section.
 */
#include "display/ImageFrameHost.h"

#include "platform/Sync.h"

namespace {

platform::CriticalSection& ScreenSection()
{
    // Constructed on first use, so static initialisation order does not matter.
    static platform::CriticalSection section;
    return section;
}

}  // namespace

void LockScreens()
{
    ScreenSection().Enter();
}

void UnlockScreens()
{
    ScreenSection().Leave();
}
