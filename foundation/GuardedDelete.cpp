#include "foundation/GuardedDelete.h"

#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CUtilities {

fs::path NormalAbsolutePath(const std::string& text)
{
    if (text.empty())
        return {};
    std::string slashes = text;
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    std::error_code error;
    fs::path path = fs::absolute(slashes, error);
    if (error)
        return {};
    path = path.lexically_normal();
    std::string s = path.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool IsAtOrBelow(const fs::path& outer, const fs::path& inner)
{
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

fs::path HomeFolderPath()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return NormalAbsolutePath(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return NormalAbsolutePath(entry->pw_dir);
    return {};
}

namespace {

std::mutex gProtectedMutex;                               // guards gProtected
std::map<unsigned, std::vector<std::string>> gProtected;  // one entry per single kind bit

bool Refuse(const fs::path& target, const fs::path& root, const char* why)
{
    VQ_LOG(LOG_WARNING, "CUtilities::DeleteInsideRoot - \"%s\" is not deleted (root \"%s\"): %s", target.c_str(),
           root.c_str(), why);
    return false;
}

}  // namespace

void SetProtectedFolders(unsigned kinds, const std::vector<std::string>& paths)
{
    std::lock_guard lock(gProtectedMutex);
    for (unsigned bit = 1; bit & kProtectAll; bit <<= 1)
        if (kinds & bit)
            gProtected[bit] = paths;
}

std::vector<std::string> GetProtectedFolders(unsigned kinds)
{
    std::lock_guard lock(gProtectedMutex);
    std::vector<std::string> paths;
    for (const auto& [bit, list] : gProtected)
        if (kinds & bit)
            paths.insert(paths.end(), list.begin(), list.end());
    return paths;
}

namespace {

// What every delete checks first: the target's rules, and no link on its way (the target
// included). Fills `st` with the target's own entry; false with the refusal logged, or true
// with `gone` set when nothing is there.
bool MayDelete(const fs::path& target, const fs::path& root, unsigned protect, struct stat& st, bool& gone)
{
    gone = false;
    if (target.empty() || root.empty())
        return Refuse(target, root, "no path or no root");
    if (target == root || !IsAtOrBelow(root, target))
        return Refuse(target, root, "not strictly inside the root");
    if (target == target.root_path())
        return Refuse(target, root, "a file-system root");
    if (const fs::path home = HomeFolderPath(); !home.empty() && target == home)
        return Refuse(target, root, "the home folder");
    for (const std::string& text : GetProtectedFolders(protect)) {
        const fs::path kept = NormalAbsolutePath(text);
        if (!kept.empty() && IsAtOrBelow(target, kept))
            return Refuse(target, root, "a protected folder");
    }

    // Every folder between the root and the target must be a real folder: a link on the way
    // would carry the delete somewhere else.
    fs::path walk = root;
    auto part = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r)
        ++part;
    for (; part != target.end(); ++part) {
        walk /= *part;
        if (::lstat(walk.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                gone = true;  // nothing there to delete
                return true;
            }
            return Refuse(target, root, std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode))
            return Refuse(target, root, "a symbolic link on its way");
        if (walk != target && !S_ISDIR(st.st_mode))
            return Refuse(target, root, "a file on its way");
    }
    // A mounted file system's root: its device differs from its parent's.
    struct stat parent {};
    if (S_ISDIR(st.st_mode) && ::lstat(target.parent_path().c_str(), &parent) == 0 && parent.st_dev != st.st_dev)
        return Refuse(target, root, "a file-system root");
    return true;
}

// Deletes the target once MayDelete allows it: a file, a folder tree, or with `onlyEmpty` an
// empty folder alone.
bool DeleteChecked(const std::string& targetText, const std::string& rootText, unsigned protect, bool onlyEmpty)
{
    try {
        const fs::path target = NormalAbsolutePath(targetText);
        const fs::path root = NormalAbsolutePath(rootText);
        struct stat st {};
        bool gone = false;
        if (!MayDelete(target, root, protect, st, gone))
            return false;
        if (gone)
            return true;
        if (onlyEmpty) {
            if (!S_ISDIR(st.st_mode))
                return Refuse(target, root, "not a folder");
            // rmdir itself refuses a folder that is not empty, also one filled a moment ago.
            return ::rmdir(target.c_str()) == 0 || errno == ENOENT;
        }
        if (S_ISDIR(st.st_mode))
            DeleteFolderTree(target.string());
        if ((S_ISDIR(st.st_mode) ? ::rmdir(target.c_str()) : ::unlink(target.c_str())) != 0 && errno != ENOENT) {
            VQ_LOG(LOG_ERROR, "CUtilities::DeleteInsideRoot - cannot delete \"%s\": %s", target.c_str(),
                   std::strerror(errno));
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::DeleteInsideRoot - %s", error.what());
        return false;
    }
}

}  // namespace

bool DeleteInsideRoot(const std::string& target, const std::string& root, unsigned protect)
{
    return DeleteChecked(target, root, protect, false);
}

bool DeleteEmptyFolderInsideRoot(const std::string& target, const std::string& root, unsigned protect)
{
    return DeleteChecked(target, root, protect, true);
}

}  // namespace CUtilities
