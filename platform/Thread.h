#pragma once
// A worker thread with its own message queue, in place of the Windows UI-thread class:
// thread messages (id, wParam, lParam) posted from any thread and delivered in order on
// the worker through a handler table, thread timers, a quit message, join with a time-out.
// Threads are never killed: stopping is cooperative, bounded, and ends in a detach.

#include "platform/Sync.h"
#include "platform/Types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace platform {

class WorkerThread {
public:
    using Handler = std::function<void(WPARAM, LPARAM)>;

    explicit WorkerThread(std::string name = "worker");
    // Asks the loop to end and waits for it; see StopAndJoin for a bounded stop. A derived
    // class whose handlers use its own members stops the thread in its own destructor.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread; false when it was started before.
    bool Start();

    // Queues a message for the worker. False when the thread has ended or a quit is
    // already queued: the message was not taken and the caller keeps any payload.
    bool PostThreadMessage(UINT id, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues WM_QUIT: the loop ends after the messages queued before it.
    bool PostQuitMessage(int exitCode = 0);

    // Waits for the thread to end; true when it has ended (or never started).
    bool Join(std::chrono::milliseconds timeout = kInfinite);

    // Cooperative stop: sets the cancel flag, queues a quit, waits up to `timeout`, and when
    // the thread has not ended by then detaches it with a log line. True when it ended.
    bool StopAndJoin(std::chrono::milliseconds timeout);

    // A handler for message `id`; register before Start (the table is read without a lock).
    void OnMessage(UINT id, Handler handler);

    // Thread timers: WM_TIMER with wParam = id arrives on the worker's queue about every
    // `periodMs` ms. Setting an existing id restarts it. After KillTimer returns, no
    // delivery of that timer starts any more.
    bool SetTimer(WPARAM timerId, std::uint32_t periodMs);
    bool KillTimer(WPARAM timerId);

    bool IsRunning() const { return running_.load(); }
    bool HasEnded() const { return ended_.load(); }
    bool IsCurrentThread() const { return std::this_thread::get_id() == threadId_.load(); }
    bool CancelRequested() const { return cancel_.load(); }
    void RequestCancel() { cancel_.store(true); }
    int ExitCode() const { return exitCode_.load(); }
    const std::string& Name() const { return name_; }

protected:
    // Runs on the worker before the loop; returning false ends the thread at once.
    virtual bool InitInstance() { return true; }
    // Runs on the worker after the loop; its value becomes the exit code unless a quit set one.
    virtual int ExitInstance() { return exitCode_.load(); }
    // A message without a handler.
    virtual void OnUnhandledMessage(const Message&) {}
    // A message that will never be delivered (queued after the loop ended, or left in the
    // queue at the end); the owner of a payload frees it here.
    virtual void OnDiscardedMessage(const Message&) {}

private:
    struct Timer {
        std::uint32_t periodMs = 0;
        std::chrono::steady_clock::time_point due;
    };

    void Run();
    void Dispatch(const Message& message);
    // Waits for the next message or due timer; false once the quit message is taken.
    bool NextMessage(std::unique_lock<std::mutex>& lock, Message& out, bool& isTimer);

    const std::string name_;
    std::unordered_map<UINT, Handler> handlers_;

    std::recursive_mutex timerDispatch_;  // held while a timer delivery is decided and run
    mutable std::mutex mutex_;  // guards queue_, timers_, quitQueued_, finished_
    std::condition_variable wake_;
    std::deque<Message> queue_;
    std::map<WPARAM, Timer> timers_;
    bool quitQueued_ = false;
    bool finished_ = false;

    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> exitCode_{0};
    std::shared_ptr<Event> endedEvent_;
};

}  // namespace platform
