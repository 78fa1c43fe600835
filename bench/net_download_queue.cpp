// The download thread's queue on the dispatcher's path: an image request of one series is
// tested for a duplicate and pushed while 1 000 or 10 000 others wait (the thread takes one
// from the head meanwhile, so the queue keeps its length); and the network queue window's
// rows built from 10 000 queued images of 200 series. Targets: a push at 10 000 costs at most
// 3 times one at 1 000; the rows take under 10 ms.

#include "bench/ImageRequests.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using vqbench::ImageRequest;

void BM_PushWithDuplicateTest(benchmark::State& state)
{
    InitMonitorCounters(1);
    InitStudyDownloadedStates();
    const int queued = static_cast<int>(state.range(0));
    {
        CDownloadThread thread(THREAD_TYPE_IMAGE_REGULAR);
        thread.CreateLocks();
        for (int i = 0; i < queued; ++i)
            thread.Push(ImageRequest(1, 1, i), 0, false);
        int next = queued;
        for (auto _ : state) {
            std::unique_ptr<CDownloadItem> item = ImageRequest(1, 1, next++);
            if (!thread.IsDuplicate(item, 0, false))
                thread.Push(std::move(item), 0, false);
            benchmark::DoNotOptimize(thread.GetNextDownloadItems(1));
        }
        thread.PopAll();
    }
    state.SetItemsProcessed(state.iterations());
    FreeStudyDownloadedStates();
    FreeMonitorCounters();
}

void BM_RowsOfQueuedImages(benchmark::State& state)
{
    InitMonitorCounters(1);
    InitStudyDownloadedStates();
    {
        CDownloadThread thread(THREAD_TYPE_IMAGE_REGULAR);
        thread.CreateLocks();
        // 10 000 images: 20 studies of 10 series of 50 images.
        for (int study = 0; study < 20; ++study)
            for (int series = 0; series < 10; ++series)
                for (int image = 0; image < 50; ++image)
                    thread.Push(ImageRequest(study, series, image), 0, false);
        for (auto _ : state) {
            LoadStatusItemList rows;
            thread.GetLoadStatusItemList(&rows);
            if (rows.size() != 200)
                state.SkipWithError("expected 200 rows");
            benchmark::DoNotOptimize(rows.data());
        }
        thread.PopAll();
    }
    FreeStudyDownloadedStates();
    FreeMonitorCounters();
}

}  // namespace

BENCHMARK(BM_PushWithDuplicateTest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsOfQueuedImages)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
