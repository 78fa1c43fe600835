#pragma once
// The cleanup of the cache when the program ends, run by the application shell when
// [PATH] DeleteOnExit is on: with DeleteImagesOlderThan 0 the whole cache is emptied, with a
// positive number of days the studies cached longer ago than that are deleted with their
// files, and the databases are compacted.

#include "cache/CacheManager.h"

class CDataFromINI;

// Nothing without settings or with DeleteOnExit off. `clock` gives "now" (none: the system
// clock); `userName` is registered again after the deletion when not empty. True when a
// cleanup ran.
bool ClearCachedStudiesOnExit(const CDataFromINI* settings, const std::string& userName = {},
                              CCacheManager::Clock clock = {});
