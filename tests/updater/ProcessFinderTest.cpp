#include "updater/ProcessFinder.h"

#include "platform/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/updater/UpdaterFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts a copy of the stand-in viewer under `name`, living ten seconds.
std::unique_ptr<platform::Process> StartCopy(const vqtest::TempDir& dir, const std::string& folder,
                                             const std::string& name)
{
    fs::create_directories(dir / folder);
    const fs::path program = dir / folder / name;
    fs::copy_file(VQ_STUB_VIEWER, program);
    fs::permissions(program, fs::perms(0755));
    auto process = std::make_unique<platform::Process>();
    EXPECT_TRUE(process->Start(program.string(), {}, "", std::vector<std::string>{"VQ_STUB_LIFETIME_MS=10000"}));
    return process;
}

void Stop(platform::Process& process)
{
    kill(process.Id(), SIGTERM);
    EXPECT_TRUE(process.Wait(10s));
}

}  // namespace

TEST(ProcessFinder, AViewerIsAnyProgramNamedLikeItWhereverItLies)
{
    vqtest::TempDir dir;
    ASSERT_EQ(updater::ProcessFinder().FindRunning(), 0) << "a viewer runs on this machine already";
    struct Case {
        const char* folder;
        const char* name;
        bool isViewer;
    };
    const Case cases[] = {
        {"a", "VostQuil", true},
        {"elsewhere/bin", "vostquil-3.4", true},
        {"b", "MyVOSTQUIL.bin", true},
        // The folder's name does not count, only the program's.
        {"VostQuil", "Updater", false},
        {"c", "VostQuiet", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        auto process = StartCopy(dir, c.folder, c.name);
        std::this_thread::sleep_for(100ms);  // until the exec is done
        const pid_t found = updater::ProcessFinder().FindRunning();
        if (c.isViewer)
            EXPECT_EQ(found, process->Id());
        else
            EXPECT_EQ(found, 0);
        Stop(*process);
        EXPECT_EQ(updater::ProcessFinder().FindRunning(), 0);
    }
}

TEST(ProcessFinder, AZombieIsNoViewer)
{
    vqtest::TempDir dir;
    fs::create_directories(dir / "z");
    const fs::path program = dir / "z" / "VostQuil";
    fs::copy_file(VQ_STUB_VIEWER, program);
    fs::permissions(program, fs::perms(0755));
    // Started and left unreaped, so it stays a zombie until waited for.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(updater::ProcessFinder().FindRunning(), 0);
    waitpid(child, nullptr, 0);
}

TEST(ProcessFinder, AnUpdaterNamedLikeAViewerDoesNotWaitForItself)
{
    vqtest::TempDir dir;
    const fs::path program = dir / "VostQuilUpdater";
    fs::copy_file(VQ_UPDATER_PROGRAM, program);
    fs::permissions(program, fs::perms(0755));
    platform::Process updaterProgram;
    ASSERT_TRUE(updaterProgram.Start(program.string(), {}, "", std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}));
    // Counting itself it would wait five seconds and then ask for ever; one that does not ends
    // with its usage error, however slowly a loaded machine starts it.
    const bool ended = updaterProgram.Wait(60s);
    if (!ended)
        kill(updaterProgram.Id(), SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_EQ(updaterProgram.ExitCode(), 1);
}
