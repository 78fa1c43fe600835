/*
 * Turns a resource id into a small pixmap painted in code. Picture first asks PictureSize, and an
 * id without a size ends there with a null pixmap; otherwise one Draw function paints on a
 * transparent ground in that picture's own pixel coordinates. An id must therefore stand in both
 * switches: with a size alone it would come out blank.
 */
#include "browser/BrowserPictures.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>

namespace browserpictures {
namespace {

const QColor kPictureInk(64, 64, 64);
const QColor kCheckGreen(20, 140, 40);

QSize PictureSize(int id)
{
    switch (id) {
    case IDI_MONITOR:
    case IDI_DISC:
    case IDI_DISC_SOURCE: return {16, 16};
    case IDI_CHECK_MARK: return {10, 10};
    case IDB_LOCAL_SEARCH:
    case IDB_LOCAL_SEARCHING: return {46, 13};
    default: return {};
    }
}

void DrawLocalMark(QPainter& p, bool searching)
{
    // The half-pixel offsets centre the one-pixel pen on whole pixels: the frame runs from 0.5 to
    // 45.5, thus through columns 0 and 45 of the 46.
    const QRectF box(0.5, 0.5, 45, 12);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(searching ? kLocalSearchingFace.darker(130) : kLocalRestInk, 1));
    p.setBrush(searching ? QBrush(kLocalSearchingFace) : QBrush(Qt::NoBrush));
    p.drawRect(box);
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    font.setBold(true);
    // Smoothed letters would mix the ink with the ground, and the fixed colours couldn't be found
    // again by pixel.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(searching ? QColor(Qt::white) : kLocalRestInk);
    p.drawText(QRect(0, 0, 46, 13), Qt::AlignCenter, QStringLiteral("LOCAL"));
}

void DrawMonitor(QPainter& p)
{
    p.setPen(QPen(kPictureInk, 1));
    p.setBrush(QColor(200, 220, 240));
    p.drawRect(QRectF(1.5, 2.5, 13, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(kPictureInk);
    p.drawRect(QRectF(7, 12, 2, 2));
    p.drawRect(QRectF(4, 14, 8, 1.5));
}

void DrawDisc(QPainter& p, bool withArrow)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kPictureInk, 1));
    p.setBrush(kDiscFace);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4));
    if (withArrow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 150, 0));
        // The arrow's tip touches the right edge at x = 16, over the disc's lower right part.
        p.drawPolygon(QPolygonF({{9, 9}, {16, 12.5}, {9, 16}}));
    }
}

void DrawCheckMark(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kCheckGreen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{1.5, 5}, {4, 8}, {8.5, 1.5}}));
}

}  // namespace

QPixmap Picture(int id)
{
    const QSize size = PictureSize(id);
    // The default QSize is invalid and counts as empty, so no painter is opened on a null pixmap.
    if (size.isEmpty())
        return {};
    QPixmap pixmap(size);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (id) {
    case IDB_LOCAL_SEARCH: DrawLocalMark(p, false); break;
    case IDB_LOCAL_SEARCHING: DrawLocalMark(p, true); break;
    case IDI_MONITOR: DrawMonitor(p); break;
    case IDI_DISC: DrawDisc(p, false); break;
    case IDI_DISC_SOURCE: DrawDisc(p, true); break;
    case IDI_CHECK_MARK: DrawCheckMark(p); break;
    default: break;
    }
    return pixmap;
}

}  // namespace browserpictures
