/*
 * Exercises a message layer in the Win32 manner on top of Qt: registered ids, windows and worker
 * threads as targets, timers, payload ownership, removal and pumping. A window's handlers run on
 * the GUI thread. Posts wait in a queue until the event loop or ProcessPostedMessages delivers
 * them, while a send from another thread blocks until the GUI thread has run the handler or the
 * send is released with 0. The pending counts span all windows, so a test that checks them relies
 * on the earlier ones having left nothing queued.
 */
#include "platform/PlatformLog.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "tests/platform/PayloadCounter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

constexpr UINT kMsgData = WM_USER + 10;
constexpr UINT kMsgQuery = WM_USER + 11;
constexpr UINT kMsgDone = WM_USER + 12;

bool OnGuiThread()
{
    return QThread::currentThread() == qApp->thread();
}

// Runs the GUI thread's event loop until `done` holds; a generous guard ends a hung test.
void RunEventLoopUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    // The condition is polled on the GUI thread, where the window handlers run too, so it may read
    // their plain counters without a lock.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    // The guard only leaves the loop: after 60 s the function returns as usual, and the caller's
    // own expectations have to notice the unmet condition.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

// Captures the platform's log lines for the test's lifetime.
struct LogCapture {
    LogCapture()
    {
        SetLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    // The lambda in the sink holds a pointer to this object, so it has to be replaced before the
    // mutex and the lines are gone.
    ~LogCapture() { SetLogSink({}); }
    bool Contains(const std::string& part)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace

TEST(RegisterMessage, SameNameSameIdInEveryThreadWithoutRegardToCase)
{
    // The first three names differ only in case and must share one id, while the added "2" and the
    // trailing space make names of their own.
    const std::vector<std::string> names = {
        "RWM_UPDATE_COMMAND_LINE_MSG",
        "rwm_update_command_line_msg",
        "Rwm_Update_Command_Line_Msg",
        "RWM_PROCESS_COMMANDS_MSG",
        "RWM_PROCESS_COMMANDS_MSG2",
        "RWM_DOWNLOAD_DONE_MSG",
        "rwm_download_done_msg",
        "RWM_QUEUE_MSG",
        "RWM_QUEUE_MSG ",
    };
    constexpr int kThreads = 8;
    std::vector<std::vector<UINT>> ids(kThreads, std::vector<UINT>(names.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread registers in another order; the ids must not depend on it.
            for (std::size_t k = 0; k < names.size(); ++k) {
                // With nine names, thread 1 starts at index 5 and thread 2 at 10 % 9 = 1. Each
                // thread still visits every name once.
                const std::size_t i = (k + static_cast<std::size_t>(t) * 5) % names.size();
                // Each thread writes only to its own row, and the rows were sized beforehand, so
                // no lock is needed.
                ids[t][i] = RegisterMessage(names[i]);
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(ids[t], ids[0]);

    const std::vector<UINT>& id = ids[0];
    for (UINT v : id)
        EXPECT_GE(v, kFirstRegisteredMessage);
    EXPECT_EQ(id[0], id[1]);
    EXPECT_EQ(id[0], id[2]);
    EXPECT_EQ(id[5], id[6]);
    // One index for each different name: 1 and 2 repeat 0, and 6 repeats 5.
    const std::vector<UINT> distinct = {id[0], id[3], id[4], id[5], id[7], id[8]};
    for (std::size_t a = 0; a < distinct.size(); ++a)
        for (std::size_t b = a + 1; b < distinct.size(); ++b)
            EXPECT_NE(distinct[a], distinct[b]) << a << " " << b;
    EXPECT_EQ(RegisterMessage("RWM_PROCESS_COMMANDS_MSG"), id[3]);
    EXPECT_EQ(RegisterMessage(""), 0u);
}

TEST(MessageWindow, PostsFromEightThreadsArriveOnTheGuiThreadInOrderPerPoster)
{
    constexpr int kPosters = 8;
    constexpr int kPerPoster = 5000;
    MessageWindow window;
    std::array<LPARAM, kPosters> next{};
    int received = 0;
    int outOfOrder = 0;
    int offGui = 0;
    window.OnMessage(kMsgData, [&](WPARAM poster, LPARAM seq) -> LRESULT {
        // next holds the number awaited from each poster. After a mismatch it carries on from the
        // number received, so a single gap counts once: if 6 follows 4, that is one error and 7 is
        // awaited next.
        if (next[poster] != seq)
            ++outOfOrder;
        next[poster] = seq + 1;
        offGui += OnGuiThread() ? 0 : 1;
        ++received;
        return 0;
    });
    // The posters get a copy of the handle and never touch the window object itself.
    const WindowHandle handle = window.Handle();
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([handle, p] {
            for (int i = 0; i < kPerPoster; ++i)
                ASSERT_TRUE(PostMessage(handle, kMsgData, static_cast<WPARAM>(p), i));
        });
    // Delivered by the ordinary event loop while the posters are still at work.
    RunEventLoopUntil([&] { return received == kPosters * kPerPoster; });
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(received, kPosters * kPerPoster);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offGui, 0);
    EXPECT_EQ(PendingPostedMessageCount(), 0u);
}

TEST(MessageWindow, DeadHandleRefusesPostsAndSendsAndIsNeverReused)
{
    WindowHandle dead;
    std::vector<WindowHandle> seen;
    {
        MessageWindow window;
        dead = window.Handle();
        EXPECT_TRUE(IsWindow(dead));
    }
    // A raw pointer in the lParam hands over no ownership: after the refused post the unique_ptr
    // still frees the string.
    auto payload = std::make_unique<std::string>("kept by the caller");
    EXPECT_FALSE(PostMessage(dead, kMsgData, 0, reinterpret_cast<LPARAM>(payload.get())));
    EXPECT_EQ(PendingPostedMessageCount(), 0u);
    EXPECT_EQ(SendMessage(dead, kMsgQuery), 0);
    // Starts at -1 so that the 0 of a refused send can be told from a send that never returned a
    // value.
    LRESULT fromWorker = -1;
    std::thread([&] { fromWorker = SendMessage(dead, kMsgQuery); }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(IsWindow(WindowHandle::Null));
    EXPECT_FALSE(SetTimer(dead, 1, 10));
    EXPECT_FALSE(PostMessage(WindowHandle::Null, kMsgData));

    // Later windows get new handles.
    for (int i = 0; i < 3; ++i) {
        MessageWindow other;
        // Each window dies at the end of its turn, so a recycled handle would show up here or in
        // the comparison after the loop.
        EXPECT_NE(other.Handle(), dead);
        seen.push_back(other.Handle());
    }
    EXPECT_NE(seen[0], seen[1]);

    // A window attached to a widget dies with the widget; its queued posts are dropped and
    // their payloads freed.
    auto widget = std::make_unique<QWidget>();
    MessageWindow attached(widget.get());
    EXPECT_EQ(attached.Widget(), widget.get());
    std::atomic<int> freed{0};
    ASSERT_TRUE(PostMessage(attached.Handle(), kMsgData, 0, std::make_unique<CountedPayload>(freed)));
    const WindowHandle attachedHandle = attached.Handle();
    widget.reset();
    EXPECT_FALSE(IsWindow(attachedHandle));
    // The MessageWindow object outlives its widget. Only its handle is dead, so it can still be
    // asked and answers null.
    EXPECT_EQ(attached.Widget(), nullptr);
    EXPECT_EQ(freed.load(), 1);
    EXPECT_FALSE(PostMessage(attachedHandle, kMsgData));
    // Unlike the raw pointer above, an owned payload is given away even when the post is refused.
    // It is freed at once, which takes the count from 1 to 2.
    EXPECT_FALSE(PostMessage(attachedHandle, kMsgData, 0, std::make_unique<CountedPayload>(freed)));
    EXPECT_EQ(freed.load(), 2);
}

TEST(MessageWindow, SendOnTheGuiThreadRunsTheHandlerAtOnce)
{
    LogCapture log;
    MessageWindow window;
    bool inSend = false;
    bool ranInsideSend = false;
    window.OnMessage(kMsgQuery, [&](WPARAM w, LPARAM l) -> LRESULT {
        // inSend is true only while the call below is under way, so a handler run later from a
        // queue would record false here.
        ranInsideSend = inSend;
        return static_cast<LRESULT>(w) * 100 + l;
    });
    window.OnMessage(kMsgDone, [](WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("broken handler"); });
    inSend = true;
    EXPECT_EQ(SendMessage(window.Handle(), kMsgQuery, 4, 2), 402);
    inSend = false;
    EXPECT_TRUE(ranInsideSend);
    EXPECT_EQ(SendMessage(window.Handle(), kMsgData, 1, 1), 0);  // no handler
    // The exception does not leave the send: its text goes to the log, the caller gets 0 and the
    // window stays alive.
    EXPECT_EQ(SendMessage(window.Handle(), kMsgDone), 0);        // a throwing handler
    EXPECT_TRUE(log.Contains("broken handler"));
    EXPECT_TRUE(IsWindow(window.Handle()));
}

TEST(MessageWindow, SendFromWorkersBlocksUntilTheGuiThreadRanTheHandler)
{
    constexpr int kWorkers = 4;
    constexpr int kSends = 50;
    MessageWindow window;
    std::atomic<int> handled{0};
    std::atomic<int> offGui{0};
    window.OnMessage(kMsgQuery, [&](WPARAM w, LPARAM l) -> LRESULT {
        offGui += OnGuiThread() ? 0 : 1;
        ++handled;
        return static_cast<LRESULT>(w) * 1000 + l;
    });
    std::atomic<int> wrong{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i) {
                // The count covers the sends of all workers, so its rise shows only that some
                // handler has run. The reply ties the result to this very send: worker 2 with i =
                // 7 must get 2007.
                const int before = handled.load();
                const LRESULT r = SendMessage(window.Handle(), kMsgQuery, static_cast<WPARAM>(t), i);
                // The send returns only after its handler ran.
                if (r != t * 1000 + i || handled.load() <= before)
                    ++wrong;
            }
            ++finished;
        });
    // The loop has to run before the joins. A join first would block the GUI thread, on which the
    // workers' sends depend, and neither side could go on.
    RunEventLoopUntil([&] { return finished == kWorkers; });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(offGui.load(), 0);
    EXPECT_EQ(handled.load(), kWorkers * kSends);
}

TEST(MessageWindow, SendWaitingForAWindowThatDiesGetsZero)
{
    auto window = std::make_unique<MessageWindow>();
    bool ran = false;
    window->OnMessage(kMsgQuery, [&](WPARAM, LPARAM) -> LRESULT {
        ran = true;
        return 7;
    });
    std::atomic<LRESULT> result{-1};
    // The handle is copied when the lambda is made, on this thread, because the window object is
    // destroyed while the send is waiting.
    std::thread worker([&, handle = window->Handle()] { result = SendMessage(handle, kMsgQuery); });
    // The GUI thread does not pump: the send stays queued until the window goes.
    while (PendingSentMessageCount() == 0)
        std::this_thread::yield();
    // Destroying the window is what releases the worker, so this must come before the join, which
    // would otherwise never return.
    window.reset();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(PendingSentMessageCount(), 0u);
}

TEST(MessageWindow, GuiWaitForAWorkerKeepsRunningItsSends)
{
    MessageWindow window;
    int handled = 0;
    window.OnMessage(kMsgQuery, [&](WPARAM w, LPARAM) -> LRESULT {
        ++handled;
        return static_cast<LRESULT>(w) + 1;
    });
    window.OnMessage(kMsgData, [&](WPARAM, LPARAM) -> LRESULT { return 0; });

    // A worker thread that sends to the window while the GUI thread joins it.
    WorkerThread worker("sender");
    std::atomic<int> wrong{0};
    worker.OnMessage(kMsgDone, [&](WPARAM, LPARAM) {
        for (WPARAM i = 0; i < 100; ++i)
            if (SendMessage(window.Handle(), kMsgQuery, i) != static_cast<LRESULT>(i) + 1)
                ++wrong;
        // Posted after the last send, this message must still be in the queue when the join is
        // over.
        PostMessage(window.Handle(), kMsgData);
        // Ends the worker's message loop, without which the join below would run into its 60 s
        // limit.
        worker.PostQuitMessage();
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.PostThreadMessage(kMsgDone));
    // A plain join would deadlock here: the worker blocks in SendMessage until the GUI thread runs
    // the handler, and the GUI thread would be blocked waiting for the worker.
    ASSERT_TRUE(JoinKeepingSentMessages(worker, 60s));
    EXPECT_EQ(handled, 100);
    EXPECT_EQ(wrong.load(), 0);
    // Posted messages are not delivered by the wait.
    EXPECT_EQ(PendingPostedMessageCount(), 1u);
    EXPECT_EQ(ProcessPostedMessages(), 1u);

    // The same with an event, and message boxes' calls ride along.
    Event done(false);
    std::atomic<LRESULT> called{0};
    std::thread plain([&] {
        // The lambda gives 11 on the GUI thread and 22 on any other, so the value read below
        // proves where it ran.
        called = CallOnGuiThread([] { return static_cast<LRESULT>(OnGuiThread() ? 11 : 22); });
        SendMessage(window.Handle(), kMsgQuery, 41);
        // Set after the call and the send, so the wait can succeed only if it has served both of
        // them.
        done.Set();
    });
    EXPECT_TRUE(WaitKeepingSentMessages(done, 60s));
    plain.join();
    EXPECT_EQ(called.load(), 11);
    EXPECT_EQ(handled, 101);

    Event never(false);
    // Nobody sets this event, so the wait runs out after 10 ms. The next line does the same with a
    // condition in place of an event.
    EXPECT_FALSE(WaitKeepingSentMessages(never, 10ms));
    EXPECT_FALSE(WaitKeepingSentMessages([] { return false; }, 10ms));
}

TEST(MessageWindow, TimersArriveAsTimerMessagesUntilKilled)
{
    MessageWindow window;
    std::vector<WPARAM> ticks;
    window.OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) -> LRESULT {
        ticks.push_back(id);
        // The tick is recorded before it is counted, so the kill happens within the second
        // delivery and a third must not follow.
        if (id == 3 && std::count(ticks.begin(), ticks.end(), 3) == 2)
            window.KillTimer(3);  // from inside its own delivery
        return 0;
    });
    ASSERT_TRUE(window.SetTimer(1, 5));
    ASSERT_TRUE(SetTimer(window.Handle(), 2, 1));
    ASSERT_TRUE(window.SetTimer(3, 1));
    // No event loop has run since timer 2 was set, so it cannot have ticked yet. This kill finds
    // it and returns true; the next one finds nothing and returns false.
    EXPECT_TRUE(KillTimer(window.Handle(), 2));
    EXPECT_FALSE(window.KillTimer(2));
    EXPECT_FALSE(window.KillTimer(99));
    // Four ticks of the 5 ms timer leave the 1 ms timer 3 ample time for more than two ticks if
    // its kill had no effect.
    RunEventLoopUntil([&] { return std::count(ticks.begin(), ticks.end(), 1) >= 4; });
    EXPECT_GE(std::count(ticks.begin(), ticks.end(), WPARAM{1}), 4);
    // Timer 2 (1 ms) was killed before it could fire; timer 3 killed itself after two.
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), WPARAM{2}), 0);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), WPARAM{3}), 2);

    // Off the GUI thread timers are refused; a dead window's timers stop with it.
    bool fromWorker = true;
    std::thread([&] { fromWorker = window.SetTimer(4, 1); }).join();
    EXPECT_FALSE(fromWorker);
    auto shortLived = std::make_unique<MessageWindow>();
    int lateTicks = 0;
    shortLived->OnMessage(WM_TIMER, [&](WPARAM, LPARAM) -> LRESULT { return ++lateTicks; });
    ASSERT_TRUE(shortLived->SetTimer(1, 1));
    shortLived.reset();
    const std::size_t before = ticks.size();
    // Timer 1 of the first window is still running and serves as a clock: three more of its ticks
    // give a leftover timer of the dead window time to show itself.
    RunEventLoopUntil([&] { return ticks.size() >= before + 3; });
    EXPECT_EQ(lateTicks, 0);
}

TEST(MessageWindow, EveryPayloadIsTakenByItsHandlerOrFreedUndelivered)
{
    // Payloads are owned by their messages once posted; the leak check of the sanitizer
    // build fails this test if any is lost.
    std::atomic<int> freed{0};
    MessageWindow frame;
    std::vector<std::string> taken;
    frame.OnMessage(kMsgData, [&](WPARAM, LPARAM l) -> LRESULT {
        // The owner that TakePayload returns is a temporary, so the payload is freed at the end of
        // this statement, once its value has been stored.
        taken.push_back(TakePayload<CountedPayload>(l)->value);
        return 0;
    });
    // A handler owns what it receives; a message without a handler frees its payload.
    ASSERT_TRUE(PostMessage(frame.Handle(), kMsgData, 0, std::make_unique<CountedPayload>(freed, "taken")));
    ASSERT_TRUE(PostMessage(frame.Handle(), kMsgQuery, 0, std::make_unique<CountedPayload>(freed, "no handler")));
    EXPECT_EQ(ProcessPostedMessages(), 2u);
    EXPECT_EQ(taken, std::vector<std::string>{"taken"});
    // One payload was freed by its handler after being taken, the other because kMsgQuery has no
    // handler in this window.
    EXPECT_EQ(freed.load(), 2);
    taken.clear();
    freed = 0;

    auto closing = std::make_unique<MessageWindow>();
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < 25; ++i) {
                ASSERT_TRUE(PostMessage(frame.Handle(), kMsgData, 0,
                                        std::make_unique<CountedPayload>(freed, std::to_string(p * 100 + i))));
                ASSERT_TRUE(PostMessage(closing->Handle(), kMsgData, 0, std::make_unique<CountedPayload>(freed)));
            }
        });
    for (auto& t : posters)
        t.join();
    // Four posters with 25 turns each queue 100 messages for either window, 200 in all. Nothing is
    // delivered meanwhile, as the GUI thread only joins.
    ASSERT_EQ(PendingPostedMessageCount(), 200u);

    // A window that dies first frees what was queued for it.
    closing.reset();
    // Only the payloads queued for the closed window are freed; the 100 for the other one stay in
    // the queue.
    EXPECT_EQ(freed.load(), 100);
    EXPECT_EQ(PendingPostedMessageCount(), 100u);

    // A sender still waiting at exit is released with 0.
    std::atomic<LRESULT> sent{-1};
    std::thread waiting([&] { sent = SendMessage(frame.Handle(), kMsgQuery); });
    // The drain must not come before the send is queued, or there would be no waiting sender for
    // it to release.
    while (PendingSentMessageCount() == 0)
        std::this_thread::yield();

    // Draining drops messages without calling their handlers, which is why taken stays empty
    // below. It also releases the blocked sender, so the join has to come after it.
    EXPECT_EQ(DrainPostedMessages(), 100u);
    waiting.join();
    EXPECT_EQ(freed.load(), 200);
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(ProcessPostedMessages(), 0u);
    EXPECT_TRUE(taken.empty());

    // A raw lParam is the receiver's business: nothing is freed for it.
    ASSERT_TRUE(PostMessage(frame.Handle(), kMsgQuery, 0, 12345));
    EXPECT_EQ(DrainPostedMessages(), 1u);
    EXPECT_EQ(freed.load(), 200);
}

TEST(MessageTarget, WindowsAndThreadsTakeTheSameTriple)
{
    const UINT id = RegisterMessage("RWM_TARGET_TEST_MSG");
    std::vector<Message> got;
    std::mutex gotMutex;
    auto record = [&](WPARAM w, LPARAM l) {
        // The window's handler calls this on the GUI thread and the worker's handler on its own
        // thread, so the list needs the lock.
        std::lock_guard lock(gotMutex);
        got.push_back(Message{id, w, l});
    };
    MessageWindow window;
    window.OnMessage(id, [&](WPARAM w, LPARAM l) -> LRESULT {
        record(w, l);
        return 0;
    });
    WorkerThread thread("target");
    Event threadGot(true);
    thread.OnMessage(id, [&](WPARAM w, LPARAM l) {
        record(w, l);
        threadGot.Set();
    });
    ASSERT_TRUE(thread.Start());

    const std::vector<MessageTarget> targets = {MessageTarget(window.Handle()), MessageTarget(&thread)};
    for (const MessageTarget& target : targets)
        EXPECT_TRUE(target.Post(id, 1, -2));
    ASSERT_TRUE(threadGot.Wait(60s));
    // Only the window's message is counted, since the worker takes its own from its own queue.
    EXPECT_EQ(ProcessPostedMessages(), 1u);
    // Both deliveries are over by now: the event was set after the worker's record, and the
    // window's message has just been processed. The list can therefore be read without the lock.
    ASSERT_EQ(got.size(), 2u);
    for (const Message& m : got) {
        EXPECT_EQ(m.wParam, 1u);
        EXPECT_EQ(m.lParam, -2);
    }
    EXPECT_FALSE(MessageTarget().Post(id));
    EXPECT_TRUE(MessageTarget().IsNull());
    thread.StopAndJoin(10s);
    // The thread object still exists here, but a stopped worker refuses posts just as a destroyed
    // one does.
    EXPECT_FALSE(MessageTarget(&thread).Post(id));

    // A target whose worker or window is gone takes nothing, and frees what it was given.
    MessageTarget goneThread;
    MessageTarget goneWindow;
    {
        WorkerThread shortLived("short-lived");
        ASSERT_TRUE(shortLived.Start());
        // Both targets are made from objects that die at the end of this block, so the posts below
        // must not depend on those objects still being there.
        goneThread = MessageTarget(&shortLived);
        MessageWindow shortWindow;
        goneWindow = MessageTarget(shortWindow.Handle());
    }
    std::atomic<int> freed{0};
    for (const MessageTarget& target : {goneThread, goneWindow}) {
        // IsNull is true for a target that was never set, not for one whose receiver has gone.
        // Whether the receiver still takes messages shows only in the result of Post.
        EXPECT_FALSE(target.IsNull());
        EXPECT_FALSE(target.Post(id));
        EXPECT_FALSE(target.Post(id, 0, std::make_unique<CountedPayload>(freed)));
    }
    EXPECT_EQ(freed.load(), 2);
}

TEST(RemovePostedMessages, TakesOnlyThatWindowsIdsInTheRange)
{
    MessageWindow first;
    MessageWindow second;
    std::vector<std::string> log;
    for (MessageWindow* window : {&first, &second}) {
        const std::string name = window == &first ? "A" : "B";
        for (UINT id = WM_USER + 20; id <= WM_USER + 23; ++id) {
            window->OnMessage(id, [&log, name, id](WPARAM w, LPARAM l) {
                // The owner is dropped at once, which frees the payload. The message posted to the
                // second window carries none, so l is 0 there.
                TakePayload<CountedPayload>(l);
                log.push_back(name + std::to_string(id - WM_USER) + ":" + std::to_string(w));
                return LRESULT{0};
            });
        }
    }
    std::atomic<int> freed{0};
    for (UINT offset : {20u, 21u, 22u, 23u, 21u})
        ASSERT_TRUE(PostMessage(first.Handle(), WM_USER + offset, offset, std::make_unique<CountedPayload>(freed)));
    ASSERT_TRUE(PostMessage(second.Handle(), WM_USER + 21, 21));

    // Takes 21, 22 and the second 21 from the first window. Its 20 and 23 lie outside the range,
    // which includes both ends, and the 21 of the other window is not touched.
    EXPECT_EQ(RemovePostedMessages(first.Handle(), WM_USER + 21, WM_USER + 22), 3u);
    EXPECT_EQ(freed.load(), 3);                                                       // the removed messages' payloads
    EXPECT_EQ(RemovePostedMessages(first.Handle(), WM_USER + 22, WM_USER + 21), 0u);  // an empty range
    EXPECT_EQ(RemovePostedMessages(WindowHandle::Null, 0, 0xFFFF), 0u);

    ProcessPostedMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"A20:20", "A23:23", "B21:21"}));
    // Three payloads went with the removed messages and two more were freed by the handlers of 20
    // and 23.
    EXPECT_EQ(freed.load(), 5);
}

TEST(RemovePostedMessages, CommandsByTheirIdInTheLowWord)
{
    constexpr UINT WM_COMMAND = 0x0111;
    MessageWindow window;
    std::vector<WPARAM> delivered;
    window.OnMessage(WM_COMMAND, [&delivered](WPARAM w, LPARAM) {
        delivered.push_back(w);
        return LRESULT{0};
    });
    window.OnMessage(WM_USER + 1, [&delivered](WPARAM w, LPARAM) {
        delivered.push_back(w);
        return LRESULT{0};
    });
    // The fourth value has 1 in its high word and 36049 in its low word. Compared as a whole it
    // would be 101585 and miss the range, so only the low word may count.
    for (WPARAM command : {35999u, 36000u, 36002u, 0x10000u | 36049u, 36050u})
        ASSERT_TRUE(PostMessage(window.Handle(), WM_COMMAND, command));
    ASSERT_TRUE(PostMessage(window.Handle(), WM_USER + 1, 36001));  // no command

    // Removes 36000, 36002 and the one with low word 36049. 35999 and 36050 lie just outside, and
    // 36001 stays because it was posted under another message.
    EXPECT_EQ(RemovePostedCommands(window.Handle(), 36000, 36049), 3u);
    EXPECT_EQ(RemovePostedCommands(window.Handle(), 36049, 36000), 0u);
    ProcessPostedMessages();
    EXPECT_EQ(delivered, (std::vector<WPARAM>{35999, 36050, 36001}));
}

TEST(MessagePump, ExceptHoldsTheDeferredTypeUntilTheEnd)
{
    const UINT deferred = RegisterMessage("RWM_TEST_PUMP_DEFERRED");
    const UINT other = RegisterMessage("RWM_TEST_PUMP_OTHER");
    MessageWindow first;
    MessageWindow second;
    std::vector<std::string> log;
    auto note = [&log](const char* who, WPARAM wParam, LPARAM lParam) {
        log.push_back(std::string(who) + std::to_string(wParam) + ":" + std::to_string(lParam));
        return LRESULT{0};
    };
    for (MessageWindow* window : {&first, &second}) {
        const char* name = window == &first ? "A" : "B";
        // The wrapper is given the handle and the id, which a held message needs to be posted
        // again to the same window. The inner lambda copies name, as that variable ends with each
        // turn of the loop.
        window->OnMessage(
            deferred, DeferrableHandler(window->Handle(), deferred, [=](auto w, auto l) { return note(name, w, l); }));
    }
    first.OnMessage(other, [&](WPARAM w, LPARAM l) {
        note("other", w, l);
        if (w == 1)
            PostMessage(second.Handle(), deferred, 3, 30);  // arrives during the pump
        return LRESULT{0};
    });

    PostMessage(first.Handle(), deferred, 1, 10);
    PostMessage(first.Handle(), other, 1, 0);
    PostMessage(second.Handle(), deferred, 2, 20);
    PostMessage(first.Handle(), other, 2, 0);
    // Runs the two other messages and holds back the deferred ones, including the third, which the
    // first handler posts only while the pump is running.
    PumpMessagesExcept(deferred);
    EXPECT_EQ(log, (std::vector<std::string>{"other1:0", "other2:0"}));

    // Posted again in their order, to their windows, with their parameters.
    EXPECT_EQ(PendingPostedMessageCount(), 3u);
    log.clear();
    // Outside the pump the wrapped handlers pass the messages on as usual, so the same three now
    // reach the log.
    ProcessPostedMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"A1:10", "B2:20", "B3:30"}));
}

TEST(MessagePump, QuitAskedDuringThePumpStillEndsTheMainLoop)
{
    const UINT id = RegisterMessage("RWM_TEST_PUMP_QUIT");
    MessageWindow window;
    std::vector<WPARAM> delivered;
    window.OnMessage(id, [&](WPARAM w, LPARAM) {
        delivered.push_back(w);
        if (w == 2)
            QCoreApplication::quit();
        return LRESULT{0};
    });

    std::vector<WPARAM> afterPump;
    bool guardFired = false;
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        for (WPARAM w : {1, 2, 3, 4})
            PostMessage(window.Handle(), id, w);
        // This pump runs inside a timer slot and thus inside exec. The handler of message 2 asks
        // to quit while 3 and 4 are still queued, and the outer loop must still learn of it.
        PumpMessages(window.Handle());
        // Copied right after the pump, so it shows what the pump itself delivered and not what the
        // main loop may deliver later.
        afterPump = delivered;
    });
    // Ends the loop only if the quit got lost, so that the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::exit(1);
    });
    // The timer puts the posts and the pump off until exec is running, since a quit asked before
    // the loop starts has no effect.
    start.start(0);
    guard.start(20000);
    // A kept quit gives 0, whereas the guard would leave the loop with 1.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(guardFired);
    // Like the system's quit message, the quit waits for the messages already queued.
    EXPECT_EQ(afterPump, (std::vector<WPARAM>{1, 2, 3, 4}));
    // Leaves nothing in the queue for later tests, even if the pump did not deliver everything.
    DrainPostedMessages();
}
