#pragma once
// The platform layer knows nothing of the program's log; the program installs a sink
// so that the few lines the platform writes (a detached thread, a refused address)
// reach its log file. Without a sink they go nowhere.

#include <functional>
#include <string>

namespace platform {

enum class LogLevel { Error = 1, Warning = 2, Information = 3, Trace = 4 };

using LogSink = std::function<void(LogLevel, const std::string&)>;

void SetLogSink(LogSink sink);
void PlatformLog(LogLevel level, const std::string& text);

}  // namespace platform
