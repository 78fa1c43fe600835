/*
 * Tests how CVostViewIni writes the settings in Data() to the main INI file. A test prepares the
 * file with WriteIni, sets members of Data(), and calls Write(), which uses a new CVostViewIni
 * object but the same shared settings. The outcome is then read from disk through the platform
 * profile functions, so the checks don't depend on the writer's own state. One test instead loads
 * the file back into Data() and compares members. The rest cover the disc mode, file permissions,
 * a path that can't be written and a value with line breaks.
 */
#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using vqtest::Show;

namespace {

class MainIniWriterTest : public vqtest::ConfigTest {
protected:
    // The result is that of setINIValues alone; getINIfile is called first, but its return value
    // is dropped. The tests set members of Data() before calling this and expect those values in
    // the file, so the first call has to leave them as they are.
    bool Write()
    {
        CVostViewIni ini;
        ini.getINIfile();
        return ini.setINIValues();
    }
    // Flattens the file into "section/key" strings, so that the whole key set can be compared at
    // once. Each line is cut at its first "=", and a line without one is kept whole, because
    // substr then gets npos as its length. Being a set, it hides order and repeated keys.
    std::set<std::string> Keys() const
    {
        std::set<std::string> keys;
        for (const std::string& section : platform::ReadProfileSectionNames(IniPath()))
            for (const std::string& line : platform::ReadProfileSection(IniPath(), section))
                keys.insert(section + "/" + line.substr(0, line.find('=')));
        return keys;
    }
    // The fallback text separates an absent key from one that is present but empty. Both occur
    // below: CleanDay_0 is expected as "" while a rectangle that was not written is expected as
    // "(missing)".
    std::string Value(const std::string& section, const std::string& key) const
    {
        return platform::ReadProfileString(IniPath(), section, key, "(missing)");
    }
};

// The full list of keys expected after ChangeEveryWrittenMember and a write. It is compared for
// equality, so a key added to or dropped from the writer must be changed here too. The numbered
// MONITOR_0 and Rect_0 entries follow from the single monitor with a single rectangle set up
// below.
const char* const kWrittenKeys[] = {
    "GUI/resize",
    "GUI/AutodetectMonitorSize",
    "GUI/UseAllMonitors",
    "GUI/floatingreportrect_0",
    "GUI/floatingorderrect_0",
    "GUI/AutoShowMammoReports",
    "MONITOR_0/Color",
    "MONITOR_0/Rect_0",
    "MONITOR_0/PhysicalWidth",
    "MONITOR_0/PhysicalHeight",
    "OTHER/IdleLogoutSeconds",
    "OTHER/AutoCreateLogins",
    "OTHER/AutoCompleteStudyTimeout",
    "PATH/DeleteOnExit",
    "PATH/DeleteImagesOlderThan",
    "PATH/ImageNotificationPath",
    "PATH/ImageDirectory",
    "AdministratorSettings/AllowEditServerList",
    "AdministratorSettings/AllowCreateOfflineUsers",
    "AdministratorSettings/AllowChangeAETitleSettings",
    "AdministratorSettings/AllowManageHangingProtocols",
    "AdministratorSettings/AllowSetIdleTime",
    "AdministratorSettings/AllowClearCacheOnExit",
    "AdministratorSettings/AllowRememberUserID",
    "ACCESS/RememberUserID",
    "ACCESS/LastUserID",
    "Cleanup/CleanImagesOlderThan",
    "Cleanup/CleanEveryday",
    "Cleanup/CleanDay_0",
    "Cleanup/CleanDay_1",
    "Cleanup/CleanDay_2",
    "Cleanup/CleanDay_3",
    "Cleanup/CleanDay_4",
    "Cleanup/CleanDay_5",
    "Cleanup/CleanDay_6",
    "XMLRPC/Enable",
    "XMLRPC/Port",
    "XMLRPC/Https",
};

// Changes every written member away from its default.
void ChangeEveryWrittenMember(CDataFromINI& d)
{
    d.resize = false;
    d.AutodetectMonitorSize = false;
    d.UseAllMonitors = true;
    // Rectangles are left, top, right, bottom, so this one is 300 wide and 400 high. It needs a
    // real extent, since a rectangle of zero width is not written and its key would be missing
    // from the set.
    d.floatingreportrect = {1, 2, 301, 402};
    d.floatingorderrect = {5, 6, 705, 806};
    d.AutoShowMammoReports = true;
    CDataFromINI::CMonitorData monitor;
    monitor.colour = false;
    monitor.rectangles = {{10, 20, 1290, 1044}};
    d.MonitorDataList = {monitor};
    CDataFromINI::CMonitorDimensions size;
    // The fractions show how the writer makes whole numbers: 338.5 is expected as "338" and 270.9
    // as "270", so the fraction is cut off and not rounded.
    size.physicalWidth = 338.5;
    size.physicalHeight = 270.9;
    d.MonitorDimensions = {size};
    // Zero is a value of its own here: it must reach the file as "0" and come back as 0.
    d.IdleLogoutSeconds = 0;
    d.AutoCreateLogins = false;
    d.AutoCompleteStudyTimeout = 25;
    d.DeleteOnExit = true;
    d.DeleteImagesOlderThan = 12;
    d.AllowEditServerList = false;
    d.AllowCreateOfflineUsers = false;
    d.AllowChangeAETitleSettings = false;
    d.AllowManageHangingProtocols = false;
    d.AllowSetIdleTime = false;
    d.AllowClearCacheOnExit = false;
    d.AllowRememberUserID = false;
    d.RememberUserID = true;
    // The name reaches the file because RememberUserID is set to true just above; with false the
    // key is written empty.
    d.LastUserID = "alice";
    d.ImageNotificationPath = "Notify";
    d.ImageDirectory = "/data/images";
    d.CleanImagesOlderThan = 45;
    // Hour and minute, stored as four digits: {7, 30} becomes "0730", with the leading zero kept.
    d.CleanEveryday = {7, 30};
    // Day 3 alone gets a time. The other six stay at -1,-1, which the writer stores as an empty
    // value, so their keys still exist in the file.
    d.CleanDay[3] = {23, 5};
    d.XMLRPCEnable = true;
    d.XMLRPCPort = 9090;
    d.XMLRPCHttps = false;
}

}  // namespace

TEST_F(MainIniWriterTest, WritesExactlyItsKeysAndLeavesEverythingElse)
{
    // Holds what the writer has to leave alone: a comment line, a foreign section, keys it doesn't
    // own inside sections it does write, and a monitor section with no record in the list.
    const std::string before = "; kept comment\n[ServerList]\nServer_1=main\n[GUI]\nminsize=1024,768\n"
                               "[MONITOR_1]\nColor=TRUE\n[PATH]\nDrive=" +
                               dir_.str() + "\nRootDirectory=spool\n";
    WriteIni(before);
    ChangeEveryWrittenMember(Data());
    ASSERT_TRUE(Write());

    std::set<std::string> expected(std::begin(kWrittenKeys), std::end(kWrittenKeys));
    for (const char* kept :
         {"ServerList/Server_1", "GUI/minsize", "MONITOR_1/Color", "PATH/Drive", "PATH/RootDirectory"})
        expected.insert(kept);
    // Equality works both ways: a key the writer forgot fails the test, and so does a key it added
    // or removed beyond the list.
    EXPECT_EQ(Keys(), expected);
    const std::string text = vqtest::ReadFile(IniPath());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // comment is still the first line.
    EXPECT_EQ(text.rfind("; kept comment\n", 0), 0u);
    EXPECT_EQ(Value("ServerList", "Server_1"), "main");

    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Samples one value of each textual form: flags as TRUE or FALSE, rectangles with commas, cut
    // numbers, times without a colon, and the empty text of an unset day.
    const Case written[] = {
        {"GUI", "resize", "FALSE"},
        {"GUI", "floatingreportrect_0", "1,2,301,402"},
        {"MONITOR_0", "Color", "FALSE"},
        {"MONITOR_0", "Rect_0", "10,20,1290,1044"},
        {"MONITOR_0", "PhysicalWidth", "338"},
        {"MONITOR_0", "PhysicalHeight", "270"},
        {"OTHER", "IdleLogoutSeconds", "0"},
        {"ACCESS", "LastUserID", "alice"},
        {"Cleanup", "CleanEveryday", "0730"},
        {"Cleanup", "CleanDay_3", "2305"},
        {"Cleanup", "CleanDay_0", ""},
        {"XMLRPC", "Port", "9090"},
        {"XMLRPC", "Https", "FALSE"},
    };
    for (const Case& c : written)
        EXPECT_EQ(Value(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST_F(MainIniWriterTest, WhatItWritesReadsBackEqual)
{
    WriteIni(SpoolLines());
    ChangeEveryWrittenMember(Data());
    ASSERT_TRUE(Write());
    // Each row pairs a function that renders one member as text with the text expected after the
    // reload. String members are shown in quotes, and the days are separated by "|".
    const std::pair<vqtest::MemberShow, std::string> roundTrip[] = {
        {VQ_MEMBER(resize), "false"},
        {VQ_MEMBER(AutodetectMonitorSize), "false"},
        {VQ_MEMBER(UseAllMonitors), "true"},
        {VQ_MEMBER(floatingreportrect), "1,2,301,402"},
        {VQ_MEMBER(floatingorderrect), "5,6,705,806"},
        {VQ_MEMBER(AutoShowMammoReports), "true"},
        {VQ_MEMBER(IdleLogoutSeconds), "0"},
        {VQ_MEMBER(AutoCreateLogins), "false"},
        {VQ_MEMBER(AutoCompleteStudyTimeout), "25"},
        {VQ_MEMBER(DeleteOnExit), "true"},
        {VQ_MEMBER(DeleteImagesOlderThan), "12"},
        {VQ_MEMBER(AllowEditServerList), "false"},
        {VQ_MEMBER(AllowCreateOfflineUsers), "false"},
        {VQ_MEMBER(AllowChangeAETitleSettings), "false"},
        {VQ_MEMBER(AllowManageHangingProtocols), "false"},
        {VQ_MEMBER(AllowSetIdleTime), "false"},
        {VQ_MEMBER(AllowClearCacheOnExit), "false"},
        {VQ_MEMBER(AllowRememberUserID), "false"},
        {VQ_MEMBER(RememberUserID), "true"},
        {VQ_MEMBER(LastUserID), "\"alice\""},
        {VQ_MEMBER(ImageNotificationPath), "\"Notify\""},
        {VQ_MEMBER(ImageDirectory), "\"/data/images\""},
        {VQ_MEMBER(CleanImagesOlderThan), "45"},
        {VQ_MEMBER(CleanEveryday), "7,30"},
        {VQ_MEMBER(CleanDay), "-1,-1|-1,-1|-1,-1|23,5|-1,-1|-1,-1|-1,-1"},
        {VQ_MEMBER(XMLRPCEnable), "true"},
        {VQ_MEMBER(XMLRPCPort), "9090"},
        {VQ_MEMBER(XMLRPCHttps), "false"},
    };
    ASSERT_TRUE(ReadFirst());
    // The rows carry no member name, so a failure reports the row index, counted from 0.
    for (std::size_t i = 0; i < std::size(roundTrip); ++i)
        EXPECT_EQ(roundTrip[i].first(Data()), roundTrip[i].second) << "row " << i;
    // The ASSERT ends the test on a wrong size, before element 0 of an empty list would be
    // accessed.
    ASSERT_EQ(Data().MonitorDataList.size(), 1u);
    EXPECT_FALSE(Data().MonitorDataList[0].colour);
    EXPECT_EQ(Data().MonitorDataList[0].rectangles, (std::vector<CDataFromINI::Rect>{{10, 20, 1290, 1044}}));
    ASSERT_EQ(Data().MonitorDimensions.size(), 1u);
    // The member was set to 338.5, so 338 here proves that the value came from the file and was
    // not just left over in memory.
    EXPECT_EQ(Data().MonitorDimensions[0].physicalWidth, 338);
}

TEST_F(MainIniWriterTest, DefaultsAreWrittenAndEmptyOrInvalidValuesAsTheRulesSay)
{
    // Both keys start with valid values, so the test can tell a key that was overwritten with
    // nothing from one that was not touched.
    WriteIni("[GUI]\nfloatingorderrect_0=9,9,99,99\n[ACCESS]\nLastUserID=bob\n");
    CDataFromINI& d = Data();
    // With RememberUserID off, the stored name must be cleared although LastUserID still holds
    // "bob".
    d.RememberUserID = false;
    d.LastUserID = "bob";
    // Hour 24 is outside the day, so the time is written as an empty value.
    d.CleanEveryday = {24, 0};
    d.floatingorderrect = {5, 5, 5, 100};  // zero width: not written
    ASSERT_TRUE(Write());
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // An invalid time or a name not to be remembered empties its key, but an invalid rectangle is
    // skipped. That is why floatingorderrect_0 keeps 9,9,99,99 from the old file, and
    // floatingreportrect_0, which had no old value, stays missing.
    const Case cases[] = {
        {"ACCESS", "LastUserID", ""},
        {"ACCESS", "RememberUserID", "FALSE"},
        {"Cleanup", "CleanEveryday", ""},
        {"Cleanup", "CleanImagesOlderThan", "-1"},
        {"XMLRPC", "Enable", "FALSE"},
        {"XMLRPC", "Port", "3080"},
        {"XMLRPC", "Https", "TRUE"},
        {"GUI", "floatingorderrect_0", "9,9,99,99"},
        {"GUI", "floatingreportrect_0", "(missing)"},
        {"AdministratorSettings", "AllowSetIdleTime", "TRUE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    const auto names = platform::ReadProfileSectionNames(IniPath());
    // No MONITOR section is expected, as the test adds no monitor record.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"GUI", "ACCESS", "OTHER", "PATH", "AdministratorSettings", "Cleanup", "XMLRPC"}));
}

TEST_F(MainIniWriterTest, ADiscStartLeavesTheFileAsItWas)
{
    const std::string before = "[ACCESS]\nRememberUserID=TRUE\n[PATH]\nDrive=" + dir_.str() + "\n";
    WriteIni(before);
    ChangeEveryWrittenMember(Data());
    Data().CDMode = true;
    // In disc mode the call reports success although it writes nothing, so a true result alone
    // doesn't prove that the file changed.
    EXPECT_TRUE(Write());
    EXPECT_EQ(vqtest::ReadFile(IniPath()), before);
    // The same settings are written once the flag is off, which shows that the flag alone held the
    // write back.
    Data().CDMode = false;
    ASSERT_TRUE(Write());
    EXPECT_EQ(Value("ACCESS", "LastUserID"), "alice");
}

TEST_F(MainIniWriterTest, FileWithAnEncipheredCredentialIsWrittenForItsOwnerOnly)
{
    for (const bool withCredential : {false, true}) {
        WriteIni("[CCOW]\nFirstkey=ABCD\n");
        // Sets a known starting mode, so the result doesn't depend on the umask or on the previous
        // pass of the loop.
        chmod(IniPath().c_str(), 0644);
        Data().Firstkey = withCredential ? "ABCD" : "";
        ASSERT_TRUE(Write());
        struct stat info {};
        ASSERT_EQ(stat(IniPath().c_str(), &info), 0);
        // The mask drops the file type bits. With a Firstkey the write must narrow 0644 to 0600;
        // without one the mode must stay as it was.
        EXPECT_EQ(info.st_mode & 0777, withCredential ? 0600u : 0644u);
    }
}

TEST_F(MainIniWriterTest, UnwritableFileMakesTheWriterFailWithoutACrash)
{
    std::filesystem::create_directories(IniPath());  // a folder where the file should be
    CVostViewIni ini;
    EXPECT_FALSE(ini.getINIfile());
    EXPECT_FALSE(ini.setINIValues());
    // Two calls fail but just one message box is requested, so the user isn't told twice.
    EXPECT_EQ(boxes_.Requests().size(), 1u);
}

TEST_F(MainIniWriterTest, AValueThatWouldAddLinesFailsAloneAndTheOtherKeysAreWritten)
{
    WriteIni(SpoolLines());
    // Written as it stands, this text would start a new section in the file. The writer has to
    // refuse the value, and the overall result becomes false.
    Data().LastUserID = "bob\r\n[Injected]\r\nkey=1";
    Data().XMLRPCPort = 9091;
    EXPECT_FALSE(Write());
    const auto names = platform::ReadProfileSectionNames(IniPath());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Injected"), names.end());
    // A refused value doesn't stop the run: the port is still stored, and the refused key is left
    // out altogether, not written empty or in part.
    EXPECT_EQ(Value("XMLRPC", "Port"), "9091");
    EXPECT_EQ(Value("ACCESS", "LastUserID"), "(missing)");
}
