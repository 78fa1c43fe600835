// The full command batch that opens a cached study of 10 series (series list, thumbnails,
// key objects, presentation states, reports, attachments, the end of the update and the display
// step) with the scripted download manager answering at once: from the start message to the
// display step's call.

#include "bench/BenchSupport.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "tests/frames/BatchTestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

constexpr int kSeries = 10;

void BM_FullStudyBatch(benchmark::State& state)
{
    const std::filesystem::path folder = vqbench::ScratchFolder("frames_batches");
    std::filesystem::create_directories(folder);
    vqtest::BatchTestFrame frame;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, folder.string() + "/", kSeries);
    // Cached: every thumbnail is on disk, the study holds no object to fetch.
    for (const auto& series : made.study->series)
        std::ofstream(folder / (series->SeriesInstanceUID + ".jpg")) << "jpeg";
    for (auto _ : state) {
        frame.show.calls.clear();
        auto batch = std::make_unique<CBaseFrameCommands>(made.study);
        batch->Add(std::make_unique<CCmdGetStudyGlobB>());
        batch->Add(std::make_unique<CCmdUpdateThumbnails>());
        batch->Add(std::make_unique<CCmdUpdateKeyObjects>());
        batch->Add(std::make_unique<CCmdUpdatePSObjects>());
        batch->Add(std::make_unique<CCmdUpdateStructuredReports>());
        batch->Add(std::make_unique<CCmdUpdateAttachements>());
        batch->Add(std::make_unique<CCmdFinishStudyUpdate>());
        batch->Add(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&frame}, false, true));
        frame.runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        if (frame.show.calls.size() != 1) {
            state.SkipWithError("the batch did not reach its display step");
            break;
        }
        frame.downloads.items.clear();
        frame.downloads.pushes.clear();
    }
}
BENCHMARK(BM_FullStudyBatch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "frames_batches");
}
