// Durability of the cache writer: image records posted from eight threads into a cache whose
// CACHE_GLOBB already lists them among many rows of other studies. A writer process of its own
// (this test program started again) is killed with SIGKILL in the middle; the database it
// leaves must hold every batch whose commit returned, no part of an uncommitted batch, and
// pass SQLite's integrity check. A restarted writer then stores every record.
//
// The writer records each batch before its commit ("B" and its SOP instance UIDs) and after the
// commit returned ("C"), with plain unbuffered writes that a kill does not lose.

#include "cache/CacheProcessThread.h"
#include "net/NetManager.h"
#include "tests/cache/ImageRecordTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 50 000 records among 450 000 other rows take minutes on a loaded machine under the
// sanitizers: the suite runs a tenth of that in the same proportions (VQ_CACHE_DURABILITY_RECORDS
// sets the figure, e.g. 50000), and the benchmark shows the writer on the full 500 000 rows.
int Records()
{
    static const int records = [] {
        const char* text = std::getenv("VQ_CACHE_DURABILITY_RECORDS");
        const int n = text != nullptr ? std::atoi(text) : 0;
        return n >= 1000 ? n : 5000;
    }();
    return records;
}
constexpr int kPosters = 8;
constexpr int kStudies = 50;
constexpr int kCommitsBeforeKill = 3;
constexpr const char* kChildVariable = "VQ_CACHE_DURABILITY_CHILD";

const CFacility kDurableSite("Site", "");

std::string Sop(int i)
{
    return "1.2.840.99." + std::to_string(i);
}
std::string File(int i)
{
    return "img_" + std::to_string(i) + ".dcm";
}
CObjID StudyOf(int i)
{
    return CObjID("srv", kDurableSite, "1.2.840.7." + std::to_string(i % kStudies));
}

// Posts every record from kPosters threads, each taking every kPosters-th record; `before`
// runs before each record on its thread.
void PostAll(const AImage& header, const std::function<void(int)>& before)
{
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&header, &before, t] {
            for (int i = t; i < Records(); i += kPosters) {
                if (before)
                    before(i);
                auto record = std::make_unique<CCacheImageRecord>();
                record->image = vqtest::CopyImage(header, Sop(i));
                record->item = vqtest::MakeItem(StudyOf(i), "PID", Sop(i), File(i));
                if (!NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, record))
                    return;
            }
        });
    }
    for (std::thread& poster : posters)
        poster.join();
}

class CacheDurabilityTest : public vqtest::CacheDatabaseTest {
protected:
    // The series lists: the records' rows and those of other studies, none cached.
    void FillSeriesLists()
    {
        CreateAllTables();
        Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(10 * Records() - 1) +
             ") INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
             "ImageSopClassType, IsItemCached, IsLocal) SELECT 'srv', '" +
             kDurableSite.GetKey() + "', CASE WHEN i < " + std::to_string(Records()) + " THEN '1.2.840.7.' || (i % " +
             std::to_string(kStudies) +
             ") ELSE '1.2.840.8.' || (i / 100) END, '1.2.3.9', '1.2.840.99.' || i, "
             "'img_' || i || '.dcm', 1, -1, 0 FROM n");
    }
    static std::set<std::string> StoredSops()
    {
        std::set<std::string> sops;
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        command->SetCommandText("SELECT ImageSopUID FROM IMAGE_INFO");
        command->Prepare();
        while (command->Step() == SQLiteCommand::kRow)
            sops.insert(command->GetString(0));
        command->Finalize();
        return sops;
    }
};

// The writer process; skipped unless started by the test below.
TEST_F(CacheDurabilityTest, WriterProcess)
{
    const char* folder = std::getenv(kChildVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "started by the durability test only";
    SQLiteProvider::DestroyAll();
    SQLiteProvider::CreateInstance(std::string(folder) + "/cache.dat", std::string(folder) + "/cache.dat.users", false);
    const int progress = ::open((std::string(folder) + "/progress").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(progress, 0);
    auto header = vqtest::LoadTestImage("MR_small.dcm");
    ASSERT_TRUE(header);
    static std::atomic<int> commits{0};
    NetManager::SetCacheProcessThreadSetup([progress](CCacheProcessThread& thread) {
        thread.SetTimerPeriod(20);
        thread.SetBatchObserver([progress](bool committed, const std::vector<std::string>& sops) {
            if (committed)
                ++commits;
            std::string line = committed ? "C" : "B";
            if (!committed) {
                for (const std::string& sop : sops)
                    line += " " + sop;
            }
            line += "\n";
            static_cast<void>(::write(progress, line.data(), line.size()));
        });
    });
    ASSERT_TRUE(NetManager::CreateInstance("", dir_.str(), "", "", 1));
    // The first half at once; the second, slowly, once the first batch is in: the kill then
    // comes while records are still arriving and a batch may be under way. (Waiting here for
    // more batches could wait for ever: the writer's timer takes a batch only above its
    // threshold, and the first half may leave fewer behind.)
    PostAll(*header, [](int i) {
        if (i < Records() / 2)
            return;
        while (commits.load() < 1)
            std::this_thread::sleep_for(1ms);
        if (i % 2 == 0)
            std::this_thread::sleep_for(1ms);
    });
    // The test kills this process; it never ends on its own in time.
    std::this_thread::sleep_for(120s);
    FAIL() << "not killed";
}

TEST_F(CacheDurabilityTest, AWriterKilledMidwayLosesNoCommittedBatchAndLeavesNoPartOfAnother)
{
    VQ_REQUIRE_TESTDATA();
    FillSeriesLists();
    SQLiteProvider::DestroyAll();
    const std::string progressPath = (dir_ / "progress").string();

    pid_t child = -1;
    {
        vqtest::ScopedEnv variable(kChildVariable, dir_.str());
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=CacheDurabilityTest.WriterProcess";
        std::string brief = "--gtest_brief=1";
        char* argv[] = {self.data(), filter.data(), brief.data(), nullptr};
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    // Killed once a few batches are in, while records are still coming.
    int commits = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (commits < kCommitsBeforeKill && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
        const std::string text = vqtest::ReadFile(progressPath);
        commits = 0;
        for (std::size_t at = text.find("C\n"); at != std::string::npos; at = text.find("C\n", at + 2))
            ++commits;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
    ASSERT_GE(commits, kCommitsBeforeKill);

    EXPECT_EQ(Sqlite3("PRAGMA integrity_check;"), "ok\n");
    OpenDatabases();
    const std::set<std::string> stored = StoredSops();
    EXPECT_LT(stored.size(), static_cast<std::size_t>(Records())) << "killed too late to prove anything";

    std::istringstream progress(vqtest::ReadFile(progressPath));
    std::string line;
    std::set<std::string> listed;
    std::size_t committedRecords = 0;
    std::vector<std::string> pending;  // the batch listed and not committed yet
    bool pendingComplete = false;
    const auto lineComplete = [&] { return !progress.eof(); };
    while (std::getline(progress, line)) {
        if (line == "C") {
            for (const std::string& sop : pending)
                ASSERT_TRUE(stored.count(sop)) << "committed and lost: " << sop;
            committedRecords += pending.size();
            pending.clear();
            continue;
        }
        ASSERT_EQ(line.substr(0, 1), "B");
        ASSERT_TRUE(pending.empty()) << "a batch began before the last one ended";
        std::istringstream sops(line.substr(1));
        for (std::string sop; sops >> sop;)
            pending.push_back(sop);
        pendingComplete = lineComplete();
        listed.insert(pending.begin(), pending.end());
    }
    // The batch under way at the kill is there in full or not at all; a batch whose list was
    // not complete had not begun its commit.
    std::size_t inFlight = 0;
    for (const std::string& sop : pending)
        inFlight += stored.count(sop);
    EXPECT_TRUE(inFlight == 0 || (pendingComplete && inFlight == pending.size()))
        << inFlight << " of " << pending.size();
    EXPECT_EQ(stored.size(), committedRecords + inFlight);
    for (const std::string& sop : stored)
        ASSERT_TRUE(listed.count(sop)) << "stored outside every batch: " << sop;
    // Every image row agrees with the cache value of its object.
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM CACHE_GLOBB WHERE IsItemCached = 2;"),
              std::to_string(stored.size()) + "\n");
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM IMAGE_INFO i JOIN CACHE_GLOBB g ON g.ServerNick = i.ServerNick AND "
                      "g.Facility = i.Facility AND g.ImageSopUID = i.ImageSopUID WHERE g.IsItemCached = 2 AND "
                      "g.StudyUID = i.StudyUID;"),
              std::to_string(stored.size()) + "\n");

    // Restarted, the writer stores every record; the other studies stay as they were.
    auto header = vqtest::LoadTestImage("MR_small.dcm");
    ASSERT_TRUE(header);
    NetManager::SetCacheProcessThreadSetup([](CCacheProcessThread& thread) { thread.SetTimerPeriod(20); });
    ASSERT_TRUE(NetManager::CreateInstance("", dir_.str(), "", "", 1));
    GetCacheStoreEvent().Reset();
    PostAll(*header, nullptr);
    // The stop drops what is still on its way: a store after the last record waits for them.
    std::unique_ptr<CObjID> all;
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), 0, all));
    ASSERT_TRUE(GetCacheStoreEvent().Wait(120s));
    NetManager::FreeInstanceCacheProcessThread(60s);
    NetManager::FreeInstance();
    NetManager::SetCacheProcessThreadSetup(nullptr);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM IMAGE_INFO;"), std::to_string(Records()) + "\n");
    EXPECT_EQ(Sqlite3("SELECT IsItemCached, count(*) FROM CACHE_GLOBB GROUP BY 1 ORDER BY 1;"),
              "-1|" + std::to_string(9 * Records()) + "\n2|" + std::to_string(Records()) + "\n");
    EXPECT_EQ(Sqlite3("PRAGMA integrity_check;"), "ok\n");
}

}  // namespace
