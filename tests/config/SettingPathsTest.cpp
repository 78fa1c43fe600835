/*
 * Checks how folder settings written for Windows turn into Linux paths, from the single conversion
 * function up to whole configuration files. SettingPath replaces a drive by one common drive root
 * folder according to the form a key uses, and the getters of the settings object then join the
 * result with the spool root. Further tests make the folders on disk, provoke failures that must
 * be reported in a message box, and save files to see that line ends and encoding are kept. The
 * main INI is read before the user profile, because it supplies the spool folder and user name
 * that lead to the profile.
 */
#include "app/DataFolders.h"
#include "config/SettingPaths.h"
#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using vqtest::IniText;

namespace {

// Works in the fixture's own folder, with helpers to look at permissions and to build UTF-16 file
// content.
class SettingPathsTest : public vqtest::ConfigTest {
protected:
    mode_t Mode(const fs::path& path) const
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type bits, so a directory with st_mode 040700 compares equal to
        // 0700.
        return st.st_mode & 07777;
    }
    // The bytes of a UTF-16 little-endian file with its mark, as a text editor saves it.
    static std::string Utf16File(const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) {
            // The low byte goes first: "A" (0x0041) becomes 41 00. Bytes are appended one at a
            // time, so the zero bytes stay part of the string.
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }
};

using Getter = std::string (CDataFromINI::*)() const;

}  // namespace

TEST_F(SettingPathsTest, ValuesWrittenForWindowsBecomeLinuxPaths)
{
    // One row holds the text as it stands in the file, the form that the key uses, and the path
    // expected from both.
    struct Case {
        const char* value;
        PathForm form;
        std::string expected;
    };
    const std::string root = DriveRoot();
    // Every drive letter leads to the same root folder. With Drive a bare letter is a drive, so
    // "C" is the root, while with DriveFolder the same "C" is a folder name. DriveFolder also
    // accepts a drive without a slash: "D:User" gives root/User. DriveRootFolder needs the slash
    // and leaves "D:Images" as it is. Name keeps the drive text and just turns the backslashes.
    // Drive drops the slash after a bare drive, but DriveRootFolder keeps a trailing one.
    const Case cases[] = {
        {"C", PathForm::Drive, root},
        {"c:", PathForm::Drive, root},
        {"C:\\", PathForm::Drive, root},
        {"C:/", PathForm::Drive, root},
        {"D:\\Data\\VQ", PathForm::Drive, root + "/Data/VQ"},
        {"/srv/vostquil", PathForm::Drive, "/srv/vostquil"},
        {"\\\\server\\share", PathForm::Drive, "//server/share"},
        {"C", PathForm::DriveFolder, "C"},
        {"C:\\spoolquil\\DICOMImages", PathForm::DriveFolder, root + "/spoolquil/DICOMImages"},
        {"D:User", PathForm::DriveFolder, root + "/User"},
        {"User\\Backup", PathForm::DriveFolder, "User/Backup"},
        {"C:\\spoolquil\\DICOMImages\\", PathForm::DriveRootFolder, root + "/spoolquil/DICOMImages/"},
        {"D:Images", PathForm::DriveRootFolder, "D:Images"},
        {"C:", PathForm::DriveRootFolder, "C:"},
        {"\\\\srv\\share\\x", PathForm::DriveRootFolder, "//srv/share/x"},
        {"D:\\cache.dat", PathForm::Name, "D:/cache.dat"},
        {"1:\\x", PathForm::DriveFolder, "1:/x"},  // no drive without a letter
        {"", PathForm::Drive, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingPath(c.value, c.form), c.expected) << c.value;

    // Without a usable data folder the drive root lies in the home folder.
    vqtest::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    // A relative XDG_DATA_HOME is ignored, just as an unset one is below. The variable root was
    // filled before this change, so the expected paths are built from the home folder instead.
    EXPECT_EQ(DriveRootFolder(), Home() + "/.local/share/VostQuil");
    vqtest::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(SettingPath("C:\\x", PathForm::Drive), Home() + "/.local/share/VostQuil/x");
}

// The folder examples of the settings' documentation, written as a Windows workstation
// writes them and read by the main INI reader.
TEST_F(SettingPathsTest, FolderKeysOfTheMainIniResolveByTheirRules)
{
    // A row gives the INI lines as section and key=value pairs, the getter to call and the full
    // path it must return.
    struct Case {
        std::vector<std::pair<std::string, std::string>> lines;
        Getter getter;
        std::string expected;
    };
    const std::string root = DriveRoot();
    // Most rows share this spool root: drive C becomes the drive root, and RootDirectory is added
    // below it.
    const std::string spool = root + "/spool";
    const std::pair<std::string, std::string> driveC{"PATH", "Drive=C"};
    const std::pair<std::string, std::string> rootSpool{"PATH", "RootDirectory=spool"};
    // A value that converts to an absolute path stands alone, and a relative one is placed under
    // the spool root. The same style of value can differ by key: ImageDirectory=D:Images stays a
    // name under the spool, while UsersProfilesPath=D:User leaves it for the drive root. Database
    // is joined to the spool even with a drive in it, an empty one falls back to vostquil.dat, and
    // the users' database adds ".users" to the name. In the last row no ImageNotificationPath is
    // given, so that folder comes from the storage program's path.
    const Case cases[] = {
        {{driveC, rootSpool}, &CDataFromINI::GetSpoolRootPath, spool},
        {{{"PATH", "Drive=C:\\"}, {"PATH", "RootDirectory=spoolquil"}},
         &CDataFromINI::GetSpoolRootPath,
         root + "/spoolquil"},
        {{{"PATH", "Drive=\\\\server\\share"}, rootSpool, {"PATH", "UseUNC=TRUE"}},
         &CDataFromINI::GetSpoolRootPath,
         "//server/share/spool"},
        {{{"PATH", "Drive=/srv/vostquil"}}, &CDataFromINI::GetSpoolRootPath, "/srv/vostquil/spoolquil"},
        {{driveC, rootSpool, {"PATH", "ImageDirectory=DICOMImages"}},
         &CDataFromINI::GetImageDirectoryFullPath,
         spool + "/DICOMImages"},
        {{driveC, rootSpool, {"PATH", "ImageDirectory=D:\\Images"}},
         &CDataFromINI::GetImageDirectoryFullPath,
         root + "/Images"},
        {{driveC, rootSpool, {"PATH", "ImageDirectory=D:Images"}},
         &CDataFromINI::GetImageDirectoryFullPath,
         spool + "/D:Images"},
        {{driveC, {"PATH", "ImageDirectory=C:\\spoolquil\\DICOMImages"}},
         &CDataFromINI::GetImageDirectoryFullPath,
         root + "/spoolquil/DICOMImages"},
        {{driveC, rootSpool, {"PATH", "ImageDirectory=\\\\srv\\share\\x"}},
         &CDataFromINI::GetImageDirectoryFullPath,
         "//srv/share/x"},
        {{driveC, rootSpool, {"PATH", "UsersProfilesPath=D:User"}},
         &CDataFromINI::GetUsersProfilesFullPath,
         root + "/User"},
        {{driveC, rootSpool, {"PATH", "UsersProfilesPath=\\\\srv\\share\\x"}},
         &CDataFromINI::GetUsersProfilesFullPath,
         "//srv/share/x"},
        {{driveC, rootSpool, {"PATH", "UsersProfilesBackupPath=User\\Backup"}},
         &CDataFromINI::GetUsersProfilesBackupFullPath,
         spool + "/User/Backup"},
        {{driveC, rootSpool, {"PATH", "UsersActivityLogBackupPath=Log\\Backup"}},
         &CDataFromINI::GetUsersActivityLogBackupFullPath,
         spool + "/Log/Backup"},
        {{driveC, rootSpool, {"PATH", "UsersActivityLogPath=E:\\Logs"}},
         &CDataFromINI::GetUsersActivityLogFullPath,
         root + "/Logs"},
        {{driveC, rootSpool, {"PATH", "ConfigPath=Config"}}, &CDataFromINI::GetConfigFullPath, spool + "/Config"},
        {{driveC, rootSpool, {"PATH", "TempPath=C:\\Temp"}}, &CDataFromINI::GetTempFullPath, root + "/Temp"},
        {{driveC, rootSpool, {"PATH", "Database=D:\\cache.dat"}},
         &CDataFromINI::GetDatabaseFullFileName,
         spool + "/D:/cache.dat"},
        {{driveC, rootSpool, {"PATH", "Database=D:\\cache.dat"}},
         &CDataFromINI::GetUsersDatabaseFullFileName,
         spool + "/D:/cache.dat.users"},
        {{driveC, rootSpool}, &CDataFromINI::GetDatabaseFullFileName, spool + "/vostquil.dat"},
        {{driveC, rootSpool, {"PATH", "Database="}}, &CDataFromINI::GetDatabaseFullFileName, spool + "/vostquil.dat"},
        {{driveC, rootSpool, {"PATH", "ImageNotificationPath=Notify\\In"}},
         &CDataFromINI::GetImageNotificationFullPath,
         spool + "/Notify/In"},
        {{driveC, rootSpool, {"ExportToCD", "VostQuilBinaries=C:\\Program Files\\VostQuil"}},
         &CDataFromINI::GetQuilBinariesPath,
         root + "/Program Files/VostQuil"},
        {{driveC, rootSpool, {"Harnwickmore", "HarnwickmorePath=D:\\Harnwickmore\\bin"}},
         &CDataFromINI::GetStorageProgramFullPath,
         root + "/Harnwickmore/bin"},
        {{driveC, rootSpool, {"Harnwickmore", "HarnwickmorePath=D:\\Harnwickmore"}},
         &CDataFromINI::GetImageNotificationFullPath,
         root + "/Harnwickmore"},
    };
    for (const Case& c : cases) {
        WriteIni(c.lines);
        // A failed read ends the test here, since the getter would otherwise be checked against
        // settings that did not come from this row.
        ASSERT_TRUE(ReadFirst()) << IniText(c.lines);
        // The getter is a pointer to a const member function, so it is called on the shared
        // settings object with the .* operator.
        EXPECT_EQ((Data().*c.getter)(), c.expected) << IniText(c.lines);
    }
    EXPECT_TRUE(boxes_.Requests().empty());

    // The help documents and the disc image folders follow the same rules.
    WriteIni({driveC, rootSpool, {"HELP", "Item_caption_1=Manual"}, {"HELP", "Item_pdf_1=C:\\Docs\\Manual.pdf"}});
    ASSERT_TRUE(ReadFirst());
    ASSERT_EQ(Data().HelpItems.size(), 1u);
    EXPECT_EQ(Data().HelpItems[0].pdfFile, root + "/Docs/Manual.pdf");
    // The check covers just the end of the path, which shows that the image folder is placed under
    // the spool folder name there too.
    EXPECT_TRUE(EndsWith(Data().GetCDExportImagePath(), "/spoolquil/DICOMImages"));
}

TEST_F(SettingPathsTest, ANewUsersFoldersAreInsideTheDriveRootAndCanBeMade)
{
    // No main INI at all: the settings object as it starts.
    ASSERT_FALSE(fs::exists(IniPath()));
    const CDataFromINI& d = Data();
    const std::string spool = DriveRoot() + "/spoolquil";
    // Without a file the built-in values apply: the spool folder is "spoolquil" directly under the
    // drive root.
    EXPECT_EQ(d.GetSpoolRootPath(), spool);
    // Getter and expected folder are kept in pairs because the list is used twice, first to
    // compare the paths and then to look for the folders on disk.
    const std::vector<std::pair<Getter, std::string>> folders = {
        {&CDataFromINI::GetImageDirectoryFullPath, spool + "/DICOMImages"},
        {&CDataFromINI::GetUsersProfilesFullPath, spool + "/User"},
        {&CDataFromINI::GetUsersProfilesBackupFullPath, spool + "/User/Backup"},
        {&CDataFromINI::GetUsersActivityLogFullPath, spool + "/Log"},
        {&CDataFromINI::GetUsersActivityLogBackupFullPath, spool + "/Log/Backup"},
        {&CDataFromINI::GetConfigFullPath, spool + "/Config"},
        {&CDataFromINI::GetTempFullPath, spool + "/Temp"},
    };
    for (const auto& [getter, expected] : folders)
        EXPECT_EQ((d.*getter)(), expected);

    // The data folder must not exist yet, or the permission checks below would look at a folder
    // that CreateDataFolders did not make.
    ASSERT_FALSE(fs::exists(dir_ / "data"));
    ASSERT_TRUE(CreateDataFolders(d));
    for (const auto& [getter, expected] : folders) {
        // The temp folder is left out of this check and is made on its own by CreateSettingFolder
        // further down.
        if (getter != &CDataFromINI::GetTempFullPath) {
            EXPECT_TRUE(fs::is_directory((d.*getter)())) << (d.*getter)();
        }
    }
    // Both the data folder and the drive root inside it are open to their owner alone, so missing
    // parent folders need the tight mode as well as the last one.
    EXPECT_EQ(Mode(dir_ / "data"), 0700u);
    EXPECT_EQ(Mode(DriveRoot()), 0700u);
    std::string error;
    EXPECT_TRUE(CreateSettingFolder(d.GetTempFullPath(), error)) << error;
    EXPECT_TRUE(boxes_.Requests().empty());
}

TEST_F(SettingPathsTest, ASpoolRootThatCannotBeMadeIsReportedByName)
{
    // A regular file in place of the data folder makes each folder below it impossible to create.
    vqtest::WriteFile(dir_ / "data", "a file where the data folder should be");
    ASSERT_FALSE(CreateDataFolders(Data()));
    const auto boxes = boxes_.Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "File Error");
    EXPECT_EQ(boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this line.
    EXPECT_EQ(boxes[0].text.rfind("Could not create root directory \"" + DriveRoot() + "/spoolquil\":\n", 0), 0u)
        << boxes[0].text;
    // The text must be longer than its first line, so some reason for the failure has to follow
    // the line break.
    EXPECT_GT(boxes[0].text.size(), ("Could not create root directory \"" + DriveRoot() + "/spoolquil\":\n").size());
    // The obstacle is still a file: the failed attempt must not delete or replace it.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "data"));

    // A folder of an administrator's own spool root that cannot be made stops at that folder.
    fs::remove(dir_ / "data");
    const std::string spool = (dir_ / "srv").string();
    // The settings are changed directly in the object, without an INI file. The drive is now an
    // absolute Linux path, which is used as it stands and not moved under the drive root.
    Data().Drive = spool;
    Data().ImageDirectory = spool + "/spoolquil/blocked/DICOMImages";
    // The spool root exists beforehand, so that step succeeds and the failure comes from the image
    // folder, whose parent "blocked" is a file.
    fs::create_directories(dir_ / "srv" / "spoolquil");
    vqtest::WriteFile(dir_ / "srv" / "spoolquil" / "blocked", "x");
    ASSERT_FALSE(CreateDataFolders(Data()));
    // The count includes the box from the first half of the test, so the new one is at index 1.
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text.rfind(
                  "Could not create image directory \"" + spool + "/spoolquil/blocked/DICOMImages\":\n", 0),
              0u);
    // The user folder comes after the image folder in the order of creation, so its absence shows
    // that the work stopped at the first failure.
    EXPECT_FALSE(fs::exists(spool + "/spoolquil/User"));
}

TEST_F(SettingPathsTest, AWindowsWorkstationsFilesLoadUnderTheDriveRootAndKeepTheirForm)
{
    const std::string root = DriveRoot();
    // The text mixes absolute values with a drive and relative ones with backslashes, and each
    // line ends in CR LF. The user name in its last line decides which profile folder is used
    // below.
    const std::string mainIni = "; VostQuil workstation settings\r\n"
                                "[PATH]\r\n"
                                "Drive=C\r\n"
                                "RootDirectory=spoolquil\r\n"
                                "ImageDirectory=C:\\spoolquil\\DICOMImages\r\n"
                                "UsersProfilesPath=User\r\n"
                                "UsersProfilesBackupPath=User\\Backup\r\n"
                                "UsersActivityLogPath=Log\r\n"
                                "UsersActivityLogBackupPath=Log\\Backup\r\n"
                                "ConfigPath=C:\\spoolquil\\Config\r\n"
                                "TempPath=Temp\r\n"
                                "[ACCESS]\r\n"
                                "RememberUserID=TRUE\r\n"
                                "LastUserID=jdoe\r\n";
    WriteIni(mainIni);
    // The profile as a text editor on Windows saved it: UTF-16 with its mark and CR LF.
    const std::string profileFolder = root + "/spoolquil/User/jdoe";
    // The profile has to be on disk under User/jdoe before the settings are read, and its path
    // already uses the converted spool root.
    fs::create_directories(profileFolder);
    const std::string profile = profileFolder + "/Favorites.ini";
    vqtest::WriteFile(profile, Utf16File(u"[APPLICATION]\r\nNAME=VostQuil\r\n[ExportToCD]\r\n"
                                         u"ImageDirectoryPath=C:\\Users\\jdoe\\Documents\\VOSTView\\CDExport\\\r\n"
                                         u"CDImportDirectory=D:\\Import\r\nLastOpenMediaFolder=E:\\\r\n"
                                         u"[FEEDBACK]\r\nUserNameFrom=J\u00fcrgen M\u00fcller\r\n"));

    // This read comes first because the folder getters, and later the profile path, depend on its
    // values.
    ASSERT_TRUE(ReadFirst());
    CDataFromINI& d = Data();
    const std::string spool = root + "/spoolquil";
    EXPECT_EQ(d.GetSpoolRootPath(), spool);
    EXPECT_EQ(d.GetImageDirectoryFullPath(), spool + "/DICOMImages");
    EXPECT_EQ(d.GetUsersProfilesBackupFullPath(), spool + "/User/Backup");
    EXPECT_EQ(d.GetUsersActivityLogBackupFullPath(), spool + "/Log/Backup");
    EXPECT_EQ(d.GetConfigFullPath(), spool + "/Config");
    ASSERT_TRUE(CreateDataFolders(d));
    for (const char* folder : {"DICOMImages", "User", "User/Backup", "Log", "Log/Backup", "Config"})
        EXPECT_TRUE(fs::is_directory(spool + "/" + folder)) << folder;
    // A backslash is an ordinary character in a Linux file name. Without conversion a single
    // folder called "User\Backup" would appear here in place of two nested ones.
    EXPECT_FALSE(fs::exists(spool + "/User\\Backup"));

    CVostViewIni ini;
    ASSERT_TRUE(ini.getINIUserProfileValues());
    // The path is put together from the spool root and the users' folder of the main INI and from
    // LastUserID.
    EXPECT_EQ(ini.ProfilePath(), profile);
    // The value in the file ends in a backslash, but the getter returns the folder without a
    // trailing slash. In the same way "E:\" below gives the bare drive root.
    EXPECT_EQ(d.GetCDExportDirectory(), root + "/Users/jdoe/Documents/VOSTView/CDExport");
    EXPECT_EQ(d.GetCDImportDirectory(), root + "/Import");
    EXPECT_EQ(d.LastOpenMediaFolder.get(), root);
    // Values are held as UTF-8 in memory whatever the file's encoding: the single UTF-16 unit 00FC
    // becomes the two bytes C3 BC.
    EXPECT_EQ(d.UserNameFrom.get(), "J\xC3\xBCrgen M\xC3\xBCller");

    // Writing settings back keeps each file's line ends and encoding.
    ASSERT_TRUE(ini.getINIfile());
    ASSERT_TRUE(ini.setINIValues());
    const std::string mainAfter = vqtest::ReadFile(IniPath());
    // The text before ImageDirectory must be unchanged to the byte, from the opening remark to the
    // Drive and RootDirectory lines. Drive stays "C" in the file, so the converted Linux path is
    // not written back for it.
    EXPECT_EQ(mainAfter.rfind(mainIni.substr(0, mainIni.find("ImageDirectory=")), 0), 0u);
    // Goes from one LF to the next and looks at the byte before it, so lines added by the save are
    // checked along with the old ones.
    for (std::size_t at = mainAfter.find('\n'); at != std::string::npos; at = mainAfter.find('\n', at + 1))
        ASSERT_EQ(mainAfter[at - 1], '\r') << "a line without its CR at " << at;
    // The flag marks the profile settings as changed and is set before the call that writes them.
    d.ProfileChanged = true;
    ASSERT_TRUE(ini.setINIUserProfileValues());
    const std::string profileAfter = vqtest::ReadFile(profile);
    ASSERT_EQ(profileAfter.substr(0, 2), "\xFF\xFE");
    // An odd size would mean that a single byte had been written between two-byte units, and
    // everything after it would be misread.
    ASSERT_EQ(profileAfter.size() % 2, 0u);
    // Utf16File puts the mark in front, so this one prefix covers the mark and the first two lines
    // of the old profile.
    const std::string utf16Head = Utf16File(u"[APPLICATION]\r\nNAME=VostQuil\r\n");
    EXPECT_EQ(profileAfter.rfind(utf16Head, 0), 0u);
    // Starts after the two-byte mark and moves by whole units. Both bytes are compared because 0A
    // alone can be half of another character: U+010A is stored as 0A 01 and is no line end.
    for (std::size_t at = 2; at + 1 < profileAfter.size(); at += 2) {
        if (profileAfter[at] == '\n' && profileAfter[at + 1] == '\0') {
            ASSERT_TRUE(profileAfter[at - 2] == '\r' && profileAfter[at - 1] == '\0') << "LF alone at " << at;
        }
    }
    EXPECT_EQ(platform::ReadProfileString(profile, "FEEDBACK", "UserNameFrom"), "J\xC3\xBCrgen M\xC3\xBCller");
    // The profile written above has no [GUI] section, so "0" rather than the fallback "none" shows
    // that the save added the key.
    EXPECT_EQ(platform::ReadProfileString(profile, "GUI", "MonitorSelection", "none"), "0");

    // A second session reads what the first one wrote.
    DestroyDataFromINI();
    CreateDataFromINI();
    ASSERT_TRUE(ReadFirst());
    CVostViewIni again;
    ASSERT_TRUE(again.getINIUserProfileValues());
    // The same result as in the first session shows that the saved value is not converted a second
    // time into a deeper path.
    EXPECT_EQ(Data().GetCDExportDirectory(), root + "/Users/jdoe/Documents/VOSTView/CDExport");
    EXPECT_EQ(Data().GetImageDirectoryFullPath(), spool + "/DICOMImages");
}
