#pragma once
// The update manifest: an INI text that names the install folder and the files to fetch.
//
//   [DestinationDirs]
//   InstallFilesSection=53,VostQuil        folder code, comma, folder below the code's base
//   [InstallFilesSection]
//   File1=VostQuil                         the file name is the text after the first '='
//   Updater                                (an entry without '=' is the name itself)
//   [SHA256]                               optional: when present, every listed file's digest
//   VostQuil=<64 hex digits>
//
// The manifest comes from the network, so every name in it is checked before it can become
// part of a path: listed names are plain file names, the folder is one or more of them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The only folder code understood: the user's profile folder.
inline constexpr int kProfileFolderCode = 53;

struct UpdateManifest {
    int folderCode = 0;
    std::string folderName;                     // relative path, folders joined with '/'
    std::vector<std::string> files;             // listed names in order, each once
    bool hasDigests = false;                    // the [SHA256] section is present
    std::map<std::string, std::string> sha256;  // name -> 64 lower-case hex digits
};

// True for a name that stays in its folder: not empty, not "." or "..", no '/' or '\',
// no control bytes.
bool IsPlainFileName(std::string_view name);

// Reads the manifest as it was saved (its whole text). Nothing, with the reason in `why`,
// when it is not usable: no destination value (or one as long as the file itself), a
// folder or file name that would leave its folder, or a [SHA256] section without a
// well-formed digest for every listed file. A folder code other than 53 is read as it is.
std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text, std::string* why = nullptr);

}  // namespace updater
