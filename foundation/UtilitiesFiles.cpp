/*
 * Turns names and identifiers into cache folder paths, creates and empties folders, looks up the
 * mount behind a path and writes desktop shortcuts. Most path work rests on NormalPath, which
 * makes a path absolute by its text alone, and on IsInsideFolder, which compares two such paths.
 * MakeCacheFolder and RenameInFolder use that comparison to keep results below their root. The
 * volume queries share FindMount, which reads the system's mount table anew on each call. Failures
 * come back as false, an empty string or a code, depending on the routine.
 */
#include "foundation/UtilitiesFiles.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/FileDescriptor.h"
#include "platform/SystemFacts.h"

#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CUtilities {

namespace {

// The cache-name set is the one of ReplaceInvalidFileNameChars.
bool IsCacheNameChar(char c)
{
    // The test runs the replacement on a one-character copy and keeps only its result, so both
    // rules share one character set.
    std::string one(1, c);
    return ReplaceInvalidFileNameChars(one);
}

std::string ReplaceCacheNameChars(std::string text)
{
    ReplaceInvalidFileNameChars(text);
    return text;
}

bool OnlyDots(const std::string& text)
{
    // Names such as "." and ".." count; an empty text does not.
    return !text.empty() && text.find_first_not_of('.') == std::string::npos;
}

std::string BackslashesToSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool EndsWithSlash(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

// Absolute and lexically normal, without a trailing separator (except for "/" itself).
fs::path NormalPath(const std::string& text)
{
    // An empty text means the working folder, so callers for which that would be harmful must
    // reject it first.
    fs::path p = text.empty() ? fs::path(".") : fs::path(text);
    std::error_code ec;
    if (p.is_relative()) {
        fs::path cwd = fs::current_path(ec);
        // An empty path tells the caller that the working folder could not be read.
        if (ec)
            return {};
        p = cwd / p;
    }
    // This works on the text only: ".." is folded without looking at the disk, links are not
    // resolved and the path need not exist.
    p = p.lexically_normal();
    // "/a/b/" has no file name after its last slash, so its parent path "/a/b" is taken. The root
    // is left as it is.
    if (!p.has_filename() && p != p.root_path())
        p = p.parent_path();
    return p;
}

}  // namespace

std::string EscapeFileName(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Read as unsigned, a byte above 127 gives a positive code such as 200 instead of a
        // negative one.
        const auto u = static_cast<unsigned char>(c);
        // The escape sign itself is doubled, so a "%" in the name is not taken for the start of a
        // code.
        if (c == '%') {
            out += "%%";
        } else if (IsCacheNameChar(c)) {
            char code[8];
            // The code is decimal with at least two digits, so a character of value 47 becomes
            // "%47". Three digits at most fit the buffer easily.
            std::snprintf(code, sizeof code, "%%%02d", static_cast<int>(u));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsInsideFolder(const std::string& root, const std::string& path, bool allowEqual)
{
    const fs::path r = NormalPath(root);
    const fs::path p = NormalPath(path);
    if (r.empty() || p.empty())
        return false;
    auto ri = r.begin();
    auto pi = p.begin();
    // Whole elements are compared, not characters, so "/cache2" is not inside "/cache". As both
    // paths are normal, "/cache/../x" counts as "/x" and is outside too.
    for (; ri != r.end(); ++ri, ++pi) {
        if (pi == p.end() || *ri != *pi)
            return false;
    }
    return pi != p.end() || allowEqual;
}

std::string MakeCacheFolder(const std::string& root, const std::string& nickname, const CFacility& facility,
                            const std::string& uid)
{
    // Names from outside are named in UTF-8 whichever of UTF-8 and Windows-1252 they came in,
    // so that one patient always has one folder.
    const std::string facilityName = TextToUtf8(facility.GetName());
    // With root "/cache", nickname "A1", facility "B" and uid "1.2.3" the result is
    // "/cache/_srv_A1/_site_B/1.2.3". An empty nickname or "Off-line" drops the server element,
    // and an empty facility name drops the site element.
    std::string folder = BackslashesToSlashes(root);
    if (!folder.empty() && !EndsWithSlash(folder))
        folder += '/';
    if (!nickname.empty() && nickname != "Off-line")
        folder += "_srv_" + EscapeFileName(TextToUtf8(nickname));
    if (!facilityName.empty()) {
        if (!folder.empty() && !EndsWithSlash(folder))
            folder += '/';
        folder += "_site_" + EscapeFileName(facilityName);
    }
    if (!folder.empty() && !EndsWithSlash(folder))
        folder += '/';
    std::string safeUid = ReplaceCacheNameChars(TextToUtf8(uid));
    // A uid of ".." would step up a folder, so its dots become underscores of the same number:
    // "__".
    if (OnlyDots(safeUid))
        safeUid.assign(safeUid.size(), '_');
    folder += safeUid;

    // Every element above is escaped, so this only guards against a fault in that rule.
    if (!IsInsideFolder(BackslashesToSlashes(root), folder, true)) {
        VQ_LOG(LOG_ERROR, "CUtilities::MakeCacheFolder: folder outside the cache root refused");
        return {};
    }
    return folder;
}

std::string GetCacheFolder(const std::string& root, const CObjID& id)
{
    return MakeCacheFolder(root, id.GetServerNick(), id.GetFacility(), id.GetUID());
}

bool MakeCacheFolderChecked(const std::string& root, const std::string& nickname, const CFacility& facility,
                            const std::string& uid, std::string& folder)
{
    // Cleared first, so a caller never finds an older folder name after a failure.
    folder.clear();
    // Without a uid MakeCacheFolder would return the folder shared by all the objects of that
    // server and site.
    if (uid.empty())
        return false;
    std::string made = MakeCacheFolder(root, nickname, facility, uid);
    if (made.empty() || !IsInsideFolder(BackslashesToSlashes(root), made))
        return false;
    folder = std::move(made);
    return true;
}

bool GetCacheFolderChecked(const std::string& root, const CObjID& id, std::string& folder)
{
    return MakeCacheFolderChecked(root, id.GetServerNick(), id.GetFacility(), id.GetUID(), folder);
}

bool CreateFullPath(const std::string& path)
{
    if (path.empty())
        return false;
    // Resolved against the working folder by name, never by changing it.
    const fs::path full = NormalPath(BackslashesToSlashes(path));
    if (full.empty())
        return false;
    // NormalPath drops a trailing slash, so the text itself must tell whether the last element is
    // a folder: "/a/b/" creates both, while "/a/b" creates only "/a" and takes "b" for a file
    // name.
    const std::string text = BackslashesToSlashes(path);
    const fs::path folderPart = EndsWithSlash(text) ? full : full.parent_path();
    fs::path built;
    for (const fs::path& element : folderPart) {
        built /= element;
        if (built == built.root_path())
            continue;
        // Mode 4 asks for read access. A folder that exists but can't be read goes on to mkdir,
        // where EEXIST lets it pass.
        if (FileAccessCheck(built.string(), 4) == 0)
            continue;
        if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool CreatePathFolders(const std::string& path)
{
    // The part before the first separator is not created on its own, and a path without a
    // separator creates nothing.
    std::size_t pos = path.find_first_of("/\\");
    if (pos == std::string::npos)
        return false;
    bool created = false;
    while (pos < path.size()) {
        while (pos < path.size() && (path[pos] == '/' || path[pos] == '\\'))
            ++pos;
        if (pos >= path.size())
            break;
        const std::size_t end = std::min(path.find_first_of("/\\", pos), path.size());
        // Earlier results are overwritten, since mkdir also fails for folders that are already
        // there. The answer thus tells whether the last folder was newly made: false if it
        // existed.
        created = ::mkdir(path.substr(0, end).c_str(), 0777) == 0;
        pos = end;
    }
    return created;
}

bool CreateDirectories(const char* path)
{
    if (path == nullptr) {
        std::fputs("Error: Empty directory name.\n", stdout);
        return false;
    }
    std::string text(path);
    const std::size_t start = text.find_first_not_of(" \t\r\n\v\f");
    text = start == std::string::npos ? std::string() : text.substr(start);
    // A blank text or a single character such as "/" leaves nothing to create and counts as
    // success.
    if (text.size() <= 1)
        return true;
    // Only what stands before a separator is created: "/a/b/c" makes "/a" and "/a/b" but not "c".
    // Starting at 1 passes over a leading slash.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '/' && text[i] != '\\')
            continue;
        const std::string head = text.substr(0, i);
        struct stat st {};
        // Existing heads must be skipped here, because CreatePathFolders returns false for a
        // folder that is already there.
        if (::stat(head.c_str(), &st) == 0)
            continue;
        if (!CreatePathFolders(head)) {
            std::printf("Error: Unable to create directory (%d).\n", errno);
            return false;
        }
    }
    return true;
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Empties the folder open at `folder` (which it takes over), never following links: each
// sub-folder is opened relative to its parent with O_NOFOLLOW, so a link swapped in during the
// walk is removed as a link, not entered.
bool EmptyFolderAt(platform::UniqueFd folder)
{
    // If no stream can be made, `folder` still owns the descriptor and closes it on return.
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder.Get()));
    if (dir == nullptr)
        return false;
    // Released only once the stream exists; with two owners the descriptor would be closed twice.
    const int dirFd = folder.Release();  // the stream owns it now
    while (dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // Entering ".." would carry the deletion up into the parent folder.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        // An entry that can't be examined, for instance because it has just vanished, is passed
        // over and the walk goes on.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            platform::UniqueFd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // The sub-folder is emptied before it is removed, as AT_REMOVEDIR succeeds only on an
            // empty folder.
            if (child)
                EmptyFolderAt(std::move(child));
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    }
    // True means that the folder could be walked. Entries that could not be removed don't change
    // it.
    return true;
}

}  // namespace

// Empties the folder but leaves the folder itself in place. False means that nothing was touched,
// because the path was refused or could not be opened as a real folder.
bool DeleteFolderTree(const std::string& folder)
{
    // NormalPath would turn an empty text into the working folder, whose content would then be
    // deleted.
    if (folder.empty())
        return false;
    const fs::path normal = NormalPath(folder);
    if (normal.empty() || normal == normal.root_path())
        return false;
    // The normal form, without a trailing "/" or "/.": either would make the system resolve a
    // link in the last element.
    platform::UniqueFd fd(::open(normal.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    return EmptyFolderAt(std::move(fd));
}

int RenameInFolder(const std::string& folder, const std::string& name)
{
    // The file is expected under the name with its characters replaced and is moved to the escaped
    // form. If replacing changes nothing, there is nothing to rename and the result is 0.
    const std::string oldName = ReplaceCacheNameChars(name);
    if (oldName == name)
        return 0;
    std::string newName = name;
    EscapeInvalidFileNameChars(newName);
    const std::string base = EndsWithSlash(folder) ? folder : folder + "/";
    const std::string from = base + oldName;
    const std::string to = base + newName;
    if (OnlyDots(oldName) || !IsInsideFolder(folder, from) || !IsInsideFolder(folder, to))
        return -1;
    // RENAME_NOREPLACE makes the call fail when the new name is taken, so an existing file is not
    // overwritten.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : -1;
}

bool GetTempFileName(const std::string& folder, std::string& name)
{
    name.clear();
    if (folder.empty())
        return false;
    const std::string base = EndsWithSlash(folder) ? folder : folder + "/";
    // Mode 0 asks only whether the folder exists. As `base` ends with a slash, CreateFullPath
    // creates its last element too.
    if (FileAccessCheck(base, 0) != 0 && !CreateFullPath(base))
        return false;
    std::string pattern = base + "ZUKXXXXXX.tmp";
    // mkstemps replaces the six X in place, keeping the 4 characters of ".tmp", and creates the
    // file. The descriptor is closed at once, but the empty file stays and holds the name;
    // removing it is left to the caller.
    if (!platform::UniqueFd(::mkstemps(pattern.data(), 4)))
        return false;
    name = NormalPath(pattern).string();
    return true;
}

int FileAccessCheck(const std::string& path, int mode)
{
    // Bit 4 asks for reading, 2 for writing and 1 for execution. Other bits are dropped, and with
    // none left access only tests that the path exists.
    return ::access(path.c_str(), mode & (R_OK | W_OK | X_OK)) == 0 ? 0 : -1;
}

namespace {

struct MountEntry {
    std::string point;
    std::string device;
    std::string type;
};

// /proc/self/mounts escapes blanks and a few other bytes as \ooo.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three more characters must follow the backslash. "My\040Disk" becomes "My Disk", as
        // octal 040 is 32, the blank.
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount with the longest mount point that holds the resolved path.
bool FindMount(const std::string& path, MountEntry& found)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // Links are resolved here, so a path that leads through one is matched to the mount of its
    // target. The tail of the path need not exist.
    const fs::path resolved = fs::weakly_canonical(NormalPath(BackslashesToSlashes(path)), ec);
    if (ec || resolved.empty())
        return false;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest;
    bool any = false;
    // The rest of the line is read as well, so that the next round starts at a new entry.
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        const std::string mountPoint = UnescapeMountField(point);
        if (!IsInsideFolder(mountPoint, resolved.string(), true))
            continue;
        // For "/mnt/x" the entry "/mnt" beats "/". With equal length the later one wins, because a
        // later mount on the same point covers the earlier.
        if (!any || mountPoint.size() >= found.point.size()) {
            found = {mountPoint, UnescapeMountField(device), type};
            any = true;
        }
    }
    return any;
}

}  // namespace

void GetVolumePath(const std::string& path, bool& isCdRom, std::string& volumeRoot)
{
    // An empty root on return means that no mount was found; the flag is then false.
    isCdRom = false;
    volumeRoot.clear();
    MountEntry mount;
    if (!FindMount(path, mount))
        return;
    volumeRoot = EndsWithSlash(mount.point) ? mount.point : mount.point + "/";
    // The disc file systems are known by type; a device name starting with "/dev/sr" also catches
    // an optical drive with another type.
    isCdRom = mount.type == "iso9660" || mount.type == "udf" || mount.device.rfind("/dev/sr", 0) == 0;
}

// Returns 1 for a read-only mount, 2 for one that gives no answer and 0 otherwise. A path whose
// mount can't be found also gives 0.
int GetVolumeWriteState(const std::string& path)
{
    bool isCdRom = false;
    std::string root;
    GetVolumePath(path, isCdRom, root);
    if (root.empty())
        return 0;
    struct statvfs info {};
    if (::statvfs(root.c_str(), &info) != 0)
        return 2;  // a mount that does not answer, such as a drive without its medium
    return (info.f_flag & ST_RDONLY) != 0 ? 1 : 0;
}

namespace {

// A value of a desktop entry: backslash, line breaks and tabs written as escapes, so that no
// text can start a line (and so a key) of its own.
std::string DesktopValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The program as one quoted argument of an Exec line; "%" doubled for the field codes.
std::string DesktopExecArgument(const std::string& program)
{
    // Quoting comes first and DesktopValue second, since a reader undoes them in the reverse
    // order. A "$" first becomes "\$" and ends up in the file as "\\$".
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopValue(quoted);
}

}  // namespace

// Returns 0 or an error number. An existing shortcut file is overwritten.
int CreateShortcut(const std::string& target, const std::string& shortcutFile, const std::string& description)
{
    if (target.empty() || shortcutFile.empty())
        return EINVAL;
    // Made absolute, because the entry may be started from another working folder.
    const fs::path targetPath = NormalPath(target);
    // "/x/My App.desktop" gives the name "My App". If there is no stem, the target's file name is
    // used.
    std::string name = fs::path(shortcutFile).stem().string();
    if (name.empty())
        name = targetPath.filename().string();

    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=" + DesktopValue(name) + "\n";
    entry += "Comment=" + DesktopValue(description) + "\n";
    entry += "Exec=" + DesktopExecArgument(targetPath.string()) + "\n";
    entry += "Path=" + DesktopValue(targetPath.parent_path().string()) + "\n";
    entry += "Terminal=false\n";

    // The umask can take bits away from the 0755 given here, which is why fchmod sets the mode
    // again after writing.
    platform::UniqueFd fd(::open(shortcutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
    if (!fd)
        return errno;
    if (!platform::WriteAll(fd.Get(), entry))
        return errno;
    // Desktops start only entries marked executable.
    ::fchmod(fd.Get(), 0755);
    // The result of closing is passed on, as a write error may show up only then.
    return fd.Close();
}

std::string GetDesktopFolder()
{
    std::string folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    if (folder.empty()) {
        // Without a desktop location from Qt the folder is built from HOME. If that is missing or
        // empty as well, the result is empty.
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0')
            return {};
        folder = std::string(home) + "/Desktop";
    }
    return EndsWithSlash(folder) ? folder : folder + "/";
}

std::string GetExeFolder()
{
    const std::string folder = platform::ProgramFolder();
    // Adding the slash to an empty folder would turn "unknown" into "/", the root.
    if (folder.empty())
        return {};
    return EndsWithSlash(folder) ? folder : folder + "/";
}

bool IsAbsolutePath(const std::string& path)
{
    // A leading backslash counts as well, in line with the routines above that read it as a slash.
    // A path such as "C:\x" is not absolute here.
    return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

}  // namespace CUtilities
