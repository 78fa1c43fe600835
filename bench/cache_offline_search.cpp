// The off-line search over a cache database on disk of 100 000 cached studies (one user's)
// and 500 000 series-list rows: a selective search (a patient-name pattern that about 100
// studies match; target under 200 ms) and the search without values, which copies every
// study into the working study list (no target).

#include "bench/BenchSupport.h"
#include "cache/CacheManager.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "cache/DownloadItem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Times CCacheManager::ProcessLocalGlobaSearch on a database that is filled once per benchmark
// run. RunSearch builds the CacheDatabase, empties TEMP_GLOBA outside the timing, searches and
// compares the number found with the expected one. The benchmarks differ in the search item and
// that expected number. AddUser has to come before the filling, because the access rows are
// written under g_nCacheUserKey.
constexpr int kStudies = 100000;
constexpr int kObjectsPerStudy = 5;
// Should divide kStudies evenly: the matches are i = 0, 1000, ... 99000, which is exactly 100000 /
// 1000 = 100. With a remainder there would be one match more than the division gives, and the
// count check would fail.
constexpr int kMatchEvery = 1000;  // one study in 1000 has the searched name

void Execute(SQLiteCommand& command, const std::string& sql)
{
    command.SetCommandText(sql);
    command.ExecuteNonQuery(true);
}

class CacheDatabase {
public:
    // Each failed step returns with ready_ still false; RunSearch then reports an error in place
    // of a time.
    CacheDatabase()
    {
        char folder[] = "/tmp/vq_bench_search_XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        SQLiteProvider::CreateInstance(folder_ + "/cache.dat", folder_ + "/cache.dat.users", true);
        if (!manager_.CreateCacheTables() || !manager_.AddUser("reader"))
            return;
        GLOBAFile studies;
        GLOBBFile series("", CObjID(), "");
        if (!studies.CreateGlobaTable() || !series.CreateGlobbTable())
            return;
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        // The three inserts share one transaction, so the rows are committed once, and ready_ is
        // set only after that.
        SQLiteTransaction transaction(*command);
        // For i = 3000 the name is 'ZEBRA, PAT3000' and for i = 3001 'PATIENT, NUMBER3001', so the
        // pattern ZEBRA picks out the multiples of kMatchEvery.
        Execute(*command,
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                    std::to_string(kStudies) +
                    ") INSERT INTO CACHE_GLOBA(ServerNick, Facility, PatientID, PatientName, PatientSex, PatientDOB, "
                    "StudyUID, StudyDate, StudyTime, Modality, BodyPart, StudyStatus, Priority, AccessionNumber, "
                    "StudyKey, StudyDescription, StudyLocalStatus, StudyCachingDate) SELECT 'Archive', 'Main', "
                    "'P' || i, CASE WHEN i % " +
                    std::to_string(kMatchEvery) +
                    " = 0 THEN 'ZEBRA, PAT' || i ELSE 'PATIENT, NUMBER' || i END, 'M', '19700101', '1.2.840.' || i, "
                    "'20240101', '120000', 'CT', 'CHEST', 'READ', 'ROUTINE', 'A' || i, 'K' || i, 'study', 2, "
                    "datetime('now') FROM n");
        // Reads the keys back from CACHE_GLOBA, so it must follow the insert of the studies; it
        // gives the one user access to each of them.
        Execute(*command, "INSERT INTO CACHE_USER_ACCESS(UserKey, GlobaKey) SELECT " +
                              std::to_string(g_nCacheUserKey.load()) + ", GlobaKey FROM CACHE_GLOBA");
        Execute(
            *command,
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                std::to_string(kStudies * kObjectsPerStudy) +
                ") INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
                "ImageSopClassType, IsItemCached, SortOrder, IsLocal) SELECT 'Archive', 'Main', '1.2.840.' || (i / " +
                std::to_string(kObjectsPerStudy) + "), '1.2.840.' || (i / " + std::to_string(kObjectsPerStudy) +
                ") || '.1', '1.2.840.1.' || i, i || '.dcm', 1, 1, i, 0 FROM n");
        transaction.Commit();
        ready_ = true;
    }
    ~CacheDatabase()
    {
        SQLiteProvider::DestroyAll();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    bool ready() const { return ready_; }
    CCacheManager& manager() { return manager_; }

    static void EmptyWorkingList()
    {
        // Uses the provider's slot and no member, so it needs a live CacheDatabase although it is
        // static.
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        Execute(*command, "DELETE FROM TEMP_GLOBA");
    }

private:
    std::string folder_;
    CCacheManager manager_;
    bool ready_ = false;
};

void RunSearch(benchmark::State& state, const CDownloadItem& item, int expected)
{
    CacheDatabase database;
    if (!database.ready()) {
        state.SkipWithError("no cache database");
        return;
    }
    for (auto _ : state) {
        // A search fills the working list, so rows left by the previous iteration would change the
        // work being timed. Emptying it is kept off the clock.
        state.PauseTiming();
        CacheDatabase::EmptyWorkingList();
        state.ResumeTiming();
        int count = 0;
        if (!database.manager().ProcessLocalGlobaSearch(item, count)) {
            state.SkipWithError(database.manager().m_strLastError.c_str());
            break;
        }
        // A wrong count means that the time belongs to a different amount of work. The break is
        // needed because SkipWithError does not leave a range-based loop by itself.
        if (count != expected) {
            state.SkipWithError("unexpected number of studies found");
            break;
        }
    }
    // Equals the number really found, since a differing count has already ended the run with an
    // error.
    state.counters["studies"] = expected;
}

void BM_OfflineSearchByPatientName(benchmark::State& state)
{
    CDownloadItem item;
    item.ServerNickname = "Archive";
    item.PatientNameLike = "ZEBRA";
    RunSearch(state, item, kStudies / kMatchEvery);
}
BENCHMARK(BM_OfflineSearchByPatientName)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_OfflineSearchEverything(benchmark::State& state)
{
    CDownloadItem item;
    item.ServerNickname = "Archive";
    // No patient name is set, so all 100000 studies are expected.
    RunSearch(state, item, kStudies);
}
BENCHMARK(BM_OfflineSearchEverything)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(vqbench::Repeats(3))
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
