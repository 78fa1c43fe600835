// Attribute loading per file and frame decoding per transfer syntax of the image object. Each
// decode is set against the DICOM toolkit's or OpenJPEG's command-line tool decoding the same
// file in the same run (counters tool_ms, ours_ms and ratio_to_tool; the tool's time includes
// starting its process and writing its output file).

#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "imaging/PrivateDictionary.h"
#include "platform/Process.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path TestData()
{
    return vqbench::TestData();
}

fs::path ScratchFolder()
{
    return vqbench::ScratchFolder("image_load");
}

void Setup()
{
    static const bool once = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        LoadPrivateDictionary();
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        return true;
    }();
    (void)once;
}

std::unique_ptr<AImage> MakeImage(const fs::path& file)
{
    auto image = std::make_unique<AImage>();
    image->fullLocalPath = file.string();
    image->fileName = file.filename().string();
    image->objectKind = kObjectImage;
    image->ImageSopUID = "1.2.826.0.1.3680043.2.1143.999";  // as the series list gives it
    return image;
}

void AttributeLoad(benchmark::State& state, const std::string& name)
{
    Setup();
    const fs::path file = TestData() / name;
    for (auto _ : state) {
        auto image = MakeImage(file);
        if (!image->LoadImageMetaInfo(true)) {
            state.SkipWithError("attributes not loaded");
            return;
        }
        benchmark::DoNotOptimize(image->width);
    }
}

// The first frame's JPEG 2000 code stream written to a file OpenJPEG's tool can read.
fs::path WriteCodeStream(const fs::path& file)
{
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad())
        return {};
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (format.getDataset()->findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)
            ->getEncapsulatedRepresentation(format.getDataset()->getOriginalXfer(), nullptr, sequence)
            .bad())
        return {};
    std::vector<char> stream;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).good() && item->getUint8Array(bytes).good() && bytes != nullptr)
            stream.insert(stream.end(), bytes, bytes + item->getLength());
    }
    const bool jp2 = stream.size() > 8 && stream[4] == 'j' && stream[5] == 'P';
    const fs::path out = ScratchFolder() / (file.stem().string() + (jp2 ? ".jp2" : ".j2k"));
    std::ofstream(out, std::ios::binary).write(stream.data(), static_cast<std::streamsize>(stream.size()));
    return out;
}

// Median milliseconds of the tool decoding the file.
double ToolMilliseconds(const std::string& tool, const fs::path& file)
{
    std::vector<std::string> arguments;
    if (tool == "opj_decompress") {
        const fs::path stream = WriteCodeStream(file);
        arguments = {"-quiet", "-i", stream.string(), "-o", (ScratchFolder() / "out.rawl").string()};
    } else if (tool == "dcmconv") {
        arguments = {"+te", file.string(), (ScratchFolder() / "out.dcm").string()};
    } else {
        arguments = {file.string(), (ScratchFolder() / "out.dcm").string()};
    }
    std::vector<double> times;
    for (int run = 0; run < vqbench::Repeats(9); ++run) {
        platform::Process process;
        const auto start = std::chrono::steady_clock::now();
        if (!process.Start(tool, arguments) || !process.Wait(std::chrono::seconds(60)) || process.ExitCode() != 0)
            return 0;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void FrameDecode(benchmark::State& state, const std::string& name, const std::string& tool)
{
    Setup();
    const fs::path file = TestData() / name;
    auto image = MakeImage(file);
    if (!image->LoadImageMetaInfo(true) || !image->LoadPixelData()) {
        state.SkipWithError("frame not decoded");
        return;
    }
    const double toolMs = ToolMilliseconds(tool, file);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        image->FreePixelBuffers();
        if (!image->LoadPixelData()) {
            state.SkipWithError("frame not decoded");
            return;
        }
        benchmark::DoNotOptimize(image->GetPixels());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double oursMs = 1000.0 * seconds / static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursMs;
    state.counters["tool_ms"] = toolMs;
    state.counters["ratio_to_tool"] = toolMs > 0 ? oursMs / toolMs : 0;
}

const char* const kAttributeFiles[] = {
    "MR_small.dcm",      "MR_small_implicit.dcm",       "MR_small_bigendian.dcm", "image_dfl.dcm",
    "OT-PAL-8-face.dcm", "US-PAL-8-10x-echo.dcm",       "emri_small.dcm",         "MR-SIEMENS-DICOM-WithOverlays.dcm",
    "JPEG2000.dcm",      "dicomdir/77654033/CT2/17136",
};

const struct {
    const char* syntax;
    const char* file;
    const char* tool;
} kDecodes[] = {
    {"ExplicitLE", "MR_small.dcm", "dcmconv"},
    {"ImplicitLE", "MR_small_implicit.dcm", "dcmconv"},
    {"ExplicitBE", "MR_small_bigendian.dcm", "dcmconv"},
    {"Deflated", "image_dfl.dcm", "dcmconv"},
    {"RLE", "MR_small_RLE.dcm", "dcmdrle"},
    {"JPEGBaseline", "SC_rgb_jpeg_dcmtk.dcm", "dcmdjpeg"},
    {"JPEGExtended", "JPGExtended.dcm", "dcmdjpeg"},
    {"JPEGLossless", "JPEG-LL.dcm", "dcmdjpeg"},
    {"JPEGLSLossless", "MR_small_jpeg_ls_lossless.dcm", "dcmdjpls"},
    {"JPEGLSNearLossless", "JLSN_RGB_ILV0.dcm", "dcmdjpls"},
    {"JPEG2000Lossless", "MR_small_jp2klossless.dcm", "opj_decompress"},
    {"JPEG2000", "JPEG2000.dcm", "opj_decompress"},
    {"JPEG2000Colour", "GDCMJ2K_TextGBR.dcm", "opj_decompress"},
    {"CT16x16", "dicomdir/77654033/CT2/17136", "dcmconv"},
    {"MR484Overlay", "MR-SIEMENS-DICOM-WithOverlays.dcm", "dcmconv"},
    {"PaletteRLE10Frames", "US-PAL-8-10x-echo.dcm", "dcmdrle"},
};

const bool kRegistered = [] {
    for (const char* name : kAttributeFiles)
        benchmark::RegisterBenchmark((std::string("AttributeLoad/") + name).c_str(), AttributeLoad, std::string(name));
    for (const auto& decode : kDecodes)
        benchmark::RegisterBenchmark((std::string("FrameDecode/") + decode.syntax).c_str(), FrameDecode,
                                     std::string(decode.file), std::string(decode.tool))
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
