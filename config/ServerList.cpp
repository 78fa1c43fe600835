#include "config/ServerList.h"

int GetDefaultServerIndex(ServerInfoList* servers, ServerSetList* sets, bool skipOffline)
{
    int result = -1;
    if (servers != nullptr) {
        for (std::size_t i = 0; i < servers->size(); ++i) {
            ServerInfo& s = (*servers)[i];
            if (!s.isDefault)
                continue;
            if (result < 0)
                result = static_cast<int>(i);
            else
                s.isDefault = false;
        }
    }
    if (sets != nullptr) {
        const int serverCount = servers != nullptr ? static_cast<int>(servers->size()) : 0;
        bool seen = false;
        for (std::size_t i = 0; i < sets->size(); ++i) {
            ServerSet& set = (*sets)[i];
            if (!set.isDefault)
                continue;
            if (!seen) {
                seen = true;
                if (result < 0)
                    result = serverCount + static_cast<int>(i);
            } else {
                set.isDefault = false;
            }
        }
    }
    if (result >= 0 || servers == nullptr || servers->empty())
        return result;

    if (!skipOffline) {
        if (servers->front().type != SERVER_TYPE_OFFLINE || servers->size() > 1) {
            servers->front().isDefault = true;
            return 0;
        }
        return -1;
    }
    for (std::size_t i = 0; i < servers->size(); ++i) {
        if ((*servers)[i].type != SERVER_TYPE_OFFLINE) {
            (*servers)[i].isDefault = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}
