#pragma once
// UpdateManager: after a web logon, looks for a newer published version of the viewer and,
// when the user agrees, starts the updater and closes the viewer.
//
// The address of the published manifest ("update.ini") comes from the server's logon answer
// (server mode) or from [CheckForUpdates] URLForUpdates (INI mode). Only https: addresses are
// fetched, with the certificate and host name always verified and redirects only to https:
// addresses, because the updater accepts nothing else. The manifest is read, at most 1 MiB,
// into a file of our own in a private temporary folder that is removed after reading; the
// updater fetches its own copy.
//
// Main thread only (the web login); the manager holds no lock.

#include "platform/Http.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UpdateManager {
public:
    // The built-in version of the viewer.
    static constexpr const char* kOwnVersion = "3.4.1.0";
    static constexpr std::size_t kMaxManifestSize = 1024 * 1024;

    UpdateManager();
    virtual ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The three values of the latest logon answer; replaces everything held before.
    void SetAvailableUpdate(const std::string& installUrl, const std::string& availableVersion, bool updateRequired);
    // True when the viewer is closing (the updater was started, or a required update was
    // declined). `serverMode` and `iniMode` stand in for GetURLFromServer and GetURLFromIni;
    // both are on when the user asks for a check.
    bool CheckForUpdate(bool serverMode, bool iniMode);

    // The comparable form: the first four numbers, each "%4d", joined; empty when the text
    // holds fewer than four numbers.
    static std::string NormalizeVersion(const std::string& version);
    // The first four numbers of a version text as NormalizeVersion reads them; none when
    // fewer than four. Compared part by part as numbers, also beyond 9999.
    using VersionParts = std::array<long long, 4>;
    static std::optional<VersionParts> ParseVersion(const std::string& version);

    // Copies the answer of an https: address into `localPath` (every line ended by CR LF);
    // false on any failure (refused address, connection, certificate, status outside 2xx,
    // more than kMaxManifestSize bytes, the file not writable).
    bool DownloadUpdateIni(const std::string& address, const std::string& localPath);
    bool AskUser(bool serverMode);
    bool LaunchUpdater(const std::string& manifestAddress);
    void ResetConnection();

    // Hooks of the application shell: closing the viewer, and the arguments the viewer was
    // started with (or that a second start forwarded), without the program path.
    std::function<void()> closeApplication;
    std::function<std::vector<std::string>()> commandLineArguments;
    // The updater program; empty: "Updater" in the viewer's own folder.
    std::string updaterProgram;

    const std::string& InstallUrl() const { return installUrl_; }
    const std::string& AvailableVersion() const { return availableVersion_; }
    const std::string& OwnVersion() const { return ownVersion_; }
    bool UpdateRequired() const { return updateRequired_; }

private:
    // Fetches the manifest at `address` into a private temporary file, reads
    // [VostQuil.exe] FileVersion and removes the file; none when the download failed.
    std::optional<std::string> FetchPublishedVersion(const std::string& address);
    // True when `version` (published) is newer than the viewer's own.
    bool IsNewerThanOwn(const std::optional<VersionParts>& version) const;
    void CloseApplication();

    std::unique_ptr<platform::HttpSession> session_;
    std::string installUrl_;
    std::string availableVersion_;
    std::string ownVersion_;
    std::optional<VersionParts> availableParts_;
    std::optional<VersionParts> ownParts_;
    bool updateRequired_ = false;
};

// The one manager of the viewer.
UpdateManager& TheUpdateManager();
