#include "tests/updater/UpdaterFixture.h"

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vqtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TreeSnapshot Snapshot(const fs::path& root)
{
    TreeSnapshot tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        // The mode is written in decimal: readme.txt with mode 0640 and its old text becomes "file
        // 416 old readme\n". Times are left out, so a file moved away and back compares equal.
        std::string entry = (S_ISDIR(st.st_mode) ? "dir " : "file ") + std::to_string(st.st_mode & 07777) + " ";
        if (S_ISREG(st.st_mode))
            entry += ReadFile(it->path());
        tree[fs::relative(it->path(), root).string()] = entry;
    }
    return tree;
}

std::string Sha256Sum(const std::string& bytes)
{
    TempDir dir;
    WriteFile(dir / "in", bytes);
    platform::Process tool;
    // The paths go in as $1 and $2, so the shell does not parse them; the extra "sh" fills $0. The
    // first 64 characters of the output are the hex digest, before the file name.
    const bool ran =
        tool.Start("/bin/sh", {"-c", "sha256sum \"$1\" > \"$2\"", "sh", (dir / "in").string(), (dir / "out").string()});
    EXPECT_TRUE(ran && tool.Wait(30s) && tool.ExitCode() == 0);
    return ReadFile(dir / "out").substr(0, 64);
}

std::string StubViewerBytes(const std::string& marker)
{
    // Bytes after the end of an ELF program do not stop it from running, so two markers give two
    // different files that both work.
    return ReadFile(VQ_STUB_VIEWER) + "\n" + marker + "\n";
}

std::optional<StubRecord> WaitForStubRecord(const fs::path& file, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    const std::string text = ReadFile(file);
    std::vector<std::string> parts;
    // A NUL ends each field, and an empty argument is kept: "v\0/h\0\0" gives "v", "/h" and "".
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t stop = text.find('\0', start);
        parts.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    if (parts.size() < 2)
        return std::nullopt;
    return StubRecord{parts[0], parts[1], std::vector<std::string>(parts.begin() + 2, parts.end())};
}

bool WaitUntilNotRunning(const fs::path& path, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool running = false;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
            std::error_code linkError;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
            // Linux adds " (deleted)" to the link once the executable's file is gone, and such a
            // process still counts as running. Entries of /proc that are no process have no exe
            // link and are passed over.
            if (!linkError && (exe == path || exe.string() == path.string() + " (deleted)"))
                running = true;
        }
        if (!running)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// temp_ and server_ are declared before the environment members, so the paths used here already
// exist as values.
UpdaterFixture::UpdaterFixture()
    : server_(std::make_unique<TestHttpsServer>()), home_("HOME", (temp_ / "home").string()),
      trust_("SSL_CERT_FILE", Certificates().authority.string()), noTrustDir_("SSL_CERT_DIR", nullptr),
      record_("VQ_STUB_RECORD", (temp_ / "stub-record").string()), noLifetime_("VQ_STUB_LIFETIME_MS", nullptr)
{
    fs::create_directories(Install());
    fs::create_directories(SpoolIni().parent_path());
    WriteFile(Install() / "VostQuil", StubViewerBytes("release 1"));
    fs::permissions(Install() / "VostQuil", fs::perms(0755));
    WriteFile(Install() / "VostQuil.ini", "[HELP]\r\nItem1=Old manual\r\n[PATH]\r\nDrive=C\r\nRootDirectory=old\r\n");
    fs::permissions(Install() / "VostQuil.ini", fs::perms(0644));
    WriteFile(Install() / "readme.txt", "old readme\n");
    fs::permissions(Install() / "readme.txt", fs::perms(0640));
    WriteFile(Install() / "keep.dat", "kept");
    WriteFile(SpoolIni(), "[HELP]\r\nOld=1\r\n[OTHER]\r\nX=1\r\n");
}

UpdaterFixture::~UpdaterFixture()
{
    // A viewer left running would hold up the next test's updater.
    EXPECT_TRUE(WaitUntilNotRunning(Install() / "VostQuil", 10s));
}

std::string UpdaterFixture::ManifestText(const std::string& destination, const std::vector<std::string>& entries,
                                         const std::string& extra)
{
    // `extra` lands after the listed entries, so it must open with its own section header or its
    // lines would join the list.
    std::string text = "[Version]\nSignature=\"$CHICAGO$\"\n[VostQuil.exe]\nFileVersion=3.4.2.0\n"
                       "[DestinationDirs]\nInstallFilesSection=" +
                       destination + "\n[InstallFilesSection]\n";
    for (const std::string& entry : entries)
        text += entry + "\n";
    return text + extra;
}

void UpdaterFixture::Publish(const std::string& manifest, const std::map<std::string, std::string>& files)
{
    // Only the manifest text is remembered here; released_ is set by PublishRelease alone.
    server_->Serve("/release/update.ini", manifest);
    publishedManifest_ = manifest;
    for (const auto& [name, bytes] : files)
        server_->Serve("/release/" + name, bytes);
}

void UpdaterFixture::PublishRelease(bool withDigests)
{
    // The fixed seed gives the same library bytes on each call, so a release published again is
    // identical.
    std::mt19937 random(11);
    // The literal is split because the E would otherwise be read as a third hex digit of the
    // escape.
    std::string library = "\x7F"
                          "ELF";
    for (int i = 0; i < 100000; ++i)
        library += static_cast<char>(random());
    released_ = {
        {"VostQuil", StubViewerBytes("release 2")},
        {"VostQuil.ini", "[HELP]\nItem1=Manual\nItem2=Guide\n[PATH]\nDrive=C\nRootDirectory=Users\\A\\spoolquil\n"
                         "UseUNC=TRUE\n"},
        {"libquil.so", library},
        {"readme.txt", "new readme\n"},
    };
    std::string digests;
    if (withDigests) {
        digests = "[SHA256]\n";
        for (const auto& [name, bytes] : released_)
            digests += name + "=" + Sha256Sum(bytes) + "\n";
    }
    Publish(ManifestText("53,VostQuil", {"File1=VostQuil", "File2=VostQuil.ini", "File3=libquil.so", "readme.txt"},
                         digests),
            released_);
}

std::unique_ptr<platform::Process> UpdaterFixture::StartOldViewer(std::chrono::milliseconds lifetime)
{
    auto viewer = std::make_unique<platform::Process>();
    std::vector<std::string> environment = {"VQ_STUB_LIFETIME_MS=" + std::to_string(lifetime.count())};
    EXPECT_TRUE(viewer->Start((Install() / "VostQuil").string(), {}, Install().string(), environment));
    return viewer;
}

}  // namespace vqtest
