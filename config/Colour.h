#pragma once
// A 32-bit colour value of the settings: red in the low byte, then green, then blue, high
// byte 0 (the layout the INI files and the drawing code share).

#include "platform/Types.h"

inline constexpr platform::COLORREF RGBColour(unsigned red, unsigned green, unsigned blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
