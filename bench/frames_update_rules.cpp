// One update pass over the image menu, as before it shows: every item's update rule of the
// menu and of its popups, the window/level popup rebuilt, on a monitor frame whose light box
// shows 16 series of MR_small.dcm laid out 4 x 4. Target: a median of at most 1 ms per pass.

#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "imageframe/ImageFrameMenus.h"
#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Drives the number of series built, the window count checked before timing and the reported
// counter, so the three change together.
constexpr int kSeries = 16;

// Walks the menu tree depth first, initialising each menu before its popups. The order matters
// because initialising can rebuild a menu's contents: the item count is read after the call and
// again on each turn, so only items present by then are visited. An item without a popup ends that
// branch.
void VqburInitAll(CBaseFrame& frame, platform::ui::Menu& menu)
{
    frame.GetCommandRouter()->InitMenuPopup(menu);
    for (int i = 0; i < menu.ItemCount(); ++i)
        if (platform::ui::Menu* popup = menu.Item(i).popup.get())
            VqburInitAll(frame, *popup);
}

void BM_ImageMenuUpdatePass(benchmark::State& state)
{
    const std::filesystem::path file = vqbench::TestData() / "MR_small.dcm";
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("MR_small.dcm is missing");
        return;
    }
    // Keeps the toolkit's log output out of the benchmark's own output.
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    ImageDecoders::Register();
    CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    CDataFromINI settings;
    settings.Modalities = {"MR"};
    settings.ModalityValues = {{"MR"}};
    // The study built below is MR, so two of these presets match its modality and the CT one does
    // not.
    settings.WindowsLevelPresets = {{"MR", "Brain", 400, 200}, {"MR", "Spine", 800, 400}, {"CT", "Lung", 1500, -600}};
    // The global points at a local object from here on, so every way out below has to put the old
    // pointer back first.
    CDataFromINI* previous = gDataFromINI;
    gDataFromINI = &settings;
    gDeviceScreenBits = 32;
    ResetDisplayConstants();
    gIsOnline = true;
    {
        CVostViewApp app({});
        CBaseFrame frame(0);
        if (frame.OnCreate() != 0 || frame.GetImageFrame() == nullptr) {
            state.SkipWithError("the frame could not be created");
            gDataFromINI = previous;
            return;
        }
        frame.Place(0, 0, 1920, 1080, true);
        frame.SetViewMode(4);
        frame.ArrangeViews();
        // Lets Qt deliver the events queued by placing and arranging the views before images are
        // handed over.
        QCoreApplication::processEvents();
        // Declared after the frame, so it is destroyed before it. The patient takes ownership of
        // the study, the study of its series and each series of its image; the raw pointers below
        // only serve to fill them in.
        APatient patient(CObjID("srv", "site", "BENCH-1"), "", "", nullptr);
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.826.0.1.3680043.2.1143.990");
        study->Modality = "MR";
        // All series share one file on disk and differ only in their UIDs: i = 0 gives endings
        // 991.1 and 992.1, i = 15 gives 991.16 and 992.16.
        for (int i = 0; i < kSeries; ++i) {
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.991." + std::to_string(i + 1);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            image->ImageSopUID = "1.2.826.0.1.3680043.2.1143.992." + std::to_string(i + 1);
            image->objectKind = kObjectImage;
            image->parentSeries = series;
        }
        CImageFrame* images = frame.GetImageFrame();
        images->ResetImageData();
        bool showList = false;
        AViewer* viewer = images->RefreshAcivePatient(&patient, study, &showList, false, false);
        // Without this check a light box showing fewer windows would still be timed and give a
        // figure for a lighter case.
        if (viewer == nullptr || viewer->GetWindowCount() != kSeries) {
            state.SkipWithError("the light box does not show the 16 series");
            gDataFromINI = previous;
            return;
        }
        images->RenderActivePatient("");
        QCoreApplication::processEvents();
        // A click on the first image selects its window, as a reader's would.
        const AImagearea* first = viewer->windows[0]->cells[0].get();
        // Read only after rendering and event handling above. With imageX 10 and imageWidth 201
        // the integer division gives x = 10 + 100 = 110.
        const QPoint centre(first->imageX + first->imageWidth / 2, first->imageY + first->imageHeight / 2);
        // Qt reports the buttons still held after the event, hence left for the press and none for
        // the release. sendEvent delivers at once, so an event on the stack is enough.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(centre), QPointF(images->GetView()->mapToGlobal(centre)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(images->GetView(), &event);
        }
        QCoreApplication::processEvents();
        if (images->GetSelectedWindow() == nullptr) {
            state.SkipWithError("no selected window");
            gDataFromINI = previous;
            return;
        }
        // Built once outside the timed loop, so a pass measures updating an existing menu and not
        // creating it.
        platform::ui::Menu menu = imageframemenus::ImageContextMenu();
        for (auto _ : state) {
            VqburInitAll(frame, menu);
            benchmark::DoNotOptimize(menu.ItemCount());
        }
        state.counters["windows"] = kSeries;
        // Called while the patient is still alive, since the image frame outlives it.
        images->ResetImageData();
    }
    // Runs after the inner block has closed, when the frame and the application are already gone.
    gDataFromINI = previous;
}
BENCHMARK(BM_ImageMenuUpdatePass)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(vqbench::MinSeconds(0.5))
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin;
    // a value set by the user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "frames_update_rules");
}
