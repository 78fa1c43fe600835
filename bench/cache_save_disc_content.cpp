// Saving the content of an enciphered medium: the test DICOMDIR's three patients, enciphered
// once into a scratch folder, copied and deciphered by the save dialog's worker into a fresh
// target each time (MB/s of medium bytes). BM_PlainCopy is the same tree copied as it is
// (the `cp -r` of the clear medium) for the ratio.

#include "bench/BenchSupport.h"
#include "cache/SaveCDDVDContentDlg.h"
#include "foundation/BlowfishCipher.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets the save dialog's deciphering copy against a plain recursive copy. TheMedium enciphers the
// clear tree once and keeps its root, image list and size; both benchmarks report their rate from
// that same size. Each loop clears its own target with the timing paused. The QApplication in main
// must exist before the benchmarks run, since one of them constructs a dialog.
const char* const kProgram = "cache_save_disc_content";
const char* const kKey = "bench-key";

struct Medium {
    fs::path root;
    std::vector<std::string> images;
    // Counts the DICOMDIR too, although images leaves it out.
    std::int64_t bytes = 0;
};

const Medium& TheMedium()
{
    // Built on the first call, which the benchmarks make ahead of their timed loops.
    static const Medium medium = [] {
        Medium m;
        const fs::path clear = vqbench::TestData() / "dicomdir";
        m.root = vqbench::ScratchFolder(kProgram) / "medium";
        for (const auto& entry : fs::recursive_directory_iterator(clear)) {
            // A subfolder is visited before its contents, so its copy exists when the files inside
            // are written.
            const fs::path to = m.root / entry.path().lexically_relative(clear);
            if (entry.is_directory()) {
                fs::create_directories(to);
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            BlowfishCipher cipher;
            cipher.SetKey(kKey);
            // Blowfish works on blocks of 8 bytes, so the length is rounded down: of 1029 bytes,
            // 1024 are enciphered and the last 5 stay as they are. File sizes do not change, which
            // lets the plain copy use the same byte total.
            cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
            std::ofstream(to, std::ios::binary) << bytes;
            m.bytes += static_cast<std::int64_t>(bytes.size());
            if (entry.path().filename() != "DICOMDIR")
                m.images.push_back(to.generic_string());
        }
        return m;
    }();
    return medium;
}

void BM_DecipheringCopy(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    const fs::path target = vqbench::ScratchFolder(kProgram) / "target";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        // A new dialog for each copy; making and destroying it is part of the measured time.
        CSaveCDDVDContentDlg dialog;
        if (dialog.CopyFiles(medium.root.generic_string(), medium.images, target.generic_string(), kKey) !=
            QDialog::Accepted)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * medium.bytes);
}
BENCHMARK(BM_DecipheringCopy)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_PlainCopy(benchmark::State& state)
{
    const Medium& medium = TheMedium();
    const fs::path clear = vqbench::TestData() / "dicomdir";
    const fs::path target = vqbench::ScratchFolder(kProgram) / "plain";
    for (auto _ : state) {
        state.PauseTiming();
        // The target is not made again here, because fs::copy creates it.
        fs::remove_all(target);
        state.ResumeTiming();
        fs::copy(clear, target, fs::copy_options::recursive);
    }
    state.SetBytesProcessed(state.iterations() * medium.bytes);
}
BENCHMARK(BM_PlainCopy)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which chooses its platform plugin when constructed. The 0
    // keeps a value that is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return vqbench::RunBenchmarks(argc, argv, kProgram);
}
