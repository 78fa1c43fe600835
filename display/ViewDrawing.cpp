/*
 * Paints borders, title buttons and markers with a painter supplied by the caller, and copies or
 * blackens rectangles of images. The close and size boxes first draw a DrawButton and then lay
 * white lines over it. The painter helpers leave their pen, and some their brush, set on the
 * painter. CopyRect and FillBlack open a painter of their own, so no other may be active on the
 * target picture. The one shared state is gDeviceScreenBits, which MeasureDisplayDepth must set
 * before UsesEightBitColours gives the display's answer.
 */
#include "display/ViewDrawing.h"

#include "foundation/ScreenDepth.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QScreen>

namespace ViewDrawing {

// A COLORREF keeps red in its lowest byte, the reverse of QRgb: 0x00FF8000 gives red 0, green 128,
// blue 255. The top byte is ignored.
QColor Colour(platform::COLORREF value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

bool UsesEightBitColours()
{
    // A 16-bit display therefore counts as well, not just a palette one.
    return gDeviceScreenBits <= 23;
}

void MeasureDisplayDepth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    gDeviceScreenBits = screen != nullptr ? screen->depth() : 32;
}

void PreparePainter(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
}

void DrawBorder(QPainter& painter, const QRect& inner, int width, platform::COLORREF colour, const QRect& outer,
                int whiteLineFrom)
{
    // Qt would still draw a pen of width 0 as a one-pixel line, so a missing border has to be left
    // out here.
    if (width < 1)
        return;
    const int half = width / 2;
    QPen pen(Colour(colour));
    pen.setWidth(width);
    // The sides are four separate lines; square caps extend them by half the pen width and so fill
    // the corners.
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen spreads to both sides of its line, hence the shift by half. With an inner x of 10,
    // an inner width of 100 and a pen of 4, the vertical lines run at 8 and 112.
    const int left = inner.x() - half;
    const int top = inner.y() - half;
    const int right = inner.x() + inner.width() + half;
    const int bottom = inner.y() + inner.height() + half;
    painter.drawLine(left, top, right, top);
    painter.drawLine(right, top, right, bottom);
    painter.drawLine(right, bottom, left, bottom);
    painter.drawLine(left, bottom, left, top);
    if (width >= whiteLineFrom) {
        QPen white(Qt::white);
        white.setWidth(1);
        painter.setPen(white);
        const int r = outer.x() + outer.width();
        const int b = outer.y() + outer.height();
        painter.drawLine(outer.x(), outer.y(), r, outer.y());
        painter.drawLine(r, outer.y(), r, b);
        painter.drawLine(r, b, outer.x(), b);
        painter.drawLine(outer.x(), b, outer.x(), outer.y());
    }
}

void DrawButton(QPainter& painter, const QRect& square, const QColor& fill)
{
    if (square.width() < 2 || square.height() < 2)
        return;
    const int l = square.x();
    const int t = square.y();
    // The last column inside the square; without the - 1 the frame would lie one pixel outside.
    const int r = square.x() + square.width() - 1;
    const int b = square.y() + square.height() - 1;
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(l, t, r, t);
    painter.drawLine(l, t, l, b);
    // Drawn after the white lines, so the dark colour takes the two corners that both share,
    // bottom left and top right.
    painter.setPen(QPen(QColor(64, 64, 64), 1));
    painter.drawLine(l, b, r, b);
    painter.drawLine(r, t, r, b);
    painter.fillRect(QRect(l + 1, t + 1, square.width() - 2, square.height() - 2), fill);
}

namespace {

QPen ThickWhite()
{
    QPen pen(Qt::white);
    pen.setWidth(3);
    // Flat caps stop the line at its end points, which keeps the margin that the callers leave to
    // the button's edge.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

}  // namespace

void DrawCloseBox(QPainter& painter, const QRect& square)
{
    DrawButton(painter, square, QColor(255, 0, 0));
    const int l = square.x();
    const int t = square.y();
    const int r = square.x() + square.width();
    const int b = square.y() + square.height();
    // Set after DrawButton, which leaves its dark frame pen on the painter. In a 16-pixel square
    // at 0, 0 the first stroke runs from 3, 3 to 13, 13.
    painter.setPen(ThickWhite());
    painter.drawLine(l + 3, t + 3, r - 3, b - 3);
    painter.drawLine(l + 3, b - 3, r - 3, t + 3);
}

void DrawSizeBox(QPainter& painter, const QRect& square, const QColor& fill, bool plus)
{
    DrawButton(painter, square, fill);
    const int l = square.x();
    const int t = square.y();
    const int r = square.x() + square.width();
    const int side = square.height();
    painter.setPen(ThickWhite());
    painter.drawLine(l + 3, t + side / 2, r - 3, t + side / 2);
    if (plus) {
        // Both bars cross at the centre: in a 16-pixel square at 0, 0 they run along x = 8 and y =
        // 8, from 3 to 13.
        const int middle = l + square.width() / 2;
        painter.drawLine(middle, t + 3, middle, t + side - 3);
    }
}

int DrawCompareMarker(QPainter& painter, int x, int y)
{
    const QColor yellow(255, 255, 0);
    painter.setPen(QPen(yellow, 2));
    painter.setBrush(Qt::NoBrush);
    // The inset of 1 leaves room for the outer half of the 2-pixel pen, so the ring stays within
    // the marker's square.
    painter.drawEllipse(QRect(x + 1, y + 1, kCompareMarkerSize - 2, kCompareMarkerSize - 2));
    // A 2 x 2 dot at offset 4, since 10 / 2 - 1 = 4, which puts it in the middle of the 10 pixels.
    painter.fillRect(QRect(x + kCompareMarkerSize / 2 - 1, y + kCompareMarkerSize / 2 - 1, 2, 2), yellow);
    return kCompareMarkerSize;
}

void CopyRect(const QImage& from, QImage& to, const QRect& rect)
{
    // Source and target use the same coordinates, so one clipped rectangle serves both.
    const QRect clipped = rect.intersected(from.rect()).intersected(to.rect());
    if (clipped.isEmpty())
        return;
    QPainter painter(&to);
    // Source mode replaces the target's pixels, alpha included, instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(clipped.topLeft(), from, clipped);
}

void FillBlack(QImage& picture, const QRect& rect)
{
    QPainter painter(&picture);
    painter.fillRect(rect, Qt::black);
}

}  // namespace ViewDrawing
