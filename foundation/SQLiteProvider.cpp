#include "foundation/SQLiteProvider.h"

#include "foundation/Log.h"

#include <array>
#include <exception>

namespace {

// Written only during start-up and exit, on the main thread.
std::array<std::unique_ptr<SQLiteProvider>, kSQLiteSlotCount> g_slots;

bool IsSlot(int slot)
{
    return slot >= 0 && slot < kSQLiteSlotCount;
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
        g_slots[kUsersDatabaseSlot]->Init(usersDatabasePath, true, create, true);
        g_slots[kCacheDatabaseSlot]->Init(cacheDatabasePath, false, create);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in SQLiteProvider::CreateInstance: %s", e.what());
    }
}

SQLiteProvider* SQLiteProvider::GetInstance(int slot)
{
    return IsSlot(slot) ? g_slots[slot].get() : nullptr;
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
    } catch (const SQLiteException&) {
        // The database stays open with SQLite's default.
        command_->Finalize();
    }
    return true;
}

void SQLiteProvider::Teardown()
{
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
    SQLiteProvider* provider = SQLiteProvider::GetInstance(slot);
    if (provider == nullptr || provider->GetCommand() == nullptr || provider->GetLock() == nullptr)
        return nullptr;
    provider->GetLock()->Enter();
    SQLiteCommand* command = provider->GetCommand();
    command->Finalize();
    return command;
}

void ReleaseSQLiteCommand(int slot)
{
    SQLiteProvider* provider = SQLiteProvider::GetInstance(slot);
    if (provider == nullptr || provider->GetLock() == nullptr)
        return;
    if (provider->GetCommand() != nullptr)
        provider->GetCommand()->Finalize();
    provider->GetLock()->Leave();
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
    committed_ = true;
}
