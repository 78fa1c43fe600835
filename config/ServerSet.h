#pragma once
// Named groups of servers (with a second group of archive servers), kept in the main INI
// beside the servers. Sets are values: the operations hand out copies.

#include "config/ServerInfo.h"

#include <string>
#include <vector>

class ServerSet {
public:
    void Copy(const ServerSet& other) { *this = other; }

    std::string nickname;
    bool isDefault = false;
    std::vector<std::string> servers;
    std::vector<std::string> archiveServers;
};

using ServerSetList = std::vector<ServerSet>;

ServerSet GetServerSetAt(const ServerSetList& sets, int index);
ServerSet& CopyServerSetAt(const ServerSetList& sets, ServerSet& set, int index);
bool RemoveServerSetAt(ServerSetList& sets, int index);

// Splits a comma-separated name list; a doubled comma stands for one comma inside a name,
// nothing is trimmed, and a final comma adds no empty name.
void SplitNameList(const std::string& text, std::vector<std::string>& names);

// Drops the names that match no server and marks the start-up server of a default first set.
void ValidateServerSets(ServerSetList& sets, ServerInfoList* servers);
