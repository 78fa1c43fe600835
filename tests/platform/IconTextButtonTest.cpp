/*
 * Draws a button with a flat green icon and a red caption into an image and finds both by colour,
 * so the layout is checked on the pixels shown. The same button is then clicked and asked for its
 * accessible name.
 */
#include "platform/ui/IconTextButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace platform;

namespace {

QIcon Square(QColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The columns of `image` holding a pixel of `colour`: first and last, or -1.
std::pair<int, int> ColumnsOf(const QImage& image, auto match)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (match(image.pixelColor(x, y))) {
                // x only rises, so the first hit fixes first and later hits move last.
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

}  // namespace

TEST(IconTextButton, DrawsItsIconLeftOfItsCaptionInTheTextColour)
{
    IconTextButton button(Square(QColor(0, 160, 0)), "Send to PACS");
    button.SetTextColour(QColor(200, 0, 0));
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    const QImage pixels = button.grab().toImage();
    const auto icon = ColumnsOf(pixels, [](QColor c) { return c == QColor(0, 160, 0); });
    // Glyph edges blend into the background, so the caption is matched by a range of reds, while
    // the flat icon is matched by its exact colour.
    const auto text = ColumnsOf(pixels, [](QColor c) { return c.red() > 120 && c.green() < 80 && c.blue() < 80; });
    ASSERT_GE(icon.first, 0);
    ASSERT_GE(text.first, 0);
    // Both columns are inclusive: a 16-pixel icon drawn unscaled gives 15.
    EXPECT_EQ(icon.second - icon.first, 15);
    EXPECT_GT(text.first, icon.second) << "the caption stands right of the icon";
    // Half the advance leaves room for faint edge columns, yet fails if just a few letters are
    // drawn.
    EXPECT_GT(text.second - text.first, button.fontMetrics().horizontalAdvance("Send to PACS") / 2);
    EXPECT_LT(text.second, pixels.width()) << "and is not clipped";

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Send to PACS");
}
