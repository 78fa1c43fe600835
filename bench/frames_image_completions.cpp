// 500 image completions of one series, shown on a monitor frame, through the frame's completion
// handler: each builds the image's header from the arrived file, refreshes the image frames and
// hands the image on. Target: at least 500 completions per second and no single completion
// holding the GUI thread longer than 50 ms (the counters completions_per_s and max_stall_ms).

#include "app/VostViewApp.h"
#include "cache/GlobbItem.h"
#include "config/DataFromINI.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "frames/FrameOpenMessages.h"
#include "imageframe/Workspaces.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kImages = 500;

void BM_FrameImageCompletions(benchmark::State& state)
{
    CDataFromINI settings;
    // The global is pointed at a local object, so the old pointer is kept and put back on both
    // ways out of the function.
    CDataFromINI* previous = gDataFromINI;
    gDataFromINI = &settings;
    gDeviceScreenBits = 32;
    {
        // The inner block ends the application's life before the global settings pointer is
        // restored and before the settings object goes.
        CVostViewApp app({});
        app.m_bOnline = true;
        auto frame = std::make_unique<CBaseFrame>(0);
        if (frame->OnCreate() != 0) {
            state.SkipWithError("the frame could not be created");
            gDataFromINI = previous;
            return;
        }
        frame->Place(0, 0, 1280, 1000, false);
        app.GetWorkspaces().SetFrames({frame.get()});

        // The series' files have arrived in the cache folder (links to one test file).
        const std::filesystem::path folder = vqbench::ScratchFolder("frames_image_completions");
        const std::filesystem::path source = vqbench::TestData() / "MR_small.dcm";
        // Appending an empty component gives the folder path its trailing separator. The patient
        // owns the study, which owns the series and its images; the raw pointers below only refer
        // to them.
        APatient patient(CObjID("srv", "site", "PAT1"), (folder / "").string(), "", nullptr);
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.3");
        study->StudyKey = study->id.GetKey();
        study->SeriesLoaded = true;
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = "1.2.3.1";
        series->SeriesClass = "1";
        std::vector<std::string> files;
        for (int i = 0; i < kImages; ++i) {
            const std::string name = "IM" + std::to_string(i + 1) + ".dcm";
            const std::filesystem::path path = folder / name;
            std::error_code error;
            // Links left by an earlier repetition are used again. A hard link can fail, for
            // example when the scratch folder is on another file system, and the file is then
            // copied.
            if (!std::filesystem::exists(path))
                std::filesystem::create_hard_link(source, path, error);
            if (error)
                std::filesystem::copy_file(source, path, error);
            auto image = std::make_unique<AImage>();
            image->ImageSopUID = "1.2.3.1." + std::to_string(i + 1);
            image->fileName = name;
            image->relativePath = "1.2.3/" + name;
            image->fullLocalPath = path.string();
            image->objectKind = kObjectImage;
            image->parentSeries = series;
            series->AddImage(std::move(image));
            files.push_back(path.string());
        }
        // The study is shown before the timing starts. If that fails, SkipWithError makes the loop
        // below run no iterations, and control still reaches the clean-up.
        if (platform::SendMessage(frame->Messages().Handle(), RWM_DISPLAY_STUDY_MSG(), 0,
                                  reinterpret_cast<platform::LPARAM>(study)) != 1)
            state.SkipWithError("the study was not shown");

        double maxStallMs = 0;
        // One iteration is a whole series of 500 completions, so the reported time is for all of
        // them together.
        for (auto _ : state) {
            for (int i = 0; i < kImages; ++i) {
                // The record repeats the names given to image i above: for i = 0, UID 1.2.3.1.1
                // and path 1.2.3/IM1.dcm.
                auto record =
                    std::make_unique<CGlobbItem>("PAT1", "1.2.3", "1.2.3.1", "1.2.3.1." + std::to_string(i + 1),
                                                 "1.2.3/IM" + std::to_string(i + 1) + ".dcm");
                record->m_strLocalFileName = files[static_cast<std::size_t>(i)];
                record->m_strServerNick = "srv";
                const auto start = std::chrono::steady_clock::now();
                // The record travels as an integer parameter, so release() gives up ownership and
                // the record is not touched here afterwards. The handler is called directly, so
                // the clock covers its work without any wait in a message queue.
                frame->OnUpdateDicomFiles(1, reinterpret_cast<platform::LPARAM>(record.release()));
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                maxStallMs = std::max(maxStallMs, took.count());
            }
            // Messages posted meanwhile are handled inside the iteration, so they count towards
            // the rate but not towards max_stall_ms.
            platform::ProcessPostedMessages();
        }
        // kIsRate divides the total by the measured time: 4 iterations in 2 seconds are 2000
        // completions, or 1000 per second.
        state.counters["completions_per_s"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kImages, benchmark::Counter::kIsRate);
        state.counters["max_stall_ms"] = maxStallMs;
        // The frame was declared before the patient and would otherwise outlive the study it
        // shows. It is destroyed here, and messages still queued are then drained while the
        // application exists.
        frame.reset();
        platform::DrainPostedMessages();
    }
    gDataFromINI = previous;
}
BENCHMARK(BM_FrameImageCompletions)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when QApplication is constructed, so the default must be set
    // before that; a value the caller has already chosen is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "frames_image_completions");
}
