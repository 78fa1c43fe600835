#include "platform/Process.h"

#include "platform/ErrorText.h"
#include "platform/PlatformLog.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// A descriptor that becomes readable when the process ends; none where the kernel has none.
UniqueFd OpenProcessFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return UniqueFd(static_cast<int>(fd));
    }
#else
    (void)pid;
#endif
    return UniqueFd();
}

// Collects the end of every child whose Process object went while the child still ran. One
// thread for the whole process, started on first use and never stopped; it sleeps while
// there is nothing to collect.
class Reaper {
public:
    static Reaper& Instance()
    {
        static Reaper* reaper = new Reaper;  // never destroyed: children may end after main
        return *reaper;
    }

    void Adopt(pid_t pid, UniqueFd processFd)
    {
        {
            std::lock_guard lock(mutex_);
            children_.push_back(Child{pid, std::move(processFd)});
            if (!started_) {
                started_ = true;
                std::thread([this] { Run(); }).detach();
            }
        }
        added_.notify_one();
    }

private:
    struct Child {
        pid_t pid;
        UniqueFd processFd;
    };

    Reaper() = default;

    void Run()
    {
        constexpr int kLookAgainMs = 200;  // without process descriptors, and for new children
        std::unique_lock lock(mutex_);
        for (;;) {
            added_.wait(lock, [this] { return !children_.empty(); });
            std::vector<pollfd> watched;
            for (const Child& child : children_) {
                if (child.processFd)
                    watched.push_back(pollfd{child.processFd.Get(), POLLIN, 0});
            }
            // The descriptors stay open meanwhile: only this thread removes children.
            lock.unlock();
            if (watched.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(kLookAgainMs));
            else
                poll(watched.data(), watched.size(), kLookAgainMs);
            lock.lock();
            std::erase_if(children_, [](const Child& child) {
                int status = 0;
                pid_t r;
                do {
                    r = waitpid(child.pid, &status, WNOHANG);
                } while (r < 0 && errno == EINTR);
                return r != 0;  // ended and collected, or not ours to collect any more
            });
        }
    }

    std::mutex mutex_;  // guards children_ and started_
    std::condition_variable added_;
    std::vector<Child> children_;
    bool started_ = false;
};

std::vector<char*> PointersOf(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::~Process()
{
    std::lock_guard lock(mutex_);
    if (pid_ > 0 && !ReapLocked())
        Reaper::Instance().Adopt(pid_, std::move(processFd_));
}

bool Process::Start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingFolder, const std::optional<std::vector<std::string>>& environment)
{
    std::lock_guard lock(mutex_);
    if (pid_ > 0) {
        PlatformLog(LogLevel::Error, "Process already started: " + program);
        return false;
    }
    if (program.empty())
        return false;

    // The working folder is entered before the program is looked up, so a relative path
    // to the program is made absolute here, against our own folder.
    std::string path = program;
    const bool searchPath = program.find('/') == std::string::npos;
    if (!searchPath && program.front() != '/') {
        std::error_code ec;
        path = std::filesystem::absolute(program, ec).string();
    }

    std::vector<std::string> argvTexts;
    argvTexts.reserve(arguments.size() + 1);
    argvTexts.push_back(program);
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = PointersOf(argvTexts);
    std::vector<std::string> envTexts;
    std::vector<char*> envp;
    if (environment) {
        envTexts = *environment;
        envp = PointersOf(envTexts);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int rc = 0;
    if (!workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    if (rc == 0) {
        char** env = environment ? envp.data() : environ;
        rc = searchPath ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), env)
                        : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        PlatformLog(LogLevel::Error, "Could not start " + program +
                                         (workingFolder.empty() ? std::string() : " in " + workingFolder) + ": " +
                                         ErrorText(rc));
        return false;
    }
    pid_ = pid;
    // Opened now, while the pid surely is ours (not yet reaped, so not yet reused).
    processFd_ = OpenProcessFd(pid);
    ended_ = false;
    exitCode_ = -1;
    return true;
}

bool Process::ReapLocked()
{
    if (ended_ || pid_ <= 0)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    ended_ = true;
    if (r < 0) {
        // Reaped by someone else (SIGCHLD ignored, a stray waitpid): the status is lost.
        PlatformLog(LogLevel::Warning, "Exit status of process " + std::to_string(pid_) + " is not known");
        exitCode_ = -1;
    } else if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitCode_ = 128 + WTERMSIG(status);
    }
    return true;
}

bool Process::IsRunning()
{
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !ReapLocked();
}

bool Process::Wait(std::chrono::milliseconds timeout)
{
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0 || ReapLocked())
            return true;
        fd = processFd_.Get();
    }
    // The lock is not held while waiting, so IsRunning and other waiters stay free.
    const auto start = std::chrono::steady_clock::now();
    auto interval = std::chrono::milliseconds(1);
    for (;;) {
        long long left = -1;  // for ever
        if (timeout != kInfinite) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (spent >= timeout)
                break;
            left = (timeout - spent).count();
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min<long long>(left + 1, 0x7FFFFFFF)));
        } else {
            // No process descriptor: look again after a short, growing pause.
            auto pause = interval;
            if (left >= 0)
                pause = std::min(pause, std::chrono::milliseconds(left + 1));
            std::this_thread::sleep_for(pause);
            interval = std::min(interval * 2, std::chrono::milliseconds(50));
        }
        std::lock_guard lock(mutex_);
        if (ReapLocked())
            return true;
    }
    std::lock_guard lock(mutex_);
    return ReapLocked();
}

int Process::ExitCode()
{
    std::lock_guard lock(mutex_);
    if (pid_ > 0)
        ReapLocked();
    return ended_ ? exitCode_ : -1;
}

}  // namespace platform
