// Recording the cache status of downloaded files in a cache database on disk of 500 000
// CACHE_GLOBB rows of one server and site: one update per file in its own transaction, a
// batch of 100 in the caller's transaction (as the cache writer does), and for comparison
// the single update on the same table without the lookup index.

#include "bench/BenchSupport.h"
#include "cache/CacheManager.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Times CCacheManager::UpdateGlobbItemCacheStatus on random rows of a table that CacheDatabase
// fills afresh for each benchmark run. UpdateEach passes a null command for each file, while the
// batch benchmark hands over its own slot command with a transaction open on it. The database is
// reached through the process-wide SQLiteProvider, so one CacheDatabase at a time may be alive,
// and it is declared ahead of the manager and commands so that it outlives them.
const int kRows = vqbench::Brief() ? 20000 : 500000;
constexpr int kBatch = 100;

// A cache database of kRows objects (100 per study) in a fresh temporary folder.
class CacheDatabase {
public:
    // An early return leaves ready_ false, so callers must test ready() before the loop; the
    // destructor still removes the folder, as folder_ is set before the later steps can fail.
    explicit CacheDatabase(bool withIndex)
    {
        char folder[] = "/tmp/vq_bench_cache_XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        SQLiteProvider::CreateInstance(folder_ + "/cache.dat", folder_ + "/cache.dat.users", true);
        CCacheManager manager;
        if (!manager.CreateCacheTables())
            return;
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        command->SetCommandText(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
            "ImageSopClassType, IsItemCached) SELECT 'server', 'Main Hospital', '1.2.840.' || (i / 100), "
            "'1.2.840.' || (i / 100) || '.1', '1.2.840.' || (i / 100) || '.1.' || i, "
            "'1.2.840.' || (i / 100) || '\\' || i || '.dcm', 1, -1 FROM n");
        command->Prepare();
        command->BindInt(1, kRows);
        command->ExecuteNonQuery(true);
        if (!withIndex) {
            command->SetCommandText("DROP INDEX CACHE_GLOBB_FILE_IDX");
            command->ExecuteNonQuery(true);
        }
        ready_ = true;
    }
    ~CacheDatabase()
    {
        // The provider goes first, since its database files lie in the folder removed next.
        SQLiteProvider::DestroyAll();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    bool ready() const { return ready_; }

    // Must spell the name exactly as the INSERT does, or the updates would match no row.
    static std::string FileName(int row) { return StrFormat("1.2.840.%d\\%d.dcm", row / 100, row); }

private:
    std::string folder_;
    bool ready_ = false;
};

void UpdateEach(benchmark::State& state, bool withIndex)
{
    CacheDatabase database(withIndex);
    if (!database.ready()) {
        state.SkipWithError("no cache database");
        return;
    }
    CCacheManager manager;
    // The fixed seed gives the runs with and without the index the same sequence of rows. Both
    // bounds of the distribution are inclusive, hence kRows - 1.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> row(0, kRows - 1);
    for (auto _ : state) {
        if (!manager.UpdateGlobbItemCacheStatus(nullptr, "server", "Main Hospital",
                                                CacheDatabase::FileName(row(random)), 2))
            state.SkipWithError(manager.m_strLastError.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UpdateGlobbItemCacheStatus(benchmark::State& state)
{
    UpdateEach(state, true);
}
BENCHMARK(BM_UpdateGlobbItemCacheStatus)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_UpdateGlobbItemCacheStatusBatch(benchmark::State& state)
{
    CacheDatabase database(true);
    if (!database.ready()) {
        state.SkipWithError("no cache database");
        return;
    }
    CCacheManager manager;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> row(0, kRows - 1);
    for (auto _ : state) {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        // Declared after the command it works on, so it is destroyed before it. The commit is
        // inside the timed loop and its cost is shared by the 100 updates.
        SQLiteTransaction transaction(*command);
        for (int i = 0; i < kBatch; ++i)
            manager.UpdateGlobbItemCacheStatus(command.get(), "server", "Main Hospital",
                                               CacheDatabase::FileName(row(random)), 3);
        transaction.Commit();
    }
    // One iteration is 100 updates, so items per second compare directly with the single update
    // although the time per iteration does not.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_UpdateGlobbItemCacheStatusBatch)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_UpdateGlobbItemCacheStatusWithoutIndex(benchmark::State& state)
{
    UpdateEach(state, false);
}
BENCHMARK(BM_UpdateGlobbItemCacheStatusWithoutIndex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(vqbench::Repeats(3))
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
