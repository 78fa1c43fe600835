// Study and series-list records of the cache: the cache user, caching a study from a
// monitor's working tables, the digest comparison, the refresh of a cached series list, the
// counts, the cache status of objects and the study digest.

#include "tests/cache/CacheTestSupport.h"

namespace vqtest {
namespace {

// With the second part empty, the facility's key is its name alone. The literal row in
// CacheRecordQuestions relies on that.
const CFacility kRecordSite("Main Hospital", "");
const CObjID kRecordStudy("srv", kRecordSite, "1.2.840.1");
const CObjID kOtherRecordStudy("srv", kRecordSite, "1.2.840.2");
const CObjID kRecordPatient("srv", kRecordSite, "PID1");

// Digests that agree up to their zero byte and differ after it.
const std::string kDigestA = Bytes("\x11\x22\x00\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff");
// They part at the fourth byte, 33 against 34, right after the zero. A comparison that stopped at
// the zero, as for C strings, would call them equal.
const std::string kDigestB = Bytes("\x11\x22\x00\x34\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff");

// No user is added here; the tests that look at access rows call AddUser themselves.
class CacheRecordsTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
    }
    // One line per object with its UID and cache status, such as "i1|-1". The server is not part
    // of the condition, only the study UID.
    std::string CachedObjects(const CObjID& study)
    {
        return Sqlite3("SELECT ImageSopUID, IsItemCached FROM CACHE_GLOBB WHERE StudyUID = '" + study.GetUID() +
                       "' ORDER BY ImageSopUID");
    }
};

TEST_F(CacheRecordsTest, AddUserTakesTheKeyOfAKnownNameAndInsertsANewOne)
{
    CCacheManager manager;
    ASSERT_TRUE(manager.AddUser("alice"));
    // AddUser reports its result through this global, which the next call overwrites, so the key
    // is copied before bob is added.
    const std::int64_t alice = g_nCacheUserKey;
    EXPECT_EQ(Sqlite3("SELECT UserKey, UserName FROM CACHE_USERS"), std::to_string(alice) + "|alice\n");
    ASSERT_TRUE(manager.AddUser("bob"));
    EXPECT_NE(g_nCacheUserKey, alice);
    EXPECT_EQ(manager.GetUserName(), "bob");

    // A new manager has no memory of alice, so the same key can only come from the table.
    CCacheManager other;
    ASSERT_TRUE(other.AddUser("alice"));
    EXPECT_EQ(g_nCacheUserKey, alice);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_USERS"), 2);
    // A case-different name is another user.
    ASSERT_TRUE(other.AddUser("Alice"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_USERS"), 3);
}

TEST_F(CacheRecordsTest, AddStudyCacheInfoCopiesTheStudyAndItsSeriesList)
{
    CCacheManager manager;
    ASSERT_TRUE(manager.AddUser("alice"));
    AddTempGloba(1, kRecordStudy, "PID1", kDigestA);
    // The same study under another monitor, with another name and digest. None of it may end up in
    // the cached row.
    AddTempGloba(2, kRecordStudy, "PID1", kDigestB, "OTHER^MONITOR");
    AddGlobbRows("TEMP_GLOBB", 1, kRecordStudy, {{"s1", "i1", "s1\\i1.dcm"}, {"s1", "i2", "s1\\i2.dcm"}});
    AddGlobbRows("TEMP_GLOBB", 2, kRecordStudy, {{"s1", "i9", "s1\\i9.dcm"}});
    // An object left from an earlier list, which the new list must replace. The object of the
    // other study below must stay.
    AddGlobbRows("CACHE_GLOBB", 0, kRecordStudy, {{"s0", "old", "old.dcm", 1, 2}});
    AddGlobbRows("CACHE_GLOBB", 0, kOtherRecordStudy, {{"s5", "keep", "keep.dcm", 1, 2}});

    ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy)) << manager.m_strLastError;
    // A new row starts with status 0 and without a caching date. The list digest arrives whole,
    // zero byte included, and the study digest is a blob of 20 bytes.
    EXPECT_EQ(Sqlite3("SELECT PatientID, PatientName, StudyLocalStatus, PowerModeStatus, typeof(StudyCachingDate), "
                      "typeof(Comparison), typeof(GlobaMD5), length(GlobaMD5), hex(GlobbMD5) FROM CACHE_GLOBA"),
              "PID1|DOE^JOHN|0|0|null|null|blob|20|" + ToUpper(Hex(kDigestA)) + "\n");
    // With one row in each table the join gives one line, and its 1 says that the access row
    // points at the new study row.
    EXPECT_EQ(Sqlite3("SELECT a.UserKey, a.GlobaKey = g.GlobaKey FROM CACHE_USER_ACCESS a, CACHE_GLOBA g"),
              std::to_string(g_nCacheUserKey) + "|1\n");
    // The new objects start at -1, not yet cached, and the status 2 of the replaced object is not
    // carried over to them.
    EXPECT_EQ(CachedObjects(kRecordStudy), "i1|-1\ni2|-1\n");
    EXPECT_EQ(CachedObjects(kOtherRecordStudy), "keep|2\n");
}

TEST_F(CacheRecordsTest, AddStudyCacheInfoWithoutAStudyRowStillReplacesTheSeriesList)
{
    CCacheManager manager;
    // The study row belongs to monitor 2 while the series list below belongs to monitor 1, so
    // caching from monitor 1 finds objects but no study.
    AddTempGloba(2, kRecordStudy, "PID1", kDigestA);
    AddGlobbRows("CACHE_GLOBB", 0, kRecordStudy, {{"s0", "old", "old.dcm", 1, 2}});
    AddGlobbRows("TEMP_GLOBB", 1, kRecordStudy, {{"s1", "i1", "i1.dcm"}});

    ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBA"), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_USER_ACCESS"), 0);
    EXPECT_EQ(CachedObjects(kRecordStudy), "i1|-1\n");

    // Monitor 3 lists nothing at all. The call still succeeds and leaves the cached series list
    // empty.
    ASSERT_TRUE(manager.AddStudyCacheInfo(3, kRecordStudy));
    EXPECT_EQ(CachedObjects(kRecordStudy), "");
}

TEST_F(CacheRecordsTest, AddStudyCacheInfoOfACachedStudyChangesNothing)
{
    CCacheManager manager;
    ASSERT_TRUE(manager.AddUser("alice"));
    AddTempGloba(1, kRecordStudy, "PID1", kDigestA);
    AddGlobbRows("TEMP_GLOBB", 1, kRecordStudy, {{"s1", "i1", "i1.dcm"}});
    ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy));
    // A status other than the -1 of a new row, so that a list copied again would give itself away.
    ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(nullptr, "srv", kRecordSite.GetKey(), "i1.dcm", 3));
    // The working list now names i2 instead of i1. If the failing call replaced anything, i2 would
    // turn up in the cached list.
    Exec("DELETE FROM TEMP_GLOBB");
    AddGlobbRows("TEMP_GLOBB", 1, kRecordStudy, {{"s1", "i2", "i2.dcm"}});

    EXPECT_FALSE(manager.AddStudyCacheInfo(1, kRecordStudy));
    // 19 is SQLite's code for a violated constraint, raised by the second row for the same study.
    // The whole call is undone, so i1 keeps its 3. Only the start of the message is compared,
    // since the rest is SQLite's own text.
    EXPECT_EQ(manager.m_strLastError.rfind("CCacheManager::AddStudyCacheInfo - Code: 19, Msg: ", 0), 0u)
        << manager.m_strLastError;
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBA"), 1);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_USER_ACCESS"), 1);
    EXPECT_EQ(CachedObjects(kRecordStudy), "i1|3\n");
}

TEST_F(CacheRecordsTest, IsStudyGlobbChangedComparesWholeDigests)
{
    struct Case {
        const char* what;
        std::string cached;
        std::string listed;
        int monitor;
        bool result;
        bool changed;
    };
    // False as the result means that a digest was missing on one side and nothing could be
    // compared. The list then counts as changed.
    const Case cases[] = {
        {"equal", kDigestA, kDigestA, 1, true, false},
        {"equal up to a zero byte", kDigestA, kDigestB, 1, true, true},
        {"no cached digest", "", kDigestA, 1, false, true},
        {"no listed digest", kDigestA, "", 1, false, true},
        {"not on that monitor", kDigestA, kDigestA, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("DELETE FROM TEMP_GLOBA");
        Exec("DELETE FROM CACHE_GLOBA");
        // The cached digest cannot be set directly: it goes in through the working row that
        // AddStudyCacheInfo copies. That row is then replaced by one with the listed digest.
        AddTempGloba(1, kRecordStudy, "PID1", c.cached);
        CCacheManager manager;
        ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy));
        Exec("DELETE FROM TEMP_GLOBA");
        AddTempGloba(1, kRecordStudy, "PID1", c.listed);

        // Starts as true, so the case with equal digests passes only if the call really writes
        // false.
        bool changed = true;
        EXPECT_EQ(manager.IsStudyGlobbChanged(c.monitor, kRecordStudy, changed), c.result);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST_F(CacheRecordsTest, UpdateCacheGlobbFromTempCarriesCacheValuesOfObjectsThatStay)
{
    CCacheManager manager;
    AddTempGloba(1, kRecordStudy, "PID1", kDigestA);
    // Monitor 1 has no series list yet, so this caches the study with an empty one, and the rows
    // below supply the objects.
    ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy));
    AddGlobbRows("CACHE_GLOBB", 0, kRecordStudy,
                 {{"s1", "a", "a.dcm", 1, 2}, {"s1", "b", "b.dcm", 1, 0}, {"s2", "c", "c.dcm", 1, 3}});
    // The same object UID in another study, with status 4. It must neither lend its status to this
    // study nor lose it.
    AddGlobbRows("CACHE_GLOBB", 0, kOtherRecordStudy, {{"s1", "a", "a.dcm", 1, 4}});
    AddGlobbRows("TEMP_GLOBB", 1, kRecordStudy, {{"s1", "a", "a.dcm"}, {"s1", "b", "b.dcm"}, {"s3", "d", "d.dcm"}});
    Exec("UPDATE TEMP_GLOBA SET GlobbMD5 = x'00ff'");

    bool flag = true;
    // Objects a and b are in both lists and keep 2 and 0. Object c is missing from the new list
    // and goes, and d is new and starts at -1.
    ASSERT_TRUE(manager.UpdateCacheGlobbFromTemp(1, kRecordStudy, flag)) << manager.m_strLastError;
    EXPECT_FALSE(flag);
    EXPECT_EQ(CachedObjects(kRecordStudy), "a|2\nb|0\nd|-1\n");
    EXPECT_EQ(CachedObjects(kOtherRecordStudy), "a|4\n");
    // The statuses are also written back to the monitor's working rows, which were added without
    // any.
    EXPECT_EQ(Sqlite3("SELECT ImageSopUID, IsItemCached FROM TEMP_GLOBB ORDER BY ImageSopUID"), "a|2\nb|0\nd|-1\n");
    // The digest moves over together with the list, so IsStudyGlobbChanged would now find both
    // sides equal.
    EXPECT_EQ(Sqlite3("SELECT hex(GlobbMD5) FROM CACHE_GLOBA"), "00FF\n");
}

TEST_F(CacheRecordsTest, GetStudyGlobbStatsCountsImageObjects)
{
    CCacheManager manager;
    // Negative start values show that both counts are set to zero for a study without rows.
    int total = -5;
    int cached = -5;
    ASSERT_TRUE(manager.GetStudyGlobbStats(kRecordStudy, 4, total, cached));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(cached, 0);

    AddGlobbRows("CACHE_GLOBB", 0, kRecordStudy,
                 {{"s", "1", "1.dcm", 1, -1},
                  {"s", "2", "2.dcm", 1, 0},
                  {"s", "3", "3.dcm", 1, 2},
                  {"s", "4", "4.dcm", 1, 3},
                  {"s", "5", "5.dcm", 1, 4},
                  {"s", "6", "6.pr", 3, 4}});
    struct Case {
        int level;
        int cached;
    };
    // Level 0 takes in the statuses 0, 2, 3 and 4, and level 3 those from 3 up. Level 4 gives 2 as
    // well, more than the one image stored as 4. The total stays 5, because the sixth object is
    // not an image.
    for (const Case c : {Case{0, 4}, Case{3, 2}, Case{4, 2}}) {
        ASSERT_TRUE(manager.GetStudyGlobbStats(kRecordStudy, c.level, total, cached));
        EXPECT_EQ(total, 5) << c.level;
        EXPECT_EQ(cached, c.cached) << c.level;
    }
}

TEST_F(CacheRecordsTest, UpdateGlobbItemCacheStatusInItsOwnOrTheCallersTransaction)
{
    const CObjID otherServer("srv2", kRecordSite, kRecordStudy.GetUID());
    AddGlobbRows("CACHE_GLOBB", 0, kRecordStudy, {{"s", "1", "1.2\\x.dcm"}, {"s", "2", "1.2\\y.dcm"}});
    AddGlobbRows("CACHE_GLOBB", 0, kOtherRecordStudy, {{"s", "1", "1.2\\x.dcm"}});
    AddGlobbRows("CACHE_GLOBB", 0, otherServer, {{"s", "1", "1.2\\x.dcm"}});
    // GlobbKey follows the order of insertion, so the four lines are x and y of the first study, x
    // of the second study and x on srv2.
    const auto values = [&] { return Sqlite3("SELECT IsItemCached FROM CACHE_GLOBB ORDER BY GlobbKey"); };

    CCacheManager manager;
    ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(nullptr, "srv", kRecordSite.GetKey(), "1.2\\x.dcm", 2));
    // The match is by server, facility and file name, not by study, so x changes in both studies
    // on srv and stays at -1 on srv2.
    EXPECT_EQ(values(), "2\n-1\n2\n-1\n");
    // A file name without a row changes nothing and still counts as success.
    ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(nullptr, "srv", kRecordSite.GetKey(), "nothing.dcm", 2));
    EXPECT_EQ(values(), "2\n-1\n2\n-1\n");

    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        ASSERT_TRUE(command);
        command->BeginTransaction();
        // With a command passed in, the manager works inside its transaction and neither commits
        // nor rolls back. The Rollback below therefore takes back both updates.
        ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(command.get(), "srv", kRecordSite.GetKey(), "1.2\\y.dcm", 1));
        ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(command.get(), "srv2", kRecordSite.GetKey(), "1.2\\x.dcm", 4));
        EXPECT_TRUE(command->IsInTransaction());
        command->Rollback();
    }
    EXPECT_EQ(values(), "2\n-1\n2\n-1\n");
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        command->BeginTransaction();
        ASSERT_TRUE(manager.UpdateGlobbItemCacheStatus(command.get(), "srv", kRecordSite.GetKey(), "1.2\\y.dcm", 1));
        command->Commit();
    }
    // After the caller's Commit the update stays, and y has moved from -1 to 1.
    EXPECT_EQ(values(), "2\n1\n2\n-1\n");

    // A failure inside the caller's transaction is left to the caller.
    Exec("ALTER TABLE CACHE_GLOBB RENAME TO MOVED");
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    command->BeginTransaction();
    EXPECT_FALSE(manager.UpdateGlobbItemCacheStatus(command.get(), "srv", kRecordSite.GetKey(), "1.2\\y.dcm", 1));
    // The manager reports the error but leaves the transaction open, so the caller can still
    // decide about its earlier statements and has to end it itself.
    EXPECT_TRUE(command->IsInTransaction());
    EXPECT_EQ(manager.m_strLastError.rfind("CCacheManager::UpdateGlobbItemCacheStatus - Code: 1, Msg: ", 0), 0u);
    command->Rollback();
}

TEST_F(CacheRecordsTest, CacheRecordQuestions)
{
    const CObjID offline(CCacheManager::kOfflineServerNick, kRecordSite, "1.2.840.9");
    CCacheManager manager;
    AddTempGloba(1, offline, "PID1", kDigestA);
    AddGlobbRows("TEMP_GLOBB", 1, offline, {{"s7", "i", "i.dcm"}});
    ASSERT_TRUE(manager.AddStudyCacheInfo(1, offline));

    bool exists = false;
    bool isOffline = false;
    ASSERT_TRUE(manager.IsThereCacheRecordForStudy(offline, exists, isOffline));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(isOffline);
    // Set to true beforehand, although this study is not off-line, to show that the call leaves it
    // untouched when no row exists.
    isOffline = true;
    ASSERT_TRUE(manager.IsThereCacheRecordForStudy(kRecordStudy, exists, isOffline));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(isOffline);  // written only when a row exists

    ASSERT_TRUE(manager.IsThereCacheRecordForSeries(offline, "s7", exists));
    EXPECT_TRUE(exists);
    ASSERT_TRUE(manager.IsThereCacheRecordForSeries(offline, "s8", exists));
    EXPECT_FALSE(exists);

    const CObjID offlinePatient(CCacheManager::kOfflineServerNick, kRecordSite, "PID1");
    EXPECT_FALSE(manager.IsForwardingStudy(offlinePatient, offline));
    // The literals must equal the key of kRecordSite and the off-line server name, or the question
    // below would not find the row.
    Exec("INSERT INTO FORWARDED_IMAGES_INFO(ImageSopUID, PatientID, StudyUID, Facility, ServerNick, UserKey) "
         "VALUES ('i', 'PID1', '1.2.840.9', 'Main Hospital', 'Off-line', '1')");
    EXPECT_TRUE(manager.IsForwardingStudy(offlinePatient, offline));
    // Both the patient and the study must match: another patient ID with the right study fails,
    // and so does the right patient with another study.
    EXPECT_FALSE(manager.IsForwardingStudy(CObjID(CCacheManager::kOfflineServerNick, kRecordSite, "PID2"), offline));
    EXPECT_FALSE(manager.IsForwardingStudy(offlinePatient, kRecordStudy));
}

TEST_F(CacheRecordsTest, UpdateGlobaHashStoresTheDigestOfTheCachedRow)
{
    CCacheManager manager;
    // An empty patient means that the study alone selects the row. Nothing is cached yet, so the
    // call fails with a fixed message instead of an SQLite code.
    EXPECT_FALSE(manager.UpdateGlobaHash(CObjID(), kRecordStudy));
    EXPECT_EQ(manager.m_strLastError, "CCacheManager::UpdateGlobaHash - Unable to load globa from database for "
                                      "specified patientID and StudyUID");

    AddTempGloba(1, kRecordStudy, "PID1", kDigestA);
    ASSERT_TRUE(manager.AddStudyCacheInfo(1, kRecordStudy));
    // The row changes after AddStudyCacheInfo has stored its digest, so the digest has to be
    // worked out anew from the row as it is now.
    Exec("UPDATE CACHE_GLOBA SET StudyStatus = 'READ'");
    ASSERT_TRUE(manager.UpdateGlobaHash(CObjID(), kRecordStudy)) << manager.m_strLastError;

    GLOBAFile list;
    ASSERT_TRUE(list.LoadFromDB(0, GLOBAFile::kSourceCache, CObjID(), kRecordStudy, false, false));
    unsigned char hash[GLOBAFile::Study::kGlobaHashSize];
    // The expected digest is calculated here from the cached row as loaded and then compared with
    // the stored blob.
    ASSERT_TRUE(list.GetFirstPatient()->GetFirstStudy()->CalcGlobaHash(hash));
    // The length is passed along because a digest may contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(Sqlite3("SELECT typeof(GlobaMD5), hex(GlobaMD5) FROM CACHE_GLOBA"),
              "blob|" + ToUpper(Hex(std::string(reinterpret_cast<const char*>(hash), sizeof(hash)))) + "\n");

    // With the patient given, only that patient's row.
    ASSERT_TRUE(manager.UpdateGlobaHash(kRecordPatient, kRecordStudy));
    EXPECT_FALSE(manager.UpdateGlobaHash(CObjID("srv", kRecordSite, "PID2"), kRecordStudy));
}

}  // namespace
}  // namespace vqtest
