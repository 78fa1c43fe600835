// The network queue window's refresh: one round of the page's timer (rows of every thread
// collected, sorted, matched with the progress records and put into the list, the statistics
// and the buttons) over a download thread with 10 000 queued images of 200 series and a thread
// whose error list holds 50 failed chains (made for real: their server refuses connections).
// Target: under 10 ms.

#include "bench/BenchSupport.h"
#include "cache/DownloadCodes.h"
#include "bench/ImageRequests.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/NetworkQueuePage.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using vqbench::ImageRequest;

void BM_QueueWindowRefresh(benchmark::State& state)
{
    InitMonitorCounters(1);
    InitStudyDownloadedStates();
    {
        CDownloadThread queued(THREAD_TYPE_IMAGE_REGULAR);
        queued.CreateLocks();
        // 10 000 images: 20 studies of 10 series of 50 images.
        for (int study = 0; study < 20; ++study)
            for (int series = 0; series < 10; ++series)
                for (int image = 0; image < 50; ++image)
                    queued.Push(ImageRequest(study, series, image), 0, false);

        // 50 chains of 2 images of other series, failed against a port nobody listens on.
        CDownloadThread failing(THREAD_TYPE_IMAGE_REGULAR);
        failing.m_strHost = "127.0.0.1";
        failing.m_nPort = 9;
        failing.m_strServerNickname = "archive";
        failing.m_strServletPath = "/servlet";
        failing.m_strImageDirectory = (vqbench::ScratchFolder("net_queue_window") / "images").string();
        failing.m_strTempFolder = (vqbench::ScratchFolder("net_queue_window") / "tmp").string();
        failing.m_nImagesPerRequest = 2;
        failing.CreateLocks();
        for (int series = 0; series < 50; ++series)
            for (int image = 0; image < 2; ++image)
                failing.Push(ImageRequest(100, series, image), 0, false);
        failing.Start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (failing.GetErrorListCount() < 50 && std::chrono::steady_clock::now() < end) {
            platform::ProcessPostedMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (failing.GetErrorListCount() != 50)
            state.SkipWithError("the failed chains did not reach the error list");

        CNetworkQueueDlg page(kNetworkQueueDownloadCaption, platform::WindowHandle::Null,
                              [&](LoadStatusItemList& errors, LoadStatusItemList& status) {
                                  failing.GetErrorQueueItemList(&errors);
                                  queued.GetLoadStatusItemList(&status);
                              });
        page.OnInitDialog();
        if (page.Model().rowCount() != 250)
            state.SkipWithError("expected 250 rows");
        int round = 0;
        for (auto _ : state) {
            // Every round one series shows one more finished image, so some rows change.
            const LoadStatusItem* row = page.Model().Row(50 + round % 200);
            page.AddFinishedImages(row->seriesUID, row->serverNickname, row->facilityKey, 1);
            page.OnTimer(kNetworkQueueTimerId);
            ++round;
        }
        page.OnDestroy();
        failing.Stop();
        failing.Join(std::chrono::seconds(10));
        failing.PopAllErrorItems();
        queued.PopAll();
    }
    platform::DrainPostedMessages();
    FreeStudyDownloadedStates();
    FreeMonitorCounters();
}

}  // namespace

BENCHMARK(BM_QueueWindowRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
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
