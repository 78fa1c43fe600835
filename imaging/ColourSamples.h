#pragma once
// Colour samples that a file holds in a packed form: segmented palette tables and native
// YCbCr with half-resolution chroma. Both are turned into the plain forms that the pixel
// pipeline already converts (full palette tables, one Y Cb Cr triplet per pixel).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ColourSamples {

// Expands segmented palette table data (16-bit words: discrete, linear and indirect segments)
// into exactly `entries` table values. False for data that is malformed, refers outside itself,
// starts with a segment that needs a previous value, or gives a number of values other than
// `entries`.
bool ExpandSegmentedTable(const std::vector<std::uint16_t>& segments, std::size_t entries,
                          std::vector<std::uint16_t>& out);

// Native YBR_FULL_422 data: every pair of pixels is stored as Y1 Y2 Cb Cr, the pairs running on
// through the frame. Writes `pixels` triplets Y Cb Cr to `out` (3 x pixels bytes) from the
// 2 x pixels bytes of `in`, rounded up to whole pairs (the second pixel of a last, incomplete
// pair is never written).
void ExpandYbr422(const std::uint8_t* in, std::uint64_t pixels, std::uint8_t* out);

// The bytes one native YBR_FULL_422 frame of `pixels` pixels takes.
inline std::uint64_t Ybr422FrameBytes(std::uint64_t pixels)
{
    return (pixels + 1) / 2 * 4;
}

}  // namespace ColourSamples
