#include "platform/Thread.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {
constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;
}  // namespace

TEST(WorkerThread, DeliversEveryMessageInOrderPerPoster)
{
    constexpr int kPosters = 8;
    constexpr int kPerPoster = 100000 / kPosters;
    WorkerThread worker("order");
    std::array<int, kPosters> next{};  // only touched on the worker
    std::atomic<int> outOfOrder{0};
    std::atomic<int> received{0};
    Event done(true);
    worker.OnMessage(kMsgA, [&](WPARAM poster, LPARAM seq) {
        if (next[poster] != seq)
            ++outOfOrder;
        next[poster] = static_cast<int>(seq) + 1;
        if (++received == kPosters * kPerPoster)
            done.Set();
    });
    ASSERT_TRUE(worker.Start());

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i)
                ASSERT_TRUE(worker.PostThreadMessage(kMsgA, static_cast<WPARAM>(p), i));
        });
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
    struct Recorder : WorkerThread {
        Recorder() : WorkerThread("quit") {}
        ~Recorder() override { StopAndJoin(5s); }
        std::vector<UINT> delivered;  // worker only until joined
        std::vector<UINT> discarded;
        void OnUnhandledMessage(const Message& m) override { delivered.push_back(m.id); }
        void OnDiscardedMessage(const Message& m) override { discarded.push_back(m.id); }
    } worker;

    // Queued before the start: delivered once it runs.
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA));
    ASSERT_TRUE(worker.PostThreadMessage(kMsgB));
    ASSERT_TRUE(worker.PostQuitMessage(7));
    // A quit is queued: later posts are refused and the caller keeps its payload.
    auto payload = std::make_unique<int>(42);
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA, 0, reinterpret_cast<LPARAM>(payload.get())));

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Join(10s));
    EXPECT_EQ(worker.delivered, (std::vector<UINT>{kMsgA, kMsgB}));
    EXPECT_TRUE(worker.discarded.empty());
    EXPECT_EQ(worker.ExitCode(), 7);
    EXPECT_TRUE(worker.HasEnded());
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA));
    EXPECT_FALSE(worker.Start());
}

TEST(WorkerThread, MessagesNeverDeliveredAreHandedBackForCleanup)
{
    // A thread whose start-up fails never runs its loop: what was queued goes back to the
    // owner, who frees the payloads (the leak checker sees the rest).
    struct Owner : WorkerThread {
        Owner() : WorkerThread("discard") {}
        ~Owner() override { Join(); }
        std::atomic<int> freed{0};
        bool InitInstance() override { return false; }
        void OnDiscardedMessage(const Message& m) override
        {
            delete reinterpret_cast<int*>(m.lParam);
            ++freed;
        }
    } worker;
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA, 0, reinterpret_cast<LPARAM>(new int(1))));
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA, 0, reinterpret_cast<LPARAM>(new int(2))));
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Join(10s));
    EXPECT_EQ(worker.freed.load(), 2);
    auto p = std::make_unique<int>(3);
    EXPECT_FALSE(worker.PostThreadMessage(kMsgA, 0, reinterpret_cast<LPARAM>(p.get())));
}

TEST(WorkerThread, JoinTimesOutWhileBusyAndStopIsCooperative)
{
    WorkerThread worker("busy");
    Event entered(true);
    worker.OnMessage(kMsgA, [&](WPARAM, LPARAM) {
        entered.Set();
        while (!worker.CancelRequested())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.PostThreadMessage(kMsgA));
    ASSERT_TRUE(entered.Wait(10s));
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
    killed.store(true);
    const int fastAtKill = fastFires.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firesAfterKill.load(), 0);
    EXPECT_EQ(fastFires.load(), fastAtKill);
    // 500 ms: about 50 fast and 5 slow fires; loose bounds for a loaded machine.
    EXPECT_GE(fastAtKill, 15);
    EXPECT_LE(fastAtKill, 52);
    EXPECT_GE(slowFires.load(), 3);
    EXPECT_LE(slowFires.load(), 9);  // about 6 in the 600 ms before this check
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
        worker.KillTimer(id);
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.SetTimer(9, 5));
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
    worker.PostThreadMessage(kMsgB);
    ASSERT_TRUE(done.Wait(10s));
    EXPECT_EQ(after.load(), 1);
    EXPECT_TRUE(worker.StopAndJoin(10s));
}
