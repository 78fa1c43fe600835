#pragma once
// Reading and writing the server list and the server sets of the main INI's [ServerList].

#include "config/ServerInfo.h"
#include "config/ServerSet.h"

// The index of the default entry (servers first, then sets after them), clearing every
// further default flag; see the .cpp for the fallbacks when nothing is marked.
int GetDefaultServerIndex(ServerInfoList* servers, ServerSetList* sets, bool skipOffline);

// Fills the list from the main INI: "Off-line" first, then entries Server_1_ to Server_64_.
// False, with the list empty, when the main INI cannot be read.
bool LoadServerList(ServerInfoList& list);
// Rewrites the server entries of the main INI from the list ("Off-line" is never written);
// the server-set keys of the section stay.
bool SaveServerList(const ServerInfoList& list);

// Fills the sets from the main INI, entries ServerSet_1_ to ServerSet_64_.
bool LoadServerSets(ServerSetList& sets);
