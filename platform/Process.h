#pragma once
// Starting another program (the updater, the viewer again, a custom action) with an
// argument vector, never through a shell: every argument reaches the program as it is.

#include "platform/FileDescriptor.h"
#include "platform/Sync.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class Process {
public:
    Process() = default;
    // Does not stop the program: it runs on, and one process-wide reaper collects its end,
    // so that no program started here stays a zombie.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts `program` (a path, or a bare name looked up in PATH) with `arguments` as its
    // argv[1..], in `workingFolder` (empty: this process's folder) with `environment`
    // ("NAME=value" entries; none: this process's environment). Descriptors other than
    // standard input, output and error are not passed on. False, with a log line, when the
    // program could not be started; false too when this object already started one.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder = "",
               const std::optional<std::vector<std::string>>& environment = std::nullopt);

    bool IsRunning();
    // Waits for the program's end; true when it has ended (or was never started).
    bool Wait(std::chrono::milliseconds timeout = kInfinite);

    // The exit status once ended; 128 + the signal number when a signal ended it; -1 while
    // it runs or when nothing was started.
    int ExitCode();
    pid_t Id() const { return pid_; }

private:
    // Collects the end without waiting; true when it has ended. Caller holds mutex_.
    bool ReapLocked();

    std::mutex mutex_;  // guards the reaping of pid_
    pid_t pid_ = -1;
    UniqueFd processFd_;  // readable once the program has ended; none without kernel support
    bool ended_ = false;
    int exitCode_ = -1;
};

}  // namespace platform
