// One drop-state update of the drag tracker over four monitor frames: the source frame's hit
// test (a new array of the frames under the point) and the state rules; and the same for a
// series window dragged inside its own image frame (a real frame showing four series, 12-bit
// grey files made here with the toolkit), where the update also looks the point up in the
// frame's view tree.

#include "bench/BenchSupport.h"
#include "bench/GreyImages.h"
#include "browser/DragTracker.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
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
#include "platform/Window.h"

#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include <QMainWindow>

#include <QApplication>
#include <QRect>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

// Plays one monitor's frame for the tracker: a message window that can be reached by its handle,
// and a FrameLink with fixed answers apart from the image frame. The hit-test handlers in the
// benchmarks below read `screen`; the window itself is never placed there.
class Frame : public platform::MessageWindow, public FrameLink {
public:
    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return false; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return imageFrame; }
    void KeepPatientCopy(APatient*) override {}
    // No batch is ever started, and one handed over is destroyed when HandOverBatch returns, since
    // it is taken by value.
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}
    QRect screen;
    // Not owned. It stays null in the first benchmark and points to DragShown's frame in the
    // second.
    CImageFrame* imageFrame = nullptr;
};

void BM_DropStateUpdate(benchmark::State& state)
{
    std::array<Frame, 4> frames;
    // Four screens side by side: frame 0 covers x 0 to 1279, frame 1 covers 1280 to 2559, and so
    // on.
    for (int i = 0; i < 4; ++i)
        frames[static_cast<std::size_t>(i)].screen = QRect(i * 1280, 0, 1280, 1024);
    Frame& source = frames[0];
    // Only the source frame answers the hit test. The message carries the address of a QPoint, and
    // the answer is a heap array whose ownership leaves through release(), so the receiver has to
    // free it. The array is built anew for each message, which is part of the measured cost. The
    // lambda refers to `frames`, so it is valid only while that array lives.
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
    // Both 2000 and 2001 lie in frame 1, so the point is always over a frame other than the
    // source, and no two updates in a row get the same point.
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

// A frame made with Create showing four series of one study, 2 x 2.
struct DragShown {
    // The settings, scout lines and patient are declared before the frame because it works with
    // them by pointer; members are destroyed in reverse order, so they outlast it.
    CDataFromINI settings;
    AScoutLines scout;
    APatient patient{CObjID("srv", "site", "BENCH-DRAG"), "", "", nullptr};
    std::unique_ptr<CImageFrame> frame;
    AViewer* viewer = nullptr;

    DragShown()
    {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        gDeviceScreenBits = 32;
        // The global borrows this object's settings; the destructor takes the pointer back.
        gDataFromINI = &settings;
        ResetDisplayConstants();
        gIsOnline = true;
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.826.0.1.3680043.2.1143.990");
        for (int i = 0; i < 4; ++i) {
            vqbench::GreyImage grey;
            grey.sopClass = UID_CTImageStorage;
            grey.sopInstance = "1.2.826.0.1.3680043.2.1143.990." + std::to_string(i + 1);
            // Values run from 20 to 4019, inside the 12-bit range. At (511, 511) in series 0, 1533
            // + 2555 = 4088 wraps to 88 and is stored as 108. The factor 3 + i gives each series
            // its own slope.
            const auto file =
                vqbench::WriteGreyImage(vqbench::ScratchFolder("drag_tracker") / ("grey" + std::to_string(i) + ".dcm"),
                                        grey, [i](int x, int y) { return (x * (3 + i) + y * 5) % 4000 + 20; });
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.991." + std::to_string(i + 1);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            // The model is filled by hand: the image gets its file path, name, UID and kind here,
            // and its link back to the series.
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            image->ImageSopUID = grey.sopInstance;
            image->objectKind = kObjectImage;
            image->parentSeries = series;
        }
        frame = std::make_unique<CImageFrame>(&scout, nullptr);
        frame->Create(nullptr);
        // The window gets its size and is shown, and the pending events run, before the patient is
        // put in, so the series are laid out in a window that already has its final size.
        frame->GetMainWindow()->resize(1280, 1024);
        frame->GetMainWindow()->show();
        QCoreApplication::processEvents();
        frame->ResetImageData();
        // A borrowed pointer, which may be null; the benchmark checks it before use.
        viewer = frame->RefreshAcivePatient(&patient, study, nullptr, false, false);
        frame->RenderActivePatient("");
        QCoreApplication::processEvents();
    }
    ~DragShown()
    {
        // The frame goes first, while the settings are still reachable through the global. The
        // global is cleared only if it still points here, so settings installed by others stay.
        frame.reset();
        if (gDataFromINI == &settings)
            gDataFromINI = nullptr;
    }
};

// Made on first use and let go before the application object, which its widgets need.
std::unique_ptr<DragShown> gDragShown;

void BM_DropStateUpdateInItsImageArea(benchmark::State& state)
{
    // The library calls this function several times to find the iteration count and for the
    // repetitions. The costly setup is done once, outside the timed loop, and shared by those
    // calls.
    if (!gDragShown)
        gDragShown = std::make_unique<DragShown>();
    DragShown& shown = *gDragShown;
    // The code below indexes windows 0 and 1, and the timing is meant for the 2 x 2 layout, so any
    // other count ends the run with an error before the loop.
    if (shown.viewer == nullptr || shown.viewer->GetWindowCount() != 4) {
        state.SkipWithError("the four series are not shown");
        return;
    }
    std::array<Frame, 4> frames;
    for (int i = 0; i < 4; ++i)
        frames[static_cast<std::size_t>(i)].screen = QRect(i * 1280, 0, 1280, 1024);
    Frame& source = frames[0];
    // Makes the source's GetImageFrame() return the real frame, which the first benchmark leaves
    // null.
    source.imageFrame = shown.frame.get();
    source.OnMessage(platform::RegisterMessage("RWM_MONITOR_HIT_TEST_MSG"), [&](platform::WPARAM, platform::LPARAM l) {
        const QPoint point = *reinterpret_cast<const QPoint*>(l);
        auto answer = std::make_unique<CFrameWndArray>();
        for (Frame& frame : frames)
            if (frame.screen.contains(point))
                answer->push_back(&frame);
        return reinterpret_cast<platform::LRESULT>(answer.release());
    });
    CDragTracker tracker;
    tracker.SetSource(source.Handle(), nullptr, 2);
    const AWindow& from = *shown.viewer->windows[0];
    const AWindow& to = *shown.viewer->windows[1];
    // The drag starts at the centre of window 0, in the image frame's own coordinates; the drop
    // points lie in window 1.
    const QPoint press(from.x + from.width / 2, from.y + from.height / 2);
    tracker.SetImageSource(shown.frame.get(), &press);
    // The window positions are relative to this frame, while UpdateDropState is given screen
    // coordinates, hence the conversion. For a window at x 640 that is 640 wide, the two points
    // are at x 960 and 1279 before it, the second being the last pixel column.
    CImageFrame& frame = *shown.frame;
    // The middle of the other window (3) and its right edge zone (5), in turn.
    const QPoint points[2] = {frame.ClientToScreen(QPoint(to.x + to.width / 2, to.y + to.height / 2)),
                              frame.ClientToScreen(QPoint(to.x + to.width - 1, to.y + to.height / 2))};
    int turn = 0;
    for (auto _ : state) {
        bool changed = false;
        tracker.UpdateDropState(points[turn].x(), points[turn].y(), changed);
        turn = 1 - turn;
        benchmark::DoNotOptimize(changed);
    }
    // Looks at the state left by the last update only. A drag that ended in any other state took a
    // different path through the rules, so its time is reported as an error instead of a result.
    if (tracker.DropState() != 3 && tracker.DropState() != 5)
        state.SkipWithError("the drop state is not the in-place one");
}
BENCHMARK(BM_DropStateUpdateInItsImageArea)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is constructed, so it has to be set
    // before that. A platform chosen by the user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int result = vqbench::RunBenchmarks(argc, argv, "browser_drag_tracker");
    // Left to static destruction, the widgets would be deleted after main returns, when `app` is
    // already gone. That is why the result is held in a variable first.
    gDragShown.reset();
    return result;
}
