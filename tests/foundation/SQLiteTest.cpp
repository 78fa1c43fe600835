/*
 * Exercises a SQLite layer that keeps one database open per slot, one for the cache and one for
 * the users. A SQLiteSlotCommand takes the slot's lock and hands out a command; its destructor
 * gives the slot back, and failures arrive as SQLiteException. The fixture opens both slots in a
 * temporary folder before a test and destroys them afterwards, because the slots are global. The
 * tests cover errors, bound values, transactions, nesting on one thread, several threads and
 * shutdown.
 */
#include "foundation/SQLiteProvider.h"

#include "foundation/Log.h"

#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using vqtest::LogCapture;

namespace {

class SQLiteSlotsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The UNIQUE column of t is what later
    // tests use to provoke a constraint error.
    void SetUp() override
    {
        cachePath_ = (dir_ / "vostquil.dat").string();
        usersPath_ = cachePath_ + ".users";
        SQLiteProvider::CreateInstance(cachePath_, usersPath_, true);
        ASSERT_NE(SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetCommand(), nullptr);
        Exec(kCacheDatabaseSlot, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)");
    }
    // Also runs after the test that has already called DestroyAll itself, so a second call must do
    // no harm.
    void TearDown() override { SQLiteProvider::DestroyAll(); }

    // Holds the slot for a single statement. ASSERT_TRUE leaves only this function, not the
    // calling test, and an SQLiteException passes through to the caller.
    static void Exec(int slot, const std::string& sql)
    {
        SQLiteSlotCommand cmd(slot);
        ASSERT_TRUE(cmd);
        cmd->SetCommandText(sql);
        cmd->ExecuteNonQuery(true);
    }

    // The value is read before the guard's destructor gives the slot back. EXPECT is used because
    // the ASSERT macros need a function that returns void.
    static std::int64_t QueryInt(int slot, const std::string& sql)
    {
        SQLiteSlotCommand cmd(slot);
        cmd->SetCommandText(sql);
        cmd->EnsurePrepared();
        EXPECT_EQ(cmd->Step(), SQLiteCommand::kRow) << sql;
        return cmd->GetInt64(0);
    }

    static std::int64_t RowCount() { return QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM t"); }

    vqtest::TempDir dir_;
    std::string cachePath_;
    std::string usersPath_;
};

TEST_F(SQLiteSlotsTest, SlotsOpenWithTheirSynchronousModeAndOwnerOnlyFiles)
{
    // SQLite keeps this setting per connection and not in the file, so it has to be asked through
    // the slot's own connection.
    EXPECT_EQ(QueryInt(kUsersDatabaseSlot, "PRAGMA synchronous"), 2);  // FULL
    EXPECT_EQ(QueryInt(kCacheDatabaseSlot, "PRAGMA synchronous"), 0);  // OFF
    EXPECT_TRUE(SQLiteProvider::GetInstance(kUsersDatabaseSlot)->IsFullSynchronous());

    Exec(kUsersDatabaseSlot, "CREATE TABLE users (name TEXT)");
    // Both databases hold patient data or passwords: the user's alone.
    for (const std::string& path : {usersPath_, cachePath_}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }

    for (int slot : {-1, 2}) {
        EXPECT_EQ(SQLiteProvider::GetInstance(slot), nullptr);
        EXPECT_EQ(GetSQLiteCommand(slot), nullptr);
        ReleaseSQLiteCommand(slot);  // nothing to leave
    }
}

TEST(SQLiteProviderTest, OpenFailureLeavesSlotWithoutCommandAndLongUtf8PathsOpen)
{
    vqtest::TempDir dir;
    SQLiteProvider missingFolder;
    EXPECT_FALSE(missingFolder.Init((dir / "no-such-folder" / "x.dat").string(), false, true));
    EXPECT_EQ(missingFolder.GetCommand(), nullptr);
    EXPECT_EQ(missingFolder.GetLock(), nullptr);

    SQLiteProvider notCreated;
    // The last argument is false here: a missing file is an error and must not appear on disk.
    EXPECT_FALSE(notCreated.Init((dir / "absent.dat").string(), false, false));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.dat"));

    // Well past 260 bytes, with multi-byte characters in every element.
    std::filesystem::path deep = dir.path();
    // An element takes 22 or 23 bytes plus a slash, 278 in twelve rounds, and the file name adds
    // 11 with its slash; the temporary folder's own path supplies the rest of the 300 asserted
    // below.
    for (int i = 0; i < 12; ++i)
        deep /= "Größe-Ordner-\xC3\xA9t\xC3\xA9-" + std::to_string(i);
    std::filesystem::create_directories(deep);
    // The literal is split because a hexadecimal escape runs on as long as hex digits follow, and
    // the c of che is one.
    const std::string longPath = (deep / "c\xC3\xA4"
                                         "che.dat")
                                     .string();
    ASSERT_GT(longPath.size(), 300u);
    SQLiteProvider deepSlot;
    ASSERT_TRUE(deepSlot.Init(longPath, false, true));
    deepSlot.GetCommand()->SetCommandText("CREATE TABLE x (a)");
    deepSlot.GetCommand()->ExecuteNonQuery(true);
    EXPECT_TRUE(std::filesystem::exists(longPath));
}

TEST_F(SQLiteSlotsTest, FailuresCarrySQLiteCodeAndMessage)
{
    struct Case {
        const char* name;
        // Gets the slot's command; the cases about a command without a usable connection ignore it
        // and use a captured one.
        std::function<void(SQLiteCommand&)> run;
        int code;
        const char* message;  // a part of the message
    };
    SQLiteConnection closed;
    SQLiteCommand unconnected;
    SQLiteCommand onClosed;
    onClosed.SetConnection(&closed);
    onClosed.SetCommandText("SELECT 1");

    LogCapture log(dir_);
    // The codes -1 and -2 come from the layer itself, the others are SQLite's own. Step and the
    // bind calls do not prepare a statement by themselves, so using them too early counts as
    // misuse.
    const std::vector<Case> cases = {
        {"prepare without connection", [&](SQLiteCommand&) { unconnected.Prepare(); }, -1, "Connection is not set"},
        {"execute without connection", [&](SQLiteCommand&) { unconnected.ExecuteNonQuery(true); }, -1,
         "Connection is not set"},
        {"ensure-prepared on closed connection", [&](SQLiteCommand&) { onClosed.EnsurePrepared(); }, -2,
         "Database is not opened"},
        {"execute on closed connection", [&](SQLiteCommand&) { onClosed.ExecuteNonQuery(true); }, -2,
         "Database is not opened"},
        {"syntax error",
         [](SQLiteCommand& c) {
             c.SetCommandText("SELEC 1");
             c.Prepare();
         },
         SQLITE_ERROR, "syntax error"},
        {"step never prepared",
         [](SQLiteCommand& c) {
             c.SetCommandText("SELECT 1");
             c.Step();
         },
         SQLITE_MISUSE, "Library used incorrectly"},
        {"bind before prepare",
         [](SQLiteCommand& c) {
             c.SetCommandText("SELECT ?");
             c.BindInt(1, 7);
         },
         SQLITE_MISUSE, "Library used incorrectly"},
        {"bind after the statement was finalized",
         [](SQLiteCommand& c) {
             // A value bound to a finalized statement must raise an error, otherwise it would
             // vanish unnoticed.
             c.SetCommandText("SELECT ?");
             c.Prepare();
             c.Finalize();
             c.BindText(1, "lost");
         },
         SQLITE_MISUSE, "Library used incorrectly"},
        {"execute on a query that yields a row",
         [](SQLiteCommand& c) {
             c.SetCommandText("SELECT 1");
             c.ExecuteNonQuery(true);
         },
         SQLITE_ROW, ""},
        {"constraint violation",
         [](SQLiteCommand& c) {
             // The first pass stores the row and only the second violates UNIQUE. That first row
             // stays and is the count of 1 the other thread reads after the loop.
             for (int i = 0; i < 2; ++i) {
                 c.SetCommandText("INSERT INTO t (v) VALUES ('same')");
                 c.ExecuteNonQuery(true);
             }
         },
         SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.v"},
        {"missing table",
         [](SQLiteCommand& c) {
             c.SetCommandText("DELETE FROM nowhere");
             c.ExecuteNonQuery(true);
         },
         SQLITE_ERROR, "no such table: nowhere"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        ASSERT_TRUE(cmd);
        try {
            tc.run(*cmd);
            ADD_FAILURE() << "no exception";
        } catch (const SQLiteException& e) {
            EXPECT_EQ(e.GetErrorCode(), tc.code);
            EXPECT_NE(e.GetErrorMsg().find(tc.message), std::string::npos) << e.GetErrorMsg();
            LogSQLiteException("CCacheManager::AddImage", e);
            EXPECT_TRUE(log.Has("CCacheManager::AddImage - Code: " + std::to_string(e.GetErrorCode()) +
                                ", Msg: " + e.GetErrorMsg()))
                << log.Text();
        }
    }
    // A failure released through the guard leaves the slot free for the next user.
    std::thread other([] { EXPECT_EQ(QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM t"), 1); });
    // Another thread is needed, since a thread may take a slot again that it already holds. A lock
    // left behind would show as a hang here and not as a failed comparison.
    other.join();

    // A query without a row is fine for ExecuteNonQuery.
    Exec(kCacheDatabaseSlot, "SELECT 1 WHERE 0");
}

TEST_F(SQLiteSlotsTest, BoundValuesRoundTripWithTheirFullLength)
{
    Exec(kCacheDatabaseSlot, "CREATE TABLE vals (i INTEGER, big INTEGER, d REAL, s TEXT, b BLOB, n TEXT)");
    // Two digests that agree up to a zero byte must stay different.
    const std::string digestA("\x01\x02\x00\xAA", 4);
    // The lengths are given because a string built from the bare literal would end at its zero
    // byte.
    const std::string digestB("\x01\x02\x00\xBB", 4);
    const std::string textWithZero("a\0b", 3);
    {
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        cmd->SetCommandText("INSERT INTO vals VALUES (?, ?, ?, ?, ?, ?)");
        EXPECT_THROW(cmd->BindText(6, "before prepare", -1), SQLiteException);  // stays NULL
        cmd->Prepare();
        // No pass binds parameter 6, and SQLite stores NULL for an unbound parameter.
        for (const std::string* digest : {&digestA, &digestB}) {
            cmd->BindInt(1, -7);
            cmd->BindInt64(2, 1LL << 40);
            cmd->BindDouble(3, 2.5);
            cmd->BindText(4, textWithZero);
            cmd->BindBlob(5, *digest);
            // Must leave the prepared statement alone: preparing it again would lose the five
            // bindings.
            cmd->EnsurePrepared();
            EXPECT_EQ(cmd->Step(), SQLiteCommand::kDone);
            EXPECT_EQ(cmd->GetChanges(), 1);
            // SQLite refuses to bind to a statement that has been stepped and not reset, so the
            // second pass depends on this call.
            cmd->Reset();
        }
        EXPECT_EQ(cmd->GetLastInsertRowId(), 2);
    }
    SQLiteSlotCommand cmd(kCacheDatabaseSlot);
    cmd->SetCommandText("SELECT i, big, d, s, b, n FROM vals WHERE b = ?");
    cmd->Prepare();
    // If the blob were cut at its zero byte, both rows would hold the same two bytes and both
    // would match; the final kDone shows that one row did.
    cmd->BindBlob(1, digestB);
    ASSERT_EQ(cmd->Step(), SQLiteCommand::kRow);
    EXPECT_EQ(cmd->GetInt(0), -7);
    EXPECT_EQ(cmd->GetInt64(1), 1LL << 40);
    EXPECT_DOUBLE_EQ(cmd->GetDouble(2), 2.5);
    EXPECT_EQ(cmd->GetString(3), textWithZero);
    EXPECT_EQ(cmd->GetBlob(4), digestB);
    EXPECT_EQ(cmd->GetText(5), nullptr);
    EXPECT_TRUE(cmd->IsNull(5));
    EXPECT_EQ(cmd->Step(), SQLiteCommand::kDone);
}

TEST_F(SQLiteSlotsTest, TransactionsCommitOrLeaveTheDatabaseAsBefore)
{
    Exec(kCacheDatabaseSlot, "INSERT INTO t (v) VALUES ('kept')");
    Exec(kCacheDatabaseSlot, "PRAGMA foreign_keys = ON");
    // Deferred means that a missing parent is noticed only by COMMIT, which the failing-commit
    // case needs.
    Exec(kCacheDatabaseSlot, "CREATE TABLE child (p INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");

    struct Case {
        const char* name;
        std::vector<std::string> statements;  // run after BEGIN; the last one or COMMIT fails
    };
    // Each case first inserts 'new', so a partial commit would raise the final row count above 1.
    // In the last case OR ROLLBACK makes SQLite end the transaction by itself, before the layer is
    // asked to.
    const std::vector<Case> cases = {
        {"failing statement", {"INSERT INTO t (v) VALUES ('new')", "INSERT INTO t (v) VALUES ('kept')"}},
        {"failing commit", {"INSERT INTO t (v) VALUES ('new')", "INSERT INTO child VALUES (999)"}},
        {"transaction ended by SQLite",
         {"INSERT INTO t (v) VALUES ('new')", "INSERT OR ROLLBACK INTO t (v) VALUES ('kept')"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        bool failed = false;
        try {
            cmd->BeginTransaction();
            for (const std::string& sql : tc.statements) {
                cmd->SetCommandText(sql);
                cmd->ExecuteNonQuery(true);
            }
            cmd->Commit();
        } catch (const SQLiteException& e) {
            failed = true;
            // The layer still counts the transaction as open after each of these failures, even
            // when SQLite has already ended it, so the caller can answer them all with Rollback.
            EXPECT_TRUE(cmd->IsInTransaction());
            EXPECT_NO_THROW(cmd->Rollback());
        }
        EXPECT_TRUE(failed);
        EXPECT_FALSE(cmd->IsInTransaction());
        EXPECT_NO_THROW(cmd->Rollback());  // nothing begun: nothing to do
    }
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM child"), 0);

    {  // the guard: rolled back on the way out unless committed
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        try {
            // Unwinding destroys the guard before the handler is entered, so the rollback is
            // already done when IsInTransaction is checked.
            SQLiteTransaction transaction(*cmd);
            cmd->SetCommandText("INSERT INTO t (v) VALUES ('lost')");
            cmd->ExecuteNonQuery(true);
            throw SQLiteException(0, "caller gives up");
        } catch (const SQLiteException&) {}
        EXPECT_FALSE(cmd->IsInTransaction());
        // Declared after cmd and so destroyed first, while the slot is still held.
        SQLiteTransaction transaction(*cmd);
        cmd->SetCommandText("INSERT INTO t (v) VALUES ('committed')");
        cmd->ExecuteNonQuery(true);
        transaction.Commit();
    }
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(SQLiteSlotsTest, SlotIsLockedFromGetToReleaseAndHandedOutIdle)
{
    SQLiteCommand* cmd = GetSQLiteCommand(kCacheDatabaseSlot);
    ASSERT_NE(cmd, nullptr);
    platform::CriticalSection* lock = SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetLock();
    // Only a second thread can tell whether the slot is locked, because the holder may take it
    // again. The result is read after join, so the two threads do not touch it at once.
    auto lockedElsewhere = [lock] {
        bool free = false;
        std::thread probe([&] {
            free = lock->TryEnter();
            if (free)
                lock->Leave();
        });
        probe.join();
        return !free;
    };
    EXPECT_TRUE(lockedElsewhere());
    // The other slot is independent.
    EXPECT_FALSE(GetSQLiteCommand(kUsersDatabaseSlot) == nullptr);
    ReleaseSQLiteCommand(kUsersDatabaseSlot);

    cmd->SetCommandText("SELECT v FROM t");
    // The slot is given back with a prepared statement and an open transaction: release has to
    // drop the first and keep the second.
    cmd->Prepare();
    cmd->BeginTransaction();
    ReleaseSQLiteCommand(kCacheDatabaseSlot);
    EXPECT_FALSE(lockedElsewhere());

    SQLiteCommand* again = GetSQLiteCommand(kCacheDatabaseSlot);
    EXPECT_EQ(again, cmd);
    EXPECT_FALSE(again->IsPrepared());
    EXPECT_TRUE(again->IsInTransaction());  // survives the release
    // Release does not end a transaction, so whoever takes the slot next would find it open.
    again->Rollback();
    ReleaseSQLiteCommand(kCacheDatabaseSlot);
}

TEST_F(SQLiteSlotsTest, NestedUseOnTheSameThreadKeepsTheCallersStatement)
{
    for (const char* v : {"a", "b", "c"})
        Exec(kCacheDatabaseSlot, std::string("INSERT INTO t (v) VALUES ('") + v + "')");
    Exec(kCacheDatabaseSlot, "CREATE TABLE seen (v TEXT)");
    // A helper that takes the slot itself, called while its caller steps a query.
    auto rowsUpTo = [](const std::string& v) {
        // The nested use needs a statement of its own: setting a text on the caller's command
        // would replace the query the caller is stepping through.
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        cmd->SetCommandText("SELECT COUNT(*) FROM t WHERE v <= ?");
        cmd->Prepare();
        cmd->BindText(1, v);
        EXPECT_EQ(cmd->Step(), SQLiteCommand::kRow);
        // One level deeper still.
        return cmd->GetInt64(0) * 10 + QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM t");
    };
    std::vector<std::string> outer;
    std::vector<std::int64_t> inner;
    SQLiteCommand* outermost = nullptr;
    {
        SQLiteSlotCommand cmd(kCacheDatabaseSlot);
        outermost = cmd.get();
        SQLiteTransaction transaction(*cmd);
        cmd->SetCommandText("SELECT v FROM t ORDER BY id");
        cmd->EnsurePrepared();
        while (cmd->Step() == SQLiteCommand::kRow) {
            outer.push_back(cmd->GetString(0));
            inner.push_back(rowsUpTo(outer.back()));
            // A nested write runs inside the caller's transaction, on the same connection.
            SQLiteSlotCommand write(kCacheDatabaseSlot);
            write->SetCommandText("INSERT INTO seen (v) VALUES (?)");
            write->Prepare();
            write->BindText(1, outer.back());
            write->ExecuteNonQuery(true);
        }
        transaction.Commit();
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"a", "b", "c"}));
    // For b, two rows are not greater and the table has three: 2 * 10 + 3 = 23.
    EXPECT_EQ(inner, (std::vector<std::int64_t>{13, 23, 33}));
    EXPECT_EQ(QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM seen"), 3);

    // The outermost use gets the slot's shared command again, and the slot is free.
    SQLiteCommand* again = GetSQLiteCommand(kCacheDatabaseSlot);
    EXPECT_EQ(again, outermost);
    EXPECT_EQ(again, SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetCommand());
    // Must come before the thread is started and joined: while this thread held the slot, the
    // other one would wait for ever.
    ReleaseSQLiteCommand(kCacheDatabaseSlot);
    std::thread other([] { EXPECT_EQ(QueryInt(kCacheDatabaseSlot, "SELECT COUNT(*) FROM seen"), 3); });
    other.join();
}

TEST(SQLiteProviderTest, FailedSynchronousSettingIsLoggedAndTheSlotStaysOpen)
{
    vqtest::TempDir dir;
    LogCapture log(dir);
    const std::string path = (dir / "not-a-database.dat").string();
    vqtest::WriteFile(path, std::string(4096, 'x'));
    SQLiteProvider slot;
    EXPECT_TRUE(slot.Init(path, false, true));
    EXPECT_NE(slot.GetCommand(), nullptr);
    EXPECT_TRUE(log.Has("SQLiteProvider::Init - PRAGMA synchronous - Code: 26, Msg: file is not a database"))
        << log.Text();
}

TEST_F(SQLiteSlotsTest, EightThreadsInsertingInTransactionsKeepEveryRow)
{
    constexpr int kThreads = 8;
    constexpr int kBatches = 20;
    constexpr int kRowsPerBatch = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int b = 0; b < kBatches; ++b) {
                // The guard holds the slot for the whole batch, so a transaction on the shared
                // connection contains the rows of one thread only. Being outside the try block, it
                // outlives the transaction.
                SQLiteSlotCommand cmd(kCacheDatabaseSlot);
                ASSERT_TRUE(cmd);
                try {
                    SQLiteTransaction transaction(*cmd);
                    cmd->SetCommandText("INSERT INTO t (v) VALUES (?)");
                    cmd->Prepare();
                    for (int r = 0; r < kRowsPerBatch; ++r) {
                        // Unique across threads: thread 3, batch 2, row 4 gives 3:54.
                        const std::string v = std::to_string(t) + ":" + std::to_string(b * kRowsPerBatch + r);
                        cmd->BindText(1, v);
                        // Leaves the lambda, not the test; the transaction guard then rolls the
                        // batch back, and the count below shows the missing rows.
                        ASSERT_EQ(cmd->Step(), SQLiteCommand::kDone);
                        cmd->Reset();
                    }
                    transaction.Commit();
                } catch (const SQLiteException& e) {
                    // An exception that left the thread function would terminate the program.
                    ADD_FAILURE() << e.GetErrorCode() << " " << e.GetErrorMsg();
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    std::set<std::string> seen;
    SQLiteSlotCommand cmd(kCacheDatabaseSlot);
    cmd->SetCommandText("SELECT v FROM t");
    cmd->EnsurePrepared();
    while (cmd->Step() == SQLiteCommand::kRow)
        seen.insert(cmd->GetString(0));
    // 8 * 20 * 25 = 4000 distinct values. With the size right, finding each expected value also
    // rules out foreign rows.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kBatches * kRowsPerBatch));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kBatches * kRowsPerBatch; ++i)
            ASSERT_TRUE(seen.count(std::to_string(t) + ":" + std::to_string(i))) << t << ":" << i;
}

TEST_F(SQLiteSlotsTest, RefusedCloseAtExitIsContained)
{
    LogCapture log(dir_);
    // A statement the layer does not know about keeps SQLite from closing the database.
    sqlite3* db = SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetConnection()->GetHandle();
    // Prepared directly on the handle, so no command of the layer can finalize it, and SQLite
    // answers the close with SQLITE_BUSY, code 5.
    sqlite3_stmt* stray = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT 1", -1, &stray, nullptr), SQLITE_OK);

    EXPECT_NO_THROW(SQLiteProvider::DestroyAll());
    EXPECT_TRUE(log.Has("SQLiteProvider::DestroyAll - Code: 5, Msg: unable to close due to unfinalized statements "
                        "or unfinished backups"))
        << log.Text();
    EXPECT_EQ(SQLiteProvider::GetInstance(kCacheDatabaseSlot), nullptr);
    EXPECT_EQ(GetSQLiteCommand(kCacheDatabaseSlot), nullptr);
    // The handle was handed to a deferred close: finalizing the last statement frees it.
    EXPECT_EQ(sqlite3_finalize(stray), SQLITE_OK);
}

}  // namespace
