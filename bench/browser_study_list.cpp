// The study list of a patient with 500 studies, 100 of them expanded (8 thumbnails and four
// text lines with a 300-character value each), in a 1280 x 1024 window: a scroll step (layout
// pass, paint into the buffer and copy), a repaint from the valid buffer, and the 1-second
// refresh of the progress circles.

#include "bench/BenchSupport.h"
#include "browser/VostList1.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "foundation/ObjID.h"
#include "foundation/ScreenDepth.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"
#include "browser/SortHeaderCtrl.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Times scrolling, repainting, the circle refresh and the hit test on one big study list. The four
// benchmarks share a single fixture that is built on first use and kept, so the scroll position
// one of them leaves behind is where the next one starts. Each of them therefore brings the list
// into the state it needs before its loop. Every study adds the same six records to the list,
// which the hit test uses to find the last study.
constexpr int kStudies = 500;
constexpr int kExpanded = 100;
constexpr int kThumbnails = 8;

// The text is set after Init_CS_Item, so the initialisation cannot overwrite it.
std::unique_ptr<CS_item> NewItem(const QString& text = {})
{
    auto item = std::make_unique<CS_item>();
    CVostList1::Init_CS_Item(item.get());
    item->text = text;
    return item;
}

// The seed decides the colour, each channel wrapped to 0..255: seed 7 gives 3, 125 and 115. The
// painter is a temporary that ends with its statement, so nothing is painting on the image any
// more when it is returned.
QImage Picture(int seed)
{
    QImage image(85, 85, QImage::Format_RGB32);
    image.fill(QColor(seed * 37 % 256, seed * 91 % 256, seed * 53 % 256));
    QPainter(&image).drawEllipse(10, 10, 60, 60);
    return image;
}

struct ListFixture {
    // Declared ahead of the list, which keeps a pointer to it through SetPatient and would have to
    // be destroyed first.
    APatient patient{CObjID("SRV", CFacility("Site", ""), "PID"), "/tmp/p/", "/tmp/i/"};
    CVostList1 list;

    ListFixture()
    {
        // The members are constructed before this body runs, so the list's constructor has to
        // manage without the settings. They must be there by the time the list is set up below.
        CreateDataFromINI();
        gDeviceScreenBits = 32;
        InitStudyDownloadedStates();
        // Twelve characters repeated 25 times make the 300-character value.
        const QString snippet = QString("report text ").repeated(25);
        const QImage toggle = Picture(1).scaled(11, 11);
        const QImage icon = Picture(2).scaled(16, 16);
        list.SetScheme(1);
        list.Init();
        list.SetColumns({"", "Date", "Modality", "Region"});
        list.SetPatient(&patient);
        for (int s = 0; s < kStudies; ++s) {
            auto owned = std::make_unique<AStudy>();
            owned->id = CObjID("SRV", CFacility("Site", ""), "1.2." + std::to_string(s));
            AStudy* study = patient.AddStudy(std::move(owned));
            // The numbers vary with the study, from 0 to 99 and from 0 to 2, so the studies do not
            // all carry the same download state.
            SetStudyDownloadedState(study->id.GetKey(), "SRV", "PID", 100, s % 100, s % 3, 0);
            auto header = NewItem();
            header->thumbnail = toggle;
            header->clickable = header->sticky = true;
            header->study = study;
            // 500 / 100 is 5, so studies 0, 5, 10 up to 495 are selected, 100 in all. kStudies
            // should stay a multiple of kExpanded, and a kExpanded above kStudies would divide
            // down to zero and break the remainder.
            header->selected = s % (kStudies / kExpanded) == 0;
            header->selectedLook = NewItem();
            header->selectedLook->thumbnail = toggle;
            for (const char* text : {"01/02/2020", "MR", "HEAD"}) {
                auto cell = NewItem(text);
                cell->clickable = true;
                cell->study = study;
                // The date goes in first and so becomes child 0, which the hit test aims at;
                // modality and region follow, then the three icons.
                header->children.push_back(std::move(cell));
            }
            for (int k = 0; k < 3; ++k) {
                auto link = NewItem();
                link->thumbnail = icon;
                link->clickable = true;
                header->children.push_back(std::move(link));
            }
            list.InsertCSItem(std::move(header));
            // The first thumbnail becomes the record itself and the other seven its children, so a
            // row of eight pictures is one entry in the list.
            std::unique_ptr<CS_item> row;
            for (int k = 0; k < kThumbnails; ++k) {
                auto owner = std::make_unique<ASeries>();
                ASeries* series = study->AddSeries(std::move(owner));
                auto cell = NewItem("Series description " + QString::number(k));
                cell->thumbnail = Picture(s + k);
                cell->series = series;
                // Thumbnails 0, 3 and 6 are not clickable. Independently of this, the even ones
                // have all 40 images and the odd ones 12 of 40, so complete and partly loaded
                // series both occur.
                cell->clickable = k % 3 != 0;
                cell->totalImages = 40;
                cell->availableImages = k % 2 == 0 ? 40 : 12;
                if (!row)
                    row = std::move(cell);
                else
                    row->children.push_back(std::move(cell));
            }
            list.InsertCSItem(std::move(row));
            // Four more records per study, each a label with its value as a child. They are
            // inserted for every study, selected or not.
            for (const char* label : {"Description: ", "Accession: ", "Status: ", "Report Snip: "}) {
                auto line = NewItem(label);
                auto value = NewItem(snippet);
                value->flags = CS_item::kOwnBackColour;
                value->backColour = QColor(201, 187, 171);
                line->children.push_back(std::move(value));
                list.InsertCSItem(std::move(line));
            }
        }
        list.SetContentReady(true);
        // The header's height is added on top so that it does not take its space out of the 1024
        // pixels.
        list.resize(1280, 1024 + list.Header()->sizeHint().height());
        list.show();
        // First events, first paint and the messages these post are all dealt with here, so the
        // benchmarks begin with a settled list.
        QApplication::processEvents();
        list.viewport()->repaint();
        platform::ProcessPostedMessages();
    }
};

ListFixture& Fixture()
{
    // Deliberately created with new and never deleted, so no widget is destroyed at exit after the
    // application object. The first call must come while a QApplication exists.
    static ListFixture* fixture = new ListFixture();
    return *fixture;
}

void BM_ScrollStep(benchmark::State& state)
{
    ListFixture& f = Fixture();
    QScrollBar* bar = f.list.verticalScrollBar();
    // Starting from the middle leaves room in both directions. The step alternates between +1 and
    // -1, so the value really changes each time and never runs into an end.
    bar->setValue(bar->maximum() / 2);
    int step = 1;
    for (auto _ : state) {
        bar->setValue(bar->value() + step);
        step = -step;
        f.list.viewport()->repaint();
        benchmark::DoNotOptimize(f.list.LaidOutHeight());
    }
    // Handles what the scrolling has posted, so it is not left for the next benchmark.
    platform::ProcessPostedMessages();
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(10))->ReportAggregatesOnly(true);

void BM_RepaintFromBuffer(benchmark::State& state)
{
    ListFixture& f = Fixture();
    // This first paint brings the buffer up to date; as nothing changes afterwards, the loop
    // measures painting from it.
    f.list.viewport()->repaint();
    for (auto _ : state) {
        f.list.viewport()->repaint();
        benchmark::DoNotOptimize(f.list.IsBufferValid());
    }
}
BENCHMARK(BM_RepaintFromBuffer)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

void BM_CircleRefresh(benchmark::State& state)
{
    ListFixture& f = Fixture();
    f.list.viewport()->repaint();
    for (auto _ : state) {
        // Only the circles are drawn anew before the repaint; no scrolling or change of content
        // takes place between rounds.
        f.list.DrawCircularGraphs();
        f.list.viewport()->repaint();
        benchmark::DoNotOptimize(f.list.LayoutPassCount());
    }
}
BENCHMARK(BM_CircleRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

// The hit test of a click on the last study's date text: every record before it is tested.
void BM_ClickHitTest(benchmark::State& state)
{
    ListFixture& f = Fixture();
    // The last study in view, so that the last paint placed it.
    f.list.verticalScrollBar()->setValue(f.list.verticalScrollBar()->maximum());
    f.list.viewport()->repaint();
    platform::ProcessPostedMessages();
    // Six records per study put the header of study 499 at index 3000 - 6 = 2994. Adding or
    // dropping a record per study in the fixture means changing this number too.
    const CS_item* last = f.list.Items()[f.list.Items().size() - 6].get();
    const std::optional<QRect> area = last->children[0]->selectableArea;
    // A cell that has not been placed has no area to click on, and its centre would be
    // meaningless, so the benchmark reports an error instead.
    if (!area || area->isEmpty()) {
        state.SkipWithError("the last study has no area");
        return;
    }
    const QPoint point = area->center();
    for (auto _ : state) {
        // Output of the hit test, new in each round. It hides the outer area of the same name,
        // from which the point was taken before the loop.
        QRect area;
        CS_item* hit = nullptr;
        benchmark::DoNotOptimize(f.list.getItemRectFromPoint(&area, &point, 2, &hit, false));
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_ClickHitTest)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The benchmarks run within this call, while the application object is still alive.
    return vqbench::RunBenchmarks(argc, argv, "browser_study_list");
}
