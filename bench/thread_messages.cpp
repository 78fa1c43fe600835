// Round trips of thread messages: post to a worker, which answers by setting an event
// (one round trip), and a ping-pong between two workers.
#include "platform/Thread.h"

#include <benchmark/benchmark.h>

using namespace platform;

static void BM_PostAndSignal(benchmark::State& state)
{
    WorkerThread worker("bench");
    Event answered(false);
    worker.OnMessage(WM_USER, [&](WPARAM, LPARAM) { answered.Set(); });
    worker.Start();
    for (auto _ : state) {
        worker.PostThreadMessage(WM_USER);
        answered.Wait();
    }
    state.SetItemsProcessed(state.iterations());
    worker.StopAndJoin(std::chrono::seconds(5));
}
BENCHMARK(BM_PostAndSignal)->UseRealTime();

static void BM_PingPong(benchmark::State& state)
{
    WorkerThread a("ping"), b("pong");
    Event done(false);
    std::int64_t target = 0;
    a.OnMessage(WM_USER, [&](WPARAM, LPARAM n) { b.PostThreadMessage(WM_USER, 0, n + 1); });
    b.OnMessage(WM_USER, [&](WPARAM, LPARAM n) {
        if (n >= target)
            done.Set();
        else
            a.PostThreadMessage(WM_USER, 0, n + 1);
    });
    a.Start();
    b.Start();
    for (auto _ : state) {
        target = 1000;  // 500 round trips a batch
        a.PostThreadMessage(WM_USER, 0, 0);
        done.Wait();
    }
    state.SetItemsProcessed(state.iterations() * 500);
    a.StopAndJoin(std::chrono::seconds(5));
    b.StopAndJoin(std::chrono::seconds(5));
}
BENCHMARK(BM_PingPong)->UseRealTime();

BENCHMARK_MAIN();
