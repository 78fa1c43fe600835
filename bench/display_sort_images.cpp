// A full sort of a series window of 3 000 cells (range 0 to 2 999) given in order, reversed
// and shuffled; each run starts from a new series, so the stack axis is made in every run.
// Instance Numbers are distinct; images lie along z.
#include "display/AWindow.h"
#include "display/StackImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

class BenchImage : public CStackImage {
public:
    int instance = 0;
    C3dPoint position;
    std::string date = "20240101";
    std::string time = "101500";
    std::optional<double> stack;

    bool IsMetaInfoLoaded() const override { return true; }
    void LoadImageMetaInfo() override {}
    C3dPoint GetImagePosition() const override { return position; }
    int GetInstanceNumber() const override { return instance; }
    const std::string& GetContentDate() const override { return date; }
    const std::string& GetContentTime() const override { return time; }
    bool IsNotUltrasoundCine() const override { return true; }
    bool HasStackPosition() const override { return stack.has_value(); }
    double GetStackPosition() const override { return stack.value_or(0); }
    void SetStackPosition(double p) override { stack = p; }
};

constexpr int kCells = 3000;

void RunSort(benchmark::State& state, int arrangement)
{
    std::vector<BenchImage> images(kCells);
    for (int i = 0; i < kCells; ++i) {
        images[i].instance = i + 1;
        images[i].position = C3dPoint(-120, -130, -0.625 * i);
    }
    std::vector<BenchImage*> order;
    for (BenchImage& image : images)
        order.push_back(&image);
    if (arrangement == 1)
        std::reverse(order.begin(), order.end());
    if (arrangement == 2)
        std::shuffle(order.begin(), order.end(), std::mt19937(5));

    CStackSeries series;
    AWindow window;
    window.series = &series;
    for (auto _ : state) {
        state.PauseTiming();
        series.ReferenceLine.reset();
        window.cells.clear();
        for (BenchImage* image : order) {
            image->stack.reset();
            window.cells.push_back(std::make_unique<AImagearea>(image));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(window.SortImages(0, kCells - 1));
    }
}

void BM_SortInOrder(benchmark::State& state)
{
    RunSort(state, 0);
}
void BM_SortReversed(benchmark::State& state)
{
    RunSort(state, 1);
}
void BM_SortShuffled(benchmark::State& state)
{
    RunSort(state, 2);
}
BENCHMARK(BM_SortInOrder)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SortReversed)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SortShuffled)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
