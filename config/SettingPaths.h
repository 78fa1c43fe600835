#pragma once
// Folder and file values of the settings as Linux paths. A value may be written for Windows
// (in the main INI, the user's profile, a built-in default or the command line); each passes
// through SettingPath once, where it is read, so that the settings object holds Linux paths
// only and every later test for an absolute path is "starts with /".
//
// Backslashes become "/" (so "\\srv\share" becomes "//srv/share", an absolute path). A drive
// stands for one folder whatever its letter, the drive root: $XDG_DATA_HOME/VostQuil, or
// ~/.local/share/VostQuil when that variable is unset or not absolute. So C:\spoolquil\x is
// <drive root>/spoolquil/x. An absolute Linux path is used as it stands.

#include <string>
#include <string_view>

enum class PathForm {
    // A name inside another folder, never absolute: [PATH] RootDirectory and Database.
    Name,
    // A folder or file that a drive makes absolute, as "C:\x" or "C:x".
    DriveFolder,
    // A folder that only a drive with its root folder makes absolute, as "C:\x"; "C:x" stays a
    // relative name ([PATH] ImageDirectory and ImageNotificationPath).
    DriveRootFolder,
    // The spool root's first half: a lone letter ("C", "C:", "C:\") is the drive root itself.
    Drive,
};

std::string SettingPath(std::string_view value, PathForm form);

// The folder every drive stands for.
std::string DriveRootFolder();

// Creates `folder` with its missing parents. When it lies inside the drive root, the drive
// root and its missing parents are made first with mode 0700 (the spool holds the users
// database and the profiles); other folders get the usual mode. False with the system's
// error text when a folder cannot be made.
bool CreateSettingFolder(const std::string& folder, std::string& errorText);
