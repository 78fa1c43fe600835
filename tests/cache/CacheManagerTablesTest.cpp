// The cache tables: the start-up check and upgrade, creation, removal, the rebuild of a table
// whose key differs (also when the process is killed during it) and the re-basing of stored
// file names.

#include "tests/cache/CacheTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace vqtest {
namespace {

const CacheTableDef* FindDef(const std::string& table)
{
    for (const CacheTableDef* def = CacheTableDefs; def->tableName[0] != '\0'; ++def) {
        if (table == def->tableName)
            return def;
    }
    return nullptr;
}

// A CREATE text of the table with the schema's first `columns` columns (all for -1), another
// key clause, optionally one more column and one column of another type.
std::string CreateText(const std::string& table, const std::string& keyClause, int columns = -1,
                       const std::string& extraColumn = {}, const std::string& retype = {})
{
    const CacheTableDef* def = FindDef(table);
    std::string sql = "CREATE TABLE " + table + "(";
    int n = 0;
    for (const CacheColumnDef* column = def->columns; column->name[0] != '\0'; ++column, ++n) {
        if (columns >= 0 && n >= columns)
            break;
        const std::string name = column->name;
        sql += (n > 0 ? ", " : "") + name + " " + (name == retype ? std::string("BLOB") : std::string(column->type));
        if (name == "GlobaKey" && table == "CACHE_GLOBA")
            sql += " PRIMARY KEY AUTOINCREMENT";
        if (name == "GlobbKey")
            sql += " PRIMARY KEY AUTOINCREMENT";
    }
    if (!extraColumn.empty())
        sql += ", " + extraColumn;
    if (!keyClause.empty())
        sql += ", " + keyClause;
    return sql + ")";
}

// The helper mode of this program: the database the child process checks and rebuilds.
constexpr const char* kRebuildHelperDatabase = "VQ_CACHE_REBUILD_HELPER_DB";

constexpr const char* kOldGlobbKey = "UNIQUE (ServerNick, Facility, StudyUID, ImageSopUID)";

// Rows of one study on server "srv", site "site": seven series, file names "1.2.3/<n>.dcm".
void FillGlobb(int rows)
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    ASSERT_TRUE(command);
    command->SetCommandText(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
        "IsItemCached) SELECT 'srv', 'site', '1.2.3', '1.2.3.' || (i % 7), '1.2.3.' || (i % 7) || '.' || i, "
        "'1.2.3/' || i || '.dcm', i % 5 FROM n");
    command->Prepare();
    command->BindInt(1, rows);
    command->ExecuteNonQuery(true);
}

class CacheTablesTest : public CacheDatabaseTest {
protected:
    std::int64_t RootPage(const std::string& table)
    {
        return QueryInt("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    }
    std::string TableSql(const std::string& table)
    {
        return Sqlite3("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    }
    std::int64_t TableExists(const std::string& table)
    {
        return QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    }
    // Every table but CACHE_GLOBB in its current form, CACHE_GLOBB as given.
    void CreateWithGlobb(const std::string& globbSql)
    {
        CreateAllTables();
        Exec("DROP TABLE CACHE_GLOBB");
        Exec(globbSql);
    }
};

TEST_F(CacheTablesTest, FreshDatabaseGetsTheSevenTablesAndTwoIndexes)
{
    CCacheManager manager;
    EXPECT_FALSE(manager.CheckAndUpdateTables());
    EXPECT_TRUE(manager.PrepareCacheDatabase((dir_ / "Images").string(), "alice"));

    std::string expected;
    for (const CacheTableDef* def = CacheTableDefs; def->tableName[0] != '\0'; ++def)
        expected += std::string(def->createStatement) + "\n";
    EXPECT_EQ(Sqlite3("SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                      "ORDER BY rowid"),
              expected);
    EXPECT_EQ(Sqlite3("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              std::string(CACHE_DB_SQL_CREATE_CACHE_GLOBA_STUDY_IDX).replace(13, 14, "") + "\n" +
                  std::string(CACHE_DB_SQL_CREATE_CACHE_GLOBB_FILE_IDX).replace(13, 14, "") + "\n");
    EXPECT_EQ(Sqlite3("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Sqlite3("SELECT UserName FROM CACHE_USERS"), "alice\n");

    // The column lists of the schema are what the CREATE texts declare (SQLite reports the
    // types in upper case), and the
    // check passes on what CreateCacheTables made.
    for (const CacheTableDef* def = CacheTableDefs; def->tableName[0] != '\0'; ++def) {
        std::string columns;
        for (const CacheColumnDef* column = def->columns; column->name[0] != '\0'; ++column)
            columns += std::string(column->name) + "|" + ToUpper(column->type) + "\n";
        EXPECT_EQ(Sqlite3(std::string("SELECT name, type FROM pragma_table_info('") + def->tableName + "')"), columns)
            << def->tableName;
    }
    EXPECT_TRUE(manager.CheckAndUpdateTables());
}

TEST_F(CacheTablesTest, OldTableLackingColumnsIsUpgradedWithItsRows)
{
    CreateAllTables();
    Exec("DROP TABLE CACHE_GLOBA");
    // An older layout: the last three columns are missing; the stored type "TEXT" where the
    // schema says "text" is no mismatch.
    std::string old = CreateText("CACHE_GLOBA", "UNIQUE (ServerNick, Facility, PatientID, StudyUID)", 39);
    ReplaceAll(old, "PatientName text", "PatientName TEXT");
    Exec(old);
    Exec("INSERT INTO CACHE_GLOBA(PatientID, StudyUID, ServerNick, Facility, PatientName) "
         "VALUES ('P1', '1.2.3', 'srv', 'site', 'DOE^JANE')");
    const std::int64_t page = RootPage("CACHE_GLOBA");

    CCacheManager manager;
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_EQ(RootPage("CACHE_GLOBA"), page);
    EXPECT_EQ(Sqlite3("SELECT cid, name, type FROM pragma_table_info('CACHE_GLOBA') WHERE cid >= 38"),
              "38|StudyArrivedDate|TEXT\n39|Radiologist|TEXT\n40|Physician|TEXT\n41|Comparison|TEXT\n");
    EXPECT_EQ(Sqlite3("SELECT GlobaKey, PatientName, typeof(Radiologist), typeof(Comparison) FROM CACHE_GLOBA"),
              "1|DOE^JANE|null|null\n");
}

TEST_F(CacheTablesTest, TableWhoseKeyDiffersIsRebuiltWithItsRows)
{
    CreateWithGlobb(CreateText("CACHE_GLOBB", kOldGlobbKey));
    FillGlobb(50);
    const std::string before = Sqlite3("SELECT * FROM CACHE_GLOBB ORDER BY GlobbKey");

    CCacheManager manager;
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_EQ(TableSql("CACHE_GLOBB"), std::string(CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL) + "\n");
    EXPECT_EQ(Sqlite3("SELECT * FROM CACHE_GLOBB ORDER BY GlobbKey"), before);
    EXPECT_EQ(TableExists("CACHE_GLOBB_OLD"), 0);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'CACHE_GLOBB' AND "
                      "name = 'CACHE_GLOBB_FILE_IDX'"),
              "1\n");
    EXPECT_EQ(Sqlite3("PRAGMA integrity_check"), "ok\n");
}

TEST_F(CacheTablesTest, StaleMovedAsideTableIsDroppedAndTheRebuildSucceeds)
{
    CreateWithGlobb(CreateText("CACHE_GLOBB", kOldGlobbKey));
    FillGlobb(20);
    Exec("CREATE TABLE CACHE_GLOBB_OLD(GlobbKey INTEGER, StudyUID text)");
    Exec("INSERT INTO CACHE_GLOBB_OLD VALUES (99, 'stale')");

    CCacheManager manager;
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_EQ(TableExists("CACHE_GLOBB_OLD"), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB"), 20);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB WHERE StudyUID = 'stale'"), 0);
}

TEST_F(CacheTablesTest, RowsCollidingUnderTheNewKeyFailTheCheckAndKeepTheTable)
{
    // The old key also had the file name: two rows of one object with different files.
    CreateWithGlobb(CreateText("CACHE_GLOBB", "UNIQUE (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, "
                                              "ImageFilename)"));
    Exec("INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename) VALUES "
         "('srv', 'site', '1', '2', '3', 'a.dcm'), ('srv', 'site', '1', '2', '3', 'b.dcm')");
    const std::string before = TableSql("CACHE_GLOBB");

    CCacheManager manager;
    EXPECT_FALSE(manager.CheckAndUpdateTables());
    EXPECT_EQ(TableSql("CACHE_GLOBB"), before);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB"), 2);
    EXPECT_EQ(TableExists("CACHE_GLOBB_OLD"), 0);
}

TEST_F(CacheTablesTest, TheTwoLookupIndexesNeverTriggerARebuildButAnotherUniqueIndexDoes)
{
    CreateAllTables();
    FillGlobb(10);
    const std::int64_t page = RootPage("CACHE_GLOBB");
    CCacheManager manager;
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_EQ(RootPage("CACHE_GLOBB"), page);

    Exec("CREATE UNIQUE INDEX EXTRA_UNIQUE ON CACHE_GLOBB(ImageFilename)");
    ASSERT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_NE(RootPage("CACHE_GLOBB"), page);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'EXTRA_UNIQUE'"), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB"), 10);
}

// A table that cannot be upgraded in place fails the check; the start-up sequence then drops
// and makes every cache table again.
TEST_F(CacheTablesTest, IncompatibleTablesAreReplacedByTheStartupSequence)
{
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"extra column", CreateText("CACHE_USERS", "UNIQUE (UserName)", -1, "Password text")},
        {"other type", CreateText("CACHE_USERS", "UNIQUE (UserName)", -1, {}, "UserName")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateAllTables();
        Exec("DROP TABLE CACHE_USERS");
        Exec(c.sql);
        Exec("INSERT INTO CACHE_GLOBA(PatientID, StudyUID, ServerNick, Facility) VALUES ('P', 'S', 'srv', 'f')");

        CCacheManager manager;
        EXPECT_FALSE(manager.CheckAndUpdateTables());
        EXPECT_TRUE(manager.PrepareCacheDatabase((dir_ / "Images").string(), "bob"));
        EXPECT_EQ(TableSql("CACHE_USERS"), std::string(CACHE_DB_SQL_CREATE_CACHE_USERS_TBL) + "\n");
        EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBA"), 0);
        EXPECT_TRUE(manager.CheckAndUpdateTables());

        CCacheManager cleanup;
        EXPECT_TRUE(cleanup.DeleteCacheTables());
        Exec("DROP TABLE TEMP_GLOBA");
        Exec("DROP TABLE TEMP_GLOBB");
    }
}

TEST_F(CacheTablesTest, DeleteCacheTablesDropsTheSevenAndNothingElse)
{
    CreateAllTables();
    CCacheManager manager;
    ASSERT_TRUE(manager.DeleteCacheTables());
    EXPECT_EQ(Sqlite3("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                      "ORDER BY name"),
              "TEMP_GLOBA\nTEMP_GLOBB\n");
    EXPECT_TRUE(manager.DeleteCacheTables());
    EXPECT_FALSE(manager.CreateCacheTables() && manager.CreateCacheTables());
    EXPECT_EQ(manager.m_strLastError.rfind("CCacheManager::CreateCacheTables - Code: 1, Msg: ", 0), 0u)
        << manager.m_strLastError;
}

TEST_F(CacheTablesTest, StoredAbsoluteNamesOutsideTheRootAreRebased)
{
    CreateAllTables();
    const std::string root = (dir_ / "Images").string();
    struct Case {
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Old\\Images\\1.2.3\\IM1.dcm", root + "/1.2.3/IM1.dcm"},
        {"\\\\server\\share\\a\\b.dcm", root + "/a/b.dcm"},
        {"/other/place/1.2.3/IM2.dcm", root + "/1.2.3/IM2.dcm"},
        {root + "2/1.2.4/IM3.dcm", root + "/1.2.4/IM3.dcm"},  // a sibling folder of the root
        {root + "/1.2.5/IM4.dcm", root + "/1.2.5/IM4.dcm"},   // under the root
        {ToUpper(root) + "/1.2.6/IM5.dcm", ToUpper(root) + "/1.2.6/IM5.dcm"},
        {"1.2.7\\IM6.dcm", "1.2.7\\IM6.dcm"},  // relative: as the server names it
        {"IM7.dcm", "IM7.dcm"},
        {"C:\\a\\..\\passwd", "C:\\a\\..\\passwd"},  // would leave the root
    };
    std::vector<GlobbRow> rows;
    int n = 0;
    for (const Case& c : cases)
        rows.push_back({"s", std::to_string(n++), c.stored});
    const CObjID study("srv", CFacility("site", ""), "1.2.3");
    AddGlobbRows("CACHE_GLOBB", 0, study, rows);

    CCacheManager unset;
    unset.CheckImageFilesPath();
    EXPECT_EQ(QueryInt(StrFormat("SELECT count(*) FROM CACHE_GLOBB WHERE substr(ImageFilename, 1, %zu) = '%s/'",
                                 root.size() + 1, root.c_str())),
              1);

    CCacheManager manager;
    manager.SetImageFilesPath(root);
    manager.CheckImageFilesPath();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Sqlite3("SELECT ImageFilename FROM CACHE_GLOBB WHERE ImageSopUID = '" + std::to_string(n++) + "'"),
                  c.expected + "\n");
    }
}

// A child process rebuilds a table of 100 000 rows and is killed at a random moment; every
// time the database is sound and holds all rows in the old or the new table. The children run
// a few at a time, each on its own copy of the database.
TEST_F(CacheTablesTest, KilledRebuildLeavesTheOldOrTheNewTableWithEveryRow)
{
    constexpr int kRows = 100000;
    constexpr int kKills = 20;
    constexpr int kAtOnce = 5;
    CreateWithGlobb(CreateText("CACHE_GLOBB", kOldGlobbKey));
    FillGlobb(kRows);
    ASSERT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB"), kRows);
    SQLiteProvider::DestroyAll();
    const std::string templatePath = (dir_ / "template.dat").string();
    std::filesystem::rename(dbPath_, templatePath);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Starts this program in its helper mode on `database`, a fresh copy of `source` (a forked
    // copy of this process would spend its time copying pages), and kills it `killAfter` after
    // the start unless that is negative. Safe on several threads at once: the child's
    // environment is made here and it is started with posix_spawn.
    const auto runChild = [&](const std::string& source, const std::string& database,
                              std::chrono::microseconds killAfter) {
        std::filesystem::remove(database + "-journal");
        std::filesystem::copy_file(source, database, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> environment = {std::string(kRebuildHelperDatabase) + "=" + database,
                                                // Sanitizers stay on; only the allocator's
                                                // quarantine and fill are left out.
                                                "ASAN_OPTIONS=quarantine_size_mb=0:max_malloc_fill_size=0"};
        for (char** each = environ; *each != nullptr; ++each) {
            const std::string entry = *each;
            if (entry.rfind(std::string(kRebuildHelperDatabase) + "=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
                environment.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=CacheRebuildHelper.RebuildsTheTables";
        char* arguments[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        // Its own output would only fill this test's; a sanitizer's report still shows (stderr).
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, arguments, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        if (killAfter.count() >= 0) {
            std::this_thread::sleep_for(killAfter);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    const auto timed = [&](const std::string& source) {
        const auto start = std::chrono::steady_clock::now();
        const int status = runChild(source, dbPath_, std::chrono::microseconds(-1));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };

    // The time to the rebuild (a run with nothing to rebuild) and the whole run.
    const auto full = timed(templatePath);
    ASSERT_EQ(Sqlite3("SELECT count(*) FROM CACHE_GLOBB"), std::to_string(kRows) + "\n");
    const std::string rebuiltPath = (dir_ / "rebuilt.dat").string();
    std::filesystem::copy_file(dbPath_, rebuiltPath);
    const auto startup = timed(rebuiltPath);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(startup.count() / 2, std::max(full.count(), startup.count()));
    const std::string newSql = std::string(CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL) + "\n";
    const std::string oldSql = CreateText("CACHE_GLOBB", kOldGlobbKey) + "\n";
    int killedMidway = 0;
    std::string lastKilled;  // what a killed child left, for the next start below
    for (int first = 0; first < kKills; first += kAtOnce) {
        struct Child {
            std::string database;
            std::chrono::microseconds after;
            int status = 0;
            std::string answer;  // the sqlite3 tool's view of what the child left
        };
        std::vector<Child> children;
        for (int kill = first; kill < std::min(first + kAtOnce, kKills); ++kill)
            children.push_back({(dir_ / ("killed" + std::to_string(kill) + ".dat")).string(),
                                std::chrono::microseconds(moment(random)),
                                0,
                                {}});
        std::vector<std::thread> threads;
        for (Child& child : children)
            threads.emplace_back([&] {
                child.status = runChild(templatePath, child.database, child.after);
                // The sqlite3 tool opens the database first, so it rolls back what the child left.
                child.answer = Sqlite3("PRAGMA integrity_check; SELECT count(*) FROM CACHE_GLOBB; "
                                       "SELECT count(*) FROM sqlite_master WHERE name = 'CACHE_GLOBB_OLD'; "
                                       "SELECT sql FROM sqlite_master WHERE name = 'CACHE_GLOBB'",
                                       child.database);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const Child& child : children) {
            SCOPED_TRACE(StrFormat("killed after %ld us; start-up %ld us, whole run %ld us",
                                   static_cast<long>(child.after.count()), static_cast<long>(startup.count()),
                                   static_cast<long>(full.count())));
            ASSERT_NE(child.status, -1) << "the helper did not start";
            if (WIFSIGNALED(child.status)) {
                ++killedMidway;
                lastKilled = child.database;
            }
            EXPECT_TRUE(child.answer == "ok\n" + std::to_string(kRows) + "\n0\n" + newSql ||
                        child.answer == "ok\n" + std::to_string(kRows) + "\n0\n" + oldSql)
                << child.answer;
        }
    }
    ASSERT_GT(killedMidway, 0);

    // What a kill left is checked and, when needed, rebuilt at the next start.
    std::filesystem::remove(dbPath_ + "-journal");
    std::filesystem::copy_file(lastKilled, dbPath_, std::filesystem::copy_options::overwrite_existing);
    OpenDatabases();
    CCacheManager manager;
    EXPECT_TRUE(manager.CheckAndUpdateTables());
    EXPECT_EQ(QueryInt("SELECT count(*) FROM CACHE_GLOBB"), kRows);
    EXPECT_EQ(TableSql("CACHE_GLOBB"), std::string(CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL) + "\n");
}

// Not a test of its own: the child process of the test above runs it.
TEST(CacheRebuildHelper, RebuildsTheTables)
{
    const char* database = std::getenv(kRebuildHelperDatabase);
    if (database == nullptr)
        GTEST_SKIP() << "runs only as the child of KilledRebuildLeavesTheOldOrTheNewTableWithEveryRow";
    SQLiteProvider::CreateInstance(database, std::string(database) + ".users", true);
    CCacheManager manager;
    ::_exit(manager.CheckAndUpdateTables() ? 0 : 1);
}

}  // namespace
}  // namespace vqtest
