/*
 * Keeps one provider per database slot and lends out its commands under the slot's lock.
 * CreateInstance has to run before commands are taken, and DestroyAll after the last one is given
 * back; a slot without an open database yields null. Acquire and Release count nested uses, and
 * that depth picks the command. SQLiteTransaction works on a command already acquired and ties its
 * begin and rollback to a scope.
 */
#include "foundation/SQLiteProvider.h"

#include "foundation/Log.h"

#include <sqlite3.h>

#include <array>
#include <exception>

namespace {

// Written only during start-up and exit, on the main thread.
std::array<std::unique_ptr<SQLiteProvider>, kSQLiteSlotCount> g_slots;

bool IsSlot(int slot)
{
    return slot >= 0 && slot < kSQLiteSlotCount;
}

SQLiteProvider* Slot(int slot)
{
    return IsSlot(slot) ? g_slots[static_cast<std::size_t>(slot)].get() : nullptr;
}

}  // namespace

SQLiteProvider::~SQLiteProvider()
{
    try {
        Teardown();
    } catch (const SQLiteException& e) {
        LogSQLiteException("SQLiteProvider::~SQLiteProvider", e);
    }
}

void SQLiteProvider::CreateInstance(const std::string& cacheDatabasePath, const std::string& usersDatabasePath,
                                    bool create)
{
    try {
        for (int slot = 0; slot < kSQLiteSlotCount; ++slot) {
            if (g_slots[slot] == nullptr)
                g_slots[slot] = std::make_unique<SQLiteProvider>();
        }
        // Init reports a database that does not open by returning false, not by throwing, so a
        // failure of the users database still lets the cache database open.
        g_slots[kUsersDatabaseSlot]->Init(usersDatabasePath, true, create, true);
        g_slots[kCacheDatabaseSlot]->Init(cacheDatabasePath, false, create, true);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in SQLiteProvider::CreateInstance: %s", e.what());
    }
}

SQLiteProvider* SQLiteProvider::GetInstance(int slot)
{
    return Slot(slot);
}

void SQLiteProvider::DestroyAll()
{
    for (auto& provider : g_slots) {
        if (provider == nullptr)
            continue;
        try {
            provider->Teardown();
        } catch (const SQLiteException& e) {
            LogSQLiteException("SQLiteProvider::DestroyAll", e);
        } catch (const std::exception& e) {
            VQ_LOG(LOG_ERROR, "Exception in SQLiteProvider::DestroyAll: %s", e.what());
        }
        // The destructor calls Teardown again, which finds every member already empty and does
        // nothing.
        provider.reset();
    }
}

bool SQLiteProvider::Init(const std::string& path, bool fullSynchronous, bool create, bool ownerOnly)
{
    fullSynchronous_ = fullSynchronous;
    if (lock_ == nullptr)
        lock_ = std::make_unique<platform::CriticalSection>();
    if (connection_ != nullptr)
        return command_ != nullptr;

    auto connection = std::make_unique<SQLiteConnection>();
    try {
        connection->Open(path, create, ownerOnly);
    } catch (const SQLiteException&) {
        lock_.reset();
        return false;
    }
    connection_ = std::move(connection);
    command_ = std::make_unique<SQLiteCommand>();
    command_->SetConnection(connection_.get());

    try {
        command_->SetCommandText(fullSynchronous ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
        command_->ExecuteNonQuery(true);
    } catch (const SQLiteException& e) {
        // The database stays open with SQLite's default.
        LogSQLiteException("SQLiteProvider::Init - PRAGMA synchronous", e);
        // ExecuteNonQuery leaves its statement prepared when it throws, so it is dropped here.
        command_->Finalize();
    }
    return true;
}

// The lock is entered before depth_ is read. The outermost use sees depth 0 and gets command_; a
// use inside it sees 1 and gets nestedCommands_[0]; a third sees 2 and gets nestedCommands_[1].
SQLiteCommand* SQLiteProvider::Acquire()
{
    if (command_ == nullptr || lock_ == nullptr)
        return nullptr;
    lock_->Enter();
    SQLiteCommand* command = depth_ == 0 ? command_.get() : NestedCommand();
    if (command == nullptr) {
        // A caller that gets null does not call Release, so the lock must be given back here.
        lock_->Leave();
        return nullptr;
    }
    ++depth_;
    // Whatever the last user of this depth left prepared is discarded.
    command->Finalize();
    return command;
}

SQLiteCommand* SQLiteProvider::NestedCommand()
{
    const auto index = static_cast<std::size_t>(depth_ - 1);
    try {
        // Depth grows by one at a time, so index is at most the current size and one new command
        // is enough. The vector holds pointers, so its growth does not move commands that outer
        // uses still hold.
        if (index == nestedCommands_.size()) {
            auto nested = std::make_unique<SQLiteCommand>();
            nested->SetConnection(connection_.get());
            nestedCommands_.push_back(std::move(nested));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in SQLiteProvider::Acquire: %s", e.what());
        return nullptr;
    }
    return nestedCommands_[index].get();
}

// Must run on the thread that holds the slot, innermost use first: the depth alone decides which
// command is finalized. The statement goes before the lock is left, so the next thread finds none.
void SQLiteProvider::Release()
{
    if (lock_ == nullptr || depth_ == 0)
        return;
    if (--depth_ == 0) {
        command_->Finalize();
        lock_->Leave();
        return;
    }
    nestedCommands_[static_cast<std::size_t>(depth_ - 1)]->Finalize();
    lock_->Leave();
}

void SQLiteProvider::Teardown()
{
    // Statements go before the connection, because sqlite3_close refuses while one is alive. No
    // thread may still hold the slot, since its lock is destroyed below.
    nestedCommands_.clear();
    depth_ = 0;
    if (command_ != nullptr) {
        command_->Finalize();
        command_.reset();
    }
    // The connection object goes in every case; a refused close becomes a deferred one in
    // its destructor, so the handle is not lost.
    std::unique_ptr<SQLiteConnection> connection = std::move(connection_);
    lock_.reset();
    if (connection != nullptr)
        connection->Close();
}

SQLiteCommand* GetSQLiteCommand(int slot)
{
    SQLiteProvider* provider = Slot(slot);
    return provider != nullptr ? provider->Acquire() : nullptr;
}

void ReleaseSQLiteCommand(int slot)
{
    if (SQLiteProvider* provider = Slot(slot))
        provider->Release();
}

// Does not wait for the lock: the thread running the statement holds it, so waiting would last
// until that use ended.
void InterruptSQLiteSlot(int slot)
{
    SQLiteProvider* provider = SQLiteProvider::GetInstance(slot);
    SQLiteConnection* connection = provider != nullptr ? provider->GetConnection() : nullptr;
    if (connection != nullptr && connection->IsOpen())
        sqlite3_interrupt(connection->GetHandle());
}

void LogSQLiteException(const char* where, const SQLiteException& e)
{
    VQ_LOG(LOG_ERROR, "%s - Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str());
}

SQLiteTransaction::SQLiteTransaction(SQLiteCommand& command) : command_(command)
{
    try {
        command_.BeginTransaction();
    } catch (const SQLiteException&) {
        // No destructor runs for a failed constructor: undo the mark here.
        try {
            command_.Rollback();
        } catch (const SQLiteException& e) {
            LogSQLiteException("SQLiteTransaction::SQLiteTransaction", e);
        }
        // Rethrows the failure of BEGIN, not one from the rollback, which was only logged.
        throw;
    }
}

SQLiteTransaction::~SQLiteTransaction()
{
    if (committed_)
        return;
    try {
        command_.Rollback();
    } catch (const SQLiteException& e) {
        LogSQLiteException("SQLiteTransaction::~SQLiteTransaction", e);
    }
}

void SQLiteTransaction::Commit()
{
    command_.Commit();
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    committed_ = true;
}
