#pragma once
// The one failure of the database layer: a SQLite result code (or one of the layer's own
// two codes) with its message. Thrown by value and caught by reference.

#include <exception>
#include <string>

struct sqlite3;

class SQLiteException : public std::exception {
public:
    // The layer's own codes, for commands that cannot run at all.
    static constexpr int kConnectionNotSet = -1;
    static constexpr int kDatabaseNotOpened = -2;

    SQLiteException(int code, std::string message);
    // Takes the handle's current error code and message.
    explicit SQLiteException(sqlite3* db);

    int GetErrorCode() const { return code_; }
    std::string GetErrorMsg() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};
