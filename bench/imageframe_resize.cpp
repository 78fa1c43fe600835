// The image frame's resize and redraw: a 1920 x 1080 frame made with Create, showing four
// 512 x 512 images (four series of one study, laid out 2 x 2), redrawn whole as after a resize
// of its window; and the fonts the cells' renderer re-makes per redraw once the first is done.
// The images are 12-bit grey files made here with the toolkit.

#include "bench/FourImageFrame.h"

#include "display/AWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

namespace {

using Shown = vqbench::FourImageFrame;

Shown& Frame()
{
    static Shown shown;
    return shown;
}

void ResizeAndRedrawImages(benchmark::State& state)
{
    Shown& shown = Frame();
    if (shown.viewer == nullptr || shown.viewer->GetWindowCount() != 4) {
        state.SkipWithError("the four series are not shown");
        return;
    }
    const int remakesBefore = shown.frame->fontRemakes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        shown.frame->ResizeAndRedrawImages(true);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double redraws = static_cast<double>(state.iterations());
    state.counters["font_remakes_per_redraw"] = (shown.frame->fontRemakes - remakesBefore) / redraws;
    const AWindow& window = *shown.viewer->windows.front();
    state.counters["cell_width"] = window.width;
}

BENCHMARK(ResizeAndRedrawImages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(9))
    ->MinTime(vqbench::MinSeconds(0.5))
    ->ReportAggregatesOnly(true);

// A change of the font scale re-makes six fonts once; redraws after it re-make none.
void FontRemakesAfterTheFirstRedraw(benchmark::State& state)
{
    Shown& shown = Frame();
    int perRedraw = 0;
    for (auto _ : state) {
        shown.frame->SetAnnotationFontSize(120);
        for (auto& window : shown.viewer->windows)
            window->annotationFontSize = 96;
        shown.frame->ResizeAndRedrawImages(true);  // the first redraw goes back to 96
        const int after = shown.frame->fontRemakes;
        shown.frame->ResizeAndRedrawImages(true);
        perRedraw += shown.frame->fontRemakes - after;
    }
    state.counters["font_remakes_per_redraw_after_first"] = static_cast<double>(perRedraw) / state.iterations();
}

BENCHMARK(FontRemakesAfterTheFirstRedraw)->Unit(benchmark::kMillisecond)->Iterations(vqbench::Repeats(5));

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = vqbench::RunBenchmarks(argc, argv, "imageframe");
    Frame().frame.reset();
    return result;
}
