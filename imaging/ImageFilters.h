#pragma once
// The sharpening filters of the image display and the value plane through which colour is
// sharpened without shifting hue. The buffers belong to the caller; any thread may run them.

#include <cstdint>

// Sharpens grey samples (1 byte for 1..8 bits per sample, 2 bytes in host order for 9..16),
// signed or unsigned, from `source` into the separate `target` of the same size, at strength
// 1 (3x3 cross), 2 (3x3), 3 (5x5) or 4 (31x31 unsharp mask). Where a filter's window leaves
// the image the target gets the fill value (0, or the minimum for signed samples); an image
// too small for the window is filled whole. Other strengths, and more than 16 bits per
// sample, leave the target untouched. rowLength is the target's row length in samples.
void SharpenPixels(int strength, const void* source, void* target, int width, int height, int rowLength,
                   int bitsPerSample, bool isSigned);

// The value plane of 8-bit colour pixels (three bytes each): the largest component times 128.
void MakeValuePlane(const std::uint8_t* colour, std::int16_t* plane, std::uint64_t pixelCount);
// Rebuilds every pixel with its own hue and saturation and the (sharpened) plane's value.
void ApplyValuePlane(const std::int16_t* plane, std::uint8_t* colour, std::uint64_t pixelCount);
