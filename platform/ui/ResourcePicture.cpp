/*
 * Paints small pictures in code and hands them out as pixmaps or icons. An id is first looked up
 * for its natural size, and an empty size means that there is no picture, so nothing is rendered.
 * Otherwise a transparent pixmap of the wanted size is made and one switch paints the id into it.
 * A new picture therefore needs an entry in both the size switch and the drawing switch.
 */
#include "platform/ui/ResourcePicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace platform::ui {
namespace {

const QColor kInk(64, 64, 64);
const QColor kAccent(47, 109, 181);
const QColor kAmber(214, 150, 20);
const QColor kGreen(40, 150, 70);

QSize SizeOf(int id)
{
    switch (id) {
    case IDB_MINUS_BOX: return {11, 11};
    case IDB_MORE: return {48, 48};
    case IDB_LOGO: return {64, 64};
    case IDI_STOP:
    case IDI_PLAY:
    case IDI_PAUSE:
    case IDI_SORT_ASCENDING:
    case IDI_SORT_DESCENDING:
    case IDI_LINK_OFF:
    case IDI_LINK_CHANGING:
    case IDI_LINK_ON: return {16, 16};
    // A default QSize is -1 x -1, which counts as empty; both public functions test for that.
    default: return {};
    }
}

// The shape is laid out on a 16 x 16 grid and scaled. At size 24 the scale is 1.5, so the tip of a
// down arrow lands at (12, 21).
void DrawArrow(QPainter& p, double size, bool up, const QColor& colour)
{
    const double s = size / 16.0;
    QPolygonF head = up ? QPolygonF({{8 * s, 2 * s}, {13 * s, 8 * s}, {3 * s, 8 * s}})
                        : QPolygonF({{8 * s, 14 * s}, {13 * s, 8 * s}, {3 * s, 8 * s}});
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
    p.drawRect(QRectF(6.5 * s, up ? 8 * s : 2 * s, 3 * s, 6 * s));
}

void DrawLink(QPainter& p, double size, const QColor& colour, bool broken)
{
    const double s = size / 16.0;
    p.setPen(QPen(colour, 2 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Unbroken, the left ring ends at 8.5 and the right one starts at 7.5, so they interlock. The
    // gap moves these edges to 7 and 9, which parts the rings.
    const double gap = broken ? 1.5 * s : 0;
    p.drawRoundedRect(QRectF(1.5 * s - gap, 5 * s, 7 * s, 6 * s), 3 * s, 3 * s);
    p.drawRoundedRect(QRectF(7.5 * s + gap, 5 * s, 7 * s, 6 * s), 3 * s, 3 * s);
}

// Draws picture `id` into a square or rectangle of `size` pixels.
void Draw(QPainter& p, int id, QSize size)
{
    const double w = size.width();
    const double s = w / 16.0;
    // The minus box is made of one-pixel lines on whole pixels, which smoothing would blur.
    p.setRenderHint(QPainter::Antialiasing, id != IDB_MINUS_BOX);
    switch (id) {
    case IDB_MINUS_BOX:
        p.fillRect(QRect(0, 0, 11, 11), Qt::white);
        p.setPen(kInk);
        // A one-pixel pen draws a rectangle one pixel larger than its given size, so 10 x 10 fills
        // the 11 x 11 picture.
        p.drawRect(0, 0, 10, 10);
        p.drawLine(3, 5, 7, 5);
        break;
    case IDB_MORE: {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kInk);
        p.drawText(QRectF(0, 2, 48, 18), Qt::AlignCenter, QStringLiteral("More"));
        p.save();
        // DrawArrow paints from the origin, so the move puts its 24 pixel cell at x 12 to 36,
        // centred in the 48 pixel width and below the word.
        p.translate(12, 20);
        DrawArrow(p, 24, false, kAccent);
        p.restore();
        break;
    }
    case IDB_LOGO: {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14, 14, 36, 36));
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(24, 24, 16, 16));
        break;
    }
    case IDI_STOP:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(4 * s, 4 * s, 8 * s, 8 * s));
        break;
    case IDI_PLAY:
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({{4 * s, 3 * s}, {13 * s, 8 * s}, {4 * s, 13 * s}}));
        break;
    case IDI_PAUSE:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(4 * s, 3 * s, 3 * s, 10 * s));
        p.drawRect(QRectF(9 * s, 3 * s, 3 * s, 10 * s));
        break;
    case IDI_SORT_ASCENDING: DrawArrow(p, w, true, kInk); break;
    case IDI_SORT_DESCENDING: DrawArrow(p, w, false, kInk); break;
    case IDI_LINK_OFF: DrawLink(p, w, kInk, true); break;
    case IDI_LINK_CHANGING: DrawLink(p, w, kAmber, true); break;
    case IDI_LINK_ON: DrawLink(p, w, kGreen, false); break;
    default: break;
    }
}

QPixmap Render(int id, QSize size)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined contents until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Draw(painter, id, size);
    return pixmap;
}

}  // namespace

QPixmap ResourceBitmap(int id)
{
    const QSize size = SizeOf(id);
    return size.isEmpty() ? QPixmap() : Render(id, size);
}

QIcon ResourceIcon(int id)
{
    const QSize size = SizeOf(id);
    if (size.isEmpty())
        return {};
    QIcon icon;
    icon.addPixmap(Render(id, size));
    // The larger picture is drawn afresh on the scaled grid, not stretched, so it stays sharp
    // where Qt needs more pixels.
    icon.addPixmap(Render(id, size * 2));
    return icon;
}

}  // namespace platform::ui
