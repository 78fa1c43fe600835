// The patient list after a large search: 10 000 study rows of 2 500 patients. One iteration of
// the sort = the rows sorted by name, date descending and modality (from a shuffled order, as
// after a sort by another column); one iteration of the paint = one repaint of a 40-row page
// whose rows carry state colours and mark images.

#include "bench/BenchSupport.h"
#include "browser/PatientListColumns.h"
#include "browser/PatientListOwner.h"
#include "browser/VostListCtrlCustom.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a list of generated patients and studies, then times a sort by three columns and a
// repaint of one page on it. The fixture makes the patients first, then the list with its columns
// and mark images, and last one row per study that points back at its patient, so the patients
// have to outlive the list. Each benchmark makes its own fixture ahead of the timed loop, which
// keeps the filling out of the measured time.
constexpr int kPatients = 2500;
constexpr int kStudiesEach = 4;

// The list is constructed with a pointer to its owner, so it needs one even with no window around
// it. The answers are constants, and no frame or study view stands behind them.
class NoOwner : public PatientListOwner {
public:
    FrameLink* GetFrame() const override { return nullptr; }
    platform::WindowHandle GetStudyViewHandle() const override { return platform::WindowHandle::Null; }
    AccessionSearch GetAccessionSearch() const override { return {}; }
    bool IsDicomDirMode() const override { return false; }
    bool IsOnLine() const override { return true; }
    void ShowContextMenu(const QPoint&) override {}
};

struct Fixture {
    explicit Fixture(int patientCount)
    {
        // A fixed seed gives each fixture the same sequence, so runs of one build compare like
        // with like. The unsigned arithmetic wraps without overflow trouble, and each draw is a
        // value from 0 to 65535.
        unsigned seed = 4711;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffff;
        };
        const char* modalities[] = {"CT", "MR", "CR", "US", "XA"};
        for (int p = 0; p < patientCount; ++p) {
            auto patient = std::make_unique<APatient>(CObjID("srv", CFacility("North", ""), "P" + std::to_string(p)),
                                                      "/cache/", "/cache/");
            // Only 2000 different numbers are drawn for 2500 patients, so at full size some
            // patients must share a name. The four studies of one patient share it anyway, which
            // makes the sort go on to the date and the modality.
            patient->PatientName = "PATIENT^" + std::to_string(next() % 2000) + "^GIVEN";
            patient->PatientDOB = "0" + std::to_string(1 + next() % 9) + "/15/19" + std::to_string(40 + next() % 60);
            for (int s = 0; s < kStudiesEach; ++s) {
                auto study = std::make_unique<AStudy>();
                study->id = CObjID("srv", CFacility("North", ""), "1.2." + std::to_string(p) + "." + std::to_string(s));
                // Draws give 01/10/2024 to 09/19/2024. The leading 0 and the single-digit month
                // keep the text at a constant width, and the 1 before the last digit keeps the day
                // between 10 and 19.
                study->StudyDate = "0" + std::to_string(1 + next() % 9) + "/1" + std::to_string(next() % 10) + "/2024";
                study->StudyTime = std::to_string(10 + next() % 14) + std::to_string(10 + next() % 50) + "00";
                study->Modality = modalities[next() % 5];
                study->KeyImages = next() % 2 ? "true" : "false";
                study->Reports = next() % 2 ? "true" : "false";
                study->Orders = next() % 2 ? "true" : "false";
                study->UrgentActionNeeded = next() % 7 == 0;
                study->Held = next() % 5 == 0 ? "Waiting" : "";
                study->DiscordanceCode = static_cast<int>(next() % 5);
                study->DownloadState = static_cast<int>(next() % 4);
                patient->AddStudy(std::move(study));
            }
            patients.push_back(std::move(patient));
        }
        list = std::make_unique<CVostListCtrlCustom>(&owner);
        for (const PatientListColumn& column : PatientListColumns)
            list->InsertColumn(column.id, column.shortTitle, column.id, column.id <= 3 ? 24 : 60);
        std::vector<QPixmap> marks;
        for (const QColor& colour : {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)}) {
            QPixmap mark(16, 16);
            mark.fill(Qt::transparent);
            QPainter painter(&mark);
            painter.fillRect(3, 3, 10, 10, colour);
            marks.push_back(mark);
        }
        list->SetMarkImages(marks);
        for (const auto& patient : patients)
            for (std::size_t s = 0; s < patient->studies.size(); ++s) {
                // The row gets a raw pointer to the patient, and studyIndex tells which of the
                // patient's studies it shows. Only columns 4, 8 and 10 get text here, the three
                // that the timed sort uses as keys.
                const int row = list->InsertItem(list->GetItemCount(), patient.get());
                list->GetItemData(row)->studyIndex = static_cast<int>(s);
                list->SetItem(row, list->FindColumnById(4, false), patient->PatientName);
                list->SetItem(row, list->FindColumnById(8, false), patient->studies[s]->Modality);
                list->SetItem(row, list->FindColumnById(10, false), patient->studies[s]->StudyDate);
            }
    }

    // Members are destroyed in reverse order: the list goes first, then the patients its rows
    // point to, then the owner it was given. Keep this order when adding members.
    NoOwner owner;
    std::vector<std::unique_ptr<APatient>> patients;
    std::unique_ptr<CVostListCtrlCustom> list;
};

void BM_Sort10000RowsByNameDateModality(benchmark::State& state)
{
    Fixture f(vqbench::Brief() ? 100 : kPatients);
    const int shuffle[1] = {5};
    const unsigned char up[1] = {0};
    const int keys[3] = {4, 10, 8};
    // One direction per key, in the order of the keys: 1 for name, 0 for the descending date, 1
    // for modality.
    const unsigned char directions[3] = {1, 0, 1};
    for (auto _ : state) {
        // Without this untimed sort by column 5, each timed sort after the first would start from
        // its own result and measure rows already in order.
        state.PauseTiming();
        f.list->Sort(shuffle, up, 1);
        state.ResumeTiming();
        f.list->Sort(keys, directions, 3);
        benchmark::DoNotOptimize(f.list->GetItemData(0));
    }
    state.SetItemsProcessed(state.iterations() * f.list->GetItemCount());
}
BENCHMARK(BM_Sort10000RowsByNameDateModality)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

void BM_Repaint40RowPage(benchmark::State& state)
{
    Fixture f(10);
    // Ten patients with four studies each make exactly 40 rows, and the height is computed from
    // the header and the row hint so that they fit on one page.
    f.list->resize(1400, f.list->SortHeaderCtrl().sizeHint().height() + 40 * f.list->sizeHintForRow(0) + 4);
    f.list->show();
    QApplication::processEvents();
    for (auto _ : state) {
        // repaint() paints before it returns, whereas update() would only queue a paint that this
        // loop never delivers.
        f.list->viewport()->repaint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Repaint40RowPage)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // The variable has to be set before QApplication is constructed, because that is when Qt picks
    // its platform plugin. A value already in the environment wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
