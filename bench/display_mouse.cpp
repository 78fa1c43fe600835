// One mouse move over an image: the mouse tool finds the pointed screen, viewer, window and cell,
// reads the pixel value under the pointer and sends the status record to the monitor frame,
// which frees it. A 512 x 512 16-bit CT image, made here with the toolkit, drawn in one cell of
// a 1024 x 768 frame. Target: a median of at most 20 microseconds per move.

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AImagearea.h"
#include "display/AMouse.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MouseInput.h"
#include "display/ScoutLinks.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"
#include "bench/GreyImages.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path MakeCtImage()
{
    vqbench::GreyImage image;
    image.bitsStored = 16;
    image.isSigned = true;
    image.sopInstance = "1.2.826.0.1.3680043.2.1143.890.1";
    image.modality = "CT";
    image.windowCenter = "40";
    image.windowWidth = "400";
    return vqbench::WriteGreyImage(vqbench::ScratchFolder("mouse") / "ct.dcm", image,
                                   [](int x, int y) { return (x * 7 + y * 3) % 2000 - 1000; });
}

// The image frame of the benchmark: two pictures and a monitor frame that frees the records.
class BenchFrame : public CImageFrame {
public:
    BenchFrame(int width, int height)
        : window_(width, height, QImage::Format_RGB32), buffer_(width, height, QImage::Format_RGB32)
    {
        monitor.OnMessage(RwmStatusAppendPixval(), [this](platform::WPARAM, platform::LPARAM lParam) {
            std::unique_ptr<PixelValueRecord> record(reinterpret_cast<PixelValueRecord*>(lParam));
            received += record->valueKnown ? 1 : 0;
            return platform::LRESULT{0};
        });
    }
    QImage* GetFrameDC() override { return &window_; }
    QImage* GetBufferDC() override { return &buffer_; }
    platform::WindowHandle GetParentFrameHandle() const override { return monitor.Handle(); }
    Allscreens* GetTree() const override { return tree; }

    platform::MessageWindow monitor;
    Allscreens* tree = nullptr;
    long long received = 0;

private:
    QImage window_;
    QImage buffer_;
};

struct Scene {
    CDataFromINI settings;
    BenchFrame frame{1024, 768};
    AScoutLines scoutLines;
    std::unique_ptr<Allscreens> tree;
    APatient patient{CObjID("srv", "site", "PID"), "", "", nullptr};
    AWindow* window = nullptr;
    AMouse mouse;
    bool ok = false;

    Scene()
    {
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        tree = std::make_unique<Allscreens>(&frame, &scoutLines, nullptr);
        frame.tree = tree.get();
        tree->outerWidth = tree->innerWidth = 1024;
        tree->outerHeight = tree->innerHeight = 768;
        tree->isActive = true;
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        AImage* image = series->AddImage(std::make_unique<AImage>());
        const fs::path file = MakeCtImage();
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        if (!image->LoadImageMetaInfo(false) || !image->LoadPixelData())
            return;
        AScreen* screen = tree->AddScreen(std::make_unique<AScreen>(0));
        screen->patient = &patient;
        screen->outerWidth = 1024;
        screen->outerHeight = 768;
        AViewer* viewer = screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        window = viewer->AddWindow(std::make_unique<AWindow>());
        window->series = series;
        auto cell = std::make_unique<AImagearea>();
        cell->SetImage(image);
        window->AddImagearea(std::move(cell));
        screen->SetLayout(14, 0, 0, 0, 3);
        window->SetLayout(2, 1, 1, 1, 1);
        tree->GetActiveTreeStruct();
        ok = window->Render(2, true, true, false) != 0;
        mouse.SetFrame(&frame);
    }
    ~Scene()
    {
        tree.reset();
        gDataFromINI = nullptr;
    }
};

void MouseMoveOverImage(benchmark::State& state)
{
    static Scene scene;
    if (!scene.ok) {
        state.SkipWithError("image not drawn");
        return;
    }
    const AImagearea* cell = scene.window->cells[0].get();
    const QPoint centre(cell->imageX + cell->imageWidth / 2, cell->imageY + cell->imageHeight / 2);
    // Across runs too: a move to the point of the last one is only a tick.
    static int step = 0;
    const long long before = scene.frame.received;
    for (auto _ : state) {
        // A different point every time: a move to the same point is only a tick.
        const QPoint point = centre + QPoint(step % 64 - 32, (step / 64) % 64 - 32);
        scene.mouse.MouseMessage(mouseinput::WM_MOUSEMOVE, 0, point, &scene.frame, 0);
        ++step;
    }
    if (scene.frame.received - before < static_cast<long long>(state.iterations()))
        state.SkipWithError("a move sent no pixel value");
}

BENCHMARK(MouseMoveOverImage)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(vqbench::MinSeconds(0.5))
    ->Repetitions(vqbench::Repeats(9))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    QApplication app(argc, argv);
    ImageDecoders::Register();
    CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    return vqbench::RunBenchmarks(argc, argv, "mouse");
}
