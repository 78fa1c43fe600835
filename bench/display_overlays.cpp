// A cached redraw of one 512 x 512 image cell with its layers: overlay texts in the four corners
// and 50 measured marks (lines with lengths, angles, rectangles and ellipses with their statistics
// already computed, labels). The display cache holds the picture, so the redraw is one blit plus
// the layers. Counters: ours_ms (the whole redraw) and image_ms (the same cell without its layers,
// measured in the same run), layers_ms their difference.

#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"

#include "foundation/ScreenDepth.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MarkHolder.h"
#include "imaging/Markup.h"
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

// A 12-bit grey CT image of 512 x 512 in a 16-bit file, made here with the toolkit.
fs::path MakeImage()
{
    vqbench::GreyImage image;
    image.sopInstance = "1.2.826.0.1.3680043.2.1143.890.1";
    image.modality = "CT";
    // Spacing between rows and between columns, 0.7 mm each, which lets the marks be measured in
    // millimetres: a line over 40 x 30 pixels is 50 pixels or 35 mm long.
    image.pixelSpacing = "0.7\\0.7";
    image.windowCenter = "1500";
    image.windowWidth = "2000";
    return vqbench::WriteGreyImage(vqbench::ScratchFolder("overlays") / "ct.dcm", image,
                                   [](int x, int y) { return (x * 3 + y * 5 + (x * y) % 97) % 4000 + 20; });
}

// Two points make a line with a length, three an angle whose corner is the middle point. Nodes are
// added in the order given, so that order matters.
std::unique_ptr<GraphPolyline> Line(std::initializer_list<std::pair<int, int>> points)
{
    auto line = std::make_unique<GraphPolyline>(false, true);
    for (const auto& [x, y] : points)
        line->AddNode(x, y);
    return line;
}

// Holds one cell and everything it points to. The members are destroyed from the last to the
// first, so the cell goes before its window, the window before its viewer, and the patient with
// the image goes last.
struct Cell {
    APatient patient{CObjID("srv", "site", "PID"), "", "", nullptr};
    AViewer viewer;
    AWindow window;
    AImagearea cell;
    AImage* image = nullptr;
    // Holds the whole cell with a margin: it starts at 10, 10 and ends at 524 across and 540 down.
    QImage buffer{540, 560, QImage::Format_RGB32};
    bool ok = true;

    Cell()
    {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        gDeviceScreenBits = 32;
        buffer.fill(Qt::black);
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->Modality = "CT";
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        viewer.study = study;
        window.viewer = &viewer;
        window.zoom = 1.0f;
        const fs::path file = MakeImage();
        image = series->AddImage(std::make_unique<AImage>());
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        // The pixels are loaded only if the header could be read. A failure is kept in ok, and the
        // benchmark checks that before it draws.
        ok = image->LoadImageMetaInfo(true) && image->LoadPixelData();
        cell.window = &window;
        cell.SetImage(image);
        cell.x = 10;
        cell.y = 10;
        // 514 x 530 is just larger than the 512 x 512 image, so the picture fits without being
        // reduced.
        cell.width = 514;
        cell.height = 530;
        // SetLayout stands first so that it runs even after a failed load, and the && keeps the
        // earlier failure.
        ok = cell.SetLayout(14) && ok;
        AddTexts();
        AddMarks();
    }

    // One block of four lines for each of the corners 1 to 4, so 16 lines are drawn per redraw.
    // The texts are fixed, so no attribute has to be looked up for them.
    void AddTexts()
    {
        image->markup = std::make_unique<CMarkup>(image);
        for (int corner = 1; corner <= 4; ++corner) {
            MarkupItem block;
            block.corner = corner;
            block.lines = {"DOE^JANE", "ID 123456789", "Se: 4 Im: 17", "W: 2000 L: 1500"};
            image->markup->items.push_back(block);
        }
    }

    // Fills one holder with ten marks of each of five kinds. They are placed in image coordinates
    // and spread out so that all lie within the 512 x 512 pixels.
    void AddMarks()
    {
        image->markHolders.push_back(std::make_unique<CMarkHolder>(image));
        // Selects the holder that GetCurrentMarkHolder returns, so it is set before that call.
        image->markPosition = 0;
        CMarkHolder& holder = *image->GetCurrentMarkHolder();
        holder.lengthUnit = CMarkHolder::kMillimetres;
        for (int i = 0; i < 50; ++i) {
            // Ten columns 48 apart and five rows 96 apart: mark 37 starts at 20 + 7 * 48 = 356 and
            // 20 + 3 * 96 = 308. The last column starts at 452 and the last row at 404, so the
            // largest shapes end at 492 and 474.
            const int bx = 20 + (i % 10) * 48;
            const int by = 20 + (i / 10) * 96;
            GraphItem* item = nullptr;
            // The kind repeats every five marks and the column every ten, so each kind fills the
            // same two columns in all five rows.
            switch (i % 5) {
            case 0:
                item = holder.AddItemOfType(kGraphPolyline);
                item->payload = Line({{bx, by}, {bx + 40, by + 30}});
                break;
            case 1:
                item = holder.AddItemOfType(kGraphPolyline);
                // An upright V turned over: the corner of the angle is the top point, 20 pixels in
                // from each leg's foot.
                item->payload = Line({{bx, by + 40}, {bx + 20, by}, {bx + 40, by + 40}});
                break;
            case 2: {
                item = holder.AddItemOfType(kGraphRectangle);
                // Encloses 40 x 40 pixels, the area its statistics are taken from. The ellipse
                // below uses a box of the same size.
                auto r = std::make_unique<GraphRectangle>(true);
                r->left = bx;
                r->top = by + 30;
                r->right = bx + 40;
                r->bottom = by + 70;
                item->payload = std::move(r);
                break;
            }
            case 3: {
                item = holder.AddItemOfType(kGraphEllipse);
                auto e = std::make_unique<GraphEllipse>(true);
                e->left = bx;
                e->top = by + 30;
                e->right = bx + 40;
                e->bottom = by + 70;
                item->payload = std::move(e);
                break;
            }
            default: {
                item = holder.AddItemOfType(kGraphLabel);
                auto label = std::make_unique<GraphLabel>();
                label->text = "Note " + std::to_string(i);
                label->x = bx + 20;
                label->y = by + 20;
                label->fontHeight = 13;
                item->payload = std::move(label);
                break;
            }
            }
            item->userFlag = 1;
        }
    }

    // With imageOnly the same cell is drawn without texts and marks, which gives the base that the
    // layers' cost is measured against.
    bool Draw(bool imageOnly)
    {
        QPainter painter(&buffer);
        return cell.RenderToBuffer(painter, false, imageOnly) == 1;
    }
};

// Built at the first call, when the application object already exists, and kept for all
// repetitions. The display cache and the computed statistics therefore carry over from one to the
// next.
Cell& TheCell()
{
    static Cell cell;
    return cell;
}

void CachedRedrawWithLayers(benchmark::State& state)
{
    Cell& c = TheCell();
    // The first redraw fills the display cache and computes the statistics.
    if (!c.ok || !c.Draw(false) || !c.cell.HasDisplayCache()) {
        state.SkipWithError("the cell cannot be drawn");
        return;
    }
    double ours = 0, image = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Both draws are timed back to back in each iteration, so a change in the machine's speed
        // during the run touches both sums alike and largely cancels in their difference.
        c.Draw(false);
        const auto t1 = std::chrono::steady_clock::now();
        c.Draw(true);
        const auto t2 = std::chrono::steady_clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        image += std::chrono::duration<double>(t2 - t1).count();
        ++n;
        // Only the redraw with layers counts as the iteration's time; the image-only draw appears
        // in the counters alone.
        state.SetIterationTime(o);
    }
    // Guards the divisions when the loop has not run.
    if (n > 0) {
        state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(n);
        state.counters["image_ms"] = 1000.0 * image / static_cast<double>(n);
        // With 0.9 s and 0.3 s over 1000 iterations the counters read 0.9, 0.3 and 0.6 ms. As a
        // difference of two measurements this one carries the noise of both.
        state.counters["layers_ms"] = 1000.0 * (ours - image) / static_cast<double>(n);
    }
}

// Manual time keeps the second draw of each iteration out of the result. Only the figures over all
// repetitions, such as mean and median, are printed.
BENCHMARK(CachedRedrawWithLayers)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->MinTime(vqbench::MinSeconds(0.5))
    ->ReportAggregatesOnly(true);

}  // namespace

// Qt needs a QGuiApplication before it can draw text, and both the corner texts and the labels are
// text. It outlives the whole benchmark run.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "overlays");
}
