// The series overlay's lens: inside its ellipse every visible cell shows its partner cell's
// image (the other image of the pair), then the lens and its four handles are outlined.

#include "display/AWindow.h"

#include <QPainter>
#include <QRegion>

bool AWindow::DrawLensCells(QImage* dc, int drawMode)
{
    static_cast<void>(drawMode);
    AWindow* partner = FindOverlayPartner();
    if (partner != nullptr)
        ClampOverlayLens();
    if (lensRect.isEmpty())
        return true;
    const QRect lens = lensRect.translated(x, y);
    const QRegion region = QRegion(lens, QRegion::Ellipse) & QRegion(x, y, innerWidth, innerHeight);
    bool result = true;
    QPainter painter(dc);
    painter.setClipRegion(region);
    painter.fillRect(region.boundingRect(), Qt::black);
    for (int i = firstVisible; i >= 0 && i < VisibleEnd(); ++i) {
        AImagearea* partnerCell = nullptr;
        if (partner != nullptr) {
            const int index = partner->firstVisible + (i - firstVisible);
            if (index >= 0 && index < partner->GetCellCount())
                partnerCell = partner->cells[static_cast<std::size_t>(index)].get();
        }
        AImagearea* cell = cells[static_cast<std::size_t>(i)].get();
        cell->SetComparePartner(partnerCell, overlayMode, overlaySwap != 0 ? 0 : 1);
        if (cell->RenderToBuffer(painter, false, true) == 0)
            result = false;
    }
    // White outlines with a one-pixel black halo, clipped to the window.
    painter.setClipRect(WindowRect());
    painter.setBrush(Qt::NoBrush);
    const QPoint steps[] = {{-1, 0}, {1, 1}, {1, -1}, {-1, -1}, {0, 1}};
    QPoint offset;
    for (int pass = 0; pass < 5; ++pass) {
        offset += steps[pass];
        painter.setPen(QPen(pass < 4 ? Qt::black : Qt::white, 1));
        painter.drawEllipse(lens.translated(offset));
        const int l = lens.x(), t = lens.y(), r = lens.x() + lens.width(), b = lens.y() + lens.height();
        for (const QPoint& corner : {QPoint(l, t), QPoint(l, b), QPoint(r, t), QPoint(r, b)})
            painter.drawEllipse(QRect(corner.x() - 10, corner.y() - 10, 20, 20).translated(offset));
    }
    return result;
}
