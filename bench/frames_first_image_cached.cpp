// A study the cache holds, opened as a radiologist opens it: the application logged in to the
// archive test server on loopback, its main frame shown (offscreen), the study's row
// double-clicked in the patient list, timed until the image frame's first cell has painted the
// image (read from the window's painted pixels). Close All follows each iteration, untimed.
// The study is one real-sized CT slice (512 x 512, 16 bits) of the test data, given its own
// patient and study with dcmodify, downloaded once before the timing. Target: a median of at
// most 100 ms. Beside it, dcmj2pnm_ms: the dcmj2pnm program run on the cached file (the whole
// process, to a PGM), the time a toolkit's own tool takes to read and draw the same file.

#include "bench/ArchiveHoldings.h"
#include "bench/BenchSupport.h"
#include "bench/ViewerSession.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCachedStudyUID = "1.2.826.0.1.3680043.9.7777.57.1";

struct CachedStudy {
    fs::path holdings;
    std::unique_ptr<vqbench::ViewerSession> session;
    fs::path cachedFile;
    double dcmj2pnmMs = 0;
    std::string problem;

    CachedStudy()
    {
        holdings = vqbench::ScratchFolder("frames_first_image_cached") / "holdings";
        fs::create_directories(holdings);
        const fs::path file = holdings / "ct.dcm";
        fs::copy_file(vqbench::TestDataMore() / "693_UNCR.dcm", file, fs::copy_options::overwrite_existing);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        if (!vqbench::RunTool("dcmodify",
                              {"-nb", "-gin", "-i", "(0010,0020)=BENCHCACHED", "-i", "(0010,0010)=Bench^Cached", "-i",
                               std::string("(0020,000D)=") + kCachedStudyUID, "-i",
                               std::string("(0020,000E)=") + kCachedStudyUID + ".1", file.string()})) {
            problem = "dcmodify could not make the study";
            return;
        }
        // The image comes as the file itself, as the archive holds it.
        session = std::make_unique<vqbench::ViewerSession>(holdings, "[COMPRESSION]\nDefault=dicom\n");
        if (!session->ready) {
            problem = "the log-in or the frame failed";
            return;
        }
        if (!session->SearchAll(1)) {
            problem = "the patient list did not fill";
            return;
        }
        // Downloaded once: the study is then in the cache.
        if (session->OpenAndTimePaints(kCachedStudyUID, 1, "bench-first-image-downloaded.png").all < 0) {
            problem = "the study's image was not drawn after its download";
            return;
        }
        if (!session->CloseAll()) {
            problem = "Close All left the study open";
            return;
        }
        const fs::path images = session->SpoolRoot() / "DICOMImages";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(images, error); !error && it != fs::end(it);
             it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".dcm")
                cachedFile = it->path();
        if (cachedFile.empty()) {
            problem = "the cache folder holds no image";
            return;
        }
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const auto start = vqbench::SessionClock::now();
            if (!vqbench::RunTool("dcmj2pnm",
                                  {"--write-8-bit-pnm", cachedFile.string(),
                                   (vqbench::ScratchFolder("frames_first_image_cached") / "ref.pgm").string()}))
                break;
            runs.push_back(std::chrono::duration<double, std::milli>(vqbench::SessionClock::now() - start).count());
        }
        if (!runs.empty()) {
            std::sort(runs.begin(), runs.end());
            dcmj2pnmMs = runs[runs.size() / 2];
        }
    }
};

std::unique_ptr<CachedStudy> gCachedStudy;

void BM_FirstImageFromTheCache(benchmark::State& state)
{
    if (gCachedStudy == nullptr)
        gCachedStudy = std::make_unique<CachedStudy>();
    CachedStudy& setup = *gCachedStudy;
    if (!setup.problem.empty()) {
        state.SkipWithError(setup.problem.c_str());
        return;
    }
    vqbench::ViewerSession& session = *setup.session;
    const std::size_t logged = session.server->RequestLog().size();
    for (auto _ : state) {
        const double seconds = session.OpenAndTimePaints(kCachedStudyUID, 1, "bench-first-image-cached.png").first;
        if (seconds < 0) {
            state.SkipWithError("the cached study's image was not painted");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        const bool closed = session.CloseAll();
        state.ResumeTiming();
        if (!closed) {
            state.SkipWithError("Close All left the study open");
            break;
        }
    }
    state.counters["dcmj2pnm_ms"] = setup.dcmj2pnmMs;
    // The images came from the cache: the archive was asked for no image meanwhile.
    std::size_t imageRequests = 0;
    const std::vector<vqserver::LogEntry> log = session.server->RequestLog();
    for (std::size_t i = logged; i < log.size(); ++i)
        imageRequests += log[i].command == 897 ? 1 : 0;
    state.counters["image_requests"] = static_cast<double>(imageRequests);
}
BENCHMARK(BM_FirstImageFromTheCache)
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
    const int result = vqbench::RunBenchmarks(argc, argv, "frames_first_image_cached");
    gCachedStudy.reset();
    return result;
}
