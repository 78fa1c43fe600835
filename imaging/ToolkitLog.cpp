/*
 * Connects the toolkit's root logger to the program's log. RouteIntoLog swaps in a LogAppender on
 * the first call and copies the log level on each call; the appender then hands every event it
 * receives to LogText, with its level mapped by OurLevel.
 */
#include "imaging/ToolkitLog.h"

#include "foundation/Log.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <mutex>

namespace ToolkitLog {

namespace {

namespace l4c = dcmtk::log4cplus;

int OurLevel(l4c::LogLevel level)
{
    // Toolkit levels grow with severity, so the tests run from the top down and fatal lands in the
    // first.
    if (level >= l4c::ERROR_LOG_LEVEL)
        return LOG_ERROR;
    if (level >= l4c::WARN_LOG_LEVEL)
        return LOG_WARNING;
    if (level >= l4c::INFO_LOG_LEVEL)
        return LOG_INFORMATION;
    return LOG_TRACE;
}

l4c::LogLevel ToolkitLevel(int ourLevel)
{
    switch (ourLevel) {
    case LOG_OFF: return l4c::OFF_LOG_LEVEL;
    case LOG_ERROR: return l4c::ERROR_LOG_LEVEL;
    case LOG_WARNING: return l4c::WARN_LOG_LEVEL;
    case LOG_INFORMATION: return l4c::INFO_LOG_LEVEL;
    default: return l4c::DEBUG_LOG_LEVEL;
    }
}

class LogAppender : public l4c::Appender {
public:
    LogAppender() { setName(DCMTK_LOG4CPLUS_TEXT("VostQuil")); }
    // log4cplus expects this call in the most derived destructor, since it closes the appender
    // through a virtual method.
    ~LogAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const l4c::spi::InternalLoggingEvent& event) override
    {
        LogText(OurLevel(event.getLogLevel()), nullptr, 0, event.getMessage().c_str());
    }
};

std::mutex gRouteLock;  // guards the one-time appender swap
bool gRouted = false;

}  // namespace

void RouteIntoLog()
{
    std::lock_guard lock(gRouteLock);
    l4c::Logger root = l4c::Logger::getRoot();
    if (!gRouted) {
        root.removeAllAppenders();
        root.addAppender(l4c::SharedAppenderPtr(new LogAppender));
        gRouted = true;
    }
    // Outside the one-time block, so that a later call picks up a changed level.
    root.setLogLevel(ToolkitLevel(CLog::GetInstance()->GetLevel()));
}

}  // namespace ToolkitLog
