#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MonitorSettingsTest : public vqtest::ConfigTest {
protected:
    void ReadMonitors(const std::string& text)
    {
        WriteIni(text);
        CVostViewIni ini;
        ASSERT_TRUE(ini.getINIfile());
        ini.getMonitorParameters();
    }
};

constexpr CDataFromINI::Rect kCatchAll{0, 0, 1073741823, 1073741823};

}  // namespace

TEST_F(MonitorSettingsTest, MonitorSectionFillsOneRecordAndItsDimensions)
{
    struct Case {
        const char* section;
        bool colour;
        std::vector<CDataFromINI::Rect> rectangles;
        bool defaultRectangle;
        double width;
        double height;
    };
    const Case cases[] = {
        {"[MONITOR_0]\nColor=False\nRECT_0=10,20,1290,1044\nPhysicalWidth=338.5\n", false, {{10, 20, 1290, 1044}},
         false, 338.5, 0},
        {"[monitor_0]\nColor=TRUE\nPhysicalHeight=wide\n", true, {kCatchAll}, true, 0, 0},
        {"[MONITOR_0]\nColor=true\nRect_0=1,2\nRECT_1=5,5,5,5\n", true, {{1, 2, 0, 0}}, false, 0, 0},
        {"[MONITOR_0]\nColor=yes\n", false, {kCatchAll}, true, 0, 0},
        {"[MONITOR_0]\nPhysicalWidth=400\nPhysicalHeight=300.25\n", true, {kCatchAll}, true, 400, 300.25},
    };
    for (const Case& c : cases) {
        ReadMonitors(c.section);
        const CDataFromINI& d = Data();
        ASSERT_EQ(d.MonitorDataList.size(), 1u) << c.section;
        EXPECT_EQ(d.MonitorDataList[0].monitorIndex, 0);
        EXPECT_EQ(d.MonitorDataList[0].colour, c.colour) << c.section;
        EXPECT_EQ(d.MonitorDataList[0].rectangles, c.rectangles) << c.section;
        EXPECT_EQ(d.MonitorDataList[0].defaultRectangle, c.defaultRectangle) << c.section;
        ASSERT_EQ(d.MonitorDimensions.size(), 1u);
        EXPECT_EQ(d.MonitorDimensions[0].monitorIndex, 0);
        EXPECT_DOUBLE_EQ(d.MonitorDimensions[0].physicalWidth, c.width) << c.section;
        EXPECT_DOUBLE_EQ(d.MonitorDimensions[0].physicalHeight, c.height) << c.section;
        EXPECT_EQ(d.MonitorDimensions[0].screenRect, CDataFromINI::Rect{});
    }
}

TEST_F(MonitorSettingsTest, OnlyMonitorsBelowTheLimitAreReadAndFlagsKeepDefaultsWhenMissing)
{
    Data().MonitorDataList.resize(3);
    ReadMonitors("[GUI]\nUseAllMonitors=TRUE\n[MONITOR_1]\nColor=FALSE\nRECT_0=1,1,2,2\n");
    EXPECT_TRUE(Data().MonitorDataList.empty());
    EXPECT_TRUE(Data().MonitorDimensions.empty());
    EXPECT_TRUE(Data().UseAllMonitors);
    EXPECT_TRUE(Data().AutodetectMonitorSize);
}

TEST_F(MonitorSettingsTest, CatchAllRectangleIsWrittenBackAndOtherMonitorsAreLeftAlone)
{
    ReadMonitors("[MONITOR_0]\nColor=FALSE\nOld=1\n[MONITOR_1]\nColor=TRUE\n");
    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIfile());
    ASSERT_TRUE(ini.setINIValues());
    EXPECT_EQ(platform::ReadProfileSection(IniPath(), "MONITOR_0"),
              (std::vector<std::string>{"Color=FALSE", "Rect_0=0,0,1073741823,1073741823", "PhysicalWidth=0",
                                        "PhysicalHeight=0"}));
    EXPECT_EQ(platform::ReadProfileSection(IniPath(), "MONITOR_1"), std::vector<std::string>{"Color=TRUE"});
}
