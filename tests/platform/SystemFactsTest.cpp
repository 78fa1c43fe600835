/*
 * Checks the facts platform code reports about the machine and the user: memory, operating system,
 * processor count and folders. The parsers take their text as an argument, so tables of sample
 * text pin down the exact results. The functions that read the real machine are then checked
 * against bounds, uname or Qt, because their values differ between machines. The folder test
 * points the environment at a temporary folder first and then changes one setting at a time, so
 * its steps depend on their order.
 */
#include "platform/SystemFacts.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/utsname.h>

using namespace platform;

using vqtest::ScopedEnv;

namespace {}  // namespace

TEST(SystemFacts, MemInfoGivesBytes)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t total;
        std::uint64_t available;
    };
    // In the second row 100 + 20 + 300 gives 420 kB; SwapCached must not be taken for Cached, or
    // the sum would be 1419. A total too large for 64 bits fails the whole parse, even with a
    // readable MemAvailable.
    const Case cases[] = {
        {"MemTotal:       24682112 kB\nMemFree:         1000000 kB\nMemAvailable:   23134640 kB\n", true,
         24682112ull * 1024, 23134640ull * 1024},
        // An old kernel without MemAvailable: free + buffers + cached.
        {"MemTotal: 2048 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\nSwapCached: 999 kB\n", true,
         2048ull * 1024, 420ull * 1024},
        // Order does not matter; unknown and broken lines are skipped; the first value counts.
        {"HugePages_Total:       0\nnonsense\nMemAvailable: 10 kB\nMemTotal: 64 kB\nMemTotal: 1 kB\n", true,
         64ull * 1024, 10ull * 1024},
        // More available than total (a broken file) is held to the total.
        {"MemTotal: 8 kB\nMemAvailable: 9 kB\n", true, 8ull * 1024, 8ull * 1024},
        {"MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"MemFree: 100 kB\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryStatus status;
        EXPECT_EQ(ParseMemInfo(c.text, status), c.ok) << c.text;
        // For a failing row only the return value counts; its two zeros are not compared.
        if (c.ok) {
            EXPECT_EQ(status.totalPhysical, c.total) << c.text;
            EXPECT_EQ(status.availablePhysical, c.available) << c.text;
        }
    }

    const MemoryStatus real = GetMemoryStatus();
    EXPECT_GT(real.totalPhysical, 64ull * 1024 * 1024);
    EXPECT_GT(real.availablePhysical, 0u);
    EXPECT_LE(real.availablePhysical, real.totalPhysical);
}

TEST(SystemFacts, OperatingSystemLine)
{
    struct Case {
        const char* osRelease;
        const char* distribution;
    };
    // A non-empty PRETTY_NAME wins; otherwise the name is joined with VERSION or VERSION_ID, and
    // with nothing usable the answer is "Linux".
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME='Fedora Linux'\nVERSION=\"39 (Workstation)\"\n", "Fedora Linux 39 (Workstation)"},
        {"NAME=Alpine\nVERSION_ID=3.19.0\n", "Alpine 3.19.0"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS"},
        {"PRETTY_NAME=\"\"\nNAME=Arch\n", "Arch"},
        {"", "Linux"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOsRelease(c.osRelease), c.distribution) << c.osRelease;

    EXPECT_EQ(DescribeOperatingSystem("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64"),
              "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, 64-bit");
    EXPECT_EQ(DescribeOperatingSystem("Debian", "6.1.0", "i686"), "Debian, kernel 6.1.0, 32-bit");
    // An empty kernel release drops its whole part of the line, not just the number.
    EXPECT_EQ(DescribeOperatingSystem("", "", "aarch64"), "Linux, 64-bit");

    utsname names{};
    // Has to succeed first: with an empty release the search below would match any kernel text.
    ASSERT_EQ(uname(&names), 0);
    const std::string line = OperatingSystemDescription();
    EXPECT_NE(line.find(std::string(", kernel ") + names.release), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_GE(ProcessorCount(), 1u);
}

TEST(SystemFacts, UserAndProgramFolders)
{
    vqtest::TempDir dir;
    const std::string home = (dir / "home").string();
    std::filesystem::create_directories(dir / "home" / "config");
    ScopedEnv setHome("HOME", home.c_str());
    // Set as well as HOME, so that the documents setting of the account running the test cannot
    // leak in.
    ScopedEnv setConfig("XDG_CONFIG_HOME", (dir / "home" / "config").c_str());
    EXPECT_EQ(HomeFolder(), home);
    EXPECT_EQ(DocumentsFolder(), home + "/Documents");

    // The desktop's own setting of the documents folder wins.
    vqtest::WriteFile(dir / "home" / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The file appeared after the first call, so an answer kept from that call would fail here.
    // $HOME inside the value is expanded.
    EXPECT_EQ(DocumentsFolder(), home + "/Papers");

    {
        ScopedEnv noHome("HOME", nullptr);
        EXPECT_FALSE(HomeFolder().empty());
        // The folder depends on the account running the test, so only its being an absolute path
        // is checked.
        EXPECT_EQ(HomeFolder().front(), '/');
    }

    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath().toStdString());
}
