#pragma once
// The [LOG] settings of the main INI, each set only when its key is present, and the one
// place that hands them to the log.

#include <optional>
#include <string>

struct LogIniSettings {
    std::optional<std::string> level;   // LogFileLevel, a level name
    std::optional<int> bufferSize;      // LogFileBufferSize, bytes
    std::optional<int> flushDelay;      // LogFileFlushDelay, milliseconds
    std::optional<bool> printThreadID;  // LogPrintThreadID
    std::optional<bool> printCodeLoc;   // LogPrintCodeLoc
};

// Applies the present settings to the log, in the order of the fields; the log bounds the
// buffer size and the flush delay itself.
void ApplyLogIniSettings(const LogIniSettings& settings);
