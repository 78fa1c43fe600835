#pragma once
// Finds a running viewer: a process whose executable's file name contains "vostquil",
// without regard to case. This process itself does not count, nor do processes whose
// executable cannot be read (other users' processes, zombies).

#include <sys/types.h>

namespace updater {

class ProcessFinder {
public:
    // The id of a running viewer, 0 when none runs.
    pid_t FindRunning() const;
};

}  // namespace updater
