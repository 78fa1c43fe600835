/*
 * Turns setting values written for Windows or Linux into Linux paths and creates the folders they
 * name. SettingPath converts the separators first, then decides by form whether a drive letter
 * gives way to the drive root, which is worked out from the environment at each call.
 * CreateSettingFolder uses the same root to decide which folders get mode 0700.
 */
#include "config/SettingPaths.h"

#include "foundation/UtilitiesFiles.h"
#include "platform/SystemFacts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The drive root followed by the rest of the value after its drive ("x/y" of "C:/x/y").
std::string OnDriveRoot(std::string_view rest)
{
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::string path = DriveRootFolder();
    if (!rest.empty())
        path += "/" + std::string(rest);
    return path;
}

}  // namespace

std::string DriveRootFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/VostQuil";
    std::string home = platform::HomeFolder();
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + "/.local/share/VostQuil";
}

std::string SettingPath(std::string_view value, PathForm form)
{
    std::string path(value);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (form == PathForm::Name || path.empty() || !IsAsciiLetter(path[0]))
        return path;
    if (form == PathForm::Drive && path.size() == 1)
        return DriveRootFolder();
    if (path.size() < 2 || path[1] != ':')
        return path;
    const std::string_view rest = std::string_view(path).substr(2);
    if (form == PathForm::DriveRootFolder && (rest.empty() || rest.front() != '/'))
        return path;
    return OnDriveRoot(rest);
}

bool CreateSettingFolder(const std::string& folder, std::string& errorText)
{
    namespace fs = std::filesystem;
    errorText.clear();
    const std::string driveRoot = DriveRootFolder();
    const fs::path target = fs::path(folder).lexically_normal();
    if (!driveRoot.empty() && CUtilities::IsInsideFolder(driveRoot, folder, true)) {
        fs::path built;
        // Built one element at a time because mkdir makes a single level; an existing folder is
        // accepted and keeps its mode.
        for (const fs::path& element : fs::path(driveRoot).lexically_normal()) {
            built /= element;
            if (element.empty() || built == built.root_path())
                continue;
            if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
                errorText = std::generic_category().message(errno);
                return false;
            }
        }
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (!error && fs::is_directory(target, error))
        return true;
    // No error but no folder either means that something else holds the name, reported as ENOTDIR.
    errorText = error ? error.message() : std::generic_category().message(ENOTDIR);
    return false;
}
