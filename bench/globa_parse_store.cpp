// A search answer of 10 000 studies (2 500 patients of four studies, every study key given):
// reading the text into the list, and storing the list in the working table of a cache
// database on disk with one prepared statement in one transaction.

#include "bench/BenchSupport.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Together these give 2500 * 4 = 10 000 studies, the number the parse is checked against.
constexpr int kPatients = 2500;
constexpr int kStudiesPerPatient = 4;

// Writes key=value lines ended by CRLF, each patient's lines followed directly by those of its
// studies.
std::string MakeStudyListText()
{
    std::string text = "Glob=PatientList\r\nHeaderSize=64\r\nBodySize=0\r\n";
    for (int p = 0; p < kPatients; ++p) {
        // The remainders keep dates valid, as days stop at 28. For p = 13 this gives PID0000013,
        // sex M, born 02/14/1913 and SSN 000000091.
        text += StrFormat("PatientID=PID%07d\r\nPatientName=PATIENT^NUMBER^%d\r\nPatientSex=%s\r\n"
                          "PatientDOB=%02d/%02d/19%02d\r\nPatientStudyCount=%d\r\nPatientSSN=%09d\r\n"
                          "PatientICN=ICN%d\r\n",
                          p, p, p % 2 ? "M" : "F", p % 12 + 1, p % 28 + 1, p % 100, kStudiesPerPatient, p * 7, p);
        for (int s = 0; s < kStudiesPerPatient; ++s) {
            // Runs from 0 to 9999 without repeats, so accession numbers are unique: p = 2, s = 3
            // gives 11.
            const int n = p * kStudiesPerPatient + s;
            // The arguments must stay in the order of the placeholders. For n = 11 the study is
            // dated 12/12/2020 at 12:11 PM, with accession ACC00000011, 111 images, origin CT_AE_1
            // and referrer REFERRER^11.
            text += StrFormat(
                "StudyUID=1.2.840.113619.2.55.3.%d.%d\r\nStudyDate=%02d/%02d/2020\r\nStudyModality=CT\r\n"
                "StudyBodyPart=CHEST\r\nStudyDescription=CT CHEST WITH CONTRAST %d\r\nStudyStatus=ASSIGNED\r\n"
                "StudyHasKeyImages=false\r\nStudyHasReports=true\r\nStudyHasOrder=true\r\n"
                "StudyAccessionNumber=ACC%08d\r\nStudyTime=%02d:%02d PM\r\nHoldReason=\r\nUrgentActionNeeded=false\r\n"
                "Urgent=\r\nDiscordanceActionNeeded=false\r\nDiscordance=\r\nImagesCount=%d\r\n"
                "RequestedProcedurePriority=ROUTINE\r\nState=ACTIVE\r\nStudyArrivalDate=01/02/2021\r\n"
                "StudyArrivalTime=10:%02d\r\nStudyOrigin=CT_AE_%d\r\nOrderFacility=Main Hospital\r\n"
                "OrderLocation=Radiology %d\r\nStudyRefPhy=REFERRER^%d\r\n",
                p, s, n % 12 + 1, n % 28 + 1, n, n, n % 12 + 1, n % 60, 100 + n % 900, n % 60, n % 5, n % 20, n % 50);
        }
    }
    return text;
}

const std::string& StudyListText()
{
    // Built on the first call and kept until the program ends, so both benchmarks and all
    // repetitions read the same text.
    static const std::string text = MakeStudyListText();
    return text;
}

void BM_GlobaParse(benchmark::State& state)
{
    // Fetched before the loop so that building the text is not timed.
    const std::string& text = StudyListText();
    for (auto _ : state) {
        // A new list for each iteration, so no parse adds to the result of an earlier one; its
        // destruction falls within the timed part.
        GLOBAFile list;
        benchmark::DoNotOptimize(list.Parse(text, "server"));
        if (list.GetStudyCount() != kPatients * kStudiesPerPatient)
            state.SkipWithError("not every study was read");
    }
    state.counters["studies"] = kPatients * kStudiesPerPatient;
    // Total bytes over all iterations, from which the library derives the throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GlobaParse)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(5))->ReportAggregatesOnly(true);

void BM_GlobaStore(benchmark::State& state)
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array; afterwards
    // it holds the real folder name.
    char folder[] = "/tmp/vq_bench_globa_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dbPath = std::string(folder) + "/cache.dat";
    SQLiteProvider::CreateInstance(dbPath, std::string(folder) + "/users.dat", true);
    // Serves only to create and empty the table; the rows come from a separate list in each
    // iteration.
    GLOBAFile table;
    if (!table.CreateGlobaTable()) {
        state.SkipWithError(table.ErrorText.c_str());
        return;
    }
    for (auto _ : state) {
        // Parsing and emptying the table happen with the clock stopped. Monitor 0 is cleared and
        // then stored to again, so each store does not pile up on the rows of the one before.
        state.PauseTiming();
        GLOBAFile list;
        list.Parse(StudyListText(), "server");
        table.DeleteAllPatientsForMonitor(0, false);
        state.ResumeTiming();
        if (!list.StoreToDB(0, "server", false))
            state.SkipWithError(list.ErrorText.c_str());
    }
    state.counters["studies"] = kPatients * kStudiesPerPatient;
    // The database instances go first, then the folder that holds their files.
    SQLiteProvider::DestroyAll();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GlobaStore)->Unit(benchmark::kMillisecond)->Repetitions(vqbench::Repeats(5))->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
