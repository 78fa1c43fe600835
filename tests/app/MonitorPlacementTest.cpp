// Frame placement over the monitor list: the monitor records come from a real main INI through
// the settings reader, the monitors from the list's source hook.

#include "app/MonitorPlacement.h"

#include "config/VostViewIni.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ui::MonitorInfo;

// The records the settings reader makes of the main INI's text.
std::vector<CDataFromINI::CMonitorData> PlacementRecords(const std::string& iniText)
{
    vqtest::TempDir dir;
    vqtest::WriteFile(dir / "VostQuil.ini", iniText);
    // The folder is global and has to be set before the reader looks for the INI file.
    gIniFolder = dir.str();
    // The settings object is global as well; recreating it keeps records of an earlier case out of
    // this one.
    DestroyDataFromINI();
    CreateDataFromINI();
    CVostViewIni ini;
    EXPECT_TRUE(ini.getINIfile());
    ini.getMonitorParameters();
    // A copy, because the next line destroys the object that owns the list.
    std::vector<CDataFromINI::CMonitorData> records = gDataFromINI->MonitorDataList;
    DestroyDataFromINI();
    gIniFolder = std::string();
    return records;
}

// The work area is 40 pixels lower than the screen at the bottom edge, so the results show which
// of the two rectangles was used.
const MonitorInfo kPlacementPrimary{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), true, "primary", 96};
const MonitorInfo kPlacementSecond{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false, "second", 96};

TEST(MonitorPlacement, FramesFollowTheMonitorRecordsAndSwitches)
{
    const MonitorInfo plainPrimary{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), true, "primary", 96};
    // Here the 40 pixels are missing at the top, so the work area has an offset of its own inside
    // the monitor.
    const MonitorInfo taskBarSecond{QRect(1920, 0, 1920, 1080), QRect(1920, 40, 1920, 1040), false, "second", 96};
    // INI rectangles are left, top, right and bottom edges, while QRect takes a corner and a size:
    // 10,20,410,320 becomes a 400 by 300 frame at 10,20. With resize on, clipping uses the work
    // area: 100,500,4000,3000 ends at 1920 and 1040, leaving 1820 by 540, and the minimum height
    // drops from 600 to 540.
    const struct {
        const char* name;
        std::vector<MonitorInfo> monitors;
        std::string ini;
        bool resize;
        bool useAll;
        std::vector<QRect> frames;
        std::vector<QRect> covers;
        CDataFromINI::Size minsize;
    } cases[] = {
        {"no section, resize on: the work area",
         {kPlacementPrimary},
         "[GUI]\n",
         true,
         false,
         {QRect(0, 0, 1920, 1040)},
         {},
         {800, 600}},
        {"no section, resize off: the whole screen",
         {kPlacementPrimary},
         "[GUI]\n",
         false,
         false,
         {QRect(0, 0, 1920, 1080)},
         {},
         {800, 600}},
        {"two rectangles: only the first is read, nothing covered",
         {kPlacementPrimary},
         "[MONITOR_0]\nRECT_0=0,0,960,1080\nRECT_1=960,0,1920,1080\n",
         false,
         false,
         {QRect(0, 0, 960, 1080)},
         {},
         {800, 600}},
        {"a rectangle larger than the monitor is clipped, minsize lowered",
         {kPlacementPrimary},
         "[MONITOR_0]\nRECT_0=100,500,4000,3000\n",
         true,
         false,
         {QRect(100, 500, 1820, 540)},
         {},
         {800, 540}},
        {"two screens: one frame on the primary",
         {kPlacementSecond, kPlacementPrimary},
         "[GUI]\n",
         true,
         true,
         {QRect(0, 0, 1920, 1040)},
         {},
         {800, 600}},
        {"two screens with a section: one frame on the primary",
         {kPlacementSecond, kPlacementPrimary},
         "[MONITOR_0]\nRECT_0=10,20,410,320\n",
         true,
         true,
         {QRect(10, 20, 400, 300)},
         {},
         {400, 300}},
        {"task bar on the second screen: its reduced area at the primary's corner",
         {plainPrimary, taskBarSecond},
         "[MONITOR_0]\nColor=TRUE\n",
         true,
         false,
         {QRect(0, 40, 1920, 1040)},
         {},
         {800, 600}},
        {"task bar on the second screen, no section: the primary's own area",
         {plainPrimary, taskBarSecond},
         "[GUI]\n",
         true,
         false,
         {QRect(0, 0, 1920, 1080)},
         {},
         {800, 600}},
    };
    for (const auto& c : cases) {
        const MonitorPlacement monitors(c.monitors, kMonitorLimit, c.resize);
        // One monitor is kept, and it is the primary even where the second one comes first in the
        // list.
        ASSERT_EQ(monitors.Monitors().size(), 1u) << c.name;
        EXPECT_EQ(monitors.Monitors().front().deviceName, "primary") << c.name;
        // The minimum size passed in is an upper bound: a smaller frame lowers it, a larger one
        // leaves it at 800 by 600.
        const FramePlacement placed = monitors.Place(PlacementRecords(c.ini), c.resize, c.useAll, {800, 600});
        EXPECT_EQ(placed.frames, c.frames) << c.name;
        EXPECT_EQ(placed.covers, c.covers) << c.name;
        EXPECT_EQ(placed.minsize, c.minsize) << c.name;
    }
}

TEST(MonitorPlacement, SeveralRectanglesOfOneMonitorCoverItWhenTheyFillIt)
{
    // A limit above 1 is not configured anywhere; the records are made here as a later reader
    // would, two halves of the monitor and two that leave its right part free.
    CDataFromINI::CMonitorData halves;
    // The halves meet at x = 960 and together fill 1920 by 1080, so the whole monitor counts as
    // covered.
    halves.rectangles = {{0, 0, 960, 1080}, {960, 0, 1920, 1080}};
    CDataFromINI::CMonitorData gap;
    // The small rectangle lies inside the first one, so everything right of x = 900 stays free and
    // no cover results.
    gap.rectangles = {{0, 0, 900, 1080}, {0, 0, 500, 500}};
    const MonitorPlacement monitors({kPlacementPrimary}, kMonitorLimit, false);
    // The records are passed in directly, because the INI reader would take only the first
    // rectangle.
    const FramePlacement covered = monitors.Place({halves}, false, false, {800, 600});
    EXPECT_EQ(covered.frames, (std::vector<QRect>{QRect(0, 0, 960, 1080), QRect(960, 0, 960, 1080)}));
    EXPECT_EQ(covered.covers, (std::vector<QRect>{QRect(0, 0, 1920, 1080)}));
    EXPECT_TRUE(monitors.Place({gap}, false, false, {800, 600}).covers.empty());
    // With resize on nothing is covered.
    const MonitorPlacement resized({kPlacementPrimary}, kMonitorLimit, true);
    // The same halves filled the monitor above, so the resize setting alone makes the difference.
    EXPECT_TRUE(resized.Place({halves}, true, false, {800, 600}).covers.empty());
}

}  // namespace
