/*
 * Passes each placed file to the background copy thread and then, under one mutex held for the
 * whole call, to the recorder if one is set, so a recorder that calls either function here would
 * lock that mutex twice.
 */
#include "net/BackgroundCopyHook.h"

#include "cache/BackgroundCopyThread.h"

#include <mutex>

namespace {

std::mutex& RecorderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const BackgroundCopyRequest&)>& Recorder()
{
    static std::function<void(const BackgroundCopyRequest&)> recorder;
    return recorder;
}

}  // namespace

void QueueBackgroundCopy(const CObjID& patient, const std::string& fileName, bool copyFlag)
{
    GetBackgroundCopyThread().AddFile(patient, fileName, copyFlag ? 1 : 0);
    std::lock_guard<std::mutex> lock(RecorderMutex());
    if (Recorder())
        Recorder()(BackgroundCopyRequest{patient, fileName, copyFlag});
}

void SetBackgroundCopyRecorder(std::function<void(const BackgroundCopyRequest&)> recorder)
{
    std::lock_guard<std::mutex> lock(RecorderMutex());
    Recorder() = std::move(recorder);
}
