/*
 * Deciphers Blowfish files into temporary copies and keeps track of them for the process. A map
 * from source path to copy path lets repeated requests share one copy, and a private folder, made
 * on demand, holds the copies along with the files from CreatePrivateTempFile. One mutex guards
 * the map and the folder name. Nothing is deleted automatically at exit, so callers must release
 * their copies or call DeleteDecryptedTempCopies.
 */
#include "foundation/EncipheredFile.h"

#include "foundation/BlowfishCipher.h"
#include "foundation/Log.h"
#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must stay a multiple of the 8-byte cipher block, or blocks would be split between two reads.
constexpr std::size_t kFileChunk = 4096;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The deciphered copies: source path -> copy path, and the private folder that holds them.
struct TempCopies {
    std::mutex lock;
    std::map<std::string, std::string> copies;
    std::string folder;
};

TempCopies& Copies()
{
    static TempCopies copies;
    return copies;
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    // lstat does not follow symbolic links, so a link to a folder is not accepted as one.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The user's runtime folder when there is one, else the temporary folder.
std::string BaseFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsDirectory(runtime))
        return runtime;
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    return ec ? std::string("/tmp") : temp;
}

// Caller holds the lock.
bool EnsureFolder(TempCopies& state)
{
    // Checked at each call because the folder can vanish while the program runs; the stored name
    // alone proves nothing.
    if (IsDirectory(state.folder))
        return true;
    std::string pattern = BaseFolder() + "/$vosttmp$XXXXXX";
    // mkdtemp replaces the X characters in pattern with the real name and creates the folder with
    // access for its owner only.
    if (::mkdtemp(pattern.data()) == nullptr) {
        VQ_LOG(LOG_ERROR, "CUtilities::GetDecryptedTempCopy - cannot create a folder in %s: %s", BaseFolder().c_str(),
               platform::ErrorText(errno).c_str());
        state.folder.clear();
        return false;
    }
    state.folder = pattern;
    return true;
}

// Caller holds the lock.
void DeleteAll(TempCopies& state)
{
    for (const auto& entry : state.copies)
        ::unlink(entry.second.c_str());
    state.copies.clear();
    // rmdir removes only an empty folder, so the copies go first. Files from CreatePrivateTempFile
    // are not in the map; while one remains, the folder and its name are kept for later use.
    if (!state.folder.empty() && (::rmdir(state.folder.c_str()) == 0 || !IsDirectory(state.folder)))
        state.folder.clear();
}

}  // namespace

namespace CUtilities {

bool DecryptBuffer(void* buffer, std::size_t length, const BlowfishCipher& cipher)
{
    return cipher.Decrypt(buffer, length) == 0;
}

bool DecryptBuffer(void* buffer, std::size_t length, const std::string& key)
{
    BlowfishCipher cipher;
    cipher.SetKey(key);
    return DecryptBuffer(buffer, length, cipher);
}

// The two paths must name different files, since opening the target empties it. On failure a
// partial target may remain, and removing it is the caller's task.
bool DecryptFile(const std::string& sourcePath, const std::string& targetPath, const std::string& key)
{
    FilePtr source(std::fopen(sourcePath.c_str(), "rb"));
    if (!source)
        return false;
    FilePtr target(std::fopen(targetPath.c_str(), "wb"));
    if (!target)
        return false;
    BlowfishCipher cipher;
    cipher.SetKey(key);
    unsigned char buffer[kFileChunk];
    bool ok = true;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, source.get());
        if (n == 0)
            break;
        // Only whole blocks are deciphered, and a shorter tail is copied as it stands. A file of
        // 4101 bytes has its first 4096 deciphered and its last 5 carried over unchanged.
        DecryptBuffer(buffer, n / 8 * 8, cipher);
        if (std::fwrite(buffer, 1, n, target.get()) != n) {
            ok = false;
            break;
        }
        if (n < sizeof buffer)
            break;
    }
    explicit_bzero(buffer, sizeof buffer);
    // A read error is not the end of the file: the copy would be cut short.
    if (std::ferror(source.get()))
        ok = false;
    // Closed by hand because buffered data may reach the disk only now, and the deleter would
    // discard the error.
    if (std::fclose(target.release()) != 0)
        ok = false;
    return ok;
}

std::string GetDecryptedTempCopy(const std::string& sourcePath, const std::string& key, const std::string& extension)
{
    try {
        TempCopies& state = Copies();
        const std::lock_guard<std::mutex> guard(state.lock);
        // The source path alone is the lookup key, so a hit ignores key and extension. An entry
        // whose file has gone is dropped and the copy made afresh.
        if (auto it = state.copies.find(sourcePath); it != state.copies.end()) {
            if (IsFile(it->second))
                return it->second;
            state.copies.erase(it);
        }
        // A slash in the extension would point the copy at another folder.
        if (extension.find('/') != std::string::npos || !EnsureFolder(state))
            return std::string();
        const std::string suffix = extension.empty() ? ".tmp" : ".tmp." + extension;
        std::string path = state.folder + "/~vtXXXXXX" + suffix;
        // The suffix length tells mkstemps where the X characters end. The descriptor closes at
        // once, but the file stays and reserves the name, which DecryptFile then opens by path.
        if (!platform::UniqueFd(::mkstemps(path.data(), static_cast<int>(suffix.size())))) {
            VQ_LOG(LOG_ERROR, "CUtilities::GetDecryptedTempCopy - cannot create a file in %s: %s", state.folder.c_str(),
                   platform::ErrorText(errno).c_str());
            return std::string();
        }
        if (!DecryptFile(sourcePath, path, key)) {
            ::unlink(path.c_str());
            VQ_LOG(LOG_ERROR, "CUtilities::GetDecryptedTempCopy - cannot decipher %s", sourcePath.c_str());
            return std::string();
        }
        // Recorded only after success, so a failed copy is never handed out later. The lock is
        // held until here, which keeps two threads from deciphering the same source twice.
        state.copies[sourcePath] = path;
        return path;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::GetDecryptedTempCopy: %s", e.what());
        return std::string();
    }
}

// The caller gets the open descriptor and must delete the file itself, as it is not entered in the
// map. On failure the descriptor is invalid and path is empty.
platform::UniqueFd CreatePrivateTempFile(const std::string& prefix, const std::string& suffix, std::string& path)
{
    path.clear();
    try {
        if (prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos)
            return platform::UniqueFd();
        TempCopies& state = Copies();
        const std::lock_guard<std::mutex> guard(state.lock);
        if (!EnsureFolder(state))
            return platform::UniqueFd();
        std::string name = state.folder + "/" + prefix + "XXXXXX" + suffix;
        platform::UniqueFd fd(::mkstemps(name.data(), static_cast<int>(suffix.size())));
        if (!fd) {
            VQ_LOG(LOG_ERROR, "CUtilities::CreatePrivateTempFile - cannot create a file in %s: %s",
                   state.folder.c_str(), platform::ErrorText(errno).c_str());
            return fd;
        }
        path = name;
        return fd;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::CreatePrivateTempFile: %s", e.what());
        path.clear();
        return platform::UniqueFd();
    }
}

void ReleaseDecryptedTempCopy(const std::string& path)
{
    TempCopies& state = Copies();
    const std::lock_guard<std::mutex> guard(state.lock);
    // The argument may be the source path or the copy's path. The map is ordered by source, so a
    // copy's path needs the linear search below.
    auto it = state.copies.find(path);
    if (it == state.copies.end()) {
        for (it = state.copies.begin(); it != state.copies.end(); ++it) {
            if (it->second == path)
                break;
        }
    }
    if (it == state.copies.end())
        return;
    // Releasing the last copy also tries to remove the folder. The map counts no users, so one
    // release ends the copy for everyone who was given its path.
    if (state.copies.size() < 2) {
        DeleteAll(state);
        return;
    }
    ::unlink(it->second.c_str());
    state.copies.erase(it);
}

void DeleteDecryptedTempCopies()
{
    TempCopies& state = Copies();
    const std::lock_guard<std::mutex> guard(state.lock);
    DeleteAll(state);
}

}  // namespace CUtilities
