/*
 * Tests how monitor settings travel between the INI file and memory. The fixture's tests put
 * MONITOR sections into the main file, read them through CVostViewIni and check the records in the
 * shared Data(), or write them back and check the section. The free test uses the table templates
 * directly with four monitors and a profile in a temporary folder, passing its own read and write
 * callbacks.
 */
#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MonitorSettingsTest : public vqtest::ConfigTest {
protected:
    // getINIfile has to succeed before the monitor sections are read. An ASSERT in a helper leaves
    // just the helper, so the calling test goes on after a failure here and its own checks run on
    // old data.
    void ReadMonitors(const std::string& text)
    {
        WriteIni(text);
        CVostViewIni ini;
        ASSERT_TRUE(ini.getINIfile());
        ini.getMonitorParameters();
    }
};

// The rectangle a monitor gets when its section gives none; such a record also has
// defaultRectangle set.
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
    // Section names, key names and flag values match in either letter case. A missing Color means
    // true, but an unknown word such as "yes" means false. In the third row "1,2" is filled up
    // with zeros to 1,2,0,0, the empty 5,5,5,5 is dropped, and the catch-all is not added because
    // one rectangle was accepted. A size that isn't a number reads as 0.
    const Case cases[] = {
        {"[MONITOR_0]\nColor=False\nRECT_0=10,20,1290,1044\nPhysicalWidth=338.5\n",
         false,
         {{10, 20, 1290, 1044}},
         false,
         338.5,
         0},
        {"[monitor_0]\nColor=TRUE\nPhysicalHeight=wide\n", true, {kCatchAll}, true, 0, 0},
        {"[MONITOR_0]\nColor=true\nRect_0=1,2\nRECT_1=5,5,5,5\n", true, {{1, 2, 0, 0}}, false, 0, 0},
        {"[MONITOR_0]\nColor=yes\n", false, {kCatchAll}, true, 0, 0},
        {"[MONITOR_0]\nPhysicalWidth=400\nPhysicalHeight=300.25\n", true, {kCatchAll}, true, 400, 300.25},
    };
    for (const Case& c : cases) {
        ReadMonitors(c.section);
        const CDataFromINI& d = Data();
        // The cases run one after another on the same settings, so a size of 1 also shows that
        // each read replaces the list and doesn't append to it.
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
    // Three leftover records that the read must clear, even though it finds no monitor to put in
    // their place.
    Data().MonitorDataList.resize(3);
    // The only monitor section has index 1, which is not below the limit, so it gives no record.
    // AutodetectMonitorSize is absent and must keep its default of true.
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
    // The section is replaced as a whole: the foreign key Old is gone, and the catch-all rectangle
    // and the zero sizes, which the file didn't have, are now written out.
    EXPECT_EQ(platform::ReadProfileSection(IniPath(), "MONITOR_0"),
              (std::vector<std::string>{"Color=FALSE", "Rect_0=0,0,1073741823,1073741823", "PhysicalWidth=0",
                                        "PhysicalHeight=0"}));
    EXPECT_EQ(platform::ReadProfileSection(IniPath(), "MONITOR_1"), std::vector<std::string>{"Color=TRUE"});
}

// The profile's per-monitor tables are written for any monitor limit: built here for four
// monitors, written into a profile and read back.
TEST(MonitorTables, TablesForFourMonitorsRoundTripThroughTheProfile)
{
    constexpr int kFour = 4;
    vqtest::TempDir dir;
    const std::string profile = (dir / "Favorites.ini").string();
    // ASSERT_TRUE returns without a value on failure, so it can be used here only because the
    // lambda returns void.
    const auto write = [&](const std::string& key, const std::string& value) {
        ASSERT_TRUE(platform::WriteProfileString(profile, "ColumnSettings", key, value)) << key;
    };
    // A missing or empty key returns false and leaves the caller's value alone, so the reader can
    // keep its default.
    const auto read = [&](const std::string& key, std::string& value) {
        const std::string text = platform::ReadProfileString(profile, "ColumnSettings", key, "_ERROR_");
        if (text.empty() || text == "_ERROR_")
            return false;
        value = text;
        return true;
    };

    // Runs once with as many frames as the table has rows and once with fewer, to check what
    // happens to the part left over.
    for (const int frames : {4, 3}) {
        MonitorSelectionTable<kFour> selection{};
        // A cell number is row * 4 + column, so 6 is row 1, column 2 and 11 is row 2, column 3.
        // With three frames, cells 11, 12 and 15 lie outside and must not come back.
        for (const int cell : {0, 1, 6, 11, 12, 15})
            selection[static_cast<std::size_t>(cell)] = true;
        StudyListSortTable<kFour> sort{};
        for (int i = 0; i < kFour; ++i)
            sort[static_cast<std::size_t>(i)] = 5 + i;
        // The length of this list is what tells WriteColumnSettings the number of frames.
        const std::vector<std::string> layouts(static_cast<std::size_t>(frames), "0:120,3:80");
        const std::vector<std::string> discLayouts{"0:100"};
        ASSERT_TRUE(platform::WriteProfileString(profile, "GUI", "MonitorSelection",
                                                 MonitorSelectionText<kFour>(selection, frames)));
        // Empties the section first; otherwise the fourth frame's keys from the first pass would
        // be read again in the second.
        ASSERT_TRUE(platform::WriteProfileSection(profile, "ColumnSettings", {}));
        WriteColumnSettings<kFour>(write, sort, layouts, discLayouts);

        MonitorSelectionTable<kFour> selectionRead{};
        selectionRead[3] = true;  // every cell starts false again
        ReadMonitorSelection<kFour>(selectionRead, platform::ReadProfileString(profile, "GUI", "MonitorSelection"));
        StudyListSortTable<kFour> sortRead{};
        std::vector<std::string> layoutsRead{"stale"};
        std::vector<std::string> discRead;
        ReadColumnSettings<kFour>(read, sortRead, layoutsRead, discRead);

        for (int r = 0; r < kFour; ++r) {
            for (int c = 0; c < kFour; ++c) {
                const auto cell = static_cast<std::size_t>(r * kFour + c);
                EXPECT_EQ(selectionRead[cell].load(), r < frames && c < frames && selection[cell].load())
                    << frames << " frames, cell " << r << "," << c;
            }
        }
        EXPECT_EQ(layoutsRead, layouts) << frames;
        // One disc layout was written, yet the list read back has an entry for each frame, with
        // empty text where none was stored.
        std::vector<std::string> discExpected(static_cast<std::size_t>(frames));
        discExpected[0] = "0:100";
        EXPECT_EQ(discRead, discExpected) << frames;
        // Frames that were not written keep the default sort, 2.
        for (int i = 0; i < kFour; ++i)
            EXPECT_EQ(sortRead[static_cast<std::size_t>(i)].load(), i < frames ? 5 + i : 2) << frames << " frame " << i;
    }
    // Text left by the three-frame pass: cells 0 and 1 give "110", cell 6 gives "001", and cell 11
    // is cut off with its column, leaving "000".
    EXPECT_EQ(platform::ReadProfileString(profile, "GUI", "MonitorSelection"), "110/001/000");

    // A row cut short by "/" leaves the rest of its cells false; another character ends it all.
    MonitorSelectionTable<kFour> selection{};
    // "1" fills row 0 as 1000 and "01" fills row 1 as 0100. The "x" then stops the reading, so the
    // ones after it are ignored.
    ReadMonitorSelection<kFour>(selection, "1/01/x111/1");
    std::string cells;
    for (const std::atomic<bool>& cell : selection)
        cells += cell ? '1' : '0';
    EXPECT_EQ(cells, "1000010000000000");
}
