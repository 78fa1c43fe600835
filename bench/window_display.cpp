// A window change on a large 16-bit image: the lookup table rebuilt and the depth-32 display
// rows filled, set against a memcpy of the same 84 MB of output in the same run (counters
// ours_ms, memcpy_ms, ratio_to_memcpy); the pixel-range histogram of that image; and a series
// thumbnail JPEG of a 512 x 512 file.

#include "foundation/ObjID.h"
#include "display/Thumbnails.h"
#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"
#include "bench/GreyImages.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At four bytes a pixel, 4096 x 5120 gives 83,886,080 bytes of display rows, the 84 MB of the
// memcpy.
constexpr int kColumns = 4096;
constexpr int kRows = 5120;

fs::path TestData()
{
    return vqbench::TestData();
}

fs::path ScratchFolder()
{
    return vqbench::ScratchFolder("window");
}

// The static's initialiser runs on the first call only, so each benchmark may call this without
// registering the decoders or creating the memory manager twice.
void Setup()
{
    static const bool once = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        return true;
    }();
    (void)once;
}

// A CT-like 12-bit image in a 16-bit file, made here with the toolkit.
struct LargeImage {
    // Owns the whole tree: the study, series and image are handed down as unique pointers, and the
    // raw pointers kept here are valid only as long as the patient.
    APatient patient;
    // Null when the metadata or pixels couldn't be loaded; users of Large() check this before
    // timing.
    AImage* image = nullptr;

    LargeImage()
    {
        vqbench::GreyImage picture;
        picture.columns = kColumns;
        picture.rows = kRows;
        picture.sopClass = UID_SecondaryCaptureImageStorage;
        picture.sopInstance = "1.2.826.0.1.3680043.2.1143.888.1";
        // The remainder plus 20 keeps values within 20 to 4019, inside 12 bits. For x = 100 and y
        // = 10 it is 300 + 50 + 1000 % 97, that is 380, plus 20 = 400. The product term breaks up
        // the otherwise smooth slope.
        const fs::path file = vqbench::WriteGreyImage(ScratchFolder() / "large.dcm", picture, [](int x, int y) {
            return (x * 3 + y * 5 + (x * y) % 97) % 4000 + 20;
        });
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        image = series->AddImage(std::make_unique<AImage>());
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        // The metadata is read first, and a failure there skips the pixels. Clearing the pointer
        // only marks the failure; the series still owns the image.
        if (!image->LoadImageMetaInfo(true) || !image->LoadPixelData())
            image = nullptr;
    }
};

LargeImage& Large()
{
    // Must precede the static below, whose constructor already loads an image. The static is built
    // on first use and shared, so the large file is written only once per run.
    Setup();
    static LargeImage large;
    return large;
}

void WindowChange(benchmark::State& state)
{
    AImage* image = Large().image;
    if (image == nullptr) {
        state.SkipWithError("image not made");
        return;
    }
    std::vector<std::uint8_t> output(static_cast<std::size_t>(image->DisplayRowBytes(32)) * kRows);
    // The vector fills itself with zeros, so its memory is already touched and the first memcpy
    // doesn't pay for fresh pages.
    std::vector<std::uint8_t> copy(output.size());
    double ours = 0, copied = 0;
    int step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The window differs from the one before in every iteration: 500 and 2500, then 501 and
        // 2499, and at step 7 500 and 2498. A table kept for an unchanged window therefore
        // couldn't shorten the work.
        image->LevelsSet(500 + step % 7, 2500 - step % 5, false);
        const std::unique_ptr<std::uint8_t[]> lut = image->MakeDisplayBuffer(32);
        image->FillDisplayBits(output.data(), lut.get(), 32);
        benchmark::DoNotOptimize(output.data());
        const auto middle = std::chrono::steady_clock::now();
        // Copied in the same iteration, so that both times are taken under the same machine load
        // and their ratio stays meaningful.
        std::memcpy(copy.data(), output.data(), output.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        const double windowSeconds = std::chrono::duration<double>(middle - start).count();
        ours += windowSeconds;
        copied += std::chrono::duration<double>(end - middle).count();
        // Only the window change is reported as the iteration's time; the memcpy goes to the
        // counters alone. This works together with UseManualTime in the registration.
        state.SetIterationTime(windowSeconds);
        ++step;
    }
    const double n = static_cast<double>(state.iterations());
    // Totals are in seconds: 0.5 s over 20 iterations gives 25 ms.
    state.counters["ours_ms"] = 1000.0 * ours / n;
    state.counters["memcpy_ms"] = 1000.0 * copied / n;
    state.counters["ratio_to_memcpy"] = copied > 0 ? ours / copied : 0;
    state.counters["output_MB"] = static_cast<double>(output.size()) / 1e6;
}

void PixelRangeHistogram(benchmark::State& state)
{
    AImage* image = Large().image;
    if (image == nullptr) {
        state.SkipWithError("image not made");
        return;
    }
    for (auto _ : state) {
        // Low above high is an empty range. It's put back before every call so that the range
        // found by the last iteration isn't there to be reused.
        image->pixelRangeLow = 100000;
        image->pixelRangeHigh = -100000;
        int low = 0, high = 0;
        if (!image->GetPixelRange(low, high)) {
            state.SkipWithError("no range");
            return;
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
}

void ThumbnailJpeg(benchmark::State& state)
{
    // Needed here because this benchmark doesn't go through Large(), which does the set-up for the
    // others.
    Setup();
    const std::string source = (TestData() / "image_dfl.dcm").string();
    const std::string target = (ScratchFolder() / "thumbnail.jpg").string();
    const CObjID patient("BENCH", CFacility("Site", ""), "PID");
    for (auto _ : state) {
        // Makes each conversion write a new file. Removing a file that doesn't exist is no error,
        // so the first iteration passes too.
        fs::remove(target);
        if (!CUtilities::ConvertImageToThumbnail(patient, source, target)) {
            state.SkipWithError("no thumbnail");
            return;
        }
    }
}

BENCHMARK(WindowChange)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PixelRangeHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbnailJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The thumbnail scales through Qt's image code.
    QGuiApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "window");
}
