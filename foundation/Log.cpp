// Placeholder until the log file lands: lines are formatted and dropped.
#include "foundation/Log.h"

#include <cstdio>
#include <vector>

void LogWrite(int, bool raw, const char*, int, const char* format, ...)
{
    if (raw)
        return;
    va_list args;
    va_start(args, format);
    (void)LogFormatV(format, args);
    va_end(args);
}

void LogInformation(bool raw, const char* format, ...)
{
    if (raw)
        return;
    va_list args;
    va_start(args, format);
    (void)LogFormatV(format, args);
    va_end(args);
}

std::string LogFormatV(const char* format, va_list args)
{
    std::vector<char> buffer(8192, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data());
}
