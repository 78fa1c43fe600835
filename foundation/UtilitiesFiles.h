#pragma once
// CUtilities: files, folders and the names of cache folders.
//
// The cache folder of a patient is a stored format: downloads write under it, the cache and
// the media import read and clean it, the patient model derives folders from it. Its grammar:
//   root "/" ["_srv_" escaped nickname] ["/" "_site_" escaped facility name] "/" safe UID
// Names that come from outside never reach outside the root: every element is escaped or made
// safe, an element made only of dots never names a folder, and each result is checked to lie
// inside its root.

#include "foundation/Facility.h"
#include "foundation/ObjID.h"

#include <string>

namespace CUtilities {

// The cache folder of a patient: the root ("\" taken as "/", a "/" appended when missing), then
// "_srv_" and the escaped nickname (left out for an empty nickname and for "Off-line"), then
// "/_site_" and the escaped facility name (left out for an empty facility; the second name is
// not used), then "/" and the UID with every cache-name character replaced by "_". A UID made
// only of dots gets "_" for each dot. An empty UID leaves the folder ending in "/"; callers
// that write or delete use the checked forms, which refuse it. Nickname, facility name and
// UID are named in UTF-8: a text that is not valid UTF-8 is taken as Windows-1252.
std::string MakeCacheFolder(const std::string& root, const std::string& nickname, const CFacility& facility,
                            const std::string& uid);
// The same with nickname, facility and UID taken from the identity.
std::string GetCacheFolder(const std::string& root, const CObjID& id);

// The checked forms, for callers that write into the folder or delete it: false (and an empty
// folder) for an empty UID or a folder that would not lie strictly inside the root.
bool MakeCacheFolderChecked(const std::string& root, const std::string& nickname, const CFacility& facility,
                            const std::string& uid, std::string& folder);
bool GetCacheFolderChecked(const std::string& root, const CObjID& id, std::string& folder);

// The escape of names used as folder names: "%" becomes "%%", every cache-name character
// becomes "%" and its code in decimal with at least two digits (a blank "%32", "/" "%47").
std::string EscapeFileName(const std::string& text);

// True when `path`, made absolute and normalised, lies inside `root` (also normalised); with
// allowEqual the root itself counts as inside. An empty root stands for the current folder.
bool IsInsideFolder(const std::string& root, const std::string& path, bool allowEqual = false);

// Creates every missing folder of the path's folder part; the last element counts as a file
// name unless the path ends with "/". Never changes the process's working folder.
bool CreateFullPath(const std::string& path);

// Creates the folders of a path that end before a separator, level by level; writes
// "Error: Empty directory name.\n" (null path) or "Error: Unable to create directory (%d).\n"
// to the standard output on failure.
bool CreateDirectories(const char* path);

// From the path's first separator on, creates the folder up to the end of each element;
// returns whether the last creation succeeded.
bool CreatePathFolders(const std::string& path);

// Deletes everything inside the folder; the folder itself stays. Symbolic links are removed,
// never followed; a folder that is itself a link, an empty name and "/" are refused.
bool DeleteFolderTree(const std::string& folder);

// Renames the entry `name` of `folder` from its underscore form to its escaped form (the two
// forms of user-profile folders): 0 when nothing needed renaming or the rename worked, -1
// otherwise. An existing entry of the new name is never replaced.
int RenameInFolder(const std::string& folder, const std::string& name);

// Creates a new empty file "ZUK<unique>.tmp" (mode 0600) in `folder`, creating the folder when
// needed, and gives its full name. The caller uses and deletes it.
bool GetTempFileName(const std::string& folder, std::string& name);

// 0 when the file or folder exists (mode 0) or grants the access asked (2 write, 4 read,
// 6 both; the low three bits of other modes), else -1.
int FileAccessCheck(const std::string& path, int mode);

// The mount point holding the path, and whether it is an optical disc (iso9660 or udf file
// system, or an sr device); an empty root and false when the path cannot be resolved.
void GetVolumePath(const std::string& path, bool& isCdRom, std::string& volumeRoot);

// 1 when the path's volume is mounted read-only, 2 when its mount does not answer (a drive
// without its medium), else 0 (also when no volume holds the path).
int GetVolumeWriteState(const std::string& path);

// Writes a desktop entry (".desktop" file, mode 0755) that starts `target`, with `description`
// as its comment and the target's folder as its working folder. 0 on success, else an errno value.
int CreateShortcut(const std::string& target, const std::string& shortcutFile, const std::string& description);

// The user's desktop folder (XDG desktop folder, else $HOME/Desktop), with a trailing "/".
std::string GetDesktopFolder();

// The running program's folder with a trailing "/"; empty when the system gives no name.
std::string GetExeFolder();

// True for a path that starts with "/" ("\" taken as "/").
bool IsAbsolutePath(const std::string& path);

}  // namespace CUtilities
