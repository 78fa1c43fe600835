/*
 * Builds the settings object with its defaults and derives full paths, look-ups and login
 * comparisons from the stored values. CreateDataFromINI makes the single instance and hands its
 * pass phrase to the credential cipher; the INI readers then fill it through gDataFromINI. The
 * path methods compute their result afresh from the current members, so a changed setting shows at
 * the next call. Relative folder settings hang below the spool root, while a relative binaries
 * path starts from the current folder and a relative storage program from the program's own.
 */
#include "config/DataFromINI.h"

#include "config/AppState.h"
#include "config/SettingPaths.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

CDataFromINI* gDataFromINI = nullptr;

namespace {

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

// An empty folder becomes "/".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The user's documents folder: $HOME/Documents; without HOME the file-system root.
std::string DocumentsFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return "";
    return std::string(home) + "/Documents";
}

// Turns "/" into an empty text, so that a caller adding "/" and a name gets "/name" and not
// "//name".
std::string WithoutTrailingSlashes(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::string WithoutSurroundingSlashes(std::string path)
{
    path = WithoutTrailingSlashes(std::move(path));
    // The trailing slashes are gone already, so a text of slashes alone is empty here and the
    // erase does nothing.
    path.erase(0, path.find_first_not_of('/'));
    return path;
}

}  // namespace

// Goes back to the member defaults, which are not all zero: rank returns to 1 and two of the extra
// flags to true.
void StudyStatusDesc::Reset()
{
    *this = StudyStatusDesc{};
}

void StudyStatusDesc::Copy(const StudyStatusDesc& source)
{
    *this = source;
}

// Replaces both maps completely, so actions added earlier are dropped; sectionName stays as it is.
void CDataFromINI::CMouseActions::SetDefaults()
{
    clickActions.clear();
    dragActions.clear();
    clickActions["LeftMouseClick"] = 4;
    clickActions["RightMouseClick"] = 6;
    clickActions["MidMouseClick"] = 7;
    clickActions["LeftAndRightMouseClick"] = 7;
    dragActions["LeftMouseDrag"] = 0;
    dragActions["RightMouseDrag"] = 2;
    dragActions["MidMouseDrag"] = 1;
    dragActions["LeftAndRightMouseDrag"] = 1;
}

// Absence needs -1 because 0 is a real code: the default for "LeftMouseDrag" is 0. Using find also
// keeps the look-up from inserting a name.
int LookupMouseAction(const std::map<std::string, int>& map, const std::string& name)
{
    const auto found = map.find(name);
    return found == map.end() ? -1 : found->second;
}

// Each CT range lists lowest pixel, highest pixel, window and level. Neighbouring ranges share
// their border value: -150 ends the first and starts the second, so the order of the list matters
// to a search that takes the first match.
CDataFromINI::CDataFromINI()
    : ThreadsNum(2 * GetProcessorCount()), CTValueRanges{{-1024, -150, 1100, -550},
                                                         {-150, -30, 400, 50},
                                                         {-30, 90, 100, 30},
                                                         {90, 250, 400, 50},
                                                         {250, 4096, 1500, 750}}
{
    const std::string documents = DocumentsFolder();
    ImageDirectoryPath = documents + "/VOSTView/CDExport";
    CDImportDirectory = documents + "/VOSTView/CDImport";
    // The folder defaults in the program's own texts, made paths by the rule every value read
    // follows. A new user's spool root is the drive root's "spoolquil".
    Drive = SettingPath("C", PathForm::Drive);
    RootDirectory = SettingPath("spoolquil", PathForm::Name);
    ImageDirectory = SettingPath("DICOMImages", PathForm::DriveRootFolder);
    UsersActivityLogPath = SettingPath("Log", PathForm::DriveFolder);
    UsersActivityLogBackupPath = SettingPath("Log\\Backup", PathForm::DriveFolder);
    UsersProfilesPath = SettingPath("User", PathForm::DriveFolder);
    UsersProfilesBackupPath = SettingPath("User\\Backup", PathForm::DriveFolder);
    ConfigPath = SettingPath("Config", PathForm::DriveFolder);
    TempPath = SettingPath("Temp", PathForm::DriveFolder);
    // The account that the start-up of an exported disc logs in with.
    VostQuilLogin = "cdviewer";
    MouseActions.SetDefaults();
}

CDataFromINI::~CDataFromINI() = default;

// Empty when either part is missing, which callers can test before creating folders. Slashes at
// the joint are evened out: "/data/" and "/spoolquil/" give "/data/spoolquil", and a drive of "/"
// gives "/spoolquil".
std::string CDataFromINI::GetSpoolRootPath() const
{
    const std::string drive = Drive;
    const std::string root = RootDirectory;
    if (drive.empty() || root.empty())
        return "";
    return WithoutTrailingSlashes(drive) + "/" + WithoutSurroundingSlashes(root);
}

// Appends the value unchanged and does not check for an empty drive or root, so both should be set
// before a path is asked for.
std::string CDataFromINI::RootRelative(const std::string& value) const
{
    return WithoutTrailingSlashes(Drive) + "/" + WithoutSurroundingSlashes(RootDirectory) + "/" + value;
}

std::string CDataFromINI::GetImageDirectoryFullPath() const
{
    const std::string value = ImageDirectory;
    return IsAbsolute(value) ? value : RootRelative(value);
}

// Has no test for an absolute value, unlike the folder methods: the name is placed under the spool
// root in either case.
std::string CDataFromINI::GetDatabaseFullFileName() const
{
    return RootRelative(Database);
}

std::string CDataFromINI::GetUsersDatabaseFullFileName() const
{
    return RootRelative(Database) + ".users";
}

// The member is copied once, so the test and the result use the same text even if another thread
// changes the setting in between. An empty value gives the spool root with a slash at its end.
#define VQ_ROOT_RELATIVE_PATH(operation, member)                \
    std::string CDataFromINI::operation() const                 \
    {                                                           \
        const std::string value = member;                       \
        return IsAbsolute(value) ? value : RootRelative(value); \
    }
VQ_ROOT_RELATIVE_PATH(GetUsersProfilesFullPath, UsersProfilesPath)
VQ_ROOT_RELATIVE_PATH(GetUsersProfilesBackupFullPath, UsersProfilesBackupPath)
VQ_ROOT_RELATIVE_PATH(GetUsersActivityLogFullPath, UsersActivityLogPath)
VQ_ROOT_RELATIVE_PATH(GetUsersActivityLogBackupFullPath, UsersActivityLogBackupPath)
VQ_ROOT_RELATIVE_PATH(GetConfigFullPath, ConfigPath)
VQ_ROOT_RELATIVE_PATH(GetTempFullPath, TempPath)
#undef VQ_ROOT_RELATIVE_PATH

std::string CDataFromINI::GetQuilBinariesPath() const
{
    const std::string value = VostQuilBinaries;
    if (value.empty())
        return "";
    if (IsAbsolute(value))
        return value;
    // The error_code form reports an unreadable current folder as an empty result instead of
    // throwing.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error)
        return "";
    return WithSlash(current.string()) + value;
}

// A relative value depends on the program's folder; when that folder is unknown the result is
// empty, not a path relative to somewhere else.
std::string CDataFromINI::GetStorageProgramFullPath() const
{
    const std::string value = HarnwickmorePath;
    if (IsAbsolute(value))
        return value;
    const std::string folder = CUtilities::GetExeFolder();
    return folder.empty() ? std::string() : WithSlash(folder) + value;
}

// Three cases: an absolute value is used as it is, an empty one falls back to the storage program,
// and a relative one lies in the spool root.
std::string CDataFromINI::GetImageNotificationFullPath() const
{
    const std::string value = ImageNotificationPath;
    if (IsAbsolute(value))
        return value;
    if (value.empty())
        return GetStorageProgramFullPath();
    return GetSpoolRootPath() + "/" + value;
}

namespace {

std::string DiscImagePath(const std::string& base, const std::string& discSpool, const std::string& imageDirectory)
{
    return base + "/" + discSpool + "/" + GetFileNameOfPath(imageDirectory);
}

}  // namespace

// Always inside the export folder, even an empty one: the import folder must never be
// taken for it (an export may empty its folder afterwards).
std::string CDataFromINI::GetCDExportImagePath() const
{
    return DiscImagePath(ImageDirectoryPath, DICOMRootDirectory, ImageDirectory);
}

// An empty argument selects the configured import folder.
std::string CDataFromINI::GetCDImportImagePath(const std::string& folder) const
{
    return DiscImagePath(folder.empty() ? CDImportDirectory.get() : folder, DICOMRootDirectory, ImageDirectory);
}

int CDataFromINI::GetDatabaseFileSize() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(GetDatabaseFullFileName(), error);
    // Must come before the size is used, since a failed call returns the largest value of its
    // type, which would otherwise be clamped to INT_MAX.
    if (error)
        return -1;
    // Clamped because the result is an int: a file of 3 GiB reports 2147483647.
    return size > static_cast<std::uintmax_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

int CDataFromINI::GetCompressionType() const
{
    return gIsOnline ? CompressionMode.load() : 0;
}

// The first match wins. The pointer refers into SavedSearches, so it must not be kept across
// anything that adds, removes or reloads searches.
GlobaQueryParameters* CDataFromINI::FindSavedSearch(const std::string& name)
{
    for (GlobaQueryParameters& search : SavedSearches)
        if (EqualsNoCase(search.GetName(), name))
            return &search;
    return nullptr;
}

// Returns a position in the list, which need not equal the monitor index.
int CDataFromINI::FindMonitorDimensions(int monitorIndex) const
{
    for (std::size_t i = 0; i < MonitorDimensions.size(); ++i)
        if (MonitorDimensions[i].monitorIndex == monitorIndex)
            return static_cast<int>(i);
    return -1;
}

// One stored field is enough to count as a stored login, and then all three must match exactly,
// letter case included. With only the user "ann" stored, "ann" with an empty password and site
// gives 10, and "ann" with any password gives -2.
int CDataFromINI::CompareLogin(const std::string& user, const std::string& password, const std::string& site) const
{
    const std::string storedUser = LoginUser;
    const std::string storedPassword = LoginPassword;
    const std::string storedSite = LoginSite;
    if (!storedUser.empty() || !storedPassword.empty() || !storedSite.empty())
        return (password == storedPassword && user == storedUser && site == storedSite) ? 10 : -2;
    return (user.empty() && password.empty() && site.empty()) ? 0 : -1;
}

// Mode 0 leaves an existing entry untouched. Mode 2 stores user, tab and password; other modes
// store the user alone, so saving again with mode 1 removes a password kept earlier.
void CDataFromINI::SetSavedServer(const std::string& nickname, const std::string& user, const std::string& password,
                                  int mode)
{
    if (nickname.empty() || user.empty() || mode == 0)
        return;
    const std::string value = mode == 2 ? user + "\t" + password : user;
    const auto found = SavedServers.find(nickname);
    // ProfileChanged is raised only for a real difference, so logging in again with the same data
    // does not mark the profile as changed.
    if (found == SavedServers.end() || found->second != value) {
        SavedServers[nickname] = value;
        ProfileChanged = true;
    }
}

// The result is a copy, so later changes to the settings do not reach a download that already
// holds it.
CDataFromINI::CExportToCDData CDataFromINI::GetExportToCDData() const
{
    CExportToCDData data;
    data.importFolder = CDImportDirectory;
    data.exportFolder = ImageDirectoryPath;
    data.viewerLogin = VostQuilLogin;
    data.viewerPassword = VostQuilPassword;
    data.autoRun = AutoRun;
    data.autoClean = AutoClean;
    data.askForPassword = AskForPassword;
    data.addViewer = AddVostQuilViewer;
    return data;
}

int GetProcessorCount()
{
    // The library may return 0 when the count is unknown; taking 1 keeps the default thread
    // number, twice this value, above zero.
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

void CreateDataFromINI()
{
    // A second call keeps the existing object and its values, and only passes the pass phrase on
    // again.
    if (gDataFromINI == nullptr)
        gDataFromINI = new (std::nothrow) CDataFromINI();
    if (gDataFromINI != nullptr)
        CUtilities::SetCredentialPassPhrase(gDataFromINI->CredentialPassPhrase.get());
}

void DestroyDataFromINI()
{
    delete gDataFromINI;
    // Reset so that a repeated call deletes nothing and CreateDataFromINI can build a new object.
    gDataFromINI = nullptr;
}
