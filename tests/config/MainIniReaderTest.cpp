/*
 * Writes INI lines to a test folder, runs the reader over them and compares the settings it fills,
 * together with a few globals and the log, against expected values. The settings object reached
 * through Data() is shared by successive readings, so its members are checked before the next
 * reading runs. Most tests go through ReadWith, which supplies a spool root. Those about the spool
 * root itself write the INI directly, because the added lines would hide what they check. Command
 * line values and environment variables have to be in place before the reading starts, since they
 * shape its result.
 */
#include "config/DisplayConstants.h"
#include "foundation/Log.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using vqtest::IniText;
using vqtest::Joined;
using vqtest::MemberShow;
using vqtest::Show;

namespace {

// Adds one shortcut to the shared fixture, from which the test folder dir_, the recorded message
// boxes boxes_, ReadFirst and Data come. Tests that need their own [PATH] spool keys must not use
// the shortcut.
class MainIniReaderTest : public vqtest::ConfigTest {
protected:
    // The main INI holds `lines` besides the test's spool root; first reading.
    CDataFromINI& ReadWith(std::vector<std::pair<std::string, std::string>> lines)
    {
        // The spool lines go in first and the test's own lines follow, so a table row can add
        // further [PATH] keys such as Database without losing the spool root.
        auto all = SpoolLines();
        all.insert(all.end(), lines.begin(), lines.end());
        WriteIni(all);
        // Has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns a reference. A failed reading is therefore reported here, but the
        // caller still goes on to check Data().
        EXPECT_TRUE(ReadFirst());
        return Data();
    }
};

// One key, one value (nullopt: no such line) and the member value it must give.
struct KeyCase {
    const char* section;
    const char* key;
    // nullopt and an empty string are different inputs: the first leaves the line out, the second
    // writes "key=" with nothing behind it. Rows for both show whether a key treats them alike, as
    // RequestTimeout does with 120.
    std::optional<std::string> value;
    // Renders one member as text, so that numbers, flags, points, colours and strings fit into one
    // table. Points come out as "1024,768", flags as "true" or "false", and strings with quotes
    // around them.
    MemberShow member;
    std::string expected;
};

}  // namespace

// Each row gets an INI of its own and a new first reading. Rows without a line expect the preset,
// which holds only if nothing from the row before survives.
TEST_F(MainIniReaderTest, KeysFollowTheirKindsAndBounds)
{
    const auto RT = VQ_MEMBER(RequestTimeout);
    const auto DI = VQ_MEMBER(DeleteImagesOlderThan);
    const auto CI = VQ_MEMBER(CleanImagesOlderThan);
    const auto CE = VQ_MEMBER(CleanEveryday);
    const auto IL = VQ_MEMBER(IdleLogoutSeconds);
    // A named copy of std::nullopt that converts to the empty optional in a row and reads better
    // there than the library name.
    const std::nullopt_t missing = std::nullopt;
    // Some results need working out. ThreadsNum "1a" is 59 because each byte counts as its code
    // minus '0': 1 * 10 + (97 - 48). The point "0x10,010" is 16,8, as the C prefixes for
    // hexadecimal and octal apply. In a colour 256 wraps to 0, keeping the low byte. A value of
    // exactly "_ERROR_" acts like a missing key, while "_error_" is ordinary text.
    // AllowScanForNewFiles goes the other way round from resize: "no" leaves it true and "False"
    // turns it off.
    const KeyCase cases[] = {
        // number with a lower bound of 1 and a preset of 120
        {"OTHER", "RequestTimeout", "0", RT, "1"},
        {"OTHER", "RequestTimeout", "-5", RT, "1"},
        {"OTHER", "RequestTimeout", "1", RT, "1"},
        {"OTHER", "RequestTimeout", "2", RT, "2"},
        {"OTHER", "RequestTimeout", "abc", RT, "120"},
        {"OTHER", "RequestTimeout", missing, RT, "120"},
        {"OTHER", "RequestTimeout", "", RT, "120"},
        {"OTHER", "RequestTimeout", "_ERROR_", RT, "120"},
        {"OTHER", "UserTimeout", missing, VQ_MEMBER(UserTimeout), "30"},
        // the stall rule: bytes a second (0 switches it off) over a window of at least 1 s
        {"OTHER", "MinimumTransferRate", missing, VQ_MEMBER(MinimumTransferRate), "1024"},
        {"OTHER", "MinimumTransferRate", "0", VQ_MEMBER(MinimumTransferRate), "0"},
        {"OTHER", "MinimumTransferRate", "-1", VQ_MEMBER(MinimumTransferRate), "0"},
        {"OTHER", "MinimumTransferRateWindow", missing, VQ_MEMBER(MinimumTransferRateWindow), "30"},
        {"OTHER", "MinimumTransferRateWindow", "0", VQ_MEMBER(MinimumTransferRateWindow), "1"},
        {"OTHER", "MinimumTransferRateWindow", "6", VQ_MEMBER(MinimumTransferRateWindow), "6"},
        {"OTHER", "UserTimeout", "0", VQ_MEMBER(UserTimeout), "1"},
        {"OTHER", "UserTimeout", "45", VQ_MEMBER(UserTimeout), "45"},
        // numbers without bounds
        {"OTHER", "ShowNetworkErrorTimeout", "-5", VQ_MEMBER(ShowNetworkErrorTimeout), "-5"},
        {"OTHER", "ShowNetworkErrorTimeout", "abc", VQ_MEMBER(ShowNetworkErrorTimeout), "120"},
        {"OTHER", "ShowGeneralErrorTimeout", "0", VQ_MEMBER(ShowGeneralErrorTimeout), "0"},
        {"OTHER", "AutoCompleteStudyTimeout", "x", VQ_MEMBER(AutoCompleteStudyTimeout), "10"},
        {"OTHER", "AutoCompleteStudyTimeout", "-3", VQ_MEMBER(AutoCompleteStudyTimeout), "-3"},
        {"OTHER", "IdleLogoutSeconds", missing, IL, "1800"},
        {"OTHER", "IdleLogoutSeconds", "abc", IL, "1800"},
        {"OTHER", "IdleLogoutSeconds", "0", IL, "0"},
        {"OTHER", "IdleLogoutSeconds", "-10", IL, "-10"},
        // number bounded to 0..30000, 0 on every reading first
        {"PATH", "DeleteImagesOlderThan", "45000", DI, "30000"},
        {"PATH", "DeleteImagesOlderThan", "30000", DI, "30000"},
        {"PATH", "DeleteImagesOlderThan", "29999", DI, "29999"},
        {"PATH", "DeleteImagesOlderThan", "0", DI, "0"},
        {"PATH", "DeleteImagesOlderThan", "-5", DI, "0"},
        {"PATH", "DeleteImagesOlderThan", "days", DI, "0"},
        {"PATH", "DeleteImagesOlderThan", missing, DI, "0"},
        // number bounded to -1..30000, -1 when it does not scan
        {"Cleanup", "CleanImagesOlderThan", "0", CI, "0"},
        {"Cleanup", "CleanImagesOlderThan", "-1", CI, "-1"},
        {"Cleanup", "CleanImagesOlderThan", "-7", CI, "-1"},
        {"Cleanup", "CleanImagesOlderThan", "abc", CI, "-1"},
        {"Cleanup", "CleanImagesOlderThan", "30001", CI, "30000"},
        {"Cleanup", "CleanImagesOlderThan", missing, CI, "-1"},
        // time of day
        {"Cleanup", "CleanEveryday", "0730", CE, "7,30"},
        {"Cleanup", "CleanEveryday", "07 30", CE, "7,30"},
        {"Cleanup", "CleanEveryday", "2359", CE, "23,59"},
        {"Cleanup", "CleanEveryday", "2400", CE, "-1,-1"},
        {"Cleanup", "CleanEveryday", "0060", CE, "-1,-1"},
        {"Cleanup", "CleanEveryday", "730", CE, "-1,-1"},
        {"Cleanup", "CleanEveryday", "7:30", CE, "-1,-1"},
        {"Cleanup", "CleanDay_6", "0005", VQ_MEMBER(CleanDay[6]), "0,5"},
        // digits: every byte counts
        {"DOWNLOADING", "ThreadsNum", "12", VQ_MEMBER(ThreadsNum), "12"},
        {"DOWNLOADING", "ThreadsNum", "1a", VQ_MEMBER(ThreadsNum), "59"},
        {"XMLRPC", "Port", "8080", VQ_MEMBER(XMLRPCPort), "8080"},
        {"MEMORY", "MemoryUsagePercent", "0", VQ_MEMBER(MemoryUsagePercent), "80"},
        {"MEMORY", "MemoryUsagePercent", "50", VQ_MEMBER(MemoryUsagePercent), "50"},
        // integer: leading digits, 0 without; the patient ID rank is 1 when no rank is set
        {"CCOW", "PatientSSNSearchOrder", "2", VQ_MEMBER(PatientIDSearchOrder), "0"},
        {"CCOW", "PatientSSNSearchOrder", "12abc", VQ_MEMBER(PatientSSNSearchOrder), "12"},
        {"CCOW", "PatientSSNSearchOrder", "abc", VQ_MEMBER(PatientIDSearchOrder), "1"},
        {"CCOW", "PatientIDSearchOrder", missing, VQ_MEMBER(PatientIDSearchOrder), "1"},
        // flags: "TRUE" anywhere in any letter case
        {"GUI", "resize", "FALSE", VQ_MEMBER(resize), "false"},
        {"GUI", "resize", "no", VQ_MEMBER(resize), "false"},
        {"GUI", "resize", "isTrue", VQ_MEMBER(resize), "true"},
        {"GUI", "resize", "_error_", VQ_MEMBER(resize), "false"},
        {"GUI", "resize", "_ERROR_", VQ_MEMBER(resize), "true"},
        {"GUI", "resize", "", VQ_MEMBER(resize), "true"},
        {"GUI", "EnableBalloonTips", "FALSE", VQ_MEMBER(EnableBalloonTips), "false"},
        {"GUI", "EnableBalloonTips", missing, VQ_MEMBER(EnableBalloonTips), "true"},
        {"AdministratorSettings", "AllowSetIdleTime", "no", VQ_MEMBER(AllowSetIdleTime), "false"},
        {"DATABASE", "AllowScanForNewFiles", "no", VQ_MEMBER(AllowScanForNewFiles), "true"},
        {"DATABASE", "AllowScanForNewFiles", "False", VQ_MEMBER(AllowScanForNewFiles), "false"},
        // words
        {"COMPRESSION", "Default", "Lossless", VQ_MEMBER(CompressionDefault), "3"},
        {"COMPRESSION", "Default", "DICOM", VQ_MEMBER(CompressionDefault), "4"},
        {"COMPRESSION", "Default", "high", VQ_MEMBER(CompressionDefault), "2"},
        {"COMPRESSION", "Default", "FAST", VQ_MEMBER(CompressionDefault), "0"},
        {"COMPRESSION", "Default", "best", VQ_MEMBER(CompressionDefault), "1"},
        // point, rectangle, colour, real
        {"GUI", "minsize", "800", VQ_MEMBER(minsize), "0,0"},
        {"GUI", "minsize", "1024,768", VQ_MEMBER(minsize), "1024,768"},
        {"GUI", "minsize", "0x10,010", VQ_MEMBER(minsize), "16,8"},
        {"GUI", "minsize", missing, VQ_MEMBER(minsize), "800,600"},
        {"GUI", "floatingorderrect_0", "1,2,3", VQ_MEMBER(floatingorderrect), "0,0,0,0"},
        {"GUI", "floatingorderrect_0", "1,2,300,400", VQ_MEMBER(floatingorderrect), "1,2,300,400"},
        {"GUI", "patientListReadColor", "255,0", VQ_MEMBER(patientListReadColor), "0,0,0"},
        {"GUI", "patientListReadColor", "256,1,0x10", VQ_MEMBER(patientListReadColor), "0,1,16"},
        {"GUI", "patientListReadColor", missing, VQ_MEMBER(patientListReadColor), "214,204,193"},
        {"CINE", "CineDefaultFrameRate", "12.5", VQ_MEMBER(CineDefaultFrameRate), "12.5"},
        {"CINE", "CineDefaultFrameRate", "fast", VQ_MEMBER(CineDefaultFrameRate), "0"},
        {"CINE", "CineDefaultFrameRate", missing, VQ_MEMBER(CineDefaultFrameRate), "25"},
        // texts
        {"PATH", "Database", missing, VQ_MEMBER(Database), "\"vostquil.dat\""},
        {"PATH", "Database", "", VQ_MEMBER(Database), "\"vostquil.dat\""},
        {"PATH", "Database", "cache.db", VQ_MEMBER(Database), "\"cache.db\""},
        {"CCOW", "UserID", "ctx.user", VQ_MEMBER(CCOWUserID), "\"ctx.user\""},
        {"SEARCH", "InitialQuery", missing, VQ_MEMBER(InitialQuery), "\"\r\n\""},
        {"SEARCH", "InitialQuery", "PatientID=123&Modality=CT", VQ_MEMBER(InitialQuery),
         "\"PatientID=123\r\nModality=CT\r\n\""},
    };
    for (const KeyCase& c : cases) {
        std::vector<std::pair<std::string, std::string>> lines;
        // For a missing value the INI holds just the spool lines, so the member must show its
        // preset.
        if (c.value)
            lines.push_back({c.section, std::string(c.key) + "=" + *c.value});
        ReadWith(lines);
        // A mismatch does not stop the loop, so one run reports all failing rows. The message
        // carries section, key and value because the comparison alone shows only two texts.
        EXPECT_EQ(c.member(Data()), c.expected)
            << "[" << c.section << "] " << c.key << "=" << c.value.value_or("(missing)");
    }
}

// LastUserID=bob is in the INI both times and only the flag differs. As the FALSE case runs
// second, it also shows that the name from the earlier reading does not linger.
TEST_F(MainIniReaderTest, RememberUserIDDecidesWhetherTheLastUserIsRead)
{
    struct Case {
        const char* remember;
        const char* expected;
    };
    for (const Case& c : {Case{"TRUE", "bob"}, Case{"FALSE", ""}}) {
        ReadWith({{"ACCESS", std::string("RememberUserID=") + c.remember}, {"ACCESS", "LastUserID=bob"}});
        EXPECT_EQ(Data().LastUserID.get(), c.expected) << c.remember;
    }
}

// Reads many sections from a single INI, which shows that they do not disturb one another,
// something the one-key rows cannot show. When a setting is added, its line goes in the first
// table and its rendered value in the second.
TEST_F(MainIniReaderTest, FixtureCoveringEverySectionFillsTheSettings)
{
    ReadWith({
        {"GUI", "resize=FALSE"},
        {"GUI", "minsize=1024,700"},
        {"GUI", "studybackgroundcolor=1,2,3"},
        {"GUI", "statusIconReadColor_8bit=4,5,6"},
        {"GUI", "limitstudyview=50"},
        {"GUI", "LinePerStudyPatientList=FALSE"},
        {"GUI", "floatingreport=TRUE"},
        {"GUI", "floatingreportrect_0=10,20,300,400"},
        {"GUI", "floatingorder=TRUE"},
        {"GUI", "AutoShowMammoReports=TRUE"},
        {"GUI", "UseAllMonitors=TRUE"},
        {"GUI", "AutodetectMonitorSize=FALSE"},
        {"DOWNLOADING", "ThreadsNum=3"},
        {"DOWNLOADING", "AutoCopyForOfflineServer=FALSE"},
        {"PATH", "ImageDirectory=Images"},
        {"PATH", "UsersActivityLogPath=Logs"},
        {"PATH", "UsersActivityLogBackupPath=Logs/Old"},
        {"PATH", "UsersProfilesPath=Users"},
        {"PATH", "UsersProfilesBackupPath=Users/Old"},
        {"PATH", "ConfigPath=Conf"},
        {"PATH", "TempPath=Tmp"},
        {"PATH", "ImageNotificationPath=Notify"},
        {"PATH", "DeleteOnExit=TRUE"},
        {"PATH", "DeleteImagesOlderThan=14"},
        {"PATH", "Database=cache.db"},
        {"PATH", "MakeShortcut=2"},
        {"SEARCH", "SkipInitialQuery=FALSE"},
        {"COMPRESSION", "Default=high"},
        {"LOG", "LogFileLevel=Trace"},
        {"LOG", "LogFileBufferSize=4096"},
        {"LOG", "LogPrintCodeLoc=TRUE"},
        {"ExportToCD", "VostQuilCommand=start viewer"},
        {"ExportToCD", "VostQuilBinaries=/opt/vq"},
        {"ExportToCD", "DICOMRootDirectory=discspool"},
        {"IMAGE", "gAllscreens_borderwidth=7"},
        {"IMAGE", "gAScreen_bordercolor=1,2,3"},
        {"IMAGE", "gAscreen_bordercolor_8bit=4,5,6"},
        {"IMAGE", "gAWindow_titleheightfraction=0.25"},
        {"IMAGE", "gAImagearea_dicomoverlaycolor=9,9,9"},
        {"INTERPOLATION", "useHardwareInterpolation=FALSE"},
        {"DATABASE", "refresh=TRUE"},
        {"DATABASE", "LoadAllStudies=TRUE"},
        {"DATABASE", "DeleteOldImages=9"},
        {"MULTIFRAME", "SplitSeries=FALSE"},
        {"CCOW", "UseCCOW=TRUE"},
        {"CCOW", "UseUserContext=TRUE"},
        {"CCOW", "ExitOnUserChange=TRUE"},
        {"CCOW", "PatientIDkey=pid"},
        {"CCOW", "PatientDFNkey=dfn"},
        {"CCOW", "PatientDFNSearchOrder=2"},
        {"CCOW", "PatientICNkey=icn"},
        {"CCOW", "PatientSSNkey=ssn"},
        {"CCOW", "PatientNamekey=name"},
        {"CCOW", "PatientICNorDFNSearchOrder=3"},
        {"CCOW", "DFNasSSN=FALSE"},
        {"CCOW", "LoginNamekey=ln"},
        {"CCOW", "LoginSitekey=ls"},
        {"CCOW", "LoginTokenkey=lt"},
        {"CCOW", "Firstkey=ABCDEF"},
        {"CCOW", "PatientIDisSSN=TRUE"},
        {"OTHER", "NoPasswordChange=TRUE"},
        {"OTHER", "AutoCreateLogins=FALSE"},
        {"OTHER", "IdleLogoutSeconds=600"},
        {"ACCESS", "PasswordExpirationTime=90"},
        {"ACCESS", "RememberUserID=TRUE"},
        {"ACCESS", "LastUserID=alice"},
        {"CINE", "CineDefaultFrameRate=30"},
        {"MEMORY", "MemoryUsagePercent=60"},
        {"Harnwickmore", "HarnwickmorePath=/opt/storage"},
        {"AdministratorSettings", "AllowEditServerList=FALSE"},
        {"AdministratorSettings", "AllowRememberUserID=FALSE"},
        {"Feedback", "MailServer=smtp.local"},
        {"Feedback", "MailPort=25"},
        {"Feedback", "EmailTo=help@local"},
        {"CheckForUpdates", "GetURLFromServer=FALSE"},
        {"CheckForUpdates", "GetURLFromIni=TRUE"},
        {"CheckForUpdates", "URLForUpdates=http://updates.local/"},
        {"WebLaunch", "NotCloseBrowser=TRUE"},
        {"Cleanup", "CleanImagesOlderThan=60"},
        {"Cleanup", "CleanDay_0=0130"},
        {"XMLRPC", "Enable=TRUE"},
        {"XMLRPC", "Https=FALSE"},
        // the list sections, each read by its own reader from the same run
        {"SEARCH", "search1=PatientID=1"},
        {"SEARCH", "BodyPart=HEAD"},
        {"MiddleClickCTValue", "Range_0_PixVal=1,2"},
        {"MiddleClickCTValue", "Range_0_WindowLevel=3,4"},
        {"StudyStatusList", "Status_1_Value=READ"},
        {"ReportSnip", "SnipKeyword_1=IMPRESSION"},
        {"IgnoreRecommendedWL", "Set_1=Modality=CR"},
        {"HOLD", "Reason_1=Priors"},
        {"URGENT", "Reason_1=Call"},
        {"DISCORDANCE", "Diagnosis_1=Benign"},
        {"HELP", "Item_caption_1=Manual"},
        {"HELP", "Item_pdf_1=manual.pdf"},
        {"MONITOR_0", "Color=FALSE"},
        {"CustomAction", "ButtonName_0=Run"},
        {"CustomAction", "CommandLine_0=run.sh"},
        {"QCEditAttrs", "A1=KEY PatientID"},
        {"AdditionalSeriesInfo", "0008:0060=Modality"},
    });
    const CDataFromINI& d = Data();
    // Mostly the values written above, mixed with a few results of absent keys: ExitOnClose,
    // AllowCreateOfflineUsers and XMLRPCPort have no line and must show their presets.
    // PatientIDSearchOrder is 0 rather than 1 because other search ranks are set. CleanDay prints
    // seven days: "0130" gives 1,30 for day 0, and the six days without a line stay at -1,-1.
    const std::pair<MemberShow, std::string> expected[] = {
        {VQ_MEMBER(resize), "false"},
        {VQ_MEMBER(minsize), "1024,700"},
        {VQ_MEMBER(ExitOnClose), "true"},
        {VQ_MEMBER(studybackgroundcolor), "1,2,3"},
        {VQ_MEMBER(statusIconReadColor_8bit), "4,5,6"},
        {VQ_MEMBER(limitstudyview), "50"},
        {VQ_MEMBER(LinePerStudyPatientList), "false"},
        {VQ_MEMBER(floatingreport), "true"},
        {VQ_MEMBER(floatingreportrect), "10,20,300,400"},
        {VQ_MEMBER(floatingorder), "true"},
        {VQ_MEMBER(AutoShowMammoReports), "true"},
        {VQ_MEMBER(UseAllMonitors), "true"},
        {VQ_MEMBER(AutodetectMonitorSize), "false"},
        {VQ_MEMBER(ThreadsNum), "3"},
        {VQ_MEMBER(AutoCopyForOfflineServer), "false"},
        {VQ_MEMBER(ImageDirectory), "\"Images\""},
        {VQ_MEMBER(UsersActivityLogPath), "\"Logs\""},
        {VQ_MEMBER(UsersActivityLogBackupPath), "\"Logs/Old\""},
        {VQ_MEMBER(UsersProfilesPath), "\"Users\""},
        {VQ_MEMBER(UsersProfilesBackupPath), "\"Users/Old\""},
        {VQ_MEMBER(ConfigPath), "\"Conf\""},
        {VQ_MEMBER(TempPath), "\"Tmp\""},
        {VQ_MEMBER(ImageNotificationPath), "\"Notify\""},
        {VQ_MEMBER(DeleteOnExit), "true"},
        {VQ_MEMBER(DeleteImagesOlderThan), "14"},
        {VQ_MEMBER(Database), "\"cache.db\""},
        {VQ_MEMBER(MakeShortcut), "2"},
        {VQ_MEMBER(SkipInitialQuery), "false"},
        {VQ_MEMBER(CompressionDefault), "2"},
        {VQ_MEMBER(VostQuilCommand), "\"start viewer\""},
        {VQ_MEMBER(VostQuilBinaries), "\"/opt/vq\""},
        {VQ_MEMBER(DICOMRootDirectory), "\"discspool\""},
        {VQ_MEMBER(useHardwareInterpolation), "false"},
        {VQ_MEMBER(refresh), "true"},
        {VQ_MEMBER(LoadAllStudies), "true"},
        {VQ_MEMBER(DeleteOldImages), "9"},
        {VQ_MEMBER(SplitSeries), "false"},
        {VQ_MEMBER(UseCCOW), "true"},
        {VQ_MEMBER(UseUserContext), "true"},
        {VQ_MEMBER(ExitOnUserChange), "true"},
        {VQ_MEMBER(PatientIDkey), "\"pid\""},
        {VQ_MEMBER(PatientDFNkey), "\"dfn\""},
        {VQ_MEMBER(PatientDFNSearchOrder), "2"},
        {VQ_MEMBER(PatientIDSearchOrder), "0"},
        {VQ_MEMBER(PatientICNkey), "\"icn\""},
        {VQ_MEMBER(PatientSSNkey), "\"ssn\""},
        {VQ_MEMBER(PatientNamekey), "\"name\""},
        {VQ_MEMBER(PatientICNorDFNSearchOrder), "3"},
        {VQ_MEMBER(DFNasSSN), "false"},
        {VQ_MEMBER(LoginNamekey), "\"ln\""},
        {VQ_MEMBER(LoginSitekey), "\"ls\""},
        {VQ_MEMBER(LoginTokenkey), "\"lt\""},
        {VQ_MEMBER(Firstkey), "\"ABCDEF\""},
        {VQ_MEMBER(PatientIDisSSN), "true"},
        {VQ_MEMBER(NoPasswordChange), "true"},
        {VQ_MEMBER(AutoCreateLogins), "false"},
        {VQ_MEMBER(IdleLogoutSeconds), "600"},
        {VQ_MEMBER(PasswordExpirationTime), "90"},
        {VQ_MEMBER(RememberUserID), "true"},
        {VQ_MEMBER(LastUserID), "\"alice\""},
        {VQ_MEMBER(CineDefaultFrameRate), "30"},
        {VQ_MEMBER(MemoryUsagePercent), "60"},
        {VQ_MEMBER(HarnwickmorePath), "\"/opt/storage\""},
        {VQ_MEMBER(AllowEditServerList), "false"},
        {VQ_MEMBER(AllowCreateOfflineUsers), "true"},
        {VQ_MEMBER(AllowRememberUserID), "false"},
        {VQ_MEMBER(MailServer), "\"smtp.local\""},
        {VQ_MEMBER(MailPort), "25"},
        {VQ_MEMBER(EmailTo), "\"help@local\""},
        {VQ_MEMBER(GetURLFromServer), "false"},
        {VQ_MEMBER(GetURLFromIni), "true"},
        {VQ_MEMBER(URLForUpdates), "\"http://updates.local/\""},
        {VQ_MEMBER(NotCloseBrowser), "true"},
        {VQ_MEMBER(CleanImagesOlderThan), "60"},
        {VQ_MEMBER(CleanDay), "1,30|-1,-1|-1,-1|-1,-1|-1,-1|-1,-1|-1,-1"},
        {VQ_MEMBER(XMLRPCEnable), "true"},
        {VQ_MEMBER(XMLRPCPort), "3080"},
        {VQ_MEMBER(XMLRPCHttps), "false"},
    };
    // The row index is the only way to find a failing entry, since a MemberShow does not carry the
    // member's name.
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i].first(d), expected[i].second) << "row " << i;
    // Only sizes are compared, as proof that each list's reader ran; several contents have tests
    // of their own below. One line can fill two lists: BodyPart=HEAD gives an entry in BodyParts
    // and one in BodyPartValues, and a Color key alone is enough for a monitor to get its
    // dimensions entry.
    const std::pair<std::size_t, std::size_t> listSizes[] = {
        {d.SearchQueries.size(), 1},
        {d.BodyParts.size(), 1},
        {d.BodyPartValues.size(), 1},
        {d.CTValueRanges.size(), 1},
        {d.StudyStatuses.size(), 1},
        {d.ReportSnipKeywords.size(), 1},
        {d.IgnoreRecommendedWLRules.size(), 1},
        {d.HoldReasons.size(), 1},
        {d.UrgentReasons.size(), 1},
        {d.DiscordanceDiagnoses.size(), 1},
        {d.HelpItems.size(), 1},
        {d.MonitorDataList.size(), 1},
        {d.MonitorDimensions.size(), 1},
        {d.CustomActionNames.size(), 1},
        {d.QCEditAttributes.size(), 1},
        {d.AdditionalInfoItems.size(), 1},
    };
    for (std::size_t i = 0; i < std::size(listSizes); ++i)
        EXPECT_EQ(listSizes[i].first, listSizes[i].second) << "list " << i;

    // Values that go to the display, the shell and the log.
    EXPECT_EQ(gAllscreens_borderwidth, 7);
    EXPECT_EQ(gAscreen_bordercolor, RGBColour(1, 2, 3));  // keys match without regard to case
    EXPECT_EQ(gAscreen_bordercolor_8bit, RGBColour(4, 5, 6));
    EXPECT_DOUBLE_EQ(gAWindow_titleheightfraction, 0.25);
    EXPECT_EQ(gAImagearea_dicomoverlaycolor, RGBColour(9, 9, 9));
    // No line sets this key, so 6 is the preset and shows that the neighbouring [IMAGE] keys did
    // not spill over.
    EXPECT_EQ(gAViewer_borderwidth, 6);
    EXPECT_EQ(gUseHardwareInterpolation, 0);
    // The idle time is held twice, in the settings member checked above and in this global; both
    // must show the 600 from [OTHER].
    EXPECT_EQ(gIdleLogoutSeconds, 600);
    // The reading passes the [LOG] keys on to the process-wide log. Level, buffer size and code
    // location come from the INI, with "Trace" accepted in mixed case, while flush delay and
    // thread ID have no line and stay at their defaults.
    CLog* log = CLog::GetInstance();
    EXPECT_EQ(log->GetLevel(), LOG_TRACE);
    EXPECT_EQ(log->GetBufferSize(), 4096u);
    EXPECT_EQ(log->GetFlushDelay(), CLog::kDefaultFlushDelay);
    EXPECT_FALSE(log->GetPrintThreadID());
    EXPECT_TRUE(log->GetPrintCodeLoc());
    // The log outlives the test, so it is dropped here to keep trace level and buffer size away
    // from later tests. The pointer above must not be used after this.
    CLog::DestroyInstance();
    EXPECT_TRUE(boxes_.Requests().empty());
    // The display globals also outlive the fixture; without this a later test would start with a
    // border width of 7 and the colours set here. The checks above are all EXPECTs, so a mismatch
    // does not skip this clean-up.
    ResetDisplayConstants();
}

// Follows the two-stage start: the main INI names the spool root, then the INI in that root's
// Config folder is read on top of fresh presets. Drive, RootDirectory and UseUNC must survive from
// the first stage even though the second file names others; the remaining settings must not.
TEST_F(MainIniReaderTest, SecondReadingStartsFromDefaultsAndKeepsTheSpoolRoot)
{
    const std::string spool = (dir_ / "spool").string();
    // Written without ReadWith because the test needs its own spool root. The other keys are there
    // to be forgotten: 50 for RequestTimeout and FALSE for resize both differ from the presets, so
    // a leftover would show.
    WriteIni({{"PATH", "Drive=" + dir_.str()},
              {"PATH", "RootDirectory=spool"},
              {"PATH", "UseUNC=TRUE"},
              {"OTHER", "RequestTimeout=50"},
              {"SEARCH", "InitialQuery=PatientID=1"},
              {"GUI", "resize=FALSE"}});
    std::filesystem::create_directories(dir_ / "spool" / "Config");
    // The three spool keys contradict the main INI on purpose and have to lose. UserTimeout=40
    // proves that this file was read at all, and RequestTimeout is left out so that its preset can
    // come back.
    vqtest::WriteFile(dir_ / "spool" / "Config" / "VostQuil.ini", IniText({{"PATH", "Drive=/elsewhere"},
                                                                           {"PATH", "RootDirectory=other"},
                                                                           {"PATH", "UseUNC=FALSE"},
                                                                           {"OTHER", "UserTimeout=40"}}));
    vqtest::ScopedEnv home("HOME", std::nullopt);  // no fallback may run on the second reading
    CommandLineValues values;
    values.patientID = "77";
    values.requestVerb = "POST";
    values.rootDirectory.clear();  // as a web start leaves it: the INI's root stays
    // Has to come before the first reading, which already applies these values: PatientID=1 from
    // the INI gives way to the 77 given here.
    SetParsedCommandLineValues(values);

    ASSERT_TRUE(ReadFirst());
    EXPECT_EQ(Data().RequestTimeout, 50);
    EXPECT_EQ(Data().InitialQuery.get(), "PatientIDLike=77\r\n");  // the command line wins
    EXPECT_FALSE(Data().resize);

    // Clears what the first reading filled in. From here on the INI folder is the spool root's
    // Config folder, which is where the next reading finds its file.
    ResetDataFromINI();
    EXPECT_EQ(gIniFolder.get(), spool + "/Config");
    CVostViewIni ini;
    // The argument false marks this as a later reading, the one that must leave the spool root
    // alone.
    ASSERT_TRUE(ini.getINIValues(false));
    EXPECT_EQ(Data().Drive.get(), dir_.str());
    EXPECT_EQ(Data().RootDirectory.get(), "spool");
    EXPECT_TRUE(Data().UseUNC);
    // Neither the 50 of the main INI nor any value in the second file applies, so the preset of
    // 120 is back. The same holds for resize below, which returns to true.
    EXPECT_EQ(Data().RequestTimeout, 120);
    EXPECT_EQ(Data().UserTimeout, 40);
    EXPECT_EQ(Data().InitialQuery.get(), "PatientIDLike=77\r\n");  // the command line holds at both readings
    EXPECT_EQ(Data().RequestVerb.get(), "POST");
    EXPECT_TRUE(Data().resize);
    EXPECT_TRUE(boxes_.Requests().empty());
}

// The two halves of the spool root fall back separately: a missing Drive becomes the drive root
// and a missing RootDirectory becomes "spoolquil". With only Drive=/data the result is
// /data/spoolquil, with only RootDirectory=vqspool it is the drive root plus /vqspool. The HOME
// variable makes no difference to the result.
TEST_F(MainIniReaderTest, WithoutSpoolKeysTheSpoolRootIsTheDriveRootsSpoolquil)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> lines;
        bool haveHome;
        std::string spoolRoot;
    };
    const Case cases[] = {
        {"no [PATH]", {{"GUI", "resize=TRUE"}}, true, DriveRoot() + "/spoolquil"},
        {"no home folder", {{"GUI", "resize=TRUE"}}, false, DriveRoot() + "/spoolquil"},
        {"root without drive",
         {{"PATH", "RootDirectory=vqspool"}, {"PATH", "UseUNC=FALSE"}},
         true,
         DriveRoot() + "/vqspool"},
        {"drive without root", {{"PATH", "Drive=/data"}}, true, "/data/spoolquil"},
    };
    for (const Case& c : cases) {
        // boxes_ keeps collecting over the whole loop, so the count taken here limits the check
        // below to the boxes of this case.
        const std::size_t before = boxes_.Requests().size();
        // Declared inside the loop so that HOME is set or removed for one case only. It must stand
        // before ReadFirst, which runs under it.
        vqtest::ScopedEnv env("HOME", c.haveHome ? std::optional<std::string>(Home()) : std::nullopt);
        // ReadWith would add the fixture's spool lines, the very keys whose absence is tested
        // here.
        WriteIni(c.lines);
        ASSERT_TRUE(ReadFirst()) << c.what;
        EXPECT_EQ(Data().GetSpoolRootPath(), c.spoolRoot) << c.what;
        EXPECT_FALSE(Data().UseUNC) << c.what;
        EXPECT_TRUE(BoxesSince(before).empty()) << c.what;
    }
}

// A name between percent signs is replaced by the variable's value: %VQTEST_SHARE%/vq becomes
// /srv/nas/vq. A name that is not set stays in the path as written, so VQTEST_NOPE must not exist
// in the environment of the test run.
TEST_F(MainIniReaderTest, SharedDriveIsExpandedFromTheEnvironmentOnTheFirstReading)
{
    vqtest::ScopedEnv share("VQTEST_SHARE", "/srv/nas");
    struct Case {
        const char* drive;
        const char* expected;
    };
    for (const Case& c : {Case{"%VQTEST_SHARE%/vq", "/srv/nas/vq"}, Case{"%VQTEST_NOPE%/vq", "%VQTEST_NOPE%/vq"}}) {
        WriteIni({{"PATH", std::string("Drive=") + c.drive}, {"PATH", "RootDirectory=spool"}, {"PATH", "UseUNC=TRUE"}});
        ASSERT_TRUE(ReadFirst());
        EXPECT_EQ(Data().Drive.get(), c.expected);
    }
}

// Covers how a comma list is cut and ordered, then how the values behind a modality and the
// numbered searches are built.
TEST_F(MainIniReaderTest, SearchListsAreSortedWithAllFirstAndEndAtTheFirstEmptyToken)
{
    struct Case {
        const char* line;
        MemberShow list;
        std::string expected;
    };
    // These join a list with "|" so that order and duplicates show up in a single text comparison.
    const auto BP = [](const CDataFromINI& d) { return Joined(d.BodyParts); };
    const auto MO = [](const CDataFromINI& d) { return Joined(d.Modalities); };
    // ALL is moved to the front, not just sorted: plain order would give ABDOMEN, ALL, CHEST. The
    // rest sorts by byte value, so "B" comes before "a", and duplicates stay. An empty token ends
    // the list: "CHEST,,HEAD" keeps only CHEST, and ",CT" gives an empty list.
    const Case cases[] = {
        {"BodyPart=CHEST,ALL,ABDOMEN", BP, "ALL|ABDOMEN|CHEST"},
        {"BodyPart=CHEST,,HEAD", BP, "CHEST"},
        {"BodyPart=b,a,B,a", BP, "B|a|a|b"},
        {"BodyPart=LEG,", BP, "LEG"},
        {"Modality=,CT", MO, ""},
        {"StudiesOriginTitle=West,ALL,East", [](const CDataFromINI& d) { return Joined(d.StudiesOriginTitle); },
         "ALL|East|West"},
        {"SearchForGroup=Zed,Alpha", [](const CDataFromINI& d) { return Joined(d.SearchForGroup); }, "Alpha|Zed"},
    };
    for (const Case& c : cases) {
        ReadWith({{"SEARCH", c.line}});
        EXPECT_EQ(c.list(Data()), c.expected) << c.line;
    }

    // A key named like a modality lists the values it stands for. CT has such a key and MR does
    // not. The searches skip number 3, so search4 must stay unread.
    ReadWith({{"SEARCH", "Modality=MR,CT"},
              {"SEARCH", "CT=CT,CTA"},
              {"SEARCH", "search1=PatientID=1@x&Modality=CT"},
              {"SEARCH", "search2=StudyDate=today"},
              {"SEARCH", "search4=never"}});
    EXPECT_EQ(Joined(Data().Modalities), "CT|MR");
    // An ASSERT, because the next lines index the list. Its entries follow the sorted names, not
    // the INI order: index 0 is CT with CT and CTA, index 1 is MR, which stands for itself for
    // want of a key.
    ASSERT_EQ(Data().ModalityValues.size(), 2u);
    EXPECT_EQ(Joined(Data().ModalityValues[0]), "CT|CTA");
    EXPECT_EQ(Joined(Data().ModalityValues[1]), "MR");
    EXPECT_TRUE(Data().BodyPartValues.empty());
    // In a search text "&" becomes a line break, "@" becomes a tab, and a closing line break is
    // added, so the single term StudyDate=today also ends in one.
    EXPECT_EQ(Data().SearchQueries, (TextList{"PatientID=1\tx\r\nModality=CT\r\n", "StudyDate=today\r\n"}));
}

// Numbering starts at 1 and a gap ends the family: with Reason_3 absent, Reason_4 is not read.
// HOLD and URGENT both use the key Reason_1 and are kept apart by their section alone.
TEST_F(MainIniReaderTest, NumberedFamiliesAreReadUpToTheFirstMissingNumber)
{
    ReadWith({{"HOLD", "Reason_1=Waiting"},
              {"HOLD", "Reason_2=Priors"},
              {"HOLD", "Reason_4=Never"},
              {"URGENT", "Reason_1=Call"},
              {"DISCORDANCE", "Diagnosis_1=Benign"},
              {"DISCORDANCE", "Diagnosis_2=Other"},
              {"ReportSnip", "SnipKeyword_1=IMPRESSION"},
              {"ReportSnip", "SnipKeyword_3=FINDINGS"}});
    EXPECT_EQ(Joined(Data().HoldReasons), "Waiting|Priors");
    EXPECT_EQ(Joined(Data().UrgentReasons), "Call");
    EXPECT_EQ(Joined(Data().DiscordanceDiagnoses), "Benign|Other");
    EXPECT_EQ(Joined(Data().ReportSnipKeywords), "IMPRESSION");
}

TEST_F(MainIniReaderTest, MiddleClickRangesNeedBothKeysAndReplaceTheBuiltInOnes)
{
    using Range = CDataFromINI::CCTValue;
    struct Case {
        std::vector<std::pair<std::string, std::string>> lines;
        std::vector<Range> expected;
    };
    // Taken from a newly constructed object, so the test does not repeat the built-in numbers and
    // keeps working when they change.
    const std::vector<Range> builtIn = CDataFromINI().CTValueRanges;
    // A range is the two PixVal numbers followed by the two WindowLevel numbers, as in
    // -100,100,400,40. A pair that does not parse, "abc" or a lone "20", is skipped and the next
    // number is still tried. A missing number ends the reading, so range 2 is ignored when range 1
    // is absent. If no complete range is found, the built-in ones stay; otherwise they are
    // replaced, not extended.
    const Case cases[] = {
        {{}, builtIn},
        {{{"MiddleClickCTValue", "Range_0_PixVal=abc"},
          {"MiddleClickCTValue", "Range_0_WindowLevel=1,2"},
          {"MiddleClickCTValue", "Range_1_PixVal=-100,100"},
          {"MiddleClickCTValue", "Range_1_WindowLevel=400,40"}},
         {{-100, 100, 400, 40}}},
        {{{"MiddleClickCTValue", "Range_0_PixVal=0,10"},
          {"MiddleClickCTValue", "Range_0_WindowLevel=20,5"},
          {"MiddleClickCTValue", "Range_2_PixVal=11,20"},
          {"MiddleClickCTValue", "Range_2_WindowLevel=30,6"}},
         {{0, 10, 20, 5}}},
        {{{"MiddleClickCTValue", "Range_0_PixVal=0,10"}}, builtIn},
        {{{"MiddleClickCTValue", "Range_0_PixVal=0,10"},
          {"MiddleClickCTValue", "Range_0_WindowLevel=20"},
          {"MiddleClickCTValue", "Range_1_PixVal=1,2"},
          {"MiddleClickCTValue", "Range_1_WindowLevel=3,4"}},
         {{1, 2, 3, 4}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ReadWith(cases[i].lines);
        EXPECT_EQ(Data().CTValueRanges, cases[i].expected) << "case " << i;
    }
}

// Status_4 is absent, so Status_5 is not reached and three entries remain. Dictated and lower-case
// complete count as read, while Scheduled stays unread. Only the second status has a Default line,
// so it alone is the default.
TEST_F(MainIniReaderTest, StudyStatusesAreUnreadUnlessTheirNameSaysOtherwise)
{
    ReadWith({{"StudyStatusList", "Status_1_Value=Dictated"},
              {"StudyStatusList", "Status_2_Value=Scheduled"},
              {"StudyStatusList", "Status_2_Default=TRUE"},
              {"StudyStatusList", "Status_3_Value=complete"},
              {"StudyStatusList", "Status_5_Value=Never"}});
    const auto& statuses = Data().StudyStatuses;
    ASSERT_EQ(statuses.size(), 3u);
    struct Row {
        const char* name;
        bool unread;
        bool isDefault;
    };
    const Row rows[] = {{"Dictated", false, false}, {"Scheduled", true, true}, {"complete", false, false}};
    // There is no line for a display name, so it must equal the name. The kind flags do not follow
    // from the name either: the status called Scheduled is still a study status with
    // StatusScheduled false.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(statuses[i].name, rows[i].name);
        EXPECT_EQ(statuses[i].displayName, rows[i].name);
        EXPECT_EQ(statuses[i].StatusUnread, rows[i].unread) << rows[i].name;
        EXPECT_EQ(statuses[i].isDefault, rows[i].isDefault) << rows[i].name;
        EXPECT_TRUE(statuses[i].StatusStudy);
        EXPECT_FALSE(statuses[i].StatusOrder || statuses[i].StatusNewOrder || statuses[i].StatusScheduled);
    }
}

// Set_1 shows that blanks around names and values are trimmed. Set_2 has no "=" and gives no rule,
// yet the numbering goes on to Set_3. There the text is cut at "&" into "Manufacturer=Acme", an
// empty piece, "=x" and "junk"; the pieces without "=" are dropped, and "=x" is kept as a tag with
// an empty name.
TEST_F(MainIniReaderTest, IgnoreRecommendedWindowRulesAreBuiltFromTagValuePairs)
{
    ReadWith({{"IgnoreRecommendedWL", "Set_1= Modality = CT & BodyPartExamined=CHEST"},
              {"IgnoreRecommendedWL", "Set_2=CT"},
              {"IgnoreRecommendedWL", "Set_3=Manufacturer=Acme&&=x&junk"}});
    const auto& rules = Data().IgnoreRecommendedWLRules;
    // Stops the test before the indexing below if a rule is missing. rules[1] comes from Set_3, as
    // Set_2 left no entry behind.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].tags, (std::vector<CDataFromINI::MatchTag>{{"Modality", "CT"}, {"BodyPartExamined", "CHEST"}}));
    EXPECT_EQ(rules[1].tags, (std::vector<CDataFromINI::MatchTag>{{"Manufacturer", "Acme"}, {"", "x"}}));
}

TEST_F(MainIniReaderTest, CommandLineInDiscModeMovesTheFoldersAndTheSpoolRoot)
{
    // The temp folder and the spool root are expected below this path, so it must be set before
    // the reading.
    vqtest::ScopedEnv temp("TMPDIR", (dir_ / "tmp").string());
    std::filesystem::create_directories(dir_ / "media" / "cd");
    // The current folder belongs to the whole process. It is saved here and put back right after
    // the reading, before the checks, so that a failing check cannot leave later tests in the
    // wrong folder.
    const auto current = std::filesystem::current_path();
    std::filesystem::current_path(dir_ / "media" / "cd");
    CommandLineValues values;
    values.cdMode = true;
    values.accessionNumber = "A=1";
    values.requestVerb = "GET";
    values.urlMode = true;
    SetParsedCommandLineValues(values);
    ReadWith({});
    std::filesystem::current_path(current);

    const CDataFromINI& d = Data();
    EXPECT_TRUE(d.CDMode);
    EXPECT_FALSE(d.UseUNC);
    // The current folder is the disc root; the main INI stays the one the reading found.
    EXPECT_EQ(d.ImageDirectoryPath.get(), (dir_ / "media" / "cd").string());
    EXPECT_EQ(d.ConfigPath.get(), "Vostquil");
    EXPECT_EQ(gIniFolder.get(), (dir_ / "ini").string());
    // In disc mode the spool root moves from the place the fixture's lines name to "spoolquil"
    // below the temp folder, and TempPath lies inside it.
    EXPECT_EQ(d.TempPath.get(), (dir_ / "tmp").string() + "/spoolquil/Temp");
    EXPECT_EQ(d.GetSpoolRootPath(), (dir_ / "tmp").string() + "/spoolquil");
    // The test creates only media/cd itself, so the new spool root has to exist on disk by the
    // time the reading is done.
    EXPECT_TRUE(std::filesystem::is_directory(d.GetSpoolRootPath()));
    // Here the query is percent-encoded, unlike the plain text in the POST test:
    // "StudyAccessionNumber=A=1" plus a line break, with "=" as %3D and the break as %0D%0A. The
    // "=" inside the value A=1 is encoded the same way as the one after the name.
    EXPECT_EQ(d.InitialQuery.get(), "StudyAccessionNumber%3DA%3D1%0D%0A");
}
