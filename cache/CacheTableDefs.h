#pragma once
// The CREATE statements of the cache database's tables. The table check, creation and
// removal of the cache manager and the study-list code (and its tests) build the same tables
// from these texts.

extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CACHE_USERS_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CACHE_USER_ACCESS_TBL;
extern const char* const CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL;
extern const char* const CACHE_DB_SQL_CREATE_FORWARDED_IMAGES_INFO_TBL;

// The two lookup indexes of the cache: the cache status of a file is set by server, site and
// file name, and a study's rows are found by server, site and study UID. Neither is unique,
// so the table check never counts them as part of a table's key.
extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBB_FILE_IDX;
extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBA_STUDY_IDX;

// One column of a cache table: its name and declared type. A list ends with {"", ""}.
struct CacheColumnDef {
    const char* name;
    const char* type;
};

// One cache table: name, columns in table order, the columns of its one unique key joined by
// ", ", and its CREATE statement. The list ends with an entry whose name is "".
struct CacheTableDef {
    const char* tableName;
    const CacheColumnDef* columns;
    const char* uniqueKey;
    const char* createStatement;
};

// The seven cache tables in check order, then the end entry.
extern const CacheTableDef CacheTableDefs[];
inline constexpr int kCacheTableCount = 7;
// The names of the seven tables, in the order they are dropped.
extern const char* const szTablesArray[kCacheTableCount];
