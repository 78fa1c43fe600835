// The background copier on real folders: links into the "Off-line" folder of the patient,
// copies across file systems, leaves existing targets, logs what it cannot do, refuses names
// that are no files and stops within its bounded wait.

#include "cache/BackgroundCopyThread.h"
#include "foundation/UtilitiesFiles.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const CObjID kCopyPatient("srv", CFacility("Site", ""), "PID");
const CObjID kOffline("Off-line", CFacility(), "PID");

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    return done();
}

class BackgroundCopyThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = (dir_ / "images").string();
        source_ = CUtilities::GetCacheFolder(root_, kCopyPatient);
        target_ = CUtilities::GetCacheFolder(root_, kOffline);
        fs::create_directories(source_);
        copier_.SetImageFilesPath(root_);
    }
    std::string Source(const std::string& name) const { return source_ + "/" + name; }
    std::string Target(const std::string& name) const { return target_ + "/" + name; }
    // Queues a marker file after the others and waits until it arrives: the queue is in order.
    void Drain()
    {
        vqtest::WriteFile(Source("zz_marker"), "m");
        copier_.AddFile(kCopyPatient, "zz_marker", 0);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Target("zz_marker")); }));
    }
    static nlink_t Links(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
    }

    vqtest::TempDir dir_;
    vqtest::LogCapture log_{dir_};
    std::string root_;
    std::string source_;
    std::string target_;
    CBackgroundCopyThread copier_;
};

TEST_F(BackgroundCopyThreadTest, QueuedFilesAreLinkedIntoTheOfflineFolderAndExistingTargetsStay)
{
    vqtest::WriteFile(Source("a.dcm"), "AAAA");
    vqtest::WriteFile(Source("b.dcm"), "BBBB");
    copier_.AddFile(kCopyPatient, Source("a.dcm"), 1);  // not running: nothing queued
    EXPECT_EQ(copier_.GetQueuedCount(), 0u);

    copier_.Start();
    fs::create_directories(target_);
    vqtest::WriteFile(Target("b.dcm"), "old");
    copier_.AddFile(kCopyPatient, "some/where/a.dcm", 1);
    copier_.AddFile(kCopyPatient, "C:\\cache\\b.dcm", 1);
    copier_.AddFile(kCopyPatient, "missing.dcm", 1);
    copier_.AddFile(kOffline, "a.dcm", 1);  // lies in the off-line folder already
    for (const char* name : {"", ".", "..", "dir/..", "dir\\."})
        copier_.AddFile(kCopyPatient, name, 1);
    Drain();
    EXPECT_EQ(vqtest::ReadFile(Target("a.dcm")), "AAAA");
    EXPECT_EQ(Links(Source("a.dcm")), 2u);
    EXPECT_EQ(vqtest::ReadFile(Target("b.dcm")), "old");
    EXPECT_TRUE(log_.Has("CBackgroundCopyThread - cannot find file: " + Source("missing.dcm")));
    EXPECT_TRUE(log_.Has("CBackgroundCopyThread - refused file name: .."));
    EXPECT_TRUE(log_.Has("CBackgroundCopyThread - refused file name: "));
    // Nothing beside the files named: no folder copied, nothing written above the folder.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(target_)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3);
    EXPECT_TRUE(copier_.Stop());
    EXPECT_FALSE(copier_.IsRunning());
}

TEST_F(BackgroundCopyThreadTest, AcrossFileSystemsTheFileIsCopied)
{
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no second file system";
    vqtest::TempDir elsewhere;  // made below the system's temporary folder
    const fs::path shm = fs::path("/dev/shm") / fs::path(elsewhere.str()).filename();
    fs::create_directories(shm);
    // The off-line patient folder lies on another file system: no link can be made there.
    fs::create_directories(fs::path(target_).parent_path());
    fs::create_directory_symlink(shm, target_);
    vqtest::WriteFile(Source("c.dcm"), "CCCC");
    copier_.Start();
    copier_.AddFile(kCopyPatient, "c.dcm", 0);
    Drain();
    EXPECT_EQ(vqtest::ReadFile(shm / "c.dcm"), "CCCC");
    EXPECT_EQ(Links(Source("c.dcm")), 1u);
    copier_.Stop();
    fs::remove_all(shm);
}

TEST_F(BackgroundCopyThreadTest, StopEndsTheWorkerWithinItsWaitWhateverItWasDoing)
{
    for (int round = 0; round < 200; ++round) {
        copier_.Start();
        if (round % 2 == 1)
            copier_.AddFile(kCopyPatient, "missing.dcm", 0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(copier_.Stop()) << round;
        ASSERT_LT(std::chrono::steady_clock::now() - start, CBackgroundCopyThread::kStopWait);
    }
    // A new start restarts the queue.
    copier_.Start();
    Drain();
    EXPECT_TRUE(copier_.Stop());
    EXPECT_TRUE(copier_.Stop());  // nothing runs: nothing to do
}

}  // namespace
