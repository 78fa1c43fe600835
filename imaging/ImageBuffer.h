#pragma once
// The pixel buffers of the image object: every frame buffer, palette result, rotation copy
// and sharpened copy is taken from the image memory budget here and given back here.

#include <cstdint>

namespace ImageBuffer {

// A buffer of `size` bytes, or null with size set to 0 when the budget cannot give it.
std::uint8_t* Allocate(std::uint64_t& size);
// Gives a buffer back; buffer and size become null and 0.
void Free(std::uint8_t*& buffer, std::uint64_t& size);
// The largest buffer the budget would ever give.
std::uint64_t Limit();

}  // namespace ImageBuffer
