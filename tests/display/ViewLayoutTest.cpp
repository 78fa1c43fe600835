// The geometry and texts of the view tree on a host frame: the layout of screens, viewers and
// series windows, paging, zoom and pan, the captions, the study label and age, the lens and
// glass rules, and FactorGrid.

#include "foundation/AFunction.h"
#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqview::ViewFixture;

// The two factors multiply to the count and lie as close together as they can, with the larger one
// along the longer side: 12 on 800 x 600 gives 4 x 3, not 6 x 2. A prime such as 7 ends as a
// single row on a wide area and a single column on a tall one. Zero and negative counts give 0 x
// 0.
TEST(FactorGridTest, SplitsCountsIntoTwoFactors)
{
    struct Case {
        int width, height, count, first, second;
    };
    const Case cases[] = {
        {800, 600, 6, 3, 2},  {800, 600, 7, 7, 1}, {600, 800, 7, 1, 7}, {800, 600, 4, 2, 2},  {600, 800, 4, 2, 2},
        {800, 600, 12, 4, 3}, {800, 600, 1, 1, 1}, {800, 600, 0, 0, 0}, {800, 600, -3, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows up an output that was never written, even in the cases that expect
        // 0.
        int first = -1, second = -1;
        Allscreens::FactorGrid(c.width, c.height, c.count, first, second);
        EXPECT_EQ(first, c.first) << c.count << " on " << c.width << "x" << c.height;
        EXPECT_EQ(second, c.second) << c.count << " on " << c.width << "x" << c.height;
    }
}

// ---- series windows --------------------------------------------------------------------------------

TEST(WindowGeometryTest, InnerRectangleAndInvalidWindows)
{
    ViewFixture f;
    AWindow& w = *f.window;
    w.x = 10;
    w.y = 20;
    w.width = 300;
    w.height = 200;
    ASSERT_TRUE(w.UpdateGeometry());
    // The frame takes 3 pixels at the left, right and bottom, and the title takes 16 at the top:
    // 10 + 3 = 13, 20 + 16 = 36, 300 - 6 = 294 and 200 - 16 - 3 = 181.
    EXPECT_EQ(QRect(w.innerLeft, w.innerTop, w.innerWidth, w.innerHeight), QRect(13, 36, 294, 181));
    EXPECT_EQ(w.titleHeight, 16);

    w.width = 1;
    EXPECT_FALSE(w.UpdateGeometry());
    // Failure also wipes the outer rectangle, so a caller has to set position and size again
    // before the next attempt, as the lines below do.
    EXPECT_EQ(QRect(w.x, w.y, w.width, w.height), QRect(0, 0, 0, 0));
    EXPECT_EQ(w.innerWidth, 0);

    // A title fraction of 1 or more makes the title as tall as the window: invalid.
    w.x = 10;
    w.y = 20;
    w.width = 300;
    w.height = 200;
    w.titleHeightFraction = 0.7;
    // Success keeps the rectangle, so the next call differs from this one in the title fraction
    // alone.
    EXPECT_TRUE(w.UpdateGeometry());
    w.titleHeightFraction = 1.0;
    EXPECT_FALSE(w.UpdateGeometry());
}

// The type and a, b, c go to ApplyLayout as they are, and their use depends on the type: type 5
// takes columns, rows and an optional count, type 6 takes columns in a, type 7 rows in b, and type
// 8 a count in c. The fields after the result are the state expected afterwards, also for a layout
// that fails.
struct LayoutCase {
    const char* name;
    int type, a, b, c;
    int firstVisibleBefore;
    bool result;
    int columns, rows, perPage, firstVisibleAfter;
};

class WindowLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The window holds twelve images and its inner area is 294 x 181, which decides the grids that are
// computed rather than given.
TEST_P(WindowLayoutTest, GridPageAndFirstVisible)
{
    const LayoutCase& c = GetParam();
    ViewFixture f(12);
    AWindow& w = *f.window;
    w.x = 10;
    w.y = 20;
    w.width = 300;
    w.height = 200;
    w.firstVisible = c.firstVisibleBefore;
    EXPECT_EQ(w.ApplyLayout(c.type, c.a, c.b, c.c), c.result);
    EXPECT_EQ(w.columns, c.columns);
    EXPECT_EQ(w.rows, c.rows);
    EXPECT_EQ(w.cellsPerPage, c.perPage);
    EXPECT_EQ(w.firstVisible, c.firstVisibleAfter);
    // A failed layout or a page of one cell has no second cell to compare. In the remaining cases
    // firstVisible + 1 stays below the twelve cells.
    if (c.result && c.perPage > 1) {
        // The cells of the page lie row by row inside the inner area.
        const AImagearea* first = w.cells[w.firstVisible].get();
        EXPECT_EQ(first->x, w.innerLeft);
        EXPECT_EQ(first->y, w.innerTop);
        const AImagearea* second = w.cells[w.firstVisible + 1].get();
        // With several columns the second cell starts where the first one ends; with a single
        // column it would lie below, at the same x.
        EXPECT_EQ(second->x, c.columns > 1 ? w.innerLeft + first->width : w.innerLeft);
    }
}

// Most starts move back to a page boundary: 7 with six per page becomes 6, and 5 with a given
// count of 3 becomes 3. Type 8 keeps its start of 2 although the page holds four. Square cells
// follow from the inner area: four columns are 73 wide, and 181 / 73 gives two rows; two rows are
// 90 high, and 294 / 90 gives three columns. A failed layout falls back to one cell and start 0.
INSTANTIATE_TEST_SUITE_P(Types, WindowLayoutTest,
                         ::testing::Values(LayoutCase{"Grid3x2FromSeven", 5, 3, 2, 0, 7, true, 3, 2, 6, 6},
                                           LayoutCase{"Grid2x2CountGiven", 5, 2, 2, 3, 5, true, 2, 2, 3, 3},
                                           LayoutCase{"GridWithoutColumns", 5, 0, 2, 0, 0, false, 1, 1, 1, 0},
                                           LayoutCase{"Stack", 2, 0, 0, 0, 4, true, 1, 1, 1, 4},
                                           LayoutCase{"Two", 3, 0, 0, 0, 4, true, 2, 1, 2, 4},
                                           LayoutCase{"AllImages", 14, 0, 0, 0, 5, true, 4, 3, 12, 0},
                                           LayoutCase{"SquareColumns", 6, 4, 0, 0, 0, true, 4, 2, 8, 0},
                                           LayoutCase{"SquareRows", 7, 0, 2, 0, 0, true, 3, 2, 6, 0},
                                           LayoutCase{"FitForCount", 8, 0, 0, 4, 2, true, 2, 2, 4, 2}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The target counts for op 2 alone; the other rows carry a 0 there that is not read.
struct WindowPagingCase {
    const char* name;
    int cells, perPage, start;
    int op;  // 0 next, 1 previous, 2 go to `target`
    int target;
    bool changed;
    int after;
};

class WindowPagingTest : public ::testing::TestWithParam<WindowPagingCase> {};

// Page size and start are set directly, so the moves are tested without any layout or geometry.
TEST_P(WindowPagingTest, MovesThePageStart)
{
    const WindowPagingCase& c = GetParam();
    ViewFixture f(c.cells);
    AWindow& w = *f.window;
    w.cellsPerPage = c.perPage;
    w.firstVisible = c.start;
    const bool changed = c.op == 0 ? w.NextPage() : c.op == 1 ? w.PreviousPage() : w.GoToImage(c.target);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(w.firstVisible, c.after);
    // The current cell has to agree with the page start even when the move reports no change, as
    // in GoToSame, where the test itself never sets currentIndex to 5.
    EXPECT_EQ(w.currentIndex, c.after);
}

// Going back from the first page wraps to the start of the last one, (count - 1) / 4 * 4: that is
// 8 for ten images, but 4 for eight, since a page starting at 8 would be empty. Going on from 8 of
// ten would reach 12 and wraps to 0. Targets outside 0 to count - 1 go to the first image.
INSTANTIATE_TEST_SUITE_P(Moves, WindowPagingTest,
                         ::testing::Values(WindowPagingCase{"PreviousFromFirstOfTen", 10, 4, 0, 1, 0, true, 8},
                                           WindowPagingCase{"PreviousFromFirstOfEight", 8, 4, 0, 1, 0, true, 4},
                                           WindowPagingCase{"PreviousFromFour", 8, 4, 4, 1, 0, true, 0},
                                           WindowPagingCase{"NextWrapsFromEight", 10, 4, 8, 0, 0, true, 0},
                                           WindowPagingCase{"NextFromZero", 10, 4, 0, 0, 0, true, 4},
                                           WindowPagingCase{"NextOnOnePage", 3, 4, 0, 0, 0, false, 0},
                                           WindowPagingCase{"GoToMinusOne", 10, 1, 5, 2, -1, true, 0},
                                           WindowPagingCase{"GoToCount", 10, 1, 5, 2, 10, true, 0},
                                           WindowPagingCase{"GoToSame", 10, 1, 5, 2, 5, false, 5},
                                           WindowPagingCase{"GoToSeven", 10, 1, 5, 2, 7, true, 7}),
                         [](const ::testing::TestParamInfo<WindowPagingCase>& info) {
                             return std::string(info.param.name);
                         });

// A split window records the request in pendingMove instead of moving: -2 for next, -3 for
// previous, otherwise the image index. Indices are not negative, so the codes cannot clash with
// them. Here true means that the request was taken, while firstVisible stays at 0.
TEST(WindowPagingTest, SplitOverMonitorsDefersEveryMove)
{
    ViewFixture f(10);
    AWindow& w = *f.window;
    w.cellsPerPage = 4;
    w.splitOverMonitors = true;
    EXPECT_TRUE(w.NextPage());
    EXPECT_EQ(w.pendingMove, -2);
    EXPECT_TRUE(w.PreviousPage());
    EXPECT_EQ(w.pendingMove, -3);
    EXPECT_TRUE(w.GoToImage(6));
    EXPECT_EQ(w.pendingMove, 6);
    EXPECT_EQ(w.firstVisible, 0);
}

TEST(WindowZoomTest, ZoomAndPanRules)
{
    ViewFixture f(2);
    AWindow& w = *f.window;
    // The screen and the window are laid out first because the pan rules need the cell and image
    // sizes; the assertion on imageWidth makes sure they are there.
    ASSERT_TRUE(f.screen->SetLayout(14, 0, 0, 0, 3));
    w.SetLayout(2, 1, 1, 1, 1);
    ASSERT_GT(w.cells[0]->imageWidth, 0);

    w.panX = w.panY = 100;
    // A zoom this close to zero counts as fit and is stored as 0. The old pan of 100 means nothing
    // at that zoom, so both values go to -1.
    EXPECT_TRUE(w.SetZoom(0.005f));
    EXPECT_EQ(w.zoom, 0);
    EXPECT_EQ(w.panX, -1);
    EXPECT_EQ(w.panY, -1);

    // Zoomed in: the 512 x 512 image is wider and taller than the cell.
    w.SetZoom(4.0f);
    EXPECT_TRUE(w.SetPan(-5, 20000));
    // Pan is the image point at the centre. A negative value selects the middle, 512 / 2 = 256,
    // and a value past the image stops at its edge, 512.
    EXPECT_EQ(w.panX, 256);
    EXPECT_EQ(w.panY, 512);
    // Fitting: both become the middle.
    w.SetZoom(0.5f);
    // At 0.5 the image is 256 x 256 and fits the cell, so there is nothing to pan and both
    // requests end in the middle.
    EXPECT_TRUE(w.SetPan(-5, 20000));
    EXPECT_EQ(w.panX, 256);
    EXPECT_EQ(w.panY, 256);

    // A fit zoom puts the centre at -10000 when validated.
    w.SetZoom(0);
    EXPECT_TRUE(w.ValidateZoomPan());
    EXPECT_EQ(w.panX, -10000);
    // Without a first visible cell nothing is validated or panned.
    w.firstVisible = 9;
    EXPECT_FALSE(w.ValidateZoomPan());
    EXPECT_FALSE(w.SetPan(1, 1));
}

TEST(WindowCaptionTest, PrefixImageMultiFrameAndCineCaptions)
{
    ViewFixture f(12);
    AWindow& w = *f.window;
    // With no number on any image, the prefix shows "U" in its place.
    for (const auto& image : f.series->images)
        image->seriesNumber = -1;
    w.UpdateCaption();
    EXPECT_EQ(w.captionPrefix, "Series # U, AXIAL - ");
    EXPECT_EQ(w.GetNoImageCaption(), "Series # U, AXIAL - no image");
    // Just the fourth image has a number, so the prefix cannot come from the first image alone.
    f.series->images[3]->seriesNumber = 7;
    w.UpdateCaption();
    EXPECT_EQ(w.captionPrefix, "Series #7, AXIAL - ");
    // With sequential numbering the series' own number counts.
    f.settings.SequentialSeriesNumbering = true;
    f.series->ImageSeriesNumber = 2;
    w.UpdateCaption();
    EXPECT_EQ(w.captionPrefix, "Series #2, AXIAL - ");
    // The captions below build on "#7", so the switch goes back and the prefix is rebuilt before
    // they are read.
    f.settings.SequentialSeriesNumbering = false;
    w.UpdateCaption();

    w.cellsPerPage = 1;
    w.firstVisible = 3;
    EXPECT_EQ(w.GetImageCaption(), "Series #7, AXIAL - image 4 of 12");
    w.cellsPerPage = 4;
    // Indices count from 0 and texts from 1. A page of four from index 10 would end at 14, but the
    // text stops at the last image, 12.
    w.firstVisible = 10;
    EXPECT_EQ(w.GetImageCaption(), "Series #7, AXIAL - img 11 to 12 of 12");

    // A multi-frame window on cells 3 to 6 of 12, image number 1 of 5.
    w.multiFrameWindow = true;
    w.firstVisible = 3;
    w.imageNumber = 1;
    w.imageCount = 5;
    EXPECT_EQ(w.GetTitleCaption(), "Ser#7, Im 2 of 5, Frm 4 to 7 of 12");
    // With one cell per page the frame range shrinks to a single number.
    w.cellsPerPage = 1;
    EXPECT_EQ(w.GetMultiFrameCaption(), "Ser#7, Im 2 of 5, Frm 4 of 12");

    // Caption choice: cine first, then a link record with no image, then an empty slot.
    w.cineFirst = 0;
    w.cineLast = 11;
    w.cineMode = 2;
    w.cineRate = 12.4;
    w.cineState = 1;
    EXPECT_EQ(w.GetTitleCaption(), "Cine from 1 to 12 12fps Forward cycle (multiframe image)");
    // Without the multi-frame flag the cine text loses its "(multiframe image)" ending.
    w.multiFrameWindow = false;
    w.cineRate = 7.5;
    w.cineMode = 1;
    EXPECT_EQ(w.GetTitleCaption(), "Cine from 1 to 12 7.5fps Reverse");
    // Cine state 2 no longer takes over the title, so the choices ranked after it can be seen.
    w.cineState = 2;
    tagLinkedSeries_struct record;
    record.state = 4;
    w.linkRecord = &record;
    EXPECT_EQ(w.GetTitleCaption(), "Ser#7, no image");
    // Clearing the record leaves the empty slot as the sole reason for the "no image" text that
    // follows.
    w.linkRecord = nullptr;
    w.emptySlot = true;
    EXPECT_EQ(w.GetTitleCaption(), "Ser#7, no image");

    struct Rate {
        double rate;
        const char* text;
    };
    // Rates from 10 up are rounded to whole numbers, 12.4 to 12 and 10.6 to 11, while the slower
    // ones keep their decimal, because half a frame matters more there.
    for (const Rate& r :
         {Rate{12.4, "12"}, Rate{7.5, "7.5"}, Rate{25.0, "25"}, Rate{10.0, "10"}, Rate{10.6, "11"}, Rate{0.5, "0.5"}})
        EXPECT_EQ(AWindow::FormatCineRate(r.rate), r.text) << r.rate;
}

// ---- the overlay lens ----------------------------------------------------------------------------

struct LensCase {
    const char* name;
    QRect before;
    QRect after;
};

class LensClampTest : public ::testing::TestWithParam<LensCase> {};

// A bare window is enough here: the clamp uses just the inner size and the lens rectangle, which
// is relative to the inner area.
TEST_P(LensClampTest, FitsTheInnerArea)
{
    const LensCase& c = GetParam();
    AWindow w;
    w.innerWidth = 300;
    w.innerHeight = 200;
    w.lensRect = c.before;
    w.ClampOverlayLens();
    EXPECT_EQ(w.lensRect, c.after);
}

// An empty lens gets half the shorter side, 200 / 2 = 100, centred. One that is too large or not
// square keeps its centre while it shrinks: 400 x 280 around (150, 100) becomes 200 x 200 at (50,
// 0). Only the centre has to stay inside: (320, 210) moves to (300, 200), which gives (260, 160),
// and the lens may still reach over the edge.
INSTANTIATE_TEST_SUITE_P(
    Lenses, LensClampTest,
    ::testing::Values(LensCase{"EmptyBecomesCentredSquare", QRect(), QRect(100, 50, 100, 100)},
                      LensCase{"TooLargeShrinksToSquare", QRect(-50, -40, 400, 280), QRect(50, 0, 200, 200)},
                      LensCase{"NotSquareShrinksLongerSide", QRect(10, 10, 100, 60), QRect(30, 10, 60, 60)},
                      LensCase{"CentreOutsideMovesBack", QRect(280, 170, 80, 80), QRect(260, 160, 80, 80)},
                      LensCase{"InsideStays", QRect(20, 20, 50, 50), QRect(20, 20, 50, 50)}),
    [](const ::testing::TestParamInfo<LensCase>& info) { return std::string(info.param.name); });

// Both windows share one list of links, and each record points to that list through its owner.
// Assigning a new content to the list later changes what both windows see, without touching the
// records.
TEST(LensTest, HitTestAndPartner)
{
    ViewFixture f(2);
    // A second window of the same study shows another series; both are linked.
    ASeries* other = f.study->AddSeries(std::make_unique<ASeries>());
    other->SeriesInstanceUID = "1.2.3.901";
    other->AddImage(vqview::MakeImage(1));
    AWindow* partner = ViewFixture::AddWindow(f.viewer, other);
    std::vector<tagLinkedSeries_struct*> links;
    tagLinkedSeries_struct mine;
    tagLinkedSeries_struct theirs;
    for (auto [record, window] : {std::pair{&mine, f.window}, std::pair{&theirs, partner}}) {
        record->window = window;
        record->owner = &links;
        record->state = 2;
        record->group = 1;
        record->linkKind = 1;
    }
    links = {&mine, &theirs};
    f.window->linkRecord = &mine;
    partner->linkRecord = &theirs;

    AWindow& w = *f.window;
    w.x = 100;
    w.y = 50;
    w.SetOverlayMode(2, partner);
    // The keys cross over: each window keeps the series UID of the other one, which is how the
    // partner can be found again.
    EXPECT_EQ(w.overlayKey, "1.2.3.901");
    EXPECT_EQ(partner->overlayKey, "1.2.3.900");
    EXPECT_EQ(partner->overlayMode, 2);
    EXPECT_EQ(w.FindOverlayPartner(), partner);
    w.lensRect = QRect(20, 20, 100, 100);
    struct Hit {
        QPoint point;
        int code;
    };
    // Hit points include the window's position, so the lens at (20, 20) covers 120 to 220 across
    // and 70 to 170 down. The handle codes are 6 top left, 10 bottom left, 14 top right and 18
    // bottom right. The point (128, 78) is about 59 from the centre, outside the radius of 50, and
    // too far from the corner for its handle.
    const Hit hits[] = {
        {{170, 120}, 1},  // the lens centre
        {{121, 71}, 6},   // the top-left corner: outside the lens circle, inside its handle
        {{122, 169}, 10}, {{219, 72}, 14},
        {{218, 168}, 18}, {{128, 78}, 0},  // the lens rectangle's corner, outside both circles
        {{400, 400}, 0},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(w.HitTestOverlayLens(h.point), h.code) << h.point.x() << "," << h.point.y();
    // The checkerboard bit alone has no lens.
    w.overlayMode = 4;
    EXPECT_EQ(w.HitTestOverlayLens(QPoint(170, 120)), 0);
    w.overlayMode = 2;

    // A partner whose series is no longer linked: the overlay goes off, nothing is returned.
    links = {&mine};
    // The lookup is not a plain query: when the link is gone it also switches this window's
    // overlay off and clears its key and lens.
    EXPECT_EQ(w.FindOverlayPartner(), nullptr);
    EXPECT_EQ(w.overlayMode, 0);
    EXPECT_TRUE(w.overlayKey.empty());
    EXPECT_TRUE(w.lensRect.isEmpty());

    // Switching off clears both windows.
    links = {&mine, &theirs};
    w.SetOverlayMode(2, partner);
    // The partner gets a lens of its own so that its clearing can be seen below.
    partner->lensRect = QRect(1, 1, 5, 5);
    // No partner is passed when switching off, so the call has to reach the other window through
    // the overlay that is still set.
    w.SetOverlayMode(0, nullptr);
    EXPECT_EQ(w.overlayMode, 0);
    EXPECT_EQ(partner->overlayMode, 0);
    EXPECT_TRUE(partner->overlayKey.empty());
    EXPECT_TRUE(partner->lensRect.isEmpty());
}

// ---- screens ---------------------------------------------------------------------------------------

TEST(ScreenLayoutTest, TitleFractionsGridTypesAndClamps)
{
    ViewFixture f(1);
    AScreen& s = *f.screen;
    s.titleHeightFraction = 0.05;
    ASSERT_TRUE(s.SetLayout(14, 0, 0, 0, 0));
    EXPECT_EQ(s.titleHeight, 24);
    s.titleHeightFraction = 2.0;
    EXPECT_FALSE(s.SetLayout(14, 0, 0, 0, 0));
    EXPECT_EQ(s.outerWidth, 0);
    // The failed layout has zeroed the outer size, so fraction, width and height are all set again
    // before the next case.
    s.titleHeightFraction = 0;
    s.outerWidth = 800;
    s.outerHeight = 600;

    // Type 5 without columns ends with 0; type 6 on an area narrower than twice the columns
    // places nothing, answers the valid flag and keeps 1, 1, 1.
    EXPECT_FALSE(s.SetLayout(5, 0, 2, 0, 0));
    // 77 is a marker: if it is still there afterwards, the layout has not placed the viewer.
    f.viewer->outerX = f.viewer->outerY = 77;
    EXPECT_TRUE(s.SetLayout(6, 500, 0, 0, 0));
    EXPECT_EQ(s.columns, 1);
    EXPECT_EQ(s.rows, 1);
    EXPECT_EQ(s.shownCount, 1);
    EXPECT_EQ(f.viewer->outerX, 77);

    // Three viewers, type 14 on a wide screen: FitGrid's grid, the page start back to 0.
    AViewer* second = s.AddViewer(std::make_unique<AViewer>());
    AViewer* third = s.AddViewer(std::make_unique<AViewer>());
    s.pageStart = 2;
    ASSERT_TRUE(s.SetLayout(14, 0, 0, 0, 3));
    EXPECT_EQ(s.pageStart, 0);
    int columns = 0, rows = 0;
    // The expected grid comes from FitGrid on the same inner area, so this checks that the screen
    // uses that function, not which grid it picks.
    ASSERT_TRUE(AFunction().FitGrid(3, s.innerWidth, s.innerHeight, columns, rows));
    EXPECT_EQ(s.columns, columns);
    EXPECT_EQ(s.rows, rows);
    EXPECT_EQ(s.shownCount, 3);
    // The third viewer has index 2: with two columns it is in column 0 of row 1, with three in
    // column 2 of row 0. Cell sizes are whole pixels, rounded down.
    EXPECT_EQ(third->outerX, s.innerX + (2 % columns) * (s.innerWidth / columns));
    EXPECT_EQ(third->outerY, s.innerY + (2 / columns) * (s.innerHeight / rows));

    // A point on a viewer's right edge belongs to it (the next viewer starts there).
    int index = -1, onBorder = -1, onTitle = -1;
    AViewer* first = f.viewer;
    // The viewers touch without a gap, so the shared x could belong to either; the lookup has to
    // settle on the first one and report its border.
    ASSERT_EQ(second->outerX, first->outerX + first->outerWidth);
    EXPECT_EQ(s.GetViewerFromPoint(first->outerX + first->outerWidth, first->outerY + 50, index, onBorder, onTitle),
              first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(onBorder, 1);
    EXPECT_EQ(s.GetViewerFromPoint(second->outerX + 30, second->innerY + 30, index, onBorder, onTitle), second);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(onBorder, 0);
    // The screen's own title strip.
    EXPECT_EQ(s.GetViewerFromPoint(s.innerX + 30, s.outerY + 3, index, onBorder, onTitle), nullptr);
    EXPECT_EQ(onTitle, 1);

    // A screen larger than its tree is clamped and laid out.
    s.outerWidth = 900;
    // A screen that is too wide is cut to the tree's 800 and still succeeds, unlike a viewer wider
    // than its screen, which is refused.
    EXPECT_TRUE(s.SetLayout(14, 0, 0, 0, 0));
    EXPECT_EQ(s.outerWidth, 800);
}

TEST(ScreenCaptionTest, StudyCount)
{
    ViewFixture f(1);
    f.patient.PatientDOB = "19700101";
    f.patient.PatientSex = "F";
    f.screen->UpdateCaption();
    EXPECT_EQ(f.screen->caption, "DOE^JANE [PID-7] 19700101 F [1 study open]");
    // The count follows the viewers: this test gives the second one no study, yet it is counted
    // and the wording turns to the plural.
    f.screen->AddViewer(std::make_unique<AViewer>());
    f.screen->UpdateCaption();
    EXPECT_EQ(f.screen->caption, "DOE^JANE [PID-7] 19700101 F [2 studies open]");
}

TEST(MagnifierTest, RadiusClampAndHitCodes)
{
    ViewFixture f(1);
    AScreen& s = *f.screen;
    // Inner area 780 x 566: the radius stays between 50 and 283.
    ASSERT_EQ(std::min(s.innerWidth, s.innerHeight), 566);
    // The centre is set first because each change of radius keeps it and rebuilds the rectangle
    // around it.
    s.MoveMagnifierTo(QPoint(400, 300));
    s.SetMagnifierRadius(10);
    EXPECT_EQ(s.magnifierRect, QRect(350, 250, 100, 100));
    // 1000 is cut to 283, half of the shorter inner side, which gives the width of 566. The 10
    // above was raised to 50.
    s.SetMagnifierRadius(1000);
    EXPECT_EQ(s.magnifierRect.width(), 566);
    s.SetMagnifierRadius(120);
    EXPECT_EQ(s.magnifierRect, QRect(280, 180, 240, 240));

    EXPECT_EQ(s.HitTestMagnifier(QPoint(400, 300)), 0);  // the glass is off
    s.magnifierOn = true;
    struct Hit {
        QPoint point;
        int code;
    };
    // The glass covers 280 to 520 across and 180 to 420 down, with the same corner codes as the
    // overlay lens. (295, 195) is about 148 from the centre, outside the radius of 120, and too
    // far from the corner for its handle. (400, 420) lies exactly on the radius and no longer
    // counts as inside.
    const Hit hits[] = {{{400, 300}, 1},  {{283, 183}, 6}, {{283, 417}, 10}, {{517, 183}, 14},
                        {{517, 417}, 18}, {{295, 195}, 0}, {{269, 300}, 0},  {{400, 420}, 0}};
    for (const Hit& h : hits)
        EXPECT_EQ(s.HitTestMagnifier(h.point), h.code) << h.point.x() << "," << h.point.y();
}

// ---- viewers ---------------------------------------------------------------------------------------

TEST(ViewerLayoutTest, AViewerWiderThanItsScreenIsNotClamped)
{
    ViewFixture f(1);
    AViewer& v = *f.viewer;
    v.outerX = 0;
    v.outerY = 0;
    // One pixel too many is enough: the layout fails and the rectangle is zeroed, so both
    // dimensions are set again for the second attempt.
    v.outerWidth = f.screen->outerWidth + 1;
    v.outerHeight = 100;
    EXPECT_FALSE(v.SetLayout(14, 0, 0, 0, 0));
    EXPECT_EQ(QRect(v.outerX, v.outerY, v.outerWidth, v.outerHeight), QRect(0, 0, 0, 0));
    v.outerWidth = f.screen->outerWidth - 40;
    v.outerHeight = 300;
    EXPECT_TRUE(v.SetLayout(14, 0, 0, 0, 0));
    // A single window takes the full inner width of its viewer.
    EXPECT_EQ(f.window->width, v.innerWidth);
}

// An empty age is the expected answer when either date cannot be read; the dates are passed on as
// raw text.
struct AgeCase {
    const char* name;
    const char* studyDate;
    const char* birthDate;
    const char* age;
};

class ViewerAgeTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(ViewerAgeTest, AgeAtTheStudy)
{
    const AgeCase& c = GetParam();
    EXPECT_EQ(AViewer::AgeText(c.studyDate, c.birthDate), c.age);
}

// Whole months count. From 2010-01-31 to 2011-03-01 is 14 by month numbers, less one because day 1
// comes before day 31, so 13 gives "1Y 1M". At 26 months just the years are shown, and below one
// month the days. The day of birth counts as 1D and an earlier study as 0D. A date that does not
// exist, such as 30 February, gives no age.
INSTANTIATE_TEST_SUITE_P(Ages, ViewerAgeTest,
                         ::testing::Values(AgeCase{"ThirteenMonths", "20110301", "20100131", "1Y 1M"},
                                           AgeCase{"FifteenDays", "20100215", "20100131", "15D"},
                                           AgeCase{"BirthDate", "20100131", "20100131", "1D"},
                                           AgeCase{"BeforeBirth", "20100130", "20100131", "0D"},
                                           AgeCase{"TwentySixMonths", "20120331", "20100131", "2Y"},
                                           AgeCase{"ElevenMonths", "20101231", "20100131", "11M"},
                                           AgeCase{"OneYearExactly", "20110131", "20100131", "1Y"},
                                           AgeCase{"SlashForm", "3/1/2011", "01/31/2010", "1Y 1M"},
                                           AgeCase{"DashForm", "2011-03-01", "2010-01-31", "1Y 1M"},
                                           AgeCase{"UnreadableBirth", "20110301", "31.01.2010", ""},
                                           AgeCase{"EmptyStudy", "", "20100131", ""},
                                           AgeCase{"NoSuchDay", "20110230", "20100131", ""}),
                         [](const ::testing::TestParamInfo<AgeCase>& info) { return std::string(info.param.name); });

TEST(ViewerLabelTest, LabelTexts)
{
    ViewFixture f(3);
    AStudy& s = *f.study;
    s.StudyNumber = 2;
    s.Modality = "CT";
    s.BodyPart = "CHEST";
    s.StudyDate = "20110301";
    s.StudyTime = "1234";
    s.BaseStudyDescription = "THORAX";
    f.patient.PatientDOB = "20100131";
    f.viewer->UpdateLabels();
    // The four-digit time is left out of the label. An empty status loses its brackets but leaves
    // two spaces before the date, and the age closes the text. The escaped bytes are an en dash in
    // UTF-8.
    EXPECT_EQ(f.viewer->label, "Study #2 \xE2\x80\x93 CT CHEST  20110301  THORAX [3 imgs, 1 series] 1Y 1M");
    // With six digits the time appears in 12-hour form without its seconds.
    s.StudyTime = "123456";
    s.StudyStatus = "READ";
    s.AccessionNumber = "ACC1";
    f.viewer->UpdateLabels();
    EXPECT_EQ(f.viewer->label,
              "Study #2 \xE2\x80\x93 CT CHEST [READ] 20110301 at 12:34 PM [ACC1] THORAX [3 imgs, 1 series] 1Y 1M");
    // Texts that are not UTF-8 are shown as Windows-1252.
    s.BaseStudyDescription = "K\xF6rper";
    // The byte F6 followed by "r" is not valid UTF-8. Read as Windows-1252 it is an o with
    // diaeresis, which the label must hold as the UTF-8 bytes C3 B6.
    f.viewer->UpdateLabels();
    EXPECT_NE(f.viewer->label.find("K\xC3\xB6rper"), std::string::npos);
}

}  // namespace
