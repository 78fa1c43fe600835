#pragma once
// Drawing pieces that the screens, viewers and series windows share: their borders, the 3-D
// title buttons, the compare marker, the colour choice of the display depth and the copy of a
// rectangle from the back buffer to the window picture.

#include "platform/Types.h"

#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;

namespace ViewDrawing {

QColor Colour(platform::COLORREF value);
// True when the display takes the "_8bit" colour keys (23 bits per pixel or less).
bool UsesEightBitColours();
// Reads the display's depth once from the primary screen into gDeviceScreenBits (32 without
// a screen).
void MeasureDisplayDepth();

// A painter on the picture with antialiasing off (the view tree draws pixel-exact).
void PreparePainter(QPainter& painter);
// The border of a level: a pen of `width` pixels in `colour` around the inner rectangle grown
// outwards by half the width; with a width of 3 or more (`whiteLineFrom`) a 1-pixel white line
// around the outer rectangle.
void DrawBorder(QPainter& painter, const QRect& inner, int width, platform::COLORREF colour, const QRect& outer,
                int whiteLineFrom);
// A title button: the square with a 3-D frame (white top and left, RGB 64, 64, 64 bottom and
// right) filled with `fill` one pixel inside.
void DrawButton(QPainter& painter, const QRect& square, const QColor& fill);
// The close box: a red button with a white cross of 3-pixel lines, 3 pixels from the edges.
void DrawCloseBox(QPainter& painter, const QRect& square);
// The size (maximize) box: a button of `fill` with a horizontal bar and, with `plus`, a
// vertical bar too.
void DrawSizeBox(QPainter& painter, const QRect& square, const QColor& fill, bool plus);
// The compare marker of a window title: a yellow ring with a dot, 10 pixels square at (x, y).
// Its width.
int DrawCompareMarker(QPainter& painter, int x, int y);
inline constexpr int kCompareMarkerSize = 10;

// Copies the rectangle (clipped to both pictures) from `from` into `to`.
void CopyRect(const QImage& from, QImage& to, const QRect& rect);
// Fills the rectangle black.
void FillBlack(QImage& picture, const QRect& rect);

}  // namespace ViewDrawing
