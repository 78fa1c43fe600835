#pragma once
// Every file and folder the cache removes goes through here: a path is removed only when it
// lies strictly inside the image files root (also once links on the way are resolved), and a
// symbolic link is removed as a link, never followed. Files and folders go through the
// program's guarded delete (CUtilities::DeleteInsideRoot), which also keeps the protected
// folders. A refusal is logged.

#include <functional>
#include <string>

namespace cachefiles {

// Removes the file, link or folder tree at `path`; false when it is refused or not all of it
// could be removed.
bool RemoveInsideRoot(const std::string& root, const std::string& path);
// Removes the folder at `folder` only while it is empty (a file written into it meanwhile
// keeps it); false when it is refused or still there.
bool RemoveEmptyFolderInsideRoot(const std::string& root, const std::string& folder);
// Removes everything inside `folder` (itself strictly inside `root`, or `root` itself),
// keeping the folder.
bool EmptyFolderInsideRoot(const std::string& root, const std::string& folder);

// Why `root` may not be emptied as the image files root (the file-system root, the home
// folder, the spool root, or a folder that holds a database, the log, the settings or the
// activity logs); empty when it may.
std::string WhyRootMustStay(const std::string& root);

// For tests: called with each path before it is removed; a hook that ends the process stops a
// deletion there.
using RemovalHook = std::function<void(const std::string& path)>;
void SetRemovalHookForTests(RemovalHook hook);

}  // namespace cachefiles
