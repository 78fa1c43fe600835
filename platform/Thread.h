#pragma once
// A worker thread with its own message queue, in place of the Windows UI-thread class:
// thread messages (id, wParam, lParam) posted from any thread and delivered in order on
// the worker through a handler table, thread timers, a quit message, join with a time-out.
// Threads are never killed: stopping is cooperative, bounded, and ends in a detach.
//
// A class that runs work on a thread holds a WorkerThread as a member, declared after every
// member its handlers use: members go in reverse order, so the worker's destructor stops and
// joins the thread before anything the handlers touch is destroyed. The loop keeps its own
// state (queue, handlers, timers) in a block shared with the thread, so a thread detached
// after a late stop never reads a destroyed object; once its owner is gone it delivers
// nothing more and ends after the message it is in.

#include "platform/Sync.h"
#include "platform/Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

// Names a worker across threads: a number from one process-wide registry, never reused,
// dead once the worker object is destroyed. Posting to it is safe from any thread at any time.
enum class ThreadHandle : std::uintptr_t { Null = 0 };

struct WorkerState;

class WorkerThread final {
public:
    using Handler = std::function<void(WPARAM, LPARAM)>;

    explicit WorkerThread(std::string name = "worker");
    // A running thread is asked to end (cancel flag and quit) and joined. A thread already
    // detached by StopAndJoin is left to end on its own, with a log line.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread; false when it was started before.
    bool Start();

    // Queues a message for the worker. False when the thread has ended or a quit is
    // already queued: the message was not taken and the caller keeps a raw lParam.
    bool PostThreadMessage(UINT id, WPARAM wParam = 0, LPARAM lParam = 0);
    // The same with an object that the message owns (see MessagePayload); refused or never
    // delivered, the object is freed.
    bool PostThreadMessage(UINT id, WPARAM wParam, MessagePayload payload);
    template <class T>
    bool PostThreadMessage(UINT id, WPARAM wParam, std::unique_ptr<T> payload)
    {
        return PostThreadMessage(id, wParam, MessagePayload(std::move(payload)));
    }
    // Queues WM_QUIT: the loop ends after the messages queued before it.
    bool PostQuitMessage(int exitCode = 0);

    // Waits for the thread to end; true when it has ended (or never started).
    bool Join(std::chrono::milliseconds timeout = kInfinite);

    // Cooperative stop: sets the cancel flag, queues a quit, waits up to `timeout`, and when
    // the thread has not ended by then detaches it with a log line. True when it ended.
    bool StopAndJoin(std::chrono::milliseconds timeout);

    // Set these before Start (the loop reads them without a lock; later calls are refused).
    // A handler for message `id`; it receives a message's payload and owns it.
    void OnMessage(UINT id, Handler handler);
    // Runs on the worker before the loop; returning false ends the thread at once.
    void OnStart(std::function<bool()> start);
    // Runs on the worker after the loop (not when the owner has gone meanwhile).
    void OnExit(std::function<void()> exit);
    // A message without a handler; its payload is freed afterwards.
    void OnUnhandledMessage(std::function<void(const Message&)> unhandled);

    // Thread timers: WM_TIMER with wParam = id arrives on the worker's queue about every
    // `periodMs` ms. Setting an existing id restarts it. After KillTimer returns, no
    // delivery of that timer starts any more.
    bool SetTimer(WPARAM timerId, std::uint32_t periodMs);
    bool KillTimer(WPARAM timerId);

    ThreadHandle Handle() const { return handle_; }
    bool IsRunning() const;
    bool HasEnded() const;
    bool IsCurrentThread() const;
    bool CancelRequested() const;
    void RequestCancel();
    int ExitCode() const;
    const std::string& Name() const;

private:
    std::shared_ptr<WorkerState> state_;
    ThreadHandle handle_ = ThreadHandle::Null;
    std::thread thread_;
};

// Posts to the worker named by `handle`; false when that worker is gone, has ended or
// refuses (the caller keeps a raw lParam; a payload is freed).
bool PostThreadMessage(ThreadHandle handle, UINT id, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostThreadMessage(ThreadHandle handle, UINT id, WPARAM wParam, MessagePayload payload);
template <class T>
bool PostThreadMessage(ThreadHandle handle, UINT id, WPARAM wParam, std::unique_ptr<T> payload)
{
    return PostThreadMessage(handle, id, wParam, MessagePayload(std::move(payload)));
}

}  // namespace platform
