#pragma once
// The program's one logging entry and the process-wide log file behind it. Every line of
// the program goes through LogWrite (usually through the VQ_LOG macro, which passes the
// source file and line).

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

inline constexpr int LOG_OFF = 0;
inline constexpr int LOG_ERROR = 1;
inline constexpr int LOG_WARNING = 2;
inline constexpr int LOG_INFORMATION = 3;
inline constexpr int LOG_TRACE = 4;

// raw: the format is the text itself (no formatting, no length cut).
void LogWrite(int level, bool raw, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// A ready text, written as it stands (no formatting, no length cut).
void LogText(int level, const char* sourceFile, int line, std::string_view text);
void LogInformation(bool raw, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string LogFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#define VQ_LOG(level, ...)       ::LogWrite((level), false, __FILE__, __LINE__, __VA_ARGS__)
#define VQ_LOG_TEXT(level, text) ::LogText((level), __FILE__, __LINE__, (text))

class CFlushThread;

// The one log of the process. Lines are built on the caller's thread, copied into a
// preallocated buffer under a short lock and written to the file by the flush thread one
// flush delay after the first line of a burst. Until SetFileName names the file, every
// line is dropped.
//
// The file on disk is the given name with "_YYYY-MM-DD" (the date of the opening) before
// the extension. Write and flush failures never reach the caller: the line is dropped and
// one warning per opening goes to standard error.
class CLog {
public:
    static constexpr int kDefaultSizeLimitKB = 10000;
    static constexpr unsigned kDefaultBufferSize = 65536;
    static constexpr unsigned kMaxBufferSize = 1048576;
    static constexpr unsigned kDefaultFlushDelay = 1000;
    static constexpr unsigned kMaxFlushDelay = 300000;

    // The current time as seconds since the epoch; it stamps the file date at each opening.
    using Clock = std::function<std::time_t()>;

    // The one log, created on first use (from any thread; creation happens once).
    static CLog* GetInstance();
    // Deletes the log (closing it) so that the next GetInstance creates a fresh one.
    // Called at exit, when no other thread logs any more.
    static void DestroyInstance();

    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // A ready text at `level`, without prefixes.
    void Write(std::string_view text, int level);
    // The whole line: label, time, two blanks, the message and CR LF.
    void WriteLine(std::string_view message, int level);
    // The text with the prefixes the settings ask for (thread, source location); the
    // caller has tested the level.
    void WriteWithPrefixes(int level, const char* sourceFile, int line, std::string_view text);

    void SetLevelByName(std::string_view name);
    void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }
    int GetLevel() const { return level_.load(std::memory_order_relaxed); }
    std::string GetLevelName() const { return LevelName(GetLevel()); }
    static std::string LevelName(int level);

    // Each of these closes the log, stores the value and opens the log again.
    void SetBufferSize(unsigned bytes);
    void SetFlushDelay(unsigned milliseconds);
    void SetFileName(const std::string& path);

    unsigned GetBufferSize() const;
    unsigned GetFlushDelay() const;

    void SetPrintThreadID(bool on) { printThreadID_.store(on, std::memory_order_relaxed); }
    void SetPrintCodeLoc(bool on) { printCodeLoc_.store(on, std::memory_order_relaxed); }
    bool GetPrintThreadID() const { return printThreadID_.load(std::memory_order_relaxed); }
    bool GetPrintCodeLoc() const { return printCodeLoc_.load(std::memory_order_relaxed); }

    // The name on disk of the last opening; empty when no name was given.
    std::string GetFileName() const;
    // Shows the open log file in the desktop's viewer, or tells the user there is none.
    void OpenInViewer();
    // What opens a file in the desktop's default viewer (tests record the call instead); an
    // empty function restores the desktop's.
    using Viewer = std::function<bool(const std::string& path)>;
    void SetViewer(Viewer viewer);

    // Writes the buffer to the file and the file to disk.
    void Flush();
    bool Open();
    void Close();
    bool IsOpen() const;

    // Replaces the clock that dates the file (an empty function restores the system clock);
    // takes effect at the next opening.
    void SetClock(Clock clock);

    // The given name with "_", the local date of `fileDate` and the extension inserted.
    static std::string DailyFileName(const std::string& name, std::time_t fileDate);

private:
    CLog();

    struct Slot;
    static std::atomic<Slot*> slot_;

    // The bytes reach the file; then a flush is requested, or done at once without a thread.
    void WriteToFile(const char* bytes, std::size_t count);
    void WriteBuffered(std::string_view line);
    bool OpenFile();
    void ReportFailure(const char* what, int error);

    // Guards everything below but the atomics. Nothing re-enters it. Held while a flush is
    // requested, so the flush thread's queue lock comes after it; the user-activity log's lock
    // comes before it (that log writes lines here while holding its own).
    mutable std::mutex lock_;
    std::atomic<int> level_{LOG_OFF};
    int sizeLimitKB_ = kDefaultSizeLimitKB;
    struct File;
    std::shared_ptr<File> file_;  // shared with a flush to disk that runs outside the lock
    std::string fileName_;
    std::string diskName_;
    unsigned bufferSize_ = kDefaultBufferSize;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferCapacity_ = 0;  // the size the buffer was allocated with
    std::size_t writePos_ = 0;
    unsigned flushDelay_ = kDefaultFlushDelay;
    std::unique_ptr<CFlushThread> flushThread_;
    std::time_t fileDate_ = 0;
    Clock clock_;
    Viewer viewer_;
    bool failureReported_ = false;  // one warning per opening
    std::atomic<bool> printCodeLoc_{false};
    std::atomic<bool> printThreadID_{false};
};
