#pragma once
// Helpers the benchmark programs share: where the DICOM test files are and a scratch folder
// of the running program.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vqbench {

// A brief run (VQ_BENCH_BRIEF set, as CI's run of every benchmark program does) only shows
// that a program works: one repetition, a short minimum time and smaller fixtures.
inline bool Brief()
{
    return std::getenv("VQ_BENCH_BRIEF") != nullptr;
}

inline int Repeats(int repetitions)
{
    return Brief() ? 1 : repetitions;
}

inline double MinSeconds(double seconds)
{
    return Brief() ? 0.01 : seconds;
}

// VQ_TESTDATA, else the shared test-data folder beside the source tree.
inline std::filesystem::path TestData()
{
    if (const char* folder = std::getenv("VQ_TESTDATA"))
        return folder;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "testdata";
}

// VQ_TESTDATA_MORE, else the shared folder of real-sized files beside the test data.
inline std::filesystem::path TestDataMore()
{
    if (const char* folder = std::getenv("VQ_TESTDATA_MORE"))
        return folder;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "testdata-more";
}

// A folder of this process under the temporary folder, made on first use.
inline std::filesystem::path ScratchFolder(const std::string& program)
{
    static const std::filesystem::path folder = [&program] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vq_bench_" + program + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// The rest of a benchmark program's main once its set-up is done: runs the benchmarks the
// command line names, then removes the program's scratch folder.
inline int RunBenchmarks(int argc, char** argv, const std::string& program)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(ScratchFolder(program), error);
    return 0;
}

}  // namespace vqbench
