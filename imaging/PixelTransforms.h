#pragma once
// Rotation and mirroring of a row-major pixel buffer (top row first), whole pixels of 1 to 4
// bytes at a time. The orientation code of an image names what they do: bit 1 a horizontal
// mirror, bit 2 a vertical mirror, bit 4 a clockwise quarter turn applied first.

#include <cstddef>
#include <cstdint>

namespace PixelTransforms {

// A clockwise quarter turn from `source` (width x height) into `target` (height x width):
// target row i, column j = source row (height - 1 - j), column i.
void RotateClockwise(const std::uint8_t* source, std::uint8_t* target, int width, int height, int pixelBytes);
// In place: the vertical mirror exchanges rows k and height - 1 - k, the horizontal mirror
// pixels k and width - 1 - k of every row.
void Mirror(std::uint8_t* pixels, int width, int height, int pixelBytes, bool horizontal, bool vertical);

// The code after a clockwise quarter turn, and after mirrors.
int CodeAfterQuarterTurn(int code);
int CodeAfterMirror(int code, bool horizontal, bool vertical);

// The operations that bring a stored buffer into the orientation of `code`: a quarter turn
// first when bit 4 is set, then the mirrors that leave the code at 0.
struct Steps {
    bool quarterTurn = false;
    bool horizontal = false;
    bool vertical = false;
};
Steps StepsForCode(int code);

// Rotation angle (counter-clockwise, degrees) and mirror of each code.
int AngleOfCode(int code);
bool IsCodeMirrored(int code);

}  // namespace PixelTransforms
