#pragma once
// Enciphered cache files: the files of an enciphered medium (and copies taken from it) are
// their plain bytes in 8-byte Blowfish blocks under the medium's key text, with a last
// 1 to 7 bytes left plain; no header, no checksum. They are only read here: in memory (the
// DICOM input stream deciphers as it reads), into another file, or as a deciphered temporary
// copy that other code opens by name.

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <string>

class BlowfishCipher;

namespace CUtilities {

// Deciphers in place; false (and nothing changed) when the length is not a multiple of 8.
bool DecryptBuffer(void* buffer, std::size_t length, const std::string& key);
// The same with a cipher the caller has keyed already (for readers that decipher piece by
// piece and would otherwise run the key schedule for every piece).
bool DecryptBuffer(void* buffer, std::size_t length, const BlowfishCipher& cipher);

// Writes the deciphered content of the source to the target (created or emptied). False
// when a file cannot be opened, the source cannot be read or a write falls short.
bool DecryptFile(const std::string& sourcePath, const std::string& targetPath, const std::string& key);

// The path of a deciphered copy of the source, made once and reused while its file exists;
// empty on failure. Copies are named "~vt" + a unique part + ".tmp", followed by "." and the
// extension when one is given, inside a private folder of this process (mode 0700; each
// copy 0600).
std::string GetDecryptedTempCopy(const std::string& sourcePath, const std::string& key, const std::string& extension);
// A new file for other clear data taken from enciphered files, in the same private folder:
// created exclusively (0600) with the name prefix + six random characters + suffix; `path`
// gets the name. An invalid descriptor and an empty path on failure. The caller deletes the
// file; the folder stays while it holds files.
platform::UniqueFd CreatePrivateTempFile(const std::string& prefix, const std::string& suffix, std::string& path);
// Deletes the copy of one source; takes the source's path or the copy's own path. Releasing
// the last copy removes the folder too. Paths that are not known are ignored.
void ReleaseDecryptedTempCopy(const std::string& path);
// Deletes every copy and the folder (exit, leaving the medium mode).
void DeleteDecryptedTempCopies();

}  // namespace CUtilities
