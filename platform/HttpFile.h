#pragma once
// One HTTP or HTTPS request, in the manner of the Windows internet file: open with verb and
// target, add header lines, send with a body, read the status and the raw header lines, then
// pull the body into the caller's buffer piece by piece. Nothing keeps more of the answer than
// one piece that libcurl handed over and the caller has not taken yet.
//
// Connections are kept per thread: a request whose answer was read to its end leaves its
// connection open, and the same thread's next request to the same host, port and scheme with
// the same certificate checks is sent on it (no new connect, no new TLS handshake). A request
// closed or ended before the end of its answer closes its connection. A kept connection that
// the server closed meanwhile is noticed, and the request goes out on a new one (also when the
// server closes it before the first byte of the answer). Credentials go with every request.
//
// The request runs on the thread that calls SendRequest and Read. Another thread never
// touches it: it sets a flag that the abort check reads, which the running request polls at
// least every 50 ms.
//
// Process-wide: one cookie store shared by every request (get or set a cookie of an address,
// end the browser session), and a limit of requests under way per host that SendRequest waits
// for.
// Certificates and host names are always verified (the system's trust store, $SSL_CERT_FILE,
// $SSL_CERT_DIR, plus a PEM file of the caller's). Proxies come from the environment.

#include "platform/Http.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct HttpConnectionSettings {
    std::string agent;
    std::string host;
    int port = 80;
    bool secure = false;
    // HTTP Basic credentials, sent with the request when the user name is not empty.
    std::string user;
    std::string password;
    std::chrono::milliseconds connectTimeout{30000};
    // No byte of the answer for this long, while the request waits for one, ends it
    // (HttpError::Timeout).
    std::chrono::milliseconds receiveTimeout{120000};
    // An answer that delivers fewer than this many bytes a second, measured from its first
    // byte over each window of `minimumRateWindow` while the request waits for bytes, ends as
    // a time-out too: a server that trickles never holds the request for ever. The wait for
    // the first byte is the receive time-out's alone. 0: no minimum.
    std::size_t minimumBytesPerSecond = 0;
    std::chrono::milliseconds minimumRateWindow{30000};
    // False: the process's cookie store is neither sent with this request nor given the
    // answer's cookies (a request to another origin than the one the cookies belong to).
    bool useCookies = true;
    // Certificates trusted besides the system's (PEM); empty: none.
    std::string trustedCertificatesFile;
};

// Polled by a running request; true ends it with HttpError::Aborted.
using HttpAbortCheck = std::function<bool()>;

class HttpFile {
public:
    // `target` is the request target as it goes on the request line ("/path?query"); a target
    // without a leading "/" gets one.
    HttpFile(HttpConnectionSettings settings, std::string verb, std::string target);
    ~HttpFile();
    HttpFile(const HttpFile&) = delete;
    HttpFile& operator=(const HttpFile&) = delete;

    // A "Name: value" line; with onlyIfNew a line whose name is already there is not added.
    // False for a line with a line break or without a name.
    bool AddRequestHeader(const std::string& line, bool onlyIfNew);
    void SetAbortCheck(HttpAbortCheck check);

    // Sends the request (POST always with the body, other verbs with it when not empty)
    // and waits for the status and header lines of the answer.
    HttpResult SendRequest(const std::string& body = {});
    long StatusCode() const;
    // Status line and header lines as received, each ended by CR LF (at most 64 KiB kept).
    const std::string& RawHeaders() const;

    // Fills the buffer with the next bytes of the body, fewer only at its end. Returns the
    // count (0: the body is complete) or -1 on a failure, which LastResult() describes.
    long Read(char* buffer, std::size_t size);
    const HttpResult& LastResult() const;

    // Ends the transfer and gives the connection back; later reads return -1. Idempotent.
    void Close();

    // The full address of the request ("https://host:port/target").
    const std::string& Url() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Requests under way at the same time to one host name, process-wide (12 unless changed);
// idle kept connections do not count.
void SetConnectionsPerHost(int limit);
int ConnectionsPerHost();

// The process-wide cookie store of every HttpFile.
namespace HttpCookies {
// The value of the cookie of that name that a request to `url` would send; empty when none.
std::string Get(const std::string& url, const std::string& name);
// Sets a session cookie for the host and path of `url`.
bool Set(const std::string& url, const std::string& name, const std::string& value);
// Drops every session cookie (those without an expiry date).
void EndBrowserSession();
}  // namespace HttpCookies

// "scheme://host:port/target" with the target's bytes that may not stand on a request line
// (blanks, control bytes, bytes above 0x7E, "#") percent-escaped.
std::string BuildRequestUrl(bool secure, const std::string& host, int port, const std::string& target);

}  // namespace platform
