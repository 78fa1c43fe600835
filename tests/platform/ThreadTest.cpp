/*
 * Runs WorkerThread through message order, quitting, payload ownership, handles, timers and
 * failing handlers. The test thread registers handlers and posts messages; the handlers run on the
 * worker and report back through atomics and events. Plain containers filled by a handler are read
 * only after a successful join, which puts the worker's writes before the test's reads. Waits have
 * a time limit, so a lost message or a stuck loop shows as a failure and not as a hang. Payload
 * tests keep one running count of frees, so each expected number builds on the steps before it.
 */
#include "platform/PlatformLog.h"
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "tests/platform/PayloadCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {
// Ids above WM_USER are the program's own range and stay clear of WM_TIMER, which the timer tests
// handle.
constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;
}  // namespace

TEST(WorkerThread, DeliversEveryMessageInOrderPerPoster)
{
    constexpr int kPosters = 8;
    // 100000 / 8 gives 12500 messages for each poster. The handler waits for the product of both
    // constants, so a poster count that does not divide evenly still works.
    constexpr int kPerPoster = 100000 / kPosters;
    WorkerThread worker("order");
    // next[p] is the sequence number expected from poster p. Order is promised only within one
    // poster, as messages of different posters may interleave freely.
    std::array<int, kPosters> next{};  // only touched on the worker
    std::atomic<int> outOfOrder{0};
    std::atomic<int> received{0};
    Event done(true);
    worker.OnMessage(kMsgA, [&](WPARAM poster, LPARAM seq) {
        if (next[poster] != seq)
            ++outOfOrder;
        // Follows the number received, so that one gap counts once: expecting 5 and getting 6 adds
        // one, and then 7 is expected.
        next[poster] = static_cast<int>(seq) + 1;
        if (++received == kPosters * kPerPoster)
            done.Set();
    });
    ASSERT_TRUE(worker.Start());

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            // A failed ASSERT here leaves only this lambda. The poster then stops early, the total
            // is never reached, and the wait below reports it.
            for (int i = 0; i < kPerPoster; ++i)
                ASSERT_TRUE(worker.PostThreadMessage(kMsgA, static_cast<WPARAM>(p), i));
        });
    // Joined before the next ASSERT, whose early return would otherwise destroy joinable threads
    // and terminate the whole test program.
    for (auto& t : posters)
        t.join();
    ASSERT_TRUE(done.Wait(60s));
    EXPECT_EQ(received.load(), kPosters * kPerPoster);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_TRUE(worker.PostQuitMessage());
    EXPECT_TRUE(worker.Join(10s));
}

TEST(WorkerThread, QuitEndsAfterEarlierMessagesAndRefusesLaterOnes)
{
    std::vector<UINT> delivered;  // worker only until joined
    std::atomic<int> freed{0};
    WorkerThread worker("quit");
    // No handler is registered for either id, so both messages come here and their order can be
    // compared.
    worker.OnUnhandledMessage([&](const Message& m) { delivered.push_back(m.id); });

    // Queued before the start: delivered once it runs.
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA));
    ASSERT_TRUE(worker.PostThreadMessage(kMsgB));
    ASSERT_TRUE(worker.PostQuitMessage(7));
    // A quit is queued: later posts are refused; a raw lParam stays the caller's, an owned
    // payload is freed.
    auto payload = std::make_unique<int>(42);
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA, 0, reinterpret_cast<LPARAM>(payload.get())));
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed)));
    // Only the counted payload was handed over; the int still belongs to its unique_ptr here.
    EXPECT_EQ(freed.load(), 1);

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Join(10s));
    EXPECT_EQ(delivered, (std::vector<UINT>{kMsgA, kMsgB}));
    // The value given to PostQuitMessage comes back as the exit code.
    EXPECT_EQ(worker.ExitCode(), 7);
    EXPECT_TRUE(worker.HasEnded());
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA));
    // A worker runs once; after its end it neither accepts posts nor starts again.
    EXPECT_FALSE(worker.Start());
}

TEST(WorkerThread, PayloadsGoToTheirHandlerOrAreFreedUndelivered)
{
    // A handler owns what it receives; a message without a handler, a thread whose start-up
    // fails, and a worker destroyed unstarted free what their messages carry. The leak
    // checker of the sanitizer build sees any payload that is lost.
    std::atomic<int> freed{0};
    {
        std::vector<std::string> taken;  // worker only until joined
        WorkerThread worker("payloads");
        // TakePayload turns the lParam back into an owner, so the type must match what was posted.
        // The temporary owner lives to the end of the statement, after the value has been copied.
        worker.OnMessage(kMsgA, [&](WPARAM, LPARAM l) { taken.push_back(TakePayload<CountedPayload>(l)->value); });
        ASSERT_TRUE(worker.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed, "first")));
        ASSERT_TRUE(worker.PostThreadMessage(kMsgB, 0, std::make_unique<CountedPayload>(freed, "unhandled")));
        ASSERT_TRUE(worker.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed, "second")));
        ASSERT_TRUE(worker.Start());
        // Called without waiting for the handlers: messages queued before the stop are still
        // expected to be delivered.
        EXPECT_TRUE(worker.StopAndJoin(10s));
        EXPECT_EQ(taken, (std::vector<std::string>{"first", "second"}));
        // Two payloads taken by the handler and one without a handler make three.
        EXPECT_EQ(freed.load(), 3);
    }
    {
        WorkerThread failing("start-up fails");
        failing.OnStart([] { return false; });
        ASSERT_TRUE(failing.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed)));
        ASSERT_TRUE(failing.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed)));
        // Start succeeds even though the hook refuses, because the hook's answer only ends the
        // thread afterwards.
        ASSERT_TRUE(failing.Start());
        ASSERT_TRUE(failing.Join(10s));
        // 3 + 2: both queued payloads are freed when the start-up fails. The refused post below
        // adds the sixth.
        EXPECT_EQ(freed.load(), 5);
        EXPECT_FALSE(failing.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed)));
        EXPECT_EQ(freed.load(), 6);
    }
    {
        WorkerThread unstarted("never started");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(unstarted.PostThreadMessage(kMsgA, 0, std::make_unique<CountedPayload>(freed)));
        // A payload of another type shows that each is freed as what it is. It does not raise the
        // count.
        ASSERT_TRUE(unstarted.PostThreadMessage(kMsgA, 0, std::make_unique<std::string>(1000, 'x')));
        EXPECT_EQ(freed.load(), 6);
    }
    // 6 + 3 counted payloads, freed by the destructor of the unstarted worker.
    EXPECT_EQ(freed.load(), 9);
}

namespace {

// The platform's log lines for the test's lifetime.
class PlatformLogLines {
public:
    PlatformLogLines()
    {
        // The sink keeps this pointer, so the object has to stay in place while it is installed.
        // The lock lets a worker log while the test searches.
        SetLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Takes the sink out before the members go, so that a later log line cannot reach a destroyed
    // vector.
    ~PlatformLogLines() { SetLogSink({}); }
    // A copy would receive no lines, and its destructor would remove the sink of the original.
    PlatformLogLines(const PlatformLogLines&) = delete;
    PlatformLogLines& operator=(const PlatformLogLines&) = delete;
    bool Contains(const std::string& part)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Sets its event when freed: tells a test that a detached loop dropped a message.
struct SignalOnFree {
    explicit SignalOnFree(std::shared_ptr<Event> e) : event(std::move(e)) {}
    ~SignalOnFree() { event->Set(); }
    // With copies, the event would be set when the first one went, while the queued payload still
    // existed.
    SignalOnFree(const SignalOnFree&) = delete;
    SignalOnFree& operator=(const SignalOnFree&) = delete;
    // Shared, because the payload may be freed by a detached thread after the test has given up
    // its own reference.
    std::shared_ptr<Event> event;
};

}  // namespace

TEST(WorkerThread, DestroyedAfterATimedOutStopItsThreadDeliversNothingMore)
{
    PlatformLogLines log;
    // What the handlers use is shared with them, as the thread outlives this scope's worker.
    auto entered = std::make_shared<Event>(true);
    auto release = std::make_shared<Event>(true);
    auto dropped = std::make_shared<Event>(true);
    auto lateDeliveries = std::make_shared<std::atomic<int>>(0);

    auto worker = std::make_unique<WorkerThread>("late");
    // Captured by value, so that the handler holds its own references once the test's scope is
    // gone.
    worker->OnMessage(kMsgA, [entered, release](WPARAM, LPARAM) {
        entered->Set();
        release->Wait(60s);
    });
    worker->OnMessage(kMsgB, [lateDeliveries](WPARAM, LPARAM l) {
        // Counts before it frees the payload. A wrong delivery therefore already shows in the
        // count when the test wakes on dropped, and the test fails on the count and not on a
        // timeout.
        ++*lateDeliveries;
        TakePayload<SignalOnFree>(l);
    });
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->PostThreadMessage(kMsgA));
    // The first handler must be inside its wait before kMsgB is posted; that keeps kMsgB queued
    // behind it.
    ASSERT_TRUE(entered->Wait(10s));
    ASSERT_TRUE(worker->PostThreadMessage(kMsgB, 0, std::make_unique<SignalOnFree>(dropped)));
    // Copied now, as the worker object is gone when the handle is used again.
    const ThreadHandle handle = worker->Handle();

    // The handler is blocked until release is set, so the 50 ms surely run out.
    EXPECT_FALSE(worker->StopAndJoin(50ms));
    EXPECT_TRUE(log.Contains("Thread late did not end within 50 ms; detached"));
    worker.reset();  // while its thread is still inside the first handler
    EXPECT_TRUE(log.Contains("Thread late is still running as its owner goes"));
    EXPECT_FALSE(PostThreadMessage(handle, kMsgB));

    // The loop goes on with its own state: the queued message is dropped, its payload freed.
    release->Set();
    ASSERT_TRUE(dropped->Wait(10s));
    EXPECT_EQ(lateDeliveries->load(), 0);
}

TEST(WorkerThread, PostsThroughAHandleFailOnceTheWorkerHasEndedOrGone)
{
    std::atomic<int> freed{0};
    // Declared outside the block so that it outlives the worker it names.
    ThreadHandle handle = ThreadHandle::Null;
    {
        Event got(true);
        WorkerThread worker("handle");
        // The handle exists before the thread is started.
        handle = worker.Handle();
        worker.OnMessage(kMsgA, [&](WPARAM w, LPARAM) {
            if (w == 1)
                got.Set();
        });
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(PostThreadMessage(handle, kMsgA, 1));
        ASSERT_TRUE(got.Wait(10s));
        EXPECT_TRUE(worker.StopAndJoin(10s));
        // The worker object still exists here but its thread has ended; after the block the object
        // is gone too. Both cases must refuse the post and free an owned payload.
        EXPECT_FALSE(PostThreadMessage(handle, kMsgA, 1));
        EXPECT_FALSE(PostThreadMessage(handle, kMsgA, 1, std::make_unique<CountedPayload>(freed)));
        EXPECT_EQ(freed.load(), 1);
    }
    EXPECT_FALSE(PostThreadMessage(handle, kMsgA));
    EXPECT_FALSE(PostThreadMessage(handle, kMsgA, 0, std::make_unique<CountedPayload>(freed)));
    EXPECT_EQ(freed.load(), 2);
    EXPECT_FALSE(PostThreadMessage(ThreadHandle::Null, kMsgA));
    const WorkerThread later("later");
    // A repeated value would let a post through the old handle reach this unrelated worker.
    EXPECT_NE(later.Handle(), handle);  // never reused
}

TEST(WorkerThread, AsTheLastMemberItStopsBeforeWhatItsHandlersUse)
{
    // An owner whose handler writes its own member; destroyed while messages still flow. A
    // worker that went after the members (as a base class does) would write freed memory.
    struct Owner {
        Owner()
        {
            worker.OnMessage(kMsgA, [this](WPARAM, LPARAM n) { seen.push_back(static_cast<int>(n)); });
            worker.Start();
        }
        std::vector<int> seen;
        // Destroyed first, as members go in reverse order of declaration, so the thread stops
        // while seen is still alive. Swapping the two would let a handler write to a destroyed
        // vector.
        WorkerThread worker{"owner"};
    };
    // The owner goes right after 2000 posts, and many rounds make it likely that the handler is
    // busy at that moment.
    for (int round = 0; round < 20; ++round) {
        auto owner = std::make_unique<Owner>();
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(owner->worker.PostThreadMessage(kMsgA, 0, i));
        owner.reset();
    }
}

TEST(WorkerThread, JoinTimesOutWhileBusyAndStopIsCooperative)
{
    WorkerThread worker("busy");
    Event entered(true);
    worker.OnMessage(kMsgA, [&](WPARAM, LPARAM) {
        entered.Set();
        // Returns only once cancellation is requested, so the handler stays busy for as long as
        // the test needs.
        while (!worker.CancelRequested())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA));
    ASSERT_TRUE(entered.Wait(10s));
    // Join only waits and requests no cancellation. Its timeout leaves the worker running and
    // still joinable, and StopAndJoin then ends it.
    EXPECT_FALSE(worker.Join(50ms));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.StopAndJoin(10s));
    EXPECT_TRUE(worker.HasEnded());
}

TEST(WorkerThread, TimersFireAtAboutTheirPeriodAndNeverAfterKill)
{
    WorkerThread worker("timers");
    std::atomic<int> fastFires{0};
    std::atomic<int> slowFires{0};
    std::atomic<bool> killed{false};
    std::atomic<int> firesAfterKill{0};
    worker.OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) {
        if (id == 1) {
            if (killed.load())
                ++firesAfterKill;
            ++fastFires;
        } else if (id == 2) {
            ++slowFires;
        }
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.SetTimer(1, 10));
    ASSERT_TRUE(worker.SetTimer(2, 100));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(worker.KillTimer(1));
    // Set only after KillTimer has returned, so that fires handled before then are not counted as
    // late.
    killed.store(true);
    const int fastAtKill = fastFires.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firesAfterKill.load(), 0);
    EXPECT_EQ(fastFires.load(), fastAtKill);
    // 500 ms: about 50 fast and 5 slow fires; loose bounds for a loaded machine.
    EXPECT_GE(fastAtKill, 15);
    // 500 ms / 10 ms gives 50, with two to spare. Sleeps can run long but a timer must not run
    // fast, so this side is tighter than the lower one.
    EXPECT_LE(fastAtKill, 52);
    EXPECT_GE(slowFires.load(), 3);
    EXPECT_LE(slowFires.load(), 9);  // about 6 in the 600 ms before this check
    // The result tells whether the timer was still set: timer 1 is already gone, timer 2 is not.
    EXPECT_FALSE(worker.KillTimer(1));
    EXPECT_TRUE(worker.KillTimer(2));
    EXPECT_TRUE(worker.StopAndJoin(10s));
}

TEST(WorkerThread, TimerKilledFromItsOwnHandlerFiresOnce)
{
    WorkerThread worker("oneshot");
    std::atomic<int> fires{0};
    worker.OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) {
        ++fires;
        // Runs on the worker's own thread, so a kill that waited for the running handler to finish
        // would block itself.
        worker.KillTimer(id);
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.SetTimer(9, 5));
    // At a period of 5 ms this leaves room for about 20 fires if the kill had no effect.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fires.load(), 1);
    EXPECT_TRUE(worker.StopAndJoin(10s));
}

TEST(WorkerThread, ExceptionInHandlerDoesNotEndTheLoop)
{
    WorkerThread worker("throws");
    std::atomic<int> after{0};
    Event done;
    worker.OnMessage(kMsgA, [](WPARAM, LPARAM) { throw std::runtime_error("boom"); });
    worker.OnMessage(kMsgB, [&](WPARAM, LPARAM) {
        ++after;
        done.Set();
    });
    ASSERT_TRUE(worker.Start());
    worker.PostThreadMessage(kMsgA);
    // Queued behind the message whose handler throws, so it arrives only if the loop survives the
    // exception.
    worker.PostThreadMessage(kMsgB);
    ASSERT_TRUE(done.Wait(10s));
    EXPECT_EQ(after.load(), 1);
    EXPECT_TRUE(worker.StopAndJoin(10s));
}
