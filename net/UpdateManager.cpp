/*
 * Looks for a newer published version of the viewer and hands over to the updater when the user
 * agrees. CheckForUpdate takes an address from the values stored by SetAvailableUpdate or from the
 * INI data, and FetchPublishedVersion downloads the manifest there into a temporary file and reads
 * one version text from it. That text is split into four numbers and compared with the viewer's
 * own. SetAvailableUpdate must run before a check in either mode, because it also fills ownParts_,
 * and without those IsNewerThanOwn is false. Failures end as "no update", so the viewer goes on
 * running.
 */
#include "net/UpdateManager.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "platform/ErrorText.h"
#include "platform/Notice.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/SystemFacts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr const char* kProductName = "VOST Quil";
constexpr const char* kManifestSection = "VostQuil.exe";
constexpr const char* kManifestKey = "FileVersion";
constexpr long kMaxRedirects = 5;
// Program-start codes of the error box.
constexpr int kOutOfResources = 0;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;

// A private folder (0700) under the system's temporary folder, removed with its contents.
class PrivateTempFolder {
public:
    // mkdtemp replaces the six X in place and creates the folder. After a failure path_ stays
    // empty, which is the only sign a caller gets.
    PrivateTempFolder()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "vqupdate-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~PrivateTempFolder()
    {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool IsHttpsAddress(const std::string& address)
{
    return platform::UrlScheme(address) == "https";
}

// Reads a decimal integer as the C library's atoi does: leading blanks, an optional sign,
// digits up to the first other byte; no digits give 0.
long long ReadDecimal(const char* text)
{
    // The range from tab to carriage return covers codes 9 to 13, so the result doesn't depend on
    // the locale.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    // The increment consumes either sign, but only "-" sets the flag: "-12b" gives -12 and "+7"
    // gives 7.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    // At most 16 bytes reach here, so the value never overflows.
    while (*text >= '0' && *text <= '9')
        value = value * 10 + (*text++ - '0');
    return negative ? -value : value;
}

}  // namespace

UpdateManager& TheUpdateManager()
{
    static UpdateManager manager;
    return manager;
}

UpdateManager::UpdateManager() = default;

UpdateManager::~UpdateManager()
{
    ResetConnection();
}

void UpdateManager::ResetConnection()
{
    session_.reset();
}

std::optional<UpdateManager::VersionParts> UpdateManager::ParseVersion(const std::string& version)
{
    // One byte more than is copied, so the text always ends with a zero. strtok_r writes into its
    // input, which is why it works on this copy.
    char buffer[17] = {};
    std::memcpy(buffer, version.data(), std::min<std::size_t>(version.size(), 16));
    VersionParts parts{};
    char* rest = buffer;
    for (long long& part : parts) {
        // Runs of separators count as one. With "3.4.1" the fourth call finds nothing left and the
        // whole version is refused, not filled up with 0.
        char* token = ::strtok_r(rest, ".,", &rest);
        if (token == nullptr)
            return std::nullopt;
        part = ReadDecimal(token);
    }
    return parts;
}

std::string UpdateManager::NormalizeVersion(const std::string& version)
{
    const std::optional<VersionParts> parts = ParseVersion(version);
    if (!parts)
        return "";
    std::string text;
    for (long long part : *parts)
        text += StrFormat("%4lld", part);
    return text;
}

void UpdateManager::SetAvailableUpdate(const std::string& installUrl, const std::string& availableVersion,
                                       bool updateRequired)
{
    // The old session and all old values go first, so nothing of an earlier logon answer survives
    // when the new one has empty values.
    ResetConnection();
    installUrl_.clear();
    availableVersion_.clear();
    ownVersion_.clear();
    availableParts_.reset();
    ownParts_.reset();
    updateRequired_ = false;

    installUrl_ = installUrl;
    // Without an announced version both available fields stay empty, and CheckForUpdate passes
    // over its server branch.
    if (!availableVersion.empty()) {
        availableParts_ = ParseVersion(availableVersion);
        availableVersion_ = NormalizeVersion(availableVersion);
    }
    ownParts_ = ParseVersion(kOwnVersion);
    ownVersion_ = NormalizeVersion(kOwnVersion);
    updateRequired_ = updateRequired;
}

bool UpdateManager::IsNewerThanOwn(const std::optional<VersionParts>& version) const
{
    return version && ownParts_ && *version > *ownParts_;
}

// The server's address has priority. Once the announced version is newer than our own, each path
// of that branch returns, so the INI address is tried only when the server's values are
// incomplete, not newer, or not asked for.
bool UpdateManager::CheckForUpdate(bool serverMode, bool iniMode)
{
    try {
        if (gDataFromINI != nullptr && gDataFromINI->CDMode)
            return false;

        if (serverMode && !installUrl_.empty() && !availableVersion_.empty() && !ownVersion_.empty()) {
            // The announced version is compared first, which saves a download when it isn't newer.
            // The manifest must then confirm it with a newer version of its own before the user is
            // asked.
            if (IsNewerThanOwn(availableParts_)) {
                if (!IsHttpsAddress(installUrl_)) {
                    VQ_LOG(LOG_INFORMATION, "Update check: the install address is not an https: address; no update\n");
                    return false;
                }
                const std::optional<std::string> published = FetchPublishedVersion(installUrl_);
                if (!published)
                    return false;
                if (!IsNewerThanOwn(ParseVersion(*published)))
                    return false;
                // After a "yes" the result is that of LaunchUpdater: if the updater can't be
                // started, the viewer stays open even for a required update. Only a "no" leads to
                // the test of updateRequired_ below.
                if (AskUser(true))
                    return LaunchUpdater(installUrl_);
                if (updateRequired_) {
                    CloseApplication();
                    return true;
                }
                return false;
            }
        }

        // One local copy is checked, fetched and passed to the updater, so all three steps see the
        // same address even if the setting changes meanwhile.
        const std::string iniAddress = gDataFromINI != nullptr ? gDataFromINI->URLForUpdates.get() : std::string();
        if (iniMode && !iniAddress.empty()) {
            if (!IsHttpsAddress(iniAddress)) {
                VQ_LOG(LOG_INFORMATION, "Update check: URLForUpdates is not an https: address; no update\n");
                return false;
            }
            const std::optional<std::string> published = FetchPublishedVersion(iniAddress);
            if (!published || !IsNewerThanOwn(ParseVersion(*published)))
                return false;
            // updateRequired_ belongs to the server's answer and plays no part here: a "no" simply
            // leaves the viewer running.
            if (AskUser(false))
                return LaunchUpdater(iniAddress);
            return false;
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in bool UpdateManager::CheckForUpdate(): %s\n", e.what());
    }
    return false;
}

// An empty optional means that the download failed. A manifest without the key gives an empty
// string instead, which ParseVersion then refuses, so both end as "not newer".
std::optional<std::string> UpdateManager::FetchPublishedVersion(const std::string& address)
{
    // Declared before everything else, so the folder and what is left in it are removed on each
    // return and also when an exception passes through.
    const PrivateTempFolder folder;
    if (folder.Path().empty()) {
        VQ_LOG(LOG_INFORMATION, "Update check: no private temporary folder: %s\n", platform::ErrorText(errno).c_str());
        return std::nullopt;
    }
    std::string path = folder.Path() + "/update-XXXXXX.ini";
    // The 4 is the length of ".ini", which tells mkstemps that the X stand before it. The
    // descriptor is closed at once because DownloadUpdateIni opens the file by name.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        VQ_LOG(LOG_INFORMATION, "Update check: %s\n", platform::ErrorText(errno).c_str());
        return std::nullopt;
    }
    ::close(fd);
    const bool fetched = DownloadUpdateIni(address, path);
    std::string version;
    if (fetched)
        version = platform::ReadProfileString(path, kManifestSection, kManifestKey, "", 65535);
    ::unlink(path.c_str());
    if (!fetched)
        return std::nullopt;
    return version;
}

bool UpdateManager::DownloadUpdateIni(const std::string& address, const std::string& localPath)
{
    if (!IsHttpsAddress(address))
        return false;
    // The new session stays in session_ after the return, until the next download,
    // SetAvailableUpdate or the destructor drops it.
    ResetConnection();
    platform::HttpSessionOptions options;
    options.agent = StrFormat("%s Installer", kProductName);
    options.maxRedirects = kMaxRedirects;
    options.httpsOnly = true;
    session_ = std::make_unique<platform::HttpSession>(options);

    platform::HttpResponse response;
    std::string body;
    const platform::HttpResult result = session_->Get(address, response, body, kMaxManifestSize);
    // Two kinds of failure: the transfer itself broke down, or it worked and the server answered
    // with an error status. The log text is chosen accordingly.
    if (!result.Ok() || !response.IsSuccess()) {
        const std::string why = !result.Ok() ? result.message : StrFormat("HTTP status %ld", response.status);
        if (!why.empty())
            VQ_LOG(LOG_INFORMATION, "%s - %s\n", "CInternetException in UpdateManager::DownloadUpdateIni", why.c_str());
        return false;
    }

    std::string text;
    text.reserve(body.size() + body.size() / 16);
    // Rewrites mixed line ends: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n". A final line feed adds no
    // empty line, because start then equals the size and the loop ends.
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = body.find('\n', start);
        const std::size_t stop = end == std::string::npos ? body.size() : end;
        std::size_t lineEnd = stop;
        // The test against start keeps an empty line from looking back into the line before it.
        if (lineEnd > start && body[lineEnd - 1] == '\r')
            --lineEnd;
        text.append(body, start, lineEnd - start);
        text += "\r\n";
        start = end == std::string::npos ? body.size() : end + 1;
    }

    const int fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        VQ_LOG(LOG_INFORMATION, "%s\n", platform::ErrorText(errno).c_str());
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only a part of the text, so the loop goes on from the bytes already
        // written. An interrupted call is repeated, while a result of 0 counts as failure and
        // can't loop forever.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            VQ_LOG(LOG_INFORMATION, "%s\n", platform::ErrorText(errno).c_str());
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Some write errors are reported only on closing, so its result decides too.
    return ::close(fd) == 0;
}

bool UpdateManager::AskUser(bool serverMode)
{
    const std::string caption = StrFormat("Updating %s", kProductName);
    std::string text = StrFormat("The new version of %s is available.", kProductName);
    text += "\nWould you like to update now?";
    if (serverMode && updateRequired_)
        text += " (Update is required)";
    return platform::MessageBox(text, caption, platform::MB_ICONQUESTION | platform::MB_YESNO) == platform::IDYES;
}

bool UpdateManager::LaunchUpdater(const std::string& manifestAddress)
{
    const std::string caption = StrFormat("Updating %s", kProductName);
    std::string program = updaterProgram;
    // If the viewer's folder is unknown the program stays empty, and the start below fails with
    // kFileNotFound.
    if (program.empty()) {
        const std::string folder = platform::ProgramFolder();
        if (!folder.empty())
            program = (std::filesystem::path(folder) / "Updater").string();
    }
    VQ_LOG(LOG_TRACE, "Updating %s: launching \"%s %s\"...\n", kProductName, program.c_str(), manifestAddress.c_str());

    // The manifest address is the first argument; the forwarded ones follow in their own order.
    std::vector<std::string> arguments{manifestAddress};
    if (commandLineArguments) {
        const std::vector<std::string> forwarded = commandLineArguments();
        arguments.insert(arguments.end(), forwarded.begin(), forwarded.end());
    }
    // Only an absolute path is started: a bare name would be looked up in PATH.
    bool started = false;
    // Holds for an empty, relative or missing program. A file that may not be executed changes it
    // to kAccessDenied, and a failed Start to kOutOfResources.
    int code = kFileNotFound;
    if (!program.empty() && program.front() == '/') {
        if (::access(program.c_str(), X_OK) == 0) {
            platform::Process updater;
            started = updater.Start(program, arguments);
            code = kOutOfResources;
        } else if (errno == EACCES) {
            code = kAccessDenied;
        }
    }
    // The viewer closes only after the updater has really started; otherwise the user would be
    // left with neither.
    if (started) {
        CloseApplication();
        return true;
    }
    const std::string message = "Failed to launch the updater.\n" + CUtilities::GetShellExecuteErrorText(code);
    VQ_LOG(LOG_ERROR, "%s\n", message.c_str());
    platform::MessageBox(message, caption, platform::MB_ICONERROR | platform::MB_OK);
    return false;
}

void UpdateManager::CloseApplication()
{
    // Calling an empty std::function throws, so an unset hook is skipped. CheckForUpdate returns
    // true in that case as well.
    if (closeApplication)
        closeApplication();
}
