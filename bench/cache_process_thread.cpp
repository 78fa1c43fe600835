// Image records per second through the cache writer thread into a cache database on disk whose
// CACHE_GLOBB holds 500 000 rows (the records' own among those of other studies): each record
// an image header read from a test file and its series-list item, posted by the caller; the
// time runs until a store message after the last record has been handled. With the lookup
// index (the cache as the program makes it) and, for comparison, without it.

#include "bench/BenchSupport.h"
#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "net/NetManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Measures the cache writer thread from the posting side. CacheWriter prepares the database, one
// template image header and the NetManager; Write then clones the header for each record, posts
// the records, posts a store message and blocks on the event of GetCacheStoreEvent. Run moves the
// first row on after each iteration, so that successive iterations address different rows until
// they wrap. Setup and teardown orders matter, because the thread works on the database while this
// one posts.
const int kRows = vqbench::Brief() ? 20000 : 500000;

fs::path TestDataDir()
{
    // The environment variable takes precedence. Otherwise the path compiled in as __FILE__ is
    // stripped of the file name, the bench folder and the folder above it, so shared/testdata is
    // looked for beside the project folder.
    if (const char* folder = std::getenv("VQ_TESTDATA"))
        return folder;
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "testdata";
}

class CacheWriter {
public:
    explicit CacheWriter(bool withIndex)
    {
        char folder[] = "/tmp/vq_bench_writer_XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        SQLiteProvider::CreateInstance(folder_ + "/cache.dat", folder_ + "/cache.dat.users", true);
        CCacheManager manager;
        if (!manager.CreateCacheTables())
            return;
        {
            // The command lives only in this block and is gone before the NetManager is created
            // and records are posted.
            SQLiteSlotCommand command(kCacheDatabaseSlot);
            command->SetCommandText(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                "INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
                "ImageSopClassType, IsItemCached) SELECT 'server', 'Main Hospital', '1.2.840.' || (i / 100), "
                "'1.2.840.' || (i / 100) || '.1', '1.2.840.' || (i / 100) || '.1.' || i, "
                "'img_' || i || '.dcm', 1, -1 FROM n");
            command->Prepare();
            command->BindInt(1, kRows);
            command->ExecuteNonQuery(true);
            if (!withIndex) {
                command->SetCommandText("DROP INDEX CACHE_GLOBB_FILE_IDX");
                command->ExecuteNonQuery(true);
            }
        }
        // Read from disk once here and cloned for each record, which keeps reading the file out of
        // the timing.
        header_ = std::make_unique<AImage>();
        header_->fullLocalPath = (TestDataDir() / "MR_small.dcm").string();
        header_->fileName = "MR_small.dcm";
        header_->objectKind = kObjectImage;
        if (!header_->LoadImageMetaInfo(true))
            return;
        if (!NetManager::CreateInstance("", folder_, "", "", 1))
            return;
        ready_ = true;
    }
    ~CacheWriter()
    {
        // The writer thread is ended before the manager and the database it writes to, and the
        // folder is removed last.
        NetManager::FreeInstanceCacheProcessThread();
        NetManager::FreeInstance();
        SQLiteProvider::DestroyAll();
        if (!folder_.empty())
            fs::remove_all(folder_);
    }
    bool ready() const { return ready_; }

    // Posts `count` records (rows from `first` on, wrapping) and waits until they are written.
    bool Write(int first, int count)
    {
        // Reset before anything is posted, so that a signal left from an earlier call cannot end
        // this wait early.
        GetCacheStoreEvent().Reset();
        for (int n = 0; n < count; ++n) {
            // With 20000 rows and 10000 records per call, the third call starts at first = 20000
            // and so at row 0 again.
            const int row = (first + n) % kRows;
            const std::string study = StrFormat("1.2.840.%d", row / 100);
            auto record = std::make_unique<CCacheImageRecord>();
            record->image.reset(header_->Clone());
            // The clones all carry the UID of the test file, so each gets the one belonging to its
            // row.
            record->image->ImageSopUID = StrFormat("%s.1.%d", study.c_str(), row);
            record->item = std::make_unique<CGlobbItem>("PID", study, study + ".1", record->image->ImageSopUID,
                                                        StrFormat("img_%d.dcm", row));
            record->item->m_strServerNick = "server";
            record->item->m_Facility = CFacility("Main Hospital", "");
            record->item->m_nCacheStatus = 2;
            if (!NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, record))
                return false;
        }
        // The store message carries an empty pointer. It is posted behind the records, so its
        // event shows that they were handled; after ten minutes without it the call returns false.
        std::unique_ptr<CObjID> all;
        return NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), 0, all) &&
               GetCacheStoreEvent().Wait(std::chrono::minutes(10));
    }

private:
    std::string folder_;
    std::unique_ptr<AImage> header_;
    bool ready_ = false;
};

void Run(benchmark::State& state, bool withIndex)
{
    CacheWriter writer(withIndex);
    if (!writer.ready()) {
        state.SkipWithError("no cache database or test file");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    int first = 0;
    for (auto _ : state) {
        if (!writer.Write(first, count))
            state.SkipWithError("the writer did not take the records");
        first += count;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_CacheWriterRecords(benchmark::State& state)
{
    Run(state, true);
}
// Real time is needed because the work is done on another thread, whose processor time is not in
// that of the benchmark thread.
BENCHMARK(BM_CacheWriterRecords)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(vqbench::Repeats(3))
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_CacheWriterRecordsWithoutIndex(benchmark::State& state)
{
    Run(state, false);
}
// Only 100 records per iteration against 10000 with the index; SetItemsProcessed counts records,
// so the rates remain comparable.
BENCHMARK(BM_CacheWriterRecordsWithoutIndex)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(vqbench::Repeats(3))
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
