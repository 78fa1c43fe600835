#pragma once
// Plain libcurl requests for the server's own tests, and a record reader written from the
// protocol's account of how a client cuts an answer into records.

#include "tests/server/ArchiveTestServer.h"

#include <curl/curl.h>

#include <string>
#include <vector>

namespace vqtest {

struct HttpReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;  // raw response headers
    std::string body;
    std::string Header(const std::string& name) const;  // first header of that name, value only
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::string body;
    std::string user = "demo";
    std::string password = "demo";
    bool credentials = true;
    std::string contentType = "application/binary";
    std::string cookie;      // sent as "Cookie: JSESSIONID=<cookie>" when not empty
    std::string caFile;      // for https
    long timeoutMs = 60000;  // transcoding under the sanitizers on a loaded machine is slow
};

HttpReply Send(const HttpRequest& request);

// POST body / GET query helpers against a server.
HttpReply Post(const vqserver::ArchiveTestServer& server, const std::string& body, const std::string& cookie = {});
HttpReply Get(const vqserver::ArchiveTestServer& server, const std::string& query, const std::string& cookie = {});
std::string Framed(int command, const std::string& options);  // "Command=N\r\nSize=S\r\n" + options

// The JSESSIONID a reply sets, or empty.
std::string SetCookieSession(const HttpReply& reply);

struct ReadRecord {
    std::string type;  // the record type its header names, "" when unknown
    std::string header;
    std::string body;
    std::string Key(const std::string& key) const;  // value of a header key, "" when missing
};

// Cuts a payload into records as the client reads them: the header ends after the "BodySize"
// line found within the first 2048 bytes (and the CR and LF bytes after it); the body is
// BodySize bytes. `complete` is false when bytes are left that do not form a record.
std::vector<ReadRecord> ReadRecords(const std::string& payload, bool& complete);

// The payload of a GET answer: what stands between "<pre>" + 2 bytes and "</pre>".
std::string StripPre(const std::string& page);

// Runs a program with an argument vector; its exit status (-1 when it cannot start).
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace vqtest
