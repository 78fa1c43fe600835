// The media session reading a generated DICOMDIR of 5 000 image records (10 patients, 50
// studies, 500 series) into the monitor's working tables of a real SQLite database, against
// dcmdump printing the same DICOMDIR. The medium holds no image files, so the reader's
// completion pass ends at the first series; the session still builds every GLOBB row and one
// GLOBA row per study. BM_SessionToDcmdumpRatio times both in turn in one loop (wall clock:
// dcmdump is a process of its own).

#include "bench/GeneratedDicomDir.h"
#include "cache/CacheTableDefs.h"
#include "cache/DicomDirMediaSession.h"
#include "cache/DownloadItem.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Times CDicomDirMediaSession bringing a DICOMDIR into SQLite tables, next to an external dcmdump
// process reading the same file. TheMedium creates the folder, the DICOMDIR and the database on
// its first call, ahead of the timed loops, and the benchmarks share it, so repeated session runs
// work on the same tables. A failed step in the helpers aborts the whole program, so there is no
// error to check in the loops.
class CDownloadThread;

namespace {

constexpr int kPatients = 10;
constexpr int kStudies = 5;
constexpr int kSeries = 10;
constexpr int kImages = 10;
// 10 * 5 * 10 * 10 = 5000 image records, the item count of one iteration.
constexpr int kAllImages = kPatients * kStudies * kSeries * kImages;

class Medium {
public:
    Medium()
    {
        char name[] = "/tmp/bench_dicomdir_session_XXXXXX";
        if (mkdtemp(name) == nullptr)
            abort();
        folder_ = name;
        if (!benchmedia::WriteGeneratedDicomDir(folder_, {kPatients, kStudies, kSeries, kImages}))
            abort();

        SQLiteProvider::CreateInstance(folder_ + "/cache.dat", folder_ + "/users.dat", true);
        GLOBAFile list;
        GLOBBFile series("", CObjID(), "");
        if (!list.CreateGlobaTable() || !series.CreateGlobbTable())
            abort();
        // The cache tables are created straight from their SQL texts, as no CCacheManager is used
        // here; the two model classes above made the working ones.
        for (const char* sql : {CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL, CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL,
                                CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL, CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL}) {
            SQLiteSlotCommand command(kCacheDatabaseSlot);
            command->SetCommandText(sql);
            command->ExecuteNonQuery(true);
        }
    }
    ~Medium()
    {
        // Runs at program exit, as the medium is a static object; the provider goes before the
        // folder that holds its files.
        SQLiteProvider::DestroyAll();
        std::filesystem::remove_all(folder_);
    }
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

CDownloadThread& NoThread()
{
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<CDownloadThread*>(storage);
}

void ReadWithSession(const Medium& medium)
{
    // A new session for each reading, so no state of the session object carries over from one
    // iteration to the next.
    CDicomDirMediaSession session({medium.Folder(), "", medium.Folder(), "bench"});
    CDownloadItem item(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS);
    item.MediaFolder = medium.Folder();
    // Only 200 counts as success; any other result ends the program, so a partial reading is never
    // timed.
    if (session.ProcessDicomDirCommand(item, NoThread()) != 200)
        abort();
}

void Dcmdump(const Medium& medium)
{
    std::string program = "dcmdump";
    std::string quiet = "-q";
    std::string file = medium.File();
    // The spawn call wants pointers to writable characters, hence the strings in place of
    // literals. They must live until the call returns, and the null pointer ends the list.
    char* argv[] = {program.data(), quiet.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child goes to /dev/null, which keeps the dump out of the benchmark's own
    // report while dcmdump still produces its text.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks for dcmdump on the PATH, so it must be installed there. Failure is reported by the
    // return value.
    if (posix_spawnp(&pid, "dcmdump", &actions, nullptr, argv, environ) != 0)
        abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting puts the child's whole run inside the measured time and reaps the process. The exit
    // code has meaning only after a normal exit, so WIFEXITED is tested first.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        abort();
}

void BM_SessionReadsIntoTables(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        ReadWithSession(medium);
    state.SetItemsProcessed(state.iterations() * kAllImages);
}
BENCHMARK(BM_SessionReadsIntoTables)->Unit(benchmark::kMillisecond);

void BM_Dcmdump(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    for (auto _ : state)
        Dcmdump(medium);
    state.SetItemsProcessed(state.iterations() * kAllImages);
}
BENCHMARK(BM_Dcmdump)->Unit(benchmark::kMillisecond);

void BM_SessionToDcmdumpRatio(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    double session = 0;
    double dump = 0;
    using Clock = std::chrono::steady_clock;
    // Alternating the two spreads a change in machine load over both. t1 ends the one span and
    // starts the other.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ReadWithSession(medium);
        const auto t1 = Clock::now();
        Dcmdump(medium);
        const auto t2 = Clock::now();
        session += std::chrono::duration<double>(t1 - t0).count();
        dump += std::chrono::duration<double>(t2 - t1).count();
    }
    // The ratio of the sums, not the mean of the ratios: sessions of 1 s and 4 s against dumps of
    // 1 s and 2 s give 5 / 3 = 1.67, not 1.5. Above 1 the session is the slower.
    state.counters["ratio"] = session / dump;
}
BENCHMARK(BM_SessionToDcmdumpRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
