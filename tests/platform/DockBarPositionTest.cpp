/*
 * Checks the stored placement of tool bars, from the text of its profile keys to the geometry that
 * puts a bar on screen. Records pass through WriteDockBarPosition and ReadDockBarPosition on an
 * ini file in a temporary directory, and the bar's number inside each key keeps several records
 * apart in one section. ReadProfileSection and WriteProfileSection go around the record functions,
 * to see the exact text written or to plant incomplete text. The geometry and side-word functions
 * touch no file and are checked by value alone.
 */
#include "platform/ui/DockBarPosition.h"

#include "platform/Profile.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace platform;

namespace platform {
// Readable failures for the records.
void PrintTo(const DockBarPosition& p, std::ostream* out)
{
    *out << "{" << (p.floating ? "floating" : "docked") << " " << DockBarWord(p.side) << " " << p.coords.x() << ","
         << p.coords.y() << " full " << p.fullscreenCoords.x() << "," << p.fullscreenCoords.y() << "}";
}
}  // namespace platform

namespace {

// One record and the exact text it has to become; the same record must come back when that text is
// read.
struct DockRecordCase {
    const char* name;
    DockBarPosition position;
    // The file's lines of the section after the write, in order.
    std::vector<std::string> lines;
};

// A default record still writes all four keys: docked at the top, with both points 0,0. The cases
// also cover negative coordinates, such as -1900,250 for a bar on a screen left of the main one,
// which must survive the trip through text.
TEST(DockBarPositionTest, EveryRecordRoundTripsThroughTheProfileKeyForKey)
{
    // clang-format off
    const std::vector<DockRecordCase> cases = {
        {"default", {}, {"Toolbar_1_Align=TOP", "Toolbar_1_Coords=0,0", "Toolbar_1_FullscreenCoords=0,0", "Toolbar_1_Floating=FALSE"}},
        {"left", {false, kDockBarLeft, {3, 4}, {}}, {"Toolbar_1_Align=LEFT", "Toolbar_1_Coords=3,4", "Toolbar_1_FullscreenCoords=0,0", "Toolbar_1_Floating=FALSE"}},
        {"right", {false, kDockBarRight, {1280, 0}, {}}, {"Toolbar_1_Align=RIGHT", "Toolbar_1_Coords=1280,0", "Toolbar_1_FullscreenCoords=0,0", "Toolbar_1_Floating=FALSE"}},
        {"bottom", {false, kDockBarBottom, {0, 990}, {}}, {"Toolbar_1_Align=BOTTOM", "Toolbar_1_Coords=0,990", "Toolbar_1_FullscreenCoords=0,0", "Toolbar_1_Floating=FALSE"}},
        {"floating", {true, kDockBarTop, {-1900, 250}, {}}, {"Toolbar_1_Align=TOP", "Toolbar_1_Coords=-1900,250", "Toolbar_1_FullscreenCoords=0,0", "Toolbar_1_Floating=TRUE"}},
        {"full screen", {true, kDockBarRight, {600, 40}, {2000, -12}}, {"Toolbar_1_Align=RIGHT", "Toolbar_1_Coords=600,40", "Toolbar_1_FullscreenCoords=2000,-12", "Toolbar_1_Floating=TRUE"}},
    };
    // clang-format on
    for (const DockRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no key of an earlier record can turn up in the section
        // compared below.
        vqtest::TempDir dir;
        const std::string path = (dir / "Favorites.ini").string();
        ASSERT_TRUE(WriteDockBarPosition(path, 1, c.position));
        // The whole section is compared, so an extra key, a missing one or a changed order fails,
        // not just a wrong value.
        EXPECT_EQ(ReadProfileSection(path, kDockBarSection), c.lines);
        const std::optional<DockBarPosition> back = ReadDockBarPosition(path, 1);
        // Stops here when nothing was read, since the next line dereferences the optional.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.position);
    }
}

TEST(DockBarPositionTest, RecordsOfSeveralBarsKeepTheirOwnNumbers)
{
    vqtest::TempDir dir;
    const std::string path = (dir / "Favorites.ini").string();
    const DockBarPosition first{false, kDockBarLeft, {1, 2}, {}};
    const DockBarPosition second{true, kDockBarBottom, {30, 40}, {50, 60}};
    ASSERT_TRUE(WriteDockBarPosition(path, 1, first));
    ASSERT_TRUE(WriteDockBarPosition(path, 2, second));
    ASSERT_TRUE(WriteDockBarPosition(path, 1, first));  // a rewrite replaces, never appends
    // Two bars with four keys each make 8 lines; had the third write appended its keys, there
    // would be 12.
    EXPECT_EQ(ReadProfileSection(path, kDockBarSection).size(), 8u);
    EXPECT_EQ(ReadDockBarPosition(path, 1), first);
    EXPECT_EQ(ReadDockBarPosition(path, 2), second);
    // A number that was never written gives no record, not a default one.
    EXPECT_EQ(ReadDockBarPosition(path, 3), std::nullopt);
}

struct DockReadCase {
    const char* name;
    std::vector<std::string> lines;  // of [ToolbarPosition], record 1
    std::optional<DockBarPosition> expected;
};

// Align must be present and not empty, the floating key must be present, and the coordinates need
// two numbers with a comma between them; otherwise there is no record at all. Within a complete
// record the reading is lenient: "middle" becomes the top, "is true" counts as floating, and " -7,
// 8" is read as -7,8. The full-screen point is optional and defaults to 0,0, so "9" alone gives
// 9,0.
TEST(DockBarPositionTest, ReadingTakesARecordOnlyWhenItsKeysAreComplete)
{
    // clang-format off
    const std::vector<DockReadCase> cases = {
        {"align in lower case", {"Toolbar_1_Align=right", "Toolbar_1_Floating=FALSE", "Toolbar_1_Coords=5,6"}, DockBarPosition{false, kDockBarRight, {5, 6}, {}}},
        {"unknown align is the top", {"Toolbar_1_Align=middle", "Toolbar_1_Floating=FALSE", "Toolbar_1_Coords=5,6"}, DockBarPosition{false, kDockBarTop, {5, 6}, {}}},
        {"floating flag anywhere in the text", {"Toolbar_1_Align=Left", "Toolbar_1_Floating=is true", "Toolbar_1_Coords= -7, 8"}, DockBarPosition{true, kDockBarLeft, {-7, 8}, {}}},
        {"full-screen point with one number", {"Toolbar_1_Align=TOP", "Toolbar_1_Floating=TRUE", "Toolbar_1_Coords=1,2", "Toolbar_1_FullscreenCoords=9"}, DockBarPosition{true, kDockBarTop, {1, 2}, {9, 0}}},
        {"coords without a comma", {"Toolbar_1_Align=LEFT", "Toolbar_1_Floating=TRUE", "Toolbar_1_Coords=12 34"}, std::nullopt},
        {"coords not numbers", {"Toolbar_1_Align=LEFT", "Toolbar_1_Floating=TRUE", "Toolbar_1_Coords=a,b"}, std::nullopt},
        {"no floating key", {"Toolbar_1_Align=LEFT", "Toolbar_1_Coords=1,2"}, std::nullopt},
        {"empty align", {"Toolbar_1_Align=", "Toolbar_1_Floating=TRUE", "Toolbar_1_Coords=1,2"}, std::nullopt},
        {"no align", {"Toolbar_1_Floating=TRUE", "Toolbar_1_Coords=1,2"}, std::nullopt},
    };
    // clang-format on
    for (const DockReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        vqtest::TempDir dir;
        const std::string path = (dir / "Favorites.ini").string();
        // Written as raw lines, because WriteDockBarPosition could not produce these incomplete or
        // oddly spelled records.
        ASSERT_TRUE(WriteProfileSection(path, kDockBarSection, c.lines));
        EXPECT_EQ(ReadDockBarPosition(path, 1), c.expected);
    }
}

// The size is never changed, only the position. For 480,390 with size 50x20 the parent ends before
// x 500 and y 400, so the bar moves to 500-50=450 and 400-20=380. When the bar is wider than the
// parent the left edge wins: aligning 600 wide on the right would give x -100, so it starts at 100
// and hangs over the right side.
TEST(DockBarPositionTest, KeepInsideParentMovesTheLeastItTakes)
{
    const QRect parent(100, 100, 400, 300);  // x 100..499, y 100..399
    struct Case {
        QRect rect;
        QRect expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{150, 150, 50, 20}, {150, 150, 50, 20}},   // inside: stays
        {{480, 390, 50, 20}, {450, 380, 50, 20}},   // over the right and bottom edges
        {{10, -40, 50, 20}, {100, 100, 50, 20}},    // left of and above
        {{900, 900, 400, 300}, {100, 100, 400, 300}}, // exactly the parent's size
        {{300, 50, 600, 30}, {100, 100, 600, 30}},  // wider than the parent: at its left edge
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(KeepInsideParent(c.rect, parent), c.expected) << c.rect.x() << "," << c.rect.y();
}

TEST(DockBarPositionTest, FullscreenOriginAndDockingRules)
{
    const QRect owner(1920, 0, 1920, 1200);
    // Each coordinate is raised to the owner's left or top edge if it lies before it: 100 becomes
    // 1920 and -5 becomes 0. Nothing is lowered, so the right and bottom edges set no limit.
    EXPECT_EQ(FullscreenBarOrigin({100, -5}, owner), QPoint(1920, 0));  // left of and above: onto the edges
    EXPECT_EQ(FullscreenBarOrigin({2500, 700}, owner), QPoint(2500, 700));
    EXPECT_EQ(FullscreenBarOrigin({5000, 5000}, owner), QPoint(5000, 5000));  // right of and below: stays

    // Docking is forced as soon as either dimension is larger than the rectangle. An exact fit of
    // 800x600 may still float, while 801 wide or 601 high may not.
    EXPECT_FALSE(MustDockInFrame({600, 60}, QRect(0, 0, 800, 600)));
    EXPECT_FALSE(MustDockInFrame({800, 600}, QRect(0, 0, 800, 600)));
    EXPECT_TRUE(MustDockInFrame({801, 60}, QRect(0, 0, 800, 600)));
    EXPECT_TRUE(MustDockInFrame({60, 601}, QRect(0, 0, 800, 600)));
}

TEST(DockBarPositionTest, SideWordsBothWays)
{
    const std::vector<std::pair<int, std::string>> words = {
        {kDockBarTop, "TOP"}, {kDockBarLeft, "LEFT"}, {kDockBarRight, "RIGHT"}, {kDockBarBottom, "BOTTOM"}};
    for (const auto& [side, word] : words) {
        EXPECT_EQ(DockBarWord(side), word);
        EXPECT_EQ(DockBarOfWord(word), side);
    }
    // Side 0 also gets a word, so a record without a chosen side can still be written.
    EXPECT_EQ(DockBarWord(0), "TOP");
    // Words are matched without regard to letter case.
    EXPECT_EQ(DockBarOfWord("bOtToM"), kDockBarBottom);
}

}  // namespace
