// Preparing request texts: 10 000 study-list queries and 10 000 image requests per run,
// reported per item.

#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times CDownloadManager::PrepareRequest on ready-made items. A builder fills the list before the
// timed loop starts, and Prepare then runs that same list through on each pass. The benchmark
// argument picks the HTTP verb, so both kinds of item are measured as POST and as GET.
constexpr int kItems = 10000;

// The values vary with the index, so item 12 asks for ID12* as user2. The description holds
// spaces, & and #, which have a special meaning in a URL.
std::vector<std::unique_ptr<CDownloadItem>> StudyListItems()
{
    std::vector<std::unique_ptr<CDownloadItem>> items;
    for (int i = 0; i < kItems; ++i) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        item->MaximumResults = "100";
        item->PatientNameLike = "DOE*";
        item->PatientIDLike = "ID" + std::to_string(i) + "*";
        item->StudyModality = "CT";
        item->StudyDate = "20240101-20241231";
        item->StudyDescription = "Chest & abdomen #" + std::to_string(i);
        item->UserTypeForMyPatients = 1;
        item->UserKey = "user" + std::to_string(i % 10);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::unique_ptr<CDownloadItem>> ImageItems()
{
    std::vector<std::unique_ptr<CDownloadItem>> items;
    for (int i = 0; i < kItems; ++i) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
        // A hundred images share one patient: item 250 belongs to PAT=2.
        item->PatientID = "PAT=" + std::to_string(i / 100);
        item->ImageSopUID = "1.2.840.113619.2.55.3." + std::to_string(i);
        item->ImageFilename = "studies/1.2.840/series 3/" + std::to_string(i) + ".dcm";
        item->ImageType = "dcm";
        item->ImageQuality = "100";
        items.push_back(std::move(item));
    }
    return items;
}

void Prepare(benchmark::State& state, std::vector<std::unique_ptr<CDownloadItem>> items)
{
    const std::string verb = state.range(0) != 0 ? "GET" : "POST";
    for (auto _ : state) {
        // The vector keeps ownership, so every pass prepares the same objects. DoNotOptimize stops
        // the compiler from dropping the unused result.
        for (auto& item : items)
            benchmark::DoNotOptimize(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, *item, verb));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    // A rate with kInvert gives seconds per item: 50 000 items in 0.1 s show as 2 microseconds.
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * kItems),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PrepareStudyLists(benchmark::State& state)
{
    Prepare(state, StudyListItems());
}

void BM_PrepareImages(benchmark::State& state)
{
    Prepare(state, ImageItems());
}

}  // namespace

BENCHMARK(BM_PrepareStudyLists)->ArgName("get")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareImages)->ArgName("get")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
