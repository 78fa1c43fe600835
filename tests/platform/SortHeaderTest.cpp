#include "platform/ui/SortHeader.h"

#include "platform/ui/ReportList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

class HeaderOfList {
public:
    HeaderOfList()
    {
        list.SetColumns({{4, "Name", 120, Qt::AlignLeft},
                         {5, "Id", 100, Qt::AlignLeft},
                         {10, "Date", 100, Qt::AlignLeft},
                         {17, "Images", 80, Qt::AlignRight}});
        list.resize(460, 160);
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
        header = &list.Header();
    }
    QImage Section(int column)
    {
        QApplication::processEvents();
        const QRect rect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        return header->viewport()->grab(rect).toImage();
    }
    // Sends one mouse event to the header's viewport, with the buttons held after it.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    }
    void Drag(QPoint from, QPoint to)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step)
            Mouse(QEvent::MouseMove, from + (to - from) * step / 8, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    ReportList list;
    SortHeader* header = nullptr;
};

int CountColour(const QImage& image, const QColor& colour, int tolerance)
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

const QColor kRankBlue(0, 0, 255);
const QColor kArrowGrey(128, 128, 128);

TEST(SortHeaderTest, ArrowsMarkTheSortColumnsAndRanksShowOnlyForSeveralKeys)
{
    HeaderOfList f;
    EXPECT_EQ(CountColour(f.Section(1), kArrowGrey, 0), 0);

    f.header->SetSortColumn(1, true);
    EXPECT_GT(CountColour(f.Section(1), kArrowGrey, 0), 10);
    EXPECT_EQ(CountColour(f.Section(1), kRankBlue, 60), 0);  // one key: no "1"
    EXPECT_EQ(CountColour(f.Section(2), kArrowGrey, 0), 0);

    // The arrow stands at the section's right end; up and down differ.
    const QImage up = f.Section(1);
    f.header->SetSortColumn(1, false);
    const QImage down = f.Section(1);
    EXPECT_NE(up, down);
    EXPECT_EQ(up.copy(0, 0, up.width() - 17, up.height()), down.copy(0, 0, down.width() - 17, down.height()));

    f.header->SetSortColumns({{2, true}, {1, false}, {2, false}});
    EXPECT_GT(CountColour(f.Section(1), kRankBlue, 60), 3);  // "2"
    EXPECT_GT(CountColour(f.Section(2), kRankBlue, 60), 3);  // "1", from its first entry
    EXPECT_EQ(f.Section(2).copy(f.header->sectionSize(2) - 17, 0, 17, f.header->height()), [&] {
        HeaderOfList g;
        g.header->SetSortColumns({{2, true}, {1, false}});
        return g.Section(2).copy(g.header->sectionSize(2) - 17, 0, 17, g.header->height());
    }());
    f.header->SetSortColumns({});
    EXPECT_EQ(CountColour(f.Section(1), kArrowGrey, 0), 0);
    EXPECT_EQ(CountColour(f.Section(2), kRankBlue, 60), 0);
}

TEST(SortHeaderTest, AClickAMoveAndAResizeEachReachTheOwnerOnce)
{
    HeaderOfList f;
    QSignalSpy clicked(f.header, &SortHeader::ColumnClicked);
    QSignalSpy moved(f.header, &SortHeader::ColumnMoved);
    QSignalSpy resized(f.header, &SortHeader::ColumnResized);
    QSignalSpy qtResized(f.header, &QHeaderView::sectionResized);
    const int y = f.header->height() / 2;

    const QPoint onDate(f.header->sectionViewportPosition(2) + 30, y);
    f.Mouse(QEvent::MouseButtonPress, onDate, Qt::LeftButton);
    f.Mouse(QEvent::MouseButtonRelease, onDate, Qt::NoButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 2);

    // The divider after column 0 dragged 40 pixels right: many steps, one report at the end.
    const int divider = f.header->sectionViewportPosition(0) + f.header->sectionSize(0) - 1;
    f.Drag(QPoint(divider, y), QPoint(divider + 40, y));
    EXPECT_GT(qtResized.size(), 1);
    ASSERT_EQ(resized.size(), 1);
    EXPECT_EQ(resized[0][0].toInt(), 0);
    EXPECT_EQ(resized[0][1].toInt(), 160);
    EXPECT_EQ(f.header->sectionSize(0), 160);

    // Column 3 dragged onto column 1's place.
    const QPoint from(f.header->sectionViewportPosition(3) + 20, y);
    const QPoint to(f.header->sectionViewportPosition(1) + 10, y);
    f.Drag(from, to);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 3);
    EXPECT_EQ(moved[0][1].toInt(), 3);
    EXPECT_EQ(moved[0][2].toInt(), 1);
    EXPECT_EQ(f.header->visualIndex(3), 1);
    EXPECT_EQ(clicked.size(), 1);  // neither drag counted as a click
    EXPECT_EQ(resized.size(), 1);
}

TEST(SortHeaderTest, LockedDividersKeepTheWidths)
{
    HeaderOfList f;
    f.header->SetDividersLocked(true);
    QSignalSpy resized(f.header, &SortHeader::ColumnResized);
    const int y = f.header->height() / 2;
    const int divider = f.header->sectionViewportPosition(1) + f.header->sectionSize(1) - 1;
    f.Drag(QPoint(divider, y), QPoint(divider + 50, y));
    EXPECT_EQ(f.header->sectionSize(1), 100);
    EXPECT_EQ(resized.size(), 0);
    EXPECT_EQ(f.header->sectionResizeMode(3), QHeaderView::Fixed);
    f.header->SetDividersLocked(false);
    f.Drag(QPoint(divider, y), QPoint(divider + 50, y));
    EXPECT_EQ(f.header->sectionSize(1), 150);
    EXPECT_EQ(resized.size(), 1);
}

}  // namespace
