#pragma once
// The process-wide state flags of the application: the application shell sets them (at log-in,
// log-out and start-up); settings, lists and images read them. Each is read and written from
// any thread.

#include <atomic>

// True while the viewer is logged in to a server (on line); only the application object sets it.
extern std::atomic<bool> gIsOnline;

// Seconds without user activity after which the program ends; 0 or less: never. The reading of
// the main INI sets it.
extern std::atomic<int> gIdleLogoutSeconds;

// The CCOW link flag: set during log-in when the viewer follows a CCOW context (UseCCOW, or the
// log-in's CCOW choice). While it is set, patient lists keep patient names in their DICOM form.
bool IsCCOWLinkActive();
void SetCCOWLinkActive(bool active);
