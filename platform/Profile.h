#pragma once
// INI files with the semantics of the Windows private-profile functions: sections and
// keys match without regard to letter case, the first of two equal names wins on reading,
// values are trimmed and lose one pair of surrounding quotes, reads are cut to the
// caller's buffer size minus one, and writes keep every other line of the file as it was.
// Beyond Windows: one process-wide lock per file, atomic replacement on every write, and a
// parsed copy cached by path, size and modification time.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

inline constexpr std::size_t kProfileBufferSize = 1024;
inline constexpr std::size_t kProfileSectionBufferSize = 32767;

// The value of `key` in `section`, or `defaultValue` (trimmed at its end) when the key
// or the file is missing; cut to bufferSize - 1 bytes.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue = "", std::size_t bufferSize = kProfileBufferSize);

// GetPrivateProfileInt: the value's leading decimal number (0 when it has none), or
// `defaultValue` when the key is missing.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue);

// Replaces the key's value in place, or appends the key at the end of its section; a
// missing section is appended at the end of the file, a missing file is created.
// False when the file could not be written (the old file is then unchanged).
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);
// Removes one key (WritePrivateProfileString with a null value); true when the file is
// as asked afterwards, also when the key was not there.
bool DeleteProfileKey(const std::string& path, const std::string& section, const std::string& key);
// Removes a whole section with its lines (WritePrivateProfileString with a null key).
bool DeleteProfileSection(const std::string& path, const std::string& section);

// The section's lines ("key=value", keys and values trimmed) in file order, as many whole
// lines as fit into bufferSize bytes counting one terminator per line and a final one.
std::vector<std::string> ReadProfileSection(const std::string& path, const std::string& section,
                                            std::size_t bufferSize = kProfileSectionBufferSize);
// Replaces all lines of the section (creating it when missing); an empty list keeps the header.
bool WriteProfileSection(const std::string& path, const std::string& section, const std::vector<std::string>& lines);

// Every section name in file order.
std::vector<std::string> ReadProfileSectionNames(const std::string& path);

// Creates the file empty with `mode` when it is missing, else sets its mode. Later writes
// keep the file's mode (used for files that hold enciphered passwords: 0600).
bool EnsureProfileFile(const std::string& path, mode_t mode);

}  // namespace platform
