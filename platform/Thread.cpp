#include "platform/Thread.h"

#include "platform/PlatformLog.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <unordered_map>

namespace platform {

using Clock = std::chrono::steady_clock;

namespace {

struct Queued {
    Message message;
    MessagePayload payload;
};

struct Timer {
    std::uint32_t periodMs = 0;
    Clock::time_point due;
};

}  // namespace

// What the loop uses, shared by the owner and the thread: a detached thread keeps it alive.
struct WorkerState {
    explicit WorkerState(std::string n) : name(std::move(n)) {}

    const std::string name;

    // Set before Start; read by the loop without a lock.
    std::unordered_map<UINT, WorkerThread::Handler> handlers;
    std::function<bool()> onStart;
    std::function<void()> onExit;
    std::function<void(const Message&)> onUnhandled;

    // Held while a timer delivery is decided and run; taken before `mutex`.
    std::mutex timerDispatch;
    // Guards queue, timers, quitQueued, finished. Innermost: callers may post while holding
    // locks of their own (the log posts under its buffer lock), and nothing is called out
    // while it is held.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    std::map<WPARAM, Timer> timers;
    bool quitQueued = false;
    bool finished = false;

    std::atomic<std::thread::id> threadId{};
    std::atomic<bool> started{false};
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> cancel{false};
    // The owner has gone while the thread still ran: nothing more is delivered.
    std::atomic<bool> orphaned{false};
    std::atomic<int> exitCode{0};
    Event endedEvent{true, false};
};

namespace {

// The live workers by handle. Never destroyed, so that workers held by globals can still
// unregister at exit.
struct ThreadRegistry {
    std::mutex mutex;  // innermost: nothing else is locked while it is held
    std::unordered_map<std::uintptr_t, std::weak_ptr<WorkerState>> live;
    std::uintptr_t next = 1;
};

ThreadRegistry& Registry()
{
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

ThreadHandle Register(const std::shared_ptr<WorkerState>& state)
{
    ThreadRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const std::uintptr_t number = registry.next++;
    registry.live.emplace(number, state);
    return static_cast<ThreadHandle>(number);
}

void Unregister(ThreadHandle handle)
{
    ThreadRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.live.erase(static_cast<std::uintptr_t>(handle));
}

std::shared_ptr<WorkerState> Find(ThreadHandle handle)
{
    ThreadRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.live.find(static_cast<std::uintptr_t>(handle));
    return it == registry.live.end() ? nullptr : it->second.lock();
}

// A refused item is freed by the caller's frame, after the lock is gone.
bool Enqueue(WorkerState& state, Queued&& item)
{
    {
        std::lock_guard lock(state.mutex);
        if (state.finished || state.quitQueued)
            return false;
        if (item.message.id == WM_QUIT)
            state.quitQueued = true;
        state.queue.push_back(std::move(item));
    }
    state.wake.notify_one();
    return true;
}

bool Post(WorkerState& state, UINT id, WPARAM wParam, MessagePayload payload)
{
    const LPARAM lParam = payload.Param();
    return Enqueue(state, Queued{Message{id, wParam, lParam}, std::move(payload)});
}

// Waits for the next message or due timer; false once the quit message is taken or the
// owner has gone.
bool NextMessage(WorkerState& s, std::unique_lock<std::mutex>& lock, Queued& out, bool& isTimer)
{
    for (;;) {
        if (s.orphaned.load())
            return false;
        const auto now = Clock::now();
        auto nextDue = Clock::time_point::max();
        for (auto& [id, timer] : s.timers) {
            if (timer.due <= now) {
                out = Queued{Message{WM_TIMER, id, 0}, {}};
                isTimer = true;
                return true;
            }
            if (timer.due < nextDue)
                nextDue = timer.due;
        }
        if (!s.queue.empty()) {
            out = std::move(s.queue.front());
            s.queue.pop_front();
            isTimer = false;
            return out.message.id != WM_QUIT;
        }
        if (nextDue == Clock::time_point::max())
            s.wake.wait(lock);
        else
            s.wake.wait_until(lock, nextDue);
    }
}

void Dispatch(WorkerState& s, Queued& item)
{
    const Message& message = item.message;
    try {
        auto it = s.handlers.find(message.id);
        if (it != s.handlers.end() && it->second) {
            item.payload.HandOver();
            it->second(message.wParam, message.lParam);
        } else if (s.onUnhandled) {
            s.onUnhandled(message);
        }
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error,
                    "Exception in thread " + s.name + " message " + std::to_string(message.id) + ": " + e.what());
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in thread " + s.name + " message " + std::to_string(message.id));
    }
}

void Run(const std::shared_ptr<WorkerState>& state)
{
    WorkerState& s = *state;
    s.threadId.store(std::this_thread::get_id());
    bool initialised = false;
    try {
        initialised = !s.onStart || s.onStart();
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in thread " + s.name + " start-up");
    }
    if (initialised) {
        std::unique_lock lock(s.mutex);
        Queued item;
        bool isTimer = false;
        while (NextMessage(s, lock, item, isTimer)) {
            lock.unlock();
            if (isTimer) {
                std::lock_guard dispatchLock(s.timerDispatch);
                lock.lock();
                auto it = s.timers.find(item.message.wParam);
                // Killed or restarted between the look and the lock: not due any more.
                if (it == s.timers.end() || it->second.due > Clock::now())
                    continue;
                Timer& t = it->second;
                t.due += std::chrono::milliseconds(t.periodMs);
                if (t.due <= Clock::now())
                    t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
                lock.unlock();
                Dispatch(s, item);
            } else {
                Dispatch(s, item);
                item = Queued{};  // an unhandled message's payload goes now, outside the lock
            }
            lock.lock();
        }
        if (item.message.id == WM_QUIT)
            s.exitCode.store(static_cast<int>(item.message.wParam));
    }
    if (!s.orphaned.load() && s.onExit) {
        try {
            s.onExit();
        } catch (...) {
            PlatformLog(LogLevel::Error, "Exception in thread " + s.name + " shut-down");
        }
    }

    std::deque<Queued> left;
    {
        std::lock_guard lock(s.mutex);
        s.finished = true;
        left.swap(s.queue);
        s.timers.clear();
    }
    left.clear();  // frees what the messages never delivered carry
    s.running.store(false);
    s.ended.store(true);
    s.endedEvent.Set();
}

}  // namespace

WorkerThread::WorkerThread(std::string name)
    : state_(std::make_shared<WorkerState>(std::move(name))), handle_(Register(state_))
{}

WorkerThread::~WorkerThread()
{
    Unregister(handle_);
    if (thread_.joinable() && !IsCurrentThread()) {
        RequestCancel();
        PostQuitMessage(0);
        thread_.join();
        return;
    }
    if (thread_.joinable()) {
        thread_.detach();  // destroyed by one of its own handlers: the loop ends after it
    } else if (!state_->started.load() || state_->ended.load()) {
        return;  // nothing runs; what a never-started worker had queued goes with the state
    } else {
        PlatformLog(LogLevel::Warning,
                    "Thread " + state_->name + " is still running as its owner goes; it delivers nothing more");
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->orphaned.store(true);
    }
    state_->wake.notify_all();
}

bool WorkerThread::Start()
{
    bool expected = false;
    if (!state_->started.compare_exchange_strong(expected, true))
        return false;
    state_->running.store(true);
    thread_ = std::thread([state = state_] { Run(state); });
    return true;
}

bool WorkerThread::PostThreadMessage(UINT id, WPARAM wParam, LPARAM lParam)
{
    return Enqueue(*state_, Queued{Message{id, wParam, lParam}, {}});
}

bool WorkerThread::PostThreadMessage(UINT id, WPARAM wParam, MessagePayload payload)
{
    return Post(*state_, id, wParam, std::move(payload));
}

bool WorkerThread::PostQuitMessage(int exitCode)
{
    return PostThreadMessage(WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

bool WorkerThread::Join(std::chrono::milliseconds timeout)
{
    if (!state_->started.load())
        return true;
    if (!state_->endedEvent.Wait(timeout))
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
    PlatformLog(LogLevel::Warning,
                "Thread " + state_->name + " did not end within " + std::to_string(timeout.count()) + " ms; detached");
    if (thread_.joinable())
        thread_.detach();
    return false;
}

namespace {

bool RefusedAfterStart(const WorkerState& s, const char* what)
{
    if (!s.started.load())
        return false;
    PlatformLog(LogLevel::Error, std::string(what) + " of thread " + s.name + " set after its start; ignored");
    return true;
}

}  // namespace

void WorkerThread::OnMessage(UINT id, Handler handler)
{
    if (!RefusedAfterStart(*state_, "A message handler"))
        state_->handlers[id] = std::move(handler);
}

void WorkerThread::OnStart(std::function<bool()> start)
{
    if (!RefusedAfterStart(*state_, "The start handler"))
        state_->onStart = std::move(start);
}

void WorkerThread::OnExit(std::function<void()> exit)
{
    if (!RefusedAfterStart(*state_, "The exit handler"))
        state_->onExit = std::move(exit);
}

void WorkerThread::OnUnhandledMessage(std::function<void(const Message&)> unhandled)
{
    if (!RefusedAfterStart(*state_, "The unhandled-message handler"))
        state_->onUnhandled = std::move(unhandled);
}

bool WorkerThread::SetTimer(WPARAM timerId, std::uint32_t periodMs)
{
    if (periodMs == 0)
        periodMs = 1;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished)
            return false;
        Timer& t = state_->timers[timerId];
        t.periodMs = periodMs;
        t.due = Clock::now() + std::chrono::milliseconds(periodMs);
    }
    state_->wake.notify_one();
    return true;
}

bool WorkerThread::KillTimer(WPARAM timerId)
{
    // Deliveries run on the worker, so on the worker none can be under way elsewhere. From
    // another thread, taking timerDispatch means no delivery of this timer starts once we return.
    std::unique_lock<std::mutex> dispatchLock(state_->timerDispatch, std::defer_lock);
    if (!IsCurrentThread())
        dispatchLock.lock();
    std::lock_guard lock(state_->mutex);
    return state_->timers.erase(timerId) > 0;
}

bool WorkerThread::IsRunning() const
{
    return state_->running.load();
}

bool WorkerThread::HasEnded() const
{
    return state_->ended.load();
}

bool WorkerThread::IsCurrentThread() const
{
    return std::this_thread::get_id() == state_->threadId.load();
}

bool WorkerThread::CancelRequested() const
{
    return state_->cancel.load();
}

void WorkerThread::RequestCancel()
{
    state_->cancel.store(true);
}

int WorkerThread::ExitCode() const
{
    return state_->exitCode.load();
}

const std::string& WorkerThread::Name() const
{
    return state_->name;
}

bool PostThreadMessage(ThreadHandle handle, UINT id, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WorkerState> state = Find(handle);
    return state != nullptr && Enqueue(*state, Queued{Message{id, wParam, lParam}, {}});
}

bool PostThreadMessage(ThreadHandle handle, UINT id, WPARAM wParam, MessagePayload payload)
{
    std::shared_ptr<WorkerState> state = Find(handle);
    return state != nullptr && Post(*state, id, wParam, std::move(payload));
}

}  // namespace platform
