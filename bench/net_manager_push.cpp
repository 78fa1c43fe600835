// Images per second from NetManager::Push to the last completion for 500 real DICOM files
// (test-data images written here under new UIDs with dcmodify, 50 to a series), one and ten
// images per request, by plain HTTP and by HTTPS against the archive test server; against it a
// loop of curl processes sending the same request bodies (taken from the archive's request
// log) to the same server, one after another, as the one image thread of a web server does.
// Reported: the manager's and curl's images per second, their ratio, and the time from the
// first push to the first completion.

#include "bench/ArchiveHoldings.h"
#include "bench/BenchSupport.h"
#include "cache/CacheTableDefs.h"
#include "config/DataFromINI.h"
#include "foundation/SQLiteCommand.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/UtilitiesFiles.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"
#include "net/NetManager.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/server/ArchiveTestServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A brief run sends one series.
const int kImages = vqbench::Brief() ? 50 : 500;
// Divides both possible image counts evenly: 50 images make one series and 500 make ten.
constexpr int kSeriesSize = 50;

// State shared by all the cases: the generated files, one plain and one TLS server over them, and
// the global tables the manager needs. It's built once, on the first Get, and ok stays false if a
// step returned early, which PushImages checks before touching the servers.
struct Setup {
    fs::path folder = vqbench::ScratchFolder("net_manager_push");
    fs::path holdings;
    std::unique_ptr<vqserver::ArchiveTestServer> plain;
    std::unique_ptr<vqserver::ArchiveTestServer> tls;
    bool ok = false;

    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }

private:
    Setup()
    {
        // An empty path means the files couldn't be made; the constructor then stops before any
        // server is started.
        holdings = vqbench::MakeHoldings(
            folder / "holdings", {"BENCHPUSH", "Bench^Push", "1.2.826.0.1.3680043.9.7777.1", kImages, kSeriesSize});
        if (holdings.empty())
            return;
        // Both servers offer the same files, so the plain and TLS cases differ in transport only.
        // Each has its own certificate folder.
        for (bool secure : {false, true}) {
            vqserver::ServerOptions options;
            options.dataFolder = holdings;
            options.tls = secure;
            options.certificateFolder = folder / (secure ? "certs" : "plaincerts");
            auto server = std::make_unique<vqserver::ArchiveTestServer>(options);
            server->AddUser(vqserver::Account("demo", "demo"));
            if (!server->Start())
                return;
            (secure ? tls : plain) = std::move(server);
        }
        // Creates the settings object that the following lines fill through gDataFromINI, so it
        // has to come first.
        CreateDataFromINI();
        gDataFromINI->RequestTimeout = 30;
        gDataFromINI->UseUserContext = false;
        // Read from the TLS server, which is why both servers are started before the settings are
        // filled. It names the test authority for the manager, as --cacert does for curl.
        gDataFromINI->TrustedCertificatesFile = tls->CaFile().string();
        // One thread keeps the comparison even, as the curl loop also sends its requests one at a
        // time.
        gDataFromINI->ThreadsNum = 1;
        SQLiteProvider::CreateInstance((folder / "cache.dat").string(), (folder / "users.dat").string(), true);
        InitMonitorCounters(1);
        InitStudyDownloadedStates();
        // Set last, so a true value means that every step above was reached.
        ok = true;
    }
};

// Stands in for the window that asked for the images: each finished image is announced to it by a
// message, and the benchmark loop pumps those messages and watches the count.
class Requester : public platform::MessageWindow {
public:
    Requester()
    {
        message = platform::RegisterMessage("RWM_BENCH_IMAGE_DONE");
        // The handler captures this, so the object must stay in place while messages can still
        // arrive.
        OnMessage(message, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            // The post-increment lets only the first message, which sees zero, record the time.
            if (done++ == 0)
                first = Clock::now();
            return 0;
        });
    }
    platform::UINT message = 0;
    int done = 0;
    // Meaningful only once done is above zero; PushImages reads it after the full count has been
    // reached.
    Clock::time_point first;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs one case: starts the manager for the chosen server, pushes every image and waits for the
// last completion, then replays the logged requests with curl. The order matters, because the curl
// half has nothing to send until the manager's requests are in the log.
void PushImages(benchmark::State& state, bool secure, int perRequest)
{
    Setup& setup = Setup::Get();
    if (!setup.ok) {
        state.SkipWithError("no holdings or no archive server");
        return;
    }
    vqserver::ArchiveTestServer& server = secure ? *setup.tls : *setup.plain;
    const fs::path images = setup.folder / "images";
    const std::string spool = (setup.folder / "spool").string();
    ServerInfo record;
    record.type = SERVER_TYPE_HTTP;
    record.nickname = "Bench";
    record.host = "127.0.0.1";
    record.port = server.Port();
    record.servicePath = server.ServletPath();
    record.useHttps = secure;
    // Sets how many images the manager may put in one request, the setting that separates the
    // single cases from the chain10 ones.
    record.multipleImageDownload = perRequest;
    fs::remove_all(images);
    // Init is tried only if CreateInstance succeeded. The cache path is the same file that Setup
    // gave to SQLiteProvider.
    if (!NetManager::CreateInstance(spool, images.string(), (setup.folder / "cache.dat").string(), "", 1) ||
        !NetManager::Init(&record, "demo", "demo")) {
        state.SkipWithError("the network services did not start");
        return;
    }
    // The holdings are made as one study, so the first one contains all the images.
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    const std::string url = server.Url();
    double managerRate = 0;
    double curlRate = 0;
    double firstMs = 0;
    for (auto _ : state) {
        // Images from an earlier run are removed so that each run has to write them again.
        fs::remove_all(images);
        // Leaves only this iteration's requests in the log, which is what curl replays below.
        server.ClearLog();
        // A new object for each iteration starts the count at zero again.
        Requester requester;
        // Taken before the first item is built, so the manager's rate includes the cost of
        // creating and pushing the items.
        const auto start = Clock::now();
        for (const vqserver::CatalogueSeries& series : study.series)
            for (const vqserver::CatalogueObject& object : series.objects) {
                auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
                item->ServerNickname = "Bench";
                item->PatientID = study.patientID;
                item->StudyUID = study.studyUID;
                item->SeriesUID = series.seriesUID;
                item->ImageSopUID = object.sopInstanceUID;
                item->ImageFilename = object.objectName;
                item->ImageType = "dcm";
                item->ImageQuality = "High";
                // Directs the completion notice for this image to the requester's window and
                // message; without it the count below would never rise.
                item->Requesters.front() = DownloadNotifyRecord(requester.Handle(), requester.message, 0);
                NetManager::Push("Bench", std::move(item), 0, false);
            }
        // Bounds the wait, so a lost image ends the case with an error after five minutes and
        // doesn't hang the run.
        const auto deadline = start + 300s;
        while (requester.done < kImages && Clock::now() < deadline) {
            // Sleeps only when no message was waiting, so a burst of completions is drained
            // without pauses and an idle wait doesn't occupy a core.
            if (platform::ProcessPostedMessages() == 0)
                std::this_thread::sleep_for(200us);
        }
        const auto end = Clock::now();
        if (requester.done < kImages) {
            state.SkipWithError("not every image arrived");
            // Leaves by break and not by return, so that the manager is still released after the
            // loop.
            break;
        }
        managerRate = kImages / Seconds(end - start);
        firstMs = Seconds(requester.first - start) * 1000.0;

        // The same requests, one curl process each, one after another.
        state.PauseTiming();
        // Bodies are saved to files before curl starts, since curl's requests go to the same
        // server. The paused timer affects only the benchmark's own time; the reported rates use
        // separate clock readings.
        std::vector<fs::path> bodies;
        int n = 0;
        for (const vqserver::LogEntry& entry : server.RequestLog()) {
            const fs::path body = setup.folder / ("body" + std::to_string(n++) + ".txt");
            std::ofstream(body, std::ios::binary) << entry.body;
            bodies.push_back(body);
        }
        state.ResumeTiming();
        const auto curlStart = Clock::now();
        for (const fs::path& body : bodies) {
            // The --data-binary option sends the file byte for byte, whereas plain --data would
            // strip the line breaks that separate the request's keys. Each answer overwrites the
            // same output file.
            std::vector<std::string> arguments{"-s",
                                               "-o",
                                               (setup.folder / "curl.bin").string(),
                                               "-A",
                                               "VostQuil",
                                               "-u",
                                               "demo:demo",
                                               "-H",
                                               "Content-Type: application/binary",
                                               "--data-binary",
                                               "@" + body.string()};
            if (secure) {
                arguments.push_back("--cacert");
                arguments.push_back(server.CaFile().string());
            }
            arguments.push_back(url);
            // Each call starts a new process, so curl's time includes process start and a new
            // connection for every request.
            if (!vqbench::RunTool("curl", arguments)) {
                state.SkipWithError("curl failed");
                break;
            }
        }
        // Divides images, not requests, by the time. If ten images share each request, 500 images
        // need only 50 curl runs, yet the rate still counts 500.
        curlRate = kImages / Seconds(Clock::now() - curlStart);
    }
    // Released at the end of each case, because the next one creates the manager again with
    // another server or chain length.
    NetManager::FreeInstance();
    state.counters["images_per_s"] = managerRate;
    state.counters["curl_images_per_s"] = curlRate;
    // The rate is still zero when the wait for the images failed, and the test avoids dividing by
    // it.
    state.counters["ratio"] = curlRate > 0 ? managerRate / curlRate : 0;
    state.counters["first_completion_ms"] = firstMs;
}

}  // namespace

// The arguments are secure and perRequest. A single iteration is enough because it already covers
// the whole set of images.
BENCHMARK_CAPTURE(PushImages, single_plain, false, 1)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(3))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PushImages, single_tls, true, 1)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(3))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PushImages, chain10_plain, false, 10)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(3))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PushImages, chain10_tls, true, 10)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(3))
    ->Unit(benchmark::kMillisecond);

// Written out in place of BENCHMARK_MAIN so that the cache process thread can be released once,
// after all the cases have run. Unknown arguments end the program before Setup has made any files
// or servers.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NetManager::FreeInstanceCacheProcessThread();
    return 0;
}
