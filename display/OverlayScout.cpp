// The scout layer of an image cell: the scout lines that the scout-line service stored in the
// window's linked-window record, the link icon and the "Overlay" label of compare mode.

#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MarkDrawSupport.h"
#include "display/ScoutLinks.h"
#include "foundation/UtilitiesDrawing.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/AStudy.h"

#include <QFontMetrics>

#include <cmath>

// DrawScoutLayer reads the window's link record and decides what appears over the image. It sends
// up to three lines to DrawClippedLine, then draws one link icon picked by the record's status and
// finally the compare label. DrawClippedLine takes image pixels, converts both ends to screen
// points, cuts the line to the cell and drops it when a conversion fails or nothing is left
// inside. Each drawing step saves the painter and restores it, so clip, font and pen settings do
// not leak into the next layer.
void AImagearea::DrawClippedLine(QPainter* dc, double x1, double y1, double x2, double y2, Qt::PenStyle style,
                                 platform::COLORREF colour)
{
    AImage* img = GetImage();
    if (dc == nullptr || img == nullptr || img->renderMapping.zoom == 0)
        return;
    int ax = static_cast<int>(x1), ay = static_cast<int>(y1), bx = static_cast<int>(x2), by = static_cast<int>(y2);
    ImagePixelToDisplayPixel(ax, ay);
    ImagePixelToDisplayPixel(bx, by);
    QPoint a, b;
    bool inside = false;
    if (!ImagePointToScreen(ax, ay, a, inside) || !ImagePointToScreen(bx, by, b, inside))
        return;
    const VostRect cell{x, y, x + imageWidth, y + imageHeight};
    const QRect cellRect(x, y, imageWidth, imageHeight);
    // Copies of the uncut ends. Clipping b needs the original a, because a may already have been
    // moved to the cell edge by then.
    const QPoint a0 = a, b0 = b;
    if (!cellRect.contains(a))
        ClipPointToRect(a, a0, b0, cell);
    if (!cellRect.contains(b))
        ClipPointToRect(b, b0, a0, cell);
    // An end still outside after clipping means the line misses the cell, so nothing is drawn.
    if (!cellRect.contains(a) || !cellRect.contains(b))
        return;
    dc->save();
    dc->setClipRect(MarkClipRect());
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(CellDrawing::Colour(colour), 1, style);
    // A cosmetic pen stays one pixel wide whatever scale the painter has.
    pen.setCosmetic(true);
    dc->setPen(pen);
    dc->drawLine(a, b);
    dc->restore();
}

void AImagearea::DrawScoutLayer(QPainter* dc)
{
    if (dc == nullptr || window == nullptr || window->linkRecord == nullptr)
        return;
    const tagLinkedSeries_struct& record = *window->linkRecord;
    if ((record.status == 1 || record.status == 3) && record.state == 1 && window->scoutLinesShown &&
        IsDisplaySwitchOn(&DisplayOptions::scoutLines)) {
        // Index 0 is drawn solid and white; the two range lines are dotted in the second colour.
        const double* lines[] = {record.currentLine, record.firstRangeLine, record.lastRangeLine};
        for (int i = 0; i < 3; ++i)
            DrawClippedLine(dc, lines[i][0], lines[i][1], lines[i][2], lines[i][3],
                            i == 0 ? Qt::SolidLine : Qt::DotLine, i == 0 ? CellDrawing::kWhite : 0x00FF00);
    }
    const CImageFrameHost* frame = GetFrame();
    if (IsDisplaySwitchOn(&DisplayOptions::statusIcons) && frame != nullptr) {
        const AViewer* viewer = GetViewer();
        const int linkType = viewer != nullptr && viewer->study != nullptr ? viewer->study->LinkType : 0;
        const QImage* icon = nullptr;
        // Statuses 1 and 3 pick among three icons each, 2 and 4 have one fixed icon, and other
        // values show none. With status 1, link type 1 and scout lines hidden, the plain
        // referenceIcon is chosen.
        switch (record.status) {
        case 1:
            icon = linkType == 4                                ? &frame->referenceTimeIcon
                   : (linkType == 1 && window->scoutLinesShown) ? &frame->referenceScoutIcon
                                                                : &frame->referenceIcon;
            break;
        case 2: icon = &frame->inactiveReferenceIcon; break;
        case 3:
            icon = linkType == 4                                ? &frame->followerTimeIcon
                   : (linkType == 1 && window->scoutLinesShown) ? &frame->followerScoutIcon
                                                                : &frame->followerIcon;
            break;
        case 4: icon = &frame->inactiveFollowerIcon; break;
        default: break;
        }
        if (icon != nullptr && !icon->isNull()) {
            dc->save();
            dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
            dc->drawImage(QPoint(x + 3, y + imageHeight - 17), *icon);
            dc->restore();
        }
    }
    if ((compareFlags & 1) != 0) {
        dc->save();
        dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
        dc->setFont(OverlayFont());
        const platform::COLORREF colour = partnerSelector == 1 ? 0x4040FF : CellDrawing::kWhite;
        // Same height as the icon but 21 pixels further right, so the label stands beside it.
        CUtilities::DrawOutlinedText(dc, x + 24, y + imageHeight - 17, "Overlay", CellDrawing::kBlack, colour);
        dc->restore();
    }
}
