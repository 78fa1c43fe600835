// The image frame's resize and redraw: a 1920 x 1080 frame made with Create, showing four
// 512 x 512 images (four series of one study, laid out 2 x 2), redrawn whole as after a resize
// of its window; and the fonts the cells' renderer re-makes per redraw once the first is done.
// The images are 12-bit grey files made here with the toolkit.

#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/ScoutLinks.h"
#include "foundation/ScreenDepth.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"
#include "bench/GreyImages.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// The frame and the patient it shows, made once.
struct Shown {
    CDataFromINI settings;
    AScoutLines scout;
    APatient patient{CObjID("srv", "site", "BENCH-1"), "", "", nullptr};
    std::unique_ptr<CImageFrame> frame;
    AViewer* viewer = nullptr;

    Shown()
    {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        gDeviceScreenBits = 32;
        gDataFromINI = &settings;
        ResetDisplayConstants();
        gIsOnline = true;
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.826.0.1.3680043.2.1143.890");
        for (int i = 0; i < 4; ++i) {
            vqbench::GreyImage grey;
            grey.sopClass = UID_CTImageStorage;
            grey.sopInstance = "1.2.826.0.1.3680043.2.1143.890." + std::to_string(i + 1);
            grey.windowCenter = "1500";
            grey.windowWidth = "2000";
            const fs::path file = vqbench::WriteGreyImage(
                vqbench::ScratchFolder("imageframe") / ("grey" + std::to_string(i) + ".dcm"), grey,
                [i](int x, int y) { return (x * (3 + i) + y * 5 + (x * y) % 97) % 4000 + 20; });
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.891." + std::to_string(i + 1);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            image->ImageSopUID = grey.sopInstance;
            image->objectKind = kObjectImage;
            image->parentSeries = series;
        }
        frame = std::make_unique<CImageFrame>(&scout, nullptr);
        frame->Create(nullptr);
        frame->GetMainWindow()->resize(1920, 1080);
        frame->GetMainWindow()->show();
        QCoreApplication::processEvents();
        frame->ResetImageData();
        viewer = frame->RefreshAcivePatient(&patient, study, nullptr, false, false);
        frame->RenderActivePatient("");
        QCoreApplication::processEvents();
    }
};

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
