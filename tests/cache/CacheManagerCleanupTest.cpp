// The old-study cleanup over a cache seeded with the sqlite3 tool and a real cache folder
// tree: which studies are old, the removal of a study or a patient with its "Off-line" copy,
// emptying the whole cache (and the roots it refuses), the exit cleanup and the compaction
// of both databases.

#include "cache/CacheExitCleanup.h"
#include "cache/CacheFileRemoval.h"
#include "cache/CacheSweep.h"
#include "cache/CachedFileNames.h"
#include "config/DataFromINI.h"
#include "foundation/UtilitiesFiles.h"
#include "tests/cache/CacheSeedSupport.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <csignal>
#include <thread>
#include <filesystem>

namespace vqtest {
namespace {

namespace fs = std::filesystem;

// Gives SearchNow() as UTC text such as "2024-03-07 09:05:00", a form SQLite's datetime() accepts.
// tm_year counts from 1900 and tm_mon from 0, hence the two additions.
std::string UtcNowText()
{
    const std::time_t now = SearchNow();
    std::tm utc{};
    gmtime_r(&now, &utc);
    return StrFormat("%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}

// A caching date `days` days before the injected now (negative: after it).
std::string CachedDaysAgo(int days)
{
    // The result is an SQL expression, not a quoted value. The sign is turned round and "%+d"
    // prints it in either case: 10 gives '-10 day' and -2 gives '+2 day', a date in the future.
    return StrFormat("datetime('%s', '%+d day')", UtcNowText().c_str(), -days);
}

// Fixture with a complete set of settings below the temporary folder. Rows are seeded through the
// sqlite3 tool and files are written directly, so the manager under test has no part in building
// what it later deletes.
class CacheCleanupTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        // The databases of the base fixture are closed before the paths move to those the settings
        // give. OpenDatabases and CreateAllTables then work on the new files, and the user can be
        // added only once the tables exist.
        SQLiteProvider::DestroyAll();
        settings_.Drive = (dir_ / "drive").string();
        settings_.RootDirectory = "spool";
        settings_.Database = "cache.dat";
        settings_.ImageDirectory = "DICOMImages";
        // The global points at a member of this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        gDataFromINI = &settings_;
        dbPath_ = settings_.GetDatabaseFullFileName();
        usersPath_ = settings_.GetUsersDatabaseFullFileName();
        root_ = settings_.GetImageDirectoryFullPath();
        fs::create_directories(root_);
        OpenDatabases();
        CreateAllTables();
        manager_.SetImageFilesPath(root_);
        // The manager reads the same clock that CachedDaysAgo uses for the seeded dates, so a
        // study's age in days does not depend on when the test runs.
        manager_.SetClock([] { return SearchNow(); });
        ASSERT_TRUE(manager_.AddUser("alice"));
    }
    void TearDown() override
    {
        CacheDatabaseTest::TearDown();
        gDataFromINI = nullptr;
    }

    // Writes all studies in one transaction with a single run of the tool. The statements carry
    // g_nCacheUserKey, so the user must be registered before anything is seeded.
    void Seed(const std::vector<CachedStudy>& studies)
    {
        std::string sql = "BEGIN;";
        for (const CachedStudy& study : studies)
            sql += SeedStatements(study, g_nCacheUserKey.load());
        Sqlite3(sql + "COMMIT;");
    }
    // Builds a study with two objects whose file names start with its UID: "S1" gets S1_1.dcm and
    // S1_2.dcm. Studies of one patient share a folder, and the prefix keeps their files apart.
    static CachedStudy Study(const std::string& uid, const std::string& patient, const std::string& server = "Archive",
                             int cachedDaysAgo = 30)
    {
        CachedStudy s;
        s.uid = uid;
        s.patientId = patient;
        s.server = server;
        s.cachingDate = CachedDaysAgo(cachedDaysAgo);
        s.objects = {{uid + "_1.dcm", 1, 1}, {uid + "_2.dcm", 1, 1}};
        return s;
    }
    // The patient's folder with the files of the studies' objects, each also as a lossless copy.
    std::string MakeFiles(const CachedStudy& s)
    {
        // The folder depends on server, facility and patient, not on the study. For P1 it is
        // _srv_Archive/P1 on "Archive" but plain P1 below the root on "Off-line", so the two
        // copies of a study never share files.
        const std::string folder =
            CUtilities::GetCacheFolder(root_, CObjID(s.server, CFacility(s.facility), s.patientId));
        fs::create_directories(folder);
        for (const CachedStudy::Object& object : s.objects) {
            WriteFile(fs::path(folder) / object.file, "DICM");
            WriteFile(fs::path(folder) / (object.file + ".lossless"), "DICM");
        }
        return folder;
    }
    // Lists folders as well as files, relative to the root and one per line. Directory iteration
    // has no fixed order, so the names are sorted before they are compared with a literal.
    std::string Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            names.push_back(fs::relative(entry.path(), root_).string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += name + "\n";
        return text;
    }
    // Gives the study rows as server|patient|UID, sorted and joined by spaces. With no rows
    // group_concat yields NULL, which the tool prints as an empty line, so an empty table reads
    // "\n" and not "".
    std::string Studies() const
    {
        return Sqlite3(
            "SELECT group_concat(r, ' ') FROM (SELECT ServerNick || '|' || PatientID || '|' || StudyUID AS r "
            "FROM CACHE_GLOBA ORDER BY r);");
    }

    CDataFromINI settings_;
    std::string root_;
    CCacheManager manager_;
};

// A study counts as old when its caching date lies before now minus the given days and it has
// series rows. The total counts objects over all servers, while the list names each study UID
// once.
TEST_F(CacheCleanupTest, OldStudiesAreThoseCachedBeforeTheLimitWithSeriesRows)
{
    // A NULL caching date marks a study that is not completely cached. It must appear under no
    // limit, not even the one that lies in the future.
    CachedStudy partial = Study("PART", "P3");
    partial.cachingDate = "NULL";
    CachedStudy noRows = Study("NOROWS", "P4");
    noRows.objects.clear();
    // The same UID on a second server, with one object. Together with the two on "Archive" it adds
    // 3 to the total but only one entry to the list.
    CachedStudy twice = Study("TWICE", "P5", "Other", 20);
    twice.objects = {{"t.dcm", 1, 1}};
    Seed({Study("OLD", "P1", "Archive", 10), Study("RECENT", "P1", "Archive", 1), Study("FUTURE", "P2", "Archive", -2),
          partial, noRows, Study("TWICE", "P5", "Archive", 20), twice});

    // The ages are OLD 10, RECENT 1, TWICE 20 and FUTURE -2 days. A limit of 7 takes OLD and
    // TWICE, 2 + 3 = 5 objects. A limit of -3 lies three days ahead of now and so takes in FUTURE
    // as well.
    const struct {
        int days;
        const char* studies;
        int total;
    } cases[] = {
        {7, "OLD TWICE", 2 + 3},
        {0, "OLD RECENT TWICE", 2 + 2 + 3},
        {-3, "FUTURE OLD RECENT TWICE", 2 + 2 + 2 + 3},
        {15, "TWICE", 3},
        {365, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        std::vector<std::unique_ptr<CGlobbItem>> studies;
        EXPECT_EQ(manager_.GetOldStudiesCached(c.days, studies), c.total);
        std::vector<std::string> uids;
        for (const auto& study : studies) {
            // The entries describe whole studies: series and file name stay empty, while the
            // server must be filled in.
            EXPECT_TRUE(study->m_strSeriesUID.empty() && study->m_strObjectFileName.empty());
            EXPECT_FALSE(study->m_strServerNick.empty());
            uids.push_back(study->m_strStudyUID);
        }
        std::sort(uids.begin(), uids.end());
        std::string joined;
        for (const std::string& uid : uids)
            joined += (joined.empty() ? "" : " ") + uid;
        EXPECT_EQ(joined, c.studies);
    }

    // Starting from -1 shows that the call really wrote the 0, and its return value tells a count
    // of zero from a count that failed.
    int count = -1;
    EXPECT_TRUE(manager_.GetCachedStudiesCountForPatient(CObjID("Archive", CFacility(), "P3"), count));
    EXPECT_EQ(count, 0);  // cached in part only
    EXPECT_EQ(manager_.GetCachedStudiesCountForPatient(CObjID("Archive", CFacility(), "P1")), 2);
}

// Both studies of P1 lie in one folder. Deleting the first may remove only that study's own files;
// the folder itself goes when no study of the patient is left.
TEST_F(CacheCleanupTest, DeletingAStudyKeepsThePatientFolderUntilItsLastStudyGoes)
{
    const CachedStudy first = Study("S1", "P1");
    const CachedStudy second = Study("S2", "P1");
    const CachedStudy otherPatient = Study("S3", "P2");
    Seed({first, second, otherPatient});
    const std::string folder = MakeFiles(first);
    MakeFiles(second);
    MakeFiles(otherPatient);
    const CObjID patient("Archive", CFacility(), "P1");

    DeleteProgress progress{100, 0};
    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(patient, CObjID("Archive", CFacility(), "S1"), &progress));
    // Two objects, each with its file and its lossless copy, make 4 removals.
    EXPECT_EQ(progress.count, 4);
    EXPECT_EQ(Files(), "_srv_Archive\n_srv_Archive/P1\n_srv_Archive/P1/S2_1.dcm\n_srv_Archive/P1/S2_1.dcm.lossless\n"
                       "_srv_Archive/P1/S2_2.dcm\n_srv_Archive/P1/S2_2.dcm.lossless\n_srv_Archive/P2\n"
                       "_srv_Archive/P2/S3_1.dcm\n_srv_Archive/P2/S3_1.dcm.lossless\n_srv_Archive/P2/S3_2.dcm\n"
                       "_srv_Archive/P2/S3_2.dcm.lossless\n");
    EXPECT_EQ(Studies(), "Archive|P1|S2 Archive|P2|S3\n");

    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(patient, CObjID("Archive", CFacility(), "S2"), nullptr));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Studies(), "Archive|P2|S3\n");
    // The user is registered again after every deletion.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM CACHE_USERS WHERE UserName = 'alice'"), 1);
}

// Deleting a study on "Archive" also deletes the study with the same UID on "Off-line", rows and
// files. S9 has no counterpart on "Archive" and must stay.
TEST_F(CacheCleanupTest, TheOfflineCopysFilesGoWithTheStudy)
{
    const CachedStudy study = Study("S1", "P1");
    CachedStudy copy = Study("S1", "P1", "Off-line");
    copy.studyKey = "OfflineCopy";
    const CachedStudy copyOfAnother = Study("S9", "P1", "Off-line");
    Seed({study, copy, copyOfAnother});
    MakeFiles(study);
    const std::string copyFolder = MakeFiles(copy);
    MakeFiles(copyOfAnother);

    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), "P1"),
                                                 CObjID("Archive", CFacility(), "S1"), nullptr));
    EXPECT_EQ(manager_.GetFilesToDeleteCount(), 0u);
    EXPECT_EQ(Studies(), "Off-line|P1|S9\n");
    // The copy's folder stays for the other off-line study; only its files went.
    EXPECT_EQ(Files(), "P1\nP1/S9_1.dcm\nP1/S9_1.dcm.lossless\nP1/S9_2.dcm\nP1/S9_2.dcm.lossless\n_srv_Archive\n");
    EXPECT_EQ(copyFolder, root_ + "/P1");
}

// The two off-line rows differ only in the facility, "SITE" and empty. Naming the one with the
// site must delete both, and the study on "Archive" stays.
TEST_F(CacheCleanupTest, AnOfflineIdentityWithASiteAlsoDeletesTheEmptySiteVariant)
{
    CachedStudy withSite = Study("S1", "P1", "Off-line");
    withSite.facility = "SITE";
    const CachedStudy withoutSite = Study("S1", "P1", "Off-line");
    Seed({withSite, withoutSite, Study("S2", "P2")});
    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Off-line", CFacility("SITE"), "P1"),
                                                 CObjID("Off-line", CFacility("SITE"), "S1"), nullptr));
    EXPECT_EQ(Studies(), "Archive|P2|S2\n");
}

// An empty study identity means the whole patient. S1 and S2 go with their folder, and so does the
// off-line copy with its own.
TEST_F(CacheCleanupTest, DeletingAPatientRemovesItsFolderRowsAndOfflineCopy)
{
    const CachedStudy first = Study("S1", "P1");
    const CachedStudy copy = Study("S1", "P1", "Off-line");
    const CachedStudy other = Study("S3", "P2");
    Seed({first, Study("S2", "P1"), copy, other});
    const std::string folder = MakeFiles(first);
    const std::string copyFolder = MakeFiles(copy);
    MakeFiles(other);

    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), "P1"), CObjID(), nullptr));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(copyFolder));
    EXPECT_EQ(Studies(), "Archive|P2|S3\n");
    // The two rows left are the objects of S3; none of the deleted studies may leave series rows
    // behind.
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM CACHE_GLOBB"), 2);
}

// An empty patient ID names no folder of its own, so such a deletion must touch rows only. The
// file tree is compared as a whole to show that no folder above the patients' folders was taken
// instead.
TEST_F(CacheCleanupTest, APatientWithAnEmptyIdDeletesOnlyItsOwnRows)
{
    const CachedStudy anonymous = Study("S0", "");
    const CachedStudy other = Study("S1", "P1");
    Seed({anonymous, other});
    MakeFiles(other);
    const std::string before = Files();

    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), ""), CObjID(), nullptr));
    EXPECT_EQ(Studies(), "Archive|P1|S1\n");
    EXPECT_EQ(Files(), before);

    Seed({anonymous});
    // With both identities empty the call succeeds and has nothing to delete. The next call names
    // S0 by its study UID; after both, the row and the files of P1 must be as before.
    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID(), CObjID(), nullptr));
    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), ""),
                                                 CObjID("Archive", CFacility(), "S0"), nullptr));
    EXPECT_EQ(Studies(), "Archive|P1|S1\n");
    EXPECT_EQ(Files(), before);
}

// Denies reading StudyCachingDate: the count of a patient's cached studies fails, everything
// else reads as before.
int DenyCachingDate(void*, int action, const char* table, const char* column, const char*, const char*)
{
    // SQLite asks the authorizer while it prepares a statement, and a denial makes the preparation
    // fail. For SQLITE_READ the two names are table and column; other actions may pass null, which
    // std::string must not be given.
    if (action == SQLITE_READ && table != nullptr && column != nullptr && std::string(column) == "StudyCachingDate")
        return SQLITE_DENY;
    return SQLITE_OK;
}

// When the number of remaining studies is unknown, the patient folder must be kept. Taking a
// failed count for zero would remove the files of S2, which nobody asked to delete.
TEST_F(CacheCleanupTest, AFailedCountKeepsThePatientFolder)
{
    const CachedStudy first = Study("S1", "P1");
    const CachedStudy second = Study("S2", "P1");
    Seed({first, second});
    const std::string folder = MakeFiles(first);
    MakeFiles(second);
    {
        // The database becomes read-only and the count cannot be taken.
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        ASSERT_TRUE(command);
        // Both settings belong to one connection, so they go on the one in the cache slot. The
        // sqlite3 tool opens its own and can still read the rows for the checks below. The block
        // ends before the deletion, so the command no longer holds the slot.
        sqlite3* db = command->GetConnection()->GetHandle();
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_set_authorizer(db, &DenyCachingDate, nullptr);
    }
    ASSERT_TRUE(manager_.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), "P1"),
                                                 CObjID("Archive", CFacility(), "S1"), nullptr));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "S2_1.dcm"));
    // The read-only connection let no row be deleted, so both studies are still listed.
    EXPECT_EQ(Studies(), "Archive|P1|S1 Archive|P1|S2\n");
}

TEST_F(CacheCleanupTest, DeletingEverythingEmptiesTablesAndRootAndRegistersTheUserAgain)
{
    const CachedStudy study = Study("S1", "P1");
    Seed({study, Study("S2", "P2", "Off-line")});
    MakeFiles(study);
    // Gives IMAGE_INFO a row as well, so that the check over all tables does not pass there merely
    // because the table was empty from the start.
    Exec("INSERT INTO IMAGE_INFO(ServerNick, Facility, StudyUID, ImageSopUID) VALUES ('Archive', '', 'S1', 'I1')");

    ASSERT_TRUE(manager_.DeleteAllCachedStudies());
    EXPECT_TRUE(fs::is_directory(root_));
    EXPECT_EQ(Files(), "");
    // CACHE_USERS is left out because the user is registered again after the tables are emptied.
    // The key held in memory must then be that of the new row, which is checked below.
    for (const char* table : szTablesArray) {
        if (std::string(table) != "CACHE_USERS") {
            EXPECT_EQ(QueryInt(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
        }
    }
    EXPECT_EQ(Sqlite3("SELECT UserName FROM CACHE_USERS;"), "alice\n");
    EXPECT_EQ(g_nCacheUserKey.load(), QueryInt("SELECT UserKey FROM CACHE_USERS WHERE UserName = 'alice'"));

    // Without an image files path neither deletion may start, and both report false.
    CCacheManager noRoot;
    EXPECT_FALSE(noRoot.DeleteAllCachedStudies());
    EXPECT_FALSE(noRoot.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), "P1"), CObjID(), nullptr));
}

// A refused root costs only the file removal: the call still returns true and empties the tables.
// Refusal depends on what the folder is or holds, so a plain image folder outside the spool root
// is emptied.
TEST_F(CacheCleanupTest, DeletingEverythingRefusesARootThatHoldsMoreThanImages)
{
    const fs::path spool = settings_.GetSpoolRootPath();
    const fs::path home = dir_ / "home";
    const fs::path outside = dir_ / "images-elsewhere";
    fs::create_directories(home / "cache");
    fs::create_directories(outside / "_srv_Archive/P1");
    // Makes a temporary folder the home folder for this test, so the real one is never used as a
    // root.
    const ScopedEnv homeEnv("HOME", home.string());
    const struct {
        const char* name;
        fs::path root;
        bool emptied;
    } cases[] = {
        {"the spool root", spool, false},
        {"a folder holding the spool root (database, configuration)", spool.parent_path(), false},
        {"a folder holding the database", fs::path(dbPath_).parent_path(), false},
        {"the home folder", home, false},
        {"a folder outside the spool root", outside, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path marker = c.root / "marker.dcm";
        WriteFile(marker, "DICM");
        // Seeded in every round, because the deletion of the round before emptied CACHE_GLOBA even
        // where it refused the root.
        Seed({Study("S1", "P1")});
        CCacheManager manager;
        manager.SetImageFilesPath(c.root.string());
        ASSERT_TRUE(manager.DeleteAllCachedStudies());
        EXPECT_EQ(fs::exists(marker), !c.emptied);
        EXPECT_TRUE(fs::exists(dbPath_));
        EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA"), 0);
        // A marker left in a refused root would remain for the later cases, as these roots lie
        // inside one another. Where the root was emptied it is already gone, and fs::remove then
        // just returns false.
        fs::remove(marker);
    }
    EXPECT_TRUE(fs::is_directory(outside));
    // The subfolders _srv_Archive/P1 went as well; only the root itself is kept.
    EXPECT_TRUE(fs::is_empty(outside));
}

// DeleteGlobaPatient removes the patient from TEMP_GLOBA for every monitor index, here 0 and 3. P2
// stays in the list, and the cached study in CACHE_GLOBA is not touched.
TEST_F(CacheCleanupTest, DeletingAPatientLeavesTheWorkingListAloneButDeleteGlobaPatientClearsIt)
{
    Seed({Study("S1", "P1")});
    AddTempGloba(0, CObjID("Archive", CFacility(), "S1"), "P1", "");
    AddTempGloba(3, CObjID("Archive", CFacility(), "S1"), "P1", "");
    AddTempGloba(3, CObjID("Archive", CFacility(), "S2"), "P2", "");
    ASSERT_TRUE(manager_.DeleteGlobaPatient(CObjID("Archive", CFacility(), "P1")));
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, PatientID FROM TEMP_GLOBA;"), "3|P2\n");
    EXPECT_EQ(Studies(), "Archive|P1|S1\n");
}

TEST_F(CacheCleanupTest, TheExitCleanupDeletesOldStudiesAndCompactsBothDatabases)
{
    const CachedStudy old = Study("OLD", "P1", "Archive", 40);
    const CachedStudy recent = Study("NEW", "P2", "Archive", 3);
    Seed({old, recent});
    const std::string oldFolder = MakeFiles(old);
    MakeFiles(recent);
    // Free pages in both files, which only a VACUUM gives back.
    Sqlite3("CREATE TABLE FILLER(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO FILLER SELECT randomblob(500) FROM n; DROP TABLE FILLER;");
    Sqlite3("CREATE TABLE FILLER(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO FILLER SELECT randomblob(500) FROM n; DROP TABLE FILLER;",
            usersPath_);
    // Without free pages beforehand, the freelist count of 0 after the cleanup would prove
    // nothing.
    ASSERT_GT(std::stoi(Sqlite3("PRAGMA freelist_count;")), 0);

    // With the setting off the cleanup returns false and leaves the old study alone, although its
    // age of 40 days is over the limit used next.
    settings_.DeleteOnExit = false;
    EXPECT_FALSE(ClearCachedStudiesOnExit(&settings_, "alice", [] { return SearchNow(); }));
    EXPECT_TRUE(fs::exists(oldFolder));

    settings_.DeleteOnExit = true;
    settings_.DeleteImagesOlderThan = 30;
    ASSERT_TRUE(ClearCachedStudiesOnExit(&settings_, "alice", [] { return SearchNow(); }));
    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_EQ(Studies(), "Archive|P2|NEW\n");
    EXPECT_EQ(Sqlite3("PRAGMA freelist_count;"), "0\n");
    EXPECT_EQ(Sqlite3("PRAGMA freelist_count;", usersPath_), "0\n");

    // A limit of 0 days takes every study cached before now, so the three-day-old one goes too. No
    // folder is left below the root, and the user is still registered.
    settings_.DeleteImagesOlderThan = 0;
    ASSERT_TRUE(ClearCachedStudiesOnExit(&settings_, "alice", [] { return SearchNow(); }));
    EXPECT_EQ(Studies(), "\n");
    EXPECT_EQ(Files(), "");
    EXPECT_EQ(Sqlite3("SELECT UserName FROM CACHE_USERS;"), "alice\n");
    EXPECT_FALSE(ClearCachedStudiesOnExit(nullptr));
}

// ---- crash safety -------------------------------------------------------------------------------

// A child deleting a patient or the whole cache is killed with SIGKILL at every removal of a
// file or folder, and a few times early, in its database work. After the restart's database
// check no row is marked cached whose files are gone, the database passes its integrity check,
// and the start-up sweep removes the files no row names and nothing else.
class CacheDeletionKilled : public CacheCleanupTest,
                            public ::testing::WithParamInterface<CCacheManager::DeletionScope> {
protected:
    // The seeded cache: two studies of P1 (one with an "Off-line" copy), one of P2, their files;
    // beside them a file outside the image root, and in P1's folder a link to it and a link to
    // an outside folder.
    void Build()
    {
        // Each round starts from new files. The databases are closed first, since an open
        // connection would go on using a deleted file.
        SQLiteProvider::DestroyAll();
        std::error_code error;
        fs::remove_all(root_, error);
        fs::remove(dbPath_, error);
        fs::remove(usersPath_, error);
        fs::create_directories(root_);
        OpenDatabases();
        CreateAllTables();
        // The new database needs its user before Seed, which writes the current user key into the
        // rows.
        ASSERT_TRUE(manager_.AddUser("alice"));
        const std::vector<CachedStudy> studies = {Study("S1", "P1"), Study("S2", "P1"), Study("S1", "P1", "Off-line"),
                                                  Study("S3", "P2")};
        Seed(studies);
        for (const CachedStudy& study : studies)
            MakeFiles(study);
        outside_ = dir_ / "outside";
        fs::create_directories(outside_ / "folder");
        WriteFile(outside_ / "kept.dcm", "outside");
        WriteFile(outside_ / "folder" / "inner.dcm", "outside");
        const std::string p1 = CUtilities::GetCacheFolder(root_, CObjID("Archive", CFacility(), "P1"));
        fs::create_symlink(outside_ / "kept.dcm", fs::path(p1) / "link.dcm");
        fs::create_symlink(outside_ / "folder", fs::path(p1) / "linked-folder");
        // An SQLite connection must not be carried across a fork. Everything is closed here, so
        // the child opens connections of its own.
        SQLiteProvider::DestroyAll();
    }

    // The counting run and the killed children share this call, so removal number n means the same
    // step in both. The results are ignored, as only the state left behind matters.
    void Delete(CCacheManager& manager) const
    {
        if (GetParam() == CCacheManager::DeletionScope::Everything)
            manager.DeleteAllCachedStudies();
        else
            manager.DeleteOfflineStudyFiles(CObjID("Archive", CFacility(), "P1"), CObjID(), nullptr);
    }

    // Runs the deletion in a child; `removal` > 0 kills it at that removal, else `delay` from
    // outside. False when the child ended some other way.
    bool KilledChild(int removal, std::chrono::microseconds delay)
    {
        const pid_t child = fork();
        if (child < 0)
            return false;
        // SIGKILL cannot be caught: no destructor and no rollback runs, and recovery is left to
        // the next opening of the database. A child that gets to the end leaves by _exit, so it
        // never runs the fixture's teardown on the parent's folder.
        if (child == 0) {
            SQLiteProvider::CreateInstance(dbPath_, usersPath_, false);
            int seen = 0;
            // The count starts at 1 with the first removal, so a `removal` of 0 never matches and
            // the child is killed only from outside.
            cachefiles::SetRemovalHookForTests([&seen, removal](const std::string&) {
                if (++seen == removal)
                    ::raise(SIGKILL);
            });
            CCacheManager manager;
            manager.SetImageFilesPath(root_);
            Delete(manager);
            ::_exit(0);
        }
        if (removal <= 0) {
            std::this_thread::sleep_for(delay);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        // Waits at most 2000 times 10 ms, about 20 seconds. If the loop has already collected the
        // child, the next waitpid returns -1 and `status` keeps its value; a return of 0 means it
        // is still running and has to be killed.
        for (int i = 0; i < 2000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        // A normal end with code 0 counts too, since the deletion may finish before the delay is
        // over.
        return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // The restart: the database check, then the invariants and the sweep.
    void CheckAfterRestart()
    {
        OpenDatabases();
        CCacheManager restarted;
        // Stands for the program's next start: the database check has to correct rows whose files
        // the killed process had already removed.
        ASSERT_TRUE(restarted.PrepareCacheDatabase(root_, "alice")) << restarted.m_strLastError;
        EXPECT_EQ(Sqlite3("PRAGMA integrity_check;"), "ok\n");

        // No row marked cached whose files are gone.
        const std::string cached = Sqlite3(
            "SELECT b.ServerNick || '|' || a.PatientID || '|' || b.ImageFilename FROM CACHE_GLOBB b JOIN CACHE_GLOBA a "
            "ON a.ServerNick = b.ServerNick AND a.Facility = b.Facility AND a.StudyUID = b.StudyUID "
            "WHERE b.IsItemCached = 1;");
        for (const std::string& row : SplitString(cached, '\n')) {
            if (row.empty())
                continue;
            const std::vector<std::string> parts = SplitString(row, '|');
            ASSERT_EQ(parts.size(), 3u) << row;
            const std::string folder = CUtilities::GetCacheFolder(root_, CObjID(parts[0], CFacility(), parts[1]));
            EXPECT_TRUE(cachefiles::HasFileOrCopy(folder, parts[2])) << row << " is marked cached without its file";
        }
        // Whether the rows survived depends on the moment of the kill, so this is read from the
        // database and not assumed. One flag covers S1 and S2, so the checks below pass only if
        // both studies stay or go together.
        const bool p1Rows =
            QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA WHERE ServerNick = 'Archive' AND PatientID = 'P1'") > 0;
        const bool copyRows =
            QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA WHERE ServerNick = 'Off-line' AND PatientID = 'P1'") > 0;
        const bool p2Rows = QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA WHERE PatientID = 'P2'") > 0;
        const std::string p1Link =
            CUtilities::GetCacheFolder(root_, CObjID("Archive", CFacility(), "P1")) + "/link.dcm";
        std::error_code error;
        // The kill may have come before or after the deletion removed this link. Only a change
        // made by the sweep would be wrong, so the state is noted first.
        const bool linkBefore = fs::is_symlink(p1Link, error);

        const CCacheSweep::Result swept = CCacheSweep::Run(root_, std::chrono::system_clock::now());
        EXPECT_TRUE(swept.ran);
        // What the rows still name is all there; what they do not name is gone.
        std::set<std::string> files;
        for (const std::string& line : SplitString(Files(), '\n'))
            files.insert(line);
        // One file of each object, alternating between plain file and lossless copy, is checked
        // both ways: present when the rows remain, gone when they do not.
        const struct {
            const char* file;
            bool named;
        } expected[] = {
            {"_srv_Archive/P1/S1_1.dcm", p1Rows},
            {"_srv_Archive/P1/S1_2.dcm.lossless", p1Rows},
            {"_srv_Archive/P1/S2_1.dcm", p1Rows},
            {"_srv_Archive/P1/S2_2.dcm.lossless", p1Rows},
            {"P1/S1_1.dcm", copyRows},
            {"P1/S1_2.dcm.lossless", copyRows},
            {"_srv_Archive/P2/S3_1.dcm", p2Rows},
            {"_srv_Archive/P2/S3_2.dcm.lossless", p2Rows},
        };
        for (const auto& e : expected)
            EXPECT_EQ(files.count(e.file) == 1, e.named) << e.file << (e.named ? " is named but gone" : " is left");
        // Never outside the image root, never through a link.
        EXPECT_EQ(ReadFile(outside_ / "kept.dcm"), "outside");
        EXPECT_EQ(ReadFile(outside_ / "folder" / "inner.dcm"), "outside");
        EXPECT_EQ(fs::is_symlink(p1Link, error), linkBefore) << "the sweep removes no link";
        SQLiteProvider::DestroyAll();
    }

    // Set by Build: the folder beside the image root that the two links lead to. Its contents must
    // survive every deletion and every sweep.
    fs::path outside_;
};

TEST_P(CacheDeletionKilled, LeavesNoRowWithoutItsFilesAndTheSweepRemovesTheRest)
{
    // How many removals a whole deletion makes.
    Build();
    // A complete run in this process, with a hook that only counts, gives the number of points at
    // which a child can be killed.
    int removals = 0;
    {
        OpenDatabases();
        cachefiles::SetRemovalHookForTests([&removals](const std::string&) { ++removals; });
        CCacheManager manager;
        manager.SetImageFilesPath(root_);
        Delete(manager);
        // The hook refers to a local counter and is taken out again once the run is over.
        cachefiles::SetRemovalHookForTests({});
        SQLiteProvider::DestroyAll();
    }
    // P1's folder on "Archive" alone holds 2 studies × 2 objects × 2 files = 8 files, and folders
    // are removed besides.
    ASSERT_GT(removals, 8);
    for (int removal = 1; removal <= removals; ++removal) {
        SCOPED_TRACE("killed at removal " + std::to_string(removal));
        Build();
        ASSERT_TRUE(KilledChild(removal, {}));
        CheckAfterRestart();
        // A failed ASSERT inside CheckAfterRestart only leaves that function, so the loop has to
        // stop by itself.
        if (HasFatalFailure())
            return;
    }
    // These kills come by time and not by removal, to reach the database work before the first
    // file goes. How far the child gets varies from run to run, and the checks hold for any point.
    for (const int microseconds : {0, 200, 1000, 3000, 10000}) {
        SCOPED_TRACE("killed after " + std::to_string(microseconds) + " us");
        Build();
        ASSERT_TRUE(KilledChild(0, std::chrono::microseconds(microseconds)));
        CheckAfterRestart();
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Scopes, CacheDeletionKilled,
                         ::testing::Values(CCacheManager::DeletionScope::Patient,
                                           CCacheManager::DeletionScope::Everything),
                         [](const auto& info) {
                             // Names the two runs by their scope, so a failure shows which
                             // deletion was killed.
                             return info.param == CCacheManager::DeletionScope::Patient ? "Patient" : "Everything";
                         });

}  // namespace
}  // namespace vqtest
