/*
 * Sends a small picture through the system clipboard and back, then checks that a null image is
 * refused and that text yields no image.
 */
#include "platform/ui/ImageClipboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPainter>

using namespace platform;

TEST(ImageClipboard, APictureGoesToTheClipboardAndComesBackPixelForPixel)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.fillRect(10, 10, 20, 8, QColor(250, 200, 10));
    painter.end();

    ASSERT_TRUE(CopyImageToClipboard(picture));
    const auto back = ImageFromClipboard();
    ASSERT_TRUE(back.has_value());
    // QImage compares formats too, so the returned image is first brought to the source's format.
    EXPECT_EQ(back->convertToFormat(QImage::Format_RGB32), picture);

    EXPECT_FALSE(CopyImageToClipboard(QImage()));
    QApplication::clipboard()->setText("no picture");
    EXPECT_EQ(ImageFromClipboard(), std::nullopt);
}
