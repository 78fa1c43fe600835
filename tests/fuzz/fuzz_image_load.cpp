// Attribute and pixel loading of an image from arbitrary bytes: the dataset is parsed from
// memory, its attributes read and up to four frames decoded and post-processed.

#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "tests/fuzz/FuzzDicom.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class AImageTestAccess {
public:
    static bool Attach(AImage& image, std::unique_ptr<DcmFileFormat> file)
    {
        image.dataset_ = std::move(file);
        return image.ReadAttributesOfOpenDataset();
    }
};

namespace {

// Frames larger than this are not decoded here: the harness would only measure the allocator.
constexpr std::uint64_t kLargestFrame = 64u << 20;

bool FrameFits(DcmDataset* data)
{
    Uint16 rows = 0, columns = 0, samples = 1, bits = 8;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->findAndGetUint16(DCM_SamplesPerPixel, samples);
    data->findAndGetUint16(DCM_BitsAllocated, bits);
    const std::uint64_t size = std::uint64_t{rows} * columns * (samples == 0 ? 1 : samples) * ((bits + 7u) / 8u + 1);
    return size <= kLargestFrame;
}

}  // namespace

// The toolkit allocates a value's claimed length (up to 4 GiB) before it finds the input too
// short; it asks without throwing and reports the failure.
VQ_FUZZ_ASAN_OPTIONS(image_load)
{
    return vqfuzz::FailLargeAllocations();
}

VQ_FUZZ_LEAK_SUPPRESSIONS(image_load)
{
    return vqfuzz::ToolkitParserLeaks();
}

VQ_FUZZ_TARGET(image_load)
{
    static const bool once = [] {
        ImageDecoders::Register();
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        return true;
    }();
    (void)once;

    std::unique_ptr<DcmFileFormat> file = vqfuzz::ReadDicom(data, size, 512);
    if (!file)
        return 0;
    const bool fits = FrameFits(file->getDataset());

    AImage image;
    image.ImageSopUID = "1.2.826.0.1.3680043.2.1143.1";
    if (!AImageTestAccess::Attach(image, std::move(file)) || !fits)
        return 0;
    for (int frame = 0; frame < image.numberOfFrames && frame < 4; ++frame) {
        image.FreePixelBuffers();
        image.currentFrame = frame;
        if (!image.LoadPixelData())
            continue;
        image.orientationCode = frame + 4;
        image.ApplyOrientationToPixels();
        image.GetSharpenedPixels(1 + frame % 4);
    }
    return 0;
}
