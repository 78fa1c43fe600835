// The drawing tools' rubber band: one mouse move while a polyline is being drawn on a cell of a
// 1920 x 1080 frame showing four 512 x 512 images (2 x 2), in annotation edit mode; the move
// erases the last segment drawn inverted and draws it anew, through the frame's mouse input.

#include "bench/FourImageFrame.h"

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/MouseInput.h"
#include "imaging/GraphItem.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

namespace {

vqbench::FourImageFrame& Frame()
{
    static vqbench::FourImageFrame shown;
    return shown;
}

void RubberBandMoveWhileDrawingAPolyline(benchmark::State& state)
{
    vqbench::FourImageFrame& shown = Frame();
    if (shown.viewer == nullptr || shown.viewer->GetWindowCount() != 4) {
        state.SkipWithError("the four series are not shown");
        return;
    }
    CImageFrame& frame = *shown.frame;
    AImagearea* cell = shown.viewer->windows.front()->cells.front().get();
    frame.annotationEditMode = true;
    frame.SetAnnotationTarget(cell);
    frame.OnDrawmode();
    QPoint start;
    QPoint ends[2];
    cell->ImagePixelToScreen(100, 100, start);
    cell->ImagePixelToScreen(300, 250, ends[0]);
    cell->ImagePixelToScreen(320, 200, ends[1]);
    frame.OnMouseInput(mouseinput::WM_MOUSEMOVE, 0, start, 0);
    frame.OnMouseInput(mouseinput::WM_LBUTTONDOWN, mouseinput::MK_LBUTTON, start, 0);
    frame.OnMouseInput(mouseinput::WM_LBUTTONUP, 0, start, 0);
    if (!frame.HasMarkInProgress()) {
        state.SkipWithError("no polyline in progress");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const QPoint to = ends[i++ % 2];
        const auto begin = std::chrono::steady_clock::now();
        frame.OnMouseInput(mouseinput::WM_MOUSEMOVE, 0, to, 0);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    // The last node followed the mouse: the move was handled, not skipped.
    const auto* line = dynamic_cast<const GraphPolyline*>(frame.GetDragItem().payload.get());
    const QPoint last = ends[(i - 1) % 2] == ends[0] ? QPoint(300, 250) : QPoint(320, 200);
    state.counters["node_follows_mouse"] =
        line != nullptr && QPoint(line->nodes.back()->x, line->nodes.back()->y) == last ? 1 : 0;
    frame.DropMarkInProgress();
}

BENCHMARK(RubberBandMoveWhileDrawingAPolyline)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(9))
    ->MinTime(vqbench::MinSeconds(0.5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = vqbench::RunBenchmarks(argc, argv, "imageframe_draw");
    Frame().frame.reset();
    return result;
}
