// JPEG 2000 decode of one 2048 x 2048 16-bit lossless frame: our decoder (OpenJPEG's
// stream API on memory) on 1, 2 and all cores, and the same frame through the toolkit's
// codec list as the image loader reads it. Each thread count also runs opj_decompress on
// the same stream in the same run (process start, file read and raw output included) and
// reports the ratio of our median to its median.
//
// The stream is made at start-up with opj_compress from a generated PGM, in a private
// temporary folder that is removed at exit.
#include "bench/BenchSupport.h"
#include "imaging/DJDecoder2000.h"
#include "imaging/ImageDecoders.h"
#include "imaging/J2KCodeStream.h"
#include "platform/Process.h"
#include "platform/SystemFacts.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSide = 2048;
constexpr std::size_t kFrameBytes = std::size_t{kSide} * kSide * 2;

using Clock = std::chrono::steady_clock;

struct Fixture {
    fs::path folder;
    fs::path stream;
    std::vector<std::uint8_t> bytes;
    bool ok = false;

    Fixture()
    {
        char pattern[] = "/tmp/vq_bench_j2k_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        // A smooth field with a few bits of noise over the whole 16-bit range, as a CT or
        // radiograph gives.
        const fs::path pgm = folder / "frame.pgm";
        {
            std::ofstream out(pgm, std::ios::binary);
            out << "P5\n" << kSide << ' ' << kSide << "\n65535\n";
            std::uint32_t noise = 12345;
            for (unsigned y = 0; y < kSide; ++y) {
                for (unsigned x = 0; x < kSide; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const unsigned value = ((x * 23 + y * 17) & 0xFFFF) ^ ((noise >> 24) & 0x3F);
                    out.put(static_cast<char>(value >> 8));
                    out.put(static_cast<char>(value & 0xFF));
                }
            }
        }
        stream = folder / "frame.j2k";
        if (Run("opj_compress", {"-i", pgm.string(), "-o", stream.string()}) != 0)
            return;
        std::ifstream in(stream, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = !bytes.empty();
    }
    ~Fixture()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }

    static int Run(const std::string& program, const std::vector<std::string>& arguments)
    {
        platform::Process process;
        if (!process.Start(program, arguments) || !process.Wait())
            return -1;
        return process.ExitCode();
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

int ThreadsOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? static_cast<int>(platform::ProcessorCount()) : static_cast<int>(state.range(0));
}

// The median wall time of opj_decompress on the stream, in seconds.
double OpenJpegMedian(int threads, int runs)
{
    Fixture& f = GetFixture();
    const std::string out = (f.folder / "opj_out.raw").string();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (Fixture::Run("opj_decompress",
                         {"-quiet", "-i", f.stream.string(), "-o", out, "-threads", std::to_string(threads)}) != 0)
            return 0;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_DecodeStream(benchmark::State& state)
{
    Fixture& f = GetFixture();
    if (!f.ok) {
        state.SkipWithError("opj_compress could not make the stream");
        return;
    }
    const int threads = ThreadsOf(state);
    std::vector<std::uint8_t> frame(kFrameBytes);
    J2KCodeStream::FrameLayout layout;
    layout.columns = kSide;
    layout.rows = kSide;
    layout.samples = 1;
    layout.bytesPerSample = 2;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        J2KCodeStream::Colour colour = J2KCodeStream::Colour::Monochrome2;
        const std::size_t n =
            J2KCodeStream::Decode(f.bytes.data(), f.bytes.size(), frame.data(), frame.size(), layout, threads, colour);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (n != kFrameBytes) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    std::sort(times.begin(), times.end());
    const double ours = times[times.size() / 2];
    const double opj = OpenJpegMedian(threads, vqbench::Repeats(7));
    state.counters["threads"] = threads;
    state.counters["median_ms"] = ours * 1000;
    state.counters["opj_decompress_ms"] = opj * 1000;
    state.counters["ratio_to_opj"] = opj > 0 ? ours / opj : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_DecodeStream)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(vqbench::MinSeconds(2.0));

// The frame as the image loader gets it: a dataset's pixel data through the codec list.
void BM_DecodeThroughCodecList(benchmark::State& state)
{
    Fixture& f = GetFixture();
    if (!f.ok) {
        state.SkipWithError("opj_compress could not make the stream");
        return;
    }
    ImageDecoders::Register();
    DcmDataset dataset;
    dataset.putAndInsertUint16(DCM_Rows, kSide);
    dataset.putAndInsertUint16(DCM_Columns, kSide);
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset.putAndInsertUint16(DCM_BitsStored, 16);
    dataset.putAndInsertUint16(DCM_HighBit, 15);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    std::vector<std::uint8_t> even(f.bytes);
    if (even.size() % 2 != 0)
        even.push_back(0);
    item->putUint8Array(even.data(), static_cast<unsigned long>(even.size()));
    sequence->insert(item);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    dataset.insert(pixelData);
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (auto _ : state) {
        Uint32 startFragment = 0;
        OFString colorModel;
        if (pixelData->getUncompressedFrame(&dataset, 0, startFragment, frame.data(), kFrameBytes, colorModel).bad()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["threads"] = J2KCodeStream::DefaultThreadCount();
    ImageDecoders::Cleanup();
}
BENCHMARK(BM_DecodeThroughCodecList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(vqbench::MinSeconds(2.0));

}  // namespace

BENCHMARK_MAIN();
