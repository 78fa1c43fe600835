/*
 * Copies code and text at construction, so the handle may be closed afterwards; a null handle
 * reports SQLITE_NOMEM.
 */
#include "foundation/SQLiteException.h"

#include <sqlite3.h>

#include <utility>

SQLiteException::SQLiteException(int code, std::string message) : code_(code), message_(std::move(message))
{}

SQLiteException::SQLiteException(sqlite3* db)
    : code_(db != nullptr ? sqlite3_errcode(db) : SQLITE_NOMEM),
      message_(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM))
{}
