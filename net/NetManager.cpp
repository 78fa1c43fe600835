#include "net/NetManager.h"

bool NetManager::GetServerInfo(const std::string& serverNickname, ServerInfo& out)
{
    return GetServerByName(GlobalServerList(), serverNickname, out);
}
