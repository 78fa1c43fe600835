/*
 * Walks the numeric entries of /proc and looks for the viewer's name in the executable name behind
 * each process's exe link. The scan stops at the first match, and a /proc that cannot be opened
 * gives the same 0 as no match.
 */
#include "updater/ProcessFinder.h"

#include "platform/ProfileDocument.h"

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace updater {
namespace {

// Must stay lower-case, because it is sought in names that are already lower-cased.
constexpr const char* kViewerName = "vostquil";
constexpr const char* kDeletedSuffix = " (deleted)";

// The file name of the process's executable, lower-cased; empty when it cannot be read.
std::string ExecutableName(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long path without an error, so a result that fills the buffer counts as
    // unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    // An executable replaced while it runs still names a running viewer.
    const std::string deleted = kDeletedSuffix;
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return platform::ProfileLower(path.substr(path.rfind('/') + 1));
}

}  // namespace

pid_t ProcessFinder::FindRunning() const
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    const pid_t self = getpid();
    pid_t found = 0;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not wholly a number, such as "self".
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        if (ExecutableName(static_cast<pid_t>(pid)).find(kViewerName) != std::string::npos) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace updater
