// The cache manager's tables: the start-up check and upgrade, creation and removal, and the
// re-basing of stored file names onto the current image files root.

#include "cache/CacheManager.h"

#include "cache/CacheTableDefs.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/StudyListDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

using studylist::RunOnCacheCommand;

std::atomic<std::int64_t> g_nCacheUserKey{-1};

namespace {

const char* const kIndexStatements[] = {CACHE_DB_SQL_CREATE_CACHE_GLOBB_FILE_IDX,
                                        CACHE_DB_SQL_CREATE_CACHE_GLOBA_STUDY_IDX};

const char* const kCreateConstantNames[kCacheTableCount] = {
    "CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL",          "CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL",
    "CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL",        "CACHE_DB_SQL_CREATE_CACHE_USERS_TBL",
    "CACHE_DB_SQL_CREATE_CACHE_USER_ACCESS_TBL",    "CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL",
    "CACHE_DB_SQL_CREATE_FORWARDED_IMAGES_INFO_TBL"};

void Execute(SQLiteCommand& command, const std::string& sql)
{
    command.SetCommandText(sql);
    command.ExecuteNonQuery(true);
}

void CreateIndexes(SQLiteCommand& command)
{
    for (const char* sql : kIndexStatements)
        Execute(command, sql);
}

// The columns of the table's unique indexes (the primary key of a table without a rowid
// alias counts), in the order SQLite lists them, joined by ", ". Lookup indexes are left out.
std::string ReadUniqueKey(SQLiteCommand& command, const std::string& table)
{
    std::vector<std::string> indexes;
    command.SetCommandText(StrFormat("PRAGMA index_list(%s)", table.c_str()));
    command.Prepare();
    while (command.Step() == SQLiteCommand::kRow) {
        if (command.GetInt(2) == 1)
            indexes.push_back(command.GetString(1));
    }
    command.Finalize();

    std::string key;
    for (const std::string& index : indexes) {
        // Index names are SQLite's own or ours; quoted so that none is read as SQL.
        std::string quoted = index;
        ReplaceAll(quoted, "\"", "\"\"");
        command.SetCommandText("PRAGMA index_info(\"" + quoted + "\")");
        command.Prepare();
        while (command.Step() == SQLiteCommand::kRow) {
            if (!key.empty())
                key += ", ";
            key += command.GetString(2);
        }
        command.Finalize();
    }
    return key;
}

// Moves the table aside, makes it anew and copies its rows, in one transaction: a failure or
// a crash at any point leaves the table as it was. A moved-aside table left by an older
// program is dropped first.
void RebuildTable(SQLiteCommand& command, const CacheTableDef& def)
{
    std::string columns;
    for (const CacheColumnDef* column = def.columns; column->name[0] != '\0'; ++column) {
        if (!columns.empty())
            columns += ',';
        columns += column->name;
    }
    SQLiteTransaction transaction(command);
    Execute(command, StrFormat("DROP TABLE IF EXISTS %s_OLD", def.tableName));
    Execute(command, StrFormat("ALTER TABLE %s RENAME TO %s_OLD", def.tableName, def.tableName));
    Execute(command, def.createStatement);
    Execute(command, StrFormat("INSERT INTO %s SELECT %s FROM %s_OLD", def.tableName, columns.c_str(), def.tableName));
    Execute(command, StrFormat("DROP TABLE %s_OLD", def.tableName));
    transaction.Commit();
}

// False when the table check fails on this table; columns the table lacks are added.
bool CheckTableColumns(SQLiteCommand& command, const CacheTableDef& def)
{
    std::vector<const CacheColumnDef*> schema;
    for (const CacheColumnDef* column = def.columns; column->name[0] != '\0'; ++column)
        schema.push_back(column);
    std::vector<bool> seen(schema.size(), false);
    bool extraColumn = false;
    bool typeMismatch = false;
    bool error = false;

    try {
        command.SetCommandText(StrFormat("PRAGMA table_info(%s)", def.tableName));
        command.Prepare();
        while (command.Step() == SQLiteCommand::kRow) {
            const std::string name = command.GetString(1);
            const std::string type = command.GetString(2);
            bool found = false;
            for (std::size_t i = 0; i < schema.size(); ++i) {
                if (!EqualsNoCase(name, schema[i]->name))
                    continue;
                found = true;
                seen[i] = true;
                if (!EqualsNoCase(type, schema[i]->type))
                    typeMismatch = true;
            }
            if (!found)
                extraColumn = true;
        }
        command.Finalize();
    } catch (const SQLiteException&) {
        command.Finalize();
        error = true;
    }

    if (!extraColumn && !typeMismatch && !error) {
        for (std::size_t i = 0; i < schema.size(); ++i) {
            if (seen[i])
                continue;
            try {
                Execute(command,
                        StrFormat("ALTER TABLE %s ADD COLUMN %s %s", def.tableName, schema[i]->name, schema[i]->type));
            } catch (const SQLiteException&) {
                command.Finalize();
                error = true;
            }
        }
    }
    return !extraColumn && !typeMismatch && !error;
}

// The start of the last two parts of a "/"-separated name, leading separators skipped.
std::string LastTwoParts(const std::string& name)
{
    std::size_t start = 0;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '/') {
            start = previous;
            previous = i + 1;
        }
    }
    std::string tail = name.substr(start);
    tail.erase(0, tail.find_first_not_of('/'));
    return tail;
}

bool HasDriveColon(const std::string& name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// True when the name lies below the root: the root's characters, without regard to case,
// then a separator.
bool BeginsWithRoot(const std::string& name, std::string root)
{
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!StartsWithNoCase(name, root))
        return false;
    return root.back() == '/' || (name.size() > root.size() && name[root.size()] == '/');
}

}  // namespace

CCacheManager::CCacheManager()
{
    m_strLastError = "";
}

CCacheManager::~CCacheManager() = default;

void CCacheManager::SetLastError(const std::string& text)
{
    m_strLastError = text;
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "%s", m_strLastError.c_str());
}

bool CCacheManager::CheckAndUpdateTables()
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command) {
        SetLastError("CCacheManager::CheckAndUpdateTables - Unable to get SQLiteCommand instance");
        return false;
    }
    for (const CacheTableDef* def = CacheTableDefs; def->tableName[0] != '\0'; ++def) {
        if (!CheckTableColumns(*command, *def))
            return false;
        try {
            if (ReadUniqueKey(*command, def->tableName) != def->uniqueKey)
                RebuildTable(*command, *def);
        } catch (const SQLiteException&) {
            command->Finalize();
            return false;
        }
    }
    try {
        CreateIndexes(*command);
    } catch (const SQLiteException& e) {
        command->Finalize();
        SetLastError(StrFormat("CCacheManager::CheckAndUpdateTables - Code: %d, Msg: %s", e.GetErrorCode(),
                               e.GetErrorMsg().c_str()));
        return false;
    }
    return true;
}

bool CCacheManager::CreateCacheTables()
{
    VQ_LOG(LOG_TRACE, "Enter into CCacheManager::CreateCacheTables()");
    const bool created =
        RunOnCacheCommand("CCacheManager::CreateCacheTables", &m_strLastError, false, [&](SQLiteCommand& command) {
            for (int table = 0; table < kCacheTableCount; ++table) {
                SQLiteTransaction transaction(command);
                Execute(command, CacheTableDefs[table].createStatement);
                transaction.Commit();
                VQ_LOG(LOG_TRACE, "%s", kCreateConstantNames[table]);
            }
            CreateIndexes(command);
            return true;
        });
    if (created)
        VQ_LOG(LOG_TRACE, "Exit from CCacheManager::CreateCacheTables()");
    return created;
}

bool CCacheManager::DeleteCacheTables()
{
    VQ_LOG(LOG_TRACE, "Enter into CCacheManager::DeleteCacheTables()");
    const bool deleted =
        RunOnCacheCommand("CCacheManager::DeleteCacheTables", &m_strLastError, false, [&](SQLiteCommand& command) {
            sqlite3* db = command.GetConnection() != nullptr ? command.GetConnection()->GetHandle() : nullptr;
            std::set<int> failed;
            SQLiteTransaction transaction(command);
            for (int table = 0; table < kCacheTableCount; ++table) {
                if (failed.count(table) != 0)
                    continue;
                try {
                    Execute(command, std::string("DROP TABLE IF EXISTS ") + szTablesArray[table]);
                } catch (const SQLiteException& e) {
                    command.Finalize();
                    VQ_LOG(LOG_TRACE, "Error deleting table - Code: %d, Msg: %s szTablesArray[nTable] %s",
                           e.GetErrorCode(), e.GetErrorMsg().c_str(), szTablesArray[table]);
                    failed.insert(table);
                    // Some failures end the transaction and undo the drops before them: begin
                    // again and drop those once more, so the remaining tables always go.
                    if (db != nullptr && sqlite3_get_autocommit(db) != 0) {
                        command.BeginTransaction();
                        table = -1;
                    }
                }
            }
            transaction.Commit();
            return true;
        });
    if (deleted)
        VQ_LOG(LOG_TRACE, "Exit from CCacheManager::DeleteCacheTables()");
    return deleted;
}

void CCacheManager::CheckImageFilesPath()
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command) {
        SetLastError("CCacheManager::CheckImageFilesPath - Unable to get SQLiteCommand instance");
        return;
    }
    std::vector<std::pair<std::int64_t, std::string>> rows;
    try {
        // Names written on another system: a drive letter, a backslash or an absolute path.
        command->SetCommandText("SELECT GlobbKey, ImageFileName FROM CACHE_GLOBB WHERE ImageFileName LIKE '%:%' OR "
                                "ImageFileName LIKE '%\\%' OR ImageFileName LIKE '/%'");
        command->Prepare();
        while (command->Step() == SQLiteCommand::kRow)
            rows.emplace_back(command->GetInt64(0), command->GetString(1));
        command->Finalize();
    } catch (const SQLiteException& e) {
        command->Finalize();
        SetLastError(StrFormat("CCacheManager::CheckImageFilesPath - Code: %d, Msg: %s", e.GetErrorCode(),
                               e.GetErrorMsg().c_str()));
    }

    std::string root = m_strImageFilesPath;
    std::replace(root.begin(), root.end(), '\\', '/');
    if (root.empty())
        return;
    for (const auto& [key, stored] : rows) {
        std::string name = stored;
        std::replace(name.begin(), name.end(), '\\', '/');
        // A relative name is already relative to the root (and is what the servers' lists
        // name the file by); only absolute names of this or another system are re-based.
        if (!StartsWith(name, "/") && !HasDriveColon(name))
            continue;
        if (BeginsWithRoot(name, root))
            continue;
        const std::string rebased = (root.back() == '/' ? root : root + "/") + LastTwoParts(name);
        if (!CUtilities::IsInsideFolder(root, rebased))
            continue;
        try {
            command->SetCommandText("UPDATE CACHE_GLOBB SET ImageFileName = ? WHERE GlobbKey = ?");
            command->Prepare();
            command->BindText(1, rebased);
            command->BindInt64(2, key);
            command->ExecuteNonQuery(true);
        } catch (const SQLiteException& e) {
            command->Finalize();
            SetLastError(StrFormat("CCacheManager::CheckImageFilesPath - Code: %d, Msg: %s", e.GetErrorCode(),
                                   e.GetErrorMsg().c_str()));
        }
    }
}

bool CCacheManager::PrepareCacheDatabase(const std::string& imageFilesPath, const std::string& userName)
{
    bool usable = CheckAndUpdateTables();
    if (!usable) {
        DeleteCacheTables();
        usable = CreateCacheTables();
    }
    SetImageFilesPath(imageFilesPath);
    CheckImageFilesPath();
    AddUser(userName);
    return usable;
}
