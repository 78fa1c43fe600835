/*
 * Passes optional settings to the CLog singleton, one setter for each value that is present, so a
 * key missing from the INI leaves the log's current value untouched.
 */
#include "config/LogSettings.h"

#include "foundation/Log.h"

void ApplyLogIniSettings(const LogIniSettings& settings)
{
    CLog* log = CLog::GetInstance();
    if (settings.level)
        log->SetLevelByName(*settings.level);
    if (settings.bufferSize)
        log->SetBufferSize(static_cast<unsigned>(*settings.bufferSize));
    if (settings.flushDelay)
        log->SetFlushDelay(static_cast<unsigned>(*settings.flushDelay));
    if (settings.printThreadID)
        log->SetPrintThreadID(*settings.printThreadID);
    if (settings.printCodeLoc)
        log->SetPrintCodeLoc(*settings.printCodeLoc);
}
