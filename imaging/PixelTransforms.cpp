/*
 * Turns and mirrors pixel buffers and keeps the matching orientation code. The buffer functions
 * and the code functions do not call each other, so a caller that changes the pixels must also
 * update the code. StepsForCode gives the turn and mirrors to run, with the turn first. The tables
 * are indexed with the lowest three bits.
 */
#include "imaging/PixelTransforms.h"

#include <algorithm>
#include <cstring>

namespace PixelTransforms {

// The buffers must not overlap. With width 3 and height 2, the rows 123 and 456 become 41, 52 and
// 63.
void RotateClockwise(const std::uint8_t* source, std::uint8_t* target, int width, int height, int pixelBytes)
{
    const std::size_t bytes = static_cast<std::size_t>(pixelBytes);
    const std::size_t sourceRow = static_cast<std::size_t>(width) * bytes;
    const std::size_t targetRow = static_cast<std::size_t>(height) * bytes;
    for (int i = 0; i < width; ++i) {
        std::uint8_t* out = target + static_cast<std::size_t>(i) * targetRow;
        for (int j = 0; j < height; ++j) {
            const std::uint8_t* in =
                source + static_cast<std::size_t>(height - 1 - j) * sourceRow + static_cast<std::size_t>(i) * bytes;
            std::memcpy(out + static_cast<std::size_t>(j) * bytes, in, bytes);
        }
    }
}

void Mirror(std::uint8_t* pixels, int width, int height, int pixelBytes, bool horizontal, bool vertical)
{
    const std::size_t bytes = static_cast<std::size_t>(pixelBytes);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
    if (vertical) {
        // A middle row stays: height 5 exchanges rows 0 and 4, then 1 and 3.
        for (int k = 0; k < height / 2; ++k)
            std::swap_ranges(pixels + static_cast<std::size_t>(k) * rowBytes,
                             pixels + static_cast<std::size_t>(k + 1) * rowBytes,
                             pixels + static_cast<std::size_t>(height - 1 - k) * rowBytes);
    }
    if (horizontal) {
        for (int row = 0; row < height; ++row) {
            std::uint8_t* line = pixels + static_cast<std::size_t>(row) * rowBytes;
            for (int k = 0; k < width - 1 - k; ++k)
                std::swap_ranges(line + static_cast<std::size_t>(k) * bytes,
                                 line + static_cast<std::size_t>(k + 1) * bytes,
                                 line + static_cast<std::size_t>(width - 1 - k) * bytes);
        }
    }
}

int CodeAfterQuarterTurn(int code)
{
    // A mirror made before the turn swaps its axis after it, so 1 becomes 6. Four turns lead back:
    // 0, 4, 3, 7, 0.
    static const int kAfterTurn[8] = {4, 6, 5, 7, 3, 1, 2, 0};
    return kAfterTurn[code & 7];
}

int CodeAfterMirror(int code, bool horizontal, bool vertical)
{
    return (vertical ? code ^ 2 : code) ^ (horizontal ? 1 : 0);
}

Steps StepsForCode(int code)
{
    Steps steps;
    switch (code & 7) {
    // The turn makes code 4 into 3, and both mirrors then clear it to 0. Code 7 turns straight
    // into 0 and needs no mirror.
    case 4: steps = {true, true, true}; break;
    case 5: steps = {true, true, false}; break;
    case 6: steps = {true, false, true}; break;
    case 7: steps = {true, false, false}; break;
    default: steps = {false, (code & 1) != 0, (code & 2) != 0}; break;
    }
    return steps;
}

int AngleOfCode(int code)
{
    static const int kAngles[8] = {0, 0, 180, 180, 90, 270, 90, 270};
    return kAngles[code & 7];
}

bool IsCodeMirrored(int code)
{
    // Two mirrors amount to a half turn, so codes 3 and 7 are not mirrored.
    static const bool kMirrored[8] = {false, true, true, false, false, true, true, false};
    return kMirrored[code & 7];
}

}  // namespace PixelTransforms
