/*
 * Walks the server list once and queues a separate request for each server that passes the filter,
 * all sharing one query built up front.
 */
#include "frames/ThinSearch.h"

#include "config/GlobaQueryParameters.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "net/NetManager.h"

#include <memory>

int RunThinSearch(const std::vector<ServerInfo>& servers, const std::string& queryText, int monitorIndex,
                  platform::WindowHandle window, platform::UINT message)
{
    int pushed = 0;
    const GlobaQueryParameters query("Search", queryText);
    for (const ServerInfo& server : servers) {
        // The nickname is the key Push is given, so a server without one is skipped.
        if (server.hidden || server.type != SERVER_TYPE_HTTP || server.nickname.empty())
            continue;
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        item->ServerNickname = server.nickname;
        item->MonitorIndex = monitorIndex;
        item->SetQueryParameters(query);
        item->Requesters.front() = DownloadNotifyRecord(window, message, 1, 0);
        // The move gives up the item; only a return of 0 is counted.
        if (NetManager::Push(server.nickname, std::move(item), 0, false) == 0)
            ++pushed;
    }
    return pushed;
}
