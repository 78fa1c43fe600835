// One drop-state update of the drag tracker over four monitor frames: the source frame's hit
// test (a new array of the frames under the point) and the state rules.

#include "bench/BenchSupport.h"
#include "browser/DragTracker.h"
#include "platform/Window.h"

#include <QApplication>
#include <QRect>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

class Frame : public platform::MessageWindow, public FrameLink {
public:
    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return false; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient*) override {}
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}
    QRect screen;
};

void BM_DropStateUpdate(benchmark::State& state)
{
    std::array<Frame, 4> frames;
    for (int i = 0; i < 4; ++i)
        frames[static_cast<std::size_t>(i)].screen = QRect(i * 1280, 0, 1280, 1024);
    Frame& source = frames[0];
    source.OnMessage(platform::RegisterMessage("RWM_MONITOR_HIT_TEST_MSG"), [&](platform::WPARAM, platform::LPARAM l) {
        const QPoint point = *reinterpret_cast<const QPoint*>(l);
        auto answer = std::make_unique<CFrameWndArray>();
        for (Frame& frame : frames)
            if (frame.screen.contains(point))
                answer->push_back(&frame);
        return reinterpret_cast<platform::LRESULT>(answer.release());
    });
    CDragTracker tracker;
    tracker.SetSource(source.Handle(), &source, 0);
    int x = 2000;
    for (auto _ : state) {
        bool changed = false;
        tracker.UpdateDropState(x, 500, changed);
        x = x == 2000 ? 2001 : 2000;
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_DropStateUpdate)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "browser_drag_tracker");
}
