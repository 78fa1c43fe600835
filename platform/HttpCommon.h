#pragma once
// What the HTTP session of the updater and the request of the server connection share on
// libcurl: the one-time library start, certificate verification and the error kinds.

#include "platform/Http.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <string>

namespace platform::httpdetail {

void InitCurlOnce();

// A libcurl share of cookies, name look-ups and TLS sessions (and, when asked, connections)
// under one lock per kind of data.
class LockedShare {
public:
    explicit LockedShare(bool shareConnections);
    ~LockedShare();
    LockedShare(const LockedShare&) = delete;
    LockedShare& operator=(const LockedShare&) = delete;
    CURLSH* Handle() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void Unlock(CURL*, curl_lock_data data, void* user);

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// Peer and host verification against the system's trust store, $SSL_CERT_FILE and
// $SSL_CERT_DIR when set, and the certificates of `extraPemFile` when not empty. `blob` keeps
// the combined certificates alive for the handle's transfer.
void ApplyVerification(CURL* handle, const std::string& extraPemFile, std::string& blob);

// The verb, and the body for POST or when not empty; `body` must outlive the transfer.
void ApplyVerb(CURL* handle, const std::string& verb, const std::string& body);

HttpError ErrorOf(CURLcode code);

// libcurl's text for the code, with the detail of its error buffer when there is one.
std::string MessageOf(CURLcode code, const char* errorBuffer);

}  // namespace platform::httpdetail
