// One one-second tick of each of four monitor frames while 2 000 objects are queued on each
// monitor: the status bar's progress from the per-monitor counters, the network layer's flags,
// and the scan of a notice table that remembers 2 000 texts already shown. Target: a median of
// at most 1 ms per tick.

#include "app/VostViewApp.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "frames/BaseFrame.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 4;
constexpr int kQueued = 2000;

void BM_FrameTimerTick(benchmark::State& state)
{
    CDataFromINI settings;
    CDataFromINI* previous = gDataFromINI;
    gDataFromINI = &settings;
    InitMonitorCounters(kFrames);
    {
        CVostViewApp app({});
        std::vector<std::unique_ptr<CBaseFrame>> frames;
        for (int i = 0; i < kFrames; ++i) {
            auto frame = std::make_unique<CBaseFrame>(i);
            if (frame->OnCreate() != 0) {
                state.SkipWithError("a frame could not be created");
                break;
            }
            frame->Place(0, 0, 1280, 1000, false);
            // Texts shown and closed earlier: the tick looks past them for a queued one.
            for (int n = 0; n < kQueued; ++n) {
                frame->QueueMessage(StrFormat("Server %d: object %d failed", i, n), 2);
                frame->MarkMessageShown(StrFormat("Server %d: object %d failed", i, n));
            }
            SetMonitorCounter(i, kQueued);
            frames.push_back(std::move(frame));
        }
        int pending = kQueued;
        for (auto _ : state) {
            // The queue moves on between the ticks, as it does while images arrive.
            pending = pending > 2 ? pending - 1 : kQueued;
            for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
                SetMonitorCounter(i, pending);
                frames[static_cast<std::size_t>(i)]->OnTimer(CBaseFrame::kFrameTimerId);
            }
        }
        state.counters["ticks_per_iteration"] = kFrames;
        frames.clear();
    }
    FreeMonitorCounters();
    gDataFromINI = previous;
}
BENCHMARK(BM_FrameTimerTick)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(vqbench::MinSeconds(0.5))
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "frames_timer");
}
