// The database slots under load: 10 000 image-information rows inserted through the cache
// slot one by one (each its own implicit transaction) and in one transaction, and taking and
// giving back a slot's command from 1 and 8 threads.
#include "bench/BenchSupport.h"
#include "foundation/SQLiteProvider.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kRows = 10000;

// The thirteen placeholders are filled by position in BindRow, so the column order here and the
// indexes there must change together.
const char* kInsert = "INSERT INTO ImageInfo (ServerNick, Facility, StudyUID, SeriesUID, SOPInstanceUID, FileName, "
                      "FileSize, Rows, Columns, Frames, TransferSyntax, Digest, Stored) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Fills the placeholders for row i. SQLite counts parameters from 1, not 0.
void BindRow(SQLiteCommand& cmd, int i)
{
    // Integer division groups the rows, 500 to a study and 50 to a series: row 1234 falls in study
    // 2 and series 24, and its sop ends in ".2.24.1234". The trailing i makes each sop unique,
    // which the table's primary key needs because server and facility are the same in every row.
    const std::string study = "1.2.840.113619.2.55.3.604688119.971.1012345678." + std::to_string(i / 500);
    const std::string series = study + "." + std::to_string(i / 50);
    const std::string sop = series + "." + std::to_string(i);
    // The length is passed because the bytes contain zeros; without it the string would stop after
    // the first byte.
    const std::string digest("\x3a\x00\x91\x7f\x10\x22\x00\x5e\xa1\xb2\xc3\xd4\xe5\xf6\x07\x18", 16);
    cmd.BindText(1, "PACS1");
    cmd.BindText(2, "SiteA");
    cmd.BindText(3, study);
    cmd.BindText(4, series);
    cmd.BindText(5, sop);
    cmd.BindText(6, "/spool/DICOMImages/_srv_PACS1/_site_SiteA/" + sop);
    cmd.BindInt64(7, 524288 + i);
    cmd.BindInt(8, 512);
    cmd.BindInt(9, 512);
    cmd.BindInt(10, 1);
    cmd.BindInt(11, 3);
    cmd.BindBlob(12, digest);
    cmd.BindDouble(13, 41000.5 + i);
}

// Holds the slot only for this one statement, as the command object goes out of scope on return.
void Exec(const char* sql)
{
    SQLiteSlotCommand cmd(kCacheDatabaseSlot);
    cmd->SetCommandText(sql);
    cmd->ExecuteNonQuery(true);
}

// Every iteration inserts the same keys, so rows left from the last one would break the primary
// key. The benchmarks call this before taking the slot themselves, and the clock is stopped
// meanwhile.
void EmptyTable(benchmark::State& state)
{
    state.PauseTiming();
    Exec("DELETE FROM ImageInfo");
    state.ResumeTiming();
}

// Each row takes the slot, prepares, binds, runs and gives the slot back.
void BM_InsertRowsEachOnItsOwn(benchmark::State& state)
{
    for (auto _ : state) {
        EmptyTable(state);
        for (int i = 0; i < kRows; ++i) {
            SQLiteSlotCommand cmd(kCacheDatabaseSlot);
            cmd->SetCommandText(kInsert);
            cmd->Prepare();
            BindRow(*cmd, i);
            cmd->ExecuteNonQuery(true);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// One slot hold and one transaction; each row still prepared anew, as the callers do.
void BM_InsertRowsInOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        EmptyTable(state);
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        // Declared after the slot command and therefore destroyed before it, so the transaction
        // never outlives the command it was built on.
        SQLiteTransaction transaction(*cmd);
        for (int i = 0; i < kRows; ++i) {
            cmd->SetCommandText(kInsert);
            cmd->Prepare();
            BindRow(*cmd, i);
            cmd->ExecuteNonQuery(true);
        }
        // Inside the timed part, so the cost of making all the rows durable is counted once per
        // iteration.
        transaction.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same in one transaction with the statement prepared once and reset per row.
void BM_InsertRowsInOneTransactionPreparedOnce(benchmark::State& state)
{
    for (auto _ : state) {
        EmptyTable(state);
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        SQLiteTransaction transaction(*cmd);
        cmd->SetCommandText(kInsert);
        cmd->Prepare();
        for (int i = 0; i < kRows; ++i) {
            // Binding again is allowed only because the last pass ended with Reset: SQLite refuses
            // new values on a statement that has been stepped and not reset.
            BindRow(*cmd, i);
            cmd->Step();
            cmd->Reset();
        }
        cmd->Finalize();
        transaction.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Times the bare handover without any SQL. All threads ask for the same slot, so the run with 8
// shows the cost of contention. Here the release is written out by hand and must follow every get.
void BM_GetAndReleaseCommand(benchmark::State& state)
{
    for (auto _ : state) {
        SQLiteCommand* cmd = GetSQLiteCommand(kCacheDatabaseSlot);
        benchmark::DoNotOptimize(cmd);
        ReleaseSQLiteCommand(kCacheDatabaseSlot);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The iteration count is fixed at one, since a single pass already makes 10000 separate
// transactions. Real time is used because waiting for the disk hardly shows as CPU time.
BENCHMARK(BM_InsertRowsEachOnItsOwn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->UseRealTime();
BENCHMARK(BM_InsertRowsInOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(vqbench::Repeats(5))
    ->UseRealTime();
BENCHMARK(BM_InsertRowsInOneTransactionPreparedOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(vqbench::Repeats(5))
    ->UseRealTime();
// The single thread gives the uncontended cost to set the 8 threads against; real time includes
// the waiting for the slot.
BENCHMARK(BM_GetAndReleaseCommand)->Threads(1)->Threads(8)->Repetitions(vqbench::Repeats(5))->UseRealTime();

int main(int argc, char** argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "vq-bench-sqlite-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    // Must come before the first Exec, which takes a slot; the table in turn must exist before a
    // benchmark empties it.
    SQLiteProvider::CreateInstance(folder + "/vostquil.dat", folder + "/vostquil.dat.users", true);
    Exec("CREATE TABLE ImageInfo (ServerNick TEXT, Facility TEXT, StudyUID TEXT, SeriesUID TEXT, "
         "SOPInstanceUID TEXT, FileName TEXT, FileSize INTEGER, Rows INTEGER, Columns INTEGER, Frames INTEGER, "
         "TransferSyntax INTEGER, Digest BLOB, Stored REAL, PRIMARY KEY (ServerNick, Facility, SOPInstanceUID))");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The provider is taken down before its folder is deleted, so the database files aren't
    // removed while in use.
    SQLiteProvider::DestroyAll();
    std::error_code ec;
    // With the error code overload a failed clean-up doesn't throw, and the exit code stays 0.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
