/*
 * Starts real programs through Process and judges them by the files they write, their exit codes
 * and their /proc entries. RunScript wraps the usual order of Start, Wait and ExitCode around a
 * small shell script, while the later tests use Process directly for time-outs, refused starts and
 * objects destroyed before their program ends. The tests need /bin/sh, sleep and a mounted /proc.
 */
#include "platform/FileDescriptor.h"
#include "platform/Process.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Runs a small script with /bin/sh as the started program (the arguments follow "$0").
int RunScript(const std::string& script, const std::vector<std::string>& args, const std::string& folder = "",
              const std::optional<std::vector<std::string>>& env = std::nullopt)
{
    // After -c and the script, the shell takes the next word as $0, so "sh" fills that place and
    // args begin at $1.
    std::vector<std::string> argv{"-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    // -100 and -200 lie outside what a script can return, so a failed start or a time-out cannot
    // pass for a script's result.
    if (!p.Start("/bin/sh", argv, folder, env))
        return -100;
    if (!p.Wait(60s))
        return -200;
    return p.ExitCode();
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramExactlyAsGiven)
{
    vqtest::TempDir dir;
    // A shell would split, expand or run several of these if they were joined into one command
    // line. The empty one must arrive as an argument of its own.
    const std::vector<std::string> args = {
        "plain", "with space", "  lead and trail  ", "it's",       "\"double\"", "$HOME", "`id`", "; rm -rf x", "a\\b",
        "",      "*",          "line\nbreak",        "--flag=x y",
    };
    const auto out = dir / "args.txt";
    std::vector<std::string> all = args;
    all.insert(all.begin(), out.string());
    // Prints each argument after the file name, ended by a NUL byte.
    ASSERT_EQ(RunScript("f=$1; shift; for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f\"", all), 0);
    std::vector<std::string> got;
    std::string text = vqtest::ReadFile(out);
    // An argument cannot contain NUL, so splitting there is exact. The text a\0\0b\0 gives "a", ""
    // and "b", and the last NUL moves start to the end, which stops the loop.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        got.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(got, args);
}

TEST(Process, WorkingFolderEnvironmentAndExitCode)
{
    vqtest::TempDir dir;
    std::filesystem::create_directory(dir / "work dir");
    const std::string work = (dir / "work dir").string();

    EXPECT_EQ(RunScript("pwd > here.txt", {}, work), 0);
    EXPECT_EQ(vqtest::ReadFile(dir / "work dir" / "here.txt"), work + "\n");

    // An explicit environment replaces ours; without one ours is passed on.
    setenv("VQ_PROCESS_TEST_INHERITED", "from parent", 1);
    // ${NAME-unset} prints "unset" when the variable does not exist at all, which tells a missing
    // variable from an empty one.
    EXPECT_EQ(RunScript("printf '%s|%s' \"$VQ_ONE\" \"${VQ_PROCESS_TEST_INHERITED-unset}\" > env.txt", {}, work,
                        std::vector<std::string>{"VQ_ONE=two words", "PATH=/usr/bin:/bin"}),
              0);
    EXPECT_EQ(vqtest::ReadFile(dir / "work dir" / "env.txt"), "two words|unset");
    EXPECT_EQ(RunScript("printf '%s' \"$VQ_PROCESS_TEST_INHERITED\" > env.txt", {}, work), 0);
    EXPECT_EQ(vqtest::ReadFile(dir / "work dir" / "env.txt"), "from parent");
    unsetenv("VQ_PROCESS_TEST_INHERITED");

    // Our own descriptors (databases, sockets) are not passed on, even without close-on-exec.
    const UniqueFd fd(::open((dir / "open.txt").c_str(), O_WRONLY | O_CREAT, 0600));
    // Numbers 0 to 2 are the standard streams, which the script does have, so the check needs a
    // higher one.
    ASSERT_GE(fd.Get(), 3);
    // test gives 1 for a missing entry. The same test on descriptor 2 must give 0, which shows
    // that the /proc path itself works.
    EXPECT_EQ(RunScript("test -e /proc/$$/fd/" + std::to_string(fd.Get()), {}), 1);
    EXPECT_EQ(RunScript("test -e /proc/$$/fd/2", {}), 0);

    struct Case {
        const char* script;
        int exitCode;
    };
    // Death by a signal is reported as 128 plus its number, so SIGTERM, which is 15, gives 143. $$
    // is the shell itself, not a child of it.
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c.script, {}), c.exitCode) << c.script;
}

TEST(Process, RunningWaitWithTimeOutAndFailuresToStart)
{
    Process sleeper;
    EXPECT_EQ(sleeper.ExitCode(), -1);
    EXPECT_TRUE(sleeper.Wait(0ms));                // nothing started
    ASSERT_TRUE(sleeper.Start("sleep", {"600"}));  // a bare name is looked up in PATH
    // A second Start is refused while the first program runs, and the checks below still see that
    // first one.
    EXPECT_FALSE(sleeper.Start("sleep", {"1"}));
    EXPECT_TRUE(sleeper.IsRunning());
    EXPECT_FALSE(sleeper.Wait(20ms));
    EXPECT_EQ(sleeper.ExitCode(), -1);
    // Fatal, because kill with 0 or a negative id would signal whole groups of processes.
    ASSERT_GT(sleeper.Id(), 0);
    ::kill(sleeper.Id(), SIGKILL);
    EXPECT_TRUE(sleeper.Wait(60s));
    EXPECT_FALSE(sleeper.IsRunning());
    EXPECT_EQ(sleeper.ExitCode(), 128 + SIGKILL);

    vqtest::TempDir dir;
    Process missing;
    EXPECT_FALSE(missing.Start((dir / "no-such-program").string(), {}));
    EXPECT_FALSE(missing.IsRunning());
    Process nowhere;
    // The program exists, so the missing folder alone must make the start fail.
    EXPECT_FALSE(nowhere.Start("/bin/true", {}, (dir / "no-such-folder").string()));
    Process notProgram;
    vqtest::WriteFile(dir / "data.txt", "not a program");
    EXPECT_FALSE(notProgram.Start((dir / "data.txt").string(), {}));
}

TEST(Process, ProgramStillRunningWhenItsObjectGoesIsCollectedWhenItEnds)
{
    // A zombie keeps its /proc entry (state Z) until its parent collects it.
    auto reaped = [](pid_t pid) {
        // The program ends some time after its object is gone, so this polls, with a limit that
        // keeps a leftover zombie from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    std::vector<pid_t> started;
    // The program started last ends first, so the ends do not follow the order of the starts.
    for (const char* seconds : {"0.2", "0.3", "0.1"}) {
        Process p;
        ASSERT_TRUE(p.Start("sleep", {seconds}));
        ASSERT_TRUE(p.IsRunning());
        started.push_back(p.Id());
    }
    {
        Process ended;  // one that ended before its object went, never waited for
        ASSERT_TRUE(ended.Start("/bin/true", {}));
        started.push_back(ended.Id());
        // Gives the program time to end, so the destructor meets a child that has already
        // finished.
        std::this_thread::sleep_for(50ms);
    }
    for (pid_t pid : started)
        EXPECT_TRUE(reaped(pid)) << "process " << pid << " was left a zombie";
}
