#include "foundation/SQLiteConnection.h"

#include "foundation/SQLiteException.h"
#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>

namespace {

// Makes the empty database file with mode 0600 before SQLite sees it; SQLite would create
// it with its default mode (0644 less the umask). An existing file is left as it is.
void CreateOwnerOnlyFile(const std::string& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST)
        throw SQLiteException(SQLITE_CANTOPEN, "unable to create database file: " + platform::ErrorText(errno));
}

}  // namespace

SQLiteConnection::~SQLiteConnection()
{
    if (db_ != nullptr) {
        // A close refused because of statements still alive elsewhere becomes a deferred
        // close: SQLite frees the handle when the last of them is finalized.
        if (sqlite3_close(db_) != SQLITE_OK)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        open_ = false;
    }
}

void SQLiteConnection::Open(const std::string& path, bool create, bool ownerOnly)
{
    path_ = path;
    if (db_ != nullptr)
        throw SQLiteException(SQLITE_MISUSE, "Connection is already open");
    if (create && ownerOnly)
        CreateOwnerOnlyFile(path);
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        SQLiteException failure(db);
        sqlite3_close(db);  // SQLite hands out a handle even on failure
        throw failure;
    }
    db_ = db;
    open_ = true;
}

void SQLiteConnection::Close()
{
    if (!open_)
        return;
    if (sqlite3_close(db_) != SQLITE_OK)
        throw SQLiteException(db_);
    db_ = nullptr;
    open_ = false;
}
