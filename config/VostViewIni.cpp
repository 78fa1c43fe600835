/*
 * Locates the two INI files and reads and writes them one key at a time. getINIfile and
 * getINIUserProfileFile each build a path, test the file behind it and keep the path in the
 * object; the key functions then choose between the two paths by their profile flag, so the
 * matching path call has to come first. The main INI's folder comes from gIniFolder, which
 * ResetDataFromINI fills from the settings object, and the user's folder from LastUserID in that
 * same object. Failures come back as false or an empty string; an unreadable main INI and a user
 * folder that cannot be created also open a message box.
 */
#include "config/VostViewIni.h"

#include "config/DataFromINI.h"
#include "config/SettingPaths.h"
#include "foundation/StringUtils.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"
#include "platform/ErrorText.h"
#include "platform/Notice.h"
#include "platform/Profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

SharedSetting<std::string> gIniFolder;

namespace {

constexpr std::size_t kMaxFolderLength = 262;
// Handed to the profile reader as its default, so an absent key comes back as this text. A key
// that really holds it therefore counts as missing too.
constexpr const char* kMissing = "_ERROR_";

// Reports the errno left by the last call, so callers set errno to 0 before the call and ask
// before anything else can change it. An errno of 0 gives an empty text instead of a success
// message.
std::string LastErrorText()
{
    return errno == 0 ? std::string() : platform::ErrorText(errno);
}

// True when `path` is a file that opens with the access asked for.
bool FileAccessCheck(const std::string& path, int mode)
{
    errno = 0;
    std::error_code error;
    // A directory can pass a plain access test, so it is turned down here with an errno that
    // LastErrorText can put into words.
    if (std::filesystem::is_directory(path, error)) {
        errno = EISDIR;
        return false;
    }
    return CUtilities::FileAccessCheck(path, mode) == 0;
}

void ShowIniFileError(const std::string& text)
{
    platform::MessageBox(text, "INI File Error", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

void ResetDataFromINI()
{
    // Makes sure there is an object to take the three kept values from.
    CreateDataFromINI();
    const bool useUNC = gDataFromINI->UseUNC;
    const std::string drive = gDataFromINI->Drive;
    const std::string rootDirectory = gDataFromINI->RootDirectory;
    // Has to be read before the old object goes: the new one starts with default values for the
    // drive and root directory.
    gIniFolder = gDataFromINI->GetConfigFullPath();
    DestroyDataFromINI();
    CreateDataFromINI();
    gDataFromINI->UseUNC = useUNC;
    gDataFromINI->Drive = drive;
    gDataFromINI->RootDirectory = rootDirectory;
}

CVostViewIni::CVostViewIni()
{
    CreateDataFromINI();
}

// gIniFolder wins; the current directory serves only while it is empty. The slash is added once,
// so "/srv/ini" and "/srv/ini/" both give "/srv/ini/", and file names can be appended directly.
// folderOut is left alone on failure.
bool CVostViewIni::BuildPathToIniFile(std::string& folderOut)
{
    std::string folder = gIniFolder;
    if (!folder.empty()) {
        folder = folder.substr(0, kMaxFolderLength);
    } else {
        errno = 0;
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            VQ_LOG(LOG_ERROR, "CVostViewIni::BuildPathToIniFile - %s",
                   ("Unable to get the current directory: " + error.message()).c_str());
            return false;
        }
        folder = current.string();
    }
    if (folder.empty()) {
        VQ_LOG(LOG_ERROR, "CVostViewIni::BuildPathToIniFile - %s", "Unable to get the path to the INI file.");
        return false;
    }
    if (folder.back() != '/')
        folder += '/';
    folderOut = folder;
    return true;
}

bool CVostViewIni::getINIfile()
{
    try {
        std::string folder;
        std::string errorText;
        if (BuildPathToIniFile(folder)) {
            mainIniPath_ = folder + mainIniFileName_;
            if (FileAccessCheck(mainIniPath_, 4))
                return true;
            // Taken right after the failed check, because the formatting and logging below may
            // change errno.
            errorText = LastErrorText();
        } else {
            // Without a folder no path is kept, so the message shows an empty name and not one
            // from an earlier call.
            mainIniPath_.clear();
        }
        const std::string text =
            StrFormat("Unable to access configuration file \"%s\":\n%s", mainIniPath_.c_str(), errorText.c_str());
        VQ_LOG(LOG_ERROR, "CVostViewIni::getINIfile - %s", text.c_str());
        ShowIniFileError(text);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIfile - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIfile");
    }
    return false;
}

// Repeats the whole check on each call, including the error box; path changes only on success.
bool CVostViewIni::getINIfileName(std::string& path)
{
    if (!getINIfile())
        return false;
    path = mainIniPath_;
    return true;
}

// Works on the path built by the last getINIfile or getINIUserProfileFile call. Because value
// stays as it was for a missing or empty key, a caller can preset its default: "Quality=" returns
// false and keeps that default.
bool CVostViewIni::getStringFromINIfile(const std::string& section, const std::string& key, std::string& value,
                                        bool profile)
{
    try {
        const std::string text = platform::ReadProfileString(profile ? profilePath_ : mainIniPath_, section, key,
                                                             kMissing, platform::kProfileBufferSize);
        if (text.empty() || text == kMissing)
            return false;
        value = text;
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getStringFromINIfile - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getStringFromINIfile");
    }
    return false;
}

// Needs its path built beforehand, like the reader. A failed write is logged without a message
// box.
bool CVostViewIni::setStringToINIfile(const std::string& section, const std::string& key, const std::string& value,
                                      bool profile)
{
    errno = 0;
    if (platform::WriteProfileString(profile ? profilePath_ : mainIniPath_, section, key, value))
        return true;
    const std::string text = StrFormat("Unable to save the key \"%s\" to %s: %s", key.c_str(),
                                       profile ? "profile INI file" : "INI file", LastErrorText().c_str());
    VQ_LOG(LOG_ERROR, "CVostViewIni::setStringToINIfile - %s", text.c_str());
    return false;
}

// Takes the file path from the caller and does not use the paths kept in the object. Writing an
// empty list of entries is what clears a section while its header stays.
bool CVostViewIni::ClearIniFileSection(const std::string& filePath, const std::string& section, bool remove)
{
    errno = 0;
    const bool done = remove ? platform::DeleteProfileSection(filePath, section)
                             : platform::WriteProfileSection(filePath, section, {});
    if (done)
        return true;
    const std::string text = StrFormat("Unable to %s the section \"%s\": %s", remove ? "remove" : "clear",
                                       section.c_str(), LastErrorText().c_str());
    VQ_LOG(LOG_ERROR, "CVostViewIni::ClearIniFileSection - %s", text.c_str());
    return false;
}

// Goes from the cheapest case to the dearest: a profile that can be read and written is taken as
// it is, otherwise the template from the INI folder is copied, and without a usable template a
// small profile is written key by key. LastUserID has to be set before the call.
bool CVostViewIni::getINIUserProfileFile()
{
    try {
        std::string user = gDataFromINI->LastUserID;
        ReplaceInvalidFileNameChars(user);
        // A name of dots only would step out of the profiles folder.
        if (user.find_first_not_of('.') == std::string::npos)
            user.assign(user.size(), '_');
        // The dots rule turns ".." into "__" but leaves an empty name empty. Going on with that
        // would put the profile directly into the folder that holds all users' folders.
        if (user.empty()) {
            VQ_LOG(LOG_ERROR, "CVostViewIni::getINIUserProfileFile - %s", "No user name for the profile folder.");
            return false;
        }
        const std::string folder = gDataFromINI->GetUsersProfilesFullPath() + "/" + user;
        std::error_code error;
        std::string errorText;
        if (!CreateSettingFolder(folder, errorText)) {
            const std::string text =
                StrFormat("Could not create user profile directory \"%s\":\n%s", folder.c_str(), errorText.c_str());
            VQ_LOG(LOG_ERROR, "CVostViewIni::getINIUserProfileFile - %s", text.c_str());
            ShowIniFileError(text);
            return false;
        }
        // Set before the file exists, since the key writes further down go through this member.
        profilePath_ = folder + "/" + profileFileName_;
        if (FileAccessCheck(profilePath_, 6))
            return true;

        // The profile holds enciphered passwords: readable by its owner only.
        std::string iniFolder;
        // The template has the profile's own file name but lies beside the main INI. With no INI
        // folder the path stays empty and the copy is skipped.
        const std::string templatePath = BuildPathToIniFile(iniFolder) ? iniFolder + profileFileName_ : std::string();
        if (!templatePath.empty() && FileAccessCheck(templatePath, 6)) {
            // Overwriting is allowed because a file may already be there that merely failed the
            // access check. The error_code form reports a failed copy without throwing.
            std::filesystem::copy_file(templatePath, profilePath_, std::filesystem::copy_options::overwrite_existing,
                                       error);
            if (error) {
                const std::string text = StrFormat("Couldn't copy \"%s\" to \"%s\": %s", templatePath.c_str(),
                                                   profilePath_.c_str(), error.message().c_str());
                VQ_LOG(LOG_ERROR, "CVostViewIni::getINIUserProfileFile - %s", text.c_str());
            } else {
                platform::EnsureProfileFile(profilePath_, 0600);
            }
            return true;
        }
        // Comes before the first key is written, so that the write does not create the file with
        // wider permissions.
        platform::EnsureProfileFile(profilePath_, 0600);
        if (!setStringToINIfile("APPLICATION", "NAME", "VostQuil", true) ||
            !setStringToINIfile("APPLICATION", "VERSION", "3.4.1.0", true)) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::getINIUserProfileFile - Error occured.");
            return false;
        }
        if (!setStringToINIfile("SEARCHES", "search", "Default", true) ||
            !setStringToINIfile("SEARCHES", "Default", "Query=UserDefault", true)) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::getINIUserProfileFile - Error occured (2).");
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIUserProfileFile - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIUserProfileFile");
    }
    return false;
}

bool CVostViewIni::getUserProfileFilePath(std::string& path)
{
    if (!getINIUserProfileFile())
        return false;
    path = profilePath_;
    return true;
}

// Copies plain characters and swaps each %NAME% for its value in one pass; a percent sign inside a
// value is not expanded again. With DATA set to "/srv", "%DATA%/ini" becomes "/srv/ini". Since
// every percent sign in the path opens a name, a literal one cannot be written.
std::string CVostViewIni::LocalPathFromUNCwithEnvVars(const std::string& path)
{
    constexpr std::size_t kMaxName = 263;
    constexpr std::size_t kMaxValue = 260;
    std::string result;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] != '%') {
            result += path[at++];
            continue;
        }
        const std::size_t close = path.find('%', at + 1);
        if (close == std::string::npos) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::LocalPathFromUNCwithEnvVars - Didn't find closing %% for environment variable.");
            // The part already expanded is dropped, so a caller gets a complete path or nothing.
            return "";
        }
        const std::string name = path.substr(at + 1, close - at - 1);
        // An overlong name is treated like an unset variable. The test below does the same for an
        // empty or overlong value.
        const char* value = name.size() <= kMaxName ? std::getenv(name.c_str()) : nullptr;
        if (value == nullptr || *value == '\0' || std::strlen(value) > kMaxValue) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::LocalPathFromUNCwithEnvVars - Couldn't get value for environment variable.");
            return "";
        }
        result += value;
        at = close + 1;
    }
    return result;
}
