#include "platform/ui/RichTextView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <string>

using namespace platform;

namespace {

std::string Paragraphs(int count)
{
    std::string rtf = "{\\rtf1\\ansi {\\colortbl ;\\red255\\green0\\blue0;}";
    for (int i = 0; i < count; ++i)
        rtf += "{\\cf1\\b Image file not found.}\\par ";
    return rtf + "}";
}

}  // namespace

TEST(RichTextView, TheNeededHeightGrowsWithTheText)
{
    RichTextView view("Information");
    view.SetRtf(Paragraphs(1));
    const int one = view.NeededHeight(300);
    view.SetRtf(Paragraphs(4));
    const int four = view.NeededHeight(300);
    const int narrow = view.NeededHeight(60);
    EXPECT_GT(one, 10);
    EXPECT_GE(four, one + 3 * (one - 2 * view.frameWidth() - 8) - 6) << one << " " << four;
    EXPECT_GT(narrow, four);
    EXPECT_EQ(view.heightForWidth(300), four);
    EXPECT_TRUE(view.sizePolicy().hasHeightForWidth());
    view.SetRtf("{\\rtf1 a\\par b}");
    const int two = view.NeededHeight(300);
    view.SetRtf("{\\rtf1 a\\par\\par b}");
    EXPECT_GT(view.NeededHeight(300), two) << "an empty paragraph is a line of its own";
    view.SetRtf(Paragraphs(4));

    // Sized to what it needs, the whole text shows: red and bold, nothing scrolled away.
    view.resize(300, four);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage pixels = view.grab().toImage();
    int redRows = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                ++redRows;
                break;
            }
        }
    }
    EXPECT_GT(redRows, 4 * 6);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Information");
}
