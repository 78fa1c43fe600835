// Image cells drawn into a back buffer: a 2 x 2 grid of 512 x 512 16-bit CT cells at fit zoom in
// a 1024 x 1024 frame (full redraw with the caches dropped, cached redraw) and one 4096 x 5120
// 16-bit mammogram cell at fit zoom in a 2048 x 2560 frame (full redraw), plus a window/level
// drag step on each (new window, caches dropped, redraw). Each reports its ratio to Qt drawing
// the same converted pixels in the same run: a plain QPainter::drawImage of the cached cell
// pictures for the grid, a smooth scaled drawImage of the whole converted image for the
// mammogram (counters ours_ms, qt_ms, ratio_to_qt).

#include "display/AImagearea.h"
#include "display/AWindow.h"

#include "foundation/ScreenDepth.h"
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
#include <QImage>
#include <QPainter>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs its body once per process, as the initialiser of a function-local static, and costs nothing
// on later calls. Grid and Mammogram both call it before they build their frames, so whichever
// benchmark is picked first finds the decoders registered and the memory manager created.
void Setup()
{
    static const bool once = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        // Matches the 32-bit pixels of the Format_RGB32 back buffers and the depth asked for in
        // MammogramPicture.
        gDeviceScreenBits = 32;
        return true;
    }();
    (void)once;
}

// A 12-bit grey image in a 16-bit file, made here with the toolkit.
fs::path MakeImage(const std::string& name, int columns, int rows, const char* sopClass)
{
    vqbench::GreyImage image;
    image.columns = columns;
    image.rows = rows;
    image.sopClass = sopClass;
    // The width is the last part of the UID, so the 512 and 4096 column images get different ones;
    // two images of equal width would share one.
    image.sopInstance = "1.2.826.0.1.3680043.2.1143.889." + std::to_string(columns);
    image.windowCenter = "1500";
    image.windowWidth = "2000";
    // Values run from 20 to 4019 and so fit in 12 bits. Pixel (100, 200) gives 300 + 1000 + 20000
    // % 97 = 1318, plus 20 is 1338. The x * y term breaks up the plain diagonal ramp.
    return vqbench::WriteGreyImage(vqbench::ScratchFolder("cells") / name, image,
                                   [](int x, int y) { return (x * 3 + y * 5 + (x * y) % 97) % 4000 + 20; });
}

// Cells in a frame-sized back buffer, each with its own window and image.
struct Frame {
    // Owns the study, series and images, while cells hold plain pointers to the images and
    // windows. Members are destroyed in reverse order, so declaring patient first and cells after
    // windows lets the cells go before what they point to.
    APatient patient;
    ASeries* series = nullptr;
    std::vector<std::unique_ptr<AWindow>> windows;
    std::vector<std::unique_ptr<AImagearea>> cells;
    QImage buffer;
    bool ok = true;

    Frame(int width, int height, const fs::path& file, int columns, int rows)
        : buffer(width, height, QImage::Format_RGB32)
    {
        buffer.fill(Qt::black);
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
        // Integer division: 1024 / 2 gives cells of 512. A remainder would stay as an undrawn
        // strip at the right or bottom edge.
        const int cellWidth = width / columns;
        const int cellHeight = height / rows;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Each cell gets its own AImage, although all are read from the same file. The
                // place of the drawn picture is kept in the image's renderMapping, which
                // PlainGridDraw reads per cell, so cells sharing one image could not keep separate
                // places.
                AImage* image = series->AddImage(std::make_unique<AImage>());
                image->fullLocalPath = file.string();
                image->fileName = file.filename().string();
                image->objectKind = kObjectImage;
                // A failure is only noted here and the frame is still built to the end; Run looks
                // at ok before it measures anything.
                if (!image->LoadImageMetaInfo(true) || !image->LoadPixelData())
                    ok = false;
                auto window = std::make_unique<AWindow>();
                auto cell = std::make_unique<AImagearea>();
                cell->window = window.get();
                cell->SetImage(image);
                cell->x = c * cellWidth;
                cell->y = r * cellHeight;
                cell->width = cellWidth;
                cell->height = cellHeight;
                if (!cell->SetLayout(14))
                    ok = false;
                windows.push_back(std::move(window));
                cells.push_back(std::move(cell));
            }
    }

    // Returns true only if all cells were drawn. The painter ends with the function, so its set-up
    // and end fall within the time that Run takes.
    bool Draw(bool dropCaches)
    {
        QPainter painter(&buffer);
        bool drawn = true;
        for (auto& cell : cells) {
            if (dropCaches)
                cell->FreeDisplayCache();
            // The call stands left of the && so that the remaining cells are still drawn after one
            // has failed.
            drawn = cell->RenderToBuffer(painter, false, false) == 1 && drawn;
        }
        return drawn;
    }
};

// Built at the first call and shared by the three grid benchmarks, so the files are written and
// decoded once even though the library may call a benchmark function several times. Levels set by
// a window step therefore stay in the images for whatever runs next.
Frame& Grid()
{
    Setup();
    static Frame frame(1024, 1024, MakeImage("ct.dcm", 512, 512, UID_CTImageStorage), 2, 2);
    return frame;
}

// 4096 / 2048 and 5120 / 2560 are both 2, so image and frame have the same proportions and the
// single cell takes the whole frame.
Frame& Mammogram()
{
    Setup();
    static Frame frame(2048, 2560,
                       MakeImage("mammo.dcm", 4096, 5120, UID_DigitalMammographyXRayImageStorageForPresentation), 1, 1);
    return frame;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Takes totals in seconds and reports means per iteration: 0.5 s against 0.25 s over 100
// iterations gives 5 ms, 2.5 ms and a ratio of 2. A ratio above 1 means slower than Qt; a zero Qt
// time gives 0 instead of a division by zero.
void Report(benchmark::State& state, double ours, double qt)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000.0 * ours / n;
    state.counters["qt_ms"] = 1000.0 * qt / n;
    state.counters["ratio_to_qt"] = qt > 0 ? ours / qt : 0;
}

// The grid's comparison: the four cached cell pictures drawn plainly at their places.
double PlainGridDraw(Frame& frame)
{
    const auto start = Clock::now();
    QPainter painter(&frame.buffer);
    for (auto& cell : frame.cells) {
        // The mapping and the cached picture come from an earlier draw of the cell, which Run has
        // done before it calls this.
        const AImage::RenderMapping& m = cell->GetImage()->renderMapping;
        painter.drawImage(QPoint(m.screenOriginX, m.screenOriginY), cell->displayCache.Wrap());
    }
    // Ended before the clock is read, so that finishing the painter counts here as it does in
    // Frame::Draw.
    painter.end();
    return Seconds(start, Clock::now());
}

// The mammogram's comparison: the whole converted image scaled smoothly into the destination.
struct ConvertedImage {
    // The buffer given to CreateDisplayBitmap stays with the picture for as long as the picture is
    // used. Moving the struct out of the lambda keeps the vector's storage at the same address.
    std::vector<std::uint8_t> bits;
    QImage picture;
};

// Converts on the first call only, with the levels the image has at that moment; later window
// steps do not change this picture.
ConvertedImage& MammogramPicture()
{
    static ConvertedImage converted = [] {
        ConvertedImage c;
        AImage* image = Mammogram().cells[0]->GetImage();
        c.picture = image->CreateDisplayBitmap(32, c.bits);
        return c;
    }();
    return converted;
}

double SmoothScaledDraw(Frame& frame)
{
    // Fetched before the clock starts, so the one-time conversion is not charged to Qt.
    const ConvertedImage& converted = MammogramPicture();
    const AImage::RenderMapping& m = frame.cells[0]->GetImage()->renderMapping;
    const AImage* image = frame.cells[0]->GetImage();
    // The scaled size is cut to whole pixels: a zoom of 0.5 turns 4096 x 5120 into 2048 x 2560.
    const QRect target(m.screenOriginX, m.screenOriginY, static_cast<int>(m.zoom * static_cast<float>(image->width)),
                       static_cast<int>(m.zoom * static_cast<float>(image->height)));
    const auto start = Clock::now();
    QPainter painter(&frame.buffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, converted.picture, QRect(0, 0, image->width, image->height));
    painter.end();
    return Seconds(start, Clock::now());
}

void Run(benchmark::State& state, Frame& frame, bool dropCaches, bool windowStep, double (*comparison)(Frame&))
{
    // This untimed draw fills the display caches and the render mappings. The cached redraw and
    // both comparisons depend on it.
    if (!frame.ok || !frame.Draw(true)) {
        state.SkipWithError("cells not drawn");
        return;
    }
    double ours = 0, qt = 0;
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Both numbers differ from those of the step before, and a pair comes back only after 35
        // steps. Setting the levels is part of the timed work.
        if (windowStep)
            for (auto& cell : frame.cells)
                cell->GetImage()->LevelsSet(400 + step % 7, 2600 - step % 5, false);
        const bool drawn = frame.Draw(dropCaches);
        const double seconds = Seconds(start, Clock::now());
        if (!drawn) {
            state.SkipWithError("cells not drawn");
            return;
        }
        benchmark::DoNotOptimize(frame.buffer.constBits());
        ours += seconds;
        // Runs after our time has been taken, in the same iteration, so both sums are gathered
        // under like conditions.
        qt += comparison(frame);
        state.SetIterationTime(seconds);
        ++step;
    }
    Report(state, ours, qt);
}

void GridFullRedraw(benchmark::State& state)
{
    Run(state, Grid(), true, false, PlainGridDraw);
}

// The only benchmark that keeps the caches; they were filled by the first draw in Run.
void GridCachedRedraw(benchmark::State& state)
{
    Run(state, Grid(), false, false, PlainGridDraw);
}

void GridWindowStep(benchmark::State& state)
{
    Run(state, Grid(), true, true, PlainGridDraw);
}

void MammogramFullRedraw(benchmark::State& state)
{
    Run(state, Mammogram(), true, false, SmoothScaledDraw);
}

void MammogramWindowStep(benchmark::State& state)
{
    Run(state, Mammogram(), true, true, SmoothScaledDraw);
}

// Manual time reports just the seconds given to SetIterationTime; otherwise the Qt comparison
// inside the loop would be counted too.
BENCHMARK(GridFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GridCachedRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GridWindowStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MammogramFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MammogramWindowStep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "cells");
}
