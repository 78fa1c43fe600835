#include "platform/Sync.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection cs;
    cs.Enter();
    cs.Enter();  // the owner enters again
    std::atomic<bool> otherGotIn{false};
    std::thread other([&] {
        otherGotIn = cs.TryEnter();
        if (otherGotIn)
            cs.Leave();
    });
    other.join();
    EXPECT_FALSE(otherGotIn.load());
    cs.Leave();
    cs.Leave();

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock outer(cs);
                CriticalSectionLock inner(cs);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset)
{
    Event ev(true, false);
    EXPECT_FALSE(ev.Wait(20ms));
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(10s))
                ++woke;
        });
    std::this_thread::sleep_for(20ms);
    ev.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woke.load(), 4);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0ms));
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0ms));
}

TEST(Event, AutoResetWakesExactlyOneWaiterPerSet)
{
    Event ev(false, false);
    std::atomic<int> woke{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            ++waiting;
            if (ev.Wait(10s))
                ++woke;
        });
    // Waits (bounded) until `count` waiters woke, then gives any further waiter time to
    // wake wrongly before the caller checks that none did.
    auto settle = [&](int count) {
        for (int i = 0; i < 500 && woke.load() < count; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
    };
    while (waiting.load() < 4)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    ev.Set();
    settle(1);
    EXPECT_EQ(woke.load(), 1);
    EXPECT_FALSE(ev.IsSet());  // consumed by the one waiter
    ev.Set();
    settle(2);
    EXPECT_EQ(woke.load(), 2);
    ev.Set();
    settle(3);
    ev.Set();
    settle(4);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woke.load(), 4);

    // Sets while nobody waits do not add up: one waiter passes, the next does not.
    ev.Set();
    ev.Set();
    EXPECT_TRUE(ev.Wait(0ms));
    EXPECT_FALSE(ev.Wait(0ms));

    Event initially(false, true);
    EXPECT_TRUE(initially.Wait(0ms));
    EXPECT_FALSE(initially.Wait(0ms));
}

TEST(Event, WaitForAnyGivesTheSignalledIndex)
{
    Event a(false), b(true), c(false);
    std::vector<Event*> all{&a, &b, &c};
    EXPECT_EQ(WaitForAny(all, 20ms), kWaitTimeout);
    c.Set();
    EXPECT_EQ(WaitForAny(all, 0ms), 2);
    EXPECT_FALSE(c.IsSet());  // auto-reset consumed
    b.Set();
    EXPECT_EQ(WaitForAny(all, 0ms), 1);
    EXPECT_TRUE(b.IsSet());  // manual reset stays set
    b.Reset();
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        a.Set();
    });
    EXPECT_EQ(WaitForAny(all, 10s), 0);
    setter.join();
}

TEST(Tick, CountsMillisecondsAndDifferencesSurviveTheWrap)
{
    const std::uint32_t t0 = GetTickCount();
    std::this_thread::sleep_for(50ms);
    const std::uint32_t elapsed = TicksSince(t0);
    EXPECT_GE(elapsed, 45u);
    EXPECT_LT(elapsed, 5000u);

    // Put the counter 20 ms before the wrap and let it pass.
    SetTickOffsetForTesting(0);
    const std::uint32_t raw = GetTickCount();
    SetTickOffsetForTesting(0xFFFFFFFFu - 20u - raw);
    const std::uint32_t before = GetTickCount();
    EXPECT_GT(before, 0xFFFFFF00u);
    std::this_thread::sleep_for(60ms);
    const std::uint32_t after = GetTickCount();
    SetTickOffsetForTesting(0);
    EXPECT_LT(after, before);  // wrapped
    EXPECT_GE(TicksBetween(before, after), 55u);
    EXPECT_LT(TicksBetween(before, after), 5000u);
    EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x10u), 0x20u);

    // A frozen counter stands still until it is let go.
    FreezeTickForTesting(true);
    const std::uint32_t frozen = GetTickCount();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(GetTickCount(), frozen);
    FreezeTickForTesting(false);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(TicksSince(frozen), 15u);
}
