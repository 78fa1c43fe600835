// One painting of the status bar at 1920 pixels width while a download runs: server label,
// counts, the progress bar with its texts and the moving picture, into the bar's image.

#include "app/VostStatusBar.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace {

void BM_StatusBarPaint(benchmark::State& state)
{
    CVostStatusBar bar;
    const QSize size(1920, CVostStatusBar::kDefaultHeight);
    bar.resize(size);
    bar.m_SearchServerNames = {"Demo"};
    bar.SetPatientsStudiesText(21, 25);
    bar.m_nMaximum = 40;
    bar.m_nToGo = 17;
    bar.m_nFailed = 2;
    bar.SetDownloadActive(true);
    QImage image(size, QImage::Format_RGB32);
    for (auto _ : state) {
        bar.m_strStatusText = "DownLoading...";
        QPainter painter(&image);
        bar.Paint(painter, size);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_StatusBarPaint)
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
    return vqbench::RunBenchmarks(argc, argv, "app_status_bar");
}
