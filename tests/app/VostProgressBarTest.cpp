// The status bar's progress bar read back from rendered pixels: the split at 0, half and full,
// the texts white over the filled part and black over the empty part changing exactly at the
// split, the strips of a 100-pixel gradient, the degenerate rectangles and ranges, and the
// setters that refuse.

#include "app/VostProgressBar.h"

#include "tests/common/Screenshot.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr QRgb kBarBackground = qRgb(0, 128, 0);

QImage RenderBar(CVostProgressBar& bar, QSize size = QSize(220, 24))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBarBackground);
    QPainter painter(&image);
    EXPECT_TRUE(bar.Draw(&painter));
    painter.end();
    return image;
}

bool IsBlue(QRgb p)
{
    return qBlue(p) > 120 && qRed(p) < 60 && qGreen(p) < 60;
}
bool IsGrey(QRgb p)
{
    return qRed(p) >= 200 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
}

struct ProgressBarFixture : ::testing::Test {
    ProgressBarFixture()
    {
        bar.Init();
        bar.m_rect = QRect(10, 2, 200, 20);
        EXPECT_TRUE(bar.SetRange(10));
    }
    CVostProgressBar bar;
};

TEST_F(ProgressBarFixture, FilledPartEndsAtTheSplitForEmptyHalfAndFull)
{
    struct Case {
        int pos;
        int split;  // first column of the empty part
    };
    for (const Case c : {Case{0, 10}, Case{5, 110}, Case{10, 210}}) {
        ASSERT_TRUE(bar.SetPos(c.pos));
        const QImage image = RenderBar(bar);
        const int y = 12;
        // Inside the outline and away from the rounded corners.
        for (int x = 14; x < 206; ++x) {
            const QRgb p = image.pixel(x, y);
            if (x < c.split)
                EXPECT_TRUE(IsBlue(p)) << "pos " << c.pos << " x " << x;
            else
                EXPECT_TRUE(IsGrey(p)) << "pos " << c.pos << " x " << x;
        }
        // Nothing outside the rectangle.
        EXPECT_EQ(image.pixel(5, 12), kBarBackground);
        EXPECT_EQ(image.pixel(215, 12), kBarBackground);
        EXPECT_EQ(image.pixel(100, 0), kBarBackground);
    }
}

TEST_F(ProgressBarFixture, TextsTakeTheColourOfThePartTheyLieOnChangingAtTheSplit)
{
    ASSERT_TRUE(bar.SetPos(5));
    ASSERT_TRUE(bar.SetText("MMMMMMMMMMMMMMMMMMMM"));
    const QImage image = RenderBar(bar);
    int white = 0;
    int dark = 0;
    vqtest::SaveScreenshot("vost-progress-bar-half", QPixmap::fromImage(image.scaled(image.size() * 3)));
    // Inside the outline (the frame colour is dark too).
    for (int y = 4; y < 20; ++y) {
        for (int x = 13; x < 207; ++x) {
            const QRgb p = image.pixel(x, y);
            const bool isWhite = qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
            const bool isDark = qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
            if (x < 110) {
                EXPECT_FALSE(isDark) << x << "," << y;
                white += isWhite ? 1 : 0;
            } else {
                EXPECT_FALSE(IsBlue(p)) << x << "," << y;
                dark += isDark ? 1 : 0;
            }
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(dark, 20);
}

TEST(VostProgressBar, AHundredPixelGradientOfThreeStopsUsesStripsOfAtMostOnePixel)
{
    CVostProgressBar::ColourStops stops{};
    stops[0] = QColor(0, 0, 255);
    stops[1] = QColor(0, 0, 255);
    stops[2] = QColor(0, 0, 150);
    QImage image(30, 120, QImage::Format_RGB32);
    image.fill(kBarBackground);
    QPainter painter(&image);
    ASSERT_TRUE(CVostProgressBar::DrawGradient(&painter, QRect(5, 10, 20, 100), stops, 3, true));
    painter.end();
    // 510 shades over 100 pixels: every fifth shade, one row each; the rows run from the first
    // stop to (nearly) the last and every row is one colour across.
    std::set<int> blues;
    for (int y = 10; y < 110; ++y) {
        const QRgb p = image.pixel(5, y);
        for (int x = 5; x < 25; ++x)
            EXPECT_EQ(image.pixel(x, y), p) << y;
        blues.insert(qBlue(p));
    }
    EXPECT_EQ(qBlue(image.pixel(5, 10)), 255);
    EXPECT_LE(qBlue(image.pixel(5, 109)), 152);
    EXPECT_GT(blues.size(), 45u);
    for (int y : {9, 110})
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(image.pixel(x, y), kBarBackground) << x << "," << y;
    for (int x : {4, 25})
        EXPECT_EQ(image.pixel(x, 50), kBarBackground);
}

TEST(VostProgressBar, DegenerateRectanglesAndRangesDrawWithoutFault)
{
    CVostProgressBar bar;
    bar.Init();
    EXPECT_FALSE(bar.Draw(nullptr));
    CVostProgressBar::ColourStops stops{};
    EXPECT_FALSE(CVostProgressBar::DrawGradient(nullptr, QRect(0, 0, 5, 5), stops, 2, true));
    // Range 0 (never set): only the empty part.
    bar.m_rect = QRect(10, 2, 200, 20);
    const QImage image = RenderBar(bar);
    EXPECT_TRUE(IsGrey(image.pixel(20, 12)));
    // A zero-height rectangle and a zero-width gradient draw nothing inside or beside them.
    bar.m_rect = QRect(10, 12, 200, 0);
    ASSERT_TRUE(bar.SetRange(3));
    ASSERT_TRUE(bar.SetPos(2));
    const QImage flat = RenderBar(bar);
    EXPECT_EQ(flat.pixel(100, 5), kBarBackground);
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(kBarBackground);
    QPainter painter(&small);
    EXPECT_TRUE(CVostProgressBar::DrawGradient(&painter, QRect(2, 2, 0, 5), stops, 3, false));
    painter.end();
    EXPECT_EQ(small.pixel(2, 3), kBarBackground);
}

TEST(VostProgressBar, SettersRefuseOutOfRangeValuesAndKeepTheOldOnes)
{
    CVostProgressBar bar;
    bar.Init();
    EXPECT_FALSE(bar.SetRange(0));
    EXPECT_EQ(bar.GetRange(), 0);
    ASSERT_TRUE(bar.SetRange(8));
    ASSERT_TRUE(bar.SetPos(8));
    EXPECT_FALSE(bar.SetPos(9));
    EXPECT_FALSE(bar.SetPos(-1));
    EXPECT_EQ(bar.GetPos(), 8);
    EXPECT_FALSE(bar.SetRange(-4));
    EXPECT_EQ(bar.GetRange(), 8);
    // Init keeps range and position.
    bar.Init();
    EXPECT_EQ(bar.GetRange(), 8);
    EXPECT_EQ(bar.GetPos(), 8);
    QFont font("Arial");
    font.setPixelSize(17);
    bar.SetFont(font);
    EXPECT_EQ(bar.Font().pixelSize(), 17);
}

}  // namespace
