#include "foundation/Log.h"

#include "foundation/CLocale.h"
#include "foundation/FlushThread.h"
#include "foundation/StringUtils.h"
#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"
#include "platform/Notice.h"
#include "platform/PlatformLog.h"
#include "platform/Shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFormatBufferSize = 8192;  // a formatted text keeps at most 8191 characters
constexpr std::size_t kLabelLength = 13;
constexpr std::size_t kTimeLength = 17;  // "%m/%d/%y %H:%M:%S"

constexpr const char* kLabels[] = {
    "             ", "Error:       ", "Warning:     ", "Information: ", "Trace:       ",
};
constexpr const char* kLevelNames[] = {"Off", "Error", "Warning", "Information", "Trace"};

const char* LabelOf(int level)
{
    return level >= LOG_OFF && level <= LOG_TRACE ? kLabels[level] : kLabels[LOG_OFF];
}

// Formats into `buffer`; the text is cut to the buffer's size less one.
std::string_view FormatInto(char (&buffer)[kFormatBufferSize], const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
std::string_view FormatInto(char (&buffer)[kFormatBufferSize], const char* format, va_list args)
{
    buffer[0] = '\0';
    if (format == nullptr)
        return {};
    // Numbers in log lines are written with a decimal point whatever the user's locale.
    const ScopedCLocale cLocale;
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0)
        buffer[0] = '\0';
    return std::string_view(buffer);
}

// The local time of the line, formatted once per second and thread.
void AppendLineTime(std::string& out)
{
    thread_local std::time_t cachedSecond = -1;
    thread_local char cachedText[kTimeLength + 1] = {};
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        std::tm local{};
        localtime_r(&now, &local);
        if (std::strftime(cachedText, sizeof cachedText, "%m/%d/%y %H:%M:%S", &local) == 0)
            cachedText[0] = '\0';
        cachedSecond = now;
    }
    out += cachedText;
}

void BuildLine(std::string& line, int level, std::string_view prefix, std::string_view text)
{
    line.clear();
    line.reserve(kLabelLength + kTimeLength + 2 + prefix.size() + text.size() + 2);
    line += LabelOf(level);
    AppendLineTime(line);
    line += "  ";
    line += prefix;
    line += text;
    line += "\r\n";
}

// Each thread builds its lines in one reused string, so that a line costs no allocation.
class LineScratch {
public:
    LineScratch() : line_(Slot().busy ? own_ : Slot().text), owner_(!Slot().busy) { Slot().busy = true; }
    ~LineScratch()
    {
        if (!owner_)
            return;
        if (line_.capacity() > kKeptCapacity)
            std::string().swap(line_);  // a rare long line does not pin its memory
        Slot().busy = false;
    }
    LineScratch(const LineScratch&) = delete;
    LineScratch& operator=(const LineScratch&) = delete;
    std::string& Line() { return line_; }

private:
    static constexpr std::size_t kKeptCapacity = 16384;
    struct PerThread {
        std::string text;
        bool busy = false;  // a line logged while this thread builds one gets its own string
    };
    static PerThread& Slot()
    {
        thread_local PerThread slot;
        return slot;
    }
    std::string own_;
    std::string& line_;
    const bool owner_;
};

// The buffer's lock is held for a copy of a line: spinning briefly is cheaper than sleeping.
void EnterBriefly(std::mutex& lock)
{
    for (int i = 0; i < 200; ++i) {
        if (lock.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
}

unsigned CurrentThreadId()
{
    thread_local const unsigned id = static_cast<unsigned>(gettid());
    return id;
}

// A flush to disk; a file that cannot be synchronised (a device, a pipe) has nothing to lose.
bool SyncToDisk(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

// The open file; closed when the last user lets go of it.
struct CLog::File {
    explicit File(platform::UniqueFd descriptor) : fd(std::move(descriptor)) {}
    const platform::UniqueFd fd;
};

// ---------------------------------------------------------------------------------------
// The instance

struct CLog::Slot {
    std::once_flag once;
    std::atomic<CLog*> log{nullptr};
};

std::atomic<CLog::Slot*> CLog::slot_{nullptr};

CLog* CLog::GetInstance()
{
    Slot* slot = slot_.load(std::memory_order_acquire);
    if (slot != nullptr) {
        if (CLog* log = slot->log.load(std::memory_order_acquire))
            return log;
    } else {
        auto fresh = std::make_unique<Slot>();
        if (slot_.compare_exchange_strong(slot, fresh.get(), std::memory_order_acq_rel))
            slot = fresh.release();
    }
    std::call_once(slot->once, [slot] {
        slot->log.store(new CLog, std::memory_order_release);
        // The platform's own lines (a detached thread, a refused address) go into the log.
        platform::SetLogSink([](platform::LogLevel level, const std::string& text) {
            try {
                CLog* log = CLog::GetInstance();
                const int lineLevel = static_cast<int>(level);
                if (lineLevel <= log->GetLevel())
                    log->WriteWithPrefixes(lineLevel, "platform", 0, text);
            } catch (...) {
                // Logging never fails the platform's caller.
            }
        });
    });
    return slot->log.load(std::memory_order_acquire);
}

void CLog::DestroyInstance()
{
    platform::SetLogSink(nullptr);
    Slot* slot = slot_.exchange(nullptr, std::memory_order_acq_rel);
    if (slot == nullptr)
        return;
    delete slot->log.load(std::memory_order_acquire);
    delete slot;
}

CLog::CLog() = default;

CLog::~CLog()
{
    Close();
}

// ---------------------------------------------------------------------------------------
// Levels and settings

std::string CLog::LevelName(int level)
{
    return level >= LOG_ERROR && level <= LOG_TRACE ? kLevelNames[level] : kLevelNames[LOG_OFF];
}

void CLog::SetLevelByName(std::string_view name)
{
    int level = LOG_OFF;
    for (int i = LOG_ERROR; i <= LOG_TRACE; ++i)
        if (EqualsNoCase(name, kLevelNames[i]))
            level = i;
    SetLevel(level);
}

void CLog::SetBufferSize(unsigned bytes)
{
    Close();
    {
        std::lock_guard guard(lock_);
        bufferSize_ = std::min(bytes, kMaxBufferSize);
    }
    Open();
}

void CLog::SetFlushDelay(unsigned milliseconds)
{
    Close();
    {
        std::lock_guard guard(lock_);
        flushDelay_ = std::min(milliseconds, kMaxFlushDelay);
    }
    Open();
}

void CLog::SetFileName(const std::string& path)
{
    Close();
    {
        std::lock_guard guard(lock_);
        fileName_ = path;
    }
    Open();
}

unsigned CLog::GetBufferSize() const
{
    std::lock_guard guard(lock_);
    return bufferSize_;
}

unsigned CLog::GetFlushDelay() const
{
    std::lock_guard guard(lock_);
    return flushDelay_;
}

void CLog::SetClock(Clock clock)
{
    std::lock_guard guard(lock_);
    clock_ = std::move(clock);
}

std::string CLog::GetFileName() const
{
    std::lock_guard guard(lock_);
    return fileName_.empty() ? std::string() : diskName_;
}

void CLog::SetViewer(Viewer viewer)
{
    std::lock_guard guard(lock_);
    viewer_ = std::move(viewer);
}

void CLog::OpenInViewer()
{
    std::string name;
    Viewer viewer;
    {
        std::lock_guard guard(lock_);
        if (file_)
            name = diskName_;
        viewer = viewer_;
    }
    // Outside the lock: the viewer and the box may take their time.
    if (name.empty()) {
        platform::MessageBox("There is no log file to open.", "VostQuil", platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    if (viewer)
        viewer(name);
    else
        platform::OpenAllowedFile(name);
}

bool CLog::IsOpen() const
{
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

std::string CLog::DailyFileName(const std::string& name, std::time_t fileDate)
{
    // Only a dot of the file's own name starts the extension, not one in a folder's name.
    const std::size_t nameStart = name.find_last_of("/\\");
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && nameStart != std::string::npos && dot < nameStart)
        dot = std::string::npos;
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string(".log") : name.substr(dot);

    std::tm local{};
    localtime_r(&fileDate, &local);
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return stem + "_" + date + extension;
}

// ---------------------------------------------------------------------------------------
// Writing

void CLog::Write(std::string_view text, int level)
{
    if (level > GetLevel())
        return;
    LineScratch scratch;
    BuildLine(scratch.Line(), level, {}, text);
    WriteBuffered(scratch.Line());
}

void CLog::WriteLine(std::string_view message, int level)
{
    LineScratch scratch;
    BuildLine(scratch.Line(), level, {}, message);
    WriteBuffered(scratch.Line());
}

void CLog::WriteWithPrefixes(int level, const char* sourceFile, int line, std::string_view text)
{
    std::string prefix;
    if (GetPrintThreadID()) {
        char id[32];
        std::snprintf(id, sizeof id, "[ThreadID = %08X] ", CurrentThreadId());
        prefix += id;
    }
    if (GetPrintCodeLoc()) {
        prefix += "[loc = ";
        prefix += sourceFile != nullptr ? sourceFile : "";
        prefix += ':';
        prefix += std::to_string(line);
        prefix += ']';
    }
    if (!prefix.empty())
        prefix += ' ';
    LineScratch scratch;
    BuildLine(scratch.Line(), level, prefix, text);
    WriteBuffered(scratch.Line());
}

void CLog::WriteBuffered(std::string_view line)
{
    if (line.empty())
        return;
    EnterBriefly(lock_);
    std::unique_lock<std::mutex> guard(lock_, std::adopt_lock);
    if (!file_)
        return;
    if (!buffer_) {
        WriteToFile(line.data(), line.size());
        return;
    }
    const std::size_t space = bufferCapacity_ - writePos_;
    const std::size_t n = std::min(space, line.size());
    std::memcpy(buffer_.get() + writePos_, line.data(), n);
    if (n < space) {
        writePos_ += n;
        if (flushThread_)
            flushThread_->RequestFlush();
        return;
    }
    // The buffer is full (also when the line fitted exactly): out with it whole; of the
    // rest, whole buffer-size pieces go straight to the file and the remainder is kept.
    WriteToFile(buffer_.get(), bufferCapacity_);
    writePos_ = 0;
    const char* rest = line.data() + n;
    const std::size_t restLength = line.size() - n;
    const std::size_t direct = restLength / bufferCapacity_ * bufferCapacity_;
    if (direct > 0)
        WriteToFile(rest, direct);
    std::memcpy(buffer_.get(), rest + direct, restLength - direct);
    writePos_ = restLength - direct;
}

void CLog::WriteToFile(const char* bytes, std::size_t count)
{
    if (!platform::WriteAll(file_->fd.Get(), bytes, count))
        ReportFailure("writing", errno);
    if (flushThread_)
        flushThread_->RequestFlush();
    else if (!SyncToDisk(file_->fd.Get()))
        ReportFailure("flushing", errno);
}

void CLog::ReportFailure(const char* what, int error)
{
    if (failureReported_)
        return;
    failureReported_ = true;
    std::fprintf(stderr, "Warning: %s the log file %s failed (%s); its lines are dropped\n", what, diskName_.c_str(),
                 platform::ErrorText(error).c_str());
}

void CLog::Flush()
{
    std::shared_ptr<File> file;
    {
        std::lock_guard guard(lock_);
        if (!file_)
            return;
        if (buffer_ && writePos_ > 0) {
            if (!platform::WriteAll(file_->fd.Get(), buffer_.get(), writePos_))
                ReportFailure("writing", errno);
            writePos_ = 0;
        }
        file = file_;
    }
    // The wait for the disk happens outside the lock, so that writers go on meanwhile.
    if (!SyncToDisk(file->fd.Get())) {
        const int error = errno;
        std::lock_guard guard(lock_);
        ReportFailure("flushing", error);
    }
}

// ---------------------------------------------------------------------------------------
// Opening and closing

bool CLog::OpenFile()
{
    file_.reset();
    fileDate_ = clock_ ? clock_() : std::time(nullptr);
    diskName_ = DailyFileName(fileName_, fileDate_);
    // Appending: another running instance may write to the same file, and each line must
    // land after the ones already there instead of over them. The log names patients: it is
    // the user's alone, whoever else may read the folder.
    platform::UniqueFd fd(::open(diskName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
    const off_t limit = static_cast<off_t>(sizeLimitKB_) * 1024;
    if (end > limit)
        static_cast<void>(::ftruncate(fd.Get(), 0));
    file_ = std::make_shared<File>(std::move(fd));
    return true;
}

bool CLog::Open()
{
    // Close first, so that no flush thread is left running when a new one starts; an
    // opening by another thread between the two steps is closed again.
    std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
    for (;;) {
        Close();
        guard.lock();
        if (!file_ && !flushThread_ && !buffer_)
            break;
        guard.unlock();
    }

    if (fileName_.empty())
        return false;
    failureReported_ = false;
    if (!OpenFile())
        return false;
    if (flushDelay_ != 0) {
        try {
            auto thread = std::make_unique<CFlushThread>(*this, flushDelay_);
            if (thread->Start())
                flushThread_ = std::move(thread);
        } catch (const std::system_error& e) {
            // Without the thread every write is flushed at once, as with a delay of 0.
            std::fprintf(stderr, "Warning: the log's flush thread did not start (%s)\n", e.what());
        }
    }
    if (bufferSize_ != 0) {
        buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize_);
        bufferCapacity_ = bufferSize_;
        writePos_ = 0;
    }
    return true;
}

void CLog::Close()
{
    Flush();
    std::shared_ptr<File> file;
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<CFlushThread> thread;
    {
        std::lock_guard guard(lock_);
        // Lines buffered by other threads since the flush above go out with the file.
        if (file_ && buffer_ && writePos_ > 0) {
            if (!platform::WriteAll(file_->fd.Get(), buffer_.get(), writePos_))
                ReportFailure("writing", errno);
            if (!SyncToDisk(file_->fd.Get()))
                ReportFailure("flushing", errno);
        }
        file = std::move(file_);
        buffer = std::move(buffer_);
        bufferCapacity_ = 0;
        writePos_ = 0;
        thread = std::move(flushThread_);
    }
    file.reset();
    // Outside the lock: the thread may be finishing a flush that waits for it.
    if (thread)
        thread->Stop();
}

// ---------------------------------------------------------------------------------------
// The logging entry

void LogWrite(int level, bool raw, const char* sourceFile, int line, const char* format, ...)
{
    try {
        CLog* log = CLog::GetInstance();
        if (level > log->GetLevel())
            return;
        if (raw) {
            log->WriteWithPrefixes(level, sourceFile, line, format != nullptr ? format : "");
            return;
        }
        char buffer[kFormatBufferSize];
        va_list args;
        va_start(args, format);
        const std::string_view text = FormatInto(buffer, format, args);
        va_end(args);
        log->WriteWithPrefixes(level, sourceFile, line, text);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void LogText(int level, const char* sourceFile, int line, std::string_view text)
{
    try {
        CLog* log = CLog::GetInstance();
        if (level <= log->GetLevel())
            log->WriteWithPrefixes(level, sourceFile, line, text);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void LogInformation(bool raw, const char* format, ...)
{
    try {
        CLog* log = CLog::GetInstance();
        if (LOG_INFORMATION > log->GetLevel())
            return;
        if (raw) {
            log->Write(format != nullptr ? format : "", LOG_INFORMATION);
            return;
        }
        char buffer[kFormatBufferSize];
        va_list args;
        va_start(args, format);
        const std::string_view text = FormatInto(buffer, format, args);
        va_end(args);
        log->Write(text, LOG_INFORMATION);
    } catch (...) {
        // Logging never fails the caller.
    }
}

std::string LogFormatV(const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    return std::string(FormatInto(buffer, format, args));
}
