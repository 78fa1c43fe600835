#pragma once
// One open SQLite database file. The path is UTF-8 and has no length limit.

#include <string>

struct sqlite3;

class SQLiteConnection {
public:
    SQLiteConnection() = default;
    // Closes the database when it is still open; a failure there is not reported.
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Opens read-write, creating the file when `create` is set. `ownerOnly` makes a file
    // that does not exist yet readable and writable by its owner only (SQLite gives its
    // journal files the same mode). Throws SQLiteException on failure.
    void Open(const std::string& path, bool create, bool ownerOnly = false);
    // Throws SQLiteException when SQLite refuses to close (the connection stays open).
    void Close();

    bool IsOpen() const { return open_; }
    const std::string& GetPath() const { return path_; }
    sqlite3* GetHandle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    bool open_ = false;
    std::string path_;
};
