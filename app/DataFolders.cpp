/*
 * Takes the paths from the settings into a table, each with its own failure text, and creates them
 * one after the other. The walk ends with true after the last folder, or with a log entry, a box
 * and false at the first failure.
 */
#include "app/DataFolders.h"

#include "config/DataFromINI.h"
#include "config/SettingPaths.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <string>

bool CreateDataFolders(const CDataFromINI& data)
{
    struct Folder {
        std::string path;
        const char* failure;
    };
    // Each text takes two strings, first the folder and then the system's error, in the order
    // StrFormat passes them below.
    const Folder folders[] = {
        {data.GetSpoolRootPath(), "Could not create root directory \"%s\":\n%s"},
        {data.GetImageDirectoryFullPath(), "Could not create image directory \"%s\":\n%s"},
        {data.GetUsersProfilesFullPath(), "Could not create users profiles directory \"%s\":\n%s"},
        {data.GetUsersProfilesBackupFullPath(), "Could not create users profiles backup directory \"%s\":\n%s"},
        {data.GetUsersActivityLogFullPath(), "Could not create users activity log directory \"%s\":\n%s"},
        {data.GetUsersActivityLogBackupFullPath(), "Could not create users activity log backup directory \"%s\":\n%s"},
        {data.GetConfigFullPath(), "Could not create configuration directory \"%s\":\n%s"},
    };
    for (const Folder& folder : folders) {
        std::string errorText;
        // An empty path counts as a failure without any attempt to create it, so its message names
        // no folder and no system error.
        if (!folder.path.empty() && CreateSettingFolder(folder.path, errorText))
            continue;
        const std::string text = StrFormat(folder.failure, folder.path.c_str(), errorText.c_str());
        VQ_LOG(LOG_ERROR, "CVostViewApp::CreateDirectories - %s", text.c_str());
        platform::MessageBox(text, "File Error", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    return true;
}
