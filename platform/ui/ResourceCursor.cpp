/*
 * Turns a cursor id into a QCursor. Two ids are painted at run time into a transparent 32 x 32
 * pixmap, and the others map to Qt's own cursor shapes. The hot spot is given by a separate
 * function that the cursor builder also calls, so a change to where the pen is drawn has to be
 * matched there.
 */
#include "platform/ui/ResourceCursor.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace platform::ui {
namespace {

// A pen lying from its tip at (1, 30) up to the right.
void DrawPen(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygonF body({{4, 23}, {22, 5}, {27, 10}, {9, 28}});
    // The wide white stroke goes down first as a halo: under the 1.2 pixel black line it leaves
    // about 0.9 pixel of white outside, which keeps the pen visible on dark backgrounds.
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(body);
    p.drawLine(QPointF(1, 30), QPointF(5, 26));
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(47, 109, 181));
    p.drawPolygon(body);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({{1, 30}, {4, 23}, {9, 28}}));
}

void DrawAngleSign(QPainter& p)
{
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(18, 29, 30, 29);
    p.drawLine(18, 29, 27, 18);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawLine(18, 29, 30, 29);
    p.drawLine(18, 29, 27, 18);
}

Qt::CursorShape SystemShape(int id)
{
    switch (id) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

QPoint ResourceCursorHotSpot(int id)
{
    switch (id) {
    case IDC_DRAW_PEN: return {1, 30};
    // The pen is shifted by (-1, 1) for this cursor, so its tip moves from (1, 30) to (0, 31).
    case IDC_DRAW_PEN_ANGLE: return {0, 31};
    default: return {};
    }
}

QCursor ResourceCursor(int id)
{
    if (id != IDC_DRAW_PEN && id != IDC_DRAW_PEN_ANGLE)
        return QCursor(SystemShape(id));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the cursor.
        QPainter painter(&pixmap);
        if (id == IDC_DRAW_PEN_ANGLE)
            painter.translate(-1, 1);  // the tip one pixel further into the corner
        DrawPen(painter);
        if (id == IDC_DRAW_PEN_ANGLE) {
            // The angle sign is given in unshifted pixmap coordinates.
            painter.resetTransform();
            DrawAngleSign(painter);
        }
    }
    const QPoint hotSpot = ResourceCursorHotSpot(id);
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

}  // namespace platform::ui
