/*
 * Reduces a stored file name to its name on disk and searches a folder for that file or a copy of
 * it. HasFileOrCopy compares against the name as given, so a stored name must go through
 * CachedFileName first.
 */
#include "cache/CachedFileNames.h"

#include "foundation/StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cachefiles {

namespace {

bool IsLettersOrDigits(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

std::string CachedFileName(const std::string& stored)
{
    std::string name = stored;
    ConvertSlashesToBackslashes(name);
    const std::size_t slash = name.rfind('\\');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The folders are already cut off, so a ".dcm" in one of them does no harm:
    // "a.dcm/IMG1.dcm.lossy80" gives "IMG1.dcm".
    const std::size_t dcm = FindNoCase(name, ".DCM");
    if (dcm != std::string::npos)
        name.erase(dcm + 4);
    return name;
}

bool IsFileOrCopy(std::string_view entry, std::string_view name)
{
    if (entry.size() < name.size() || CompareNoCase(entry.substr(0, name.size()), name) != 0)
        return false;
    const std::string_view rest = entry.substr(name.size());
    if (rest.empty() || EqualsNoCase(rest, ".lossless"))
        return true;
    // Six is the length of ".lossy". A bare ".lossy" also passes, while ".lossy-80" does not.
    return StartsWithNoCase(rest, ".lossy") && IsLettersOrDigits(rest.substr(6));
}

bool HasFileOrCopy(const std::string& folder, const std::string& name)
{
    if (name.empty())
        return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (!IsFileOrCopy(entry->d_name, name))
            continue;
        // With flags 0 a link is followed, so its target decides.
        struct stat st {};
        found = ::fstatat(fd, entry->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode);
    }
    ::closedir(dir);
    return found;
}

}  // namespace cachefiles
