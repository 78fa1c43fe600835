/*
 * Computes tile grids, enlarges pixel rows, builds a grey palette and prepares and draws captions,
 * all from the arguments alone. FitGrid chooses a grid for a tile count; GetCellOrigin relies on
 * GetCellSize for its checks and the tile size, so both agree on what a valid grid is. The two row
 * routines share one averaging rule and one set of pixel layouts. SameLabelText compares what
 * CleanLabelText leaves over. Sizes are whole pixels and divisions round down unless CeilDiv is
 * used.
 */
#include "foundation/AFunction.h"

#include "foundation/StringUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The smallest r with c * r >= n.
int CeilDiv(int n, int c)
{
    // Needs n of at least 0 and c of at least 1. Seven tiles in 3 columns give (7 + 2) / 3 = 3
    // rows.
    return (n + c - 1) / c;
}

// The device's static colours: the first ten and the last ten entries of the system palette.
constexpr QRgb kStaticColours[20] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),   qRgb(0, 0, 128),
    qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192), qRgb(192, 220, 192), qRgb(166, 202, 240),
    qRgb(255, 251, 240), qRgb(160, 160, 164), qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),
    qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};

}  // namespace

int AFunction::GridRowsForCells(int columns, int width, int height) const
{
    if (columns < 1)
        return 0;
    const int side = width / columns;
    if (side < 2)
        return 0;
    // Three columns in 300 x 250 make cells of side 100 and 250 / 100 = 2 rows. With a height of
    // 50 the division gives 0, and the one row returned is then cut off by the area.
    return std::max(height / side, 1);
}

int AFunction::GridColumnsForCells(int rows, int width, int height) const
{
    if (rows < 1)
        return 0;
    const int side = height / rows;
    if (side < 2)
        return 0;
    // The mirror case of GridRowsForCells: the side comes from the height, and a single column is
    // the least even if it is wider than the area.
    return std::max(width / side, 1);
}

// Tries every column count with the fewest rows that hold the tiles, then every row count with the
// fewest columns, and scores a grid by the smaller side of its cell. Five tiles in 300 x 200 score
// 66 with 2 x 3, 100 with 3 x 2 and 75 with 4 x 2, so 3 columns and 2 rows win.
bool AFunction::FitGrid(int count, int width, int height, int& columns, int& rows) const
{
    columns = rows = 0;
    if (count < 1 || width < 2 || height < 2)
        return false;
    // Starting at -1 lets even a score of 0 be accepted, so a grid is found when there are more
    // tiles than pixels.
    int bestColumnScore = -1, columnPassColumns = 0, columnPassRows = 0;
    for (int c = 1; c <= count; ++c) {
        const int r = CeilDiv(count, c);
        const int score = std::min(width / c, height / r);
        // The strict comparison keeps the first of equal scores, here the one with the fewest
        // columns; the second pass likewise keeps the fewest rows.
        if (score > bestColumnScore) {
            bestColumnScore = score;
            columnPassColumns = c;
            columnPassRows = r;
        }
    }
    int bestRowScore = -1, rowPassColumns = 0, rowPassRows = 0;
    for (int r = 1; r <= count; ++r) {
        const int c = CeilDiv(count, r);
        const int score = std::min(width / c, height / r);
        if (score > bestRowScore) {
            bestRowScore = score;
            rowPassColumns = c;
            rowPassRows = r;
        }
    }
    // On a tie the row pass wins. Two tiles in 100 x 100 score 50 either way: the column pass has
    // 1 x 2, the row pass 2 x 1, so they end up side by side.
    if (bestColumnScore > bestRowScore) {
        columns = columnPassColumns;
        rows = columnPassRows;
    } else {
        columns = rowPassColumns;
        rows = rowPassRows;
    }
    return columns * rows >= count;
}

bool AFunction::GetCellSize(int columns, int rows, int width, int height, int& cellWidth, int& cellHeight) const
{
    cellWidth = cellHeight = 0;
    // The counts are tested first, so the divisions further right never see a zero.
    if (columns < 1 || rows < 1 || width < 2 || height < 2 || width / columns < 2 || height / rows < 2)
        return false;
    // The remainder stays unused at the right and bottom: 100 pixels in 3 columns give cells of 33
    // and one spare pixel.
    cellWidth = width / columns;
    cellHeight = height / rows;
    return true;
}

bool AFunction::GetCellOrigin(int index, int columns, int rows, int width, int height, int& x, int& y) const
{
    x = y = 0;
    int cellWidth = 0, cellHeight = 0;
    // GetCellSize also rejects counts below 1, so the division by columns that follows is safe
    // from zero. The origin stays 0, 0 on failure.
    if (index < 0 || index > columns * rows - 1 || !GetCellSize(columns, rows, width, height, cellWidth, cellHeight))
        return false;
    const int row = index / columns;
    // Tile 4 of a 3 x 2 grid in 300 x 200 is in row 1 and column 4 - 3 = 1, so its corner is at
    // 100, 100.
    x = (index - columns * row) * cellWidth;
    y = row * cellHeight;
    return true;
}

// Writes each pixel followed by its mean with the right-hand neighbour, so target needs room for 2
// * count pixels. It must not overlap source, because the writes run ahead of the reads.
int AFunction::DoubleLinePixels(const std::uint8_t* source, std::uint8_t* target, int grey, int count,
                                int bitsPerPixel) const
{
    if (source == nullptr || target == nullptr || count <= 0)
        return 1;
    const auto average = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) >> 1); };
    if (bitsPerPixel <= 23) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t a = source[i];
            // The last pixel has no neighbour and is paired with itself: 10, 20, 31 become 10, 15,
            // 20, 25, 31, 31.
            const std::uint8_t b = i + 1 < count ? source[i + 1] : a;
            target[2 * i] = a;
            target[2 * i + 1] = average(a, b);
        }
        return 1;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return 1;
    const int p = bitsPerPixel / 8;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* a = source + static_cast<std::ptrdiff_t>(i) * p;
        const std::uint8_t* b = i + 1 < count ? a + p : a;
        std::uint8_t* even = target + static_cast<std::ptrdiff_t>(2 * i) * p;
        std::uint8_t* odd = even + p;
        for (int k = 0; k < 3; ++k) {
            // With grey equal to 1 the first byte is spread over all three channels; other values
            // of grey are handled as colour.
            even[k] = grey == 1 ? a[0] : a[k];
            odd[k] = grey == 1 ? average(a[0], b[0]) : average(a[k], b[k]);
        }
        if (p == 4)
            even[3] = odd[3] = 0;
    }
    return 1;
}

// Takes the rounded-down mean of two rows pixel by pixel, so 100 and 103 give 101; target holds
// count pixels, not twice as many. With grey 1 at 24 or 32 bits, target must not be one of the
// source rows, as the first byte is read again after it has been written.
int AFunction::AverageLines(const std::uint8_t* first, const std::uint8_t* second, std::uint8_t* target, int grey,
                            int count, int bitsPerPixel) const
{
    if (first == nullptr || second == nullptr || target == nullptr || count <= 0)
        return 1;
    const auto average = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) >> 1); };
    if (bitsPerPixel <= 23) {
        for (int i = 0; i < count; ++i)
            target[i] = average(first[i], second[i]);
        return 1;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return 1;
    const int p = bitsPerPixel / 8;
    for (int i = 0; i < count; ++i) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * p;
        for (int k = 0; k < 3; ++k)
            target[at + k] = grey == 1 ? average(first[at], second[at]) : average(first[at + k], second[at + k]);
        if (p == 4)
            target[at + 3] = 0;
    }
    return 1;
}

QList<QRgb> AFunction::GrayPaletteColours()
{
    QList<QRgb> colours(256);
    for (int i = 0; i < 10; ++i) {
        // The static colours occupy 0 to 9 and 246 to 255, so a pixel value in those ranges does
        // not show as grey: index 5 is purple.
        colours[i] = kStaticColours[i];
        colours[246 + i] = kStaticColours[10 + i];
    }
    // Ten entries have to cover the greys below 20, hence the steps of 2: index 12 is grey 4 and
    // index 19 is grey 18, just before 20 at index 20.
    for (int i = 10; i < 20; ++i)
        colours[i] = qRgb(2 * (i - 10), 2 * (i - 10), 2 * (i - 10));
    for (int i = 20; i < 236; ++i)
        colours[i] = qRgb(i, i, i);
    for (int i = 236; i < 246; ++i) {
        // The same squeeze at the bright end: index 240 becomes 236 + 2 * 4 = 244, and index 245
        // reaches 254.
        const int v = 236 + 2 * (i - 236);
        colours[i] = qRgb(v, v, v);
    }
    return colours;
}

bool AFunction::CreateGrayPalette(QList<QRgb>& palette) const
{
    palette = GrayPaletteColours();
    return true;
}

int AFunction::CleanLabelText(std::string& text) const
{
    if (text.empty())
        return 0;
    // Runs before the trimming, so that a tab or line break at either end is removed as a blank.
    // Blanks inside the text are not merged.
    for (char& c : text)
        if (c == '\a' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v')
            c = ' ';
    TrimBlanks(text);
    return static_cast<int>(text.size());
}

bool AFunction::SameLabelText(const std::string& first, const std::string& second) const
{
    // Cleaning changes its argument, so it works on copies. Two empty labels do not count as
    // equal.
    std::string a = first;
    std::string b = second;
    if (CleanLabelText(a) == 0 || CleanLabelText(b) == 0)
        return false;
    return EqualsNoCase(a, b);
}

bool AFunction::FitLabelFont(const std::string& text, const QColor& colour, int left, int top, int right, int bottom,
                             QPainter& painter) const
{
    const QFont previous = painter.font();
    QFont reference("Arial");
    reference.setPointSizeF(14.0);
    // Measured for the painter's own device, because the pixel height of a point size depends on
    // its resolution.
    const int referenceHeight = QFontMetrics(reference, painter.device()).height();
    if (referenceHeight <= 0)
        return false;
    const int cellHeight = bottom - top;
    const int cellWidth = right - left;
    // Scales the 14-point reference to the cell in tenths of a point: a cell of 30 pixels and a
    // reference height of 22 give 300 * 14 / 22 = 190, or 19.0 points. The floor of 60 is 6
    // points.
    const int tenths = std::max(static_cast<int>(static_cast<float>(cellHeight * 10) * (14.0f / referenceHeight)), 60);
    QFont font(reference);
    font.setPointSizeF(tenths / 10.0);
    font.setWeight(QFont::Bold);
    const QFontMetrics metrics(font, painter.device());
    QString shown = QString::fromStdString(TextToUtf8(text));
    // The floor can make the font too tall for a low cell; up to 3 pixels of excess are accepted.
    if (metrics.height() > cellHeight + 3)
        return false;
    // Cuts from the end but keeps one character, which is drawn even if it is wider than the cell.
    while (shown.size() > 1 && metrics.horizontalAdvance(shown) > cellWidth)
        shown.chop(1);
    if (shown.isEmpty())
        return false;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.setBackgroundMode(Qt::TransparentMode);
    // drawText takes the baseline, so the ascent is added to bring the top of the text to the
    // cell's top.
    painter.drawText(left, top + metrics.ascent(), shown);
    painter.restore();
    painter.setFont(previous);
    return true;
}
