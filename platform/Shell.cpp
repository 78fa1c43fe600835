/*
 * Decides whether a path or address may go to the desktop's viewer, and hands it over. A target
 * must first have an accepted form; a file must then pass the checks on its mode, name and first
 * bytes and, unless the caller vouches for it, lie below a registered folder. The registered
 * folders and the replaceable opener form one process-wide state behind one mutex, which is
 * released before anything is opened.
 */
#include "platform/Shell.h"

#include "platform/PlatformLog.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

struct ShellState {
    std::mutex mutex;  // guards folders and opener
    std::vector<fs::path> folders;
    ShellOpener opener;
};

ShellState& ShellStateOf()
{
    // Built on first use, so a folder may be registered even while other globals are still being
    // constructed.
    static ShellState state;
    return state;
}

// The URL of a target: a plain absolute path becomes a file URL; an address keeps its scheme.
QUrl ShellUrlOf(const std::string& target)
{
    // c_str() ends at the first zero byte; IsOpenableAddress refuses such targets, so an accepted
    // URL stands for the whole string.
    const QString text = QString::fromUtf8(target.c_str());
    if (!target.empty() && target.front() == '/')
        return QUrl::fromLocalFile(text);
    // Strict parsing makes a malformed address invalid instead of having Qt repair it into
    // something else.
    return QUrl(text, QUrl::StrictMode);
}

// An address for the log: without user name, password, query or fragment, which may
// carry credentials or a session token.
std::string ShellLoggableAddress(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

// The folder as compared: absolute, symbolic links resolved as far as it exists.
fs::path ShellResolved(const std::string& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error)
        return {};
    // On an error the result is the empty path, which callers must not take for a folder; see
    // RegisterAllowedFolder.
    return resolved.lexically_normal();
}

// Compares whole path components, not characters: "/data/cache2/a" is not inside "/data/cache",
// because "cache2" differs from "cache". Both paths must come from ShellResolved, or links and
// ".." would distort the answer.
bool ShellIsInside(const fs::path& file, const fs::path& folder)
{
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty())  // the trailing "/" of a folder written with one
            continue;
        if (f == file.end() || *f != *d)
            return false;
    }
    // Something must be left over after the folder's components, so a folder is not inside itself.
    return f != file.end();
}

// Extensions the desktop would run rather than show.
bool ShellHasProgramExtension(const fs::path& path)
{
    // Entries must be lower case, and the array size must equal their number: surplus elements
    // would be null pointers, which the string comparison below cannot take.
    static const std::array<const char*, 30> kExtensions = {
        ".desktop", ".sh",  ".bash", ".csh", ".ksh", ".zsh", ".fish",     ".py",  ".pyw", ".pl",
        ".rb",      ".php", ".js",   ".mjs", ".jar", ".exe", ".com",      ".bat", ".cmd", ".vbs",
        ".vbe",     ".wsf", ".ps1",  ".msi", ".run", ".bin", ".appimage", ".so",  ".scr", ".lnk"};
    // Only the last extension counts, so "report.txt.SH" is compared as ".sh". Letters are folded
    // as plain ASCII, independent of the locale.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

bool ShellHasProgramHeader(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4> head{};
    in.read(head.data(), head.size());
    // The count tells how much of head is real: two bytes are enough for "#!", while the ELF mark
    // needs all four.
    const auto got = in.gcount();
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    return got == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

bool ShellFileMayBeOpened(const std::string& target, bool anyFolder)
{
    const QUrl url = ShellUrlOf(target);
    const std::string path = url.toLocalFile().toStdString();
    if (!IsHarmlessFile(path))
        return false;
    if (anyFolder)
        return true;
    // Registered folders were resolved the same way, so a link inside such a folder that points
    // elsewhere is judged by where it leads.
    const fs::path file = ShellResolved(path);
    std::lock_guard lock(ShellStateOf().mutex);
    return std::any_of(ShellStateOf().folders.begin(), ShellStateOf().folders.end(),
                       [&](const fs::path& folder) { return ShellIsInside(file, folder); });
}

bool ShellHandOver(const QUrl& url)
{
    // The opener is copied under the lock and called without it: the mutex is not recursive, and
    // an opener that registers a folder or replaces itself would otherwise deadlock.
    ShellOpener opener;
    {
        std::lock_guard lock(ShellStateOf().mutex);
        opener = ShellStateOf().opener;
    }
    const bool opened =
        opener ? opener(url.toString(QUrl::FullyEncoded).toStdString()) : QDesktopServices::openUrl(url);
    if (!opened)
        PlatformLog(LogLevel::Warning, "Could not open " + ShellLoggableAddress(url));
    return opened;
}

// Names only the scheme of a refused address, never its text. A relative path such as "notes.txt"
// has no scheme and gets the general wording.
void ShellLogRefusal(const QUrl& url, const char* why)
{
    std::string what = url.isValid() && !url.scheme().isEmpty()
                           ? "an address of scheme \"" + url.scheme().toStdString() + "\""
                           : std::string("an address that is neither a path nor a URL");
    PlatformLog(LogLevel::Warning, "Refused to open " + what + ": " + why);
}

}  // namespace

bool IsOpenableAddress(const std::string& target)
{
    if (target.empty() || target.find('\0') != std::string::npos)
        return false;
    const QUrl url = ShellUrlOf(target);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A file URL with a relative path is refused, as it would depend on the working directory.
    if (scheme == QLatin1String("file"))
        return url.toLocalFile().startsWith(QLatin1Char('/'));
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // "mailto:" without a recipient has an empty path, and so has "mailto:?subject=x"; both are
    // refused.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

void RegisterAllowedFolder(const std::string& folder)
{
    const fs::path resolved = ShellResolved(folder);
    // An empty path has no components to compare, so ShellIsInside would find every file inside
    // it. A relative path can remain when no part of it exists.
    if (resolved.empty() || !resolved.is_absolute())
        return;
    std::lock_guard lock(ShellStateOf().mutex);
    auto& folders = ShellStateOf().folders;
    if (std::find(folders.begin(), folders.end(), resolved) == folders.end())
        folders.push_back(resolved);
}

// Since a folder is held once however often it was registered, one call removes it. An unknown
// folder changes nothing.
void UnregisterAllowedFolder(const std::string& folder)
{
    const fs::path resolved = ShellResolved(folder);
    std::lock_guard lock(ShellStateOf().mutex);
    auto& folders = ShellStateOf().folders;
    folders.erase(std::remove(folders.begin(), folders.end(), resolved), folders.end());
}

bool IsHarmlessFile(const std::string& path)
{
    // stat follows symbolic links, so type and mode are those of the file linked to. Mode 0644
    // goes on to the next checks; 0755 is refused.
    struct stat info {};
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return false;
    // Only regular files get this far, so reading the header cannot block on a pipe; the name is
    // tested first because that needs no file access.
    return !ShellHasProgramExtension(path) && !ShellHasProgramHeader(path);
}

// Web and mail addresses pass on their form alone; only files are looked up on disk.
bool MayOpenInDefaultViewer(const std::string& target)
{
    if (!IsOpenableAddress(target))
        return false;
    if (ShellUrlOf(target).scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return ShellFileMayBeOpened(target, false);
    return true;
}

bool OpenInDefaultViewer(const std::string& target)
{
    const QUrl url = ShellUrlOf(target);
    // MayOpenInDefaultViewer repeats this test; making it here first lets the log give the right
    // reason.
    if (!IsOpenableAddress(target)) {
        ShellLogRefusal(url, "not a web, mail or file address");
        return false;
    }
    if (!MayOpenInDefaultViewer(target)) {
        ShellLogRefusal(url, "not a harmless file of the program's folders");
        return false;
    }
    return ShellHandOver(url);
}

bool OpenAllowedFile(const std::string& path)
{
    const QUrl url = ShellUrlOf(path);
    if (!IsOpenableAddress(path) || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        ShellLogRefusal(url, "not a file");
        return false;
    }
    // The true skips only the folder comparison; the checks of IsHarmlessFile still apply.
    if (!ShellFileMayBeOpened(path, true)) {
        ShellLogRefusal(url, "a program, a script or no regular file");
        return false;
    }
    return ShellHandOver(url);
}

void SetShellOpener(ShellOpener opener)
{
    // A hand-over already under way keeps the copy of the opener it took.
    std::lock_guard lock(ShellStateOf().mutex);
    ShellStateOf().opener = std::move(opener);
}

}  // namespace platform
