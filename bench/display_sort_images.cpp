// A full sort of a series window of 3 000 cells (range 0 to 2 999) given in order, reversed
// and shuffled; each run starts from a new series, so the stack axis is made in every run.
// Instance Numbers are distinct; images lie along z.
#include "bench/BenchSupport.h"
#include "display/AWindow.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kCells = 3000;

// The images are made once and shared by all iterations; arrangement 0 keeps them in order, 1
// reverses them and 2 shuffles them.
void RunSort(benchmark::State& state, int arrangement)
{
    std::vector<std::unique_ptr<AImage>> images(kCells);
    for (int i = 0; i < kCells; ++i) {
        images[i] = std::make_unique<AImage>();
        images[i]->metaInfoLoaded = 1;
        images[i]->imgnum = i + 1;
        images[i]->zpx = -120;
        images[i]->zpy = -130;
        // The position falls as the Instance Number rises: image 1 lies at 0 and image 3000 at
        // -1874.375.
        images[i]->zpz = -0.625 * i;
        images[i]->imageDate = "20240101";
        images[i]->imageTime = "101500";
    }
    std::vector<AImage*> order;
    for (const auto& image : images)
        order.push_back(image.get());
    if (arrangement == 1)
        std::reverse(order.begin(), order.end());
    // The fixed seed gives every repetition the same shuffled order, so their times can be
    // compared.
    if (arrangement == 2)
        std::shuffle(order.begin(), order.end(), std::mt19937(5));

    ASeries series;
    AWindow window;
    window.series = &series;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed preparation. The cells are refilled in the starting order, or later iterations
        // would sort the result of the first. The series' axis and each image's stack position are
        // cleared too, because the images outlive the iteration and would carry them over.
        series.ReferenceLine.reset();
        window.cells.clear();
        for (AImage* image : order) {
            image->stackPosition.reset();
            auto cell = std::make_unique<AImagearea>();
            cell->SetImage(image);
            window.AddImagearea(std::move(cell));
        }
        state.ResumeTiming();
        // Both ends of the range are inclusive, hence kCells - 1.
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
BENCHMARK(BM_SortInOrder)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(9))->ReportAggregatesOnly(true);
BENCHMARK(BM_SortReversed)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(9))->ReportAggregatesOnly(true);
BENCHMARK(BM_SortShuffled)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(9))->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
