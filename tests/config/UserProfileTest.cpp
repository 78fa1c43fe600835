/*
 * Checks how one user's settings travel between the settings object and the profile file. A test
 * fills or reads that object, has the profile written, replaces the object by a new log-in and
 * reads the file again; small helpers turn settings into text so that the two sides can be
 * compared. The settings object is shared state reached through Data(), and a new log-in discards
 * it, so anything a reading depends on has to be set again after LogIn and before ReadProfile.
 * Writing depends on the ProfileChanged flag, which the tests set by hand. Further tests cover the
 * daily backup, the activity log entry, the compression modes and the hand-over text with user
 * name and password.
 */
#include "tests/config/UserProfileFixture.h"

#include "foundation/CredentialCipher.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "config/GlobaQueryParameters.h"

#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

using vqtest::UserProfileTest;

// Every setting the profile keeps, as one text each, so that two readings compare whole.
std::vector<std::string> ProfileState(const CDataFromINI& d)
{
    std::vector<std::string> state;
    // The name in front of each value lets a failed comparison of two vectors show which setting
    // differs.
    const auto add = [&state](const char* name, const std::string& value) {
        state.push_back(std::string(name) + "=" + value);
    };
    std::string text;
    for (const auto& p : d.WindowsLevelPresets)
        text += StrFormat("%s/%s/%d/%d;", p.Modality.c_str(), p.Name.c_str(), p.Window, p.Level);
    // The presets have to stay the first entry, because the round-trip test replaces element 0
    // with the sorted text it expects.
    add("presets", text);
    text.clear();
    for (const auto& t : d.ToolbarPositions)
        text += StrFormat("%d/%d/%d,%d/%d,%d;", t.floating, t.Align, t.coordsX, t.coordsY, t.fullscreenCoordsX,
                          t.fullscreenCoordsY);
    add("toolbars", text);
    add("buttons", JoinStrings(d.ToolbarLayout, ","));
    // Only the first entry spells out std::pair and the others take their type from it, so a field
    // of another type needs a list of its own.
    for (const auto& [name, value] : {std::pair{"ImageDirectoryPath", &d.ImageDirectoryPath},
                                      {"CDImportDirectory", &d.CDImportDirectory},
                                      {"VostQuilLogin", &d.VostQuilLogin},
                                      {"VostQuilPassword", &d.VostQuilPassword},
                                      {"LastOpenMediaFolder", &d.LastOpenMediaFolder},
                                      {"UserNameFrom", &d.UserNameFrom},
                                      {"EmailFrom", &d.EmailFrom},
                                      {"DefaultSearch", &d.DefaultSearch}})
        add(name, value->get());
    // These fields are atomics, which can't be copied, so the list holds pointers and the value is
    // loaded in the loop. Of MonitorSelection only element 0 is compared.
    for (const auto& [name, value] : {std::pair{"AutoRun", &d.AutoRun},
                                      {"AddVostQuilViewer", &d.AddVostQuilViewer},
                                      {"AutoClean", &d.AutoClean},
                                      {"AskForPassword", &d.AskForPassword},
                                      {"UseHangingProtocols", &d.UseHangingProtocols},
                                      {"MaximizeImageWhenDrawingMarkups", &d.MaximizeImageWhenDrawingMarkups},
                                      {"ImageLabelsOn", &d.ImageLabelsOn},
                                      {"OverlaysOn", &d.OverlaysOn},
                                      {"LocatePointsOn", &d.LocatePointsOn},
                                      {"StatusIconsOn", &d.StatusIconsOn},
                                      {"ScoutLinesOn", &d.ScoutLinesOn},
                                      {"ZoomSliderOn", &d.ZoomSliderOn},
                                      {"HaventSeenSeriesWarning", &d.HaventSeenSeriesWarning},
                                      {"AutoCloseStudies", &d.AutoCloseStudies},
                                      {"CloseStudyWhenDone", &d.CloseStudyWhenDone},
                                      {"AutoHideStudyList", &d.AutoHideStudyList},
                                      {"PSMarkupsOn", &d.PSMarkupsOn},
                                      {"AutoApplyFullPS", &d.AutoApplyFullPS},
                                      {"MakeArrowBiggerWithLineGrowth", &d.MakeArrowBiggerWithLineGrowth},
                                      {"KeyNotesOn", &d.KeyNotesOn},
                                      {"ShortcutAsk", &d.ShortcutAsk},
                                      {"ApplyAutoLink", &d.ApplyAutoLink},
                                      {"AllowPlacingStudyHold", &d.AllowPlacingStudyHold},
                                      {"AllowUrgentFindingsManagement", &d.AllowUrgentFindingsManagement},
                                      {"InitialDiagnosisMgmt", &d.InitialDiagnosisMgmt},
                                      {"MultiframeAdvancedScroll", &d.MultiframeAdvancedScroll},
                                      {"SequentialSeriesNumbering", &d.SequentialSeriesNumbering},
                                      {"AdvancedUSSorting", &d.AdvancedUSSorting},
                                      {"MonitorSelection", &d.MonitorSelection[0]}})
        add(name, value->load() ? "true" : "false");
    // The integer counterpart of the list above. StudyListSort is an array too, and again only
    // element 0 is taken.
    for (const auto& [name, value] : {std::pair{"LargeImagesDownloadingWarning", &d.LargeImagesDownloadingWarning},
                                      {"DefaultMagGlassValue", &d.DefaultMagGlassValue},
                                      {"CompressionMode", &d.CompressionMode},
                                      {"ImageTransferFormat", &d.ImageTransferFormat},
                                      {"LossyQuality", &d.LossyQuality},
                                      {"ArrowSize", &d.ArrowSize},
                                      {"OutlineWidth", &d.OutlineWidth},
                                      {"LineWidth", &d.LineWidth},
                                      {"SelectedLineWidth", &d.SelectedLineWidth},
                                      {"TextFont", &d.TextFont},
                                      {"AngleFont", &d.AngleFont},
                                      {"LengthFont", &d.LengthFont},
                                      {"KONotesFont", &d.KONotesFont},
                                      {"StudyListSort", &d.StudyListSort[0]}})
        add(name, std::to_string(value->load()));
    // A column setting contains commas and colons itself, as in "0:120,3:80", so the entries are
    // joined with a bar to keep their borders visible.
    add("ColumnSettings", JoinStrings(d.ColumnSettings, "|"));
    add("ColumnSettingsCD", JoinStrings(d.ColumnSettingsCD, "|"));
    text.clear();
    // The login text may contain a TAB, as in "bob\tmain secret", and goes into the state
    // unchanged, so a lost second part shows as a difference.
    for (const auto& [nickname, login] : d.SavedServers)
        text += nickname + ">" + login + ";";
    add("SavedServers", text);
    const auto& c = d.CADMarkingOptions;
    add("CADMarkingOptions", StrFormat("%d,%d,%d,%d,%d,%d", c.shownByDefault, c.optionalMarkings, c.outlines,
                                       c.densityShape, c.calcificationShape, c.calcificationClusterShape));
    text.clear();
    for (const auto& search : d.SavedSearches)
        text += search.getSearchString() + ";";
    add("SavedSearches", text);
    return state;
}

// Two monitor rectangles: the profile keeps two toolbar positions.
void TwoToolbars(CDataFromINI& d)
{
    CDataFromINI::CMonitorData monitor;
    // The rectangles lie side by side, x from 0 to 100 and from 100 to 200, and belong to a single
    // monitor entry.
    monitor.rectangles = {{0, 0, 100, 100}, {100, 0, 200, 100}};
    d.MonitorDataList = {monitor};
}

// Gives the settings values that differ from those just read where it can, so that a key which is
// not written or not read comes back with its starting value and breaks the comparison at the end.
TEST_F(UserProfileTest, ChangedProfileIsWrittenAndReadBackEqualAfterTheNextLogIn)
{
    TwoToolbars(Data());
    ASSERT_TRUE(ReadProfile());  // the new profile gets the four starting keys
    CDataFromINI& d = Data();
    EXPECT_EQ(d.ToolbarLayout.size(), 20u);
    // The identifier is compared byte by byte, so the spelling here has to match the one the
    // reading puts into the layout.
    EXPECT_EQ(d.ToolbarLayout[12], "HangingProtolol");
    EXPECT_EQ(d.StudyListSort[0], 2);
    ASSERT_EQ(d.SavedSearches.size(), 1u);
    EXPECT_EQ(d.SavedSearches[0].GetName(), "UserDefault");
    // Creating the starting keys does not count as a change by the user, so a write right after
    // this reading would have nothing to do.
    EXPECT_FALSE(d.ProfileChanged);

    // Five presets go in and four are expected back. The second "Head CT" with 9/9 has the same
    // modality and name as the one with 80/40 and is dropped, while "Abdomen" and "abdomen" differ
    // in case and both stay.
    d.WindowsLevelPresets = {{"MR", "T2 Brain", 600, 300},
                             {"CT", "Head CT", 80, 40},
                             {"CT", "abdomen", 1, 2},
                             {"CT", "Head CT", 9, 9},
                             {"CT", "Abdomen", 400, 50}};
    d.ToolbarLayout = {"Report", "Separator", "Magnification", "WindowLevel"};
    // The first record floats and has coordinates for both screen modes, the second is docked and
    // has a negative x, so sign, order and dock side are covered together.
    d.ToolbarPositions = {{true, userprofile::kDockLeft, 10, 20, 30, 40},
                          {false, userprofile::kDockBottom, -5, 7, 0, 0}};
    // The double slash here and the backslash of LastOpenMediaFolder must be gone after reading.
    // The state taken after the write has to equal the one read back, so the settings object must
    // already give the shortened paths by then.
    d.ImageDirectoryPath = (dir_ / "export").string() + "//";
    d.CDImportDirectory = (dir_ / "import").string();
    d.LastOpenMediaFolder = "/media/disc\\";
    d.VostQuilLogin = "discuser";
    d.VostQuilPassword = "disc secret";
    // Inverting the value just read makes each flag differ from its starting value whatever that
    // is. The list names the same flags as ProfileState; a flag added only there would be compared
    // without ever having been changed.
    for (std::atomic<bool>* flag : {&d.AutoRun,
                                    &d.AddVostQuilViewer,
                                    &d.AutoClean,
                                    &d.AskForPassword,
                                    &d.UseHangingProtocols,
                                    &d.MaximizeImageWhenDrawingMarkups,
                                    &d.ImageLabelsOn,
                                    &d.OverlaysOn,
                                    &d.LocatePointsOn,
                                    &d.StatusIconsOn,
                                    &d.ScoutLinesOn,
                                    &d.ZoomSliderOn,
                                    &d.HaventSeenSeriesWarning,
                                    &d.AutoCloseStudies,
                                    &d.CloseStudyWhenDone,
                                    &d.AutoHideStudyList,
                                    &d.PSMarkupsOn,
                                    &d.AutoApplyFullPS,
                                    &d.MakeArrowBiggerWithLineGrowth,
                                    &d.KeyNotesOn,
                                    &d.ShortcutAsk,
                                    &d.ApplyAutoLink,
                                    &d.AllowPlacingStudyHold,
                                    &d.AllowUrgentFindingsManagement,
                                    &d.InitialDiagnosisMgmt,
                                    &d.MultiframeAdvancedScroll,
                                    &d.SequentialSeriesNumbering,
                                    &d.AdvancedUSSorting,
                                    &d.MonitorSelection[0]})
        *flag = !flag->load();
    d.LargeImagesDownloadingWarning = 500;
    d.DefaultMagGlassValue = 4;
    // The eight sizes get 11 to 18, each a different number, so two keys mixed up in writing or
    // reading can't cancel out.
    int size = 11;
    for (std::atomic<int>* number : {&d.ArrowSize, &d.OutlineWidth, &d.LineWidth, &d.SelectedLineWidth, &d.TextFont,
                                     &d.AngleFont, &d.LengthFont, &d.KONotesFont})
        *number = size++;
    {
        CVostViewIni ini;
        // Setting the mode through this call keeps mode, transfer format and quality in step: mode
        // 3 gives 3/1/0, and the profile then has the word "lossless".
        ASSERT_TRUE(ini.setCompressionMode(3, false));
    }
    d.UserNameFrom = "J. Doe";
    d.EmailFrom = "jdoe@example.org";
    d.ColumnSettings = {"0:120,3:80,5:60"};
    d.ColumnSettingsCD = {"0:100"};
    d.StudyListSort[0] = 5;
    // One login has a second part after a TAB and the other has none, so both forms have to
    // survive the round trip.
    d.SavedServers = {{"Main", "bob\tmain secret"}, {"Archive", "alice"}};
    d.CADMarkingOptions = {true, false, true, 3, 0, 2};
    // Added behind the "UserDefault" search that the new profile brought, so two searches have to
    // come back in this order.
    d.SavedSearches.emplace_back("Ward 7", "PatientName=Doe^J\r\nStudyModality=CT\r\n");
    d.DefaultSearch = "Ward 7";
    // Without this flag WriteProfile writes nothing and returns false. A successful write clears
    // it again.
    d.ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());
    EXPECT_FALSE(d.ProfileChanged);
    // Taken after the write and before the next log-in, because that log-in destroys the object d
    // refers to.
    std::vector<std::string> written = ProfileState(d);
    // The presets come back sorted by modality, then name, byte by byte; the first duplicate stays.
    written[0] = "presets=CT/Abdomen/400/50;CT/Head CT/80/40;CT/abdomen/1/2;MR/T2 Brain/600/300;";

    // A blank in a preset name is stored as ^ and turned back when read, so "Head CT" stands in
    // the file as "Head^CT".
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_2_Name"), "Head^CT");
    EXPECT_EQ(Key("COMPRESSION", "Quality"), "lossless");
    EXPECT_EQ(Key("ToolbarPosition", "Toolbar_1_Align"), "LEFT");
    // The search covers the whole file and not single keys, so a clear text under any section or
    // key would be found. User names count as secret here as well as passwords.
    const std::string file = vqtest::ReadFile(ProfilePath());
    for (const char* secret : {"disc secret", "main secret", "alice", "bob"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret << " stands in clear in the profile";
    // Checks the deciphered value and not the stored characters, so the test does not depend on
    // what the cipher text looks like.
    EXPECT_EQ(CUtilities::DecryptString(Key("ExportToCD", "VostQuilPassword")), "disc secret");

    // The reference d is dead from here on, since LogIn destroys the settings object and creates
    // another. What follows goes through Data().
    LogIn();
    // The monitor list belongs to the discarded object and has to be set again before reading, or
    // the two toolbar positions would have no monitors to match.
    TwoToolbars(Data());
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(ProfileState(Data()), written);
    EXPECT_EQ(Data().ImageDirectoryPath.get(), (dir_ / "export").string());
    EXPECT_EQ(Data().LastOpenMediaFolder.get(), "/media/disc");
    // Neither of the two readings nor the write may have asked for a message box.
    EXPECT_TRUE(boxes_.Requests().empty());
}

TEST_F(UserProfileTest, ProfileMadeFromTheTemplateIsReadAtTheFirstLogIn)
{
    // The template has to exist before the first ReadProfile, because that call creates the
    // missing profile from it. Its word "high" is compression mode 2, which is checked below.
    vqtest::WriteFile(dir_ / "ini" / "Favorites.ini",
                      "[TOOLBAR]\nButton_1_ID=Report\nButton_2_ID=Cine\nVersion=1\n"
                      "[WindowsLevelPresets]\nPreset_1_Modality=CT\nPreset_1_Name=Lung\nPreset_1_Window=1500\n"
                      "Preset_1_Level=-600\n[COMPRESSION]\nQuality=high\n");
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(vqtest::Joined(Data().ToolbarLayout), "Report|Cine");
    ASSERT_EQ(Data().WindowsLevelPresets.size(), 1u);
    EXPECT_EQ(Data().WindowsLevelPresets[0].Level, -600);
    EXPECT_EQ(Data().CompressionMode, 2);
    // The starting search "UserDefault" is given to a profile that begins empty. One made from a
    // template gets only what the template contains.
    EXPECT_TRUE(Data().SavedSearches.empty());
}

// What one profile text gives in the settings, for the rules a reading applies.
struct ReadCase {
    const char* name;
    std::string profile;
    // Reduces the settings to the one text the case is about, so cases on quite different fields
    // can share one table and one loop.
    std::function<std::string(const CDataFromINI&)> actual;
    std::string expected;
};

std::string Presets(const CDataFromINI& d)
{
    std::string text;
    for (const auto& p : d.WindowsLevelPresets)
        text += StrFormat("%s/%s/%d/%d;", p.Modality.c_str(), p.Name.c_str(), p.Window, p.Level);
    return text;
}

// Returns floating, dock side, coordinates and full-screen coordinates of the first record. The
// access through at() throws if there is no record, which fails the test instead of reading past
// the end.
std::string FirstToolbar(const CDataFromINI& d)
{
    const auto& t = d.ToolbarPositions.at(0);
    return StrFormat("%d/%d/%d,%d/%d,%d", t.floating, t.Align, t.coordsX, t.coordsY, t.fullscreenCoordsX,
                     t.fullscreenCoordsY);
}

// Gives mode, transfer format and quality in this order, so "3/1/0" is mode 3 with format 1 and
// quality 0.
std::string Compression(const CDataFromINI& d)
{
    return StrFormat("%d/%d/%d", d.CompressionMode.load(), d.ImageTransferFormat.load(), d.LossyQuality.load());
}

std::string Servers(const CDataFromINI& d)
{
    std::string text;
    for (const auto& [nickname, login] : d.SavedServers)
        text += nickname + ">" + login + ";";
    return text;
}

// Each case stands for one profile as an earlier session left it and starts from a new settings
// object, so no value can leak from one case into the next.
TEST_F(UserProfileTest, ReadingAppliesTheRulesOfEveryKey)
{
    const std::string server0 = CUtilities::EncryptString("Main\tbob\tpw");
    const std::string server2 = CUtilities::EncryptString("Archive\tcarol");
    // This text deciphers without trouble but has no TAB between nickname and login, so it has to
    // be skipped just like the entry that can't be deciphered.
    const std::string noTab = CUtilities::EncryptString("no tab here");
    const std::string password = CUtilities::EncryptString("s3cret");
    // In the first case preset 2 has no level and is dropped, yet number 3 is still read: its ^
    // becomes a blank, its window "x" becomes 0, and it sorts ahead of "B". Buttons behave
    // differently: the missing Button_3 ends the list, so "Lost" under number 4 is not reached. A
    // toolbar without Toolbar_1_Coords loses its other values as well, so neither RIGHT nor TRUE
    // shows in the result.
    const std::vector<ReadCase> cases = {
        {"a missing preset number skips only itself",
         "[WindowsLevelPresets]\nPreset_1_Modality=CT\nPreset_1_Name=B\nPreset_1_Window=1\nPreset_1_Level=2\n"
         "Preset_2_Modality=CT\nPreset_2_Name=C\nPreset_2_Window=3\n"
         "Preset_3_Modality=CT\nPreset_3_Name=A^1\nPreset_3_Window=x\nPreset_3_Level=4\n",
         Presets, "CT/A 1/0/4;CT/B/1/2;"},
        {"buttons without Report and Version get Report in front",
         "[TOOLBAR]\nButton_1_ID=Cine\nButton_2_ID=Zoom\nButton_4_ID=Lost\n",
         [](const CDataFromINI& d) { return vqtest::Joined(d.ToolbarLayout); }, "Report|Separator|Cine|Zoom"},
        {"buttons of version 1 stay as they are", "[TOOLBAR]\nButton_1_ID=Cine\nVersion=1\n",
         [](const CDataFromINI& d) { return vqtest::Joined(d.ToolbarLayout); }, "Cine"},
        {"an unknown dock bar is the top one",
         "[ToolbarPosition]\nToolbar_1_Align=middle\nToolbar_1_Floating=TRUE\nToolbar_1_Coords=5,6\n", FirstToolbar,
         "1/59419/5,6/0,0"},
        {"a toolbar without coordinates keeps the default record",
         "[ToolbarPosition]\nToolbar_1_Align=RIGHT\nToolbar_1_Floating=TRUE\nToolbar_1_FullscreenCoords=1,2\n",
         FirstToolbar, "0/59419/0,0/0,0"},
        {"no download warning", "[GUI]\nLargeImagesDownloadingWarning=FALSE\n",
         [](const CDataFromINI& d) { return std::to_string(d.LargeImagesDownloadingWarning); }, "-1"},
        {"a magnifying factor that is no number", "[GUI]\nDefaultMagGlassValue=big\n",
         [](const CDataFromINI& d) { return std::to_string(d.DefaultMagGlassValue); }, "1"},
        {"a quality word in capitals", "[COMPRESSION]\nQuality=LOSSLESS\n", Compression, "3/1/0"},
        {"an unknown quality word takes the main INI's default", "[COMPRESSION]\nQuality=best\n", Compression, "4/0/0"},
        {"monitor selection", "[GUI]\nMonitorSelection=1/0\n",
         [](const CDataFromINI& d) { return std::to_string(d.MonitorSelection[0].load()); }, "1"},
        {"a monitor selection of other characters", "[GUI]\nMonitorSelection=x1\n",
         [](const CDataFromINI& d) { return std::to_string(d.MonitorSelection[0].load()); }, "0"},
        {"no column settings", "[ColumnSettings]\nMonitor_0_cd=ignored\n",
         [](const CDataFromINI& d) {
             // The key for monitor 0 ending in _cd must not be taken for an ordinary column
             // setting, so the list stays empty and the sort column is 2.
             return std::to_string(d.StudyListSort[0]) + "/" + std::to_string(d.ColumnSettings.size());
         },
         "2/0"},
        {"CAD options given in part", "[GUI]\nCADMarkingOptions=1,0,1,3\n",
         [](const CDataFromINI& d) {
             // Four of the six numbers are given. They fill the fields from the front, and the
             // last two keep their default of 1, which gives 1,0,1,3,1,1.
             const auto& c = d.CADMarkingOptions;
             return StrFormat("%d,%d,%d,%d,%d,%d", c.shownByDefault, c.optionalMarkings, c.outlines, c.densityShape,
                              c.calcificationShape, c.calcificationClusterShape);
         },
         "1,0,1,3,1,1"},
        {"unreadable server entries are skipped, plain older ones kept",
         ("[SavedServers]\nServer_0=" + server0 + "\nServer_1=garbage\nServer_2=" + server2 + "\nServer_3=" + noTab +
          "\nServer_4=Plain\tdave\n"),
         Servers, "Archive>carol;Main>bob\tpw;Plain>dave;"},
        {"an enciphered disc password", "[ExportToCD]\nVostQuilPassword=" + password + "\n",
         [](const CDataFromINI& d) { return d.VostQuilPassword.get(); }, "s3cret"},
        {"a disc password of an older plain profile", "[ExportToCD]\nVostQuilPassword=kelpo2\n",
         [](const CDataFromINI& d) { return d.VostQuilPassword.get(); }, "kelpo2"},
    };
    for (const ReadCase& c : cases) {
        LogIn();
        // The quality word "best" is unknown, so the mode comes from this default and the case
        // expects 4/0/0. It has to follow LogIn, which would discard it.
        Data().CompressionDefault = 4;
        PutProfile(c.profile);
        // A failed reading ends the whole test, as the settings then mean nothing, while a wrong
        // value is reported with its case name and the loop goes on.
        ASSERT_TRUE(ReadProfile()) << c.name;
        EXPECT_EQ(c.actual(Data()), c.expected) << c.name;
    }
}

TEST_F(UserProfileTest, OnlyAChangedProfileIsWrittenAndTheChangeIsInTheActivityLog)
{
    // Both folders are made first so that creating the log does not depend on them being created
    // on the way.
    std::filesystem::create_directories(dir_ / "activity");
    std::filesystem::create_directories(dir_ / "activity-backup");
    UserActivityLog activity;
    ASSERT_TRUE(activity.Create("Activity", (dir_ / "activity").string(), (dir_ / "activity-backup").string()));
    ASSERT_TRUE(ReadProfile());
    const std::string before = vqtest::ReadFile(ProfilePath());
    // False means here that nothing was written because nothing had changed. File, backup folder
    // and activity log must all show no trace of the call.
    EXPECT_FALSE(WriteProfile());
    EXPECT_EQ(vqtest::ReadFile(ProfilePath()), before);
    EXPECT_FALSE(std::filesystem::exists(BackupFolder()));
    EXPECT_EQ(vqtest::ReadFile(activity.GetLogFileName()).find("ChangeApplicationAndUserSettings"), std::string::npos);

    Data().ProfileChanged = true;
    // The same call with the flag set has to succeed and leave an entry that names both the action
    // and the user.
    ASSERT_TRUE(WriteProfile());
    const std::string log = vqtest::ReadFile(activity.GetLogFileName());
    EXPECT_NE(log.find("ChangeApplicationAndUserSettings"), std::string::npos) << log;
    EXPECT_NE(log.find("jdoe"), std::string::npos) << log;
    activity.Close();
}

TEST_F(UserProfileTest, PlainValuesOfOlderProfilesAreWrittenBackEnciphered)
{
    // The password and the server entry stand in clear, in the older form that reading still
    // accepts. The write that follows must replace both by enciphered text.
    PutProfile("[ExportToCD]\nVostQuilPassword=kelpo2\n[SavedServers]\nServer_0=Plain\tdave\n"
               "[GUI]\nLargeImagesDownloadingWarning=FALSE\n");
    ASSERT_TRUE(ReadProfile());
    Data().ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());
    const std::string file = vqtest::ReadFile(ProfilePath());
    EXPECT_EQ(file.find("kelpo2"), std::string::npos);
    EXPECT_EQ(file.find("dave"), std::string::npos);
    // The deciphered entry is nickname, TAB and login in one text, the same form the plain entry
    // had.
    EXPECT_EQ(CUtilities::DecryptString(Key("SavedServers", "Server_0")), "Plain\tdave");
    // Reading turns the word FALSE into -1 in the settings, and writing must turn it back into the
    // word instead of storing the number.
    EXPECT_EQ(Key("GUI", "LargeImagesDownloadingWarning"), "FALSE");
    LogIn();
    ASSERT_TRUE(ReadProfile());
    EXPECT_EQ(Data().VostQuilPassword.get(), "kelpo2");
    EXPECT_EQ(Servers(Data()), "Plain>dave;");
}

// Makes a time stamp from a calendar date in local time. Noon keeps it well away from midnight, so
// a shift of an hour can't move it to a neighbouring day.
std::time_t LocalNoon(int year, int month, int day)
{
    std::tm date{};
    // std::tm counts years from 1900 and months from 0, so 14 March 2012 becomes year 112, month
    // 2, day 14.
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    // A negative value leaves it to mktime to find out whether daylight saving time applies on
    // that date.
    date.tm_isdst = -1;
    return std::mktime(&date);
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to make the comparison with
    // a fixed list reliable. A missing folder makes the iterator throw and so fails the test.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(UserProfileTest, BackupIsMadeOncePerDayAfterEveryKeyIsWritten)
{
    std::time_t today = LocalNoon(2012, 3, 14);
    // The clock refers to the local variable, so assigning a new date to today moves it. The
    // fixture's destructor takes the clock away again, because the variable ends with the test
    // body.
    userprofile::SetBackupClock([&today] { return today; });
    ASSERT_TRUE(ReadProfile());
    Data().ColumnSettings = {"0:120"};
    Data().SavedServers = {{"Main", "bob"}};
    Data().DefaultMagGlassValue = 3;
    Data().ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());
    // The second write on the same day changes a number, a column setting and the servers, so a
    // copy kept from the first write, or made before the last keys were written, would differ from
    // the profile.
    Data().DefaultMagGlassValue = 6;
    Data().ColumnSettings = {"0:99"};
    Data().SavedServers["Archive"] = "carol";
    Data().ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());
    ASSERT_EQ(FilesIn(BackupFolder()), std::vector<std::string>{"2012-03-14-Favorites.ini"});
    const auto copy = BackupFolder() / "2012-03-14-Favorites.ini";
    // The copy is the profile as written last, column settings and saved servers included.
    EXPECT_EQ(vqtest::ReadFile(copy), vqtest::ReadFile(ProfilePath()));
    EXPECT_EQ(platform::ReadProfileString(copy.string(), "GUI", "DefaultMagGlassValue"), "6");
    EXPECT_EQ(platform::ReadProfileString(copy.string(), "ColumnSettings", "Monitor_0"), "0:99");
    // Only checks that a second server entry is there, as its value is enciphered. "Archive" and
    // "Main" take the numbers 0 and 1.
    EXPECT_NE(platform::ReadProfileString(copy.string(), "SavedServers", "Server_1"), "");
    struct stat info {};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    // The mask removes the file type bits. What remains must be read and write for the owner and
    // nothing for group or others, since the copy contains the same enciphered logins as the
    // profile.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // On the next day a write adds a second file beside the first and does not replace it.
    today = LocalNoon(2012, 3, 15);
    Data().ProfileChanged = true;
    ASSERT_TRUE(WriteProfile());
    EXPECT_EQ(FilesIn(BackupFolder()),
              (std::vector<std::string>{"2012-03-14-Favorites.ini", "2012-03-15-Favorites.ini"}));
    EXPECT_EQ(platform::ReadProfileString(copy.string(), "GUI", "DefaultMagGlassValue"), "6");
}

TEST_F(UserProfileTest, FailedBackupIsReportedButSkipsNoKey)
{
    // A plain file at this path makes creating the folder "blocker/jdoe" below it fail whatever
    // rights the test runs with.
    vqtest::WriteFile(dir_ / "blocker", "a file where the backup folder should be");
    Data().UsersProfilesBackupPath = (dir_ / "blocker").string();
    ASSERT_TRUE(ReadProfile());
    Data().ColumnSettings = {"0:120"};
    Data().SavedServers = {{"Main", "bob"}};
    Data().ProfileChanged = true;
    // The result is false because the backup failed, although the keys themselves were written, as
    // the next checks show. A caller can't conclude from false alone that the profile is
    // unchanged.
    EXPECT_FALSE(WriteProfile());
    EXPECT_EQ(Key("ColumnSettings", "Monitor_0"), "0:120");
    EXPECT_EQ(CUtilities::DecryptString(Key("SavedServers", "Server_0")), "Main\tbob");
    // Every key is on disk, so there is nothing left for the next write to do.
    EXPECT_FALSE(Data().ProfileChanged);
    const auto boxes = boxes_.Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "INI File Error");
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message. The text after the line break is left open.
    EXPECT_EQ(boxes[0].text.rfind(
                  "Could not create user profile backup directory \"" + (dir_ / "blocker").string() + "/jdoe\":\n", 0),
              0u);
}

TEST_F(UserProfileTest, CompressionModeSetsItsFormatAndQuality)
{
    struct Case {
        int mode;
        std::string expected;  // mode/format/quality
    };
    // The modes 9 and -1 lie outside 0 to 4 and are treated as mode 1, with the same result 1/2/1.
    // Even then the call returns true.
    for (const Case& c : std::vector<Case>{
             {0, "0/2/2"}, {1, "1/2/1"}, {2, "2/2/0"}, {3, "3/1/0"}, {4, "4/0/0"}, {9, "1/2/1"}, {-1, "1/2/1"}}) {
        // Starts from a mode other than the one under test, because setting the mode already in
        // force does nothing. Mode 0 therefore starts from 4, the others from 0.
        Data().CompressionMode = c.mode == 0 ? 4 : 0;
        CVostViewIni ini;
        EXPECT_TRUE(ini.setCompressionMode(c.mode, false)) << c.mode;
        EXPECT_EQ(Compression(Data()), c.expected) << c.mode;
    }
    ASSERT_TRUE(ReadProfile());
    CVostViewIni ini;
    // With true as second argument the quality word goes into the profile at once, without
    // WriteProfile, and so leaves no change pending in ProfileChanged.
    ASSERT_TRUE(ini.setCompressionMode(0, true));
    EXPECT_EQ(Key("COMPRESSION", "Quality"), "fast");
    EXPECT_FALSE(Data().ProfileChanged);
    // The mode in force already: nothing to write.
    const std::string before = vqtest::ReadFile(ProfilePath());
    EXPECT_TRUE(ini.setCompressionMode(0, true));
    EXPECT_EQ(vqtest::ReadFile(ProfilePath()), before);
}

TEST_F(UserProfileTest, HandOverTextGivesUserNameAndPasswordOnlyWhenWellFormed)
{
    // password, TAB, filler up to position 24, user name, TAB, anything
    const auto handOver = [](const std::string& password, const std::string& user, const std::string& tail = "x") {
        std::string text = password + "\t";
        // Fills up with dashes so that the user name starts at index 24. Password and TAB together
        // must not exceed 24 characters, or resize would cut them off.
        text.resize(24, '-');
        return text + user + "\t" + tail;
    };
    struct Case {
        const char* name;
        std::string plain;  // empty: no hand-over text at all
        bool accepted;
    };
    // The cases lie close to the limits: four characters are enough for either part and three are
    // not, and a password of 17 is too long. In the last case the cut at 32 keeps the 24 leading
    // characters and the eight of "username" but drops the TAB, so the name has no end mark.
    const std::vector<Case> cases = {
        {"well formed", handOver("pass1234", "username"), true},
        {"shortest parts", handOver("pass", "user"), true},
        {"no text", "", false},
        {"25 characters", std::string("pass\t").append(19, '-') + "u", false},
        {"password of three", handOver("abc", "username"), false},
        {"password of seventeen", std::string(17, 'p') + "\t" + std::string(10, '-') + "username\tx", false},
        {"user name of three", handOver("pass1234", "usr"), false},
        {"user name without TAB", std::string(handOver("pass1234", "username")).substr(0, 32) + "zz", false},
    };
    for (const Case& c : cases) {
        Data().Firstkey = c.plain.empty() ? std::string() : CUtilities::EncryptString(c.plain);
        // The starting texts show whether a refused hand-over leaves both output arguments
        // untouched.
        std::string user = "unchanged";
        std::string password = "unchanged";
        CVostViewIni ini;
        EXPECT_EQ(ini.decryptUsernamePassword(user, password), c.accepted) << c.name;
        if (c.accepted) {
            // Cuts the expected parts from the plain text itself. For "pass1234" and "username"
            // the first TAB is at 8 and the one after the name at 32, so the name is the 8
            // characters from index 24.
            EXPECT_EQ(user + "/" + password,
                      c.plain.substr(24, c.plain.find('\t', 24) - 24) + "/" + c.plain.substr(0, c.plain.find('\t')))
                << c.name;
        } else {
            EXPECT_EQ(user + "/" + password, "unchanged/unchanged") << c.name;
        }
    }
}

}  // namespace
