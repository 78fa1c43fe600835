#pragma once
// A 32-bit colour value: red in the low byte, then green, then blue, high byte 0.

#include <cstdint>

using COLORREF = std::uint32_t;

inline constexpr COLORREF RGBColour(unsigned red, unsigned green, unsigned blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
