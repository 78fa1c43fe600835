#pragma once
// Reading and writing the server list and the server sets of the main INI's [ServerList].

#include "config/ServerInfo.h"
#include "config/ServerSet.h"

// The index of the default entry (servers first, then sets after them), clearing every
// further default flag; see the .cpp for the fallbacks when nothing is marked.
int GetDefaultServerIndex(ServerInfoList* servers, ServerSetList* sets, bool skipOffline);
