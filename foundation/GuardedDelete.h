#pragma once
// The one way the program deletes a folder tree or a file it did not just create itself. A
// path goes only when it lies strictly inside the root the caller names, is neither a
// file-system root nor the home folder, equals and holds none of the protected folders the
// caller asks to keep, and no symbolic link lies on its way (the target included); a refusal is
// logged. Links inside the tree are removed as links, never followed.

#include <filesystem>
#include <string>
#include <vector>

namespace CUtilities {

// The path the rules compare: absolute and lexically normal, backslashes as "/", without a
// trailing separator (except for "/" itself); empty for an empty text or one that cannot be
// made absolute.
std::filesystem::path NormalAbsolutePath(const std::string& text);
// True when `inner` is `outer` or lies below it (both normal).
bool IsAtOrBelow(const std::filesystem::path& outer, const std::filesystem::path& inner);
// The user's home folder, normal; empty when it is not known.
std::filesystem::path HomeFolderPath();

// The folders that must survive every delete, registered by the start-up once the settings
// are read. A caller may keep fewer by naming only some kinds.
enum ProtectedFolderKind : unsigned {
    kProtectSpoolRoot = 1u << 0,
    kProtectDatabases = 1u << 1,  // the database files
    kProtectViewer = 1u << 2,     // the running program's folder
    kProtectProfiles = 1u << 3,   // users profiles and their backup
    kProtectActivity = 1u << 4,   // users activity logs and their backup
    kProtectAll = (1u << 5) - 1,
};

// Replaces the paths registered for `kind` (several kinds may be given at once; each gets the
// whole list).
void SetProtectedFolders(unsigned kinds, const std::vector<std::string>& paths);
// Every registered path of the kinds given.
std::vector<std::string> GetProtectedFolders(unsigned kinds);

// Deletes `target` (a folder with everything in it, or a file) under the rules above. True when
// it is gone afterwards (also when it was not there); false on a refusal or a failed delete.
bool DeleteInsideRoot(const std::string& target, const std::string& root, unsigned protect = kProtectAll);
// Deletes the folder `target` under the same rules only while it is empty: a file written into
// it meanwhile keeps it. True when it is gone afterwards (also when it was not there).
bool DeleteEmptyFolderInsideRoot(const std::string& target, const std::string& root, unsigned protect = kProtectAll);

}  // namespace CUtilities
