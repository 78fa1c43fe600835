#pragma once
// INI files with the semantics of the Windows private-profile functions: sections and
// keys match without regard to letter case, the first of two equal names wins on reading,
// values are trimmed and lose one pair of surrounding quotes, reads are cut to the
// caller's buffer size minus one, and writes keep every other line of the file as it was.
// Beyond Windows: one process-wide lock per file, atomic replacement on every write, and a
// parsed copy cached by path, inode, size and modification time (see ProfileFile.h).
//
// The file's lines end with CR LF, LF or a CR alone: "[name]" starts a section (the name trimmed inside the brackets, any
// text after the last ']' ignored); a line whose first non-blank byte is ';' is a comment;
// a line with '=' is a key (key and value trimmed, the key ends at the first '='); any
// other line is kept but is no key. Lines before the first header, and a section "[]",
// belong to no section. Of two sections with the same name only the first is read and
// written (DeleteProfileSection removes both). Files are read whole; new lines end as the
// file's first line does (CR LF in a file without line ends). A file is 8-bit text, or UTF-16
// when it starts with a byte-order mark: then its texts come as UTF-8 and it is written back
// as UTF-16 with its mark, new lines ending with CR LF (ProfileEncoding.h). A file in no
// encoding that can be read safely reads as empty and is never written to.
//
// Writers refuse (false, nothing written) an empty section or key name and any name,
// value or line that holds a CR or LF, which would add lines of its own to the file. A
// write that leaves the text as it was does not touch the file. A missing file is made
// with mode 0600 (owner only, as for every file that may hold enciphered passwords); the
// folder must exist.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

inline constexpr std::size_t kProfileBufferSize = 1024;
inline constexpr std::size_t kProfileSectionBufferSize = 32767;

// The value of `key` in `section`, or `defaultValue` (trimmed at its end) when the key
// or the file is missing; cut to bufferSize - 1 bytes. A read costs one look at the file's
// state and is served from the parsed copy; absolute paths are the quick ones.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue = "", std::size_t bufferSize = kProfileBufferSize);

// GetPrivateProfileInt: the value's leading decimal number (0 when it has none), or
// `defaultValue` when the key is missing or its value empty. An optional sign is taken;
// a number beyond the range of int gives the nearest int.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue);

// Replaces the key's value in place (as "key=value", keeping the key's spelling in the
// file and the line's end), or appends "key=value" after the section's last line that is
// neither blank nor a comment (so blank lines and comments before the next header stay
// there); a missing section is appended at the end of the file, a missing file is created.
// False when the file could not be written (the old file is then unchanged).
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);
// One key to write with WriteProfileStrings.
struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};
// Writes every entry in order as WriteProfileString would, under one lock and with one
// replacement of the file (each replacement is flushed to disk, which costs milliseconds,
// so a writer of many keys should use this). False, and the file unchanged, when any entry
// is refused or the file cannot be written.
bool WriteProfileStrings(const std::string& path, const std::vector<ProfileEntry>& entries);

// Removes one key (WritePrivateProfileString with a null value), with every copy of it in
// the section; true when the file is as asked afterwards, also when the key was not there.
bool DeleteProfileKey(const std::string& path, const std::string& section, const std::string& key);
// Removes a whole section with its lines up to the next header, and every later section of
// the same name (WritePrivateProfileString with a null key).
bool DeleteProfileSection(const std::string& path, const std::string& section);

// The section's lines ("key=value", keys and values trimmed, quotes kept) in file order, as
// many whole lines as fit into bufferSize bytes counting one terminator per line and a
// final one. Lines without '=' come trimmed as they are; comments and blank lines are left out.
std::vector<std::string> ReadProfileSection(const std::string& path, const std::string& section,
                                            std::size_t bufferSize = kProfileSectionBufferSize);
// Replaces the section's lines up to its last line that is neither blank nor a comment
// (creating the section when missing); each non-empty entry of `lines` becomes one line as
// it stands. An empty list keeps the header.
bool WriteProfileSection(const std::string& path, const std::string& section, const std::vector<std::string>& lines);

// Every section name in file order, each name once (at its first header).
std::vector<std::string> ReadProfileSectionNames(const std::string& path);

// Creates the file empty with `mode` when it is missing, else sets its mode. Later writes
// keep the file's mode (used for files that hold enciphered passwords: 0600).
bool EnsureProfileFile(const std::string& path, mode_t mode);

}  // namespace platform
