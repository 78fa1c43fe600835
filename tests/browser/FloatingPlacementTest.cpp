// Where a floating window goes when it is made, as a table.

#include "browser/FloatingPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(FloatingPlacement, InsideKeptOutsideCentredAndCutOthersLeftAlone)
{
    const QRect frame(100, 50, 800, 600);  // right 900, bottom 650
    const QRect own(10, 20, 300, 200);
    struct Case {
        CDataFromINI::Rect stored;
        int index;
        QRect expected;
    };
    const Case cases[] = {
        {{200, 100, 500, 400}, 0, QRect(200, 100, 300, 300)},   // wholly inside
        {{100, 50, 900, 650}, 0, QRect(100, 50, 800, 600)},     // the frame itself
        {{850, 100, 1050, 300}, 0, QRect(400, 250, 200, 200)},  // reaches out: centred
        {{0, 0, 1000, 300}, 0, QRect(100, 200, 800, 300)},      // wider than the frame: centred and cut
        {{200, 100, 500, 400}, 1, own},                         // only the first monitor's frame has one
        {{0, 0, 0, 0}, 0, own},                                 // nothing stored
        {{300, 300, 300, 500}, 0, own},                         // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatingWindowPlacement(c.stored, c.index, frame, own), c.expected)
            << c.stored.left << "," << c.stored.top << "," << c.stored.right << "," << c.stored.bottom << " #"
            << c.index;
}

}  // namespace
