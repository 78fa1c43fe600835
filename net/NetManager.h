#pragma once
// NetManager: the server connection's services for the rest of the viewer.

#include "config/ServerInfo.h"

#include <string>

class NetManager {
public:
    // Copies the configured record of the server with that nickname; false (and `out`
    // unchanged) when no configured server has it. GUI thread only.
    static bool GetServerInfo(const std::string& serverNickname, ServerInfo& out);
};
