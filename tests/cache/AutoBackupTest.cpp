// The activity-log backup schedule on a real activity log in a temporary folder, with an
// injected clock and a short period: the earlier days' files move once at start, the day
// roll-over is checked at start and every period, and Stop ends the worker promptly or, when
// the worker is held, after its bounded wait.

#include "cache/AutoBackup.h"

#include "foundation/UserActivityLog.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace vqtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::time_t LocalTime(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class AutoBackupTest : public ::testing::Test {
protected:
    AutoBackupTest() : log_([this] { return now_.load(); }) {}

    fs::path LogFile(const std::string& date) const { return dir_ / "Log" / ("VostQuil-" + date + ".log"); }
    fs::path BackupFile(const std::string& date) const
    {
        return dir_ / "Log" / "Backup" / ("VostQuil-" + date + ".log");
    }
    void Open()
    {
        fs::create_directories(dir_ / "Log");
        ASSERT_TRUE(log_.Create("VostQuil", (dir_ / "Log").string(), (dir_ / "Log" / "Backup").string()));
    }
    // Counts the backup rounds.
    void CountRounds(AutoBackup& backup)
    {
        backup.SetCallback([this] {
            const std::lock_guard<std::mutex> guard(lock_);
            ++rounds_;
            roundDone_.notify_all();
        });
    }
    // Waits until `count` rounds have run; false after a generous time-out.
    bool WaitForRounds(int count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return roundDone_.wait_for(guard, 60s, [&] { return rounds_ >= count; });
    }
    int Rounds()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return rounds_;
    }

    TempDir dir_;
    std::atomic<std::time_t> now_{LocalTime(2012, 3, 14, 9, 5)};
    UserActivityLog log_;
    std::mutex lock_;
    std::condition_variable roundDone_;
    int rounds_ = 0;
};

TEST_F(AutoBackupTest, EarlierDaysMoveOnceAndTheDayChangeIsCaughtWithinAPeriod)
{
    fs::create_directories(dir_ / "Log");
    WriteFile(LogFile("2012-03-13"), "yesterday");
    Open();
    UserActivityLog::LogAction("jdoe", "", 3);

    AutoBackup backup;
    CountRounds(backup);
    backup.SetPeriod(20ms);
    backup.Start();
    ASSERT_TRUE(WaitForRounds(1));
    EXPECT_EQ(ReadFile(BackupFile("2012-03-13")), "yesterday");
    EXPECT_TRUE(fs::exists(LogFile("2012-03-14")));

    // Files of earlier days that turn up later are left for the next start.
    WriteFile(LogFile("2012-03-12"), "found later");
    now_ = LocalTime(2012, 3, 15, 0, 1);
    const int seen = Rounds();
    ASSERT_TRUE(WaitForRounds(seen + 2));
    EXPECT_TRUE(fs::exists(BackupFile("2012-03-14")));
    EXPECT_FALSE(fs::exists(LogFile("2012-03-14")));
    EXPECT_TRUE(fs::exists(LogFile("2012-03-12")));

    backup.Stop();
    EXPECT_FALSE(backup.IsRunning());
}

TEST_F(AutoBackupTest, StopWakesTheWorkerOutOfItsTenMinuteWait)
{
    Open();
    LogCapture capture(dir_);
    {
        AutoBackup backup;
        CountRounds(backup);
        backup.SetStopTimeout(120s);
        backup.Start();
        ASSERT_TRUE(WaitForRounds(1));
        const auto start = std::chrono::steady_clock::now();
        backup.Stop();
        // Far below the stop's own limit: the wait was woken, not run out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
        EXPECT_FALSE(backup.IsRunning());
        EXPECT_EQ(Rounds(), 1);
    }
    EXPECT_TRUE(capture.Has("AutoBackup::Start - Backup started."));
    EXPECT_TRUE(capture.Has("AutoBackup::Stop - Backup stoped.")) << capture.Text();
}

TEST_F(AutoBackupTest, StopWithoutStartOnlyLogs)
{
    LogCapture capture(dir_);
    AutoBackup backup;
    backup.Stop();
    EXPECT_TRUE(capture.Has("AutoBackup::Stop - Backup stoped."));
    EXPECT_EQ(capture.Text().find("Backup started"), std::string::npos);
}

TEST_F(AutoBackupTest, AWorkerHeldInALongBackupIsLeftAfterTheBoundedWait)
{
    LogCapture capture(dir_);
    // Shared with the worker, which may outlive this test's stack for a moment.
    struct Hold {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool left = false;
    };
    auto hold = std::make_shared<Hold>();
    {
        AutoBackup backup;
        backup.SetCallback([hold] {
            std::unique_lock<std::mutex> guard(hold->lock);
            hold->entered = true;
            hold->changed.notify_all();
            hold->changed.wait(guard, [&] { return hold->released; });
            hold->left = true;
            hold->changed.notify_all();
        });
        backup.SetStopTimeout(200ms);
        backup.Start();
        {
            std::unique_lock<std::mutex> guard(hold->lock);
            ASSERT_TRUE(hold->changed.wait_for(guard, 60s, [&] { return hold->entered; }));
        }
        backup.Stop();
        EXPECT_TRUE(
            capture.Has("AutoBackup::Stop - the backup thread did not end in time and is left to end on its own"));
    }
    std::unique_lock<std::mutex> guard(hold->lock);
    hold->released = true;
    hold->changed.notify_all();
    EXPECT_TRUE(hold->changed.wait_for(guard, 60s, [&] { return hold->left; }));
}

}  // namespace
}  // namespace vqtest
