// The JPEG file decoder on files from outside (thumbnails in the cache): any bytes are decoded
// or refused without a read past them, and a decoded picture is a 24-bit image of some size.

#include "foundation/JpegCompress.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QImage>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The picture is allocated at the size its header claims (up to 65 500 x 65 500 pixels)
// before any of its data is read; a failed allocation is a file that does not decode.
VQ_FUZZ_ASAN_OPTIONS(jpeg_decode)
{
    return vqfuzz::FailLargeAllocations();
}

VQ_FUZZ_TARGET(jpeg_decode)
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/vq_fuzz_jpeg_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    const std::string path = folder + "/input.jpg";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;
    QImage image;
    if (DecodeJPEG(image, path) != 0 &&
        (image.isNull() || image.depth() != 24 || image.width() <= 0 || image.height() <= 0))
        std::abort();
    std::remove(path.c_str());
    return 0;
}
