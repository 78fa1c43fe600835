#pragma once
// One INI file on disk, as the INI functions share it inside the process: one object per
// path (made absolute and normal) that lives as long as the process, with the lock that
// orders every read and every read-modify-write of that file, and the replacement of the
// file by a new text in one atomic step.

#include "platform/ProfileDocument.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace platform {

class ProfileFile {
public:
    enum class State { Missing, Present, Unreadable };

    // The object of this path; the same one for every spelling of the path that names
    // the same place without symbolic links.
    static ProfileFile& For(const std::string& path);

    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // Held around Load and Store; Load and Store expect it.
    std::mutex& Mutex() { return mutex_; }

    // The file's text, parsed. A missing file (or one whose folder is missing) reads as
    // empty text with State::Missing; a file that cannot be read (a folder, no read
    // permission) as empty text with State::Unreadable.
    std::shared_ptr<const ProfileDocument> Load(State& state);

    // Replaces the file by `text`: a temporary file in the same folder is written,
    // flushed to disk and renamed over the file, so the file is either the old one or the
    // new one, whole. The file keeps its mode and owner; a new file gets `newMode`. A
    // symbolic link is followed and stays. False (the old file untouched, the temporary
    // file removed) when any step fails.
    bool Store(const std::string& text, mode_t newMode = 0600);

    // Sets the mode of the existing file.
    bool SetMode(mode_t mode);

    const std::string& Path() const { return path_; }

private:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}

    const std::string path_;
    std::mutex mutex_;
};

}  // namespace platform
