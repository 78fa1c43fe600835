#pragma once
// The CREATE statements of the cache database's tables. The table check, creation and
// removal of the cache manager and the study-list code (and its tests) build the same tables
// from these texts.

extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL;
extern const char* const CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL;
extern const char* const CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL;
