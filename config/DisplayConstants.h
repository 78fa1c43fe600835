#pragma once
// The display constants of the view tree: borders and title bars of Allscreens, AScreen,
// AViewer, AWindow and AImagearea. Each is named as its [IMAGE] key of the main INI and
// holds its built-in value until the main INI reader sets it (once per reading, during
// start-up, before any view exists). The constructors of the view tree read them.

#include "config/Colour.h"

#include <atomic>

// X(name, kind, default) with kind Width (int, read as digits), Colour (read as r,g,b) or
// Fraction (double, read as a real), in the order the reader reads them.
// clang-format off
#define VQ_DISPLAY_CONSTANTS(X)                                    \
    X(gAllscreens_borderwidth, Width, 10)                          \
    X(gAllscreens_bordercolor, Colour, RGBColour(6, 8, 141))       \
    X(gAllscreens_titleheight, Width, 30)                          \
    X(gAllscreens_titleheightfraction, Fraction, 0.0)              \
    X(gAllscreens_titlecolor, Colour, RGBColour(6, 8, 141))        \
    X(gAScreen_borderwidth, Width, 10)                             \
    X(gAscreen_bordercolor, Colour, RGBColour(10, 92, 26))         \
    X(gAScreen_titleheight, Width, 24)                             \
    X(gAScreen_titleheightfraction, Fraction, 0.0)                 \
    X(gAScreen_titlecolor, Colour, RGBColour(32, 32, 96))          \
    X(gAScreen_titlegradcolor, Colour, RGBColour(48, 48, 144))     \
    X(gAScreen_titlefocuscolor, Colour, RGBColour(48, 0, 200))     \
    X(gAscreen_bordercolor_8bit, Colour, RGBColour(128, 128, 128)) \
    X(gAScreen_titlecolor_8bit, Colour, RGBColour(128, 128, 128))  \
    X(gAScreen_titlegradcolor_8bit, Colour, RGBColour(128, 128, 128)) \
    X(gAScreen_titlefocuscolor_8bit, Colour, RGBColour(0, 0, 255)) \
    X(gAViewer_borderwidth, Width, 6)                              \
    X(gAViewer_bordercolor, Colour, RGBColour(10, 92, 26))         \
    X(gAViewer_titleheight, Width, 20)                             \
    X(gAViewer_titleheightfraction, Fraction, 0.0)                 \
    X(gAViewer_titlecolor, Colour, RGBColour(10, 92, 26))          \
    X(gAViewer_titlegradcolor, Colour, RGBColour(50, 170, 61))     \
    X(gAViewer_titlefocuscolor, Colour, RGBColour(0, 255, 0))      \
    X(gAViewer_bordercolor_8bit, Colour, RGBColour(0, 128, 0))     \
    X(gAViewer_titlecolor_8bit, Colour, RGBColour(0, 128, 0))      \
    X(gAViewer_titlegradcolor_8bit, Colour, RGBColour(0, 128, 0))  \
    X(gAViewer_titlefocuscolor_8bit, Colour, RGBColour(0, 255, 0)) \
    X(gAWindow_borderwidth, Width, 3)                              \
    X(gAWindow_bordercolor, Colour, RGBColour(6, 8, 141))          \
    X(gAWindow_titleheight, Width, 16)                             \
    X(gAWindow_titleheightfraction, Fraction, 0.0)                 \
    X(gAWindow_titlecolor, Colour, RGBColour(64, 64, 64))          \
    X(gAWindow_titlegradcolor, Colour, RGBColour(128, 128, 128))   \
    X(gAWindow_titlefocuscolor, Colour, RGBColour(0, 0, 255))      \
    X(gAWindow_bordercolor_8bit, Colour, RGBColour(128, 128, 128)) \
    X(gAWindow_titlecolor_8bit, Colour, RGBColour(128, 128, 128))  \
    X(gAWindow_titlegradcolor_8bit, Colour, RGBColour(128, 128, 128)) \
    X(gAWindow_titlefocuscolor_8bit, Colour, RGBColour(0, 0, 255)) \
    X(gAImagearea_borderwidth, Width, 1)                           \
    X(gAImagearea_bordercolor, Colour, RGBColour(192, 192, 192))   \
    X(gAImagearea_titleheight, Width, 0)                           \
    X(gAImagearea_titleheightfraction, Fraction, 0.0)              \
    X(gAImagearea_titlecolor, Colour, RGBColour(192, 192, 192))    \
    X(gAImagearea_bordercolor_8bit, Colour, RGBColour(192, 192, 192)) \
    X(gAImagearea_titlecolor_8bit, Colour, RGBColour(192, 192, 192)) \
    X(gAImagearea_dicomoverlaycolor, Colour, RGBColour(0, 255, 255)) \
    X(gAImagearea_dicomoverlaycolor_8bit, Colour, RGBColour(0, 255, 255))
// clang-format on

using DisplayWidth = int;
using DisplayColour = platform::COLORREF;
using DisplayFraction = double;

#define VQ_DECLARE_DISPLAY_CONSTANT(name, kind, value) extern Display##kind name;
VQ_DISPLAY_CONSTANTS(VQ_DECLARE_DISPLAY_CONSTANT)
#undef VQ_DECLARE_DISPLAY_CONSTANT

// Puts every display constant back to its built-in value.
void ResetDisplayConstants();

// The image cell's switch for interpolation of zoomed images by the graphics hardware
// (0 or 1): the main INI reader sets it on every reading, the application shell clears it
// on screens with 8 bits per pixel.
extern std::atomic<int> gUseHardwareInterpolation;
