// Attribute loading per file and frame decoding per transfer syntax of the image object, on the
// small test files and the real-sized ones. Each decode is set against the DICOM toolkit's own
// decode of the same frame in the same process and run (counters toolkit_ms, ours_ms and
// ratio_to_toolkit, medians; ours includes the grey rescale and colour conversion).

#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "imaging/PrivateDictionary.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// The toolkit's own decode, in this process: the file parsed once; per run a copy of its dataset
// (untimed, still compressed) is brought to explicit little endian with chooseRepresentation and
// its first frame read out into a buffer as the viewer's receives it. Median milliseconds; 0 when
// the toolkit cannot decode the syntax itself (JPEG 2000).
double ToolkitMilliseconds(const fs::path& file, std::size_t frameBytes)
{
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad())
        return 0;
    DcmDataset* original = format.getDataset();
    original->loadAllDataIntoMemory();
    std::vector<Uint8> frame(frameBytes + 1);
    std::vector<double> times;
    for (int run = 0; run < vqbench::Repeats(15); ++run) {
        DcmDataset copy(*original);
        DcmElement* element = nullptr;
        if (copy.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr)
            return 0;
        auto* pixels = static_cast<DcmPixelData*>(element);
        const auto start = std::chrono::steady_clock::now();
        if (copy.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !copy.canWriteXfer(EXS_LittleEndianExplicit))
            return 0;
        Uint32 startFragment = 0;
        OFString colourModel;
        if (pixels
                ->getUncompressedFrame(&copy, 0, startFragment, frame.data(), static_cast<Uint32>(frameBytes),
                                       colourModel, nullptr)
                .bad())
            return 0;
        benchmark::DoNotOptimize(frame.data());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void FrameDecode(benchmark::State& state, const fs::path& file)
{
    Setup();
    auto image = MakeImage(file);
    if (!image->LoadImageMetaInfo(true) || !image->LoadPixelData()) {
        state.SkipWithError("frame not decoded");
        return;
    }
    // chooseRepresentation decodes every frame at once: its time per frame is set against ours.
    const double toolkitMs =
        ToolkitMilliseconds(file, image->GetPixelBufferSize()) / std::max(1, image->numberOfFrames);
    std::vector<double> ours;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        image->FreePixelBuffers();
        if (!image->LoadPixelData()) {
            state.SkipWithError("frame not decoded");
            return;
        }
        benchmark::DoNotOptimize(image->GetPixels());
        ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ours.begin(), ours.end());
    const double oursMs = ours.empty() ? 0 : ours[ours.size() / 2];
    state.counters["ours_ms"] = oursMs;
    state.counters["toolkit_ms"] = toolkitMs;
    state.counters["ratio_to_toolkit"] = toolkitMs > 0 ? oursMs / toolkitMs : 0;
}

const char* const kAttributeFiles[] = {
    "MR_small.dcm",      "MR_small_implicit.dcm",       "MR_small_bigendian.dcm", "image_dfl.dcm",
    "OT-PAL-8-face.dcm", "US-PAL-8-10x-echo.dcm",       "emri_small.dcm",         "MR-SIEMENS-DICOM-WithOverlays.dcm",
    "JPEG2000.dcm",      "dicomdir/77654033/CT2/17136",
};

const struct {
    const char* syntax;
    const char* file;
    bool more;  // in the folder of real-sized files
} kDecodes[] = {
    {"ExplicitLE", "MR_small.dcm", false},
    {"ImplicitLE", "MR_small_implicit.dcm", false},
    {"ExplicitBE", "MR_small_bigendian.dcm", false},
    {"Deflated", "image_dfl.dcm", false},
    {"RLE", "MR_small_RLE.dcm", false},
    {"JPEGBaseline", "SC_rgb_jpeg_dcmtk.dcm", false},
    {"JPEGExtended", "JPGExtended.dcm", false},
    {"JPEGLossless", "JPEG-LL.dcm", false},
    {"JPEGLSLossless", "MR_small_jpeg_ls_lossless.dcm", false},
    {"JPEGLSNearLossless", "JLSN_RGB_ILV0.dcm", false},
    {"JPEG2000Lossless", "MR_small_jp2klossless.dcm", false},
    {"JPEG2000", "JPEG2000.dcm", false},
    {"JPEG2000Colour", "GDCMJ2K_TextGBR.dcm", false},
    {"CT16x16", "dicomdir/77654033/CT2/17136", false},
    {"MR484Overlay", "MR-SIEMENS-DICOM-WithOverlays.dcm", false},
    {"PaletteRLE10Frames", "US-PAL-8-10x-echo.dcm", false},
    {"CT512ExplicitLE", "693_UNCR.dcm", true},
    {"CT512JPEG2000Lossless", "693_J2KR.dcm", true},
    {"CR1955x1841JPEG2000", "RG1_J2KI.dcm", true},
    {"EnhancedCT512", "eCT_Supplemental.dcm", true},
    {"US1024x768JPEGLossless", "JPGLosslessP14SV1_1s_1f_8b.dcm", true},
};

const bool kRegistered = [] {
    for (const char* name : kAttributeFiles)
        benchmark::RegisterBenchmark((std::string("AttributeLoad/") + name).c_str(), AttributeLoad, std::string(name));
    for (const auto& decode : kDecodes)
        benchmark::RegisterBenchmark((std::string("FrameDecode/") + decode.syntax).c_str(), FrameDecode,
                                     (decode.more ? vqbench::TestDataMore() : TestData()) / decode.file)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
