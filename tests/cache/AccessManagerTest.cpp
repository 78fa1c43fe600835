// The users database: saving and checking accounts, expiry with an injected clock, digests
// kept whole (and legacy rows cut at a zero byte), the move out of an older cache database
// and the upgrade of an older table.

#include "cache/AccessManager.h"

#include "config/DataFromINI.h"
#include "foundation/MD5.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/common/LogCapture.h"

#include <filesystem>

namespace vqtest {
namespace {

// 5 January 2026, 10:00 local time: no change of summer time within the next 31 days.
std::time_t SavedAt()
{
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 give January 2026. A tm_isdst of -1
    // makes mktime work out summer time itself for the local zone.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A password whose digest has its first zero byte at index `zeroAt`, and whose bytes before
// it equal `prefix` (when given).
std::string PasswordWithZeroAt(std::size_t zeroAt, const std::string& prefix = {}, const std::string& not_ = {})
{
    // The search has no upper bound and ends only when a candidate fits. It counts up from "pw0",
    // so the same arguments always give the same password.
    for (int n = 0;; ++n) {
        const std::string password = "pw" + std::to_string(n);
        const std::string digest = CUtilities::Md5OfString(password);
        // A digest without a zero byte makes find return npos, which equals none of the small
        // indexes asked for here, so it is passed over. `not_` keeps the search from returning the
        // very password whose digest supplied the prefix.
        if (password != not_ && digest.find('\0') == zeroAt &&
            (prefix.empty() || digest.compare(0, zeroAt, prefix) == 0))
            return password;
    }
}

// Gives each test its own settings, database paths and clock. Init is left to the tests, so that
// they can first put older tables in place for it to find.
class AccessManagerTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        SQLiteProvider::DestroyAll();
        // Both database paths are derived from these settings, so they have to be filled in before
        // the two getters below are called.
        settings_.Drive = dir_.str();
        settings_.RootDirectory = "spool";
        settings_.Database = "cache.dat";
        gDataFromINI = &settings_;
        dbPath_ = settings_.GetDatabaseFullFileName();
        usersPath_ = settings_.GetUsersDatabaseFullFileName();
        // SQLite creates a missing database file but not a missing folder, so the folder must
        // exist before the databases are opened.
        std::filesystem::create_directories(std::filesystem::path(dbPath_).parent_path());
        OpenDatabases();
        now_ = SavedAt();
        // The clock reads now_ at each call, so a test moves time just by assigning to now_.
        access_.SetClock([this] { return now_; });
    }
    void TearDown() override
    {
        CacheDatabaseTest::TearDown();
        // The global points at a member of this fixture and would dangle once the fixture is
        // destroyed.
        gDataFromINI = nullptr;
    }

    // Reads the users database by its file path and not through access_, so stored values are
    // checked independently of the class under test. Columns come back separated by "|" and each
    // row ends with a newline.
    std::string Users(const std::string& sql) const { return Sqlite3(sql, usersPath_); }

    CDataFromINI settings_;
    AccessManager access_;
    std::time_t now_ = 0;
};

TEST_F(AccessManagerTest, AccountsAreSavedCheckedListedAndReadBack)
{
    ASSERT_TRUE(access_.Init());
    EXPECT_EQ(access_.GetDatabaseFileName(), usersPath_);
    ASSERT_TRUE(access_.SavePassword("srv", "Alice", "s3cret", 3));
    ASSERT_TRUE(access_.SavePassword("other", "bob", "pw", 1));

    struct Case {
        const char* server;
        const char* user;
        const char* password;
        int result;
    };
    // The results seen here are 1 for a match, 2 for no such account and 3 for a wrong password.
    // The user name is matched without regard to case, while the server name and the password are
    // case-sensitive: "aLICE" gives 1 but "SRV" gives 2.
    for (const Case c :
         {Case{"srv", "Alice", "s3cret", 1}, Case{"srv", "aLICE", "s3cret", 1}, Case{"srv", "Alice", "S3cret", 3},
          Case{"srv", "Alice", "", 3}, Case{"srv", "bob", "pw", 2}, Case{"SRV", "Alice", "s3cret", 2}})
        EXPECT_EQ(access_.CheckPassword(c.server, c.user, c.password, true), c.result) << c.server << " " << c.user;

    EXPECT_EQ(access_.GetAccessLevel("srv", "ALICE"), 3);
    EXPECT_EQ(access_.GetAccessLevel("srv", "nobody"), -1);
    EXPECT_EQ(access_.GetDecryptedPassword("srv", "Alice"), "s3cret");
    // Unlike CheckPassword and GetAccessLevel, this lookup needs the exact case of the user name;
    // a miss gives an empty string.
    EXPECT_EQ(access_.GetDecryptedPassword("srv", "alice"), "");
    const auto users = access_.GetUserList("srv");
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(*users, std::vector<std::string>{"Alice"});
    // A server without accounts yields a null pointer and not an empty list, so callers must test
    // it before use.
    EXPECT_EQ(access_.GetUserList("none"), nullptr);

    // Another case of the name is another row for saving.
    ASSERT_TRUE(access_.SavePassword("srv", "alice", "other", 2));
    EXPECT_EQ(access_.GetUserList("srv")->size(), 2u);

    // Only the digest and the enciphered form are stored.
    EXPECT_EQ(Users("SELECT typeof(PasswordMD5), length(PasswordMD5), hex(PasswordMD5), PasswordExpirationTime, "
                    "AccessLevel, PasswordBF = '" +
                    CUtilities::EncryptString("s3cret") +
                    "' FROM ACCESS WHERE "
                    "UserName = 'Alice'"),
              "blob|16|" + ToUpper(Hex(CUtilities::Md5OfString("s3cret"))) + "|2026-01-05 10:00:00|3|1\n");
    // LIKE ignores the case of ASCII letters, so this would also find the password stored in
    // another case.
    EXPECT_EQ(Users("SELECT count(*) FROM ACCESS WHERE PasswordBF LIKE '%s3cret%'"), "0\n");
}

TEST_F(AccessManagerTest, SavingAgainKeepsTheSavedTimeUnlessThePasswordChanged)
{
    ASSERT_TRUE(access_.Init());
    ASSERT_TRUE(access_.SavePassword("srv", "alice", "one", 3));
    now_ += 86400;
    ASSERT_TRUE(access_.SavePassword("srv", "alice", "one", 5));
    // With an unchanged password the second save alters neither value: the time stays at the first
    // day and the level stays 3 although 5 was passed.
    EXPECT_EQ(Users("SELECT PasswordExpirationTime, AccessLevel FROM ACCESS"), "2026-01-05 10:00:00|3\n");
    ASSERT_TRUE(access_.SavePassword("srv", "alice", "two", 5));
    // A changed password takes the time of the new save, one day later, but the access level of an
    // existing row still stays as it was.
    EXPECT_EQ(Users("SELECT PasswordExpirationTime, AccessLevel FROM ACCESS"), "2026-01-06 10:00:00|3\n");
    EXPECT_EQ(access_.CheckPassword("srv", "alice", "two", false), 1);
    EXPECT_EQ(access_.CheckPassword("srv", "alice", "one", false), 3);
    EXPECT_EQ(access_.GetDecryptedPassword("srv", "alice"), "two");
}

TEST_F(AccessManagerTest, PasswordsExpireAfterTheConfiguredWholeDays)
{
    ASSERT_TRUE(access_.Init());
    ASSERT_TRUE(access_.SavePassword("srv", "alice", "pw", 1));
    const std::time_t saved = now_;
    struct Case {
        std::time_t after;
        bool check;
        int result;
    };
    // Age counts in whole days and must exceed the limit, which acts as 30 here: 31 * 86400 - 1
    // seconds is still 30 whole days and passes, one second more makes 31 and gives 4. A saved
    // time in the future is not expired, and with the check switched off age plays no part.
    const Case cases[] = {
        {0, true, 1},          {-86400 * 5, true, 1},  {30 * 86400, true, 1},  {31 * 86400 - 1, true, 1},
        {31 * 86400, true, 4}, {31 * 86400, false, 1}, {400 * 86400, false, 1}};
    for (const Case& c : cases) {
        now_ = saved + c.after;
        EXPECT_EQ(access_.CheckPassword("srv", "alice", "pw", c.check), c.result) << c.after << " " << c.check;
    }
    // The limit is read from the settings at the time of the check, so 35 days pass under a limit
    // of 40 without another Init.
    settings_.PasswordExpirationTime = 40;
    now_ = saved + 35 * 86400;
    EXPECT_EQ(access_.CheckPassword("srv", "alice", "pw", true), 1);

    // A saved time that does not read exactly as "%Y-%m-%d %H:%M:%S" counts as expired.
    now_ = saved;
    // The list covers missing parts, a date that does not exist, surrounding blanks, an unpadded
    // month and the "T" separator. Each must be refused, not read leniently.
    for (const char* text : {"", "2026-01-05", "yesterday", "2026-02-30 10:00:00", " 2026-01-05 10:00:00",
                             "2026-01-05 10:00:00 ", "2026-1-5 10:00:00", "2026-01-05T10:00:00"}) {
        Exec(StrFormat("UPDATE ACCESS SET PasswordExpirationTime = '%s'", text), kUsersDatabaseSlot);
        EXPECT_EQ(access_.CheckPassword("srv", "alice", "pw", true), 4) << '"' << text << '"';
        EXPECT_EQ(access_.CheckPassword("srv", "alice", "pw", false), 1) << '"' << text << '"';
    }
    // NULL is a case of its own beside the empty text above, and it counts as expired too.
    Exec("UPDATE ACCESS SET PasswordExpirationTime = NULL", kUsersDatabaseSlot);
    EXPECT_EQ(access_.CheckPassword("srv", "alice", "pw", true), 4);
}

TEST_F(AccessManagerTest, DigestsAreComparedWholeAndLegacyRowsBecomeBlobs)
{
    ASSERT_TRUE(access_.Init());
    // With the zero byte at index 1, just one byte of the digest survives when it is handled as a
    // C string.
    const std::string own = PasswordWithZeroAt(1);
    const std::string digest = CUtilities::Md5OfString(own);
    // Another password whose digest agrees with it up to the zero byte.
    const std::string twin = PasswordWithZeroAt(1, digest.substr(0, 1), own);
    ASSERT_NE(CUtilities::Md5OfString(twin), digest);

    // A row of an older program: the digest as a text cut at its zero byte.
    {
        SQLiteSlotCommand command(kUsersDatabaseSlot);
        command->SetCommandText("insert into ACCESS(ServerName, UserName, PasswordMD5, PasswordExpirationTime, "
                                "AccessLevel) values ('srv', 'legacy', ?, '2026-01-01 08:00:00', 2)");
        command->Prepare();
        // The length of 1 stores only the byte before the zero, as text and not as a blob.
        command->BindText(1, digest.c_str(), 1);
        command->ExecuteNonQuery(true);
    }
    EXPECT_EQ(access_.CheckPassword("srv", "legacy", own, false), 1);
    EXPECT_EQ(access_.CheckPassword("srv", "legacy", "pw-other", false), 3);
    // Checking a password leaves the legacy row as it is; only saving converts it.
    EXPECT_EQ(Users("SELECT typeof(PasswordMD5) FROM ACCESS"), "text\n");

    // The next on-line log-in saves the password: the row becomes a whole digest, its time stays.
    ASSERT_TRUE(access_.SavePassword("srv", "legacy", own, 2));
    // The cut digest counts as the same password, so the old time is kept. Had it been taken for a
    // change, the clock's 2026-01-05 would stand here.
    EXPECT_EQ(Users("SELECT typeof(PasswordMD5), hex(PasswordMD5), PasswordExpirationTime FROM ACCESS"),
              "blob|" + ToUpper(Hex(digest)) + "|2026-01-01 08:00:00\n");
    EXPECT_EQ(access_.CheckPassword("srv", "legacy", own, false), 1);
    // The twin shares the one byte that the cut text held, so only a comparison of all 16 bytes
    // can tell the two apart.
    EXPECT_EQ(access_.CheckPassword("srv", "legacy", twin, false), 3);

    ASSERT_TRUE(access_.SavePassword("srv", "fresh", own, 2));
    EXPECT_EQ(access_.CheckPassword("srv", "fresh", twin, false), 3);
    EXPECT_EQ(access_.CheckPassword("srv", "fresh", own, false), 1);

    // A legacy value that is empty (a digest beginning with a zero byte) matches nothing.
    Exec("UPDATE ACCESS SET PasswordMD5 = '' WHERE UserName = 'fresh'", kUsersDatabaseSlot);
    // This password's digest cut at its zero byte is empty as well, so a plain comparison of the
    // cut forms would accept it.
    EXPECT_EQ(access_.CheckPassword("srv", "fresh", PasswordWithZeroAt(0), false), 3);
}

TEST_F(AccessManagerTest, AnOldCacheDatabasesAccountsMoveIntoTheUsersDatabase)
{
    // The old table has to exist before Init, which is the step that moves it. It has no
    // PasswordBF column, so the moved row ends up with NULL there.
    Exec("create table ACCESS(ID INTEGER primary key autoincrement, ServerName TEXT, UserName TEXT, "
         "PasswordMD5 TEXT, PasswordExpirationTime TEXT, AccessLevel INT)");
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        command->SetCommandText("insert into ACCESS(ServerName, UserName, PasswordMD5, PasswordExpirationTime, "
                                "AccessLevel) values ('srv', 'old', ?, '2026-01-04 09:00:00', 4)");
        command->Prepare();
        const std::string digest = CUtilities::Md5OfString("moved");
        command->BindText(1, digest.c_str(), -1);
        command->ExecuteNonQuery(true);
    }
    ASSERT_TRUE(access_.Init());
    EXPECT_EQ(QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'ACCESS'"), 0);
    EXPECT_EQ(Users("SELECT ServerName, UserName, AccessLevel, typeof(AccessLevel), typeof(PasswordBF) FROM ACCESS"),
              "srv|old|4|integer|null\n");
    // The row was saved 25 hours before the injected time, which is one whole day, so it passes
    // even with the expiry check on.
    EXPECT_EQ(access_.CheckPassword("srv", "old", "moved", true), 1);
    EXPECT_EQ(access_.GetAccessLevel("srv", "old"), 4);

    // A second start finds the table and moves nothing again.
    ASSERT_TRUE(access_.Init());
    EXPECT_EQ(Users("SELECT count(*) FROM ACCESS"), "1\n");
}

TEST_F(AccessManagerTest, AnOlderTableGetsItsMissingColumnAndKeepsItsRows)
{
    // This time the table already lies in the users database, so Init has to add the missing
    // column to it in place.
    Exec("create table ACCESS(ID INTEGER primary key autoincrement, ServerName TEXT, UserName TEXT, "
         "PasswordMD5 TEXT, PasswordExpirationTime TEXT, AccessLevel INT)",
         kUsersDatabaseSlot);
    {
        SQLiteSlotCommand command(kUsersDatabaseSlot);
        command->SetCommandText("insert into ACCESS(ServerName, UserName, PasswordMD5, PasswordExpirationTime, "
                                "AccessLevel) values ('srv', 'kept', ?, '2026-01-04 09:00:00', 1)");
        command->Prepare();
        command->BindBlob(1, CUtilities::Md5OfString("kept"));
        command->ExecuteNonQuery(true);
    }
    ASSERT_TRUE(access_.Init());
    EXPECT_EQ(Users("SELECT name, type FROM pragma_table_info('ACCESS') WHERE name = 'PasswordBF'"),
              "PasswordBF|TEXT\n");
    EXPECT_EQ(access_.CheckPassword("srv", "kept", "kept", true), 1);
    // The added column is empty for old rows, and the password cannot be recovered from its
    // digest.
    EXPECT_EQ(access_.GetDecryptedPassword("srv", "kept"), "");
    // Saving the same password again still fills in the missing enciphered form, and does so in
    // the existing row.
    ASSERT_TRUE(access_.SavePassword("srv", "kept", "kept", 1));
    EXPECT_EQ(access_.GetDecryptedPassword("srv", "kept"), "kept");
    EXPECT_EQ(Users("SELECT count(*) FROM ACCESS"), "1\n");
}

TEST_F(AccessManagerTest, AFreshInstallationLogsTheMoveAndStartsEmpty)
{
    // The capture has to be in place before Init, since the message expected below is logged
    // during it.
    LogCapture log(dir_);
    ASSERT_TRUE(access_.Init());
    // Neither database has the table yet, so the move finds nothing to read. The error is logged,
    // but Init still succeeds and creates an empty table.
    EXPECT_TRUE(log.Has("AccessManager::MoveAccessTable - Error: code: 1, msg: no such table: ACCESS")) << log.Text();
    EXPECT_EQ(Users("SELECT sql FROM sqlite_master WHERE name = 'ACCESS'"),
              "CREATE TABLE ACCESS(ID INTEGER primary key autoincrement, ServerName TEXT, UserName TEXT, "
              "PasswordMD5 TEXT, PasswordExpirationTime TEXT, AccessLevel INT, PasswordBF TEXT)\n");
    EXPECT_EQ(access_.CheckPassword("srv", "anyone", "pw", false), 2);
    // No password reaches the log.
    ASSERT_TRUE(access_.SavePassword("srv", "anyone", "TopSecretPw", 1));
    EXPECT_EQ(access_.CheckPassword("srv", "anyone", "TopSecretPw", false), 1);
    EXPECT_EQ(log.Text().find("TopSecretPw"), std::string::npos);
    // The enciphered form must stay out of the log too, because it can be turned back into the
    // password.
    EXPECT_EQ(log.Text().find(CUtilities::EncryptString("TopSecretPw")), std::string::npos);
}

TEST_F(AccessManagerTest, RowsUnderTheOldFormOfAUserNameAreRenamed)
{
    ASSERT_TRUE(access_.Init());
    ASSERT_TRUE(access_.SavePassword("srv", "dom_user", "pw", 1));
    // The check for "dom:user" finds the row stored as "dom_user" and renames it as a side effect,
    // which the next query shows.
    EXPECT_EQ(access_.CheckPassword("srv", "dom:user", "pw", false), 1);
    EXPECT_EQ(Users("SELECT UserName FROM ACCESS"), "dom:user\n");
    ASSERT_TRUE(access_.SavePassword("srv", "dom:user", "pw2", 1));
    // Saving under the new form updates the renamed row; a second row would show up here as a
    // second line.
    EXPECT_EQ(Users("SELECT UserName FROM ACCESS"), "dom:user\n");
}

}  // namespace
}  // namespace vqtest
