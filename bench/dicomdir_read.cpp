// Reading a DICOMDIR of 20 000 image records (2 000 series), made once with the toolkit's
// DICOMDIR classes in a temporary folder. The reader loads the file twice (once as a file,
// once as the toolkit's DICOMDIR) and then walks the tree, so its measure is those two loads:
// BM_ToolkitTwoLoads is them alone and BM_ReaderToToolkitRatio the ratio of the two, timed
// in turn in one loop. The medium holds no image files, so the completion pass ends at the
// first series.

#include "bench/GeneratedDicomDir.h"
#include "cache/DicomDirReader.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kPatients = 50;
constexpr int kStudies = 4;
constexpr int kSeries = 10;
constexpr int kImages = 10;

class Medium {
public:
    Medium()
    {
        char name[] = "/tmp/bench_dicomdir_XXXXXX";
        if (mkdtemp(name) == nullptr)
            abort();
        folder_ = name;
        if (!benchmedia::WriteGeneratedDicomDir(folder_, {kPatients, kStudies, kSeries, kImages}))
            abort();
    }
    ~Medium() { std::filesystem::remove_all(folder_); }
    const std::string& Folder() const { return folder_; }
    std::string File() const { return folder_ + "/DICOMDIR"; }

private:
    std::string folder_;
};

const Medium& TheMedium()
{
    static const Medium medium;
    return medium;
}

void ReadWithReader(const Medium& medium)
{
    DicomDirReader reader(medium.Folder(), "DICOMDIR");
    if (!reader.IsRead() || reader.GetRecordCount() != kPatients)
        abort();
    reader.Clear();
}

void LoadWithToolkit(const Medium& medium)
{
    DcmFileFormat file;
    if (file.loadFile(medium.File().c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
        abort();
    DcmDicomDir dir(medium.File().c_str());
    benchmark::DoNotOptimize(dir.getRootRecord().cardSub());
}

void BM_DicomDirReader(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        ReadWithReader(medium);
    state.SetItemsProcessed(state.iterations() * kPatients * kStudies * kSeries * kImages);
}
BENCHMARK(BM_DicomDirReader)->Unit(benchmark::kMillisecond);

void BM_ToolkitTwoLoads(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        LoadWithToolkit(medium);
    state.SetItemsProcessed(state.iterations() * kPatients * kStudies * kSeries * kImages);
}
BENCHMARK(BM_ToolkitTwoLoads)->Unit(benchmark::kMillisecond);

// This thread's processor time in seconds: on a shared machine it varies less than the wall clock.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The reader's processor time over that of the toolkit's two loads, both timed in each iteration.
void BM_ReaderToToolkitRatio(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    double reader = 0;
    double toolkit = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        ReadWithReader(medium);
        const double t1 = ThreadSeconds();
        LoadWithToolkit(medium);
        const double t2 = ThreadSeconds();
        reader += t1 - t0;
        toolkit += t2 - t1;
    }
    state.counters["ratio"] = reader / toolkit;
}
BENCHMARK(BM_ReaderToToolkitRatio)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
