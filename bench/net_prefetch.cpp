// The study prefetch against pushing the same image chains straight through NetManager::Push:
// one study of 500 real DICOM files (test-data images written here under new UIDs with
// dcmodify, ten series of 50) on the archive test server by plain HTTP, ten images a request.
// Each round fetches the study both ways into an empty cache folder tree: the prefetch with a
// window that plays the frame (it passes the series list back and counts the image
// completions), and the direct way, one chain per series made as the prefetch makes them.
// "whole" times everything the prefetch does for the study (its series list and ten
// thumbnails besides the images); "images" has the thumbnails in the cache already, so both
// ways fetch the same images. Each round runs both, taking turns at going first, after one
// untimed pass of each. Reported: the prefetch's time as the iteration time, both times and
// their ratio (prefetch / push).

#include "bench/ArchiveHoldings.h"
#include "bench/BenchSupport.h"
#include "cache/GlobbItem.h"
#include "config/DataFromINI.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/UtilitiesFiles.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"
#include "net/NetManager.h"
#include "net/StudyPrefetch.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/server/ArchiveTestServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// A brief run fetches one series.
const int kImages = vqbench::Brief() ? 50 : 500;
constexpr int kSeriesSize = 50;
constexpr const char* kPatient = "BENCHPREFETCH";

// The frame's part: series lists go back to the prefetch, image completions are counted.
class Frame : public platform::MessageWindow {
public:
    Frame()
    {
        OnMessage(RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG(), [this](platform::WPARAM w, platform::LPARAM l) {
            if (prefetch == nullptr) {
                platform::TakePayload<BatchLoadingStep>(l);
                return platform::LRESULT{1};
            }
            return prefetch->PassSeriesListBack(w, l);
        });
        OnMessage(RWM_UPDATE_DICOM_FILES_MSG(), [this](platform::WPARAM, platform::LPARAM l) {
            platform::TakePayload<CGlobbItem>(l);
            ++done;
            return platform::LRESULT{0};
        });
        OnMessage(done_, [this](platform::WPARAM, platform::LPARAM) {
            ++done;
            return platform::LRESULT{0};
        });
    }
    ~Frame() override { DestroyHandle(); }

    platform::UINT DirectMessage() const { return done_; }

    CBatchLoading* prefetch = nullptr;
    int done = 0;

private:
    platform::UINT done_ = platform::RegisterMessage("RWM_BENCH_PREFETCH_DIRECT_DONE");
};

struct Setup {
    fs::path folder = vqbench::ScratchFolder("net_prefetch");
    fs::path images = folder / "images";
    std::unique_ptr<vqserver::ArchiveTestServer> server;
    bool ok = false;

    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }

private:
    Setup()
    {
        const fs::path holdings = vqbench::MakeHoldings(
            folder / "holdings", {kPatient, "Bench^Prefetch", "1.2.826.0.1.3680043.9.7777.2", kImages, kSeriesSize});
        if (holdings.empty())
            return;
        vqserver::ServerOptions options;
        options.dataFolder = holdings;
        server = std::make_unique<vqserver::ArchiveTestServer>(options);
        server->AddUser(vqserver::Account("demo", "demo"));
        if (!server->Start())
            return;
        CreateDataFromINI();
        gDataFromINI->RequestTimeout = 30;
        gDataFromINI->UseUserContext = false;
        gDataFromINI->ThreadsNum = 1;
        gDataFromINI->ImageTransferFormat = 0;
        gDataFromINI->LossyQuality = 0;
        SQLiteProvider::CreateInstance((folder / "cache.dat").string(), (folder / "users.dat").string(), true);
        InitMonitorCounters(1);
        InitStudyDownloadedStates();
        ServerInfo record;
        record.type = SERVER_TYPE_HTTP;
        record.nickname = "Bench";
        record.host = "127.0.0.1";
        record.port = server->Port();
        record.servicePath = server->ServletPath();
        record.multipleImageDownload = 10;
        if (!NetManager::CreateInstance((folder / "spool").string(), images.string(), (folder / "cache.dat").string(),
                                        "", 1) ||
            !NetManager::Init(&record, "demo", "demo"))
            return;
        ok = ListStudy();
    }

    // The study's row in the monitor's study list, once.
    bool ListStudy()
    {
        Frame window;
        const platform::UINT listed = RWM_LOAD_PATIENT_LIST_MSG();
        bool done = false;
        window.OnMessage(listed, [&](platform::WPARAM, platform::LPARAM) {
            done = true;
            return platform::LRESULT{0};
        });
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        item->ServerNickname = "Bench";
        item->PatientID = kPatient;
        item->Requesters.front() = DownloadNotifyRecord(window.Handle(), listed, 1, 0);
        if (NetManager::Push("Bench", std::move(item), 0, false) != 0)
            return false;
        const auto deadline = Clock::now() + 60s;
        while (!done && Clock::now() < deadline) {
            if (platform::ProcessPostedMessages() == 0)
                std::this_thread::sleep_for(1ms);
        }
        return done;
    }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool WaitForImages(Frame& frame)
{
    const auto deadline = Clock::now() + 300s;
    while (frame.done < kImages && Clock::now() < deadline) {
        if (platform::ProcessPostedMessages() == 0)
            std::this_thread::sleep_for(100us);
    }
    return frame.done >= kImages;
}

// The cache folder as a round starts: empty, or with the series' thumbnails in it.
std::string ResetCache(const Setup& setup, const vqserver::CatalogueStudy& study, bool thumbnails)
{
    fs::remove_all(setup.images);
    std::string folder;
    CUtilities::GetCacheFolderChecked(setup.images.string(), CObjID("Bench", CFacility(), kPatient), folder);
    fs::create_directories(folder);
    if (thumbnails)
        for (const vqserver::CatalogueSeries& series : study.series)
            std::ofstream(fs::path(folder) / (series.seriesUID + ".jpg")) << "jpg";
    return folder;
}

// Seconds from handing the batch to the prefetch to the last image completion; negative on failure.
double FetchByPrefetch(const Setup& setup, const vqserver::CatalogueStudy& study, bool thumbnails)
{
    ResetCache(setup, study, thumbnails);
    auto list = std::make_unique<GLOBAFile>();
    list->LoadFromDB(0, 0, CObjID(), CObjID(), false, true);
    Frame frame;
    BatchLoadingOwner owner;
    owner.window = frame.Handle();
    owner.imageDirectory = setup.images.string();
    CBatchLoading prefetch(owner, false);
    frame.prefetch = &prefetch;
    prefetch.Start();
    const auto start = Clock::now();
    prefetch.PushBatch(std::move(list));
    const bool ok = WaitForImages(frame);
    const double seconds = Seconds(Clock::now() - start);
    prefetch.Stop();
    frame.prefetch = nullptr;
    while (NetManager::HasQueuedItems(false))
        std::this_thread::sleep_for(1ms);
    return ok ? seconds : -1;
}

// The same: one chain per series made as the prefetch makes them, pushed straight.
double FetchByPush(const Setup& setup, const vqserver::CatalogueStudy& study, bool thumbnails)
{
    const std::string folder = ResetCache(setup, study, thumbnails);
    Frame frame;
    std::vector<std::unique_ptr<CDownloadItem>> chains;
    for (const vqserver::CatalogueSeries& series : study.series) {
        std::unique_ptr<CDownloadItem> head;
        CDownloadItem* tail = nullptr;
        for (const vqserver::CatalogueObject& object : series.objects) {
            auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
            item->ServerNickname = "Bench";
            item->PatientID = kPatient;
            item->StudyUID = study.studyUID;
            item->SeriesUID = series.seriesUID;
            item->ImageSopUID = object.sopInstanceUID;
            item->ImageFilename = object.objectName;
            item->LocalFileName = folder + "/" + fs::path(object.objectName).filename().string();
            item->ImageType = "dcm";
            item->ImageQuality = "High";
            item->QueueErrorsOnly = true;
            item->Requesters.front() = DownloadNotifyRecord(frame.Handle(), frame.DirectMessage(), 1);
            CDownloadItem* raw = item.get();
            if (tail == nullptr)
                head = std::move(item);
            else
                tail->SetNext(std::move(item));
            tail = raw;
        }
        chains.push_back(std::move(head));
    }
    const auto start = Clock::now();
    for (auto& chain : chains)
        NetManager::Push("Bench", std::move(chain), 0, false);
    const bool ok = WaitForImages(frame);
    const double seconds = Seconds(Clock::now() - start);
    while (NetManager::HasQueuedItems(false))
        std::this_thread::sleep_for(1ms);
    return ok ? seconds : -1;
}

void Prefetch(benchmark::State& state, bool thumbnails)
{
    Setup& setup = Setup::Get();
    if (!setup.ok) {
        state.SkipWithError("no holdings, no archive server or no study list");
        return;
    }
    const vqserver::CatalogueStudy& study = setup.server->Holdings().Studies().front();
    // One untimed pass each, so that neither way pays for a cold start.
    static bool warmed = false;
    if (!warmed && !vqbench::Brief()) {
        FetchByPush(setup, study, thumbnails);
        FetchByPrefetch(setup, study, thumbnails);
        warmed = true;
    }
    static int round = 0;
    double prefetchSeconds = 0;
    double pushSeconds = 0;
    for (auto _ : state) {
        // The two ways take turns at going first.
        const bool prefetchFirst = round++ % 2 == 0;
        const double first =
            prefetchFirst ? FetchByPrefetch(setup, study, thumbnails) : FetchByPush(setup, study, thumbnails);
        const double second =
            prefetchFirst ? FetchByPush(setup, study, thumbnails) : FetchByPrefetch(setup, study, thumbnails);
        if (first < 0 || second < 0) {
            state.SkipWithError("not every image arrived");
            return;
        }
        prefetchSeconds = prefetchFirst ? first : second;
        pushSeconds = prefetchFirst ? second : first;
        state.SetIterationTime(prefetchSeconds);
    }
    state.counters["prefetch_ms"] = prefetchSeconds * 1000.0;
    state.counters["push_ms"] = pushSeconds * 1000.0;
    state.counters["ratio"] = pushSeconds > 0 ? prefetchSeconds / pushSeconds : 0;
}

}  // namespace

BENCHMARK_CAPTURE(Prefetch, images, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Prefetch, whole, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NetManager::FreeInstance();
    NetManager::FreeInstanceCacheProcessThread();
    return 0;
}
