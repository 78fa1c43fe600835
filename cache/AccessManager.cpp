/*
 * Keeps the accounts of each server in the ACCESS table of the users database: password digest,
 * time of saving, access level and an enciphered copy of the password. Initialization comes first,
 * as it creates or completes the table the other operations query and takes over accounts still
 * held in the cache database. Operations on one account first rename rows stored under the older
 * form of the user name, then run their SQL through a shared wrapper that borrows the database
 * command, logs failures and rolls back. Saving a password takes two steps, digest and time first,
 * then the enciphered copy, each with its own turn at the command.
 */
#include "cache/AccessManager.h"

#include "config/DataFromINI.h"
#include "foundation/CredentialCipher.h"
#include "foundation/Log.h"
#include "foundation/MD5.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

constexpr const char* kCreateAccessTable =
    "create table ACCESS(ID INTEGER primary key autoincrement, ServerName TEXT, UserName TEXT, PasswordMD5 TEXT, "
    "PasswordExpirationTime TEXT, AccessLevel INT, PasswordBF TEXT)";

// The columns a row of an older table may lack, with their declared types.
const std::pair<const char*, const char*> kAccessColumns[] = {
    {"ServerName", "TEXT"}, {"UserName", "TEXT"},  {"PasswordMD5", "TEXT"}, {"PasswordExpirationTime", "TEXT"},
    {"AccessLevel", "INT"}, {"PasswordBF", "TEXT"}};

// Writes the 19 characters that ParseSavedTime reads back. The two must change together, or saved
// times become unreadable and CheckPassword reports those passwords as expired.
constexpr const char* kSavedTimeFormat = "%Y-%m-%d %H:%M:%S";
constexpr int kAccessSecondsPerDay = 86400;

void LogError(const char* where, const SQLiteException& e)
{
    VQ_LOG(LOG_ERROR, "%s - Error: code: %d, msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str());
}

// Runs inside exception handlers, so an error of the rollback itself is logged here and does not
// replace the failure being handled.
void RollbackQuietly(SQLiteCommand& command, const char* where)
{
    try {
        command.Rollback();
    } catch (const SQLiteException& e) {
        LogError(where, e);
    }
    // Reached whether or not the rollback worked, so the failed statement does not stay prepared
    // on the command.
    command.Finalize();
}

// The digest as a zero-terminated text held it: the bytes before the first zero byte.
std::string CutAtZero(const std::string& bytes)
{
    // Without a zero byte find gives npos and the whole text is returned; with one in front the
    // result is empty.
    return bytes.substr(0, bytes.find('\0'));
}

// Whether the stored PasswordMD5 (with its SQLite type) is the digest of the password. A
// BLOB is compared with all 16 bytes; a legacy TEXT with the digest cut at its first zero
// byte, and an empty legacy value matches nothing.
bool DigestMatches(const std::string& stored, const std::string& type, const std::string& digest)
{
    // The type is the answer of SQLite's typeof(), which is in lower case.
    if (type == "blob")
        return stored == digest;
    // A NULL or numeric value is no digest and matches no password.
    if (type != "text")
        return false;
    // Both sides are cut alike: a digest with its first zero byte at index 5 was kept as five
    // bytes and is compared by those five. One that starts with a zero byte left an empty text, so
    // that account is refused until its password is saved again as a BLOB.
    const std::string legacy = CutAtZero(stored);
    return !legacy.empty() && legacy == CutAtZero(digest);
}

// The text must hold at least first + count characters, as there is no bounds check here;
// ParseSavedTime tests the length beforehand.
bool IsDigits(const std::string& text, std::size_t first, std::size_t count)
{
    for (std::size_t i = first; i < first + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// Reads "YYYY-MM-DD HH:MM:SS" exactly, as a valid local date and time.
bool ParseSavedTime(const std::string& text, std::time_t& time)
{
    // The length test stands first because the evaluation stops there for a short text, which
    // keeps the indexes up to 18 in range. Requiring digits also rules out signs and blanks inside
    // the numbers.
    if (text.size() != 19 || !IsDigits(text, 0, 4) || text[4] != '-' || !IsDigits(text, 5, 2) || text[7] != '-' ||
        !IsDigits(text, 8, 2) || text[10] != ' ' || !IsDigits(text, 11, 2) || text[13] != ':' ||
        !IsDigits(text, 14, 2) || text[16] != ':' || !IsDigits(text, 17, 2))
        return false;
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0: year 2000 becomes 100 and month
    // 12 becomes 11.
    tm.tm_year = ParseInt(text.substr(0, 4)) - 1900;
    tm.tm_mon = ParseInt(text.substr(5, 2)) - 1;
    tm.tm_mday = ParseInt(text.substr(8, 2));
    tm.tm_hour = ParseInt(text.substr(11, 2));
    tm.tm_min = ParseInt(text.substr(14, 2));
    tm.tm_sec = ParseInt(text.substr(17, 2));
    // A negative value lets mktime work out whether summer time applied, as the text holds local
    // time without saying so. A fixed 0 would shift summer times.
    tm.tm_isdst = -1;
    // Day 32 or month 00 (here -1) still passes; mktime turns them into another date and the
    // comparison after it refuses them.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return false;
    // mktime rewrites the structure in place, so the date as read is kept for that comparison.
    const int year = tm.tm_year;
    const int month = tm.tm_mon;
    const int day = tm.tm_mday;
    time = std::mktime(&tm);
    // mktime moves 30 February to March: such a date was not valid.
    return time != static_cast<std::time_t>(-1) && tm.tm_year == year && tm.tm_mon == month && tm.tm_mday == day;
}

// Read at each check, so a changed setting applies to the next one; without a loaded configuration
// the limit is 30 days.
int ExpirationDays()
{
    return gDataFromINI != nullptr ? gDataFromINI->PasswordExpirationTime.load() : 30;
}

// The calling pattern of the account operations: the users database's command, taken and
// given back; a missing command and a database failure are logged and give `failure`, and a
// transaction the body began is rolled back.
template <typename Result, typename Body>
Result RunOnUsersCommand(const char* where, Result failure, Body&& body)
{
    // Held until the function returns, so the body runs with the command taken. Methods that need
    // a second operation on the users database start it before or after this call, not from inside
    // the body.
    SQLiteSlotCommand command(kUsersDatabaseSlot);
    if (!command) {
        VQ_LOG(LOG_ERROR, "%s - Unable to get SQLiteCommand instance", where);
        return failure;
    }
    try {
        // Only SQLiteException is handled; any other exception of the body passes to the caller
        // without a rollback.
        return std::forward<Body>(body)(*command);
    } catch (const SQLiteException& e) {
        LogError(where, e);
        // Also runs for bodies that only read and began no transaction; an error raised by that is
        // logged and goes no further.
        RollbackQuietly(*command, where);
        return failure;
    }
}

// Runs "update ACCESS set ... where ID = ?" (or any statement) with the texts and blobs bound
// in order, in its own transaction.
void UpdateRow(SQLiteCommand& command, const char* sql, const std::string& first, bool firstIsBlob,
               const std::string* second, std::int64_t id)
{
    // No transaction may be open yet, as SQLite does not nest them. If a step below throws, the
    // transaction stays open until RunOnUsersCommand rolls it back.
    command.BeginTransaction();
    command.SetCommandText(sql);
    command.Prepare();
    int n = 1;
    // A digest has to be bound as a BLOB: SQLite keeps a BLOB unchanged even in a TEXT column, and
    // DigestMatches relies on typeof() to choose between the full and the cut comparison.
    if (firstIsBlob)
        command.BindBlob(n++, first);
    else
        command.BindText(n++, first);
    if (second != nullptr)
        command.BindText(n++, *second);
    // The id takes the number after the last value: 3 when a second text is given, 2 when not. The
    // statement must list its question marks in that order.
    command.BindInt64(n, id);
    command.ExecuteNonQuery(true);
    command.Commit();
}

// Binds server and user name to parameters 1 and 2.
void BindAccount(SQLiteCommand& command, const std::string& serverName, const std::string& userName)
{
    command.BindText(1, serverName);
    command.BindText(2, userName);
}

}  // namespace

// Saving and the expiry check both take the time from here, so a clock that was set governs both.
std::time_t AccessManager::Now() const
{
    return m_clock ? m_clock() : std::time(nullptr);
}

std::string AccessManager::FormatNow() const
{
    const std::time_t now = Now();
    std::tm local{};
    // Fills the caller's structure, unlike localtime with its shared buffer. The text is local
    // time, which ParseSavedTime assumes when it converts back.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), kSavedTimeFormat, &local);
    return text;
}

bool AccessManager::Init()
{
    VQ_LOG(LOG_TRACE, "Enter into AccessManager::Init()");
    m_strDatabaseFileName = gDataFromINI != nullptr ? gDataFromINI->GetUsersDatabaseFullFileName() : std::string();
    // The file is tested first, and the table is looked for only when the file is there.
    if (!IsDatabaseExisting() || !IsTablesExisting()) {
        if (!CreateDatabase()) {
            VQ_LOG(LOG_ERROR, "AccessManager::Init() - Initialization failed.");
            return false;
        }
        // Accounts are taken over only into a table created just now, so a users table already in
        // use gets no second copy. A failure here or in AddMissingColumns is logged, but Init
        // still returns true.
        MoveAccessTable();
    } else {
        AddMissingColumns();
    }
    VQ_LOG(LOG_TRACE, "Exit from AccessManager::Init()");
    return true;
}

bool AccessManager::IsDatabaseExisting() const
{
    // An empty name, which Init sets when there is no configuration, counts as a missing database.
    struct stat st {};
    return !m_strDatabaseFileName.empty() && ::stat(m_strDatabaseFileName.c_str(), &st) == 0;
}

bool AccessManager::IsTablesExisting()
{
    // Asked of the schema itself: a probe that merely fails must never lead to a new table
    // in place of the saved accounts.
    return RunOnUsersCommand("AccessManager::IsTablesExisting", false, [](SQLiteCommand& command) {
        // The schema keeps the name as it was typed at creation, hence lower(). A missing command
        // or a failed query gives false just as an absent table does, so Init then goes on to
        // CreateDatabase.
        command.SetCommandText("select count(*) from sqlite_master where type = 'table' and lower(name) = 'access'");
        command.Prepare();
        return command.Step() == SQLiteCommand::kRow && command.GetInt(0) > 0;
    });
}

bool AccessManager::CreateDatabase()
{
    if (m_strDatabaseFileName.empty() || !CUtilities::CreateDirectories(m_strDatabaseFileName.c_str())) {
        VQ_LOG(LOG_ERROR, "AccessManager::CreateDatabase - Unable to create file in specified folder: %s",
               m_strDatabaseFileName.c_str());
        return false;
    }
    return RunOnUsersCommand("AccessManager::CreateDatabase", false, [](SQLiteCommand& command) {
        // Deliberately strict, with no "if not exists": should the table be there after all
        // because the probe failed, SQLite refuses the statement, Init reports failure and the
        // saved accounts remain.
        command.SetCommandText(kCreateAccessTable);
        command.ExecuteNonQuery(true);
        return true;
    });
}

void AccessManager::AddMissingColumns()
{
    RunOnUsersCommand("AccessManager::AddMissingColumns", false, [](SQLiteCommand& command) {
        std::vector<std::string> present;
        // Each result row describes one column, with its name at index 1.
        command.SetCommandText("PRAGMA table_info(ACCESS)");
        command.Prepare();
        while (command.Step() == SQLiteCommand::kRow)
            present.push_back(command.GetString(1));
        command.Finalize();
        for (const auto& [name, type] : kAccessColumns) {
            bool found = false;
            // SQLite treats column names without regard to case; an exact comparison could try to
            // add a column that is already there.
            for (const std::string& column : present)
                found = found || EqualsNoCase(column, name);
            if (found)
                continue;
            // Names and types cannot be bound as parameters, so they are formatted in from the
            // constant table. No transaction surrounds the loop: columns added before a failure
            // stay, and the next Init adds the rest. Existing rows hold NULL in a new column.
            command.SetCommandText(StrFormat("alter table ACCESS add column %s %s", name, type));
            command.ExecuteNonQuery(true);
            VQ_LOG(LOG_INFORMATION, "AccessManager::Init - column %s added to the users table", name);
        }
        return true;
    });
}

void AccessManager::MoveAccessTable()
{
    // Both commands are held to the end, since rows are read through one database and written
    // through the other.
    SQLiteSlotCommand users(kUsersDatabaseSlot);
    if (!users) {
        VQ_LOG(LOG_ERROR, "AccessManager::MoveAccessTable - Unable to get SQLiteCommand instance for users table");
        return;
    }
    SQLiteSlotCommand cache(kCacheDatabaseSlot);
    if (!cache) {
        VQ_LOG(LOG_ERROR, "AccessManager::MoveAccessTable - Unable to get SQLiteCommand instance for cache table");
        return;
    }
    // Must equal the number of entries in kAccessColumns and of question marks in the insert. The
    // loops below depend on that order: index 2 is PasswordMD5 and index 4 is AccessLevel.
    constexpr int kColumns = 6;
    // Values are carried as text, so NULL and the BLOB type of the digest are noted beside them
    // and restored on insertion.
    struct Row {
        std::string values[kColumns];
        bool isNull[kColumns] = {};
        bool digestIsBlob = false;
    };
    try {
        // An older table may lack later columns: those move as NULL. Without any column the
        // select below fails as the table is missing (the usual case of a new installation).
        std::vector<std::string> present;
        cache->SetCommandText("PRAGMA table_info(ACCESS)");
        cache->Prepare();
        while (cache->Step() == SQLiteCommand::kRow)
            present.push_back(cache->GetString(1));
        cache->Finalize();
        std::string select = "select ";
        for (int i = 0; i < kColumns; ++i) {
            bool found = present.empty();
            for (const std::string& column : present)
                found = found || EqualsNoCase(column, kAccessColumns[i].first);
            select += i > 0 ? ", " : "";
            // A table without the last two columns gives "select ServerName, UserName,
            // PasswordMD5, PasswordExpirationTime, NULL, NULL, typeof(PasswordMD5) from ACCESS",
            // so the result positions stay the same for every table.
            select += found ? kAccessColumns[i].first : "NULL";
        }
        select += ", typeof(PasswordMD5) from ACCESS";

        std::vector<Row> rows;
        cache->SetCommandText(select);
        cache->Prepare();
        while (cache->Step() == SQLiteCommand::kRow) {
            Row row;
            for (int i = 0; i < kColumns; ++i) {
                row.isNull[i] = cache->IsNull(i);
                row.values[i] = cache->GetString(i);
            }
            // The six values have indexes 0 to 5, so index 6 is the typeof() column.
            row.digestIsBlob = cache->GetString(kColumns) == "blob";
            rows.push_back(std::move(row));
        }
        // SQLite refuses to drop a table while a statement is still reading it, so the select ends
        // before the drop below.
        cache->Finalize();

        // One transaction covers all rows: either every account arrives or none does.
        users->BeginTransaction();
        for (const Row& row : rows) {
            users->SetCommandText(
                "insert into ACCESS(ServerName, UserName, PasswordMD5, PasswordExpirationTime, AccessLevel, "
                "PasswordBF) values (?, ?, ?, ?, ?, ?)");
            users->Prepare();
            for (int i = 0; i < kColumns; ++i) {
                // Parameters count from 1, columns from 0. A legacy text digest is bound as text
                // again, so that DigestMatches still treats it as a cut one.
                if (row.isNull[i])
                    users->BindNull(i + 1);
                else if (i == 4)
                    users->BindInt(i + 1, ParseInt(row.values[i]));
                else if (i == 2 && row.digestIsBlob)
                    users->BindBlob(i + 1, row.values[i]);
                else
                    users->BindText(i + 1, row.values[i]);
            }
            users->ExecuteNonQuery(true);
        }
        users->Commit();
        // Only after the commit: a failure before this point leaves the accounts in the cache
        // database, and one in the drop leaves them in both.
        cache->SetCommandText("drop table ACCESS");
        cache->ExecuteNonQuery(true);
        VQ_LOG(LOG_INFORMATION, "AccessManager::MoveAccessTable - %zu accounts moved to the users database",
               rows.size());
    } catch (const SQLiteException& e) {
        // Also reached when the cache database has no ACCESS table. The cache side has no
        // transaction of its own, so only its statement needs closing.
        cache->Finalize();
        LogError("AccessManager::MoveAccessTable", e);
        RollbackQuietly(*users, "AccessManager::MoveAccessTable");
    }
}

int AccessManager::CheckPassword(const std::string& serverName, const std::string& userName,
                                 const std::string& password, bool checkExpiration)
{
    static const char* kSignature =
        "AccessManager::CheckPassword(const CString& strServerName, const CString& strUserName, const CString& "
        "strPassword)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    // Done before the command is taken, as the rename takes it for itself. Its result is not used;
    // after a failed rename the search simply runs with the rows as they are.
    UpdateObsoleteUserName(userName);
    // The casts make the result type int for the template and for each return of the body.
    const int result = RunOnUsersCommand("AccessManager::CheckPassword", int(FAILED), [&](SQLiteCommand& command) {
        // The time is selected only on request, so index 2 exists only when checkExpiration is
        // set.
        command.SetCommandText(std::string("select PasswordMD5, typeof(PasswordMD5)") +
                               (checkExpiration ? ", PasswordExpirationTime" : "") +
                               " from ACCESS where ServerName = ? and lower(UserName) = ?");
        command.Prepare();
        BindAccount(command, serverName, ToLower(userName));
        if (command.Step() != SQLiteCommand::kRow)
            return int(INCORRECT_ACCOUNT);
        // The digest is tested before the age, so PASSWORD_EXPIRED is reported only for the right
        // password.
        if (!DigestMatches(command.GetString(0), command.GetString(1), CUtilities::Md5OfString(password))) {
            VQ_LOG(LOG_TRACE, "AccessManager::CheckPassword - Invalid password");
            return int(INCORRECT_PASSWORD);
        }
        if (checkExpiration) {
            std::time_t saved = 0;
            const std::time_t now = Now();
            // A saved time that cannot be read gives no proof that the password is recent.
            const bool readable = ParseSavedTime(command.GetString(2), saved);
            // Whole days are compared: with a limit of 30, an age of 2,678,399 seconds gives 30
            // and still passes, while 2,678,400 gives 31 and expires. A saved time later than now
            // is not expired.
            if (!readable || (now > saved && (now - saved) / kAccessSecondsPerDay > ExpirationDays())) {
                VQ_LOG(LOG_TRACE, "AccessManager::CheckPassword - Password expired");
                return int(PASSWORD_EXPIRED);
            }
        }
        return int(SUCCESS);
    });
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return result;
}

int AccessManager::GetAccessLevel(const std::string& serverName, const std::string& userName)
{
    static const char* kSignature =
        "AccessManager::GetAccessLevel(const CString& strServerName, const CString& strUserName)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    UpdateObsoleteUserName(userName);
    const int level = RunOnUsersCommand("AccessManager::GetAccessLevel", -1, [&](SQLiteCommand& command) {
        command.SetCommandText("select AccessLevel from ACCESS where ServerName = ? and lower(UserName) = ?");
        command.Prepare();
        BindAccount(command, serverName, ToLower(userName));
        // Stays -1 for an unknown account, the same answer as for a database failure; if several
        // rows match, the last one read counts.
        int last = -1;
        while (command.Step() == SQLiteCommand::kRow)
            last = command.GetInt(0);
        return last;
    });
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return level;
}

std::unique_ptr<std::vector<std::string>> AccessManager::GetUserList(const std::string& serverName)
{
    using List = std::unique_ptr<std::vector<std::string>>;
    static const char* kSignature = "AccessManager::GetUserList(const CString& strServerName)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    List names = RunOnUsersCommand("AccessManager::GetUserList", List(), [&](SQLiteCommand& command) {
        command.SetCommandText("select UserName from ACCESS where ServerName = ?");
        command.Prepare();
        command.BindText(1, serverName);
        auto list = std::make_unique<std::vector<std::string>>();
        while (command.Step() == SQLiteCommand::kRow)
            list->push_back(command.GetString(0));
        // An empty list becomes null, so callers get either null or at least one name. Null also
        // stands for a database failure.
        return list->empty() ? List() : std::move(list);
    });
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return names;
}

bool AccessManager::SavePassword(const std::string& serverName, const std::string& userName,
                                 const std::string& password, int accessLevel)
{
    static const char* kSignature =
        "AccessManager::SavePassword(const CString& strServerName, const CString& strUserName, const CString& "
        "strPassword, int nAccessLevel)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    UpdateObsoleteUserName(userName);
    const bool stored = RunOnUsersCommand("AccessManager::SavePassword", false, [&](SQLiteCommand& command) {
        command.SetCommandText("select ID, PasswordMD5, typeof(PasswordMD5) from ACCESS where ServerName = ? and "
                               "UserName = ?");
        command.Prepare();
        BindAccount(command, serverName, userName);
        const std::string digest = CUtilities::Md5OfString(password);
        // Everything needed from the row is copied out before Finalize, because the command is
        // then reused for the write. The id 0 of a missing row is not used.
        const bool found = command.Step() == SQLiteCommand::kRow;
        const std::int64_t id = found ? command.GetInt64(0) : 0;
        const std::string type = found ? command.GetString(2) : std::string();
        const bool same = found && DigestMatches(command.GetString(1), type, digest);
        command.Finalize();

        if (!found) {
            // PasswordBF is left out and stays NULL until SavePasswordBF fills it below.
            command.BeginTransaction();
            command.SetCommandText("insert into ACCESS(ServerName, UserName, PasswordMD5, PasswordExpirationTime, "
                                   "AccessLevel) values (?, ?, ?, ?, ?)");
            command.Prepare();
            BindAccount(command, serverName, userName);
            command.BindBlob(3, digest);
            command.BindText(4, FormatNow());
            // The given level is stored only with a new account; the updates below leave the saved
            // one.
            command.BindInt(5, accessLevel);
            command.ExecuteNonQuery(true);
            command.Commit();
            VQ_LOG(LOG_TRACE, "AccessManager::SavePassword - new password added");
        } else if (same) {
            // The saved time and level stay; a legacy text digest becomes the whole one.
            if (type != "blob")
                UpdateRow(command, "update ACCESS set PasswordMD5 = ? where ID = ?", digest, true, nullptr, id);
            VQ_LOG(LOG_TRACE, "AccessManager::SavePassword - password already exists");
        } else {
            // Digest and time change in one statement, so a new password does not keep the age of
            // the old one.
            const std::string now = FormatNow();
            UpdateRow(command, "update ACCESS set PasswordMD5 = ?, PasswordExpirationTime = ? where ID = ?", digest,
                      true, &now, id);
            VQ_LOG(LOG_TRACE, "AccessManager::SavePassword - password updated");
        }
        return true;
    });
    // The enciphered form is saved after the command is given back.
    const bool saved = stored && SavePasswordBF(serverName, userName, password);
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return saved;
}

bool AccessManager::SavePasswordBF(const std::string& serverName, const std::string& userName,
                                   const std::string& password)
{
    static const char* kSignature =
        "AccessManager::SavePasswordBF(const CString& strServerName, const CString& strUserName, const CString& "
        "strPassword)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    UpdateObsoleteUserName(userName);
    const bool saved = RunOnUsersCommand("AccessManager::SavePasswordBF", false, [&](SQLiteCommand& command) {
        command.SetCommandText("select ID, PasswordBF from ACCESS where ServerName = ? and UserName = ?");
        command.Prepare();
        BindAccount(command, serverName, userName);
        const std::string enciphered = CUtilities::EncryptString(password);
        const bool found = command.Step() == SQLiteCommand::kRow;
        const std::int64_t id = found ? command.GetInt64(0) : 0;
        // Saves a write when the enciphered text is unchanged, which requires EncryptString to
        // give the same text for the same password.
        const bool same = found && command.GetString(1) == enciphered;
        command.Finalize();
        // A missing account is only logged and the result is still true; false means a missing
        // command or a database failure.
        if (!found) {
            VQ_LOG(LOG_TRACE, "AccessManager::SavePasswordBF - no user found for the server.");
        } else if (same) {
            VQ_LOG(LOG_TRACE, "AccessManager::SavePasswordBF - password already exists");
        } else {
            UpdateRow(command, "update ACCESS set PasswordBF = ? where ID = ?", enciphered, false, nullptr, id);
            VQ_LOG(LOG_TRACE, "AccessManager::SavePasswordBF - password updated");
        }
        return true;
    });
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return saved;
}

std::string AccessManager::GetDecryptedPassword(const std::string& serverName, const std::string& userName)
{
    static const char* kSignature =
        "AccessManager::GetDecryptedPassword(const CString& strServerName, const CString& strUserName)";
    VQ_LOG(LOG_TRACE, "Enter into %s", kSignature);
    UpdateObsoleteUserName(userName);
    // Empty text is the answer for an unknown account and for a database failure alike, so callers
    // cannot tell the two apart.
    std::string password =
        RunOnUsersCommand("AccessManager::GetDecryptedPassword", std::string(), [&](SQLiteCommand& command) {
            command.SetCommandText("select PasswordBF from ACCESS where ServerName = ? and UserName = ?");
            command.Prepare();
            BindAccount(command, serverName, userName);
            if (command.Step() == SQLiteCommand::kRow)
                return CUtilities::DecryptString(command.GetString(0));
            VQ_LOG(LOG_TRACE, "AccessManager::GetDecryptedPassword - Server+UserName not found");
            return std::string();
        });
    VQ_LOG(LOG_TRACE, "Exit from %s", kSignature);
    return password;
}

bool AccessManager::UpdateObsoleteUserName(const std::string& userName)
{
    std::string oldName = userName;
    ReplaceInvalidFileNameChars(oldName);
    // Equal texts mean that nothing was replaced and no older form exists. Names without such
    // characters thus cost no database access, although every operation on an account calls this.
    if (oldName == userName)
        return true;
    return RunOnUsersCommand("AccessManager::UpdateObsoleteUserName", false, [&](SQLiteCommand& command) {
        command.BeginTransaction();
        // The condition names no server, so matching rows of all servers are renamed together.
        // Once that is done, later calls find no row to change.
        command.SetCommandText("update ACCESS set UserName = ? where UserName = ?");
        command.Prepare();
        // The new name is parameter 1 and the older form parameter 2; exchanging them would turn
        // current names back into the older form.
        command.BindText(1, userName);
        command.BindText(2, oldName);
        command.ExecuteNonQuery(true);
        command.Commit();
        return true;
    });
}
