#pragma once
// The dispatcher of one source of requests. What is here so far is the preparation of an
// item's request text, which needs nothing of a running manager: it is callable before any
// manager exists.

#include <string>

class CDownloadItem;

// The manager's server types.
inline constexpr int DOWNLOAD_SERVER_HTTP = 1;
inline constexpr int DOWNLOAD_SERVER_DICOM = 2;
inline constexpr int DOWNLOAD_SERVER_OFFLINE = 3;
inline constexpr int DOWNLOAD_SERVER_JSON = 4;

// Results of preparing a study-list query.
inline constexpr int PREPARE_OK = 0;
inline constexpr int PREPARE_UNSUPPORTED_FIELD = 1;
inline constexpr int PREPARE_INCONSISTENT_QUERY = 2;

class CDownloadManager {
public:
    // Writes the request text of the item and of every item chained after it, for a server
    // of `serverType` asked with `httpVerb` ("GET" or "POST"). 0 when prepared; 1 or 2 when a
    // study-list query cannot go to this server, and then nothing is written.
    static int PrepareRequest(int serverType, CDownloadItem& item, const std::string& httpVerb);
    // 0, or why a study-list query cannot go to a server of this type (1, 2 as above).
    static int ValidateGlobaQuery(int serverType, const CDownloadItem& item);
    // The JSON members of a discordance and of an urgent finding; empty for no item.
    static std::string BuildDiscordanceJson(const CDownloadItem* item);
    static std::string BuildUrgentFindingsJson(const CDownloadItem* item);
};
