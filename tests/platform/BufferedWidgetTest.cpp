#include "platform/ui/BufferedWidget.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <vector>

using namespace platform;

namespace {

// A status-bar-like view: fills what it is asked to paint with its current colour and notes
// every rectangle it painted.
class CountingView : public BufferedWidget {
public:
    QColor colour = Qt::white;
    std::vector<QRect> painted;
    int ticks = 0;

protected:
    void PaintBuffer(QPainter& painter, const QRect& dirty) override
    {
        painted.push_back(dirty);
        painter.fillRect(rect(), colour);  // more than asked: the clip keeps the rest
    }
    void OnRefreshTimer() override { ++ticks; }
    std::string ToolTipAt(const QPoint& point) const override
    {
        return point.x() < width() / 2 ? "Downloading 3 of 12" : "";
    }
};

class ShownView {
public:
    ShownView()
    {
        view.resize(120, 40);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
    }
    QImage Pixels() { return view.grab().toImage(); }
    CountingView view;
};

TEST(BufferedWidgetTest, OnlyWhatWasMarkedIsPaintedAgain)
{
    ShownView f;
    (void)f.Pixels();
    ASSERT_FALSE(f.view.painted.empty());
    EXPECT_EQ(f.view.painted.back(), QRect(0, 0, 120, 40));  // the first paint fills the buffer once
    f.view.painted.clear();

    // Exposing or repainting the window copies the buffer and paints nothing.
    f.view.update();
    QImage shown = f.Pixels();
    EXPECT_TRUE(f.view.painted.empty());
    EXPECT_EQ(shown.pixelColor(60, 20), QColor(Qt::white));

    // One marked part: exactly that rectangle is painted, the rest keeps its pixels.
    f.view.colour = Qt::blue;
    f.view.InvalidateBuffer(QRect(10, 5, 30, 10));
    shown = f.Pixels();
    ASSERT_EQ(f.view.painted.size(), 1u);
    EXPECT_EQ(f.view.painted[0], QRect(10, 5, 30, 10));
    EXPECT_EQ(shown.pixelColor(10, 5), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(39, 14), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(40, 14), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(100, 30), QColor(Qt::white));

    // Two parts marked before the next paint: each once; a part outside the view: nothing.
    f.view.painted.clear();
    f.view.InvalidateBuffer(QRect(0, 0, 5, 5));
    f.view.InvalidateBuffer(QRect(100, 30, 10, 5));
    f.view.InvalidateBuffer(QRect(500, 500, 5, 5));
    (void)f.Pixels();
    EXPECT_EQ(f.view.painted.size(), 2u);

    // A new size paints the whole buffer again.
    f.view.painted.clear();
    f.view.resize(150, 40);
    (void)f.Pixels();
    ASSERT_EQ(f.view.painted.size(), 1u);
    EXPECT_EQ(f.view.painted[0], QRect(0, 0, 150, 40));
}

TEST(BufferedWidgetTest, TheAccessibleTextIsWhatTheViewShows)
{
    ShownView f;
    f.view.SetAccessibleText("Ready  |  Cache: 2 studies");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Ready  |  Cache: 2 studies");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Ready  |  Cache: 2 studies");
    f.view.setAccessibleName("Status bar");
    f.view.SetAccessibleText("Downloading 3 of 12 \xE9");  // an 8-bit name from a server
    EXPECT_EQ(accessible->text(QAccessible::Name), "Status bar");
    EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromUtf8("Downloading 3 of 12 \xC3\xA9"));
}

TEST(BufferedWidgetTest, TooltipsComeFromThePointAndTheTimerRefreshes)
{
    ShownView f;
    QHelpEvent left(QEvent::ToolTip, QPoint(10, 10), f.view.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&f.view, &left);
    EXPECT_EQ(QToolTip::text(), "Downloading 3 of 12");
    QHelpEvent right(QEvent::ToolTip, QPoint(100, 10), f.view.mapToGlobal(QPoint(100, 10)));
    QApplication::sendEvent(&f.view, &right);
    QTRY_VERIFY(!QToolTip::isVisible());

    f.view.SetRefreshInterval(5);
    QTRY_VERIFY(f.view.ticks >= 3);
    f.view.SetRefreshInterval(0);
    const int ticks = f.view.ticks;
    QTest::qWait(30);
    EXPECT_EQ(f.view.ticks, ticks);
}

}  // namespace
