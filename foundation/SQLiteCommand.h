#pragma once
// The statement object of one database slot. The slot hands it out under its lock; the user
// sets the SQL text, prepares, binds by index, steps and reads columns. Values from outside
// are always bound, never formatted into the SQL text.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;
class SQLiteConnection;

class SQLiteCommand {
public:
    // Results of Step.
    static constexpr int kOk = 0;
    static constexpr int kRow = 100;
    static constexpr int kDone = 101;

    SQLiteCommand() = default;
    ~SQLiteCommand();
    SQLiteCommand(const SQLiteCommand&) = delete;
    SQLiteCommand& operator=(const SQLiteCommand&) = delete;

    void SetConnection(SQLiteConnection* connection) { connection_ = connection; }
    SQLiteConnection* GetConnection() const { return connection_; }

    // Finalizes the current statement, then keeps the text for the next Prepare.
    void SetCommandText(std::string text);
    const std::string& GetCommandText() const { return text_; }

    // Prepares the whole text unless already prepared.
    void Prepare();
    void EnsurePrepared();
    bool IsPrepared() const { return prepared_; }

    // 1-based parameter index. A bind before Prepare is a misuse: it throws SQLITE_MISUSE.
    // Texts and blobs are bound with their explicit byte length and copied by SQLite, so
    // bytes after a zero byte are kept.
    void BindInt(int index, int value);
    void BindInt64(int index, std::int64_t value);
    void BindDouble(int index, double value);
    // length -1: up to the terminating zero.
    void BindText(int index, const char* text, int length);
    void BindText(int index, std::string_view text);
    void BindBlob(int index, const void* data, int length);
    void BindBlob(int index, std::string_view bytes);
    void BindNull(int index);

    // One step: kOk, kRow or kDone. Call EnsurePrepared first.
    int Step();
    // Runs a statement that yields no row; a row is a failure here.
    void ExecuteNonQuery(bool finalize = true);
    // Rewinds the statement for another run; bound values stay.
    void Reset();
    // Discards the statement. Safe at any time; cheap when there is none (every use of a
    // database slot calls it twice).
    void Finalize()
    {
        if (statement_ != nullptr)
            FinalizeStatement();
        prepared_ = false;
    }

    // 0-based columns of the current row.
    int GetInt(int column) const;
    std::int64_t GetInt64(int column) const;
    double GetDouble(int column) const;
    // Null for a NULL value; valid until the next Step, Reset or Finalize.
    const char* GetText(int column) const;
    // The value's bytes with their full length (texts with zero bytes, blobs, digests);
    // empty for NULL.
    std::string GetString(int column) const;
    std::string GetBlob(int column) const { return GetString(column); }
    bool IsNull(int column) const;

    int GetChanges() const;
    std::int64_t GetLastInsertRowId() const;

    // A begun transaction stays marked until a commit or a rollback succeeds, so the
    // failure path's Rollback always knows to run.
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool IsInTransaction() const { return inTransaction_; }

private:
    void CheckConnection() const;
    void PrepareStatement();
    [[noreturn]] void ThrowConnectionError() const;
    void CheckPrepared() const;
    void CheckBind(int result) const;

    std::string text_;
    SQLiteConnection* connection_ = nullptr;
    void FinalizeStatement();

    sqlite3_stmt* statement_ = nullptr;
    bool prepared_ = false;
    bool inTransaction_ = false;
};
