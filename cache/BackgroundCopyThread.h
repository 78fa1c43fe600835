#pragma once
// CBackgroundCopyThread: makes every downloaded file available under the "Off-line" source as
// well, so that a study opens off-line from the same cache tree. The writers of downloaded
// files queue each file with AddFile; a worker of its own links the file (or copies it when no
// link can be made) from the server's cache folder into the "Off-line" folder of the same
// patient. An existing target is left as it is.
//
// The queue, the stop mark and the wake-up are shared with the worker through a block the
// worker also holds, so a worker left running after a late stop never reads a destroyed object.

#include "foundation/ObjID.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class CBackgroundCopyThread {
public:
    struct QueueItem {
        CObjID id;               // the folder the file lies in, as the writer gives it
        std::string fileName;    // no folder part
        unsigned char flag = 0;  // carried, not used by the worker
    };

    // How long Stop waits for the worker before it leaves it to end on its own.
    static constexpr std::chrono::milliseconds kStopWait{3000};

    CBackgroundCopyThread();
    virtual ~CBackgroundCopyThread();
    CBackgroundCopyThread(const CBackgroundCopyThread&) = delete;
    CBackgroundCopyThread& operator=(const CBackgroundCopyThread&) = delete;

    // The image files root under which both cache folders lie; read by the next Start. Empty:
    // the configured image directory at Start.
    void SetImageFilesPath(const std::string& root);

    // Stops a running worker first, then starts a new one.
    void Start();
    // Nothing when no worker runs. Otherwise marks the stop, wakes the worker and waits up to
    // kStopWait; a worker still busy then (a long copy) is detached with a log line and ends
    // after its file. True when the worker ended in time (or none ran).
    bool Stop();
    bool IsRunning() const;

    // Queues the file (its name after the last "/" or "\") for the worker; nothing when no
    // worker runs. Any thread.
    void AddFile(const CObjID& id, const std::string& filePath, unsigned char flag);

    // Files queued and not yet taken by the worker.
    std::size_t GetQueuedCount() const;

private:
    struct Shared;
    struct Worker;

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Worker> worker_;  // GUI thread only (Start, Stop, destructor)
    std::thread thread_;
};

// The process-wide copier: made on first use, stopped and destroyed at process end.
CBackgroundCopyThread& GetBackgroundCopyThread();
