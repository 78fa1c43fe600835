/*
 * Builds gradient pictures, scales sizes to a device's dots per inch, puts out text and does small
 * size and rectangle sums. DrawGradientRect has CreateGradientBitmap make the picture and then
 * frames it. The window scalers go through the device scalers to one rounding helper, and
 * DrawOutlinedText goes through TextOutString to DrawTextTopLeft, where TextOutWide ends too. No
 * state is kept here between calls, but text takes its colour from the painter's current pen.
 */
#include "foundation/UtilitiesDrawing.h"

#include "foundation/ScreenDepth.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// Red sits in the low byte, so 0x0000FF gives QColor(255, 0, 0). The top byte is ignored.
QColor FromColourValue(std::uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// value * numerator / denominator rounded half away from zero, as the system's MulDiv does.
int DpiMulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits because two large ints would overflow an int.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    // The half is added to the magnitude and the sign put back after, so 5 * 144 / 96 = 7.5 gives
    // 8 and -5 gives -8.
    const long long rounded = (product >= 0) == (denominator > 0)
                                  ? (std::llabs(product) + half) / std::llabs(denominator)
                                  : -((std::llabs(product) + half) / std::llabs(denominator));
    return static_cast<int>(rounded);
}

// QPainter places text by its baseline, so the font's ascent is added to turn a top edge into a
// baseline.
void DrawTextTopLeft(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(x, y + QFontMetrics(painter.font(), painter.device()).ascent(), text);
}

}  // namespace

namespace CUtilities {

bool CreateGradientBitmap(QImage& bitmap, int left, int top, int right, int bottom, std::uint32_t start,
                          std::uint32_t end)
{
    // Right and bottom are exclusive. An empty or reversed rectangle fails here, and `bitmap` is
    // left untouched on every failure.
    const int w = right - left;
    const int h = bottom - top;
    if (w <= 0 || h <= 0)
        return false;
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    // The largest step is w + h - 2, so the end colour is approached but not reached: 0 to 255
    // over a 3 x 1 image gives 0, 63 and 127.
    const auto channel = [&](int shift, int step) {
        const int s = static_cast<int>((start >> shift) & 0xFF);
        const int e = static_cast<int>((end >> shift) & 0xFF);
        return s + (e - s) * step / (w + h);
    };
    for (int y = 0; y < h; ++y) {
        // Row 0 of the gradient is the bottom row.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(h - 1 - y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(channel(0, x + y), channel(8, x + y), channel(16, x + y), 255);
    }
    bitmap = image;
    return true;
}

void DrawGradientRect(QPainter& painter, int left, int top, int right, int bottom, std::uint32_t start,
                      std::uint32_t end)
{
    const int w = right - left;
    const int h = bottom - top;
    if (w == 0 || h == 0)
        return;
    QImage gradient;
    if (!CreateGradientBitmap(gradient, left, top, right, bottom, start, end))
        return;
    // On a screen of fewer than 24 bits the picture is reduced to the application's own palette,
    // if there is one.
    if (gDeviceScreenBits < 24 && !ApplicationPalette().isEmpty())
        gradient = gradient.convertToFormat(QImage::Format_Indexed8, ApplicationPalette());
    painter.drawImage(left, top, gradient);
    // The three-dimensional frame: light on the top and left edges, button face below and right.
    const QColor light(255, 255, 255);
    const QColor face(240, 240, 240);
    // The light lines stop one pixel short, which leaves the top-right and bottom-left corners to
    // the face colour.
    painter.fillRect(left, top, w - 1, 1, light);
    painter.fillRect(left, top, 1, h - 1, light);
    painter.fillRect(right - 1, top, 1, h, face);
    painter.fillRect(left, bottom - 1, w, 1, face);
}

int ScaleForDpiY(const QPaintDevice* device, int value)
{
    // Without a device the value comes back unscaled. At 120 dots per inch 10 becomes 12.5,
    // rounded to 13.
    return device == nullptr ? value : DpiMulDiv(value, device->logicalDpiY(), 96);
}

int ScaleForDpiX(const QPaintDevice* device, int value)
{
    return device == nullptr ? value : DpiMulDiv(value, device->logicalDpiX(), 96);
}

int ScaleForWindowDpiY(const QWidget* window, int value)
{
    return ScaleForDpiY(window, value);
}

int ScaleForWindowDpiX(const QWidget* window, int value)
{
    return ScaleForDpiX(window, value);
}

void TextOutWide(QPainter& painter, int x, int y, const std::wstring& text)
{
    DrawTextTopLeft(painter, x, y, QString::fromStdWString(text));
}

QSize GetTextExtentWide(QPainter& painter, const std::wstring& text)
{
    // Measured with the painter's font on its device, as DrawTextTopLeft does, so the extent fits
    // the text drawn. The height is that of the font, whatever the text.
    const QFontMetrics metrics(painter.font(), painter.device());
    return QSize(metrics.horizontalAdvance(QString::fromStdWString(text)), metrics.height());
}

int TextOutString(QPainter* painter, int x, int y, const std::string& text)
{
    if (painter == nullptr || text.empty())
        return 0;
    // The cut comes after the conversion, so it counts QString's 16-bit units and not the bytes of
    // `text`.
    DrawTextTopLeft(*painter, x, y, QString::fromStdString(TextToUtf8(text)).left(511));
    return 1;
}

void DrawOutlinedText(QPainter* painter, int x, int y, const std::string& text, std::uint32_t outline,
                      std::uint32_t colour)
{
    if (painter == nullptr || text.empty())
        return;
    painter->setPen(FromColourValue(outline));
    TextOutString(painter, x, y - 1, text);
    TextOutString(painter, x, y + 1, text);
    TextOutString(painter, x - 1, y, text);
    TextOutString(painter, x + 1, y, text);
    // The text colour has to come last, since it covers the inner parts of the four shifted
    // copies.
    painter->setPen(FromColourValue(colour));
    TextOutString(painter, x, y, text);
}

int RotateRect90(VostRect& rect)
{
    // Sides in the wrong order would give negative halves and a reversed result.
    if (rect.right < rect.left)
        std::swap(rect.left, rect.right);
    if (rect.bottom < rect.top)
        std::swap(rect.top, rect.bottom);
    // A rectangle from (0, 0) to (10, 4) has its centre at (5, 2) and halves 5 and 2, so it
    // becomes (3, -3) to (7, 7) and 2 is returned. Odd sides lose a unit in the halving.
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    const int hw = (rect.right - rect.left) / 2;
    const int hh = (rect.bottom - rect.top) / 2;
    rect = VostRect{cx - hh, cy - hw, cx + hh, cy + hw};
    return hh;
}

}  // namespace CUtilities

QSize CSizeScaler::Apply(int height, int width) const
{
    if (firstRatio == 0.0 && secondRatio == 0.0)
        return QSize(width, height);
    // Only the larger ratio is applied, with its own direction; on a tie the second one wins.
    const bool useFirst = firstRatio > secondRatio;
    const double ratio = useFirst ? firstRatio : secondRatio;
    const bool enlarge = useFirst ? firstEnlarges : secondEnlarges;
    // The change is cut toward zero. Height 20 and width 10 enlarged by 0.25 give 25 and 12. A
    // negative height keeps its sign and grows in magnitude: -12 becomes -15.
    const int dw = static_cast<int>(std::trunc(width * ratio));
    const int dh = static_cast<int>(std::trunc(height * ratio));
    return enlarge ? QSize(width + dw, height + dh) : QSize(width - dw, height - dh);
}
