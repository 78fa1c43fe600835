// The study view of a patient with 20 studies of 10 series each (200 JPEG thumbnails written by
// the thumbnail writer, each with its highlighted twin, and 20 report files for the snippets) in
// a 1280 x 1024 window: a patient click (the view emptied, then loaded as the frame loads it)
// up to the first painted list, with no study limit and with a limit of 3, and the same patient
// shown again with its selection kept.

#include "bench/BenchSupport.h"
#include "browser/StudyFormView.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "display/Thumbnails.h"
#include "foundation/ObjID.h"
#include "foundation/ScreenDepth.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Window.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times a click on a patient up to the painted study list, and showing that patient once more. The
// fixture writes real thumbnail and report files to a scratch folder, builds the matching patient
// in memory and shows the view with a frame that does no work of its own. Both benchmarks share
// this fixture and the global settings, so a setting changed by one has to be put back or set
// again for the other.
constexpr int kViewStudies = 20;
constexpr int kViewSeries = 10;

// The frame takes the batches and drops them: running them is the frame's work.
class BenchViewFrame : public platform::MessageWindow, public FrameLink {
public:
    // The view can append its commands as usual, but they go nowhere, so their execution does not
    // enter the measured time.
    class Batch : public FrameCommandBatch {
    public:
        void Append(FrameCommandKind) override {}
        void AppendDisplayKeyImages(FrameLink*, bool) override {}
    };
    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return false; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient*) override {}
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return std::make_unique<Batch>(); }
    // The batch arrives by value and is destroyed when the call returns.
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override { ++batches; }
    int batches = 0;
};

struct ViewFixture {
    Allpatients patients;
    APatient* patient = nullptr;
    BenchViewFrame frame;
    // Constructed before the constructor body creates the settings, so whatever the view needs
    // from them has to wait until it is set up at the end of that body.
    CStudyFormView view;

    ViewFixture()
    {
        CreateDataFromINI();
        gDeviceScreenBits = 32;
        InitStudyDownloadedStates();
        const std::filesystem::path root = vqbench::ScratchFolder("browser_study_view");
        gDataFromINI->ImageDirectory = (root / "images").string();
        gDataFromINI->TempPath = (root / "tmp").string();
        // The slash at the end matters: file names are joined to this text by plain concatenation.
        const std::string folder = (root / "patient").string() + "/";
        std::filesystem::create_directories(folder);
        patient = patients.AddPatient(
            std::make_unique<APatient>(CObjID("SRV", CFacility("Site", ""), "PID"), folder, folder));
        // One buffer of 49 152 bytes for a 128 x 128 picture with three bytes per pixel,
        // overwritten for each series.
        std::vector<std::uint8_t> rgb(128 * 128 * 3);
        for (int s = 0; s < kViewStudies; ++s) {
            auto owned = std::make_unique<AStudy>();
            owned->id = CObjID("SRV", CFacility("Site", ""), "1.2.9." + std::to_string(s));
            // Gives 20200110 to 20200129, one day per study. The two-digit day runs past the end
            // of January from 23 studies on.
            owned->StudyDate = "202001" + std::to_string(10 + s);
            owned->Modality = "MR";
            owned->BodyPart = "HEAD";
            owned->StudyDescription = "Brain without contrast";
            owned->AccessionNumber = "ACC" + std::to_string(s);
            owned->StudyStatus = "DICTATED";
            owned->Reports = "true";
            AStudy* study = patient->AddStudy(std::move(owned));
            // The report is named after the accession number, such as ACC0.rpt. The stream is a
            // temporary, so the file is written out and closed at the end of the statement.
            // IMPRESSION: is the keyword that the settings get below for the snippets.
            std::ofstream(folder + study->AccessionNumber + ".rpt")
                << "MRI BRAIN\nIMPRESSION: No acute intracranial abnormality. " << std::string(120, 'x') << "\n";
            for (int k = 0; k < kViewSeries; ++k) {
                auto series = std::make_unique<ASeries>();
                series->SeriesInstanceUID = study->id.GetUID() + "." + std::to_string(k);
                series->SeriesDescription = "Axial T" + std::to_string(k % 2 + 1);
                auto image = std::make_unique<AImage>();
                image->objectKind = kObjectImage;
                series->AddImage(std::move(image));
                // The factor depends on the series and the offset on the study, so the pictures
                // differ. The remainder keeps values within 0..250: byte 100 of series 0 in study
                // 1 is (300 + 7) % 251 = 56.
                for (std::size_t i = 0; i < rgb.size(); ++i)
                    rgb[i] = static_cast<std::uint8_t>((i * (k + 3) + s * 7) % 251);
                // The file carries the series UID as its name, for example 1.2.9.0.0.jpg. It has
                // to be saved before the series is moved into the study, after which this pointer
                // is empty.
                CThumbnailFactoryQuil::SaveJpeg(folder + series->SeriesInstanceUID + ".jpg", rgb.data(), 128, 128);
                study->AddSeries(std::move(series));
            }
        }
        // Set after the files are written but before any patient is loaded.
        gDataFromINI->ReportSnipKeywords = {"IMPRESSION:"};
        view.SetFrame(&frame);
        view.SetMonitorIndex(1);
        view.resize(1280, 1024);
        view.show();
        view.OnInitialUpdate();
        QApplication::processEvents();
    }
    // The click as the patient list and the frame make it.
    void Click()
    {
        // Emptying the view first makes each click a full load, where the other benchmark keeps
        // what is shown.
        view.RefreshList();
        // Passed by address, so the call may change it; a fresh false for each click keeps the
        // rounds alike.
        bool force = false;
        const ServerInfo server;
        view.OnLoadPatientThumbnails(patient, CObjID("SRV", CFacility("Site", ""), ""), false, &force, false, 1,
                                     &server, true);
        view.List().viewport()->repaint();
        // Messages posted during load and paint are handled inside the click and so belong to its
        // time.
        platform::ProcessPostedMessages();
    }
};

ViewFixture& Fixture()
{
    // Kept to the end: its widgets must not outlive the application object at exit.
    static ViewFixture* fixture = new ViewFixture();
    return *fixture;
}

void BM_PatientClick(benchmark::State& state)
{
    ViewFixture& f = Fixture();
    // Argument 0 means no limit, 3 shows at most three studies. The setting is global and is put
    // back to 0 after the loop.
    gDataFromINI->limitstudyview = static_cast<int>(state.range(0));
    for (auto _ : state)
        f.Click();
    // An empty list would paint very fast, so it is reported as an error and not as a good time.
    if (f.view.List().Items().empty())
        state.SkipWithError("the list stayed empty");
    gDataFromINI->limitstudyview = 0;
}
BENCHMARK(BM_PatientClick)
    ->Arg(0)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

void BM_SamePatientAgain(benchmark::State& state)
{
    ViewFixture& f = Fixture();
    gDataFromINI->limitstudyview = 0;
    // One untimed click makes the patient the current one; the loop then sets that same patient
    // again without emptying the view.
    f.Click();
    for (auto _ : state) {
        f.view.SetPatient(f.view.GetCurrentPatient());
        f.view.List().viewport()->repaint();
        platform::ProcessPostedMessages();
    }
}
BENCHMARK(BM_SamePatientAgain)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads this when the application object is created, so it has to come first; a platform
    // chosen by the caller is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, "browser_study_view");
}
