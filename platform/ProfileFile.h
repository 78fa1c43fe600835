#pragma once
// One INI file on disk, as the INI functions share it inside the process: one object per
// file (its path made absolute, normal and free of links) that lives as long as the
// process, with the lock that orders every read and every read-modify-write of that file,
// the parsed copy of the file, and the replacement of the file by a new text in one
// atomic step.
//
// The parsed copy serves while the file's device, inode, size, modification and change
// times (with nanoseconds) are those seen when it was read. File times advance in clock
// ticks of a few milliseconds, so a rewrite of the same size within the tick of the last
// change could keep all of them: a copy read while its file's change time was that fresh
// is read again next time (and parsed again only when its bytes differ), until it was read
// once after the tick had passed; the same holds for the copy made by our own write.

#include "platform/ProfileDocument.h"
#include "platform/ProfileEncoding.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

class ProfileFile {
public:
    enum class State { Missing, Present, Unreadable };

    // The object of this path; the same one for every spelling of the path that names the
    // same file (symbolic links resolved as far as the path exists when it is first seen).
    // An absolute spelling is looked up directly after its first use.
    static ProfileFile& For(const std::string& path);

    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // Held around Load and Store; Load and Store expect it.
    std::mutex& Mutex() { return mutex_; }

    // The file's text, parsed (a UTF-16 file converted to UTF-8, see ProfileEncoding.h). A
    // missing file (or one whose folder is missing) reads as empty text with State::Missing;
    // a file that cannot be read (a folder, no read permission, bytes in no encoding that can
    // be read safely) as empty text with State::Unreadable.
    std::shared_ptr<const ProfileDocument> Load(State& state);

    // Replaces the file by `text`, in the encoding the file had when it was last loaded (8-bit
    // for a new file): a temporary file in the same folder is written,
    // flushed to disk and renamed over the file, so the file is either the old one or the
    // new one, whole. The file keeps its mode and owner; a new file gets `newMode`. A
    // symbolic link is followed and stays. False (the old file untouched, the temporary
    // file removed) when any step fails.
    bool Store(const std::string& text, mode_t newMode = 0600);

    // Sets the mode of the existing file; false for anything that is not a regular file.
    bool SetMode(mode_t mode);

    const std::string& Path() const { return path_; }

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& o) const;
    };
    static Stamp StampOf(const struct stat& st);

    explicit ProfileFile(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<const ProfileDocument> MakeDocument(std::string text) const;

    const std::string path_;
    std::mutex mutex_;
    std::shared_ptr<const ProfileDocument> cached_;  // null: nothing cached
    Stamp stamp_;
    bool settled_ = false;                                  // the copy may serve without reading the file again
    ProfileEncoding encoding_ = ProfileEncoding::EightBit;  // of the file as last loaded
    bool reportedUnsafe_ = false;  // the file's bytes could not be read safely and that is logged
};

}  // namespace platform
