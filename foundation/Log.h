#pragma once
// The program's one logging entry. Every line of the program goes through LogWrite
// (usually through the VQ_LOG macro, which passes the source file and line).

#include <cstdarg>
#include <string>

inline constexpr int LOG_OFF = 0;
inline constexpr int LOG_ERROR = 1;
inline constexpr int LOG_WARNING = 2;
inline constexpr int LOG_INFORMATION = 3;
inline constexpr int LOG_TRACE = 4;

// raw: the format is the text itself (no formatting, no length cut).
void LogWrite(int level, bool raw, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogInformation(bool raw, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string LogFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#define VQ_LOG(level, ...) ::LogWrite((level), false, __FILE__, __LINE__, __VA_ARGS__)
