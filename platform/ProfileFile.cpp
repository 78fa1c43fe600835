#include "platform/ProfileFile.h"

#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"
#include "platform/PlatformLog.h"
#include "platform/ProfileEncoding.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

void LogFailure(const char* action, const std::string& path, int error)
{
    PlatformLog(LogLevel::Error, std::string(action) + " \"" + path + "\": " + ErrorText(error));
}

// The folder of the file made durable after a rename; a failure here loses nothing
// that is not also lost by a crash of the whole system, so it is not reported.
void SyncFolder(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.Get());
}

long long Nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// File times come from the kernel's coarse clock, which advances in ticks of 1 to 10 ms;
// twice its step, within 2 to 20 ms.
long long TimeTickNs()
{
    static const long long tick = [] {
        timespec res{};
        const long long step = ::clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 ? Nanoseconds(res) : 10'000'000;
        return std::clamp(2 * step, 2'000'000LL, 20'000'000LL);
    }();
    return tick;
}

long long Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// True when the file's last change lies a whole tick before `seen` (a time taken before
// the file was read), so that any later change carries a later time.
bool IsSettled(const struct stat& st, long long seen = Now())
{
    return seen - Nanoseconds(st.st_ctim) > TimeTickNs();
}

}  // namespace

bool ProfileFile::Stamp::operator==(const Stamp& o) const
{
    return device == o.device && inode == o.inode && size == o.size &&
           Nanoseconds(modified) == Nanoseconds(o.modified) && Nanoseconds(changed) == Nanoseconds(o.changed);
}

ProfileFile::Stamp ProfileFile::StampOf(const struct stat& st)
{
    Stamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

ProfileFile& ProfileFile::For(const std::string& path)
{
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::unique_ptr<ProfileFile>> registry;  // by normal path
    // Absolute spellings seen before, so that the thousands of reads of one file do not
    // take the path apart each time; a relative one depends on the current folder.
    static std::unordered_map<std::string, ProfileFile*> bySpelling;
    const bool absolute = !path.empty() && path.front() == '/';
    std::lock_guard lock(registryMutex);
    if (absolute)
        if (const auto it = bySpelling.find(path); it != bySpelling.end())
            return *it->second;
    // Symbolic links resolved as far as the path exists, so that a link and its file
    // share one lock and one copy.
    std::error_code ec;
    std::filesystem::path normal = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    if (ec)
        normal = std::filesystem::absolute(path);
    std::string key = normal.lexically_normal().string();
    auto& slot = registry[key];
    if (!slot)
        slot.reset(new ProfileFile(std::move(key)));
    if (absolute)
        bySpelling.emplace(path, slot.get());
    return *slot;
}

std::shared_ptr<const ProfileDocument> ProfileFile::Load(State& state)
{
    struct stat st {};
    if (cached_ && settled_ && ::stat(path_.c_str(), &st) == 0 && StampOf(st) == stamp_) {
        state = State::Present;
        return cached_;
    }
    const long long before = Now();
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        cached_.reset();
        state = (errno == ENOENT || errno == ENOTDIR) ? State::Missing : State::Unreadable;
        if (state == State::Missing)
            encoding_ = ProfileEncoding::EightBit;  // a file made anew is 8-bit text
        return std::make_shared<const ProfileDocument>();
    }
    std::string text;
    bool ok = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    fd.Reset();
    std::optional<std::string> decoded;
    const ProfileEncoding encodingBefore = encoding_;
    if (ok) {
        const ProfileEncoding encoding = DetectProfileEncoding(text);
        decoded = DecodeProfileText(text, encoding);
        if (decoded) {
            encoding_ = encoding;
            reportedUnsafe_ = false;
        } else if (!reportedUnsafe_) {  // once, not at every key read from it
            PlatformLog(LogLevel::Error, "The INI file \"" + path_ + "\" is in no encoding that can be read safely");
            reportedUnsafe_ = true;
        }
    }
    if (!decoded) {
        cached_.reset();
        state = State::Unreadable;
        return std::make_shared<const ProfileDocument>();
    }
    state = State::Present;
    // A fresh file read again is parsed only when it changed.
    if (!cached_ || cached_->Text() != *decoded || encoding_ != encodingBefore)
        cached_ = MakeDocument(std::move(*decoded));
    stamp_ = StampOf(st);
    settled_ = IsSettled(st, before);
    return cached_;
}

bool ProfileFile::Store(const std::string& text, mode_t newMode)
{
    std::string target = path_;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        LogFailure("Cannot write the INI file, it is no regular file", target, EISDIR);
        return false;
    }

    // The bytes, and the text a later reading of them gives (a UTF-16 file holds UTF-8 lines
    // only, so an 8-bit line the caller wrote reads back converted).
    const std::string bytes = EncodeProfileText(text, encoding_);
    std::optional<std::string> content = DecodeProfileText(bytes, encoding_);
    if (!content) {
        PlatformLog(LogLevel::Error, "Cannot write the INI file \"" + target + "\": the text holds a NUL character");
        return false;
    }

    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        LogFailure("Cannot make a temporary file beside the INI file", target, errno);
        return false;
    }

    int error = 0;
    if (!WriteAll(fd.Get(), bytes))
        error = errno;
    if (error == 0) {
        if (existed) {
            ::fchmod(fd.Get(), st.st_mode & 07777);
            struct stat mine {};
            if (::fstat(fd.Get(), &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
                (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
        } else {
            ::fchmod(fd.Get(), newMode & 07777);
        }
        if (::fsync(fd.Get()) != 0)
            error = errno;
    }
    cached_.reset();
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    struct stat written {};
    if (error == 0 && ::fstat(fd.Get(), &written) == 0) {
        // What we wrote is what the file holds now; it is as fresh as any change can be.
        cached_ = MakeDocument(std::move(*content));
        stamp_ = StampOf(written);
        settled_ = IsSettled(written);
    }
    fd.Reset();
    if (error != 0) {
        ::unlink(temp.c_str());
        LogFailure("Cannot write the INI file", target, error);
        return false;
    }
    SyncFolder(folder);
    return true;
}

std::shared_ptr<const ProfileDocument> ProfileFile::MakeDocument(std::string text) const
{
    // Windows ends the lines it adds to a UTF-16 file with CR LF.
    return std::make_shared<const ProfileDocument>(std::move(text),
                                                   encoding_ == ProfileEncoding::EightBit ? "" : "\r\n");
}

bool ProfileFile::SetMode(mode_t mode)
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        LogFailure("Cannot set the mode of the INI file, it is no regular file", path_, EISDIR);
        return false;
    }
    if (::chmod(path_.c_str(), mode & 07777) == 0)
        return true;
    LogFailure("Cannot set the mode of the INI file", path_, errno);
    return false;
}

}  // namespace platform
