#pragma once
// The work between the command line and the restart: the manifest is fetched over
// verified HTTPS and read, every listed file is fetched and checked into a staging folder
// and installed all or nothing (StagedInstall), and the installed INI files are adjusted.

#include "platform/Http.h"
#include "updater/UpdateManifest.h"

#include <memory>
#include <string>

namespace updater {

inline constexpr const char* kInstallerAgent = "VostQuil Installer";

class InternetManifest {
public:
    explicit InternetManifest(std::string manifestAddress);
    ~InternetManifest();
    InternetManifest(const InternetManifest&) = delete;
    InternetManifest& operator=(const InternetManifest&) = delete;

    // Fetches and reads the manifest; false when it is not usable: not an https: address,
    // a name that is not a plain file name, no verified 2xx answer, or a text that
    // ParseUpdateManifest refuses.
    bool DownloadManifest();
    // Decides and creates the install and spool folders, fetches and checks every listed
    // file, then installs them with the manifest. Throws UpdateFailure, leaving the old
    // install as it was.
    void DownloadFiles();
    // [HELP] of the installed main INI into the spool configuration INI (when that exists);
    // [PATH] of the main INI to the spool folder.
    void UpdateIni();

    const std::string& InstallFolder() const { return installFolder_; }  // ends with '/'
    const std::string& SpoolFolder() const { return spoolFolder_; }      // ends with '/'
    const std::string& ManifestFileName() const { return manifestFileName_; }

    // The address of a listed file: the manifest address's folder and the name, escaped.
    std::string FileAddress(const std::string& name) const;

private:
    // Sets the install and spool folders from the manifest's folder code and name.
    void ParseDestinationDirs();
    void CreateDestinationDirs();
    // Fetches `name` into `path`; throws UpdateFailure unless the whole file arrived with a
    // 2xx answer (and its listed digest).
    void DownloadFile(const std::string& name, const std::string& path);

    std::string manifestAddress_;
    std::string manifestFileName_;
    std::string tempFolder_;  // private folder of the saved manifest, removed with this object
    std::string manifestTempPath_;
    std::string installFolder_;
    std::string spoolFolder_;
    UpdateManifest manifest_;
    std::unique_ptr<platform::HttpSession> session_;
};

// The [PATH] RootDirectory value for a spool folder: the folder without its leading and
// trailing '/' (the viewer joins Drive "/" and it again).
std::string SpoolRootDirectory(const std::string& spoolFolder);

// The entry of `folder` whose name equals `name` without regard to ASCII case (the first
// in name order when several do); empty when there is none.
std::string FindEntryNoCase(const std::string& folder, const std::string& name);

}  // namespace updater
