/*
 * Checks a text label that behaves as a link: its colour and underline are read from a grabbed
 * image, its action is counted through a callback, and its text must be its accessible name.
 */
#include "platform/ui/LinkLabel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTest>

using namespace platform;

TEST(LinkLabel, LooksLikeALinkAndActsOnClickAndKeys)
{
    LinkLabel label("Show the network queue");
    int clicks = 0;
    label.SetOnClicked([&] { ++clicks; });
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

    const QColor link = label.palette().color(QPalette::Link);
    const QImage pixels = label.grab().toImage();
    int linkPixels = 0;
    int underlineRow = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        int inRow = 0;
        for (int x = 0; x < pixels.width(); ++x)
            inRow += pixels.pixelColor(x, y) == link;
        linkPixels += inRow;
        // Letters leave gaps between them, so a row with link colour in more than three quarters
        // of its width is taken as the underline.
        if (inRow > pixels.width() * 3 / 4)
            underlineRow = y;
    }
    EXPECT_GT(linkPixels, 50);
    EXPECT_GT(underlineRow, pixels.height() / 2) << "an underline below the text";
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(&label, Qt::LeftButton);
    // The press was inside, but (-5, -5) lies outside the label, so this release must not count as
    // a click.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(clicks, 1) << "released outside";
    label.setFocus();
    QTest::keyClick(&label, Qt::Key_Return);
    QTest::keyClick(&label, Qt::Key_Space);
    // One left click, Return and Space make three.
    EXPECT_EQ(clicks, 3);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Show the network queue");
}
