#pragma once
// Registered messages and window objects in place of the Windows window manager.
//
// Every window object of the program (a frame, a view, or a plain object that only takes
// messages) derives from MessageWindow and gets a WindowHandle: a number from one
// process-wide registry, safe to pass between threads, never reused, dead once the window
// is destroyed. PostMessage queues (id, wParam, lParam) for the GUI thread from any thread;
// Qt's event loop delivers the queue to the window's handler table. SendMessage runs the
// handler at once on the GUI thread and makes a worker wait until the GUI thread has run it.
//
// Windows are created and destroyed on the GUI thread (the thread of the QApplication);
// without a QApplication, on the one thread that also drains the queue.
//
// Payloads: a message posted with an object (a MessagePayload) owns it until a handler of
// its id receives it; a message that is never delivered (its window died first, no handler
// for it, or the queue is drained at exit) frees it.

#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QWidget;

namespace platform {

// The id of a registered message name; the same name (compared without regard to ASCII
// letter case) gives the same id in every thread, different names different ids, all at
// or above kFirstRegisteredMessage. 0 for an empty name or when the id range is used up.
UINT RegisterMessage(const std::string& name);

enum class WindowHandle : std::uintptr_t { Null = 0 };

// True while the window of `handle` exists.
bool IsWindow(WindowHandle handle);

using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

class MessageWindow {
public:
    // A window without a widget, or the message side of `widget`: when the widget is
    // destroyed first, the handle dies with it.
    explicit MessageWindow(QWidget* widget = nullptr);
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle Handle() const { return handle_; }
    QWidget* Widget() const;

    // The handler of message `id` (GUI thread). A handler may destroy its own window. It
    // receives a posted message's payload and owns it; messages that carry payloads are
    // handled here (a payload that finds no handler is freed after OnUnhandledMessage).
    void OnMessage(UINT id, MessageHandler handler);

    // WM_TIMER with wParam = timerId about every `periodMs` ms, delivered to this window
    // from the GUI thread's event loop; setting an existing id restarts it. GUI thread only
    // (false elsewhere). After KillTimer no further WM_TIMER of that id arrives.
    bool SetTimer(WPARAM timerId, std::uint32_t periodMs);
    bool KillTimer(WPARAM timerId);

    // Kills the handle now: later posts fail, later sends give 0, queued posts are dropped
    // (their payloads freed), waiting senders get 0. The destructor does this too; a derived
    // class whose handlers use its members calls it first in its own destructor.
    void DestroyHandle();

protected:
    // Delivers one message: the handler of its id, else OnUnhandledMessage.
    virtual LRESULT WindowProc(UINT id, WPARAM wParam, LPARAM lParam);
    // A message without a handler; the result of a send is 0.
    virtual LRESULT OnUnhandledMessage(UINT id, WPARAM wParam, LPARAM lParam);

private:
    friend class MessageRouter;
    struct WidgetLink;

    // Runs WindowProc and turns an exception into a log line and 0.
    LRESULT Deliver(UINT id, WPARAM wParam, LPARAM lParam);
    // A posted message: the payload goes to the handler of its id, when there is one.
    void DeliverPosted(const Message& message, MessagePayload& payload);

    WindowHandle handle_ = WindowHandle::Null;
    std::unordered_map<UINT, MessageHandler> handlers_;
    std::unique_ptr<WidgetLink> widget_;
};

// Queues the message for the window's handler on the GUI thread. False when the window is
// dead: nothing was queued and the caller keeps a raw lParam.
bool PostMessage(WindowHandle handle, UINT id, WPARAM wParam = 0, LPARAM lParam = 0);
// The same with an object the message owns; refused or never delivered, it is freed.
bool PostMessage(WindowHandle handle, UINT id, WPARAM wParam, MessagePayload payload);
template <class T>
bool PostMessage(WindowHandle handle, UINT id, WPARAM wParam, std::unique_ptr<T> payload)
{
    return PostMessage(handle, id, wParam, MessagePayload(std::move(payload)));
}

// On the GUI thread: runs the handler and returns its result. On another thread: waits
// until the GUI thread has run it (the GUI thread's event loop or one of the waits below)
// and returns the result. 0 when the window is dead or dies before its handler ran.
LRESULT SendMessage(WindowHandle handle, UINT id, WPARAM wParam = 0, LPARAM lParam = 0);

// Runs `call` on the GUI thread the way a sent message runs, and returns its result; on
// the GUI thread it runs at once. Used by services such as message boxes that need the
// GUI thread without a window. `fallback` is the result when the call is dropped unrun.
LRESULT CallOnGuiThread(const std::function<LRESULT()>& call, LRESULT fallback = 0);
// Queues `call` to run on the GUI thread the way a sent message runs (its event loop or one of
// the waits below), and returns at once, also on the GUI thread itself. What the call
// captures reaches the GUI thread through the router's own lock.
void PostCallToGuiThread(std::function<void()> call);

// Window timers for code that holds only a handle; false for a dead handle.
bool SetTimer(WindowHandle handle, WPARAM timerId, std::uint32_t periodMs);
bool KillTimer(WindowHandle handle, WPARAM timerId);

// GUI thread: waits for `event` (consuming it when auto-reset) while running every message
// sent from a worker, so that a worker blocked in a send cannot deadlock this wait. Posted
// messages stay queued. True when the event was signalled in time.
bool WaitKeepingSentMessages(Event& event, std::chrono::milliseconds timeout = kInfinite);
// The same for a condition that nobody signals: `done` is checked after every sent
// message and at least every few milliseconds.
bool WaitKeepingSentMessages(const std::function<bool()>& done, std::chrono::milliseconds timeout = kInfinite);
// Joins a worker while running the messages it sends; true when it has ended.
bool JoinKeepingSentMessages(WorkerThread& worker, std::chrono::milliseconds timeout = kInfinite);

// GUI thread: runs every sent message, then delivers every message posted so far; returns
// the number of posted messages delivered. Tests use it to drain the queue deterministically;
// the event loop uses the same path.
std::size_t ProcessPostedMessages();

// Removes every queued message undelivered, freeing their payloads; senders still waiting
// get 0. Used at exit. Returns the number of posted messages removed.
std::size_t DrainPostedMessages();

// Removes the posted messages of `handle` whose ids lie in [firstId, lastId] undelivered,
// freeing their payloads; the window's other messages keep their order. Returns how many
// were removed. The image frame purges its queued input this way.
std::size_t RemovePostedMessages(WindowHandle handle, UINT firstId, UINT lastId);
// The same for the WM_COMMAND messages of `handle` whose command id (the low word of wParam)
// lies in [firstCommand, lastCommand].
std::size_t RemovePostedCommands(WindowHandle handle, UINT firstCommand, UINT lastCommand);

// Message pumping during a long operation (GUI thread; elsewhere they do nothing). Both run
// Qt's pending events and the posted messages until none is left. A quit asked meanwhile
// (QCoreApplication::quit) is kept: the main loop ends once the pump has returned.
//
// PumpMessages stops as well when `window` is destroyed.
void PumpMessages(WindowHandle window);
// PumpMessagesExcept holds back every message `messageId` that arrives during the pump and
// posts them again afterwards, in their order, to their windows with their parameters. A
// message can be held only when its window's handler was made with DeferrableHandler.
void PumpMessagesExcept(UINT messageId);
// The handler for `messageId` of `window`: runs `handler`, except while a PumpMessagesExcept
// for that id runs, which then keeps the message (and the handler returns 0).
MessageHandler DeferrableHandler(WindowHandle window, UINT messageId, MessageHandler handler);

// Messages waiting for the GUI thread: posted ones, and sends whose sender is blocked.
std::size_t PendingPostedMessageCount();
std::size_t PendingSentMessageCount();

// Either a window or a worker thread, so that code addressing a message (a completion
// record, a notification target) posts the same triple to either.
class MessageTarget {
public:
    MessageTarget() = default;
    MessageTarget(WindowHandle window) : window_(window) {}
    MessageTarget(ThreadHandle thread) : thread_(thread) {}
    MessageTarget(const WorkerThread* thread) : thread_(thread != nullptr ? thread->Handle() : ThreadHandle::Null) {}

    bool IsNull() const { return window_ == WindowHandle::Null && thread_ == ThreadHandle::Null; }
    WindowHandle Window() const { return window_; }
    ThreadHandle Thread() const { return thread_; }

    // PostMessage to the window or PostThreadMessage to the thread; false for no target or
    // a target that is gone or does not take it (the caller keeps a raw lParam; a payload
    // is freed).
    bool Post(UINT id, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool Post(UINT id, WPARAM wParam, MessagePayload payload) const;
    template <class T>
    bool Post(UINT id, WPARAM wParam, std::unique_ptr<T> payload) const
    {
        return Post(id, wParam, MessagePayload(std::move(payload)));
    }

    bool operator==(const MessageTarget&) const = default;

private:
    WindowHandle window_ = WindowHandle::Null;
    ThreadHandle thread_ = ThreadHandle::Null;
};

}  // namespace platform
