/*
 * Checks how screens are listed, which one a point belongs to and how lengths scale with dpi. Most
 * cases run on made-up lists that FixedMonitors puts in place of the real screens; the last suite
 * reads three simulated screens through Qt. The monitor source is shared state, so a replaced list
 * must be put back before another test reads the screens.
 */
#include "platform/ui/Monitors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

MonitorInfo Monitor(const char* name, QRect rect, bool primary = false, int dpi = 96)
{
    // The work area is the screen less a strip of 40 pixels at its bottom, so the two rectangles
    // can be told apart.
    return MonitorInfo{rect, rect.adjusted(0, 0, 0, -40), primary, name, dpi};
}

std::vector<std::string> MonitorNames(const std::vector<MonitorInfo>& monitors)
{
    std::vector<std::string> names;
    for (const MonitorInfo& m : monitors)
        names.push_back(m.name);
    return names;
}

// Puts a fixed list in place of the screens for one test.
class FixedMonitors {
public:
    explicit FixedMonitors(std::vector<MonitorInfo> monitors)
    {
        // The list is captured by value, as the source is called long after the constructor's
        // argument is gone. The setter hands back the previous source, kept for the destructor.
        old_ = SetMonitorSource([monitors] { return monitors; });
    }
    // Restores the source that was set before, so nested objects unwind correctly as long as they
    // end in reverse order.
    ~FixedMonitors() { SetMonitorSource(old_); }
    // A copy would restore the old source a second time, and too early.
    FixedMonitors(const FixedMonitors&) = delete;
    FixedMonitors& operator=(const FixedMonitors&) = delete;

private:
    MonitorSource old_;
};

}  // namespace

TEST(Monitors, TheHeldListIsBoundedAndKeepsThePrimaryInFront)
{
    const MonitorInfo a = Monitor("a", {0, 0, 800, 600});
    const MonitorInfo p = Monitor("p", {800, 0, 1024, 768}, true);
    const MonitorInfo c = Monitor("c", {1824, 0, 640, 480});
    struct Case {
        std::vector<MonitorInfo> system;
        int limit;
        std::vector<std::string> held;
    };
    // The primary moves to the front and the others keep their order: a, p, c with limit 2 gives
    // p, a.
    const std::vector<Case> cases = {
        {{a, p, c}, 8, {"p", "a", "c"}},
        {{a, p, c}, 2, {"p", "a"}},
        {{a, c, p}, 2, {"p", "a"}},  // full before the primary came: the last held drops out
        {{a, c, p}, 1, {"p"}},
        {{p, a, c}, 1, {"p"}},
        {{a, c}, 1, {"a"}},  // no primary at all
        {{a, p, c}, 0, {}},
        {{}, 4, {}},
    };
    for (const Case& c : cases) {
        FixedMonitors fixed(c.system);
        EXPECT_EQ(MonitorNames(EnumMonitors(c.limit)), c.held) << c.limit;
    }
    FixedMonitors fixed({a, p});
    const std::vector<MonitorInfo> held = EnumMonitors(2);
    ASSERT_EQ(held.size(), 2u);
    // The height is 768 less the 40-pixel strip, so 728.
    EXPECT_EQ(held[0].workArea, QRect(800, 0, 1024, 728));
    EXPECT_TRUE(held[0].primary);
    EXPECT_FALSE(held[1].primary);
}

TEST(Monitors, MonitorFromPointTakesTheHolderElseTheNearest)
{
    const std::vector<MonitorInfo> monitors = {Monitor("left", {0, 0, 800, 600}),
                                               Monitor("right", {800, 100, 1024, 768}, true)};
    struct Case {
        QPoint point;
        int monitor;
    };
    // The right screen covers x 800 to 1823 and y 100 to 867. The point (800, 50) is 1 pixel from
    // the left screen and 50 from the right one, so it goes left; (850, 50) is 51 from the left
    // and 50 from the right, so it goes right.
    const std::vector<Case> cases = {
        {{0, 0}, 0},    {{799, 599}, 0},  {{800, 100}, 1},   {{1823, 867}, 1}, {{800, 50}, 0},
        {{850, 50}, 1}, {{-500, 300}, 0}, {{5000, 5000}, 1}, {{400, 700}, 0},  {{1000, -20}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorFromPoint(monitors, c.point), c.monitor) << c.point.x() << "," << c.point.y();
    // Without monitors there is no nearest one, and the result is -1.
    EXPECT_EQ(MonitorFromPoint({}, {0, 0}), -1);
}

TEST(Monitors, ScaleForDpiRoundsToTheNearestPixel)
{
    struct Case {
        int value;
        int dpi;
        int scaled;
    };
    // The value is multiplied by dpi / 96 and halves round away from zero: 13 at 144 dpi is 19.5
    // and becomes 20, and -13 becomes -20. A result too large for int stays at the largest int.
    const std::vector<Case> cases = {
        {100, 96, 100},  {100, 120, 125}, {100, 144, 150},
        {13, 144, 20},   {6, 120, 8},     {1, 144, 2},
        {-13, 144, -20}, {0, 144, 0},     {std::numeric_limits<int>::max(), 144, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;

    FixedMonitors fixed({Monitor("a", {0, 0, 800, 600}), Monitor("p", {800, 0, 800, 600}, true, 120)});
    // The primary's 120 dpi counts, although it is listed second. The call without a dpi uses it:
    // 8 * 120 / 96 = 10.
    EXPECT_EQ(ProgramDpi(), 120);
    EXPECT_EQ(ScaleForDpi(8), 10);
}

// The screens of tests/platform/screens-dpi.json, as the offscreen platform simulates them
// (an isolated suite: the other suites run on one screen).
TEST(ThreeMonitors, ScreensAreListedWithWorkAreasPrimaryAndDpiAndNoScaling)
{
    // The suite depends on how it is started: Qt reads this variable when the application object
    // is created, so setting it here would come too late.
    ASSERT_STREQ(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), "0");
    const std::vector<MonitorInfo> monitors = EnumMonitors(8);
    // Has to hold before the loop, which uses the same index for the expected rectangles and dpis.
    ASSERT_EQ(MonitorNames(monitors), (std::vector<std::string>{"left", "middle", "right"}));
    const std::vector<QRect> rects = {{0, 0, 1024, 768}, {1024, 0, 1920, 1080}, {2944, 120, 800, 600}};
    const std::vector<int> dpis = {96, 144, 120};
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        SCOPED_TRACE(monitors[i].name);
        EXPECT_EQ(monitors[i].rect, rects[i]);
        EXPECT_EQ(monitors[i].workArea, QGuiApplication::screens()[static_cast<int>(i)]->availableGeometry());
        EXPECT_TRUE(monitors[i].rect.contains(monitors[i].workArea));
        EXPECT_EQ(monitors[i].primary, i == 0);
        EXPECT_EQ(monitors[i].dpi, dpis[i]);
        // Qt's scaling is off: a device pixel is a logical one, at 144 dpi too.
        EXPECT_EQ(QGuiApplication::screens()[static_cast<int>(i)]->devicePixelRatio(), 1.0);
    }
    EXPECT_EQ(ProgramDpi(), 96);
    EXPECT_EQ(MonitorNames(EnumMonitors(1)), (std::vector<std::string>{"left"}));

    struct Case {
        QPoint point;
        int monitor;
    };
    // (3000, 100) lies on no screen: it is 20 pixels above the right one, whose top is 120, and 57
    // beyond the middle one's last column, 2943. The right one is nearer.
    const std::vector<Case> cases = {{{512, 384}, 0},  {{2000, 500}, 1},   {{3000, 200}, 2},
                                     {{3000, 100}, 2}, {{10000, 5000}, 2}, {{-50, -50}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MonitorFromPoint(monitors, c.point), c.monitor) << c.point.x() << "," << c.point.y();

    // A window on the 144-dpi screen paints one device pixel per logical pixel.
    QWidget window;
    // x = 1100 is past the left screen's 1024 columns, so the whole window lies on the middle one.
    window.setGeometry(1100, 100, 200, 100);
    window.show();
    ASSERT_EQ(window.screen()->name(), "middle");
    EXPECT_EQ(window.devicePixelRatioF(), 1.0);
    // A scale factor of 1.5 would make the grabbed image 300 by 150.
    EXPECT_EQ(window.grab().toImage().size(), QSize(200, 100));
    // The dpi is still reported, so sizes have to be scaled by the program itself: ScaleForDpi(8,
    // 144) gives 12.
    EXPECT_EQ(window.logicalDpiX(), 144);
}
