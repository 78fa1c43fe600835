#include "foundation/SystemInfo.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>

namespace fs = std::filesystem;
using namespace CUtilities;

namespace {

// Sets PATH for one test and puts the old value back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value)
    {
        if (const char* old = std::getenv("PATH"))
            saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

void WriteProgram(const fs::path& file, const std::string& script, fs::perms perms)
{
    vqtest::WriteFile(file, script);
    fs::permissions(file, perms);
}

}  // namespace

TEST(ErrorTexts, ProgramStartCodes)
{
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
    errno = ENOENT;
    EXPECT_EQ(GetLastErrorText(), "No such file or directory");
    errno = ECONNREFUSED;
    EXPECT_EQ(GetSocketErrorText(), "Connection refused");
    EXPECT_EQ(GetErrorText(EACCES), "Permission denied");
    EXPECT_FALSE(GetErrorText(123456).empty());
}

TEST(ViewModes, LightBoxModes)
{
    for (int mode = -1; mode <= 10; ++mode) {
        const bool lightBox = mode == 3 || mode == 4 || mode == 7 || mode == 8;
        EXPECT_EQ(IsLightBoxMode(mode), lightBox) << mode;
        EXPECT_EQ(IsLightBoxWithListMode(mode), mode == 3 || mode == 7) << mode;
    }
}

TEST(PdfViewer, FoundOnThePath)
{
    vqtest::TempDir tmp;
    const fs::path empty = tmp / "empty";
    const fs::path plain = tmp / "plain";
    const fs::path viewer = tmp / "viewer";
    fs::create_directories(empty);
    fs::create_directories(plain);
    fs::create_directories(viewer);
    WriteProgram(plain / "okular", "", fs::perms::owner_read | fs::perms::owner_write);
    WriteProgram(viewer / "okular", "#!/bin/sh\n", fs::perms::owner_all);

    const std::pair<std::string, bool> cases[] = {
        {empty.string(), false},
        {plain.string(), false},  // not executable
        {empty.string() + "::" + viewer.string(), true},
    };
    for (const auto& [path, installed] : cases) {
        ScopedPath scoped(path);
        EXPECT_EQ(IsPdfControlRegistered(), installed) << path;
    }
}
