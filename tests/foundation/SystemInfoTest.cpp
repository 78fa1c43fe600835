/*
 * Compares the system description, error texts, mode checks and PDF viewer search with fixed
 * expectations, and reads back the info file that WriteSystemInfo leaves on disk. What depends on
 * the machine is either replaced through environment variables and temporary folders, or checked
 * against a second source such as uname and /etc/os-release. Figures that change from run to run
 * are compared by shape through MatchesDigitPattern. The error box test collects the boxes with
 * its own answerer instead of showing them.
 */
#include "foundation/SystemInfo.h"

#include "platform/Notice.h"
#include "platform/Window.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#include <vector>

namespace fs = std::filesystem;
using namespace CUtilities;

using vqtest::ScopedEnv;

namespace {

void WriteProgram(const fs::path& file, const std::string& script, fs::perms perms)
{
    vqtest::WriteFile(file, script);
    fs::permissions(file, perms);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Walks the pattern once while t marks how far the text is used up. '#' takes the longest run of
// digits, so it cannot be followed by another digit sign: "# MB" matches "128 MB", while "#9"
// would match nothing.
bool MatchesDigitPattern(const std::string& text, const std::string& pattern)
{
    std::size_t t = 0;
    for (char p : pattern) {
        if (p == '#') {
            const std::size_t start = t;
            while (t < text.size() && IsDigit(text[t]))
                ++t;
            // An empty run is a mismatch, so " MB" does not pass for "# MB".
            if (t == start)
                return false;
        } else if (p == '9') {
            // The size is tested first, as text[t++] would otherwise read past the end of a short
            // text.
            if (t >= text.size() || !IsDigit(text[t++]))
                return false;
        } else if (t >= text.size() || text[t++] != p) {
            return false;
        }
    }
    // Text left over after the pattern fails too: "12 MBx" does not match "# MB".
    return t == text.size();
}

}  // namespace

TEST(ErrorTexts, ProgramStartCodes)
{
    // Codes without a text of their own, here 1, 33 and -1, give an empty string and not a general
    // message.
    const std::pair<int, const char*> cases[] = {
        {0, "The operating system is out of memory or resources."},
        {1, ""},
        {2, "The specified file was not found."},
        {11, "The .exe file is invalid (non-Win32 .exe or error in .exe image)."},
        {31, "There is no application associated with the given file name extension."},
        {32, "The specified DLL was not found."},
        {33, ""},
        {-1, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(GetShellExecuteErrorText(code), text) << code;
}

TEST(ErrorTexts, SystemTextsOfTheLastError)
{
    // errno is set directly before the call that reads it, since a library call in between could
    // change it.
    errno = ENOENT;
    EXPECT_EQ(GetLastErrorText(), "No such file or directory");
    errno = ECONNREFUSED;
    EXPECT_EQ(GetSocketErrorText(), "Connection refused");
    EXPECT_EQ(GetErrorText(EACCES), "Permission denied");
    // The C library words the text for an unknown number, so only its presence is checked.
    EXPECT_FALSE(GetErrorText(123456).empty());
}

TEST(ViewModes, LightBoxModes)
{
    // Runs past both ends of the listed modes, so that -1, 9 and 10 are shown to be neither kind.
    for (int mode = -1; mode <= 10; ++mode) {
        const bool lightBox = mode == 3 || mode == 4 || mode == 7 || mode == 8;
        EXPECT_EQ(IsLightBoxMode(mode), lightBox) << mode;
        EXPECT_EQ(IsLightBoxWithListMode(mode), mode == 3 || mode == 7) << mode;
    }
}

TEST(PdfViewer, FoundOnThePathOrAsDesktopEntry)
{
    vqtest::TempDir tmp;
    const fs::path empty = tmp / "empty";
    const fs::path plain = tmp / "plain";
    const fs::path viewer = tmp / "viewer";
    for (const char* name :
         {"empty", "plain", "viewer", "apps/applications", "images/applications", "deleted/applications"})
        fs::create_directories(tmp / name);
    // Has the right name but no execute bit: a search by name alone would wrongly take it for a
    // viewer.
    WriteProgram(plain / "okular", "", fs::perms::owner_read | fs::perms::owner_write);
    WriteProgram(viewer / "okular", "#!/bin/sh\n", fs::perms::owner_all);
    vqtest::WriteFile(tmp / "apps/applications/reader.desktop",
                      "[Desktop Entry]\nType=Application\nExec=reader %f\nMimeType=image/png;application/pdf;\n");
    // Two near misses in one file: a type that merely begins with application/pdf, and the right
    // type in a group other than [Desktop Entry].
    vqtest::WriteFile(tmp / "images/applications/images.desktop",
                      "[Desktop Entry]\nMimeType=image/png;application/pdfx;\n"
                      "[Desktop Action pdf]\nMimeType=application/pdf;\n");
    vqtest::WriteFile(tmp / "deleted/applications/reader.desktop",
                      "[Desktop Entry]\nMimeType=application/pdf;\nHidden=true\n");

    // Each row sets one PATH and one data folder. The row with "::" has an empty element in the
    // middle, which the search must get past to reach the viewer folder behind it.
    const struct {
        std::string path;
        std::string dataHome;
        bool installed;
    } cases[] = {
        {empty.string(), "empty", false},
        {plain.string(), "empty", false},  // not executable
        {empty.string() + "::" + viewer.string(), "empty", true},
        {empty.string(), "apps", true},
        {empty.string(), "images", false},
        {empty.string(), "deleted", false},
    };
    // Points the system-wide data folders at an empty one, so that desktop entries installed on
    // the test machine cannot decide the result.
    ScopedEnv dataDirs("XDG_DATA_DIRS", (tmp / "empty").string());
    for (const auto& c : cases) {
        ScopedEnv path("PATH", c.path);
        ScopedEnv dataHome("XDG_DATA_HOME", (tmp / c.dataHome).string());
        EXPECT_EQ(IsPdfControlRegistered(), c.installed) << c.path << " " << c.dataHome;
    }
}

TEST(SystemInfo, DescribesTheLinuxSystem)
{
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    std::string description;
    ASSERT_TRUE(GetOSDescription(description));
    EXPECT_NE(description.find(std::string(", kernel ") + system.release + ", "), std::string::npos) << description;
    if (std::string(system.machine) == "x86_64") {
        EXPECT_TRUE(description.ends_with(", 64-bit")) << description;
    }

    // Where the file is missing or has no quoted PRETTY_NAME, the loop checks nothing and the test
    // still passes.
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=\"", 0) == 0) {
            // 13 is the length of PRETTY_NAME=" and 14 also counts the closing quote.
            // PRETTY_NAME="Debian" has 20 characters, so 6 are taken from position 13: Debian.
            EXPECT_TRUE(description.starts_with(line.substr(13, line.size() - 14) + ", kernel ")) << description;
        }
    }
}

TEST(SystemInfo, FileHoldsTheDescriptionVersionAndMemory)
{
    vqtest::TempDir tmp;
    std::string path;
    // Neither "new" nor "new/temp" exists yet, so the call has to create both levels.
    ASSERT_TRUE(WriteSystemInfo((tmp / "new/temp").string(), path));
    EXPECT_EQ(path, (tmp / "new/temp/SystemInfo.txt").string());
    std::string description;
    GetOSDescription(description);

    const std::string text = vqtest::ReadFile(path);
    std::vector<std::string> lines;
    // Text behind the last CR LF would not become a line here, hence the separate check of the
    // ending below.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_TRUE(text.ends_with("\r\n"));
    // Must stop the test on a mismatch: the loop below indexes the nine patterns by line number.
    ASSERT_EQ(lines.size(), 9u) << text;
    // Patterns: '#' stands for one or more digits, '9' for exactly one.
    const std::string patterns[] = {
        "System Info:",
        "Operating System: " + description,
        "Application Version: VostQuil #.#.#.# ",
        "Application Build Date: 99/99/9999",
        "Working set size: # MB",
        "Page File Usage: # MB",
        "Physical Memory Total: # MB",
        "Physical Memory Available: # MB",
        "Commit Charge Total: # MB",
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(MatchesDigitPattern(lines[i], patterns[i])) << lines[i];
    // The pattern would accept a zero here as well.
    EXPECT_NE(lines[6], "Physical Memory Total: 0 MB");
    // Compared once more as plain text, because a 9 in the description acts as "any digit" in the
    // pattern: 6.9 would also match 6.5.
    EXPECT_EQ(lines[1], "Operating System: " + description);
}

TEST(SystemInfo, FileErrorShowsTheErrorBox)
{
    vqtest::TempDir tmp;
    // A plain file stands where a folder is needed, so "file/temp" cannot be created.
    vqtest::WriteFile(tmp / "file", "x");
    std::vector<platform::NoticeRequest> boxes;
    platform::SetNoticeAnswerer([&](const platform::NoticeRequest& box) {
        boxes.push_back(box);
        return platform::IDOK;
    });
    std::string path = "stale";
    EXPECT_FALSE(WriteSystemInfo((tmp / "file/temp").string(), path));
    // The answerer refers to the local vector and has to be removed before that goes out of scope.
    platform::SetNoticeAnswerer({});
    EXPECT_EQ(path, "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_NE(boxes[0].text.find("SystemInfo.txt"), std::string::npos) << boxes[0].text;
}
