/*
 * Checks the sort header by the pixels it paints and by its reaction to a simulated mouse drag. A
 * fixture shows a real list with the header in it, cuts out the picture of one section, and looks
 * there for the arrow image and the blue rank number. The first test feeds sort columns to the
 * header and compares all four sections with a table, then compares rank pictures with each other.
 * The second switches the divider cursor off and drags a section border to see that nothing moves.
 * Sections are addressed by position, 0 to 3.
 */
#include "browser/SortHeaderCtrl.h"

#include "platform/ui/ReportList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <vector>

namespace {

const QColor kRankBlue(0, 0, 255);

// header is declared before list because members are built in declaration order and the list's
// constructor is given the pointer.
class HeaderFixture {
public:
    HeaderFixture() : header(new CSortHeaderCtrl()), list(nullptr, header)
    {
        // The tests pass positions, so the Date column is 3 and not its number 10. All widths are
        // 90, which lets pictures of different sections be compared pixel by pixel, and 4 × 90 =
        // 360 fits into the 420 of the list without scrolling.
        list.SetColumns({{0, " ", 90, Qt::AlignLeft},
                         {4, "Name", 90, Qt::AlignLeft},
                         {5, "Id", 90, Qt::AlignLeft},
                         {10, "Date", 90, Qt::AlignLeft}});
        list.resize(420, 120);
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QImage Section(int column)
    {
        // Pending layout and paint events run first, so the picture reflects the latest sort
        // columns. RGB32 drops the alpha channel, which would otherwise disturb colour
        // comparisons.
        QApplication::processEvents();
        const QRect rect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        return header->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Where the arrow sits in a section's picture.
    QPoint ArrowCorner(const QImage& section) const
    {
        // In a section 90 wide the 16 pixel arrow starts at 90 - 17 = 73 and ends at 88, one
        // column short of the edge. With a height of 30 it starts at row (30 - 16) / 2 - 5 = 2.
        const int middle = (section.height() - 16) / 2;
        return {section.width() - 17, middle - 5};
    }
    // The arrow in the section is the picture of the given direction, pixel for pixel.
    bool ShowsArrow(int column, bool ascending)
    {
        const QImage section = Section(column);
        const QImage arrow = CSortHeaderCtrl::ArrowById(ascending ? 306 : 307).toImage();
        const QPoint corner = ArrowCorner(section);
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QColor expected = arrow.pixelColor(x, y);
                // Pixels that are partly transparent blend with the background, so only fully
                // opaque ones have a predictable colour.
                if (expected.alpha() < 255)
                    continue;
                ++opaque;
                const QPoint at = corner + QPoint(x, y);
                // An arrow that would reach outside the section counts as not shown.
                if (!section.rect().contains(at) || section.pixelColor(at) != QColor(expected.rgb()))
                    return false;
            }
        // Without an opaque pixel nothing was compared, and a blank picture must not pass as a
        // match.
        return opaque > 0;
    }
    // The blue pixels of the rank number, as a mask of the section.
    std::vector<bool> RankMask(int column)
    {
        const QImage section = Section(column);
        std::vector<bool> mask;
        for (int y = 0; y < section.height(); ++y)
            for (int x = 0; x < section.width(); ++x) {
                const QColor c = section.pixelColor(x, y);
                // The limits leave room for smoothed edges of the digits. The mask runs row by
                // row, so two masks are equal only if the same pixels are blue.
                mask.push_back(c.blue() > 200 && c.red() < 90 && c.green() < 90);
            }
        return mask;
    }
    static bool Any(const std::vector<bool>& mask)
    {
        for (bool bit : mask)
            if (bit)
                return true;
        return false;
    }

    CSortHeaderCtrl* header;
    platform::ReportList list;
};

}  // namespace

TEST(SortHeaderCtrlTest, ArrowsAndRanksFollowTheSortColumns)
{
    HeaderFixture f;
    struct Case {
        const char* what;
        std::vector<int> positions;
        std::vector<unsigned char> ascending;
        std::vector<int> arrows;       // sections with an arrow, in the direction of their first entry
        std::vector<int> ascendingOf;  // 1 ascending, 0 descending, per entry of arrows
        bool ranks;
    };
    // Position 0 gets no arrow and doesn't count as a key, so {0, 2} leaves one key and no rank.
    // In {2, 3, 2} section 2 takes the direction of its first entry, 1, and the later 0 is
    // ignored; two different keys remain, so ranks appear.
    const std::vector<Case> cases = {
        {"one key: arrow, no rank", {2}, {0}, {2}, {0}, false},
        {"three keys: ranks", {1, 2, 3}, {1, 0, 1}, {1, 2, 3}, {1, 0, 1}, true},
        {"position 0 never", {0}, {1}, {}, {}, false},
        {"position 0 beside one key gives no rank", {0, 2}, {1, 1}, {2}, {1}, false},
        {"listed twice: its first entry", {2, 3, 2}, {1, 1, 0}, {2, 3}, {1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.header->SetSortColumns(c.positions.data(), c.ascending.data(), static_cast<int>(c.positions.size()));
        for (int section = 0; section < 4; ++section) {
            bool arrowed = false;
            for (std::size_t i = 0; i < c.arrows.size(); ++i)
                if (c.arrows[i] == section) {
                    arrowed = true;
                    EXPECT_TRUE(f.ShowsArrow(section, c.ascendingOf[i] == 1)) << section;
                    // The opposite arrow is ruled out as well, which shows that the check can tell
                    // the two pictures apart.
                    EXPECT_FALSE(f.ShowsArrow(section, c.ascendingOf[i] != 1)) << section;
                }
            if (!arrowed) {
                EXPECT_FALSE(f.ShowsArrow(section, true)) << section;
                EXPECT_FALSE(f.ShowsArrow(section, false)) << section;
            }
            EXPECT_EQ(HeaderFixture::Any(f.RankMask(section)), arrowed && c.ranks) << section;
        }
    }

    // Ranks 1 to 3 are three different numbers; a position listed twice shows the rank of its first entry.
    const std::vector<int> three = {1, 2, 3};
    const std::vector<unsigned char> up = {1, 1, 1};
    f.header->SetSortColumns(three.data(), up.data(), 3);
    const std::vector<bool> rank1 = f.RankMask(1);
    const std::vector<bool> rank2 = f.RankMask(2);
    const std::vector<bool> rank3 = f.RankMask(3);
    EXPECT_NE(rank1, rank2);
    EXPECT_NE(rank2, rank3);
    EXPECT_NE(rank1, rank3);
    const std::vector<int> twice = {2, 3, 2};
    // Section 2 is both first and third here. Matching rank1 shows that the later entry doesn't
    // overwrite its number.
    f.header->SetSortColumns(twice.data(), up.data(), 3);
    // Section 2 as the first key shows what section 1 showed as the first key (same width, same number).
    EXPECT_EQ(f.RankMask(2), rank1);

    // A count of 0 with null arrays clears the arrows and ranks of the previous call.
    f.header->SetSortColumns(nullptr, nullptr, 0);
    for (int section = 0; section < 4; ++section) {
        EXPECT_FALSE(f.ShowsArrow(section, true));
        EXPECT_FALSE(f.ShowsArrow(section, false));
        EXPECT_FALSE(HeaderFixture::Any(f.RankMask(section)));
    }
    // The direction is coded differently here: 1 is ascending and 2 descending, while
    // SetSortColumns takes 1 and 0.
    f.header->SetSortColumn(3, 1);
    EXPECT_TRUE(f.ShowsArrow(3, true));
    f.header->SetSortColumn(3, 2);
    EXPECT_TRUE(f.ShowsArrow(3, false));
}

TEST(SortHeaderCtrlTest, WithoutTheDividerCursorTheSectionsKeepTheirWidths)
{
    HeaderFixture f;
    EXPECT_TRUE(f.header->DividerCursor());
    f.header->SetDividerCursor(false);
    EXPECT_EQ(f.header->sectionResizeMode(2), QHeaderView::Fixed);
    const int y = f.header->height() / 2;
    // The last pixel column inside section 2, where a press would take hold of its right border.
    const int divider = f.header->sectionViewportPosition(2) + f.header->sectionSize(2) - 1;
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        // The position is given both locally and on the screen, as a real mouse event has it.
        // sendEvent delivers at once, so the width can be checked right after the release.
        QMouseEvent event(type, at, f.header->viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(f.header->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, {divider, y}, Qt::LeftButton);
    // Eight steps of 5 pixels end at the 40 where the button is released. A border that followed
    // the mouse would widen the section from 90 to about 130.
    for (int step = 1; step <= 8; ++step)
        mouse(QEvent::MouseMove, {divider + 5 * step, y}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {divider + 40, y}, Qt::NoButton);
    EXPECT_EQ(f.header->sectionSize(2), 90);
    // Switching the cursor back on must also make the sections resizable again.
    f.header->SetDividerCursor(true);
    EXPECT_EQ(f.header->sectionResizeMode(2), QHeaderView::Interactive);
}
