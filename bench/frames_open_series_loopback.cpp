// A study of one 4-image series opened from the archive test server on loopback into an empty
// cache, as a radiologist opens it: the application logged in to the server, its main frame
// shown (offscreen), the study's row double-clicked in the patient list. first_image_ms: until
// the image frame's view has painted the first image (read from the window's painted pixels).
// The iteration's time: until all four have been painted; the series window shows one image at
// a time, so each further image, once it has arrived and been read, is stepped to with the
// mouse wheel over the cell and counts when painted. Before each iteration, untimed: Close All
// and the Utilities menu's deletion of every cached image. The series is four copies of a
// real-sized CT slice written under new UIDs with dcmodify. Beside it, curl_ms: one curl
// process sending the image requests the viewer sent in that iteration (read from the server's
// request log) to the same server, one after another on one connection.

#include "bench/ArchiveHoldings.h"
#include "bench/BenchSupport.h"
#include "bench/LoopbackServers.h"
#include "bench/ViewerSession.h"

#include "model/ASeries.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSeriesStudyUID = "1.2.826.0.1.3680043.9.7777.57.2";
constexpr std::size_t kSeriesImages = 4;
// The archive's web command of an image.
constexpr int kImageCommand = 897;

// The image frame's first series window, or null.
AWindow* FirstSeriesWindow(CImageFrame& images)
{
    const Allscreens* tree = images.GetTree();
    if (tree == nullptr)
        return nullptr;
    for (const auto& screen : tree->screens)
        for (const auto& viewer : screen->viewers)
            for (const auto& window : viewer->windows)
                if (window != nullptr && window->series != nullptr && !window->cells.empty())
                    return window.get();
    return nullptr;
}

// After the first image is drawn, the rest of the series as the radiologist sees it: the cell
// shows one image at a time, so once an image has arrived and been read the mouse wheel over
// the cell steps to it, and the step ends when the view has painted it. The seconds from the
// double click (`start`) to the paint of the last image, or -1.
double StepThroughTheSeries(vqbench::ViewerSession& session, vqbench::SessionClock::time_point start)
{
    CImageFrame* images = session.frame->GetImageFrame();
    QWidget* view = images != nullptr ? images->GetView() : nullptr;
    AWindow* window = images != nullptr ? FirstSeriesWindow(*images) : nullptr;
    if (view == nullptr || window == nullptr)
        return -1;
    const auto deadline = start + std::chrono::seconds(60);
    double seconds = -1;
    QImage before;
    for (int next = 1; next < static_cast<int>(kSeriesImages); ++next) {
        const auto arrived = [&] {
            return static_cast<int>(window->series->images.size()) > next &&
                   window->series->images[static_cast<std::size_t>(next)]->IsMetaInfoLoaded();
        };
        while (!arrived() && vqbench::SessionClock::now() < deadline)
            vqbench::SessionRunEvents();
        if (!arrived())
            return -1;
        vqbench::PaintWatch watch(view);
        watch.Arm();
        const std::vector<QRect> centres = vqbench::ImageCentres(*images);
        if (centres.empty())
            return -1;
        const QPointF at(centres.front().center());
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        bool shown = false;
        while (!shown && vqbench::SessionClock::now() < deadline) {
            vqbench::SessionRunEvents();
            if (!watch.Painted())
                continue;
            seconds = std::chrono::duration<double>(watch.PaintEnd(vqbench::SessionClock::now()) - start).count();
            watch.Arm();
            const std::vector<QRect> now = vqbench::ImageCentres(*images);
            const QImage painted = vqbench::PaintedPixels(view);
            shown = window->firstVisible == next && !now.empty() && vqbench::ShowsAnImage(painted, now.front());
            if (shown)
                before = painted;
        }
        if (!shown)
            return -1;
    }
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        before.save(QString::fromStdString(std::string(keep) + "/bench-open-series-last.png"));
    return seconds;
}

// The series: four copies of the test data's real-sized CT slice, written with dcmodify as
// bench/ArchiveHoldings.h writes its holdings (new instance UIDs, one patient, study and
// series), numbered 1 to 4; the folder, or empty when dcmodify failed.
fs::path MakeSeries(const fs::path& folder)
{
    fs::create_directories(folder);
    for (std::size_t i = 0; i < kSeriesImages; ++i) {
        const fs::path file = folder / ("img" + std::to_string(i) + ".dcm");
        fs::copy_file(vqbench::TestDataMore() / "693_UNCR.dcm", file, fs::copy_options::overwrite_existing);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        if (!vqbench::RunTool("dcmodify",
                              {"-nb", "-gin", "-i", "(0010,0020)=BENCHSERIES", "-i", "(0010,0010)=Bench^Series", "-i",
                               std::string("(0020,000D)=") + kSeriesStudyUID, "-i",
                               std::string("(0020,000E)=") + kSeriesStudyUID + ".1", "-i",
                               "(0020,0013)=" + std::to_string(i + 1), file.string()}))
            return {};
    }
    return folder;
}

struct SeriesStudy {
    std::unique_ptr<vqbench::ViewerSession> session;
    std::string problem;

    SeriesStudy()
    {
        const fs::path holdings = MakeSeries(vqbench::ScratchFolder("frames_open_series_loopback") / "holdings");
        if (holdings.empty()) {
            problem = "dcmodify could not make the series";
            return;
        }
        // The images come as the files themselves, as the archive holds them.
        session = std::make_unique<vqbench::ViewerSession>(holdings, "[COMPRESSION]\nDefault=dicom\n");
        if (!session->ready) {
            problem = "the log-in or the frame failed";
            return;
        }
        if (!session->SearchAll(1)) {
            problem = "the patient list did not fill";
            return;
        }
        // One untimed open, so that the first iteration is not the program's first.
        const vqbench::PaintTimes times = session->OpenAndTimePaints(kSeriesStudyUID, 1, "bench-open-series.png");
        if (times.first < 0 || StepThroughTheSeries(*session, times.start) < 0) {
            problem = "the series' four images were not drawn";
            return;
        }
        if (!session->CloseAll() || !session->ClearCache())
            problem = "Close All or the cache deletion did not end";
    }
};

std::unique_ptr<SeriesStudy> gSeriesStudy;

// One curl process sending the request bodies to the server one after another (--next), or a
// negative time when it failed.
double CurlSeconds(const vqserver::ArchiveTestServer& server, const std::vector<std::string>& bodies)
{
    const fs::path folder = vqbench::ScratchFolder("frames_open_series_loopback");
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const fs::path body = folder / ("body" + std::to_string(i) + ".txt");
        std::ofstream(body, std::ios::binary) << bodies[i];
        if (i > 0)
            arguments.push_back("--next");
        for (const std::string& argument :
             {std::string("-s"), std::string("-o"), (folder / ("curl" + std::to_string(i) + ".bin")).string(),
              std::string("-A"), std::string("VostQuil"), std::string("-u"), std::string("demo:demo"),
              std::string("-H"), std::string("Content-Type: application/binary"), std::string("--data-binary"),
              "@" + body.string(), server.Url()})
            arguments.push_back(argument);
    }
    const auto start = vqbench::SessionClock::now();
    if (!vqbench::RunProgram("curl", arguments))
        return -1;
    return std::chrono::duration<double>(vqbench::SessionClock::now() - start).count();
}

void BM_OpenSeriesFromLoopback(benchmark::State& state)
{
    if (gSeriesStudy == nullptr)
        gSeriesStudy = std::make_unique<SeriesStudy>();
    if (!gSeriesStudy->problem.empty()) {
        state.SkipWithError(gSeriesStudy->problem.c_str());
        return;
    }
    vqbench::ViewerSession& session = *gSeriesStudy->session;
    double firstSeconds = 0;
    double curlSeconds = 0;
    std::size_t requests = 0;
    for (auto _ : state) {
        const std::size_t logged = session.server->RequestLog().size();
        const vqbench::PaintTimes times = session.OpenAndTimePaints(kSeriesStudyUID, 1, "bench-open-series.png");
        const double all = times.first < 0 ? -1 : StepThroughTheSeries(session, times.start);
        if (all < 0) {
            state.SkipWithError("the series' four images were not drawn");
            break;
        }
        state.SetIterationTime(all);
        firstSeconds += times.first;
        state.PauseTiming();
        std::vector<std::string> bodies;
        const std::vector<vqserver::LogEntry> log = session.server->RequestLog();
        for (std::size_t i = logged; i < log.size(); ++i)
            if (log[i].command == kImageCommand)
                bodies.push_back(log[i].body);
        requests = bodies.size();
        const double curl = bodies.empty() ? -1 : CurlSeconds(*session.server, bodies);
        const bool cleared = session.CloseAll() && session.ClearCache();
        state.ResumeTiming();
        if (curl < 0) {
            state.SkipWithError("the image requests could not be sent again with curl");
            break;
        }
        curlSeconds += curl;
        if (!cleared) {
            state.SkipWithError("Close All or the cache deletion did not end");
            break;
        }
    }
    const double iterations = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["first_image_ms"] = firstSeconds * 1000.0 / iterations;
    state.counters["curl_ms"] = curlSeconds * 1000.0 / iterations;
    // The image requests the viewer sent for the four images (curl sends the same).
    state.counters["image_requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_OpenSeriesFromLoopback)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int result = vqbench::RunBenchmarks(argc, argv, "frames_open_series_loopback");
    gSeriesStudy.reset();
    return result;
}
