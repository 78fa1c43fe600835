/*
 * Counts and times the runs of an idle callback while a nested event loop turns for fixed spans.
 * The loop has to run for the callback to come, so each check follows a RunLoopFor.
 */
#include "platform/ui/IdleHook.h"

#include "platform/Window.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <vector>

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// Runs the event loop for `span`.
void RunLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

TEST(IdleHook, RunsOncePerBurstOfEventsAndNotWhileQuiet)
{
    int runs = 0;
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    IdleHook hook([&] {
        ++runs;
        at.push_back(clock.elapsed());
    });
    RunLoopFor(300ms);  // settles: the hook's first run
    runs = 0;
    at.clear();

    MessageWindow window;
    int delivered = 0;
    window.OnMessage(WM_USER + 1, [&](WPARAM, LPARAM) { return ++delivered; });
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 50; ++i) {
            // Each round adds a posted window message and a Qt timer event, so a burst is 100
            // events that must end in a single run.
            PostMessage(window.Handle(), WM_USER + 1);
            QTimer::singleShot(0, [] {});
        }
        RunLoopFor(400ms);
        EXPECT_EQ(runs, burst + 1) << burst;
    }
    EXPECT_EQ(delivered, 150);

    // Runs are at least the interval apart, also when events keep coming.
    runs = 0;
    at.clear();
    QTimer steady;
    steady.start(5);
    RunLoopFor(550ms);
    steady.stop();
    // At 95 ms apart, six runs fit into 550 ms: 0, 95, 190, 285, 380 and 475. The lower bound
    // leaves room for a slow machine.
    EXPECT_GE(runs, 3);
    EXPECT_LE(runs, 6);
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 95) << i;
}

TEST(IdleHook, AHookGoneRunsNoMore)
{
    int runs = 0;
    {
        IdleHook hook([&] { ++runs; });
        RunLoopFor(150ms);
    }
    const int before = runs;
    // Gives the loop an event to become idle after, which would wake a hook that is still
    // registered.
    QTimer::singleShot(0, [] {});
    RunLoopFor(250ms);
    EXPECT_EQ(runs, before);
    EXPECT_GE(before, 1);
}
