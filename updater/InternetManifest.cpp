/*
 * Fetches an update manifest, stages the files it lists, commits them together and then adjusts
 * INI files. The calls build on one another: DownloadManifest fills the manifest, its file name
 * and the saved copy that DownloadFiles reads, and DownloadFiles sets the two folders UpdateIni
 * needs. An unusable manifest is reported as false, while failed downloads and local file errors
 * are thrown as UpdateFailure. The bytes of a listed file go to its digest and its staged file as
 * they arrive, so it is never held in memory whole.
 */
#include "updater/InternetManifest.h"

#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"
#include "platform/Profile.h"
#include "platform/ProfileDocument.h"
#include "platform/SystemFacts.h"
#include "updater/StagedInstall.h"
#include "updater/UpdateFailure.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kMaxManifestSize = 16 * 1024 * 1024;
constexpr const char* kSpoolFolderName = "spoolquil";
constexpr std::size_t kHelpSectionBufferSize = 10240;

std::string WithSlash(const fs::path& folder)
{
    // Callers append file names directly to the result, so it must end in '/'; an empty folder
    // gives "/".
    std::string text = folder.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// Where the path of an address begins and ends (before '?' or '#'); npos without a path.
std::pair<std::size_t, std::size_t> PathRange(const std::string& address)
{
    const std::size_t authority = address.find("://");
    if (authority == std::string::npos)
        return {std::string::npos, std::string::npos};
    const std::size_t start = address.find_first_of("/?#", authority + 3);
    if (start == std::string::npos || address[start] != '/')
        return {std::string::npos, std::string::npos};
    return {start, std::min(address.find_first_of("?#", start), address.size())};
}

std::string EscapeForPath(const std::string& name)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string escaped;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte matters because isalnum is undefined for negative values. '/' and '%'
        // are not in the list, so they are escaped too: a space (0x20) becomes "%20", and '%'
        // becomes "%25".
        if (std::isalnum(byte) || std::strchr("-._~!$&'()*+,;=:@", c) != nullptr) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return escaped;
}

// Every line of the answer ended by CR LF, as the saved manifest is kept.
std::string WithCrLfLines(const std::string& body)
{
    // "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n": an unfinished last line gets its ending too, and an
    // empty body stays empty.
    std::string text;
    text.reserve(body.size() + body.size() / 16);
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\n', start);
        const std::size_t next = end == std::string::npos ? body.size() : end + 1;
        if (end == std::string::npos)
            end = body.size();
        // The test against start keeps an empty line from looking back into the line before it.
        std::size_t lineEnd = end;
        if (lineEnd > start && body[lineEnd - 1] == '\r')
            --lineEnd;
        text.append(body, start, lineEnd - start);
        text += "\r\n";
        start = next;
    }
    return text;
}

// Owns one OpenSSL digest context, hence no copying. HexDigest finalises the context, so it is
// called once, after the last Add.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new())
    {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
            throw UpdateFailure("SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
    std::string HexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest, &length);
        static const char* kHex = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += kHex[digest[i] >> 4];
            hex += kHex[digest[i] & 15];
        }
        return hex;
    }

private:
    EVP_MD_CTX* context_;
};

// A file that replaces another keeps that one's mode; a new one is executable when it
// is a program (an ELF header or "#!").
mode_t ModeFor(const fs::path& target, const std::string& firstBytes)
{
    // A stat that fails, or finds something other than a regular file, falls through to the guess
    // from the content.
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    // The literal is split because 'E' is a hex digit and would otherwise be read as part of the
    // \x7F escape. rfind with position 0 tests for a prefix only.
    const bool program = firstBytes.rfind("\x7F"
                                          "ELF",
                                          0) == 0 ||
                         firstBytes.rfind("#!", 0) == 0;
    return program ? 0755 : 0644;
}

// A staged file: written whole, on disk, with its final mode.
class StagedFile {
public:
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. Mode 0600
    // keeps the file private until Finish sets the final one.
    explicit StagedFile(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (!fd_)
            throw UpdateFailure("could not write " + path + ": " + platform::ErrorText(errno));
    }

    bool Write(const char* data, std::size_t size)
    {
        // Collects the four bytes ModeFor needs even when they arrive spread over several small
        // chunks.
        if (firstBytes_.size() < 4)
            firstBytes_.append(data, std::min<std::size_t>(size, 4 - firstBytes_.size()));
        return platform::WriteAll(fd_.Get(), data, size);
    }
    void Finish(const fs::path& target)
    {
        // The target only supplies the mode and the name for messages; nothing is moved here. The
        // mode is set before fsync so that the sync covers it as well.
        const bool done = fchmod(fd_.Get(), ModeFor(target, firstBytes_)) == 0 && fsync(fd_.Get()) == 0;
        // Saved now, because Close may overwrite errno.
        const int error = done ? 0 : errno;
        const int closeError = fd_.Close();
        if (!done || closeError != 0)
            throw UpdateFailure("could not write " + target.filename().string() + ": " +
                                platform::ErrorText(done ? closeError : error));
    }

private:
    platform::UniqueFd fd_;
    std::string firstBytes_;
};

}  // namespace

std::string SpoolRootDirectory(const std::string& spoolFolder)
{
    // "/home/u/spoolquil/" gives "home/u/spoolquil"; a text of slashes alone gives an empty one.
    const std::size_t first = spoolFolder.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const std::size_t last = spoolFolder.find_last_not_of('/');
    return spoolFolder.substr(first, last - first + 1);
}

std::string FindEntryNoCase(const std::string& folder, const std::string& name)
{
    const std::string wanted = platform::ProfileLower(name);
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception, so the result is empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (platform::ProfileLower(entry.path().filename().string()) == wanted)
            found.push_back(entry.path().string());
    }
    if (found.empty())
        return {};
    // Directory order is unspecified, so the smallest path is taken to make the choice repeatable:
    // "VostQuil.ini" wins over "vostquil.ini".
    return *std::min_element(found.begin(), found.end());
}

InternetManifest::InternetManifest(std::string manifestAddress) : manifestAddress_(std::move(manifestAddress))
{
    platform::HttpSessionOptions options;
    options.agent = kInstallerAgent;
    options.httpsOnly = true;
    options.maxRedirects = 5;
    options.connectTimeout = 30s;
    options.receiveTimeout = 60s;
    options.totalTimeout = 30min;
    session_ = std::make_unique<platform::HttpSession>(options);
}

InternetManifest::~InternetManifest()
{
    // The error code form reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    if (!tempFolder_.empty())
        fs::remove_all(tempFolder_, ec);
}

std::string InternetManifest::FileAddress(const std::string& name) const
{
    const auto [start, end] = PathRange(manifestAddress_);
    if (start == std::string::npos)
        return {};
    const std::size_t slash = manifestAddress_.rfind('/', end - 1);
    return manifestAddress_.substr(0, slash + 1) + EscapeForPath(name);
}

bool InternetManifest::DownloadManifest()
{
    if (platform::UrlScheme(manifestAddress_) != "https")
        return false;
    const auto [start, end] = PathRange(manifestAddress_);
    if (start == std::string::npos)
        return false;
    manifestFileName_ = manifestAddress_.substr(start, end - start);
    // "/a/b.inf" leaves "b.inf", without decoding any escapes. The name is checked before the
    // request because it later names files in the temporary and staging folders.
    manifestFileName_ = manifestFileName_.substr(manifestFileName_.rfind('/') + 1);
    if (!IsPlainFileName(manifestFileName_))
        return false;

    platform::HttpResponse response;
    std::string body;
    const platform::HttpResult result = session_->Get(manifestAddress_, response, body, kMaxManifestSize);
    if (!result.Ok() || !response.IsSuccess())
        return false;

    std::string pattern = (fs::temp_directory_path() / "vqupdate-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw UpdateFailure(std::string("could not make a temporary folder: ") + platform::ErrorText(errno));
    // Set only once mkdtemp has made the folder and filled in the X's, so the destructor removes
    // nothing else.
    tempFolder_ = pattern;
    manifestTempPath_ = (fs::path(tempFolder_) / manifestFileName_).string();
    const std::string saved = WithCrLfLines(body);
    {
        std::ofstream out(manifestTempPath_, std::ios::binary | std::ios::trunc);
        out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
        if (!out.flush())
            throw UpdateFailure("could not save the manifest in " + tempFolder_);
    }
    // Parses the text with normalised line ends, the same bytes that DownloadFiles later stages.
    std::optional<UpdateManifest> manifest = ParseUpdateManifest(saved);
    if (!manifest)
        return false;
    manifest_ = std::move(*manifest);
    return true;
}

void InternetManifest::ParseDestinationDirs()
{
    if (manifest_.folderCode != kProfileFolderCode)
        throw UpdateFailure("the manifest names the folder code " + std::to_string(manifest_.folderCode) + "; only " +
                            std::to_string(kProfileFolderCode) + " is understood");
    const std::string profile = platform::HomeFolder();
    if (profile.empty())
        throw UpdateFailure("no user profile folder found");
    installFolder_ = WithSlash(fs::path(profile) / manifest_.folderName);
    spoolFolder_ = WithSlash(fs::path(profile) / kSpoolFolderName);
}

void InternetManifest::CreateDestinationDirs()
{
    for (const std::string& folder : {installFolder_, spoolFolder_}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The error from create_directories is not consulted; what counts is that a folder is
        // there now.
        if (!fs::is_directory(folder, ec))
            throw UpdateFailure("could not create the folder " + folder);
    }
}

void InternetManifest::DownloadFile(const std::string& name, const std::string& path)
{
    StagedFile file(path);
    std::optional<Sha256> digest;
    if (manifest_.hasDigests)
        digest.emplace();
    bool written = true;
    platform::HttpRequest request;
    request.url = FileAddress(name);
    platform::HttpResponse response;
    const platform::HttpResult result = session_->Send(
        request, response,
        [&](const char* data, std::size_t size) {
            if (digest)
                digest->Add(data, size);
            // Keeps the result of the write, so that a local write failure can be told from a
            // network failure below.
            return written = file.Write(data, size);
        },
        [](const platform::HttpResponse& head) { return head.IsSuccess(); });
    // The checks run from the most specific cause to the least: HTTP status, then local write,
    // then transfer, so the message names the real reason.
    if (response.status != 0 && !response.IsSuccess())
        throw UpdateFailure("could not download " + name + " (HTTP status " + std::to_string(response.status) + ")");
    if (!written)
        throw UpdateFailure("could not write " + name + ": " + platform::ErrorText(errno));
    if (!result.Ok())
        throw UpdateFailure("could not download " + name + ": " + result.message);
    // Compared as text, so the case of the hex digits matters; HexDigest writes lower case.
    if (digest && digest->HexDigest() != manifest_.sha256.at(name))
        throw UpdateFailure("the SHA-256 digest of " + name + " does not match the manifest");
    // Passes the installed path, not the staging path, so that the mode of the file being replaced
    // is found.
    file.Finish(fs::path(installFolder_) / name);
}

void InternetManifest::DownloadFiles()
{
    ParseDestinationDirs();
    CreateDestinationDirs();
    // Settles what an earlier interrupted run left in the install folder before a new stage is
    // opened there.
    StagedInstall::RecoverInterrupted(installFolder_);

    StagedInstall install(installFolder_);
    {
        std::ifstream in(manifestTempPath_, std::ios::binary);
        // Reading through the stream buffer does not set the stream's own flags at the end of the
        // file, so !in below means that the open failed.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        StagedFile copy(install.StagePath(manifestFileName_));
        if (!in || !copy.Write(text.data(), text.size()))
            throw UpdateFailure("could not stage the manifest");
        copy.Finish(fs::path(installFolder_) / manifestFileName_);
    }
    for (const std::string& name : manifest_.files)
        DownloadFile(name, install.StagePath(name));
    // Reached only when every file has been staged; an exception before this skips the commit.
    install.Commit();
}

void InternetManifest::UpdateIni()
{
    std::string mainIni = FindEntryNoCase(installFolder_, "vostquil.ini");
    if (mainIni.empty())
        mainIni = installFolder_ + "VostQuil.ini";

    std::error_code ec;
    const std::string config = FindEntryNoCase(spoolFolder_, "config");
    const bool haveConfig = !config.empty() && fs::is_directory(config, ec);
    const std::string spoolIni = haveConfig ? FindEntryNoCase(config, "vostquil.ini") : std::string();
    // Without a regular file that is both readable and writable, the [HELP] copy is skipped, but
    // [PATH] is still written below.
    if (!spoolIni.empty() && fs::is_regular_file(spoolIni, ec) && access(spoolIni.c_str(), R_OK | W_OK) == 0) {
        const std::vector<std::string> help = platform::ReadProfileSection(mainIni, "HELP", kHelpSectionBufferSize);
        // An empty section is not copied, so it cannot wipe the one in the spool INI.
        if (!help.empty())
            platform::WriteProfileSection(spoolIni, "HELP", help);
    }
    platform::WriteProfileStrings(mainIni, {{"PATH", "RootDirectory", SpoolRootDirectory(spoolFolder_)},
                                            {"PATH", "UseUNC", "FALSE"},
                                            {"PATH", "Drive", "/"}});
}

}  // namespace updater
