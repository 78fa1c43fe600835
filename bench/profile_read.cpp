// Reading 4000 keys of a 1000-line INI file, as the profile reader does at log-in.
// One iteration = 4000 reads (found keys in mixed letter case and some missing ones).

#include "bench/BenchSupport.h"
#include "platform/Profile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 50;
constexpr int kKeysPerSection = 19;  // 50 headers + 950 keys = 1000 lines
constexpr int kReads = 4000;

struct Fixture {
    std::filesystem::path folder;
    std::string path;
    std::vector<std::pair<std::string, std::string>> lookups;  // section, key

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        path = (folder / "Favorites.ini").string();
        Rewrite("value");
        for (int i = 0; i < kReads; ++i) {
            const int s = (i * 7) % kSections;
            const int k = (i * 13) % (kKeysPerSection + 1);  // one in 20 is missing
            std::string section = "Section" + std::to_string(s);
            if (i % 2 == 1)
                section = "SECTION" + std::to_string(s);
            lookups.emplace_back(section, "key" + std::to_string(k));
        }
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    // The file as another writer leaves it.
    void Rewrite(const std::string& value) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int s = 0; s < kSections; ++s) {
            out << "[Section" << s << "]\r\n";
            for (int k = 0; k < kKeysPerSection; ++k)
                out << "Key" << k << "=" << value << " of section " << s << ", key " << k << "\r\n";
        }
    }

    std::size_t ReadAll() const
    {
        std::size_t bytes = 0;
        for (const auto& [section, key] : lookups)
            bytes += platform::ReadProfileString(path, section, key, "_ERROR_").size();
        return bytes;
    }
};

const Fixture& TheFixture()
{
    static const Fixture fixture;
    return fixture;
}

// The file unchanged since the last reads: every read is served by the parsed copy.
void BM_Read4000KeysUnchangedFile(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ReadAll());
}
BENCHMARK(BM_Read4000KeysUnchangedFile)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

// The file rewritten just before the reads (the log-in case): the first read parses it
// again, and the reads within the file's first clock tick read it again.
void BM_Read4000KeysJustRewrittenFile(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Rewrite("value " + std::to_string(++round));
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.ReadAll());
    }
}
BENCHMARK(BM_Read4000KeysJustRewrittenFile)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
