/*
 * Shows a report list in a real window and checks what reaches the screen and what comes back from
 * the mouse. Each test starts from the same six rows, with the window exposed so that cells can be
 * located and painted. Colours are judged by grabbing one cell and counting the pixels near a
 * given colour. Clicks are judged by sending mouse events to the viewport and watching the list's
 * signals.
 */
#include "platform/ui/ReportList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

// Rows 0 to 5 carry their first position as data, so a row can be recognised after a sort: row 2
// holds PATIENT^2, 20240102 and 20. The width of 360 leaves room for the columns, which take 290
// together.
class StudyRows {
public:
    StudyRows()
    {
        list.SetColumns(
            {{4, "Name", 140, Qt::AlignLeft}, {10, "Date", 90, Qt::AlignLeft}, {17, "Images", 60, Qt::AlignRight}});
        std::vector<ReportRow> rows;
        for (int i = 0; i < 6; ++i)
            rows.push_back(
                {{"PATIENT^" + std::to_string(i), "2024010" + std::to_string(i), std::to_string(10 * i)}, -1, i});
        list.Model().SetRows(std::move(rows));
        list.resize(360, 220);
        list.show();
        // ASSERT macros cannot be used in a constructor, so a failure here is recorded and the
        // test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // The viewport's pixels of a cell, as painted.
    QImage CellPixels(int row, int column)
    {
        // visualRect answers in viewport coordinates, so the grab must come from the viewport and
        // not from the list, which also contains the header.
        const QRect cell = list.visualRect(list.Model().index(row, column));
        return list.viewport()->grab(cell).toImage();
    }
    ReportList list;
};

// Mouse events sent straight to the widget: QTest's clicks go through the application's
// double-click detection with made-up time stamps, which can join clicks of different tests.
void SendListMouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    // The held buttons are the state after the event, so a release no longer includes the left
    // button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and callers can
    // check direct effects at once.
    QApplication::sendEvent(widget, &event);
}

// Each of red, green and blue may differ by at most the tolerance; alpha is ignored. Tolerance 0
// suits flat fills, while 40 also takes in blended letter edges: for (0, 0, 200), a pixel (30, 30,
// 220) counts and (50, 0, 200) does not.
int CountNear(const QImage& image, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST(ReportListTest, IsAFlatListOfUniformRowsUnderTheSortHeader)
{
    StudyRows f;
    EXPECT_FALSE(f.list.rootIsDecorated());
    EXPECT_TRUE(f.list.uniformRowHeights());
    // The view's own sorting stays off; order comes from calling Sort with a comparator.
    EXPECT_FALSE(f.list.isSortingEnabled());
    EXPECT_EQ(f.list.header(), &f.list.Header());
    EXPECT_EQ(f.list.header()->sectionSize(0), 140);
    EXPECT_EQ(f.list.header()->sectionSize(2), 60);
    EXPECT_EQ(ReportList::DoubleClickDelay(), QApplication::doubleClickInterval());
}

TEST(ReportListTest, TheStyleCallbacksColoursAreInTheCellsPixels)
{
    StudyRows f;
    const QColor urgent(255, 160, 122);
    const QColor ink(0, 0, 200);
    f.list.Model().SetStyleCallback([&](const ReportRow& row, int, int column) {
        CellStyle style;
        // Keyed on the row's data and not on its index, which is what lets the style move with the
        // row.
        if (row.data == 2 && column == 1) {
            style.background = urgent;
            style.text = ink;
        }
        return style;
    });
    QApplication::processEvents();
    const QImage styled = f.CellPixels(2, 1);
    // The letters cover part of the cell, so only more than half of it must have the exact
    // background.
    EXPECT_GT(CountNear(styled, urgent, 0), styled.width() * styled.height() / 2);
    EXPECT_GT(CountNear(styled, ink, 40), 5);  // the date's letters
    const QImage plain = f.CellPixels(2, 0);
    EXPECT_EQ(CountNear(plain, urgent, 0), 0);
    EXPECT_EQ(CountNear(plain, ink, 40), 0);

    // The style follows its row through a sort.
    f.list.Sort([](const ReportRow& a, const ReportRow& b) { return static_cast<int>(b.data - a.data); }, {{0, false}});
    QApplication::processEvents();
    // Descending data turns 0..5 into 5..0, so data 2 lands at index 3. Index 2 now holds data 3
    // and must be plain.
    EXPECT_EQ(f.list.Model().Row(3)->data, 2);
    EXPECT_GT(CountNear(f.CellPixels(3, 1), urgent, 0), 0);
    EXPECT_EQ(CountNear(f.CellPixels(2, 1), urgent, 0), 0);
}

TEST(ReportListTest, ACellPainterPaintsItsCellsAndLeavesTheOthers)
{
    StudyRows f;
    const QColor mark(0, 160, 0);
    f.list.SetCellPainter([&](QPainter& painter, const QStyleOptionViewItem& option, int row, int column) {
        // Returning false leaves the cell to the normal painting; true says that it is finished.
        if (column != 0 || row % 2 != 0)
            return false;
        painter.fillRect(option.rect, mark);
        return true;
    });
    QApplication::processEvents();
    const QImage painted = f.CellPixels(2, 0);
    // Equality shows that option.rect spans the whole cell and that no text is drawn over it
    // afterwards.
    EXPECT_EQ(CountNear(painted, mark, 0), painted.width() * painted.height());
    EXPECT_EQ(CountNear(f.CellPixels(3, 0), mark, 0), 0);
    EXPECT_EQ(CountNear(f.CellPixels(2, 1), mark, 0), 0);
}

TEST(ReportListTest, ASingleClickComesAfterTheDoubleClickDelayAndADoubleClickAlone)
{
    StudyRows f;
    QSignalSpy clicked(&f.list, &ReportList::RowClicked);
    QSignalSpy doubled(&f.list, &ReportList::RowDoubleClicked);
    const QPoint row3 = f.list.visualRect(f.list.Model().index(3, 1)).center();
    SendListMouse(f.list.viewport(), QEvent::MouseButtonPress, row3);
    SendListMouse(f.list.viewport(), QEvent::MouseButtonRelease, row3);
    EXPECT_EQ(clicked.size(), 0);  // not yet: a second click may follow
    EXPECT_EQ(f.list.SelectedRow(), 3);
    // The wait runs the event loop, without which the delayed signal could not arrive. The extra
    // 2000 ms is slack for a slow machine; the wait ends as soon as the signal comes.
    ASSERT_TRUE(clicked.wait(ReportList::DoubleClickDelay() + 2000));
    EXPECT_EQ(clicked[0][0].toInt(), 3);

    const QPoint row1 = f.list.visualRect(f.list.Model().index(1, 0)).center();
    // The second press is followed by a double-click event, and together they must give just one
    // RowDoubleClicked.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        SendListMouse(f.list.viewport(), type, row1);
    ASSERT_EQ(doubled.size(), 1);
    EXPECT_EQ(doubled[0][0].toInt(), 1);
    // Waits past the delay so that a single click still pending would show up; the count of 1 is
    // the earlier click on row 3.
    QTest::qWait(ReportList::DoubleClickDelay() + 100);
    EXPECT_EQ(clicked.size(), 1);  // the double click gave no single click
}

}  // namespace
