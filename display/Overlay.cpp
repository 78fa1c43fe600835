// The layers an image cell draws over its image, in the order of the render: the DICOM overlay
// planes, the marks, the overlay texts with the orientation letters, the scout lines and link
// icon, the compare badge, the status icons (key image, lossy label) and last the border and
// title band. The key-object notes box is drawn here for the mark layer.

#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MarkDrawSupport.h"
#include "display/OverlayLayout.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesDrawing.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/Markup.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>

using CellDrawing::Colour;
using CellDrawing::kBlack;
using CellDrawing::kNoBackground;
using CellDrawing::kWhite;

namespace {

// Decodes the text to UTF-8 first, because QString::fromStdString reads its input as UTF-8.
std::string Shown(const std::string& text)
{
    return TextToUtf8(text);
}

// The width is the advance of the decoded text, the height is the font's line height whatever the
// text holds. An empty text therefore still has a height, and all lines in one font are equally
// tall.
QSize TextSize(const QFontMetrics& metrics, const std::string& text)
{
    return QSize(metrics.horizontalAdvance(QString::fromStdString(Shown(text))), metrics.height());
}

// White or black text without background is outlined in the other colour; any other text is
// plain, on its background when it has one.
void DrawOverlayLine(QPainter& dc, int left, int top, const std::string& text, platform::COLORREF colour,
                     platform::COLORREF background)
{
    // The comparisons below mask off the top byte of the colour value, so only the three colour
    // channels decide about the outline.
    const bool transparent = !CellDrawing::HasBackground(background);
    if (transparent && (colour & 0xFFFFFF) == kWhite) {
        CUtilities::DrawOutlinedText(&dc, left, top, text, kBlack, kWhite);
    } else if (transparent && (colour & 0xFFFFFF) == kBlack) {
        CUtilities::DrawOutlinedText(&dc, left, top, text, kWhite, kBlack);
    } else {
        if (!transparent) {
            // The background is measured with the painter's current font, so the caller must set
            // the font before this call. It is filled before the text, which would otherwise be
            // covered.
            const QSize size = TextSize(QFontMetrics(dc.font()), text);
            dc.fillRect(QRect(QPoint(left, top), size), Colour(background));
        }
        dc.setPen(Colour(colour));
        CUtilities::TextOutString(&dc, left, top, text);
    }
}

}  // namespace

// Resolves one switch, given as a member pointer, against the two global ones: hideAllTexts beats
// showAllTexts, which beats the single option. With the option off, showAllTexts on and
// hideAllTexts off the result is true. The global switches thus also govern the overlay planes and
// status icons. Without a frame or tree the layer counts as switched on.
bool AImagearea::IsDisplaySwitchOn(bool DisplayOptions::*option) const
{
    const CImageFrameHost* frame = GetFrame();
    const Allscreens* tree = frame != nullptr ? frame->GetTree() : nullptr;
    if (tree == nullptr)
        return true;
    const DisplayOptions& options = tree->options;
    return (options.*option || options.showAllTexts) && !options.hideAllTexts;
}

QFont AImagearea::OverlayFont() const
{
    // Image areas up to 320 pixels wide get the small font, from 321 on the normal one.
    return imageWidth < 321 ? CellDrawing::SmallOverlayFont(*this) : CellDrawing::NormalOverlayFont(*this);
}

// Paints from bottom to top, so a later layer covers an earlier one and the order of the calls
// matters. An exception that reaches this level is logged and ends the pass, leaving out the
// layers still to come. Without an image not even the border is drawn.
void AImagearea::DrawLayers(QPainter& dc)
{
    try {
        AImage* img = GetImage();
        if (img == nullptr)
            return;
        if (IsDisplaySwitchOn(&DisplayOptions::overlays)) {
            // ComputeViewRects fills the visible part in image pixels (sx to sh) and its target
            // relative to the cell (ox to dh). The planes are drawn only when it succeeds.
            int sx = 0, sy = 0, sw = 0, sh = 0, ox = 0, oy = 0, dw = 0, dh = 0;
            float zoom = 0;
            if (ComputeViewRects(sx, sy, sw, sh, ox, oy, dw, dh, zoom))
                DrawOverlayPlanes(&dc, QRect(sx, sy, sw, sh), QRect(ox, oy, dw, dh));
        }
        DrawMarks(&dc);
        if (IsDisplaySwitchOn(&DisplayOptions::imageLabels))
            DrawMarkupTexts(&dc);
        if (window != nullptr && window->linkRecord != nullptr)
            DrawScoutLayer(&dc);
        DrawCompareBadge(&dc);
        if (IsDisplaySwitchOn(&DisplayOptions::statusIcons))
            DrawStatusIcons(&dc);
        DrawBorder(&dc);
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawLayers");
    }
}

// ---- DICOM overlay planes ---------------------------------------------------------------------

bool AImagearea::BuildOverlayBitmap()
{
    // The bitmap is built once and then reused without looking at the image again. A change of
    // image, frame or overlay colour shows only after overlayBitmap has been reset.
    if (overlayBitmap)
        return true;
    const AImage* img = GetImage();
    if (img == nullptr || img->width < 1 || img->height < 1)
        return false;
    const std::vector<std::uint8_t>& plane = img->GetOverlayPlane();
    const int frames = std::max(1, img->overlayFrames);
    if (plane.empty() || img->overlayBitsAllocated < 1)
        return false;
    // The frames lie back to back in the plane, one byte per pixel: 524288 bytes with 2 frames
    // give 262144 per frame, enough for 512 by 512.
    const std::size_t frameSize = plane.size() / static_cast<std::size_t>(frames);
    auto bitmap = std::make_unique<QImage>(img->width, img->height, QImage::Format_RGB32);
    if (bitmap->isNull())
        return false;
    // Pixels that stay unset must be black, since DrawOverlayPlanes treats black as transparent.
    bitmap->fill(0);
    int index = 0;
    // overlayOrigin counts from 1 and names the place where the first overlay frame belongs. With
    // origin 3, currentFrame 2 gives index 0 and currentFrame 5 gives index 3. An origin below 1
    // means that frame 0 is used throughout.
    if (img->overlayOrigin >= 1)
        index = img->currentFrame - img->overlayOrigin + 1;
    // An image frame outside the overlay's range leaves the bitmap black. It is still stored and
    // counts as built, so nothing shows but the work isn't repeated.
    if (index >= 0 && index < frames) {
        // Only the chosen frame is read: a frame shorter than the image leaves the rest black.
        const std::uint8_t* bits = plane.data() + static_cast<std::size_t>(index) * frameSize;
        // The limit also holds when a frame is longer than the image; the surplus bytes would
        // otherwise be written past the last scan line.
        const std::size_t pixels =
            std::min(frameSize, static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height));
        const QColor c = Colour(overlayColour);
        const QRgb value = qRgb(c.red(), c.green(), c.blue());
        // Byte i belongs to row i / width and column i % width: with a width of 512, byte 1030 is
        // row 2, column 6. Any value other than 0 counts as set.
        for (std::size_t i = 0; i < pixels; ++i)
            if (bits[i] != 0)
                reinterpret_cast<QRgb*>(bitmap->scanLine(static_cast<int>(
                    i / static_cast<std::size_t>(img->width))))[i % static_cast<std::size_t>(img->width)] = value;
    }
    // Stored only when complete, so an exception during the filling leaves no half-built bitmap
    // behind for the next render.
    overlayBitmap = std::move(bitmap);
    return true;
}

void AImagearea::DrawOverlayPlanes(QPainter* dc, const QRect& source, const QRect& destination)
{
    if (dc == nullptr || !BuildOverlayBitmap() || source.isEmpty() || destination.isEmpty())
        return;
    // QImage::copy fills whatever lies outside the bitmap with black, which the blit then leaves
    // transparent, so the source may reach over the image edge.
    const QImage part = overlayBitmap->copy(source);
    // The fast transformation picks existing pixels and mixes none. Smooth scaling would produce
    // in-between shades at the edges, which the exact colour match in BlitTransparent would miss,
    // leaving dark fringes.
    const QImage stretched = part.size() == destination.size()
                                 ? part
                                 : part.scaled(destination.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The rectangle stays relative to the cell here because BlitTransparent adds x and y itself.
    // Black is the key colour, so an overlay colour has to differ from black to be seen.
    BlitTransparent(dc, stretched, destination.left(), destination.top(), destination.left() + destination.width(),
                    destination.top() + destination.height(), kBlack);
}

void AImagearea::BlitTransparent(QPainter* dc, const QImage& bitmap, int left, int top, int right, int bottom,
                                 platform::COLORREF transparent)
{
    if (dc == nullptr || bitmap.isNull() || right <= left || bottom <= top)
        return;
    // The transparent colour becomes a mask: the overlay colour where a bit is set, the picture
    // unchanged elsewhere.
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QColor key = Colour(transparent);
    const QRgb keyValue = qRgb(key.red(), key.green(), key.blue()) & 0xFFFFFF;
    // Matching pixels become 0, which includes alpha 0, so the source-over composition keeps the
    // picture below them. The top byte is left out of the comparison because it holds the alpha
    // value and not a colour.
    for (int row = 0; row < masked.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
        for (int col = 0; col < masked.width(); ++col)
            if ((line[col] & 0xFFFFFF) == keyValue)
                line[col] = 0;
    }
    dc->save();
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A bitmap larger than the target is cropped to its top left part, a smaller one is stretched
    // to fill the target. DrawOverlayPlanes passes equal sizes, so there the pixels go over one to
    // one.
    dc->drawImage(QRect(x + left, y + top, right - left, bottom - top), masked,
                  QRect(0, 0, std::min(right - left, masked.width()), std::min(bottom - top, masked.height())));
    dc->restore();
}

// ---- overlay texts ----------------------------------------------------------------------------

void AImagearea::DrawMarkupTexts(QPainter* dc)
{
    // The orientation letters depend on this check too: an image without markup items gets neither
    // texts nor letters.
    AImage* img = GetImage();
    if (dc == nullptr || img == nullptr || !img->markup || img->markup->items.empty())
        return;
    if (imageWidth < 64 || imageHeight < 64)
        return;
    const CImageFrameHost* frame = GetFrame();
    // Without a frame the letters are on, in line with IsDisplaySwitchOn.
    if (frame == nullptr || frame->orientationLettersOn)
        DrawOrientationLetters(*dc, OverlayFont());
    // Caught here and not only in DrawLayers, so that a failing text block doesn't cost the cell
    // its badge, icons and border.
    try {
        for (const MarkupItem& block : img->markup->items)
            DrawMarkupItem(dc, &block, std::string(), img->patientOrientation, kWhite, kNoBackground);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in AImagearea::DrawMarkupTexts: %s", e.what());
    }
}

void AImagearea::DrawOrientationLetters(QPainter& dc, const QFont& font)
{
    const AImage* img = GetImage();
    if (img == nullptr)
        return;
    // The image supplies letters for its right and bottom side only. The flip state decides on
    // which sides they end up, so all four have to be checked below.
    const OverlayLayout::SideLetters letters =
        OverlayLayout::TurnLetters(img->rightLabel, img->bottomLabel, img->GetEffectiveFlip());
    dc.save();
    dc.setFont(font);
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QFontMetrics metrics(font);
    // The side letters sit at a quarter of the height, the top and bottom ones at 65 percent of
    // the width. A 400 by 400 area at the origin gives sideY 100 and edgeX 260.
    const int sideY = y + static_cast<int>(0.25 * imageHeight);
    const int edgeX = x + static_cast<int>(0.65 * imageWidth);
    if (!letters.left.empty())
        CUtilities::DrawOutlinedText(&dc, x + 2, sideY, letters.left, kBlack, kWhite);
    if (!letters.top.empty())
        CUtilities::DrawOutlinedText(&dc, edgeX, y + 2, letters.top, kBlack, kWhite);
    // The text is drawn from its top left corner, so the right and bottom letters are moved back
    // by their measured size. The metrics must come from the font set on the painter.
    if (!letters.right.empty())
        CUtilities::DrawOutlinedText(&dc, x + imageWidth - TextSize(metrics, letters.right).width(), sideY,
                                     letters.right, kBlack, kWhite);
    if (!letters.bottom.empty())
        CUtilities::DrawOutlinedText(&dc, edgeX, y + imageHeight - TextSize(metrics, letters.bottom).height() - 2,
                                     letters.bottom, kBlack, kWhite);
    dc.restore();
}

// Places one text block in steps that build on each other: start position, corner, alignment,
// vertical fit, then line by line drawing. The template text is ignored.
void AImagearea::DrawMarkupItem(QPainter* dc, const MarkupItem* block, const std::string& /*templateText*/,
                                const std::string& patientOrientation, platform::COLORREF textColour,
                                platform::COLORREF backgroundColour)
{
    if (dc == nullptr || block == nullptr || block->lines.empty())
        return;
    if (imageWidth < 64 || imageHeight < 64)
        return;
    // The block position is a fraction of the image area: x 0.5 in a 400 pixel wide area starts
    // 205 pixels right of the cell's x, including the margin of 5.
    int px = static_cast<int>(block->x * static_cast<float>(imageWidth)) + x + 5;
    int py = static_cast<int>(block->y * static_cast<float>(imageHeight)) + y + 5;
    const QFont font = OverlayFont();
    const QFontMetrics metrics(font);
    // Measured once and kept in the order of the lines, as the drawing loop looks the sizes up by
    // line index.
    std::vector<QSize> sizes;
    int blockWidth = 0, blockHeight = 0;
    for (const std::string& line : block->lines) {
        sizes.push_back(TextSize(metrics, line));
        blockWidth = std::max(blockWidth, sizes.back().width());
        blockHeight += sizes.back().height();
    }
    int corner = block->corner;
    // A corner replaces the fractional position. A block with only empty lines has no width and
    // keeps it.
    if (corner != 0 && blockWidth > 0 && blockHeight > 0) {
        // The swapped corner is kept because the alignment below must follow the side where the
        // block really ends up.
        corner = OverlayLayout::SwapCorner(corner, block->lateralityAlign != 0, patientOrientation);
        const QPoint at = OverlayLayout::CornerPosition(corner, imageWidth, imageHeight, blockWidth, blockHeight);
        px = at.x() + x;
        py = at.y() + y;
    }
    const int alignment = OverlayLayout::ResolveAlignment(block->justification, corner, block->x);
    const int lineHeight = metrics.height();
    // Only the height is used, and that is the font's line height, so any sample word gives the
    // same result.
    py = OverlayLayout::FitBlockTop(py, static_cast<int>(block->lines.size()), TextSize(metrics, "Minified").height(),
                                    y, imageHeight);
    const int areaBottom = y + imageHeight;
    // From here px is the right edge of the block and no longer its left. A 100 pixel wide block
    // in corner 2 of a 400 pixel area starts at 295, so its right edge is 395 and a 60 pixel line
    // starts at 335. Lines wider than the area are left out, since they aren't drawn.
    if (alignment == 1) {
        int widest = 0;
        for (const QSize& size : sizes)
            if (size.width() <= imageWidth)
                widest = std::max(widest, size.width());
        px += widest;
        // Keeps the right edge at least 48 pixels inside the right end of the window's inner
        // width.
        if (window != nullptr && window->innerWidth > 0)
            px = std::min(px, window->x + window->innerWidth - 48);
    }
    dc->save();
    dc->setClipRect(MarkClipRect());
    dc->setFont(font);
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    int top = py;
    for (std::size_t i = 0; i < block->lines.size(); ++i) {
        const QSize size = sizes[i];
        // The first line that would reach the bottom edge or is too wide ends the block; the lines
        // after it are dropped even if they would fit.
        if (top + size.height() >= areaBottom || size.width() > imageWidth)
            break;
        const int left = alignment == 1 ? px - size.width() : px;
        DrawOverlayLine(*dc, left, top, block->lines[i], textColour, backgroundColour);
        top += size.height();
    }
    static_cast<void>(lineHeight);
    dc->restore();
}

// ---- key-object notes -------------------------------------------------------------------------

void AImagearea::DrawKONotes(QPainter* dc, const std::vector<const GraphKONote*>& notes, platform::COLORREF textColour,
                             platform::COLORREF boxColour)
{
    if (dc == nullptr || notes.empty())
        return;
    const std::vector<std::string> lines = OverlayLayout::NoteLines(notes);
    if (lines.empty())
        return;
    const AImage* img = GetImage();
    const QFont font = CellDrawing::KONotesFont(*this);
    const QFontMetrics metrics(font);
    int widest = 0, textHeight = 0;
    for (const std::string& line : lines) {
        const QSize size = TextSize(metrics, line);
        widest = std::max(widest, size.width());
        textHeight += size.height();
    }
    // The 4 extra pixels are the margin of 2 above and below the text. For a lossy image the box
    // ends higher, just above the top of the lossy label. The result may be cut to the image area,
    // which the end of this method checks.
    const QRect box = OverlayLayout::NotesBox(x, y, imageWidth, imageHeight, widest, textHeight + 4,
                                              img != nullptr && img->isLossy != 0);
    if (box.isEmpty())
        return;
    dc->save();
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setFont(font);
    dc->setPen(CellDrawing::SolidPen(kBlack, 1));
    dc->setBrush(Colour(boxColour));
    // A one pixel outline is drawn one pixel wider and higher than its rectangle, hence the
    // reduction; otherwise the right and bottom line would fall outside the box.
    dc->drawRect(box.adjusted(0, 0, -1, -1));
    dc->setClipRect(box);
    int top = box.top() + 2;
    for (const std::string& line : lines) {
        const int h = metrics.height();
        // A leading hyphen marks the separator between notes. NoteLines starts its other lines
        // with a space, so a note text that begins with a hyphen isn't mistaken for one.
        if (!line.empty() && line[0] == '-') {
            dc->setPen(CellDrawing::SolidPen(kBlack, 1));
            dc->drawLine(box.left(), top + h / 2, box.right(), top + h / 2);
        } else {
            dc->setPen(Colour(textColour));
            CUtilities::TextOutString(dc, box.left(), top, line);
        }
        top += h;
    }
    // A white strip along an edge shows that the text was cut off there. It is 4 pixels wide and
    // leaves the outline visible: a box 200 wide from 0 gets it in columns 195 to 198, with the
    // outline in 199.
    if (box.width() < widest)
        dc->fillRect(QRect(box.right() + 1 - 5, box.top() + 1, 4, box.height() - 2), Qt::white);
    if (box.height() < textHeight + 4)
        dc->fillRect(QRect(box.left() + 1, box.bottom() + 1 - 5, box.width() - 2, 4), Qt::white);
    dc->restore();
}

// ---- compare badge, status icons, lossy label, border -------------------------------------------

void AImagearea::DrawCompareBadge(QPainter* dc)
{
    if (dc == nullptr || window == nullptr || window->compareNumber <= 0)
        return;
    QFont font("Times");
    font.setPointSize(18);
    const std::string number = std::to_string(window->compareNumber);
    // The font size is in points, so the metrics need the paint device to give the pixel size it
    // has there.
    const QFontMetrics metrics(font, dc->device());
    const QSize size = TextSize(metrics, number);
    QPoint textAt;
    const QRect box = OverlayLayout::CompareBadgeBox(x, y, imageHeight, size, textAt);
    dc->save();
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QPen(Qt::black, 2));
    dc->setBrush(Qt::black);
    // The filled box drawn four times, shifted diagonally by one pixel, gives the badge its black
    // ground and a dark rim around the yellow frame drawn next.
    for (const QPoint offset : {QPoint(-1, -1), QPoint(1, -1), QPoint(1, 1), QPoint(-1, 1)})
        dc->drawRect(box.translated(offset));
    // A COLORREF holds red in its lowest byte, so this is red 255, green 255 and blue 64.
    const platform::COLORREF yellow = 0x40FFFF;
    dc->setPen(QPen(Colour(yellow), 2));
    dc->setBrush(Qt::NoBrush);
    dc->drawRect(box);
    dc->setFont(font);
    CUtilities::DrawOutlinedText(dc, textAt.x(), textAt.y(), number, kBlack, yellow);
    dc->restore();
}

void AImagearea::DrawStatusIcons(QPainter* dc)
{
    const AImage* img = GetImage();
    if (dc == nullptr || img == nullptr)
        return;
    const CImageFrameHost* frame = GetFrame();
    // The icon starts 17 pixels from the right edge and the lossy label ends 18 pixels from it, so
    // both can be shown side by side.
    if (img->isKeyImage != 0 && frame != nullptr && !frame->keyImageIcon.isNull())
        dc->drawImage(QPoint(x + imageWidth - 17, y + imageHeight - 17), frame->keyImageIcon);
    if (img->isLossy != 0)
        DrawLossyLabel(dc, kNoBackground);
}

void AImagearea::DrawLossyLabel(QPainter* dc, platform::COLORREF backgroundColour)
{
    if (dc == nullptr)
        return;
    // The image's lossy ratio is always 1.
    const std::string text = StrFormat("lossy 1 : %d", 1);
    const QFont font = OverlayFont();
    const QSize size = TextSize(QFontMetrics(font), text);
    dc->save();
    dc->setFont(font);
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawOverlayLine(*dc, x + imageWidth - 18 - size.width(), y + imageHeight - 17, text, kWhite, backgroundColour);
    dc->restore();
}

int AImagearea::DrawBorder(QPainter* dc)
{
    if (dc == nullptr)
        return 1;
    dc->save();
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setBrush(Qt::NoBrush);
    const int b = borderWidth;
    if (b > 0) {
        QPen pen(Colour(borderColour), b, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        dc->setPen(pen);
        // The pen is centred on the outline, so the start moves out by half its width: with b = 4
        // it lies 2 pixels left of and above the image, and the stroke ends at the image edge. One
        // is taken off the far corner because QRect counts that point as inside.
        const QPoint from(imageX - b / 2, imageY - b / 2);
        const QPoint to(imageX + imageWidth + b, imageY + imageHeight + b);
        dc->drawRect(QRect(from, to - QPoint(1, 1)));
    }
    const int t = titleHeight;
    // A title height of 3 or less draws no band. The band spans the full cell width, not just the
    // image area.
    if (t > 3) {
        // A band of the title height: the line of that width along the middle of the band.
        dc->fillRect(QRect(x, y + t / 2 - t / 2, width, t), Colour(titleColour));
    }
    dc->restore();
    return 1;
}

void AImagearea::ClearBackground(QPainter* dc)
{
    // Clears the whole cell, including the parts outside the image area.
    if (dc != nullptr && width > 0 && height > 0)
        dc->fillRect(QRect(x, y, width, height), Qt::black);
}
