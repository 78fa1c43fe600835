// The quick-search bar: one key press in the patient name field to the bar repainted, with the
// frame answering the indicator's questions (local-search mode, searching) on every paint.

#include "bench/BenchSupport.h"
#include "browser/BrowserMessages.h"
#include "browser/SearchToolBar.h"
#include "net/StudyPrefetch.h"
#include "platform/Window.h"
#include "platform/ui/EnterKeyEdit.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Sends a key press and release to the patient name field of the search bar and times this
// together with the repaint that follows. A message window stands in for the frame and answers the
// two questions of the indicator with constants: yes to local search mode, no to searching. It is
// declared before the bar, so it still exists while the bar is being destroyed.
void BM_KeyPressToRepaintedBar(benchmark::State& state)
{
    platform::MessageWindow frame;
    // The handlers are in place before Init receives the window's handle, so even the first
    // question gets its answer.
    frame.OnMessage(RWM_GET_ISSEARCHLOCALMODE(),
                    [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT(1); });
    frame.OnMessage(RWM_IS_SEARCHING_NOW_MSG(),
                    [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT(0); });
    CSearchToolBar bar;
    if (!bar.Init(frame.Handle(), false)) {
        state.SkipWithError("the bar was not made");
        return;
    }
    bar.resize(bar.sizeHint());
    bar.show();
    QCoreApplication::processEvents();
    platform::EnterKeyEdit* field = bar.Field(CSearchToolBar::IDC_PATIENT_NAME);
    field->setFocus();
    int typed = 0;
    for (auto _ : state) {
        // sendEvent delivers at once and leaves ownership with the caller, so events on the stack
        // will do; postEvent would need them on the heap.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        bar.repaint();
        // The field is emptied after 40 letters, outside the timing, so that the cost of a key
        // press does not grow with the length of the text.
        if (++typed == 40) {
            state.PauseTiming();
            field->clear();
            typed = 0;
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(bar.IsModified());
}
BENCHMARK(BM_KeyPressToRepaintedBar)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
