// The JPEG header reader and the walk that foresees the toolkit's precision scan, on fragments
// from outside: any bytes are read without a read past them, and a header that reads has a
// frame with components and a colour decision.

#include "imaging/JpegHeader.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

VQ_FUZZ_TARGET(jpeg_header)
{
    // An exact-size copy, so that a read past the fragment is caught.
    std::unique_ptr<uint8_t[]> fragment(new uint8_t[size]);
    if (size > 0)
        std::memcpy(fragment.get(), data, size);
    (void)ToolkitPrecisionScanStalls(fragment.get(), size);
    JpegHeader header;
    if (!ReadJpegHeader(fragment.get(), size, header))
        return 0;
    if (header.components.empty() || header.width == 0 || header.height == 0)
        std::abort();
    (void)header.IsLossless();
    (void)header.StreamColorSpace();
    (void)header.OutputColorSpace();
    return 0;
}
