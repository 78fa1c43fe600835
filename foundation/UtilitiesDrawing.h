#pragma once
// CUtilities drawing routines on QPainter: gradient backgrounds, scaling by the device's dots
// per inch, text output (plain and outlined) and a rectangle turned by a quarter.
// Colours are 32-bit values with red in the low byte, then green, then blue.

#include "foundation/StringUtils.h"

#include <QSize>

#include <cstdint>
#include <string>

class QImage;
class QPainter;
class QPaintDevice;
class QWidget;

namespace CUtilities {

// A W x H image (W = right - left, H = bottom - top) whose colour runs from `start` at the
// bottom-left pixel along the diagonal toward `end`; false for an empty rectangle.
bool CreateGradientBitmap(QImage& bitmap, int left, int top, int right, int bottom, std::uint32_t start,
                          std::uint32_t end);
// Draws that gradient at the rectangle and frames it (white top and left, button face bottom
// and right); nothing for an empty rectangle.
void DrawGradientRect(QPainter& painter, int left, int top, int right, int bottom, std::uint32_t start,
                      std::uint32_t end);

// value * dots per inch / 96, rounded as MulDiv does.
int ScaleForDpiY(const QPaintDevice* device, int value);
int ScaleForDpiX(const QPaintDevice* device, int value);
int ScaleForWindowDpiY(const QWidget* window, int value);
int ScaleForWindowDpiX(const QWidget* window, int value);

// Text drawn with its top-left corner at (x, y) in the painter's pen.
void TextOutWide(QPainter& painter, int x, int y, const std::wstring& text);
QSize GetTextExtentWide(QPainter& painter, const std::wstring& text);
// 0 without a painter or text; else the first 511 characters are drawn and the result is 1.
int TextOutString(QPainter* painter, int x, int y, const std::string& text);
// The text in the outline colour one pixel above, below, left and right, then in the text
// colour at (x, y); the text colour stays the pen.
void DrawOutlinedText(QPainter* painter, int x, int y, const std::string& text, std::uint32_t outline,
                      std::uint32_t colour);

// Normalises the rectangle, then turns it by 90 degrees about its centre (integer halves);
// returns the half height.
int RotateRect90(VostRect& rect);

}  // namespace CUtilities

// A font-size scaler of the lists: two ratios, each with its direction (true: enlarge).
struct CSizeScaler {
    double firstRatio = 0.0;
    double secondRatio = 0.0;
    bool firstEnlarges = false;
    bool secondEnlarges = false;

    void Reset() { *this = CSizeScaler{}; }
    // Height and width in the order of a font description; the result has the width first.
    QSize Apply(int height, int width) const;
};
