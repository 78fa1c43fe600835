// Cine playback on the real timers: one and four 512 x 512 windows (each a series of 16-bit CT
// images made here with the toolkit, every image drawn once so that the range counts as cached)
// play at 30 and at 60 frames per second for a while; the counters give the rate reached
// (frames stepped per second of play and the player's own measured rate) and the share of
// dropped frames from the player's rings. Targets: one window at 60 fps without drops, four
// windows at 30 fps below 5 % dropped.

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "imageframe/ImageFrame.h"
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

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At 30 frames per second 24 images last 0.8 s, at 60 only 0.4 s, so a play of 3 s is longer than
// the range at either rate.
constexpr int kImages = 24;

// The name depends on the index alone, so each further window writes ct0.dcm to ct23.dcm again
// with the same content and loads them into AImage objects of its own.
fs::path MakeCtImage(int index)
{
    vqbench::GreyImage image;
    image.sopInstance = "1.2.826.0.1.3680043.2.1143.891." + std::to_string(index);
    image.windowCenter = "1500";
    image.windowWidth = "2000";
    // The index shifts the pattern, so neighbouring images differ: pixel (0, 0) is 10 in image 0
    // and 47 in image 1. Values stay between 10 and 3009.
    return vqbench::WriteGreyImage(vqbench::ScratchFolder("cine") / ("ct" + std::to_string(index) + ".dcm"), image,
                                   [index](int x, int y) { return (x * 3 + y * 5 + index * 37) % 3000 + 10; });
}

// Stands in for a real image frame with two pictures in memory, one as the window and one as the
// back buffer, so the display code runs without a visible window.
class BenchFrame : public CImageFrame {
public:
    BenchFrame(int width, int height)
        : window_(width, height, QImage::Format_RGB32), buffer_(width, height, QImage::Format_RGB32)
    {}
    QImage* GetFrameDC() override { return &window_; }
    QImage* GetBufferDC() override { return &buffer_; }
    Allscreens* GetTree() const override { return tree; }
    // Not owned. Allscreens takes the frame in its constructor, so the frame is made first and
    // this stays null until Scene fills it in.
    Allscreens* tree = nullptr;

private:
    QImage window_;
    QImage buffer_;
};

// A frame with `windows` series windows side by side, each 512 x 512 inside, one image shown.
struct Scene {
    CDataFromINI settings;
    std::unique_ptr<BenchFrame> frame;
    AScoutLines scoutLines;
    std::unique_ptr<Allscreens> tree;
    APatient patient{CObjID("srv", "site", "PID"), "", "", nullptr};
    std::vector<AWindow*> windows;
    bool ok = true;

    explicit Scene(int count)
    {
        // The global points into this Scene, so it holds only while the Scene lives; the
        // destructor sets it back to null.
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        // Two columns as soon as there is more than one window, with the rows rounded up: 4
        // windows give (4 + 1) / 2 = 2 rows, and 3 would also give 2.
        const int columns = count > 1 ? 2 : 1;
        const int rows = (count + columns - 1) / columns;
        // Leaves room around the 512 x 512 pictures: 600 x 640 for one window, 1160 x 1220 for
        // four.
        const int width = columns * 560 + 40;
        const int height = rows * 580 + 60;
        frame = std::make_unique<BenchFrame>(width, height);
        tree = std::make_unique<Allscreens>(frame.get(), &scoutLines, nullptr);
        frame->tree = tree.get();
        tree->outerWidth = tree->innerWidth = width;
        tree->outerHeight = tree->innerHeight = height;
        tree->isActive = true;
        patient.MediaSource = std::make_unique<MediaSourceInfo>();
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        AScreen* screen = tree->AddScreen(std::make_unique<AScreen>(0));
        screen->patient = &patient;
        screen->outerWidth = width;
        screen->outerHeight = height;
        AViewer* viewer = screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        for (int w = 0; w < count; ++w) {
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            AWindow* window = viewer->AddWindow(std::make_unique<AWindow>());
            window->series = series;
            for (int i = 0; i < kImages; ++i) {
                AImage* image = series->AddImage(std::make_unique<AImage>());
                const fs::path file = MakeCtImage(i);
                image->fullLocalPath = file.string();
                image->fileName = file.filename().string();
                image->objectKind = kObjectImage;
                // A failed image only clears ok; the tree is still completed, and Play gives up
                // before it starts the player.
                if (!image->LoadImageMetaInfo(false) || !image->LoadPixelData())
                    ok = false;
                auto cell = std::make_unique<AImagearea>();
                cell->SetImage(image);
                window->AddImagearea(std::move(cell));
            }
            windows.push_back(window);
        }
        // Laid out from the outside in, screen, then viewer, then windows, and all of it before
        // the first Render.
        screen->SetLayout(14, 0, 0, 0, 3);
        viewer->SetLayout(5, columns, rows, count, 1);
        for (AWindow* window : windows) {
            window->SetLayout(2, 1, 1, 1, 1);
            // The window shows one cell at a time, so firstVisible is moved over the whole range
            // and each image is rendered once. Without this the first pass of the playback would
            // also measure the making of the pictures.
            for (int i = 0; i < window->GetCellCount(); ++i) {
                window->firstVisible = i;
                window->ResetLayout(1);
                window->Render(2, true, true, false);
            }
            window->firstVisible = 0;
            window->ResetLayout(1);
            // Both ends of the range are included, hence kImages - 1. One window with an uncached
            // image is enough to make the whole scene unusable.
            ok = ok && window->AreImagesCached(0, kImages - 1);
        }
        tree->GetActiveTreeStruct();
    }
    ~Scene()
    {
        // The player goes first, since it has been given windows that the tree owns.
        PlayCineCtrl::Instance().DestroyDialog();
        // Done by hand because patient is declared after tree and would be destroyed before it,
        // leaving the cells with pointers to deleted images.
        tree.reset();
        gDataFromINI = nullptr;
    }
};

// Builds a new Scene at each call, outside the timed loop, so no cached picture or player state
// passes from one repetition to the next.
void Play(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    Scene scene(count);
    if (!scene.ok) {
        state.SkipWithError("images not prepared");
        return;
    }
    PlayCineCtrl& player = PlayCineCtrl::Instance();
    const int playMs = vqbench::Brief() ? 600 : 3000;
    double measured = 0, dropped = 0;
    for (auto _ : state) {
        for (AWindow* window : scene.windows) {
            // Empties the rings, so steps from an earlier iteration do not enter the rate or the
            // dropped share.
            for (auto& ring : window->frameTimes)
                ring.Init(50);
            // Show comes first because SetFrameRate and OnPlay take no window: they act on the one
            // the player was last given.
            player.Show(window, 0);
            player.SetFrameRate(rate);
            player.OnPlay();
        }
        // Past the first tick (300 ms) before counting.
        QElapsedTimer wait;
        wait.start();
        // The timers fire only while events are processed, so this loop drives the playback. The 5
        // ms limit brings it back to check the clock often.
        while (wait.elapsed() < 400)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < playMs)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Read again instead of using playMs, as the last round of events can run past the limit.
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
        // The player's rings hold the last 49 steps: the recent rate and dropped share.
        for (AWindow* window : scene.windows) {
            // Read while the windows still play. At 60 steps per second the 49 steps reach back
            // about 0.8 s, at 30 about 1.6 s, so the figures describe the end of the play and not
            // its whole length.
            measured += window->cineMeasuredRate;
            dropped += PlayCineCtrl::DroppedShare(window);
        }
        // Waits for the players to end, so that neither the next iteration nor the Scene's
        // destructor meets a running one.
        player.StopAllAndWait();
        state.SetIterationTime(elapsed);
    }
    // Averages over windows as well as iterations: four windows measured at 30, 30, 29 and 31 give
    // 120 / 4 = 30.
    const double n = static_cast<double>(state.iterations()) * count;
    state.counters["target_fps"] = rate;
    state.counters["measured_fps"] = measured / n;
    state.counters["dropped_pct"] = dropped / n;
}

// One iteration is a whole play, and its reported time is simply the play time, close to 3000 ms
// at full length. The result lies in the counters.
BENCHMARK(Play)
    ->Args({1, 30})
    ->Args({1, 60})
    ->Args({4, 30})
    ->Args({4, 60})
    ->ArgNames({"windows", "fps"})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(3))
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The application object must exist before the scenes, since the timers need its event handling.
// Decoders and memory manager are also set up here, before any Scene loads an image.
int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    QApplication app(argc, argv);
    ImageDecoders::Register();
    CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    return vqbench::RunBenchmarks(argc, argv, "cine");
}
