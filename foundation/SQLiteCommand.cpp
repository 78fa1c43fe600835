/*
 * Runs SQL through one SQLite statement at a time, on a connection that the command uses but does
 * not own. The usual path is text, prepare, binds, steps and column reads, then Reset for another
 * run or Finalize to drop the statement. Transaction control goes through the same text and
 * statement, so it ends whatever was prepared before. Failures leave as SQLiteException, in most
 * paths filled from the connection's last error.
 */
#include "foundation/SQLiteCommand.h"

#include "foundation/SQLiteConnection.h"
#include "foundation/SQLiteException.h"

#include <sqlite3.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kMisuseMessage = "Library used incorrectly";

// Refuses sizes that do not fit SQLite's int lengths: 2147483647 passes, 2147483648 throws
// SQLITE_TOOBIG. A plain cast would make the latter negative, which sqlite3_bind_text takes as "up
// to the terminating zero".
int CheckedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw SQLiteException(SQLITE_TOOBIG, "string or blob too big");
    return static_cast<int>(size);
}

}  // namespace

SQLiteCommand::~SQLiteCommand()
{
    Finalize();
}

void SQLiteCommand::SetCommandText(std::string text)
{
    Finalize();
    text_ = std::move(text);
}

void SQLiteCommand::CheckConnection() const
{
    if (connection_ == nullptr)
        throw SQLiteException(SQLiteException::kConnectionNotSet, "Connection is not set");
    if (!connection_->IsOpen())
        throw SQLiteException(SQLiteException::kDatabaseNotOpened, "Database is not opened");
}

void SQLiteCommand::ThrowConnectionError() const
{
    throw SQLiteException(connection_ != nullptr ? connection_->GetHandle() : nullptr);
}

// Keeps an already compiled statement, so it may be called before each run. The members are set
// only after success; a failed prepare leaves the command unprepared and a later call tries again.
void SQLiteCommand::PrepareStatement()
{
    if (prepared_)
        return;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_->GetHandle(), text_.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        ThrowConnectionError();
    }
    if (statement == nullptr)  // an empty or comment-only text: nothing to run
        throw SQLiteException(SQLITE_MISUSE, kMisuseMessage);
    statement_ = statement;
    prepared_ = true;
}

void SQLiteCommand::Prepare()
{
    CheckConnection();
    PrepareStatement();
}

void SQLiteCommand::EnsurePrepared()
{
    CheckConnection();
    PrepareStatement();
}

void SQLiteCommand::CheckPrepared() const
{
    // A value bound to nothing would be lost without a word and the statement run with NULL.
    if (!prepared_)
        throw SQLiteException(SQLITE_MISUSE, kMisuseMessage);
}

void SQLiteCommand::CheckBind(int result) const
{
    if (result != SQLITE_OK)
        ThrowConnectionError();
}

void SQLiteCommand::BindInt(int index, int value)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_int(statement_, index, value));
}

void SQLiteCommand::BindInt64(int index, std::int64_t value)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_int64(statement_, index, value));
}

void SQLiteCommand::BindDouble(int index, double value)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_double(statement_, index, value));
}

void SQLiteCommand::BindText(int index, const char* text, int length)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_text(statement_, index, text, length, SQLITE_TRANSIENT));
}

void SQLiteCommand::BindText(int index, std::string_view text)
{
    // A default-constructed view holds a null pointer, which SQLite would bind as NULL; the ""
    // keeps it an empty text.
    BindText(index, text.data() != nullptr ? text.data() : "", CheckedLength(text.size()));
}

void SQLiteCommand::BindBlob(int index, const void* data, int length)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_blob(statement_, index, data != nullptr ? data : "", length, SQLITE_TRANSIENT));
}

void SQLiteCommand::BindBlob(int index, std::string_view bytes)
{
    BindBlob(index, bytes.data(), CheckedLength(bytes.size()));
}

void SQLiteCommand::BindNull(int index)
{
    CheckPrepared();
    CheckBind(sqlite3_bind_null(statement_, index));
}

int SQLiteCommand::Step()
{
    if (statement_ == nullptr)
        throw SQLiteException(SQLITE_MISUSE, kMisuseMessage);
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE)
        return result;
    // Uses the fixed message because SQLite does not promise to record a misuse as the
    // connection's last error.
    if (result == SQLITE_MISUSE)
        throw SQLiteException(SQLITE_MISUSE, kMisuseMessage);
    ThrowConnectionError();
}

// Steps exactly once. With finalize false, or when it throws, the statement stays prepared; after
// a run, Reset must come before new binds, or SQLite refuses them with SQLITE_MISUSE.
void SQLiteCommand::ExecuteNonQuery(bool finalize)
{
    CheckConnection();
    PrepareStatement();
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_OK || result == SQLITE_DONE) {
        if (finalize)
            Finalize();
        return;
    }
    if (result == SQLITE_MISUSE)
        throw SQLiteException(SQLITE_MISUSE, kMisuseMessage);
    if (result == SQLITE_ROW)
        throw SQLiteException(SQLITE_ROW, "Statement returned a row where none was expected");
    ThrowConnectionError();
}

// sqlite3_reset returns the error of the last failed step, so a Reset after a failed Step throws
// that error again, although the statement has been rewound.
void SQLiteCommand::Reset()
{
    if (prepared_ && sqlite3_reset(statement_) != SQLITE_OK)
        ThrowConnectionError();
}

void SQLiteCommand::FinalizeStatement()
{
    sqlite3_finalize(statement_);
    statement_ = nullptr;
}

// Without a statement the result is 0, the same as for a NULL value. To tell NULL from a stored 0,
// call IsNull, and do so before a getter that may convert the value.
int SQLiteCommand::GetInt(int column) const
{
    return statement_ != nullptr ? sqlite3_column_int(statement_, column) : 0;
}

std::int64_t SQLiteCommand::GetInt64(int column) const
{
    return statement_ != nullptr ? sqlite3_column_int64(statement_, column) : 0;
}

double SQLiteCommand::GetDouble(int column) const
{
    return statement_ != nullptr ? sqlite3_column_double(statement_, column) : 0.0;
}

const char* SQLiteCommand::GetText(int column) const
{
    if (statement_ == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
}

std::string SQLiteCommand::GetString(int column) const
{
    if (statement_ == nullptr)
        return {};
    // Blob first, then the byte count: the order SQLite documents for a stable length.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool SQLiteCommand::IsNull(int column) const
{
    return statement_ == nullptr || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// The count belongs to the connection, not to this command: read it before another command on the
// same connection changes rows. The same goes for GetLastInsertRowId and inserts.
int SQLiteCommand::GetChanges() const
{
    CheckConnection();
    return sqlite3_changes(connection_->GetHandle());
}

std::int64_t SQLiteCommand::GetLastInsertRowId() const
{
    CheckConnection();
    return sqlite3_last_insert_rowid(connection_->GetHandle());
}

// Replaces the command's text and statement, so the SQL of the transaction must be set afterwards.
// The mark comes before BEGIN runs: if BEGIN fails, Rollback still gets past its first check and
// clears it.
void SQLiteCommand::BeginTransaction()
{
    inTransaction_ = true;
    SetCommandText("BEGIN TRANSACTION");
    ExecuteNonQuery(true);
}

void SQLiteCommand::Commit()
{
    Finalize();
    SetCommandText("COMMIT");
    ExecuteNonQuery(true);
    // Not reached when COMMIT throws, for example on SQLITE_BUSY; the transaction is then still
    // open and Rollback can end it.
    inTransaction_ = false;
}

void SQLiteCommand::Rollback()
{
    if (!inTransaction_)
        return;
    Finalize();
    // SQLite may already have ended the transaction itself (a failed BEGIN, or an error that
    // rolls back on its own); a ROLLBACK then fails with "no transaction is active", which
    // must not turn the caller's failure path into a second failure.
    if (connection_ != nullptr && connection_->IsOpen() && sqlite3_get_autocommit(connection_->GetHandle()) != 0) {
        inTransaction_ = false;
        return;
    }
    SetCommandText("ROLLBACK");
    ExecuteNonQuery(true);
    inTransaction_ = false;
}
