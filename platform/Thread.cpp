#include "platform/Thread.h"

#include "platform/PlatformLog.h"

#include <exception>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

WorkerThread::WorkerThread(std::string name)
    : name_(std::move(name)), endedEvent_(std::make_shared<Event>(true, false))
{
}

WorkerThread::~WorkerThread()
{
    if (thread_.joinable()) {
        RequestCancel();
        PostQuitMessage(0);
        thread_.join();
    }
    // Messages posted before a Start that never happened are never delivered.
    std::deque<Message> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (const Message& m : left)
        OnDiscardedMessage(m);
}

bool WorkerThread::Start()
{
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true))
        return false;
    running_.store(true);
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool WorkerThread::PostThreadMessage(UINT id, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard lock(mutex_);
        if (finished_ || quitQueued_)
            return false;
        if (id == WM_QUIT)
            quitQueued_ = true;
        queue_.push_back(Message{id, wParam, lParam});
    }
    wake_.notify_one();
    return true;
}

bool WorkerThread::PostQuitMessage(int exitCode)
{
    return PostThreadMessage(WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

bool WorkerThread::Join(std::chrono::milliseconds timeout)
{
    if (!started_.load())
        return true;
    if (!endedEvent_->Wait(timeout))
        return false;
    if (thread_.joinable() && !IsCurrentThread())
        thread_.join();
    return true;
}

bool WorkerThread::StopAndJoin(std::chrono::milliseconds timeout)
{
    RequestCancel();
    PostQuitMessage(0);
    if (Join(timeout))
        return true;
    PlatformLog(LogLevel::Warning, "Thread " + name_ + " did not end within " +
                                       std::to_string(timeout.count()) + " ms; detached");
    if (thread_.joinable())
        thread_.detach();
    return false;
}

void WorkerThread::OnMessage(UINT id, Handler handler)
{
    handlers_[id] = std::move(handler);
}

bool WorkerThread::SetTimer(WPARAM timerId, std::uint32_t periodMs)
{
    if (periodMs == 0)
        periodMs = 1;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return false;
        Timer& t = timers_[timerId];
        t.periodMs = periodMs;
        t.due = Clock::now() + std::chrono::milliseconds(periodMs);
    }
    wake_.notify_one();
    return true;
}

bool WorkerThread::KillTimer(WPARAM timerId)
{
    // A timer delivery decides and runs under timerDispatch_; taking it here means no
    // delivery of this timer can start once we return.
    std::lock_guard dispatchLock(timerDispatch_);
    std::lock_guard lock(mutex_);
    return timers_.erase(timerId) > 0;
}

bool WorkerThread::NextMessage(std::unique_lock<std::mutex>& lock, Message& out, bool& isTimer)
{
    for (;;) {
        const auto now = Clock::now();
        auto nextDue = Clock::time_point::max();
        for (auto& [id, timer] : timers_) {
            if (timer.due <= now) {
                out = Message{WM_TIMER, id, 0};
                isTimer = true;
                return true;
            }
            if (timer.due < nextDue)
                nextDue = timer.due;
        }
        if (!queue_.empty()) {
            out = queue_.front();
            queue_.pop_front();
            isTimer = false;
            return out.id != WM_QUIT;
        }
        if (nextDue == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, nextDue);
    }
}

void WorkerThread::Dispatch(const Message& message)
{
    try {
        auto it = handlers_.find(message.id);
        if (it != handlers_.end() && it->second)
            it->second(message.wParam, message.lParam);
        else
            OnUnhandledMessage(message);
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, "Exception in thread " + name_ + " message " +
                                         std::to_string(message.id) + ": " + e.what());
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in thread " + name_ + " message " + std::to_string(message.id));
    }
}

void WorkerThread::Run()
{
    threadId_.store(std::this_thread::get_id());
    bool initialised = false;
    try {
        initialised = InitInstance();
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in thread " + name_ + " start-up");
    }
    if (initialised) {
        std::unique_lock lock(mutex_);
        Message message;
        bool isTimer = false;
        while (NextMessage(lock, message, isTimer)) {
            if (isTimer) {
                lock.unlock();
                std::lock_guard dispatchLock(timerDispatch_);
                lock.lock();
                auto it = timers_.find(message.wParam);
                // Killed or restarted between the look and the lock: not due any more.
                if (it == timers_.end() || it->second.due > Clock::now())
                    continue;
                Timer& t = it->second;
                t.due += std::chrono::milliseconds(t.periodMs);
                if (t.due <= Clock::now())
                    t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
                lock.unlock();
                Dispatch(message);
                lock.lock();
            } else {
                lock.unlock();
                Dispatch(message);
                lock.lock();
            }
        }
        if (message.id == WM_QUIT)
            exitCode_.store(static_cast<int>(message.wParam));
    }
    int code = exitCode_.load();
    try {
        code = ExitInstance();
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in thread " + name_ + " shut-down");
    }
    exitCode_.store(code);

    std::deque<Message> left;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        left.swap(queue_);
        timers_.clear();
    }
    for (const Message& m : left)
        OnDiscardedMessage(m);
    running_.store(false);
    ended_.store(true);
    endedEvent_->Set();
}

}  // namespace platform
