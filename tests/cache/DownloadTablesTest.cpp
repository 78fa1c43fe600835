/*
 * Checks the process-wide tables behind downloads: pending and failed counts per monitor index, a
 * map of study states by study key, and the one cached download object. The first two exist only
 * between their Init and Free calls, which the fixtures make around each of their tests; outside
 * that span setters do nothing and getters give zero or false. Other tests cover the limits at
 * zero and at the total, removal, and updates from eight threads at once.
 */
#include "cache/DownloadTables.h"

#include "foundation/ObjID.h"
#include "cache/DownloadItem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class MonitorCounters : public ::testing::Test {
protected:
    void SetUp() override { InitMonitorCounters(1); }
    void TearDown() override { FreeMonitorCounters(); }
};

// The failed count is cleared when the pending count rises from zero: adding 3 to 0 clears the 5
// failures, while adding 1 to 3 keeps the 2. SetMonitorCounter follows the same rule, so 0 to 4
// clears and 4 to 6 doesn't. Taking 5 from 4 stops at 0.
TEST_F(MonitorCounters, PendingAndFailedFollowTheirRules)
{
    AddMonitorFailedCounter(0, 5);
    AddMonitorCounter(0, 0);
    EXPECT_EQ(GetMonitorFailedCounter(0), 5);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    AddMonitorCounter(0, 3);
    EXPECT_EQ(GetMonitorFailedCounter(0), 0);
    EXPECT_EQ(GetMonitorCounter(0), 3);
    AddMonitorFailedCounter(0, 2);
    AddMonitorCounter(0, 1);
    EXPECT_EQ(GetMonitorFailedCounter(0), 2);
    DecreaseMonitorCounter(0, 5);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    SetMonitorCounter(0, 0);
    EXPECT_EQ(GetMonitorFailedCounter(0), 2);
    SetMonitorCounter(0, 4);
    EXPECT_EQ(GetMonitorFailedCounter(0), 0);
    AddMonitorFailedCounter(0, 1);
    SetMonitorCounter(0, 6);
    EXPECT_EQ(GetMonitorFailedCounter(0), 1);
    ResetMonitorCounters();
    EXPECT_EQ(GetMonitorCounter(0), 0);
    EXPECT_EQ(GetMonitorFailedCounter(0), 1);
    EXPECT_FALSE(GetHasPushedFilesFlag());
    EXPECT_EQ(GetModuleQueuedCount(), 0);
}

TEST_F(MonitorCounters, FurtherFramesGrowTheTablesAndNegativeIndexesChangeNothing)
{
    // Init was asked for one index. A read beyond it gives 0, a write makes the table longer, and
    // skipped indexes such as 2 read as 0.
    EXPECT_EQ(GetMonitorCounter(3), 0);
    AddMonitorCounter(3, 2);
    SetMonitorCounter(1, 7);
    AddMonitorFailedCounter(5, 1);
    EXPECT_EQ(GetMonitorCounter(3), 2);
    EXPECT_EQ(GetMonitorCounter(1), 7);
    EXPECT_EQ(GetMonitorCounter(2), 0);
    EXPECT_EQ(GetMonitorFailedCounter(5), 1);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    AddMonitorCounter(-1, 5);
    SetMonitorCounter(-2, 5);
    DecreaseMonitorCounter(-1, 1);
    AddMonitorFailedCounter(-1, 1);
    EXPECT_EQ(GetMonitorCounter(-1), 0);
    EXPECT_EQ(GetMonitorFailedCounter(-1), 0);
    ResetMonitorCounters();
    EXPECT_EQ(GetMonitorCounter(3), 0);
    EXPECT_EQ(GetMonitorFailedCounter(5), 1);
}

TEST(MonitorCountersWithoutTables, GettersGiveZeroAndSettersDoNothing)
{
    // Free comes first and has to accept that no tables exist; it also removes what an earlier
    // test may have left in the same process.
    FreeMonitorCounters();
    SetMonitorCounter(0, 3);
    AddMonitorCounter(0, 3);
    AddMonitorFailedCounter(0, 3);
    ResetMonitorCounters();
    EXPECT_EQ(GetMonitorCounter(0), 0);
    EXPECT_EQ(GetMonitorFailedCounter(0), 0);
    InitMonitorCounters(1);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    FreeMonitorCounters();
}

class StudyStates : public ::testing::Test {
protected:
    void SetUp() override { InitStudyDownloadedStates(); }
    void TearDown() override { FreeStudyDownloadedStates(); }

    static StudyDownloadedState Get(const std::string& key)
    {
        StudyDownloadedState state;
        // EXPECT and not ASSERT, which would need a void function. A missing key is reported by
        // name and a default state is returned.
        EXPECT_TRUE(FindStudyDownloadedState(key, state)) << key;
        return state;
    }
};

// With total 0 a requested state of 1 is kept, while 2 and -1 both give -1. With images known, the
// request stands when all are cached (10 of 10, 3 gives 3) and becomes 0 when some are missing (4
// of 10).
TEST_F(StudyStates, TheStateRule)
{
    struct Case {
        int total, cached, s, state;
    };
    const Case cases[] = {{0, 0, 1, 1}, {0, 0, 2, -1}, {0, 0, -1, -1}, {10, 10, 3, 3}, {10, 4, 3, 0}, {10, 10, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetStudyDownloadedState("S", "text", "P", c.total, c.cached, 0, c.s), c.state);
        EXPECT_EQ(Get("S").state, c.state);
    }
    const StudyDownloadedState s = Get("S");
    EXPECT_EQ(s.cacheText, "text");
    EXPECT_EQ(s.patientKey, "P");
    // S is at 10 of 10 from the last case, so 5 stands. An unknown key gets a record with total 0,
    // so 2 turns into -1 and 1 stays.
    EXPECT_EQ(UpdateStudyDownloadedStatus("S", 5), 5);
    EXPECT_EQ(UpdateStudyDownloadedStatus("new", 2), -1);
    EXPECT_EQ(UpdateStudyDownloadedStatus("new1", 1), 1);
    EXPECT_EQ(Get("new").totalImages, 0);
}

TEST_F(StudyStates, CountsTextsAndTheirEdges)
{
    SetStudyDownloadedState("S", "", "P", 10, 10, 2, 3);
    AddStudyCachedImages("S", 1);
    EXPECT_EQ(Get("S").cachedImages, 10);
    SetStudyDownloadedState("S", "", "P", 10, 8, 2, 3);
    // 8 plus 5 is cut to the total of 10. The state stays 0, as it was worked out at 8 of 10,
    // although the study is now complete.
    AddStudyCachedImages("S", 5);
    EXPECT_EQ(Get("S").cachedImages, 10);
    EXPECT_EQ(Get("S").state, 0);  // the setters leave the state alone
    SubtractStudyImagesWaiting("S", 5);
    EXPECT_EQ(Get("S").imagesWaiting, 0);
    AddStudyImagesWaiting("S", 4);
    SetStudyTotalImageCount("S", 12);
    EXPECT_EQ(Get("S").imagesWaiting, 4);
    EXPECT_EQ(Get("S").totalImages, 12);
    SetStudyImagesWaiting("S", 1);
    EXPECT_EQ(Get("S").imagesWaiting, 1);

    // A record is created with total 0, and the cap at the total then holds the cached count at 0
    // instead of 3.
    AddStudyCachedImages("unknown", 3);
    const StudyDownloadedState added = Get("unknown");
    EXPECT_EQ(added.totalImages, 0);
    EXPECT_EQ(added.cachedImages, 0);
    EXPECT_EQ(added.state, -1);

    SetStudyDownloadedStateText("S", "kept");
    SetStudyDownloadedStateText("S", "");
    EXPECT_EQ(Get("S").cacheText, "kept");
    SetStudyDownloadedStateText("other", "");
    StudyDownloadedState none;
    EXPECT_FALSE(FindStudyDownloadedState("other", none));

    StudyDownloadedState fresh;
    EXPECT_TRUE(GetOrAddStudyDownloadedState("fresh", fresh));
    EXPECT_EQ(fresh.state, -1);
    EXPECT_TRUE(FindStudyDownloadedState("fresh", fresh));

    const CObjID study("archive", CFacility("SiteA", ""), "1.2.3");
    SetStudyDownloadedState(study.GetKey(), "", "P", 1, 1, 0, 2);
    StudyDownloadedState byId;
    ASSERT_TRUE(FindStudyDownloadedStateByID(study, byId));
    EXPECT_EQ(byId.state, 2);
}

TEST_F(StudyStates, RemovalByStudyPatientOrAll)
{
    SetStudyDownloadedState("S1", "", "P1", 1, 1, 0, 2);
    SetStudyDownloadedState("S2", "", "P1", 1, 1, 0, 2);
    SetStudyDownloadedState("S3", "", "P2", 1, 1, 0, 2);
    SetStudyDownloadedState("S4", "", "P2", 1, 1, 0, 2);
    StudyDownloadedState s;
    ClearStudyDownloadedStatesFor("P1", "S3");  // the study alone, though another patient's
    EXPECT_FALSE(FindStudyDownloadedState("S3", s));
    EXPECT_EQ(GetStudyDownloadedStateCount(), 3);
    ClearStudyDownloadedStatesFor("P1", "");
    EXPECT_FALSE(FindStudyDownloadedState("S1", s));
    EXPECT_FALSE(FindStudyDownloadedState("S2", s));
    EXPECT_TRUE(FindStudyDownloadedState("S4", s));
    SetStudyDownloadedState("S5", "", "P3", 1, 1, 0, 2);
    RemoveStudyDownloadedState("S5");
    EXPECT_EQ(GetStudyDownloadedStateCount(), 1);
    // Two empty keys clear the whole map, so a caller that means one patient or study must be sure
    // to have a key.
    ClearStudyDownloadedStatesFor("", "");
    EXPECT_EQ(GetStudyDownloadedStateCount(), 0);
}

TEST(StudyStatesWithoutMap, NothingIsKept)
{
    FreeStudyDownloadedStates();
    SetStudyDownloadedState("S", "", "", 1, 1, 0, 1);
    AddStudyImagesWaiting("S", 1);
    StudyDownloadedState s;
    EXPECT_FALSE(FindStudyDownloadedState("S", s));
    EXPECT_FALSE(GetOrAddStudyDownloadedState("S", s));
    EXPECT_EQ(GetStudyDownloadedStateCount(), 0);
}

TEST(DownloadTablesThreads, EightThreadsLoseNoUpdate)
{
    InitMonitorCounters(1);
    InitStudyDownloadedStates();
    // The total is far above the 40000 cached images added below, so the cap can't hide or distort
    // a count.
    SetStudyDownloadedState("S", "", "P", 1000000, 0, 0, 0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                // Adding 2 before subtracting 1 keeps a thread's share from going below zero, so
                // the stop at 0 never takes effect. A round nets 1, and 8 times 5000 gives 40000.
                AddStudyImagesWaiting("S", 2);
                SubtractStudyImagesWaiting("S", 1);
                AddStudyCachedImages("S", 1);
                AddMonitorCounter(0, 2);
                DecreaseMonitorCounter(0, 1);
                // Comes after the pending count was raised. That count is zero only before the
                // first add of all, so the clearing of failures can't happen once one has been
                // recorded.
                AddMonitorFailedCounter(0, 1);
                AddMonitorCounter(t + 1, 1);  // further frames grow the table meanwhile
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    StudyDownloadedState s;
    ASSERT_TRUE(FindStudyDownloadedState("S", s));
    EXPECT_EQ(s.imagesWaiting, kThreads * kRounds);
    EXPECT_EQ(s.cachedImages, kThreads * kRounds);
    EXPECT_EQ(GetMonitorCounter(0), kThreads * kRounds);
    EXPECT_EQ(GetMonitorFailedCounter(0), kThreads * kRounds);
    for (int t = 1; t <= kThreads; ++t)
        EXPECT_EQ(GetMonitorCounter(t), kRounds);
    FreeStudyDownloadedStates();
    FreeMonitorCounters();
}

struct Counted {
    explicit Counted(int& deaths) : deaths(deaths) {}
    ~Counted() { ++deaths; }
    int& deaths;
};

TEST(DownloadTables, TheCachedDownloadObjectIsReplacedAndFreed)
{
    int deaths = 0;
    auto item = [&deaths] {
        auto object = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        object->Requesters.front().SetPayload(std::make_unique<Counted>(deaths));
        return object;
    };
    ReleaseCachedDownloadObject(item());
    EXPECT_EQ(deaths, 0);
    ReleaseCachedDownloadObject(item());
    EXPECT_EQ(deaths, 1);
    // Passing null empties the slot. It also has to happen before the test ends, because the
    // stored item holds a Counted that refers to the local deaths.
    ReleaseCachedDownloadObject(nullptr);
    EXPECT_EQ(deaths, 2);
}

}  // namespace
