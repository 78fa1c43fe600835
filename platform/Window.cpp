/*
 * Delivers messages to windows on the GUI thread through one process-wide router. Posts wait in
 * one queue with their payloads; sends and calls from other threads wait in a second, and a
 * blocked caller sleeps until its entry is marked done. A queued Qt slot call wakes the event
 * loop, which runs sends ahead of each post. Timers skip both queues and come straight from Qt.
 * The router's mutex is released before handlers or payload destructors run, because both may call
 * back in. A GUI thread that must wait uses WaitKeepingSentMessages, so that blocked senders still
 * get answers.
 */
#include "platform/Window.h"

#include "platform/PlatformLog.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------
// Registered names

UINT RegisterMessage(const std::string& name)
{
    // 0 means failure here, both for an empty name and when the ids have run out.
    if (name.empty())
        return 0;
    std::string key = name;
    // Names match without regard to ASCII case, independent of the locale: "MyMsg" and "mymsg"
    // share one id.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    static std::mutex mutex;
    static std::unordered_map<std::string, UINT> ids;
    static UINT next = kFirstRegisteredMessage;
    std::lock_guard lock(mutex);
    if (auto it = ids.find(key); it != ids.end())
        return it->second;
    // Ids run from 0xC000 to 0xFFFF, which allows 16384 distinct names. Names registered earlier
    // are still found once the range is used up, since the lookup comes first.
    if (next > 0xFFFF) {
        PlatformLog(LogLevel::Error, "No message id left for " + name);
        return 0;
    }
    ids.emplace(std::move(key), next);
    return next++;
}

// ---------------------------------------------------------------------------------------
// Window timers: one QObject on the GUI thread holds the Qt timers of every window.

namespace {

// Two maps mirror each other: by window and timer id for setting and killing, by Qt id for the
// incoming event. Each change must touch both, or a stale entry would send a tick to the wrong
// timer.
class TimerHost : public QObject {
public:
    using QObject::QObject;

    bool Set(WindowHandle window, WPARAM timerId, std::uint32_t periodMs)
    {
        // Setting an existing id restarts it; without this the old Qt timer would keep running
        // with no entry by which to kill it.
        Kill(window, timerId);
        // The period is clamped to what startTimer's int can hold: 0 becomes 1 ms, and 0xFFFFFFFF
        // becomes 0x7FFFFFFF.
        const int qtId =
            startTimer(static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(periodMs, 1), 0x7FFFFFFF)),
                       Qt::PreciseTimer);
        if (qtId == 0)
            return false;
        byWindow_[{window, timerId}] = qtId;
        byQt_[qtId] = {window, timerId};
        return true;
    }

    bool Kill(WindowHandle window, WPARAM timerId)
    {
        auto it = byWindow_.find({window, timerId});
        if (it == byWindow_.end())
            return false;
        killTimer(it->second);
        byQt_.erase(it->second);
        byWindow_.erase(it);
        return true;
    }

    void KillAll(WindowHandle window)
    {
        // Pairs sort by window first and timer id second, and 0 is the smallest id, so this finds
        // the window's first timer and the rest of its timers follow without a gap.
        auto it = byWindow_.lower_bound({window, 0});
        while (it != byWindow_.end() && it->first.first == window) {
            killTimer(it->second);
            byQt_.erase(it->second);
            it = byWindow_.erase(it);
        }
    }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::map<std::pair<WindowHandle, WPARAM>, int> byWindow_;
    std::map<int, std::pair<WindowHandle, WPARAM>> byQt_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The router: the registry of live windows and the queues of posted and sent messages.

// Receives the router's queued wake on the GUI thread.
class WakeTarget : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Run();
};

// Its mutex is not recursive: a method that holds it must not call another that locks, such as
// Find, IsGuiThread or Wake. Handlers run with the lock released, so they may post, send, or
// create and destroy windows.
class MessageRouter {
public:
    static MessageRouter& Instance()
    {
        static MessageRouter router;
        return router;
    }

    WindowHandle Register(MessageWindow* window)
    {
        std::lock_guard lock(mutex_);
        if (QCoreApplication::instance() == nullptr && windows_.empty() && sent_.empty())
            loneThread_ = std::this_thread::get_id();
        // Handles count up and are not reused, so a late post to a destroyed window cannot reach a
        // newer one.
        const auto handle = static_cast<WindowHandle>(nextHandle_++);
        windows_.emplace(handle, window);
        return handle;
    }

    void Unregister(WindowHandle handle)
    {
        // Timers go first, so that no tick is looked up for a window that is leaving the registry.
        if (TimerHost* host = timerHost_.data())
            host->KillAll(handle);
        // Freed after the lock is gone: a payload's destructor may post again.
        std::vector<Posted> dropped;
        {
            std::lock_guard lock(mutex_);
            // Erased under the same lock that Post and Send check, so nothing new can be queued
            // for this handle after its old entries are swept out below.
            windows_.erase(handle);
            for (auto it = posted_.begin(); it != posted_.end();) {
                if (it->target == handle) {
                    dropped.push_back(std::move(*it));
                    it = posted_.erase(it);
                } else {
                    ++it;
                }
            }
            // Each sender waiting on this window is released with the result its entry started
            // with, which is 0. The sender shares ownership of the entry, so erasing it here
            // leaves the sender's copy readable.
            for (auto it = sent_.begin(); it != sent_.end();) {
                if ((*it)->target == handle) {
                    (*it)->done = true;
                    it = sent_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        sentDone_.notify_all();
    }

    bool IsAlive(WindowHandle handle)
    {
        std::lock_guard lock(mutex_);
        return windows_.count(handle) != 0;
    }

    // A refused payload is freed by the caller's frame, after the lock is gone.
    bool Post(WindowHandle handle, const Message& message, MessagePayload&& payload)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            // Checked under the lock that also covers the push, so a message is never queued for a
            // window already unregistered.
            if (windows_.count(handle) == 0)
                return false;
            posted_.push_back(Posted{handle, message, std::move(payload)});
            wake = NeedWakeLocked();
        }
        // Wake takes the mutex itself, so it has to run after the lock's scope has closed.
        if (wake)
            Wake();
        return true;
    }

    LRESULT Send(WindowHandle handle, const Message& message)
    {
        // On the GUI thread a send is a direct call that overtakes everything queued. Queueing it
        // would block the one thread able to run it.
        if (IsGuiThread()) {
            MessageWindow* window = Find(handle);
            return window != nullptr ? window->Deliver(message.id, message.wParam, message.lParam) : 0;
        }
        auto call = std::make_shared<SentCall>();
        call->target = handle;
        call->message = message;
        // The check reads windows_ directly because WaitForGui runs it with the mutex held;
        // IsAlive would lock again and deadlock.
        return WaitForGui(call, [&] { return windows_.count(handle) != 0; });
    }

    LRESULT Call(const std::function<LRESULT()>& function, LRESULT fallback)
    {
        // Run in place, an exception from the function reaches the caller. From another thread it
        // is logged in RunSent and the caller gets the fallback.
        if (IsGuiThread())
            return function();
        auto call = std::make_shared<SentCall>();
        call->function = function;
        // The fallback is stored in advance, so it is what the caller receives when the function
        // throws or Drain drops the call.
        call->result = fallback;
        return WaitForGui(call, [] { return true; });
    }

    // Queues `function` to run on the GUI thread with the sent messages, and returns at once.
    void PostCall(std::function<void()> function)
    {
        // Nobody waits on this entry, so the queue is its owner until RunSent takes it. The
        // wrapper supplies the LRESULT that the shared entry type expects. If Drain clears the
        // queue first, the function does not run.
        auto call = std::make_shared<SentCall>();
        call->function = [run = std::move(function)]() -> LRESULT {
            run();
            return 0;
        };
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(std::move(call));
            wake = NeedWakeLocked();
        }
        sentSignal_.Set();
        if (wake)
            Wake();
    }

    bool IsGuiThread()
    {
        // With an application, its thread decides. Without one it is the thread noted by Register,
        // and as long as none has been noted, every thread counts as the GUI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            return QThread::currentThread() == app->thread();
        std::lock_guard lock(mutex_);
        return loneThread_ == std::thread::id{} || loneThread_ == std::this_thread::get_id();
    }

    // The pointer is used after the lock is released, so callers look it up on the GUI thread and
    // use it at once. Look it up again after running a handler, which may have destroyed the
    // window.
    MessageWindow* Find(WindowHandle handle)
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        return it == windows_.end() ? nullptr : it->second;
    }

    // GUI thread: runs every queued send; true when there was one.
    bool RunSent()
    {
        bool ran = false;
        // Takes one entry per turn and unlocks before running it. A handler that pumps or waits
        // can enter RunSent again: it finds this entry already popped and goes on with the next
        // one.
        for (;;) {
            std::shared_ptr<SentCall> call;
            MessageWindow* window = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (sent_.empty())
                    break;
                call = sent_.front();
                sent_.pop_front();
                // An entry with a function is a call; one without is a message for a window,
                // resolved only now.
                if (!call->function) {
                    auto it = windows_.find(call->target);
                    window = it == windows_.end() ? nullptr : it->second;
                }
            }
            ran = true;
            // Starts from the preset value, so a throwing function leaves the fallback in place
            // and a vanished window gives 0.
            LRESULT result = call->result;
            if (call->function) {
                try {
                    result = call->function();
                } catch (const std::exception& e) {
                    PlatformLog(LogLevel::Error, std::string("Exception in CallOnGuiThread: ") + e.what());
                } catch (...) {
                    PlatformLog(LogLevel::Error, "Exception in CallOnGuiThread");
                }
            } else if (window != nullptr) {
                result = window->Deliver(call->message.id, call->message.wParam, call->message.lParam);
            }
            {
                // Done is set under the mutex that the sender's predicate is tested with.
                // Otherwise the change could fall between its test and its sleep, and the wake-up
                // would be lost.
                std::lock_guard lock(mutex_);
                call->result = result;
                call->done = true;
            }
            sentDone_.notify_all();
        }
        return ran;
    }

    // GUI thread: delivers up to `limit` posted messages, running sends before each.
    std::size_t RunPosted(std::size_t limit)
    {
        std::size_t delivered = 0;
        while (delivered < limit) {
            // A sender is blocked while posts are not, so sends queued in the meantime go ahead of
            // each post.
            RunSent();
            Posted posted;
            MessageWindow* window = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty())
                    break;
                posted = std::move(posted_.front());
                posted_.pop_front();
                auto it = windows_.find(posted.target);
                window = it == windows_.end() ? nullptr : it->second;
            }
            // A dying window takes its queued messages with it, so the window is there. The
            // handler may destroy it; the payload is held here, not by the window.
            if (window != nullptr) {
                window->DeliverPosted(posted.message, posted.payload);
                ++delivered;
            }
            posted = Posted{};  // what no handler took is freed now, outside the lock
        }
        return delivered;
    }

    std::size_t Drain()
    {
        // The queue is swapped out so that payload destructors run when this local dies, after the
        // lock is released.
        std::deque<Posted> posted;
        {
            std::lock_guard lock(mutex_);
            posted.swap(posted_);
            // Waiting senders are let go with their preset results: 0 for a message, the fallback
            // for a call.
            for (auto& call : sent_)
                call->done = true;
            sent_.clear();
        }
        sentDone_.notify_all();
        return posted.size();  // the payloads go with `posted`
    }

    std::size_t RemovePosted(WindowHandle handle, const std::function<bool(const Message&)>& matches)
    {
        // Freed after the lock is gone: a payload's destructor may post again.
        std::vector<Posted> removed;
        {
            std::lock_guard lock(mutex_);
            for (auto it = posted_.begin(); it != posted_.end();) {
                // The predicate runs under the mutex, so it must not call back into the router.
                if (it->target == handle && matches(it->message)) {
                    removed.push_back(std::move(*it));
                    it = posted_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return removed.size();
    }

    std::size_t PostedCount()
    {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }

    std::size_t SentCount()
    {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

    Event& SentSignal() { return sentSignal_; }

    // Made on first use, and again if an earlier application took the old host with it, since the
    // QPointer is then null.
    TimerHost* Timers()
    {
        if (timerHost_.isNull()) {
            // Parented to the application so that it ends with it.
            timerHost_ = new TimerHost(QCoreApplication::instance());
        }
        return timerHost_.data();
    }

    void DeliverTimer(WindowHandle handle, WPARAM timerId)
    {
        // A tick that meets a window already unregistered is dropped.
        if (MessageWindow* window = Find(handle))
            window->Deliver(WM_TIMER, timerId, 0);
    }

private:
    struct Posted {
        WindowHandle target = WindowHandle::Null;
        Message message;
        MessagePayload payload;
    };
    // Shared by the queue and the blocked sender, so that it lives until the later of the two lets
    // go. Once queued, result and done are read and written only under the router's mutex.
    struct SentCall {
        WindowHandle target = WindowHandle::Null;
        Message message;
        std::function<LRESULT()> function;
        LRESULT result = 0;
        bool done = false;
    };

    MessageRouter() = default;

    // Queues the entry if accept agrees, then blocks until it is marked done by RunSent,
    // Unregister or Drain. There is no time-out, so the GUI thread has to reach its event loop or
    // one of the waits that run sends. Calling this on the GUI thread would block it forever.
    template <class Accept>
    LRESULT WaitForGui(const std::shared_ptr<SentCall>& call, Accept accept)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (!accept())
                return 0;
            sent_.push_back(call);
            wake = NeedWakeLocked();
        }
        // Reaches a GUI thread that sits in WaitKeepingSentMessages, where the event loop does not
        // run; the Qt wake below covers the ordinary case.
        sentSignal_.Set();
        if (wake)
            Wake();
        std::unique_lock lock(mutex_);
        // All senders share one condition variable, so each tests its own entry and sleeps on when
        // another's was finished.
        sentDone_.wait(lock, [&] { return call->done; });
        return call->result;
    }

    // Merges wakes: if three posts arrive before the GUI thread runs, the first gets true and the
    // other two false. The caller must hold the mutex, and on true must call Wake after releasing
    // it.
    bool NeedWakeLocked()
    {
        // A wake still pending for an application that has gone never runs.
        if (wakePending_ && wakeApp_ == QCoreApplication::instance())
            return false;
        wakePending_ = true;
        return true;
    }

    // Asks the GUI thread's event loop to run the queues. Without an application the
    // queues wait for ProcessPostedMessages or a wait. The call is queued by slot name to an
    // object of ours: no data made by this thread travels through Qt's queue, so every
    // hand-over between threads goes through our own lock (which the thread checker sees).
    void Wake()
    {
        QObject* target = nullptr;
        {
            std::lock_guard lock(mutex_);
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr) {
                // Nothing was scheduled, so the flag is cleared; the next post then asks again and
                // finds an application if one has been made by then.
                wakePending_ = false;
                return;
            }
            if (wakeApp_ != app) {
                // Normally made by the application's constructor (AdoptApplication). An
                // application made before this module was loaded gets its target here.
                auto* fresh = new WakeTarget;
                // Qt refuses to move an object that has a parent, so the move comes before
                // setParent.
                fresh->moveToThread(app->thread());
                fresh->setParent(app);
                wakeTarget_ = fresh;
                wakeApp_ = app;
            }
            target = wakeTarget_;
        }
        // Queued rather than direct, so Run executes later from the event loop and not inside the
        // posting thread's call.
        QMetaObject::invokeMethod(target, "Run", Qt::QueuedConnection);
    }

public:
    // GUI thread, from the application's constructor: the wake target is made on the
    // thread that later reads it, so no object made by a worker crosses Qt's queue (whose
    // lock the thread checker cannot see).
    void AdoptApplication()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        auto* fresh = new WakeTarget;
        fresh->setParent(app);
        std::lock_guard lock(mutex_);
        wakeTarget_ = fresh;
        wakeApp_ = app;
        // A wake noted for an earlier application will not come. With the flag clear, the next
        // post schedules one, and that wake also delivers what was queued before.
        wakePending_ = false;
    }

    // GUI thread, from the queued wake.
    void RunWake()
    {
        {
            // Cleared before the queues run, so that a post made during a handler can schedule the
            // next wake. Cleared afterwards, it would wipe out the record of such a request.
            std::lock_guard lock(mutex_);
            wakePending_ = false;
        }
        // Deliver what is queued now; later posts get their own turn so that the rest of
        // the event loop keeps running under a flood.
        RunPosted(PostedCount());
        RunSent();
        bool again = false;
        {
            std::lock_guard lock(mutex_);
            // If a handler's post has already scheduled a wake, NeedWakeLocked returns false and
            // no second one is sent.
            again = (!posted_.empty() || !sent_.empty()) && NeedWakeLocked();
        }
        if (again)
            Wake();
    }

private:
    std::mutex mutex_;  // guards everything below but the timer host
    // Signalled with notify_all, because one notification could go to a sender whose entry is not
    // the finished one.
    std::condition_variable sentDone_;
    std::map<WindowHandle, MessageWindow*> windows_;
    std::uintptr_t nextHandle_ = 1;
    // One queue for all windows, so posts keep their order across windows too.
    std::deque<Posted> posted_;
    std::deque<std::shared_ptr<SentCall>> sent_;
    bool wakePending_ = false;
    QCoreApplication* wakeApp_ = nullptr;  // the application the wake target belongs to
    QObject* wakeTarget_ = nullptr;        // owned by that application
    // Stands in for the GUI thread while there is no application; see Register and IsGuiThread.
    std::thread::id loneThread_;
    Event sentSignal_{false, false};  // set whenever a send is queued
    QPointer<TimerHost> timerHost_;   // GUI thread only
};

void WakeTarget::Run()
{
    MessageRouter::Instance().RunWake();
}

namespace {
void AdoptApplicationAtStart()
{
    MessageRouter::Instance().AdoptApplication();
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(AdoptApplicationAtStart)

void TimerHost::timerEvent(QTimerEvent* event)
{
    auto it = byQt_.find(event->timerId());
    if (it == byQt_.end())
        return;
    // Copied out of the map, because the handler may kill or restart this timer and so erase the
    // entry.
    const auto [window, timerId] = it->second;
    MessageRouter::Instance().DeliverTimer(window, timerId);
}

// ---------------------------------------------------------------------------------------
// MessageWindow

struct MessageWindow::WidgetLink {
    // Becomes null by itself when Qt deletes the widget, so Widget never returns a dangling
    // pointer.
    QPointer<QWidget> widget;
    QMetaObject::Connection destroyed;
};

// Registers itself on construction and, when tied to a widget, gives up its handle as soon as that
// widget is destroyed. The object then lives on with a null handle: posts to the old handle are
// refused and SetTimer fails.
MessageWindow::MessageWindow(QWidget* widget) : handle_(MessageRouter::Instance().Register(this))
{
    if (widget != nullptr) {
        widget_ = std::make_unique<WidgetLink>();
        widget_->widget = widget;
        widget_->destroyed = QObject::connect(widget, &QObject::destroyed, [this] { DestroyHandle(); });
    }
}

MessageWindow::~MessageWindow()
{
    // The connection's lambda holds this and has no receiver object that would end it, so it is
    // cut by hand; a widget that outlives this object would otherwise call into freed memory.
    if (widget_)
        QObject::disconnect(widget_->destroyed);
    DestroyHandle();
}

QWidget* MessageWindow::Widget() const
{
    return widget_ ? widget_->widget.data() : nullptr;
}

void MessageWindow::OnMessage(UINT id, MessageHandler handler)
{
    // Replaces an earlier handler for the id. An empty function counts as no handler, both in
    // WindowProc and for payload ownership in DeliverPosted.
    handlers_[id] = std::move(handler);
}

bool MessageWindow::SetTimer(WPARAM timerId, std::uint32_t periodMs)
{
    MessageRouter& router = MessageRouter::Instance();
    // Qt timers need an application and must be started on the thread of their host object, hence
    // the refusal elsewhere.
    if (handle_ == WindowHandle::Null || QCoreApplication::instance() == nullptr || !router.IsGuiThread()) {
        PlatformLog(LogLevel::Warning, "SetTimer refused: not on the GUI thread or the window is gone");
        return false;
    }
    return router.Timers()->Set(handle_, timerId, periodMs);
}

bool MessageWindow::KillTimer(WPARAM timerId)
{
    MessageRouter& router = MessageRouter::Instance();
    if (handle_ == WindowHandle::Null || QCoreApplication::instance() == nullptr || !router.IsGuiThread())
        return false;
    return router.Timers()->Kill(handle_, timerId);
}

void MessageWindow::DestroyHandle()
{
    if (handle_ == WindowHandle::Null)
        return;
    // Cleared before Unregister, whose payload destructors may lead back here. A second call, such
    // as the destructor's after the widget has gone, then does nothing.
    const WindowHandle handle = handle_;
    handle_ = WindowHandle::Null;
    MessageRouter::Instance().Unregister(handle);
}

LRESULT MessageWindow::WindowProc(UINT id, WPARAM wParam, LPARAM lParam)
{
    auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second)
        return OnUnhandledMessage(id, wParam, lParam);
    // A copy: the handler may replace itself or destroy the window.
    const MessageHandler handler = it->second;
    return handler(wParam, lParam);
}

LRESULT MessageWindow::OnUnhandledMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

void MessageWindow::DeliverPosted(const Message& message, MessagePayload& payload)
{
    // Ownership passes before the call because the handler wraps the raw lParam in its own
    // unique_ptr; if the payload still owned the object, it would be freed twice. With no handler,
    // the payload keeps it and RunPosted frees it after delivery.
    if (payload) {
        auto it = handlers_.find(message.id);
        if (it != handlers_.end() && it->second)
            payload.HandOver();
    }
    Deliver(message.id, message.wParam, message.lParam);
}

LRESULT MessageWindow::Deliver(UINT id, WPARAM wParam, LPARAM lParam)
{
    // Exceptions end here and give 0. One that escaped into RunSent would skip marking the entry
    // done and leave its sender blocked, and Qt's event loop does not support exceptions passing
    // through it.
    try {
        return WindowProc(id, wParam, lParam);
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, "Exception in window message " + std::to_string(id) + ": " + e.what());
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in window message " + std::to_string(id));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Free functions

bool IsWindow(WindowHandle handle)
{
    return handle != WindowHandle::Null && MessageRouter::Instance().IsAlive(handle);
}

bool PostMessage(WindowHandle handle, UINT id, WPARAM wParam, LPARAM lParam)
{
    // With an empty payload the queue owns nothing: if this message is dropped, what a raw lParam
    // points to is not freed.
    return MessageRouter::Instance().Post(handle, Message{id, wParam, lParam}, MessagePayload());
}

bool PostMessage(WindowHandle handle, UINT id, WPARAM wParam, MessagePayload payload)
{
    // The message carries the object's address, while the queue entry owns the object itself.
    const LPARAM lParam = payload.Param();
    return MessageRouter::Instance().Post(handle, Message{id, wParam, lParam}, std::move(payload));
}

LRESULT SendMessage(WindowHandle handle, UINT id, WPARAM wParam, LPARAM lParam)
{
    return MessageRouter::Instance().Send(handle, Message{id, wParam, lParam});
}

LRESULT CallOnGuiThread(const std::function<LRESULT()>& call, LRESULT fallback)
{
    return MessageRouter::Instance().Call(call, fallback);
}

void PostCallToGuiThread(std::function<void()> call)
{
    MessageRouter::Instance().PostCall(std::move(call));
}

bool SetTimer(WindowHandle handle, WPARAM timerId, std::uint32_t periodMs)
{
    MessageRouter& router = MessageRouter::Instance();
    // Tested before Find, because the window pointer is used without the lock.
    if (!router.IsGuiThread())
        return false;
    MessageWindow* window = router.Find(handle);
    return window != nullptr && window->SetTimer(timerId, periodMs);
}

bool KillTimer(WindowHandle handle, WPARAM timerId)
{
    MessageRouter& router = MessageRouter::Instance();
    if (!router.IsGuiThread())
        return false;
    MessageWindow* window = router.Find(handle);
    return window != nullptr && window->KillTimer(timerId);
}

bool WaitKeepingSentMessages(Event& event, std::chrono::milliseconds timeout)
{
    MessageRouter& router = MessageRouter::Instance();
    if (!router.IsGuiThread())
        return event.Wait(timeout);
    const auto start = std::chrono::steady_clock::now();
    // The position matters below: index 0 is the caller's event, index 1 the signal that a send
    // was queued.
    std::vector<Event*> events{&event, &router.SentSignal()};
    for (;;) {
        // The thread expected to set the event may itself be blocked in SendMessage; without this,
        // the two would wait for each other. An index of 1 from the wait below leads back here.
        router.RunSent();
        std::chrono::milliseconds left = kInfinite;
        if (timeout != kInfinite) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // Of a 100 ms time-out with 30 ms spent, 70 ms are left. Once it is used up the wait
            // gets 0, which still notices an event already set.
            left = spent >= timeout ? std::chrono::milliseconds(0) : timeout - spent;
        }
        const int index = WaitForAny(events, left);
        if (index == 0)
            return true;
        if (index == kWaitTimeout)
            return false;
    }
}

bool WaitKeepingSentMessages(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Nothing signals a change in the predicate, so it is tested again at least about every 5 ms.
    constexpr std::chrono::milliseconds kRecheck(5);
    MessageRouter& router = MessageRouter::Instance();
    const bool gui = router.IsGuiThread();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Event*> events{&router.SentSignal()};
    for (;;) {
        if (gui)
            router.RunSent();
        // Tested before the time-out, so even a time-out of 0 gives the predicate one try.
        if (done())
            return true;
        std::chrono::milliseconds slice = kRecheck;
        if (timeout != kInfinite) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (spent >= timeout)
                return false;
            // The last slice is cut to what is left: with a 12 ms time-out and 10 ms spent, it is
            // 2 ms.
            slice = std::min(slice, timeout - spent);
        }
        if (gui)
            WaitForAny(events, slice);
        else
            std::this_thread::sleep_for(slice);
    }
}

bool JoinKeepingSentMessages(WorkerThread& worker, std::chrono::milliseconds timeout)
{
    // Polls Join with a zero time-out instead of blocking in it, so a worker that sends to the GUI
    // thread on its way out is answered and can end.
    return WaitKeepingSentMessages([&worker] { return worker.Join(std::chrono::milliseconds(0)); }, timeout);
}

std::size_t ProcessPostedMessages()
{
    MessageRouter& router = MessageRouter::Instance();
    if (!router.IsGuiThread()) {
        PlatformLog(LogLevel::Warning, "ProcessPostedMessages called off the GUI thread");
        return 0;
    }
    // The count is taken once, so messages posted by these handlers stay queued for a later call
    // and a handler that reposts itself cannot trap the caller. Sends are run too, but are not in
    // the returned count.
    std::size_t delivered = router.RunPosted(router.PostedCount());
    router.RunSent();
    return delivered;
}

std::size_t DrainPostedMessages()
{
    return MessageRouter::Instance().Drain();
}

std::size_t PendingPostedMessageCount()
{
    return MessageRouter::Instance().PostedCount();
}

std::size_t PendingSentMessageCount()
{
    return MessageRouter::Instance().SentCount();
}

std::size_t RemovePostedMessages(WindowHandle handle, UINT firstId, UINT lastId)
{
    // Both ends of the range are included; a reversed range removes nothing.
    if (firstId > lastId)
        return 0;
    return MessageRouter::Instance().RemovePosted(
        handle, [firstId, lastId](const Message& message) { return message.id >= firstId && message.id <= lastId; });
}

namespace {
constexpr UINT kCommandMessage = 0x0111;  // WM_COMMAND
}  // namespace

std::size_t RemovePostedCommands(WindowHandle handle, UINT firstCommand, UINT lastCommand)
{
    if (firstCommand > lastCommand)
        return 0;
    return MessageRouter::Instance().RemovePosted(handle, [firstCommand, lastCommand](const Message& message) {
        // The command id is the low 16 bits of wParam: 0x00010065 gives 0x65, or 101, which a
        // range of 100 to 110 matches.
        const UINT command = static_cast<UINT>(message.wParam & 0xFFFF);
        return message.id == kCommandMessage && command >= firstCommand && command <= lastCommand;
    });
}

// ---------------------------------------------------------------------------------------
// Pumping during long operations

namespace {

struct HeldMessage {
    WindowHandle window;
    Message message;
};

// One running PumpMessagesExcept: the id it holds back and what it kept. GUI thread only.
struct Hold {
    UINT id;
    std::vector<HeldMessage> kept;
};
// Points at Hold objects on the stacks of running pumps, so each must be taken out before its
// PumpMessagesExcept returns.
std::vector<Hold*> g_holds;  // innermost pump last

// Runs the pending events and posted messages until none is left or `goOn` fails. A quit
// asked meanwhile is not consumed: like the system's quit message, which comes only when the
// queue is empty, it ends the main loop once the pump has returned.
template <class GoOn>
void PumpUntilIdle(GoOn goOn)
{
    // The condition is tested after the events and again after the posts, because either may
    // destroy the window being pumped for. At least one round of events runs in any case.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!goOn())
            break;
        ProcessPostedMessages();
    } while (goOn() && (PendingPostedMessageCount() > 0 || PendingSentMessageCount() > 0));
}

bool PumpsHere()
{
    // Stricter than IsGuiThread: without an application there are no events to process, so the
    // answer is false.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

void PumpMessages(WindowHandle window)
{
    if (!PumpsHere())
        return;
    PumpUntilIdle([window] { return IsWindow(window); });
}

void PumpMessagesExcept(UINT messageId)
{
    if (!PumpsHere())
        return;
    Hold hold{messageId, {}};
    // From here on, handlers wrapped by DeferrableHandler for this id store their messages in hold
    // instead of running. A handler that was not wrapped still runs during the pump.
    g_holds.push_back(&hold);
    try {
        PumpUntilIdle([] { return true; });
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in PumpMessagesExcept: ") + e.what());
    }
    // Removed before the reposting, so that the messages reach their real handler when delivered
    // later. They keep their order among themselves but join the end of the queue.
    g_holds.erase(std::find(g_holds.begin(), g_holds.end(), &hold));
    for (const HeldMessage& held : hold.kept) {
        if (!PostMessage(held.window, held.message.id, held.message.wParam, held.message.lParam))
            PlatformLog(LogLevel::Warning, "PumpMessagesExcept: message " + std::to_string(held.message.id) +
                                               " held back for a window that is gone");
    }
}

MessageHandler DeferrableHandler(WindowHandle window, UINT messageId, MessageHandler handler)
{
    return [window, messageId, handler = std::move(handler)](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Searched from the innermost pump outwards. If an outer pump holds this id and an inner
        // one holds another, the message goes to the outer one and comes back when that returns.
        for (auto it = g_holds.rbegin(); it != g_holds.rend(); ++it) {
            if ((*it)->id == messageId) {
                (*it)->kept.push_back({window, Message{messageId, wParam, lParam}});
                // A sender gets 0 at once for a deferred message; the real handler's result,
                // produced after the repost, goes nowhere.
                return 0;
            }
        }
        return handler(wParam, lParam);
    };
}

// ---------------------------------------------------------------------------------------
// MessageTarget

bool MessageTarget::Post(UINT id, WPARAM wParam, LPARAM lParam) const
{
    // A thread target takes precedence when both are set. With neither, the post is refused.
    if (thread_ != ThreadHandle::Null)
        return PostThreadMessage(thread_, id, wParam, lParam);
    if (window_ != WindowHandle::Null)
        return PostMessage(window_, id, wParam, lParam);
    return false;
}

bool MessageTarget::Post(UINT id, WPARAM wParam, MessagePayload payload) const
{
    if (thread_ != ThreadHandle::Null)
        return PostThreadMessage(thread_, id, wParam, std::move(payload));
    if (window_ != WindowHandle::Null)
        return PostMessage(window_, id, wParam, std::move(payload));
    // The payload parameter still owns its object here and frees it on return.
    return false;
}

}  // namespace platform

#include "Window.moc"
