/*
 * Drives CVostViewIni against real files below dir_: finding and reading the main ini, writing to
 * it, creating a user's profile, expanding paths and resetting the settings. Input reaches the
 * class through shared state, namely the ini text, Data() and gIniFolder, so a test sets these
 * first and then calls the method under test. Results are checked through return values, by
 * reading the files back through platform or vqtest helpers, and, where access fails, through the
 * message boxes recorded in boxes_.
 */
#include "config/VostViewIni.h"
#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class VostViewIniTest : public vqtest::ConfigTest {};

std::vector<std::string> SectionLines(const std::string& path, const std::string& section)
{
    return platform::ReadProfileSection(path, section);
}

}  // namespace

TEST_F(VostViewIniTest, MissingEmptyAndErrorValuesKeepTheCallersDefault)
{
    // The 2000 character value is there to meet the read limit: 1023 characters come back and the
    // rest is dropped, still reported as found.
    WriteIni("[S]\nempty=\nerror=_ERROR_\nlower=_error_\nlong=" + std::string(2000, 'x') + "\nplain=v\n");
    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIfile());
    struct Case {
        const char* section;
        const char* key;
        bool found;
        std::string value;
    };
    // A missing key, an empty value and the exact text _ERROR_ count as not found. That marker is
    // case-sensitive, so _error_ is an ordinary value, while section and key names match in either
    // case: "s" and "PLAIN" find plain in [S].
    const Case cases[] = {
        {"S", "missing", false, "default"}, {"NoSuchSection", "plain", false, "default"},
        {"S", "empty", false, "default"},   {"S", "error", false, "default"},
        {"S", "lower", true, "_error_"},    {"S", "long", true, std::string(1023, 'x')},
        {"s", "PLAIN", true, "v"},
    };
    for (const Case& c : cases) {
        // The value goes in as the default and is overwritten only when the key is found, so it
        // has to be set afresh for each case.
        std::string value = "default";
        EXPECT_EQ(ini.getStringFromINIfile(c.section, c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

TEST_F(VostViewIniTest, IniFolderWithOrWithoutTrailingSlashGivesTheSamePath)
{
    const std::string folder = (dir_ / "ini").string();
    for (const std::string& given : {folder, folder + "/"}) {
        gIniFolder = given;
        CVostViewIni ini;
        std::string path;
        EXPECT_TRUE(ini.BuildPathToIniFile(path));
        EXPECT_EQ(path, folder + "/");
    }
    // An empty ini folder falls back to the process's current directory, again with one slash at
    // the end.
    gIniFolder = std::string();
    CVostViewIni ini;
    std::string path;
    EXPECT_TRUE(ini.BuildPathToIniFile(path));
    EXPECT_EQ(path, std::filesystem::current_path().string() + "/");
}

TEST_F(VostViewIniTest, UnreachableMainIniRaisesTheIniFileErrorBoxAndFailsTheReading)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"a folder in its place", [this] { std::filesystem::create_directories(IniPath()); }},
    };
    for (const Case& c : cases) {
        // Recorded boxes pile up over the cases, so the count taken here lets BoxesSince return
        // just those raised by this one.
        const std::size_t before = boxes_.Requests().size();
        // Clears what the previous case left; without it a folder made at the ini path would still
        // be there for a case that expects nothing.
        std::filesystem::remove_all(IniPath());
        c.prepare();
        CVostViewIni ini;
        EXPECT_FALSE(ini.getINIValues(true)) << c.what;
        const auto requests = BoxesSince(before);
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(requests[0].caption, "INI File Error");
        EXPECT_EQ(requests[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
        // rfind with position 0 tests for a prefix; the text after the line break is left
        // unchecked.
        EXPECT_EQ(requests[0].text.rfind("Unable to access configuration file \"" + IniPath() + "\":\n", 0), 0u)
            << requests[0].text;
    }
}

TEST_F(VostViewIniTest, WritesAndSectionClearsKeepOtherLines)
{
    WriteIni("; site comment\n[A]\nx=1\ny=2\n[B]\nz=3\n");
    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIfile());
    EXPECT_TRUE(ini.setStringToINIfile("A", "x", "9"));
    // With false the clear empties the section but keeps its header, so A is still listed among
    // the names; with true, below, the header goes as well.
    EXPECT_TRUE(ini.ClearIniFileSection(ini.MainIniPath(), "A", false));
    EXPECT_EQ(SectionLines(IniPath(), "A"), std::vector<std::string>{});
    auto names = platform::ReadProfileSectionNames(IniPath());
    EXPECT_NE(std::find(names.begin(), names.end(), "A"), names.end());
    EXPECT_TRUE(ini.ClearIniFileSection(ini.MainIniPath(), "A", true));
    names = platform::ReadProfileSectionNames(IniPath());
    EXPECT_EQ(names, std::vector<std::string>{"B"});
    const std::string text = vqtest::ReadFile(IniPath());
    EXPECT_NE(text.find("; site comment"), std::string::npos);
    EXPECT_NE(text.find("z=3"), std::string::npos);
}

TEST_F(VostViewIniTest, NewProfileComesFromTheTemplateOrGetsFourKeysAndIsPrivate)
{
    WriteIni(SpoolLines());
    Data().Drive = dir_.str();
    Data().RootDirectory = "spool";
    // The slash and the colon cannot stay in a folder name made from the user ID: each becomes an
    // underscore, giving a_b_c.
    Data().LastUserID = "a/b:c";
    {
        CVostViewIni ini;
        ASSERT_TRUE(ini.getINIUserProfileFile());
        const std::string expected = (dir_ / "spool" / "User" / "a_b_c" / "Favorites.ini").string();
        EXPECT_EQ(ini.ProfilePath(), expected);
        EXPECT_EQ(platform::ReadProfileSection(expected, "APPLICATION"),
                  (std::vector<std::string>{"NAME=VostQuil", "VERSION=3.4.1.0"}));
        EXPECT_EQ(platform::ReadProfileSection(expected, "SEARCHES"),
                  (std::vector<std::string>{"search=Default", "Default=Query=UserDefault"}));
        EXPECT_EQ(platform::ReadProfileSectionNames(expected), (std::vector<std::string>{"APPLICATION", "SEARCHES"}));
        struct stat info {};
        ASSERT_EQ(stat(expected.c_str(), &info), 0);
        // The mask drops the file type bits from st_mode, leaving the permissions: read and write
        // for the owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    vqtest::WriteFile(dir_ / "ini" / "Favorites.ini", "[GUI]\nFromTemplate=yes\n");
    Data().LastUserID = "carol";
    CVostViewIni ini;
    std::string path;
    ASSERT_TRUE(ini.getUserProfileFilePath(path));
    // The whole text is compared, which shows that a profile made from the template gets none of
    // the four default keys added.
    EXPECT_EQ(vqtest::ReadFile(path), "[GUI]\nFromTemplate=yes\n");
    std::string value;
    EXPECT_TRUE(ini.getStringFromINIfile("GUI", "FromTemplate", value, true));
    EXPECT_EQ(value, "yes");
    EXPECT_TRUE(boxes_.Requests().empty());
}

TEST_F(VostViewIniTest, ProfileFolderThatCannotBeMadeRaisesTheIniFileErrorBox)
{
    // A regular file stands where the profiles folder should be, so no bob folder can be created
    // beneath it.
    vqtest::WriteFile(dir_ / "blocker", "a file where a folder should be");
    Data().UsersProfilesPath = (dir_ / "blocker").string();
    Data().LastUserID = "bob";
    CVostViewIni ini;
    EXPECT_FALSE(ini.getINIUserProfileFile());
    const auto requests = boxes_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "INI File Error");
    EXPECT_EQ(requests[0].text.rfind(
                  "Could not create user profile directory \"" + (dir_ / "blocker").string() + "/bob\":\n", 0),
              0u);
}

TEST_F(VostViewIniTest, ProfileOfANameMadeOfDotsStaysInsideTheProfilesFolder)
{
    Data().UsersProfilesPath = (dir_ / "profiles").string();
    for (const char* user : {"..", "."}) {
        Data().LastUserID = user;
        CVostViewIni ini;
        ASSERT_TRUE(ini.getINIUserProfileFile()) << user;
        EXPECT_EQ(std::filesystem::path(ini.ProfilePath()).parent_path().parent_path(), dir_ / "profiles") << user;
    }
    // An empty user ID names no folder, so the call fails instead of placing a profile directly in
    // the profiles folder.
    Data().LastUserID = std::string();
    CVostViewIni ini;
    EXPECT_FALSE(ini.getINIUserProfileFile());
}

TEST_F(VostViewIniTest, EnvironmentReferencesInAPathAreExpanded)
{
    vqtest::ScopedEnv first("VQTEST_FIRST", "/mnt/a");
    vqtest::ScopedEnv second("VQTEST_SECOND", "b");
    vqtest::ScopedEnv unset("VQTEST_UNSET", std::nullopt);
    struct Case {
        const char* path;
        const char* expected;
    };
    // Expansion is all or nothing. One unset variable, a percent sign without a partner or an
    // empty name between two signs makes the whole result empty, while a path without percent
    // signs comes back unchanged.
    const Case cases[] = {
        {"%VQTEST_FIRST%/share/%VQTEST_SECOND%", "/mnt/a/share/b"},
        {"%VQTEST_UNSET%/share", ""},
        {"/share/50%", ""},
        {"/plain/path", "/plain/path"},
        {"%%", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVostViewIni::LocalPathFromUNCwithEnvVars(c.path), c.expected) << c.path;
}

TEST_F(VostViewIniTest, ResetKeepsTheSpoolRootAndPointsTheIniFolderAtTheConfigFolder)
{
    Data().UseUNC = true;
    Data().Drive = "/home/u";
    Data().RootDirectory = "spool";
    Data().ConfigPath = "Conf";
    Data().RequestTimeout = 7;
    Data().ImageDirectory = "Elsewhere";
    ResetDataFromINI();
    EXPECT_TRUE(Data().UseUNC);
    EXPECT_EQ(Data().Drive.get(), "/home/u");
    EXPECT_EQ(Data().RootDirectory.get(), "spool");
    EXPECT_EQ(Data().RequestTimeout, 120);
    EXPECT_EQ(Data().ImageDirectory.get(), "DICOMImages");
    EXPECT_EQ(Data().ConfigPath.get(), "Config");
    // The ini folder is joined from drive, root and the ConfigPath held before the reset, hence
    // Conf, although ConfigPath itself is Config by now. Resetting ConfigPath before building the
    // folder would give /home/u/spool/Config.
    EXPECT_EQ(gIniFolder.get(), "/home/u/spool/Conf");
}
