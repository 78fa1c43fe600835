// The painter, pens, colours and fonts of the cell layers.

#include "display/MarkDrawSupport.h"

#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/ImageFrameHost.h"
#include "imaging/GraphItem.h"

#include <QImage>

#include <algorithm>

namespace CellDrawing {

// A given painter is used as it is and stays the caller's. Without one, get() returns null when
// the cell has no screen or the buffer is missing or null, so callers must test it. The cell is
// held by reference and must outlive this object.
Target::Target(const AImagearea& cell, QPainter* given) : cell_(cell), painter_(given)
{
    if (painter_ != nullptr)
        return;
    AScreen* screen = cell.GetScreen();
    QImage* buffer = screen != nullptr ? screen->GetBufferDC() : nullptr;
    if (buffer == nullptr || buffer->isNull())
        return;
    own_ = std::make_unique<QPainter>(buffer);
    painter_ = own_.get();
}

Target::~Target()
{
    if (!own_)
        return;
    // Ends the painting on the buffer before the cell's area is copied from it to the window.
    own_->end();
    own_.reset();
    if (AScreen* screen = cell_.GetScreen(); screen != nullptr)
        screen->CopyToWindow(QRect(cell_.x, cell_.y, cell_.width, cell_.height));
}

QColor Colour(platform::COLORREF value)
{
    // For example, 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

platform::COLORREF Inverse(platform::COLORREF value)
{
    // The mask clears the top byte that ~ may set, so the result still counts as a background:
    // 0x0000FF becomes 0xFFFF00.
    return ~value & 0xFFFFFF;
}

bool HasBackground(platform::COLORREF value)
{
    // The signed cast matters: a value with the top bit set is negative and passes, while
    // kNoBackground does not.
    return static_cast<std::int32_t>(value) <= 0xFFFFFF;
}

LineSettings Lines()
{
    LineSettings s;
    // Without settings the defaults of LineSettings stand. An outline may be 0 wide; the other
    // sizes are raised to at least 1.
    if (gDataFromINI != nullptr) {
        s.lineWidth = std::max(1, gDataFromINI->LineWidth.load());
        s.selectedLineWidth = std::max(1, gDataFromINI->SelectedLineWidth.load());
        s.outlineWidth = std::max(0, gDataFromINI->OutlineWidth.load());
        s.arrowSize = std::max(1, gDataFromINI->ArrowSize.load());
        s.arrowGrows = gDataFromINI->MakeArrowBiggerWithLineGrowth.load();
    }
    return s;
}

QPen SolidPen(platform::COLORREF colour, int width)
{
    QPen pen(Colour(colour), std::max(1, width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A cosmetic pen stays one pixel wide under any painter scale, while wider pens scale with it.
    if (width <= 1)
        pen.setCosmetic(true);
    return pen;
}

QPen DottedPen(platform::COLORREF colour, int width)
{
    // Flat caps keep the dots short; round ones would lengthen them into the gaps.
    QPen pen(Colour(colour), std::max(1, width), Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
    if (width <= 1)
        pen.setCosmetic(true);
    return pen;
}

void Prepare(QPainter& painter, int state, QPainter::CompositionMode rubberBand)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    // In state 2 text loses its smoothing too, so no blended edge pixels meet the inverting mode.
    painter.setRenderHint(QPainter::TextAntialiasing, state != 2);
    painter.setCompositionMode(state == 2 ? rubberBand : QPainter::CompositionMode_SourceOver);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setBrush(Qt::NoBrush);
}

namespace {

QFont Pick(const AImagearea& cell, QFont CImageFrameHost::*member, int fallbackPoints)
{
    const CImageFrameHost* frame = cell.GetFrame();
    if (frame != nullptr) {
        const QFont& font = frame->*member;
        // A font counts as set when it has a pixel or a point size, as Qt reports -1 for the one
        // not in use.
        if (font.pixelSize() > 0 || font.pointSizeF() > 0)
            return font;
    }
    QFont font("Arial");
    // Multiplying before dividing keeps the fraction: 10 gives 13 pixels, 12 gives 16.
    font.setPixelSize(fallbackPoints * 4 / 3);
    return font;
}

}  // namespace

QFont TextFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::presentationTextFont, 12);
}

QFont LengthFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::lengthFont, 10);
}

QFont AngleFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::angleFont, 10);
}

QFont KONotesFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::koNotesFont, 9);
}

QFont NormalOverlayFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::overlayFont, 10);
}

QFont SmallOverlayFont(const AImagearea& cell)
{
    return Pick(cell, &CImageFrameHost::smallOverlayFont, 8);
}

QFont WithHeight(const QFont& font, int pixelHeight)
{
    QFont copy = font;
    // The sign is dropped, so -12 and 12 both give 12 pixels.
    if (pixelHeight != 0)
        copy.setPixelSize(std::max(1, std::abs(pixelHeight)));
    return copy;
}

}  // namespace CellDrawing
