/*
 * Checks the built-in defaults of the settings object and the methods that derive values from its
 * members, such as folder paths, login comparison, saved servers and lookups by name or index. The
 * defaults stand in one table of texts, and Show turns a member into such a text, so members of
 * unlike types can be compared in one loop. The other tests mostly set members through the
 * reference from Data() and then call the method under test. Tests that destroy the shared object
 * create it again before they end. The last test reads paths on a second thread while the first
 * one writes.
 */
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using vqtest::Show;

// One row of the default table. The std::function hides the type of the member it reads, so a
// bool, a colour and a list can share one vector; the member name serves as the failure message.
struct DefaultCase {
    const char* member;
    std::function<std::string(const CDataFromINI&)> show;
    std::string expected;
};
#define D(member, expected)                                                     \
    DefaultCase                                                                 \
    {                                                                           \
#member, [](const CDataFromINI& d) { return Show(d.member); }, expected \
    }

// Being a function and not a static table, it reads the environment and the processor count when
// the test runs, not at program start. A new member needs a row here, or its default goes
// unchecked by the loop.
std::vector<DefaultCase> DefaultTable()
{
    // Both environment variables must be set by the time this runs, because std::string cannot be
    // built from the null pointer that getenv gives for a missing one.
    const std::string documents = std::string(std::getenv("HOME")) + "/Documents";
    const std::string driveRoot = std::string(std::getenv("XDG_DATA_HOME")) + "/VostQuil";
    return {
        D(ExitOnUserChange, "false"),
        D(Firstkey, "\"\""),
        D(LoginTokenkey, "\"\""),
        D(LoginSitekey, "\"\""),
        D(LoginNamekey, "\"\""),
        D(studybackgroundcolor, "251,237,221"),
        D(studybackgroundgradcolor, "151,137,121"),
        D(studybackgroundselectedcolor, "151,137,121"),
        D(studybackgroundshadedcolor, "201,187,171"),
        D(studybackgroundcolor_8bit, "255,255,255"),
        D(studybackgroundgradcolor_8bit, "192,192,192"),
        D(studybackgroundshadedcolor_8bit, "201,187,171"),
        D(patienttextbackgroundcolor, "251,237,221"),
        D(patienthighlightcolor, "160,210,210"),
        D(patienthighlighttextcolor, "0,0,0"),
        D(patientbackgroundcolor, "251,237,221"),
        D(patientbackgroundgradcolor, "151,137,121"),
        D(patienttextbackgroundcolor_8bit, "251,237,221"),
        D(patienthighlightcolor_8bit, "160,210,210"),
        D(patienthighlighttextcolor_8bit, "0,0,0"),
        D(patientbackgroundcolor_8bit, "255,255,255"),
        D(patientbackgroundgradcolor_8bit, "255,255,255"),
        D(reportbackgroundcolor, "251,237,221"),
        D(reportbackgroundgradcolor, "151,137,121"),
        D(reportbackgroundselectedcolor, "151,137,121"),
        D(reportbackgroundcolor_8bit, "255,255,255"),
        D(reportbackgroundgradcolor_8bit, "192,192,192"),
        D(thumbnailselectedcolor, "0,0,255"),
        D(thumbnailselectedgradcolor, "0,255,0"),
        D(thumbnailselectedcolor_8bit, "0,200,0"),
        D(thumbnailselectedgradcolor_8bit, "0,200,0"),
        D(statusIconBorderColor, "0,0,128"),
        D(statusIconUncachedPieColor, "180,180,0"),
        D(statusIconUncachedBackgroungColor, "181,167,151"),
        D(statusIconPartlyCachedBackgroungColor, "0,0,128"),
        D(statusIconLoadingPieColor, "255,255,0"),
        D(statusIconLoadingBackgroungColor, "0,0,255"),
        D(statusIconCachedColor, "0,255,0"),
        D(statusIconViewedColor, "255,255,255"),
        D(statusIconReadColor, "128,128,128"),
        D(patientListUncachedColor, "251,237,221"),
        D(patientListLoadingColor, "252,242,154"),
        D(patientListCachedColor, "175,242,154"),
        D(patientListViewedColor, "255,255,255"),
        D(patientListReadColor, "214,204,193"),
        D(statusIconBorderColor_8bit, "0,0,128"),
        D(statusIconUncachedPieColor_8bit, "180,180,0"),
        D(statusIconUncachedBackgroungColor_8bit, "0,0,128"),
        D(statusIconPartlyCachedBackgroungColor_8bit, "192,192,192"),
        D(statusIconLoadingPieColor_8bit, "255,255,0"),
        D(statusIconLoadingBackgroungColor_8bit, "0,0,255"),
        D(statusIconCachedColor_8bit, "0,255,0"),
        D(statusIconViewedColor_8bit, "255,255,255"),
        D(statusIconReadColor_8bit, "128,128,128"),
        D(patientListUncachedColor_8bit, "251,237,221"),
        D(patientListLoadingColor_8bit, "252,242,154"),
        D(patientListCachedColor_8bit, "175,242,154"),
        D(patientListViewedColor_8bit, "255,255,255"),
        D(patientListReadColor_8bit, "214,204,193"),
        D(VostQuilCommand, "\"start vostquil.exe /CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C\""),
        D(VostQuilBinaries, "\"\""),
        D(DICOMRootDirectory, "\"spoolquil\""),
        D(Drive, "\"" + driveRoot + "\""),
        D(DeleteOnExit, "false"),
        D(DeleteImagesOlderThan, "0"),
        D(InitialQuery, "\"\""),
        D(SkipInitialQuery, "true"),
        D(ThreadsNum, std::to_string(2 * GetProcessorCount())),
        D(AutoCopyForOfflineServer, "true"),
        D(RequestVerb, "\"\""),
        D(UseCCOW, "false"),
        D(UseUserContext, "false"),
        D(PatientIDkey, "\"\""),
        D(PatientDFNkey, "\"\""),
        D(PatientICNkey, "\"\""),
        D(PatientSSNkey, "\"\""),
        D(PatientNamekey, "\"\""),
        D(PatientIDSearchOrder, "0"),
        D(PatientDFNSearchOrder, "0"),
        D(PatientICNSearchOrder, "0"),
        D(PatientSSNSearchOrder, "0"),
        D(PatientNameSearchOrder, "0"),
        D(PatientICNorDFNSearchOrder, "0"),
        D(DFNasSSN, "true"),
        D(CCOWUserID, "\"\""),
        D(UserAccessLevel, "0"),
        D(PatientIDisSSN, "false"),
        D(LoginUser, "\"\""),
        D(LoginPassword, "\"\""),
        D(LoginSite, "\"\""),
        D(NoPasswordChange, "false"),
        D(resize, "true"),
        D(ExitOnClose, "false"),
        D(EnableBalloonTips, "true"),
        D(AutodetectMonitorSize, "true"),
        D(minsize, "800,600"),
        D(useHardwareInterpolation, "true"),
        D(SearchQueries, "empty"),
        D(BodyParts, "empty"),
        D(Modalities, "empty"),
        D(ModalityValues, "empty"),
        D(BodyPartValues, "empty"),
        D(StudiesOriginTitle, "empty"),
        D(SearchForGroup, "empty"),
        D(HoldReasons, "empty"),
        D(UrgentReasons, "empty"),
        D(DiscordanceDiagnoses, "empty"),
        D(ImageTransferFormat, "2"),
        D(LossyQuality, "1"),
        D(SavedSearches, "empty"),
        D(DefaultSearch, "\"\""),
        D(KeyNotesOn, "true"),
        D(PSMarkupsOn, "true"),
        D(StatusIconsOn, "true"),
        D(LocatePointsOn, "true"),
        D(ScoutLinesOn, "true"),
        D(ZoomSliderOn, "true"),
        D(OverlaysOn, "true"),
        D(LastUserID, "\"\""),
        D(refresh, "false"),
        D(ImageLabelsOn, "true"),
        D(SplitSeries, "true"),
        D(CDMode, "false"),
        D(LoadAllStudies, "false"),
        D(DeleteOldImages, "3"),
        D(limitstudyview, "0"),
        D(MakeShortcut, "0"),
        D(ShortcutAsk, "true"),
        D(ApplyAutoLink, "true"),
        D(floatingreport, "false"),
        D(floatingreportrect, "0,0,0,0"),
        D(floatingorder, "false"),
        D(floatingorderrect, "0,0,0,0"),
        D(TempPath, "\"Temp\""),
        D(AutoCreateLogins, "true"),
        D(AutoApplyFullPS, "true"),
        D(LinePerStudyPatientList, "true"),
        D(RequestTimeout, "120"),
        D(MinimumTransferRate, "1024"),
        D(MinimumTransferRateWindow, "30"),
        D(UserTimeout, "30"),
        D(ShowNetworkErrorTimeout, "120"),
        D(ShowGeneralErrorTimeout, "120"),
        D(AutoCompleteStudyTimeout, "10"),
        D(AdditionalInfoItems, "empty"),
        D(MonitorDataList, "empty"),
        D(MonitorSelection, "false"),
        D(MonitorCount, "1"),
        D(UseAllMonitors, "false"),
        D(HaventSeenSeriesWarning, "false"),
        D(LargeImagesDownloadingWarning, "-1"),
        D(AutoCloseStudies, "false"),
        D(CloseStudyWhenDone, "false"),
        D(DefaultMagGlassValue, "1"),
        D(AutoHideStudyList, "true"),
        D(UsersActivityLogPath, "\"Log\""),
        D(UsersActivityLogBackupPath, "\"Log/Backup\""),
        D(UsersProfilesPath, "\"User\""),
        D(UsersProfilesBackupPath, "\"User/Backup\""),
        D(ConfigPath, "\"Config\""),
        D(Database, "\"\""),
        D(PasswordExpirationTime, "30"),
        D(HelpItems, "empty"),
        D(UseHangingProtocols, "false"),
        D(IdleLogoutSeconds, "0"),
        D(CTValueRanges, "5 entries"),
        D(StudyStatuses, "empty"),
        D(QCEditAttributes, "empty"),
        D(CDPatientFormat, "empty"),
        D(CDStudyFormat, "empty"),
        D(SetStudyStatusTo, "\"\""),
        D(WindowsLevelPresets, "empty"),
        D(ImageDirectoryPath, "\"" + documents + "/VOSTView/CDExport\""),
        D(ExportFolderOnCDROM, "false"),
        D(CDImportDirectory, "\"" + documents + "/VOSTView/CDImport\""),
        D(AddVostQuilViewer, "true"),
        D(AutoRun, "true"),
        D(VostQuilLogin, "\"cdviewer\""),
        D(VostQuilPassword, "\"kelpo\""),
        D(AutoClean, "false"),
        D(AskForPassword, "false"),
        D(LastOpenMediaFolder, "\"\""),
        D(ArrowSize, "6"),
        D(OutlineWidth, "1"),
        D(SelectedLineWidth, "2"),
        D(LineWidth, "1"),
        D(MakeArrowBiggerWithLineGrowth, "false"),
        D(CineDefaultFrameRate, "25"),
        D(MemoryUsagePercent, "80"),
        D(ProfileChanged, "false"),
        D(TextFont, "0"),
        D(AngleFont, "0"),
        D(LengthFont, "0"),
        D(KONotesFont, "0"),
        D(HarnwickmorePath, "\"\""),
        D(ReportSnipKeywords, "empty"),
        D(IgnoreRecommendedWLRules, "empty"),
        D(ToolbarPositions, "empty"),
        D(ToolbarLayout, "empty"),
        D(AllowScanForNewFiles, "true"),
        D(MonitorDimensions, "empty"),
        D(AllowEditServerList, "true"),
        D(AllowCreateOfflineUsers, "true"),
        D(AllowChangeAETitleSettings, "true"),
        D(AllowManageHangingProtocols, "true"),
        D(AllowSetIdleTime, "true"),
        D(AllowClearCacheOnExit, "true"),
        D(AllowRememberUserID, "true"),
        D(AllowPlacingStudyHold, "false"),
        D(AllowUrgentFindingsManagement, "false"),
        D(InitialDiagnosisMgmt, "false"),
        D(CustomActionNames, "empty"),
        D(CustomActionCommands, "empty"),
        D(RememberUserID, "true"),
        D(MailServer, "\"\""),
        D(EmailTo, "\"\""),
        D(MailPort, "0"),
        D(EmailFrom, "\"\""),
        D(UserNameFrom, "\"\""),
        D(ColumnSettings, "empty"),
        D(ColumnSettingsCD, "empty"),
        D(GetURLFromServer, "true"),
        D(GetURLFromIni, "false"),
        D(URLForUpdates, "\"\""),
        D(NotCloseBrowser, "false"),
        D(StudyListSort, "0"),
        D(SavedServers, "empty"),
        D(CleanImagesOlderThan, "-1"),
        D(CleanEveryday, "-1,-1"),
        D(CleanDay, "-1,-1|-1,-1|-1,-1|-1,-1|-1,-1|-1,-1|-1,-1"),
        D(MaximizeImageWhenDrawingMarkups, "false"),
        D(MultiframeAdvancedScroll, "true"),
        D(SequentialSeriesNumbering, "false"),
        D(AdvancedUSSorting, "false"),
        D(XMLRPCEnable, "false"),
        D(XMLRPCPort, "3080"),
        D(XMLRPCHttps, "true"),
        D(AutoShowMammoReports, "false"),
        D(CADMarkingOptions, "0,0,0,2,1,1"),
        D(RootDirectory, "\"spoolquil\""),
        D(ImageDirectory, "\"DICOMImages\""),
        D(ImageNotificationPath, "\"\""),
        D(UseUNC, "false"),
        D(CompressionMode, "1"),
        D(CompressionDefault, "1"),
    };
}
#undef D

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class DataFromINITest : public vqtest::ConfigTest {};

}  // namespace

TEST_F(DataFromINITest, EveryMemberStartsAtItsBuiltInDefault)
{
    const CDataFromINI& data = Data();
    // EXPECT_EQ lets the loop go on after a mismatch, so a single run names every member whose
    // default has changed.
    for (const DefaultCase& c : DefaultTable())
        EXPECT_EQ(c.show(data), c.expected) << c.member;

    // The table row for this list shows just "5 entries", so the contents are compared here. The
    // first two numbers of the rows form a chain without gaps: -1024 to -150, -150 to -30, -30 to
    // 90, 90 to 250 and 250 to 4096. A change to one bound needs the same change in the
    // neighbouring row.
    const std::vector<CDataFromINI::CCTValue> ranges{{-1024, -150, 1100, -550},
                                                     {-150, -30, 400, 50},
                                                     {-30, 90, 100, 30},
                                                     {90, 250, 400, 50},
                                                     {250, 4096, 1500, 750}};
    EXPECT_EQ(data.CTValueRanges, ranges);

    // The mouse actions have no row in the table, so both maps are compared whole: a missing entry
    // fails, and so does an extra one.
    const std::map<std::string, int> clicks{
        {"LeftMouseClick", 4}, {"RightMouseClick", 6}, {"MidMouseClick", 7}, {"LeftAndRightMouseClick", 7}};
    const std::map<std::string, int> drags{
        {"LeftMouseDrag", 0}, {"RightMouseDrag", 2}, {"MidMouseDrag", 1}, {"LeftAndRightMouseDrag", 1}};
    EXPECT_EQ(data.MouseActions.clickActions, clicks);
    EXPECT_EQ(data.MouseActions.dragActions, drags);
    EXPECT_EQ(LookupMouseAction(data.MouseActions.dragActions, "MidMouseDrag"), 1);
    // "MidMouseDrag" is a key of the drag map, not of the click map, so the lookup gives -1. Zero
    // could not mean "not found", because it is the action stored for "LeftMouseDrag".
    EXPECT_EQ(LookupMouseAction(data.MouseActions.clickActions, "MidMouseDrag"), -1);
}

TEST_F(DataFromINITest, CreateKeepsTheInstanceAndDestroyClearsThePointer)
{
    CDataFromINI* first = gDataFromINI;
    // Creating while an instance exists must leave that instance in place; otherwise pointers
    // taken earlier, such as first, would go stale.
    CreateDataFromINI();
    EXPECT_EQ(gDataFromINI, first);
    DestroyDataFromINI();
    EXPECT_EQ(gDataFromINI, nullptr);
    // The pointer is already null here, so this second call checks that destroying nothing does no
    // harm.
    DestroyDataFromINI();
    CreateDataFromINI();
    // The new pointer is not compared with first, because the allocator may hand out the same
    // address again.
    EXPECT_NE(gDataFromINI, nullptr);
}

TEST_F(DataFromINITest, TheCredentialPassPhraseIsASettingHandedToTheCipher)
{
    EXPECT_EQ(Data().CredentialPassPhrase.get(), CUtilities::DefaultCredentialPassPhrase());
    // The cipher's pass phrase is held in CUtilities and outlives the settings object. A value set
    // here would therefore stay in force for later tests unless creating the object replaced it.
    CUtilities::SetCredentialPassPhrase("left over by another test");
    // The old object has to go first, since CreateDataFromINI keeps an existing one and this test
    // is about what a fresh one hands over.
    DestroyDataFromINI();
    CreateDataFromINI();
    EXPECT_EQ(CUtilities::GetCredentialPassPhrase(), CUtilities::DefaultCredentialPassPhrase());
}

TEST_F(DataFromINITest, FolderSettingsBecomeFullPathsInsideTheSpoolRoot)
{
    CDataFromINI& d = Data();
    // Pairs a path method with the setting it depends on. Both are pointers to members, so one
    // loop can run a dozen methods that differ just in which setting they read.
    struct Case {
        const char* drive;
        const char* root;
        std::string (CDataFromINI::*operation)() const;
        SharedSetting<std::string> CDataFromINI::*member;
        const char* value;
        const char* expected;
    };
    // A relative value is joined to drive and root, so "/home/u", "spool" and "Temp" give
    // "/home/u/spool/Temp". An absolute value such as "/etc/users" replaces the whole path. The
    // slash at the end of "/srv/share/" is not doubled. The users database adds ".users" to the
    // name of the main database.
    const Case cases[] = {
        {"/home/u", "spool", &CDataFromINI::GetImageDirectoryFullPath, &CDataFromINI::ImageDirectory, "DICOMImages",
         "/home/u/spool/DICOMImages"},
        {"/home/u", "spool", &CDataFromINI::GetImageDirectoryFullPath, &CDataFromINI::ImageDirectory, "/data/Images",
         "/data/Images"},
        {"/srv/share/", "spool", &CDataFromINI::GetUsersProfilesFullPath, &CDataFromINI::UsersProfilesPath, "User",
         "/srv/share/spool/User"},
        {"/home/u", "spool", &CDataFromINI::GetUsersProfilesFullPath, &CDataFromINI::UsersProfilesPath, "/etc/users",
         "/etc/users"},
        {"/home/u", "spool", &CDataFromINI::GetUsersProfilesBackupFullPath, &CDataFromINI::UsersProfilesBackupPath,
         "User/Backup", "/home/u/spool/User/Backup"},
        {"/home/u", "spool", &CDataFromINI::GetUsersActivityLogFullPath, &CDataFromINI::UsersActivityLogPath, "Log",
         "/home/u/spool/Log"},
        {"/home/u", "spool", &CDataFromINI::GetUsersActivityLogBackupFullPath,
         &CDataFromINI::UsersActivityLogBackupPath, "/var/log/vq", "/var/log/vq"},
        {"/home/u", "spool", &CDataFromINI::GetConfigFullPath, &CDataFromINI::ConfigPath, "Config",
         "/home/u/spool/Config"},
        {"/home/u", "spool", &CDataFromINI::GetTempFullPath, &CDataFromINI::TempPath, "Temp", "/home/u/spool/Temp"},
        // The database is always inside the spool root, even when written absolute.
        {"/home/u", "spool", &CDataFromINI::GetDatabaseFullFileName, &CDataFromINI::Database, "/cache.dat",
         "/home/u/spool//cache.dat"},
        {"/home/u", "spool", &CDataFromINI::GetUsersDatabaseFullFileName, &CDataFromINI::Database, "vostquil.dat",
         "/home/u/spool/vostquil.dat.users"},
        {"/home/u", "spool", &CDataFromINI::GetImageNotificationFullPath, &CDataFromINI::ImageNotificationPath,
         "Notify", "/home/u/spool/Notify"},
        {"/home/u", "spool", &CDataFromINI::GetImageNotificationFullPath, &CDataFromINI::ImageNotificationPath,
         "/run/notify", "/run/notify"},
    };
    for (const Case& c : cases) {
        // The rows share one object, so each sets the drive, the root and its own member before
        // the call. Other members keep what earlier rows left in them, which is harmless as long
        // as a method reads no further setting.
        d.Drive = c.drive;
        d.RootDirectory = c.root;
        d.*c.member = c.value;
        // The brackets around d.*c.operation are required, because a call binds tighter than the
        // .* operator.
        EXPECT_EQ((d.*c.operation)(), c.expected) << c.value;
    }
}

TEST_F(DataFromINITest, SpoolRootNeedsBothHalvesAndProgramFolderPathsFollowTheExecutable)
{
    CDataFromINI& d = Data();
    d.Drive = "/home/u";
    d.RootDirectory = "spool";
    EXPECT_EQ(d.GetSpoolRootPath(), "/home/u/spool");
    // With the root folder empty the result is empty too, and not the bare drive path "/home/u".
    // Callers can thus tell an incomplete setup from a real folder.
    d.RootDirectory = std::string();
    EXPECT_EQ(d.GetSpoolRootPath(), "");

    // On Linux this link names the running program, which gives the test an expected folder that
    // does not depend on where the build put it.
    const std::string exeFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // An empty notification path falls back to the storage program path. HarnwickmorePath still
    // has its empty default at this point, so what remains is the program folder with a slash
    // after it.
    d.ImageNotificationPath = std::string();
    EXPECT_EQ(d.GetImageNotificationFullPath(), exeFolder + "/");
    d.HarnwickmorePath = "storage";
    EXPECT_EQ(d.GetStorageProgramFullPath(), exeFolder + "/storage");
    d.HarnwickmorePath = "/opt/storage";
    // ImageNotificationPath is still empty from above, so the fallback now returns the absolute
    // storage path unchanged. Setting it to something else before this line would make the check
    // pointless.
    EXPECT_EQ(d.GetImageNotificationFullPath(), "/opt/storage");

    EXPECT_EQ(d.GetQuilBinariesPath(), "");
    d.VostQuilBinaries = "bin";
    // Unlike the storage path, a relative binaries path starts at the current working directory,
    // not at the folder of the executable. Until it is set, the method returns an empty text.
    EXPECT_EQ(d.GetQuilBinariesPath(), std::filesystem::current_path().string() + "/bin");
    d.VostQuilBinaries = "/opt/vq";
    EXPECT_EQ(d.GetQuilBinariesPath(), "/opt/vq");
}

TEST_F(DataFromINITest, DiscImageFoldersEndInTheDiscSpoolFolderAndTheImageFolderName)
{
    CDataFromINI& d = Data();
    d.ImageDirectoryPath = "/home/u/export";
    d.CDImportDirectory = "/home/u/import";
    // Just the last part of this path is used on a disc: "/data/cache/DICOMImages" contributes
    // "DICOMImages", and the export folder plus "/spoolquil" goes in front of it.
    d.ImageDirectory = "/data/cache/DICOMImages";
    EXPECT_EQ(d.GetCDExportImagePath(), "/home/u/export/spoolquil/DICOMImages");
    // An empty argument selects the configured import folder, while a given one, such as the mount
    // point in the next check, takes its place. The tail of the path is the same in both cases.
    EXPECT_EQ(d.GetCDImportImagePath(""), "/home/u/import/spoolquil/DICOMImages");
    EXPECT_EQ(d.GetCDImportImagePath("/media/cd"), "/media/cd/spoolquil/DICOMImages");
    EXPECT_EQ(d.GetCDExportDirectory(), "/home/u/export");
    EXPECT_EQ(d.GetCDImportDirectory(), "/home/u/import");
    d.ImageDirectoryPath = std::string();
    EXPECT_EQ(d.GetCDExportImagePath(), "/spoolquil/DICOMImages");  // never the import folder
}

TEST_F(DataFromINITest, DatabaseFileSizeIsMinusOneWithoutTheFile)
{
    CDataFromINI& d = Data();
    d.Drive = dir_.str();
    d.RootDirectory = "spool";
    d.Database = "cache.dat";
    // Minus one keeps a missing file apart from an empty one, whose size would be 0.
    EXPECT_EQ(d.GetDatabaseFileSize(), -1);
    std::filesystem::create_directories(dir_ / "spool");
    // Drive, root and database name were set above, so this is the very file the method looks for.
    // The second answer differs from the first without any change of settings, which means the
    // size is looked up anew at the call.
    vqtest::WriteFile(dir_ / "spool" / "cache.dat", std::string(1234, 'x'));
    EXPECT_EQ(d.GetDatabaseFileSize(), 1234);
}

TEST_F(DataFromINITest, CompressionTypeIsZeroWhileOffLine)
{
    CDataFromINI& d = Data();
    d.CompressionMode = 3;
    // gIsOnline is a global and not part of the settings object, so the test sets it explicitly
    // and does not rely on its current value.
    gIsOnline = false;
    EXPECT_EQ(d.GetCompressionType(), 0);
    gIsOnline = true;
    // The stored mode was 3 all along; being off line changes the answer, not the setting.
    EXPECT_EQ(d.GetCompressionType(), 3);
    // The global outlives this test, so it is put back to off line for those that follow.
    gIsOnline = false;
}

TEST_F(DataFromINITest, CompareLoginRecognisesOnlyTheStoredLogin)
{
    CDataFromINI& d = Data();
    struct Case {
        const char* user;
        const char* password;
        const char* site;
        int expected;
    };
    // No login is stored yet. Three blanks then count as agreement and give 0, while a user or a
    // site on its own gives -1.
    for (const Case& c : {Case{"", "", "", 0}, Case{"bob", "", "", -1}, Case{"", "", "site", -1}})
        EXPECT_EQ(d.CompareLogin(c.user, c.password, c.site), c.expected) << c.user << c.site;
    d.LoginUser = "bob";
    d.LoginPassword = "pw";
    d.LoginSite = "north";
    // Once a login is stored, 10 means that user, password and site all match exactly. A
    // difference in letter case, a missing site or three blanks gives -2, so a result below zero
    // means no match in both states.
    for (const Case& c : {Case{"bob", "pw", "north", 10}, Case{"BOB", "pw", "north", -2},
                          Case{"bob", "PW", "north", -2}, Case{"bob", "pw", "", -2}, Case{"", "", "", -2}})
        EXPECT_EQ(d.CompareLogin(c.user, c.password, c.site), c.expected) << c.user << c.password << c.site;
}

TEST_F(DataFromINITest, SetSavedServerStoresChangedLoginsAndMarksTheProfile)
{
    CDataFromINI& d = Data();
    // Three calls that must store nothing: one without a server name, one without a user and one
    // whose last argument is 0. The profile must stay unmarked as well.
    d.SetSavedServer("", "bob", "pw", 1);
    d.SetSavedServer("main", "", "pw", 1);
    d.SetSavedServer("main", "bob", "pw", 0);
    EXPECT_TRUE(d.SavedServers.empty());
    EXPECT_FALSE(d.ProfileChanged);

    // With 1 as the last argument just the user name is stored, and the password is dropped.
    d.SetSavedServer("main", "bob", "pw", 1);
    EXPECT_EQ(d.SavedServers["main"], "bob");
    EXPECT_TRUE(d.ProfileChanged);
    // The flag is not reset by the method, so it is cleared by hand to make the next checks show
    // the effect of one call each.
    d.ProfileChanged = false;
    // The password differs, but with 1 it is not part of the stored text. "bob" stays "bob", and
    // the profile needs no saving.
    d.SetSavedServer("main", "bob", "other", 1);
    EXPECT_FALSE(d.ProfileChanged);
    // With 2 the entry becomes user, tab, password. That differs from the stored "bob", so the
    // profile is marked as changed.
    d.SetSavedServer("main", "bob", "secret", 2);
    EXPECT_EQ(d.SavedServers["main"], "bob\tsecret");
    EXPECT_TRUE(d.ProfileChanged);
}

TEST_F(DataFromINITest, FindSavedSearchIgnoresLetterCaseAndFindMonitorDimensionsByIndex)
{
    CDataFromINI& d = Data();
    d.SavedSearches.push_back(GlobaQueryParameters("Other", ""));
    d.SavedSearches.push_back(GlobaQueryParameters("My Search", "PatientID=7\r\n"));
    // "Other" stands first in the list, so the search has to pass over it. The patient ID of 7
    // then confirms that the right entry came back, with its criteria already read from the text.
    GlobaQueryParameters* found = d.FindSavedSearch("MY SEARCH");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->PatientID, "7");
    EXPECT_EQ(d.FindSavedSearch("Missing"), nullptr);

    d.MonitorDimensions.resize(2);
    // The index is stored in the opposite order to the positions, so the two cannot be mixed up:
    // monitor 0 is found at position 1, and monitor 3 at position 0. A result of 0 is therefore a
    // hit, and callers must compare with -1.
    d.MonitorDimensions[0].monitorIndex = 3;
    d.MonitorDimensions[1].monitorIndex = 0;
    EXPECT_EQ(d.FindMonitorDimensions(0), 1);
    EXPECT_EQ(d.FindMonitorDimensions(3), 0);
    EXPECT_EQ(d.FindMonitorDimensions(1), -1);
}

TEST_F(DataFromINITest, StudyStatusResetAndCopy)
{
    StudyStatusDesc status;
    status.name = "READ";
    // These values are the opposite of what Reset leaves: two flags that it clears are set, and
    // extraFlag2, which it sets, is cleared. A Copy that skipped one of them would show up below.
    status.StatusOrder = status.isDefault = true;
    status.extraFlag2 = false;
    StudyStatusDesc copy;
    copy.Copy(status);
    EXPECT_EQ(copy.name, "READ");
    EXPECT_TRUE(copy.StatusOrder && copy.isDefault);
    EXPECT_FALSE(copy.extraFlag2);
    copy.Reset();
    EXPECT_TRUE(copy.name.empty() && copy.displayName.empty());
    EXPECT_FALSE(copy.StatusOrder || copy.isDefault || copy.extraFlag1);
    // Reset is not a plain clearing of everything, since these two flags go back to true. For
    // extraFlag2 that is a real change, because the copy had brought in false.
    EXPECT_TRUE(copy.extraFlag2 && copy.extraFlag3);
}

// A worker reading texts while the GUI thread changes them: under the sanitizers a data race
// or a torn text would show.
TEST_F(DataFromINITest, TextsChangedWhileWorkersReadThemStayWhole)
{
    CDataFromINI& d = Data();
    // Drive and root are fixed before the worker starts, so ImageDirectory is the one part of the
    // path that changes while it reads.
    d.Drive = "/a";
    d.RootDirectory = "spool";
    // Both variables are shared between the threads and therefore atomic. The worker just counts
    // bad paths, and the check itself is made on the main thread at the end.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread worker([&] {
        while (!stop) {
            const std::string path = d.GetImageDirectoryFullPath();
            // Two complete paths are possible; anything else is a mixture. The default of
            // ImageDirectory is "DICOMImages", so a read before the first write passes too.
            if (path != "/a/spool/DICOMImages" && path != "/a/spool/OtherImages")
                ++torn;
            (void)d.RequestTimeout.load();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        d.ImageDirectory = (i % 2) ? "OtherImages" : "DICOMImages";
        d.RequestTimeout = i;
    }
    stop = true;
    // The lambda holds references to locals of this test, so the worker must have ended before
    // they go out of scope. Destroying a std::thread that was not joined would also end the
    // program. After the join, torn holds its final count.
    worker.join();
    EXPECT_EQ(torn, 0);
}
