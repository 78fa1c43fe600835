#pragma once
// The calling pattern every working-table method of the study and series lists shares: take
// the cache slot's command, run the body, and turn the two failures (no command, a database
// error) into "<method> - ..." texts logged at the Error level and kept in the caller's error
// text. A transaction the body opened with SQLiteTransaction is rolled back on the way out.

#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"

#include <string>
#include <utility>

namespace studylist {

inline constexpr int kSQLiteConstraint = 19;

inline void ReportFailure(std::string* errorText, const std::string& message)
{
    VQ_LOG(LOG_ERROR, "%s", message.c_str());
    if (errorText != nullptr)
        *errorText = message;
}

// `errorText` may be null: the message then goes to the log only.
template <typename Result, typename Body>
Result RunOnCacheCommand(const char* where, std::string* errorText, Result failure, Body&& body)
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command) {
        ReportFailure(errorText, std::string(where) + " - Unable to get SQLiteCommand instance");
        return failure;
    }
    try {
        return std::forward<Body>(body)(*command);
    } catch (const SQLiteException& e) {
        ReportFailure(errorText, StrFormat("%s - Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str()));
        try {
            command->Rollback();
        } catch (const SQLiteException& rollback) {
            LogSQLiteException(where, rollback);
        }
        command->Finalize();
        return failure;
    }
}

// Rewinds a statement whose last step failed with a constraint error: SQLite reports that
// error once more from the reset, and the statement is ready for the next row all the same.
inline void ResetAfterConstraintError(SQLiteCommand& command)
{
    try {
        command.Reset();
    } catch (const SQLiteException& e) {
        if (e.GetErrorCode() != kSQLiteConstraint)
            throw;
    }
}

}  // namespace studylist
