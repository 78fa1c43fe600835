#pragma once
// The two database slots of the process: 0 the users database, 1 the cache database. Each
// slot has one connection, one shared command and one re-entrant lock; every use of a
// database takes the slot's command with GetSQLiteCommand and gives it back with
// ReleaseSQLiteCommand (or holds a SQLiteSlotCommand for the scope). A thread that holds the
// slot may take it again (a helper called while the caller steps a query): the nested use
// gets a command of its own on the same connection, so the caller's statement stays as it was.

#include "foundation/SQLiteCommand.h"
#include "foundation/SQLiteConnection.h"
#include "foundation/SQLiteException.h"
#include "platform/Sync.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr int kUsersDatabaseSlot = 0;
inline constexpr int kCacheDatabaseSlot = 1;
inline constexpr int kSQLiteSlotCount = 2;

class SQLiteProvider {
public:
    SQLiteProvider() = default;
    ~SQLiteProvider();
    SQLiteProvider(const SQLiteProvider&) = delete;
    SQLiteProvider& operator=(const SQLiteProvider&) = delete;

    // Builds both slots: slot 0 from the users database (synchronous FULL, file readable by
    // its owner only), slot 1 from the cache database (synchronous OFF). A slot whose
    // database does not open keeps a provider without command. Reports nothing.
    static void CreateInstance(const std::string& cacheDatabasePath, const std::string& usersDatabasePath, bool create);
    static SQLiteProvider* GetInstance(int slot);
    // Tears both slots down; a failing close is logged, never thrown.
    static void DestroyAll();

    // Opens the database once; on failure the provider ends with neither connection,
    // command nor lock. Returns whether the slot is usable.
    bool Init(const std::string& path, bool fullSynchronous, bool create, bool ownerOnly = false);
    // Finalizes and drops the command, closes and drops the connection, drops the lock.
    // A failing close throws SQLiteException (the connection is still released).
    void Teardown();

    // Enters the lock and returns the command of this use, idle: the shared command for the
    // outermost use, one of its own for a nested use. Null when the slot has no command.
    SQLiteCommand* Acquire();
    // Finalizes the command of the innermost use and leaves the lock once.
    void Release();

    // The slot's shared command, the one the outermost use gets.
    SQLiteCommand* GetCommand() const { return command_.get(); }
    SQLiteConnection* GetConnection() const { return connection_.get(); }
    platform::CriticalSection* GetLock() const { return lock_.get(); }
    bool IsFullSynchronous() const { return fullSynchronous_; }

private:
    // The command of the nested use at the current depth, made on first need; null (logged)
    // when it cannot be made.
    SQLiteCommand* NestedCommand();

    bool fullSynchronous_ = false;
    std::unique_ptr<SQLiteConnection> connection_;
    std::unique_ptr<SQLiteCommand> command_;
    // The commands of nested uses: depth 2 uses nestedCommands_[0], and so on; made on demand.
    std::vector<std::unique_ptr<SQLiteCommand>> nestedCommands_;
    int depth_ = 0;  // uses held now; read and written only by the thread that holds the lock
    // Held from taking the slot's command to giving it back. Re-entrant: the thread holding
    // the slot may take it again. The program log's lock comes after it (failures are logged
    // while the slot is held).
    std::unique_ptr<platform::CriticalSection> lock_;
};

// Enters the slot's lock and returns its command, idle (see SQLiteProvider::Acquire); null
// (and no lock taken) for a slot without command or a number other than 0 and 1.
SQLiteCommand* GetSQLiteCommand(int slot);
// Finalizes whatever statement the innermost use left and leaves the slot's lock once.
void ReleaseSQLiteCommand(int slot);
// Makes the statement running on the slot's connection, if any, end soon with SQLITE_INTERRUPT
// (a stopping writer's long batch). Callable from any thread without the slot's lock while the
// slot is open; nothing for a slot without connection.
void InterruptSQLiteSlot(int slot);

// Logs a caught failure the way every database user does: "<where> - Code: %d, Msg: %s" at
// level 1.
void LogSQLiteException(const char* where, const SQLiteException& e);

// Holds a slot's command for a scope: released on every path out.
class SQLiteSlotCommand {
public:
    explicit SQLiteSlotCommand(int slot) : slot_(slot), command_(GetSQLiteCommand(slot)) {}
    ~SQLiteSlotCommand()
    {
        if (command_ != nullptr)
            ReleaseSQLiteCommand(slot_);
    }
    SQLiteSlotCommand(const SQLiteSlotCommand&) = delete;
    SQLiteSlotCommand& operator=(const SQLiteSlotCommand&) = delete;

    explicit operator bool() const { return command_ != nullptr; }
    SQLiteCommand* get() const { return command_; }
    SQLiteCommand* operator->() const { return command_; }
    SQLiteCommand& operator*() const { return *command_; }

private:
    int slot_;
    SQLiteCommand* command_;
};

// A transaction on a command: begun by the constructor, rolled back by the destructor unless
// committed. A rollback failure in the destructor is logged, not thrown.
class SQLiteTransaction {
public:
    explicit SQLiteTransaction(SQLiteCommand& command);
    ~SQLiteTransaction();
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    void Commit();

private:
    SQLiteCommand& command_;
    bool committed_ = false;
};
