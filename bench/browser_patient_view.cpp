// The patient view after a search of 10 000 studies (2 500 patients of four studies), stored in
// the monitor's working table by the model's own study-list parse and store, as the download
// thread does. Show: from the completion to the first painted list (the working table read into
// a new collection, the fill, the sort, one paint), one row per study and one row per patient.
// Reload: the same studies merged into the shown list with ten of them changed. Refresh: one
// study's new status text applied to its row.

#include "bench/BenchSupport.h"
#include "browser/PatientFormView.h"
#include "cache/CacheTableDefs.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "tests/browser/StandInFrame.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kPatients = 2500;
constexpr int kStudiesPerPatient = 4;
constexpr int kMonitor = 1;

// Writes the answer as key=value lines, each patient's block followed by those of its studies. The
// name number (p * 7919) % 2500 visits each value once, since 7919 shares no factor with 2500:
// patients 0, 1 and 2 get 0, 419 and 838. Names are thus unique but arrive unsorted, which gives
// the list's sort real work.
std::string PatientViewAnswer()
{
    std::string text = "Glob=PatientList\r\nHeaderSize=64\r\nBodySize=0\r\n";
    for (int p = 0; p < kPatients; ++p) {
        text += StrFormat("PatientID=PID%07d\r\nPatientName=PATIENT^NUMBER^%d\r\nPatientSex=%s\r\n"
                          "PatientDOB=%02d/%02d/19%02d\r\nPatientStudyCount=%d\r\n",
                          p, (p * 7919) % kPatients, p % 2 ? "M" : "F", p % 12 + 1, p % 28 + 1, p % 100,
                          kStudiesPerPatient);
        for (int s = 0; s < kStudiesPerPatient; ++s) {
            // Running study number from 0 to 9999, so accession numbers are unique across
            // patients: study 2 of patient 10 is 42 and gets ACC00000042. Days stop at 28 so that
            // the date exists in every month.
            const int n = p * kStudiesPerPatient + s;
            text += StrFormat("StudyUID=1.2.840.113619.2.55.3.%d.%d\r\nStudyDate=%02d/%02d/2020\r\nStudyModality=CT\r\n"
                              "StudyBodyPart=CHEST\r\nStudyStatus=ASSIGNED\r\nStudyHasKeyImages=false\r\n"
                              "StudyHasReports=true\r\nStudyHasOrder=true\r\nStudyAccessionNumber=ACC%08d\r\n"
                              "StudyTime=%02d:%02d PM\r\nImagesCount=%d\r\n",
                              p, s, n % 12 + 1, n % 28 + 1, n, n % 12 + 1, n % 60, 100 + n % 900);
        }
    }
    return text;
}

// A cache database in a scratch folder with the answer in its working table.
class PatientViewBench {
public:
    // The process id in the folder name keeps two runs at the same time from sharing a database.
    PatientViewBench() : folder_(std::filesystem::temp_directory_path() / ("vq_bench_view_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        settings_.ImageDirectory = (folder_ / "images").string();
        // The global holds the address of a member, so it is valid only as long as this object. It
        // is set ahead of the database and the view, which are created further down.
        gDataFromINI = &settings_;
        InitStudyDownloadedStates();
        SQLiteProvider::CreateInstance((folder_ / "cache.dat").string(), (folder_ / "users.dat").string(), true);
        // The tables have to exist before the answer is stored. The two model classes create
        // theirs, and the statements in the loop add the cache tables, each through a command
        // object of its own.
        GLOBAFile table;
        table.CreateGlobaTable();
        GLOBBFile series("", CObjID(), "");
        series.CreateGlobbTable();
        for (const char* sql : {CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL, CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL,
                                CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL, CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL}) {
            SQLiteSlotCommand command(kCacheDatabaseSlot);
            command->SetCommandText(sql);
            command->ExecuteNonQuery(true);
        }
        GLOBAFile list;
        list.Parse(PatientViewAnswer(), "server");
        // Monitor number and server nickname must match those given to the frame below, or the
        // frame would look for the studies in another place than they were stored.
        ok_ = list.StoreToDB(kMonitor, "server", false);
        view_ = std::make_unique<CPatientFormView>();
        frame_ = std::make_unique<vqtest::StandInFrame>(*view_, kMonitor);
        ServerInfo server;
        server.nickname = "server";
        frame_->servers.push_back(server);
        view_->SetFrame(frame_.get());
        view_->resize(1400, 800);
        view_->show();
        QApplication::processEvents();
        view_->OnInitialUpdate();
    }
    ~PatientViewBench()
    {
        // Teardown runs against the order of construction: the frame was made from the view and
        // goes first, then the view, then the database and the global pointer. The folder is
        // removed last, once the database in it has been closed down.
        frame_.reset();
        view_.reset();
        SQLiteProvider::DestroyAll();
        FreeStudyDownloadedStates();
        gDataFromINI = nullptr;
        std::filesystem::remove_all(folder_);
    }
    bool Ok() const { return ok_; }
    CPatientFormView& View() { return *view_; }
    vqtest::StandInFrame& Frame() { return *frame_; }
    CDataFromINI& Settings() { return settings_; }

private:
    std::filesystem::path folder_;
    CDataFromINI settings_;
    bool ok_ = false;
    std::unique_ptr<CPatientFormView> view_;
    std::unique_ptr<vqtest::StandInFrame> frame_;
};

void BM_ShowTenThousandStudies(benchmark::State& state)
{
    PatientViewBench bench;
    // Set before the first load, since the setting decides whether the list gets a row per study
    // (argument 1, 10 000 rows) or per patient (argument 0, 2 500 rows).
    bench.Settings().LinePerStudyPatientList = state.range(0) != 0;
    if (!bench.Ok()) {
        state.SkipWithError("the answer was not stored");
        return;
    }
    for (auto _ : state) {
        bench.Frame().LoadPatientList();
        // Paints at once, so that the time runs up to a painted list and not just a filled one.
        bench.View().List().viewport()->repaint();
        benchmark::DoNotOptimize(bench.View().List().GetItemCount());
    }
    const int expected = state.range(0) != 0 ? kPatients * kStudiesPerPatient : kPatients;
    // A wrong row count turns the result into an error, so a load that drops rows cannot pass as a
    // fast one.
    if (bench.View().List().GetItemCount() != expected)
        state.SkipWithError("not every row was shown");
    state.counters["rows"] = bench.View().List().GetItemCount();
}
BENCHMARK(BM_ShowTenThousandStudies)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_ReloadWithTenChanged(benchmark::State& state)
{
    PatientViewBench bench;
    // The merge needs a list that is already shown, so the first load happens outside the timed
    // loop.
    bench.Frame().LoadPatientList();
    for (auto _ : state) {
        state.PauseTiming();
        // ReloadPatientList takes ownership of the collection, so each round needs a fresh one.
        // Reading it is left out of the time.
        std::unique_ptr<Allpatients> next = bench.Frame().ReadWorkingTable();
        std::map<std::string, int> changed;
        for (int i = 0; i < 10; ++i) {
            // Picks patients 0, 97, 194 and so on up to 873, spread over the collection. The
            // second study is taken, so each patient needs at least two.
            AStudy* study = next->patients[static_cast<std::size_t>(i * 97)]->studies[1].get();
            study->StudyStatus = study->StudyStatus == "READ" ? "ASSIGNED" : "READ";
            changed[study->id.GetKey()] = 1;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.View().ReloadPatientList(std::move(next), &changed));
    }
    // The row setting is not touched in this benchmark, so the expected 10 000 rows also rely on
    // its default being one row per study.
    if (bench.View().List().GetItemCount() != kPatients * kStudiesPerPatient)
        state.SkipWithError("rows were lost");
}
BENCHMARK(BM_ReloadWithTenChanged)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_RefreshOneRow(benchmark::State& state)
{
    PatientViewBench bench;
    bench.Frame().LoadPatientList();
    // Row 5000 lies in the middle of the list. It is used only to fill in the keys by which
    // RefreshRows finds the row, before any refresh takes place.
    const LS_item* row = bench.View().List().GetItemData(5000);
    PatientRowRefresh record;
    record.patientKey = row->patient->id.GetKey();
    record.studyKey = row->studyKey;
    record.serverNickname = "server";
    bool flip = false;
    for (auto _ : state) {
        // The text alternates READ, DICTATED, READ, so each call brings a status different from
        // the one before and has a real change to apply.
        record.statusText = (flip = !flip) ? "READ" : "DICTATED";
        bench.View().RefreshRows(record);
    }
}
BENCHMARK(BM_RefreshOneRow)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the options it knows from argv; whatever is left is reported
    // as unknown and ends the run with code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
