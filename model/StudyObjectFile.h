#pragma once
// Reading the cached non-image objects of a study (key-object documents, presentation states,
// structured reports, encapsulated documents): through the deciphering stream with the
// patient's key text (empty for plain files), the transfer syntax detected, group lengths kept
// as they are, and values above 4096 bytes left in the file until they are first used.

#include <memory>
#include <string>

class DcmFileFormat;

// The read file, or null when it cannot be opened, deciphered or parsed.
std::unique_ptr<DcmFileFormat> ReadStudyObjectFile(const std::string& path, const std::string& key);

// True when the path names a regular file (symbolic links followed).
bool StudyObjectFileExists(const std::string& path);
