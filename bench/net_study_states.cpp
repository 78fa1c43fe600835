// Study-state updates from 8 threads on 100 studies, as download threads and the cache
// writer make them while images arrive.

#include "cache/DownloadTables.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Measures the shared study-state table under concurrent callers. Thread 0 fills the table before
// the timed loop and frees it afterwards, while every thread updates and looks up the same keys.
constexpr int kStudies = 100;

const std::vector<std::string>& StudyKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (int i = 0; i < kStudies; ++i)
            k.push_back("archive\nSITE\n1.2.840.113619.2.55." + std::to_string(i));
        return k;
    }();
    return keys;
}

void BM_StudyStateUpdates(benchmark::State& state)
{
    // The benchmark library holds all threads at a barrier when the loop starts and ends, so none
    // uses the table before it is filled or after it is freed.
    if (state.thread_index() == 0) {
        InitStudyDownloadedStates();
        for (const std::string& key : StudyKeys())
            SetStudyDownloadedState(key, "", "patient", 1 << 30, 0, 0, 0);
    }
    const std::vector<std::string>& keys = StudyKeys();
    // Threads start on different keys. Since 7 and 100 share no factor, each walks through all the
    // studies: thread 3 takes 3, 10, 17 and so on.
    std::size_t i = static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        const std::string& key = keys[i % kStudies];
        AddStudyImagesWaiting(key, 1);
        SubtractStudyImagesWaiting(key, 1);
        AddStudyCachedImages(key, 1);
        StudyDownloadedState record;
        benchmark::DoNotOptimize(FindStudyDownloadedState(key, record));
        i += 7;
    }
    // Four table operations per iteration.
    state.SetItemsProcessed(state.iterations() * 4);
    if (state.thread_index() == 0)
        FreeStudyDownloadedStates();
}

}  // namespace

BENCHMARK(BM_StudyStateUpdates)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_MAIN();
