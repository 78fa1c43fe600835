// Layout, pixel-row and drawing routines; the painter routines draw into offscreen images that
// are checked pixel by pixel.

#include "foundation/AFunction.h"

#include "foundation/ScreenDepth.h"
#include "foundation/UtilitiesDrawing.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bounding box of the pixels of `image` that differ from `background`.
QRect PaintedBox(const QImage& image, QRgb background)
{
    // A default QRect is null, and uniting a null rectangle with another gives that other one, so
    // the box starts at the first differing pixel. If no pixel differs, the result stays null and
    // isEmpty() is true.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Counts exact matches, so pixels that antialiasing has blended with the background are left out.
// QImage::pixel reports a Format_RGB32 pixel with alpha 255, which is also the alpha qRgb gives,
// so the two values compare directly.
int CountColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

}  // namespace

// Checks the choice of grid and the geometry of its cells together. The outputs start at -1 so
// that a call which leaves them unwritten can be told from one that sets them to 0 on failure.
TEST(AFunctionTest, GridsFitTheirTiles)
{
    const AFunction f;
    int columns = -1, rows = -1;
    EXPECT_FALSE(f.FitGrid(3, 1, 100, columns, rows));
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(f.FitGrid(3, 100, 1, columns, rows));
    EXPECT_FALSE(f.FitGrid(0, 100, 100, columns, rows));
    struct Case {
        int count, width, height, columns, rows;
    };
    // The columns follow the area's shape as well as the count: three tiles in 100x300 stack as
    // 1x3, while five in 300x300 need 3x2, which leaves one cell free.
    const Case cases[] = {
        {1, 100, 100, 1, 1}, {2, 400, 200, 2, 1}, {5, 300, 300, 3, 2}, {4, 300, 300, 2, 2}, {3, 100, 300, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.width << "x" << c.height);
        EXPECT_TRUE(f.FitGrid(c.count, c.width, c.height, columns, rows));
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
    int x = -1, y = -1;
    // Cells are numbered from 0 along the rows: index 5 with three columns is column 5 % 3 = 2 and
    // row 5 / 3 = 1. With cells of 100x100 that puts its origin at (200, 100). Index 6 is one past
    // the last cell of a 3x2 grid and is refused.
    EXPECT_TRUE(f.GetCellOrigin(5, 3, 2, 300, 200, x, y));
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    EXPECT_FALSE(f.GetCellOrigin(6, 3, 2, 300, 200, x, y));
    EXPECT_EQ(x, 0);
    int w = -1, h = -1;
    // Four columns in 7 pixels leave a single whole pixel per cell, which counts as failure here,
    // as does a 1-pixel side in FitGrid.
    EXPECT_FALSE(f.GetCellSize(4, 1, 7, 100, w, h));
    EXPECT_TRUE(f.GetCellSize(3, 2, 300, 200, w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(f.GridRowsForCells(4, 7, 100), 0);
    // The expected values fit square cells: two columns in a width of 200 give cells of 100, and
    // 250 / 100 gives 2 rows. A height of 50 holds no whole cell but still yields one row.
    EXPECT_EQ(f.GridRowsForCells(2, 200, 250), 2);
    EXPECT_EQ(f.GridRowsForCells(2, 200, 50), 1);
    EXPECT_EQ(f.GridColumnsForCells(2, 250, 200), 2);
}

// Covers the routines that widen one pixel row to twice its length and that average two rows, at
// 8, 24 and 32 bits per pixel. Output buffers are mostly prefilled with 0xAA so that unwritten
// bytes stand out.
TEST(AFunctionTest, DoubledAndAveragedRows)
{
    const AFunction f;
    Bytes out(4, 0xAA);
    const Bytes grey{10, 20};
    // A source pixel is followed by its mean with the next one, (10 + 20) / 2 = 15. The last pixel
    // has no neighbour and is repeated.
    EXPECT_EQ(f.DoubleLinePixels(grey.data(), out.data(), 0, 2, 8), 1);
    EXPECT_EQ(out, (Bytes{10, 15, 20, 20}));

    const Bytes colour{10, 20, 30, 40, 60, 80};
    Bytes colourOut(12, 0xAA);
    // At 24 bits the mean is taken per channel: 10 and 40 give 25, 20 and 60 give 40, 30 and 80
    // give 55.
    f.DoubleLinePixels(colour.data(), colourOut.data(), 0, 2, 24);
    EXPECT_EQ(colourOut, (Bytes{10, 20, 30, 25, 40, 55, 40, 60, 80, 40, 60, 80}));

    const Bytes grey32{100, 9, 9, 9, 200, 9, 9, 9};
    Bytes grey32Out(16, 0xAA);
    // With the third argument 1 at 32 bits, the first byte of a source pixel supplies the three
    // colour channels and the fourth byte is written as 0. The 9s in the input must therefore not
    // reach the output.
    f.DoubleLinePixels(grey32.data(), grey32Out.data(), 1, 2, 32);
    EXPECT_EQ(grey32Out, (Bytes{100, 100, 100, 0, 150, 150, 150, 0, 200, 200, 200, 0, 200, 200, 200, 0}));

    Bytes untouched(4, 0xAA);
    // A depth of 28 bits matches none of the supported layouts, and the output row must be left as
    // it was.
    f.DoubleLinePixels(grey.data(), untouched.data(), 0, 2, 16 + 12);
    EXPECT_EQ(untouched, Bytes(4, 0xAA));

    const Bytes a{255, 10}, b{0, 20};
    Bytes avg(2);
    // The sum has to be formed in more than 8 bits and the half is dropped: (255 + 0) / 2 = 127.
    EXPECT_EQ(f.AverageLines(a.data(), b.data(), avg.data(), 0, 2, 8), 1);
    EXPECT_EQ(avg, (Bytes{127, 15}));
    const Bytes a32{255, 1, 1, 1}, b32{0, 1, 1, 1};
    Bytes avg32(4, 0xAA);
    f.AverageLines(a32.data(), b32.data(), avg32.data(), 1, 1, 32);
    EXPECT_EQ(avg32, (Bytes{127, 127, 127, 0}));
}

TEST(AFunctionTest, GreyPaletteAndCaptionTexts)
{
    const QList<QRgb> palette = AFunction::GrayPaletteColours();
    ASSERT_EQ(palette.size(), 256);
    // The entries checked fit a ramp of two levels per index near both ends: (19 - 10) * 2 = 18
    // and 236 + (245 - 236) * 2 = 254. Between them, at 20 and 235, the level equals the index.
    EXPECT_EQ(palette[10], qRgb(0, 0, 0));
    EXPECT_EQ(palette[19], qRgb(18, 18, 18));
    EXPECT_EQ(palette[20], qRgb(20, 20, 20));
    EXPECT_EQ(palette[235], qRgb(235, 235, 235));
    EXPECT_EQ(palette[236], qRgb(236, 236, 236));
    EXPECT_EQ(palette[245], qRgb(254, 254, 254));
    EXPECT_EQ(palette[255], qRgb(255, 255, 255));

    const AFunction f;
    std::string text = "\tChest\r\n";
    // The text is cleaned in place and its new length returned: the leading tab and the trailing
    // line break go, leaving 5 of 8 characters.
    EXPECT_EQ(f.CleanLabelText(text), 5);
    EXPECT_EQ(text, "Chest");
    std::string empty;
    EXPECT_EQ(f.CleanLabelText(empty), 0);
    // Captions are compared after cleaning and without regard to case.
    EXPECT_TRUE(f.SameLabelText("Chest\r\n", "chest"));
    EXPECT_FALSE(f.SameLabelText("", ""));
    EXPECT_FALSE(f.SameLabelText("Chest", "Chest 2"));
}

TEST(AFunctionTest, FittedCaptionStaysInItsCellInItsColour)
{
    const AFunction f;
    QImage canvas(200, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the canvas is read, so that drawing has finished
        // by the time the pixels are examined.
        QPainter painter(&canvas);
        EXPECT_TRUE(f.FitLabelFont("Caption", QColor(255, 255, 0), 20, 10, 120, 40, painter));
        EXPECT_FALSE(f.FitLabelFont("", QColor(255, 255, 0), 20, 10, 120, 40, painter));
        // A cell 5 pixels high gets the smallest font, 6 points, which is taller than 8 pixels.
        EXPECT_FALSE(f.FitLabelFont("Tiny", QColor(255, 255, 0), 130, 50, 190, 55, painter));
    }
    const QRect painted = PaintedBox(canvas, qRgb(0, 0, 0));
    ASSERT_FALSE(painted.isEmpty());
    // The cell spans 20 to 120 across and 10 to 40 down, so it is 100x30. The allowed box is 34
    // high, which grants the glyphs four extra rows below the cell.
    EXPECT_TRUE(QRect(20, 10, 100, 34).contains(painted))
        << painted.x() << "," << painted.y() << " " << painted.width() << "x" << painted.height();
    EXPECT_GT(CountColour(canvas, qRgb(255, 255, 0)), 20);
    // A text far wider than the cell is cut to fit it.
    QImage narrow(100, 40, QImage::Format_RGB32);
    narrow.fill(Qt::black);
    {
        QPainter painter(&narrow);
        EXPECT_TRUE(f.FitLabelFont("A long caption that cannot fit", Qt::white, 0, 0, 50, 30, painter));
    }
    EXPECT_LE(PaintedBox(narrow, qRgb(0, 0, 0)).right(), 52);
}

// Colours passed to these routines are integers with red in the low byte, while the pixels read
// back are QRgb values, so 0x0000FF shows up as qRgb(255, 0, 0).
TEST(AFunctionTest, GradientsAndOutlinedText)
{
    QImage gradient;
    ASSERT_TRUE(CUtilities::CreateGradientBitmap(gradient, 0, 0, 1, 1, 0x00332211, 0x00FFFFFF));
    EXPECT_EQ(gradient.pixel(0, 0), qRgb(0x11, 0x22, 0x33));  // red in the low byte
    ASSERT_TRUE(CUtilities::CreateGradientBitmap(gradient, 10, 10, 110, 60, 0x000000, 0x0000FF));
    ASSERT_EQ(gradient.size(), QSize(100, 50));
    EXPECT_EQ(gradient.pixel(0, 49), qRgb(0, 0, 0));          // bottom left: the start colour
    // The blend grows with the distance from the bottom left corner, over width plus height: x =
    // 99 and 49 rows up give 148 of 150, so red is 148 * 255 / 150 = 251.
    EXPECT_EQ(qRed(gradient.pixel(99, 0)), 148 * 255 / 150);  // top right: short of the end colour
    EXPECT_FALSE(CUtilities::CreateGradientBitmap(gradient, 0, 0, 0, 10, 0, 0));

    QImage canvas(120, 80, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        CUtilities::DrawGradientRect(painter, 10, 10, 110, 60, 0x000000, 0x0000FF);
    }
    // Right and bottom are exclusive, so the rectangle from (10, 10) to (110, 60) has its last
    // pixel at (109, 59).
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 255, 255));   // light top-left frame
    EXPECT_EQ(canvas.pixel(109, 59), qRgb(240, 240, 240));  // button face bottom-right
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_GT(qRed(canvas.pixel(100, 15)), 150);

    QImage text(200, 50, QImage::Format_RGB32);
    text.fill(Qt::black);
    {
        QPainter painter(&text);
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);  // whole pixels in the two colours
        painter.setFont(font);
        CUtilities::DrawOutlinedText(&painter, 20, 10, "Outlined", 0x0000FF, 0x00FF00);
        // The routine leaves the painter's pen in the second colour, a side effect that later
        // drawing with the same painter would pick up.
        EXPECT_EQ(painter.pen().color(), QColor(0, 255, 0));
    }
    EXPECT_GT(CountColour(text, qRgb(255, 0, 0)), 10);
    EXPECT_GT(CountColour(text, qRgb(0, 255, 0)), 10);
    // The box starts one pixel left of and above the text origin (20, 10), which leaves room for
    // the outline.
    EXPECT_TRUE(QRect(19, 9, 160, 40).contains(PaintedBox(text, qRgb(0, 0, 0))));
    EXPECT_EQ(CUtilities::TextOutString(nullptr, 0, 0, "x"), 0);

    // A text of 600 characters draws as its first 511.
    const std::string long600(600, 'i');
    // With glyphs up to 6 pixels wide, 600 characters need 3600 pixels and fit the 4000, so
    // anything drawn past the 511th would make the two images differ.
    QImage a(4000, 30, QImage::Format_RGB32), b(4000, 30, QImage::Format_RGB32);
    a.fill(Qt::black);
    b.fill(Qt::black);
    {
        QPainter pa(&a), pb(&b);
        pa.setPen(Qt::white);
        pb.setPen(Qt::white);
        EXPECT_EQ(CUtilities::TextOutString(&pa, 0, 0, long600), 1);
        CUtilities::TextOutString(&pb, 0, 0, long600.substr(0, 511));
        EXPECT_EQ(CUtilities::TextOutString(&pa, 0, 0, ""), 0);
    }
    EXPECT_EQ(a, b);
}

TEST(AFunctionTest, RectanglesDpiAndScalers)
{
    VostRect rect{0, 0, 100, 50};
    // The rectangle turns about its centre (50, 25) and its sides swap: 50 wide gives 25 to 75
    // across, and 100 high gives -25 to 75 down. Reversed corners lead to the same ordered result.
    EXPECT_EQ(CUtilities::RotateRect90(rect), 25);
    EXPECT_EQ(rect, (VostRect{25, -25, 75, 75}));
    VostRect reversed{100, 50, 0, 0};
    CUtilities::RotateRect90(reversed);
    EXPECT_EQ(reversed, (VostRect{25, -25, 75, 75}));

    // The axes get different densities so that a mix-up of X and Y would show. Qt stores dots per
    // metre, 144 / 0.0254 being about 5669, and lengths scale relative to 96 dpi: 11 * 144 / 96 =
    // 16.5.
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(5669);                         // 144 dpi
    device.setDotsPerMeterY(3780);                         // 96 dpi
    EXPECT_EQ(CUtilities::ScaleForDpiX(&device, 11), 17);  // 16.5 rounds away from zero
    EXPECT_EQ(CUtilities::ScaleForDpiX(&device, -11), -17);
    EXPECT_EQ(CUtilities::ScaleForDpiY(&device, 11), 11);

    CSizeScaler scaler;
    scaler.firstRatio = 0.5;
    scaler.secondRatio = 0.2;
    // The result's width comes from the second argument and its height from the first. The larger
    // ratio decides, here 0.5 over 0.2, so 10 and 20 become 5 and 10. Once it enlarges, the factor
    // is 1.5 and gives 15 and 30.
    EXPECT_EQ(scaler.Apply(20, 10), QSize(5, 10));
    scaler.firstEnlarges = true;
    EXPECT_EQ(scaler.Apply(20, 10), QSize(15, 30));
    scaler.firstRatio = 0.2;
    scaler.secondEnlarges = true;
    EXPECT_EQ(scaler.Apply(20, 10), QSize(12, 24));  // equal ratios take the second
    scaler.Reset();
    EXPECT_EQ(scaler.Apply(20, 10), QSize(10, 20));
}
