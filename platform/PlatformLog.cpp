/*
 * Holds the process-wide log sink behind a mutex and passes each line to it.
 */
#include "platform/PlatformLog.h"

#include <mutex>

namespace platform {
namespace {
std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink& Sink()
{
    static LogSink sink;
    return sink;
}
}  // namespace

void SetLogSink(LogSink sink)
{
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

void PlatformLog(LogLevel level, const std::string& text)
{
    // The copy is called outside the lock, so a sink may itself log.
    LogSink sink;
    {
        std::lock_guard lock(SinkMutex());
        sink = Sink();
    }
    if (sink)
        sink(level, text);
}

}  // namespace platform
