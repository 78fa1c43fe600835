// Cost of LogWrite for the caller: a line at a level that is written (buffered, the flush
// thread writing to disk behind it) and a line at a level that is filtered out, from 1 and
// 8 threads. Written lines are timed one by one, so that the median and the 99th
// percentile show whether a caller ever waits for the disk. VQ_BENCH_LOG_BUFFER=bytes
// replaces the default buffer size.
#include "bench/BenchSupport.h"
#include "foundation/Log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double>& samples, double fraction)
{
    if (samples.empty())
        return 0;
    const auto k = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

void BM_WrittenLine(benchmark::State& state)
{
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(state.max_iterations));
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        VQ_LOG(LOG_INFORMATION, "CBench::Write - study %d of series %s, %u images", n, "1.2.840.10008.1.2", 42u);
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e9);
        ++n;
    }
    state.counters["p50_ns"] = benchmark::Counter(Percentile(latencies, 0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_ns"] = benchmark::Counter(Percentile(latencies, 0.99), benchmark::Counter::kAvgThreads);
    state.counters["p999_ns"] = benchmark::Counter(Percentile(latencies, 0.999), benchmark::Counter::kAvgThreads);
    state.counters["max_ns"] = benchmark::Counter(Percentile(latencies, 1.0), benchmark::Counter::kAvgThreads);
}
// A fixed count bounds the size of the file the run leaves behind.
BENCHMARK(BM_WrittenLine)
    ->UseManualTime()
    ->Iterations(200000)
    ->Threads(1)
    ->Threads(8)
    ->Repetitions(vqbench::Repeats(3));

void BM_FilteredLine(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        VQ_LOG(LOG_TRACE, "CBench::Write - study %d of series %s, %u images", n, "1.2.840.10008.1.2", 42u);
        ++n;
    }
}
BENCHMARK(BM_FilteredLine)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(vqbench::Repeats(3));

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::string folder = (std::filesystem::temp_directory_path() / "vqbench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    // The program's defaults: a 64 KiB buffer, flushed one second after a burst begins.
    CLog* log = CLog::GetInstance();
    log->SetLevelByName("Information");
    if (const char* size = std::getenv("VQ_BENCH_LOG_BUFFER"))
        log->SetBufferSize(static_cast<unsigned>(std::atoi(size)));
    log->SetFileName(folder + "/Logfile.txt");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CLog::DestroyInstance();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
