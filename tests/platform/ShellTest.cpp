#include "platform/PlatformLog.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>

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
