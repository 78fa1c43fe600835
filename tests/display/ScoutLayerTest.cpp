// The scout layer of an image cell, from linked-window records set here: the current line white
// and solid, the two range lines green and dotted, clipped to the cell; the link icon by the
// record's status and the study's link type; the "Overlay" label of compare mode; and a window
// whose matching image is out of reach, which shows only this layer.

#include "tests/display/LayerTestSupport.h"

#include "display/ScoutLinks.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <ostream>

using vqlayers::At;
using vqlayers::kWhitePixel;
using vqlayers::LayerFixture;

namespace {

// Renders an image cell and compares single screen pixels with known colours or with a baseline
// drawn before any link record was attached. SetUp prepares the grey image, the icons and one
// shared record; a test then changes that record, the window or the options and calls Render
// again, so a difference from the baseline comes from those changes. The icon cases run on the
// same setup through a parameterised subclass. Expected colours have their alpha byte cleared, as
// qRgb sets it to 255.
constexpr QRgb kGreen = 0x00FF00;

QImage Icon(QRgb colour)
{
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(colour);
    return icon;
}

class ScoutCell : public testing::Test {
protected:
    void SetUp() override
    {
        vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 300, 300);
        fixture = std::make_unique<LayerFixture>(folder.path() / "grey.dcm");
        ASSERT_TRUE(fixture->Ready());
        CImageFrame& frame = fixture->frame;
        // The eight icons differ only in red, 1 to 8, so one pixel tells which was drawn. None can
        // pass for a grey pixel, whose channels are equal.
        frame.referenceIcon = Icon(qRgb(1, 0, 0));
        frame.referenceScoutIcon = Icon(qRgb(2, 0, 0));
        frame.referenceTimeIcon = Icon(qRgb(3, 0, 0));
        frame.inactiveReferenceIcon = Icon(qRgb(4, 0, 0));
        frame.followerIcon = Icon(qRgb(5, 0, 0));
        frame.followerScoutIcon = Icon(qRgb(6, 0, 0));
        frame.followerTimeIcon = Icon(qRgb(7, 0, 0));
        frame.inactiveFollowerIcon = Icon(qRgb(8, 0, 0));
        frame.overlayFont = QFont("Arial");
        frame.overlayFont.setPixelSize(14);
        // Must come before the record is attached below, or the baseline would already hold the
        // lines and the icon.
        blank = fixture->Render();
        record.window = fixture->window;
        record.status = 1;
        record.state = 1;
        const double current[4] = {20, 100, 280, 100};
        const double first[4] = {20, 60, 280, 60};
        const double last[4] = {150, -400, 150, 900};  // reaches far outside: clipped to the cell
        std::copy(current, current + 4, record.currentLine);
        std::copy(first, first + 4, record.firstRangeLine);
        std::copy(last, last + 4, record.lastRangeLine);
        // The window points at the member itself, so later edits to record need no new link before
        // Render.
        fixture->window->linkRecord = &record;
        fixture->window->scoutLinesShown = true;
    }
    void TearDown() override
    {
        // Members die in reverse order, record before fixture, so the window would otherwise keep
        // a pointer to a dead record while the fixture is destroyed.
        if (fixture)
            fixture->window->linkRecord = nullptr;
    }

    // The icon's left edge is 3 pixels into the cell and its top 17 above the image bottom; adding
    // half of its 16 pixels lands inside it, at x + 11 and y + imageHeight - 9.
    QPoint IconCentre() const
    {
        const AImagearea& c = *fixture->cell;
        return QPoint(c.x + 3 + 8, c.y + c.imageHeight - 17 + 8);
    }

    vqtest::TempDir folder;
    std::unique_ptr<LayerFixture> fixture;
    tagLinkedSeries_struct record;
    QImage blank;
};

TEST_F(ScoutCell, LinesSolidWhiteAndDottedGreen)
{
    const QImage drawn = fixture->Render();
    int white = 0, green = 0, gaps = 0;
    for (int px = 30; px < 270; ++px) {
        // All 240 columns from 30 to 269 must be white, including 150, where the vertical range
        // line crosses: a green dot on top there would fail the count.
        white += At(drawn, fixture->Screen(px, 100)) == kWhitePixel ? 1 : 0;
        const QRgb p = At(drawn, fixture->Screen(px, 60));
        green += p == kGreen ? 1 : 0;
        gaps += p == At(blank, fixture->Screen(px, 60)) ? 1 : 0;
    }
    EXPECT_EQ(white, 240);
    // A solid line would leave no gaps and a missing one no green, so both counts together prove
    // the dots.
    EXPECT_GT(green, 60);
    EXPECT_GT(gaps, 60);
    // The long vertical range line is cut at the image area and still drawn.
    EXPECT_EQ(At(drawn, fixture->Screen(150, 10)) == kGreen || At(drawn, fixture->Screen(150, 11)) == kGreen, true);
    // One pixel wide.
    EXPECT_EQ(At(drawn, fixture->Screen(100, 101)), At(blank, fixture->Screen(100, 101)));
}

TEST_F(ScoutCell, NoLinesWithoutStoredLinesOrSwitches)
{
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { record.state = 2; }, [&] { record.status = 2; }, [&] { fixture->window->scoutLinesShown = false; },
             [&] { fixture->tree->options.scoutLines = false; }}) {
        // Everything is switched back on first, so each pass tests one change alone.
        record.state = 1;
        record.status = 1;
        fixture->window->scoutLinesShown = true;
        fixture->tree->options.scoutLines = true;
        change();
        const QImage drawn = fixture->Render();
        EXPECT_EQ(At(drawn, fixture->Screen(100, 100)), At(blank, fixture->Screen(100, 100)));
    }
}

struct IconCase {
    const char* name;
    int status;
    int linkType;
    bool scoutLinesShown;
    int iconRed;  // 0: no icon
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IconCase; failures then show the case name instead of raw bytes.
void PrintTo(const IconCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkIconTest : public ScoutCell, public testing::WithParamInterface<IconCase> {};

TEST_P(LinkIconTest, ChosenByStatusAndLinkType)
{
    record.status = GetParam().status;
    fixture->study->LinkType = GetParam().linkType;
    fixture->window->scoutLinesShown = GetParam().scoutLinesShown;
    const QImage drawn = fixture->Render();
    if (GetParam().iconRed == 0)
        EXPECT_EQ(At(drawn, IconCentre()), At(blank, IconCentre()));
    else
        EXPECT_EQ(At(drawn, IconCentre()), qRgb(GetParam().iconRed, 0, 0) & 0xFFFFFF);
}

// Status 3 with link type 1 gives red 6 while the window shows scout lines. Statuses 2 and 4 keep
// their inactive icons, 4 and 8, even with that type and switch, and link type 4 gives the time
// icon with the switch off too.
INSTANTIATE_TEST_SUITE_P(
    Statuses, LinkIconTest,
    testing::Values(IconCase{"Reference", 1, 2, true, 1}, IconCase{"ReferenceWithScoutLines", 1, 1, true, 2},
                    IconCase{"ReferenceNoScoutSwitch", 1, 1, false, 1}, IconCase{"ReferenceByTime", 1, 4, true, 3},
                    IconCase{"InactiveReference", 2, 1, true, 4}, IconCase{"Follower", 3, 3, true, 5},
                    IconCase{"FollowerWithScoutLines", 3, 1, true, 6}, IconCase{"FollowerByTime", 3, 4, false, 7},
                    IconCase{"InactiveFollower", 4, 1, true, 8}, IconCase{"NotLinked", 0, 1, true, 0}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST_F(ScoutCell, StatusIconsSwitchHidesTheLinkIcon)
{
    fixture->tree->options.statusIcons = false;
    EXPECT_EQ(At(fixture->Render(), IconCentre()), At(blank, IconCentre()));
}

TEST_F(ScoutCell, OutOfReachShowsOnlyTheScoutLayer)
{
    // A record in state 4: no image and no scout lines, only the link icon, and the compare
    // label when the overlay bit is set.
    record.state = 4;
    fixture->cell->compareFlags = 1;
    fixture->cell->partnerSelector = 1;
    const QImage drawn = fixture->Render();
    EXPECT_EQ(At(drawn, IconCentre()), qRgb(1, 0, 0) & 0xFFFFFF);
    // Tested against white, not the baseline, because the baseline contains the image that this
    // state leaves out.
    EXPECT_NE(At(drawn, fixture->Screen(100, 100)), kWhitePixel);
    const AImagearea& c = *fixture->cell;
    const QFontMetrics metrics(fixture->frame.overlayFont);
    const QRect label(c.x + 24, c.y + c.imageHeight - 17, metrics.horizontalAdvance("Overlay"), metrics.height());
    int red = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            red += At(drawn, QPoint(x, y)) == (qRgb(255, 64, 64) & 0xFFFFFF) ? 1 : 0;
    // Only exact matches count and smoothed glyph edges may blend, so the threshold is low.
    EXPECT_GT(red, 10);
}

}  // namespace
