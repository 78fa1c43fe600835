/*
 * Removes files, links and folder trees of the image cache and tells whether a root may be emptied
 * at all. RemoveInsideRoot and EmptyFolderInsideRoot call each other: a folder is emptied entry by
 * entry, each entry passes the inside-root test again, and then the folder itself goes to the
 * guarded delete. The removal functions do not call WhyRootMustStay, so a caller about to empty a
 * root has to ask it first. The one piece of shared state is the test hook, kept behind a mutex.
 */
#include "cache/CacheFileRemoval.h"

#include "config/DataFromINI.h"
#include "foundation/GuardedDelete.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/UtilitiesFiles.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cachefiles {

namespace {

std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}
RemovalHook& Hook()
{
    static RemovalHook hook;  // guarded by HookLock()
    return hook;
}

void RunHook(const std::string& path)
{
    // The hook is copied out and called with the lock released, so a hook that sets another hook
    // does not deadlock.
    RemovalHook hook;
    {
        std::lock_guard<std::mutex> lock(HookLock());
        hook = Hook();
    }
    if (hook)
        hook(path);
}

std::string RealPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which must be freed. A path that does not
    // exist gives an empty string, which StrictlyInside treats as a refusal.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

// The path's folder, with links resolved, lies inside the root (links resolved): the last
// element itself is never resolved, so a link there is removed as a link.
bool StrictlyInside(const std::string& root, const std::string& path)
{
    if (root.empty() || !CUtilities::IsInsideFolder(root, path))
        return false;
    // With root /data/img and path /data/img/p1/a.dcm the folder /data/img/p1 is resolved; if p1
    // is a link to /other, the real parent is outside and the path is refused. A path such as
    // /data/img/p1/.. normalizes to /data/img/ with an empty last name and is refused too.
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    const std::string realRoot = RealPath(root);
    const std::string realParent = RealPath(normal.parent_path().string());
    return !realRoot.empty() && !realParent.empty() && CUtilities::IsInsideFolder(realRoot, realParent, true) &&
           normal.filename() != "." && normal.filename() != ".." && !normal.filename().empty();
}

std::string Canonical(const std::string& path)
{
    std::error_code error;
    // Unlike RealPath this also accepts a path whose last parts do not exist yet, and on an error
    // it falls back to the plain normalized text.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

bool SameFolder(const std::string& a, const std::string& b)
{
    // Each lies in the other, equality allowed, only when both are the same folder. An empty path
    // equals nothing.
    return !a.empty() && !b.empty() && CUtilities::IsInsideFolder(a, b, true) && CUtilities::IsInsideFolder(b, a, true);
}

// The folders and files the image files root must never hold.
std::vector<std::string> FoldersThatMustStay()
{
    std::vector<std::string> paths;
    // The databases actually open are listed as well as the configured ones below, since the two
    // need not be the same files.
    for (int slot = 0; slot < kSQLiteSlotCount; ++slot) {
        const SQLiteProvider* provider = SQLiteProvider::GetInstance(slot);
        if (provider != nullptr && provider->GetConnection() != nullptr)
            paths.push_back(provider->GetConnection()->GetPath());
    }
    if (const CLog* log = CLog::GetInstance())
        paths.push_back(log->GetFileName());
    if (const CDataFromINI* data = gDataFromINI) {
        paths.push_back(data->GetConfigFullPath());
        paths.push_back(data->GetTempFullPath());
        paths.push_back(data->GetUsersActivityLogFullPath());
        paths.push_back(data->GetUsersActivityLogBackupFullPath());
        paths.push_back(data->GetDatabaseFullFileName());
        paths.push_back(data->GetUsersDatabaseFullFileName());
    }
    return paths;
}

// StrictlyInside, with a refusal logged.
bool MayRemove(const std::string& root, const std::string& path)
{
    if (StrictlyInside(root, path))
        return true;
    VQ_LOG(LOG_ERROR, "Cache file removal refused: %s is not inside the image files root %s", path.c_str(),
           root.c_str());
    return false;
}

}  // namespace

bool RemoveInsideRoot(const std::string& root, const std::string& path)
{
    if (!MayRemove(root, path))
        return false;
    struct stat st {};
    // A path that is already gone counts as removed; any other lstat error is a failure.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    RunHook(path);
    // A link is removed as a link (the guarded delete refuses a link as its target); it never
    // leads the removal anywhere.
    if (S_ISLNK(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    // A folder entry by entry, so that each file is one removal of its own.
    const bool emptied = !S_ISDIR(st.st_mode) || EmptyFolderInsideRoot(root, path);
    // The delete is tried even when an entry inside could not be removed; `emptied` then still
    // turns the result to false.
    return CUtilities::DeleteInsideRoot(path, root) && emptied;
}

bool RemoveEmptyFolderInsideRoot(const std::string& root, const std::string& folder)
{
    if (!MayRemove(root, folder))
        return false;
    RunHook(folder);
    return CUtilities::DeleteEmptyFolderInsideRoot(folder, root);
}

bool EmptyFolderInsideRoot(const std::string& root, const std::string& folder)
{
    // The root is not strictly inside itself, so it is let through here by its own test.
    const bool isRoot = SameFolder(Canonical(root), Canonical(folder));
    if (!isRoot && !StrictlyInside(root, folder))
        return false;
    struct stat st {};
    // lstat sees a link to a folder as a link, so such a link is turned down and its target's
    // contents stay.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::error_code error;
    // The names are collected first, because removing entries during the iteration would leave it
    // open which ones the iterator still returns.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        entries.push_back(entry.path().string());
    if (error)
        return false;
    bool all = true;
    // The removal stands left of &&, so the remaining entries are still tried after one has
    // failed.
    for (const std::string& entry : entries)
        all = RemoveInsideRoot(root, entry) && all;
    return all;
}

std::string WhyRootMustStay(const std::string& root)
{
    const std::string real = Canonical(root);
    if (real.empty() || real == "/")
        return "it is the file-system root";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0' && SameFolder(real, Canonical(home)))
        return "it is the home folder";
    if (gDataFromINI != nullptr && SameFolder(real, Canonical(gDataFromINI->GetSpoolRootPath())))
        return "it is the spool root";
    for (const std::string& path : FoldersThatMustStay()) {
        if (path.empty())
            continue;
        // Compared both as written and with links resolved, so a link on either side does not hide
        // a match. With root /data and a log at /data/log/v.log the answer is "it holds
        // /data/log/v.log"; a root equal to a listed folder is caught as well.
        if (CUtilities::IsInsideFolder(root, path, true) || CUtilities::IsInsideFolder(real, Canonical(path), true))
            return "it holds " + path;
    }
    return {};
}

void SetRemovalHookForTests(RemovalHook hook)
{
    std::lock_guard<std::mutex> lock(HookLock());
    Hook() = std::move(hook);
}

}  // namespace cachefiles
