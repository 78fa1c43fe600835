#include "platform/PlatformLog.h"
#include "platform/Shell.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace platform;

TEST(Shell, OnlyFileWebAndMailAddressesAreOpenable)
{
    struct Case {
        const char* target;
        bool openable;
    };
    const Case cases[] = {
        {"/home/user/Reports/report 1.pdf", true},
        {"/tmp/study.html", true},
        {"file:///tmp/study.html", true},
        {"FILE:///tmp/a%20b.txt", true},
        {"http://archive.example.org/viewer?study=1.2.3", true},
        {"HTTPS://archive.example.org:8443/", true},
        {"https://user:secret@archive.example.org/a", true},
        {"mailto:support@example.org?subject=Viewer", true},
        {"", false},
        {"relative/report.pdf", false},
        {"C:\\Reports\\report.pdf", false},
        {"javascript:alert(1)", false},
        {"ftp://archive.example.org/file", false},
        {"smb://server/share/file", false},
        {"vbscript:msgbox", false},
        {"data:text/html,<script>x</script>", false},
        {"custom-handler://run?cmd=rm", false},
        {"http:no-host", false},
        {"https://", false},
        {"mailto:", false},
        {"file:relative/path", false},
        {"http://exa mple.org/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableAddress(c.target), c.openable) << c.target;
    EXPECT_FALSE(IsOpenableAddress(std::string("/tmp/a\0b", 8)));
}

TEST(Shell, RefusedAddressesAreLoggedAndNotOpened)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    SetLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    EXPECT_FALSE(OpenInDefaultViewer("javascript:alert(1)"));
    EXPECT_FALSE(OpenInDefaultViewer("not a url at all"));
    SetLogSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Refused"), std::string::npos);
    EXPECT_NE(lines[0].find("javascript"), std::string::npos);
    EXPECT_NE(lines[1].find("Refused"), std::string::npos);
}

namespace {

// Records what the shell hands to the desktop, for one test.
class RecordedOpener {
public:
    RecordedOpener()
    {
        SetShellOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~RecordedOpener() { SetShellOpener({}); }
    RecordedOpener(const RecordedOpener&) = delete;
    RecordedOpener& operator=(const RecordedOpener&) = delete;
    std::vector<std::string> opened;
};

std::string FileUrl(const std::filesystem::path& path)
{
    return "file://" + path.string();
}

}  // namespace

TEST(Shell, OpensFilesOfRegisteredFoldersAndWebAddressesOnly)
{
    vqtest::TempDir temp;
    const auto reports = temp / "Reports";
    const auto elsewhere = temp / "Elsewhere";
    std::filesystem::create_directories(reports / "sub");
    std::filesystem::create_directories(elsewhere);
    vqtest::WriteFile(reports / "report.pdf", "%PDF-1.4\n");
    vqtest::WriteFile(reports / "sub" / "page.html", "<p>x</p>");
    vqtest::WriteFile(elsewhere / "report.pdf", "%PDF-1.4\n");
    vqtest::WriteFile(reports / "run.sh", "echo hi\n");
    vqtest::WriteFile(reports / "notes.txt", "#!/bin/sh\nrm -rf /\n");
    vqtest::WriteFile(reports / "viewer.desktop", "[Desktop Entry]\nExec=xterm\n");
    vqtest::WriteFile(reports / "tool", "plain bytes");
    std::filesystem::permissions(reports / "tool", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // A link from the registered folder to a file outside it: the target decides.
    std::filesystem::create_symlink(elsewhere / "report.pdf", reports / "link.pdf");
    // A folder whose name only begins like the registered one.
    std::filesystem::create_directories(temp / "Reports2");
    vqtest::WriteFile(temp / "Reports2" / "report.pdf", "%PDF-1.4\n");

    RegisterAllowedFolder(reports.string() + "/");
    RecordedOpener recorder;
    struct Case {
        std::string target;
        bool opens;
    };
    const Case cases[] = {
        {(reports / "report.pdf").string(), true},
        {FileUrl(reports / "sub" / "page.html"), true},
        {(reports / "sub" / ".." / "report.pdf").string(), true},
        {"https://archive.example.org/report?id=1", true},
        {"http://archive.example.org/", true},
        {"mailto:support@example.org", true},
        {(elsewhere / "report.pdf").string(), false},
        {(reports / ".." / "Elsewhere" / "report.pdf").string(), false},
        {(temp / "Reports2" / "report.pdf").string(), false},
        {(reports / "link.pdf").string(), false},
        {(reports / "missing.pdf").string(), false},
        {reports.string(), false},
        {(reports / "run.sh").string(), false},
        {(reports / "notes.txt").string(), false},
        {(reports / "viewer.desktop").string(), false},
        {(reports / "tool").string(), false},
        {"file:///etc/passwd", false},
        {"javascript:alert(document.cookie)", false},
        {"/usr/bin/env", false},
    };
    for (const Case& c : cases) {
        recorder.opened.clear();
        EXPECT_EQ(MayOpenInDefaultViewer(c.target), c.opens) << c.target;
        EXPECT_EQ(OpenInDefaultViewer(c.target), c.opens) << c.target;
        EXPECT_EQ(recorder.opened.size(), c.opens ? 1u : 0u) << c.target;
    }
    recorder.opened.clear();
    ASSERT_TRUE(OpenInDefaultViewer((reports / "report.pdf").string()));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], FileUrl(reports / "report.pdf"));

    UnregisterAllowedFolder(reports.string());
    EXPECT_FALSE(OpenInDefaultViewer((reports / "report.pdf").string()));
}

TEST(Shell, AHandedOverFileOpensWhereverItLiesButNeverAsAProgram)
{
    vqtest::TempDir temp;
    vqtest::WriteFile(temp / "Logfile.txt", "line\n");
    vqtest::WriteFile(temp / "start.py", "print(1)\n");
    vqtest::WriteFile(temp / "a.out", std::string("\x7f"
                                                  "ELF\x02\x01",
                                                  6));
    RecordedOpener recorder;
    EXPECT_FALSE(OpenInDefaultViewer((temp / "Logfile.txt").string()));
    EXPECT_TRUE(OpenAllowedFile((temp / "Logfile.txt").string()));
    EXPECT_FALSE(OpenAllowedFile((temp / "start.py").string()));
    EXPECT_FALSE(OpenAllowedFile((temp / "a.out").string()));
    EXPECT_FALSE(OpenAllowedFile("https://archive.example.org/"));
    EXPECT_FALSE(OpenAllowedFile((temp / "none.txt").string()));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], FileUrl(temp / "Logfile.txt"));
}
