/*
 * Checks that a scroll area paints, repaints and answers tooltips in content coordinates, whatever
 * part is scrolled into view. BandedList records each rectangle it is asked to paint and fills it
 * with coloured bands, so the tests can compare both the requests and the resulting pixels.
 * Showing the list and setting the content size come first, because the scroll range depends on
 * the viewport's real height.
 */
#include "platform/ui/BufferedScrollArea.h"

#include "platform/ui/BufferedWidget.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <vector>

using namespace platform;

namespace {

// A study-list-like content 1000 pixels high: a band of its own grey for every 50 pixels.
class BandedList : public BufferedScrollArea {
public:
    std::vector<QRect> painted;

    // Rows 305 and 349 are in band 6, hue 102; row 350 starts band 7, hue 119. The 20 bands of the
    // content all differ in hue.
    static QColor BandColour(int y) { return QColor::fromHsv((y / 50) * 17 % 360, 200, 220); }

protected:
    void PaintContent(QPainter& painter, const QRect& dirty) override
    {
        painted.push_back(dirty);
        // Rounds down to the start of a band, 305 to 300, so a band cut by the upper edge is
        // filled too.
        for (int top = dirty.top() / 50 * 50; top <= dirty.bottom(); top += 50)
            painter.fillRect(QRect(0, top, ContentSize().width(), 50), BandColour(top));
    }
    std::string ToolTipAt(const QPoint& contentPoint) const override
    {
        return "band " + std::to_string(contentPoint.y() / 50);
    }
};

TEST(BufferedScrollAreaTest, TheVisiblePartIsPaintedInContentCoordinates)
{
    BandedList list;
    // Fixed policies keep the viewport's size the same when the content size changes, so
    // windowHeight stays valid.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.resize(200, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const int windowHeight = list.viewport()->height();
    list.SetContentSize(QSize(list.viewport()->width(), 1000));
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 1000 - windowHeight);

    list.verticalScrollBar()->setValue(305);
    EXPECT_EQ(list.ScrollOffset(), QPoint(0, 305));
    list.painted.clear();
    QImage shown = list.viewport()->grab().toImage();
    ASSERT_EQ(list.painted.size(), 1u);
    EXPECT_EQ(list.painted[0], QRect(0, 305, list.viewport()->width(), windowHeight));
    // Window row 0 shows content row 305, so rows 44 and 45 are 349 and 350, on either side of a
    // band edge.
    EXPECT_EQ(shown.pixelColor(5, 0).rgb(), BandedList::BandColour(305).rgb());
    EXPECT_EQ(shown.pixelColor(5, 44).rgb(), BandedList::BandColour(349).rgb());
    EXPECT_EQ(shown.pixelColor(5, 45).rgb(), BandedList::BandColour(350).rgb());

    // A changed content part is painted alone, at its place in the window.
    list.painted.clear();
    list.InvalidateContent(QRect(0, 360, 20, 10));
    (void)list.viewport()->grab();
    ASSERT_EQ(list.painted.size(), 1u);
    EXPECT_EQ(list.painted[0], QRect(0, 360, 20, 10));

    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 50), list.viewport()->mapToGlobal(QPoint(5, 50)));
    QApplication::sendEvent(list.viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), "band 7");  // content y 355

    list.SetAccessibleText("Study list: 3 studies");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list.View());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Study list: 3 studies");
}

}  // namespace
