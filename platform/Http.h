#pragma once
// The HTTP and HTTPS client in place of the Windows internet session, on libcurl.
//
// A session holds what its requests share: the agent text, the time-outs, the redirect
// rule, one cookie store and a pool of open connections. Each Send is one request (verb,
// address, header lines, body) whose answer arrives as the status and the raw header
// lines, then the body in pieces as it is received. Sends may run on several threads of
// one session at once; Cancel stops every running one.
//
// TLS follows the address's scheme on any port. The server's certificate and host name
// are always verified against the system's trust store, or against $SSL_CERT_FILE and
// $SSL_CERT_DIR when set; there is no way to accept a certificate that fails. Proxies come
// from the environment (http_proxy, https_proxy, no_proxy). Only http: and https: are spoken.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HttpSessionOptions {
    std::string agent;
    std::chrono::milliseconds connectTimeout{30000};
    // A request that receives nothing for this long ends with HttpError::Timeout.
    std::chrono::milliseconds receiveTimeout{60000};
    // The longest a whole request may take; zero: no limit beyond the receive time-out.
    std::chrono::milliseconds totalTimeout{0};
    // Redirects followed per request; 0 leaves a 3xx answer as the result.
    long maxRedirects = 0;
    // Only https: addresses are requested, and redirects lead only to https: addresses.
    bool httpsOnly = false;
};

enum class HttpError {
    None,
    InvalidAddress,  // not an http: or https: address (or not https: for an https-only session)
    Connect,         // host not found, connection refused, proxy failure
    Certificate,     // the server's certificate or host name failed verification
    Tls,             // the TLS handshake failed otherwise
    Timeout,
    Redirect,  // too many redirects, or one to a refused address
    Aborted,   // a handler stopped the request, or Cancel
    Transfer,  // the connection broke off, or the body was shorter than announced
    Other,
};

struct HttpResult {
    HttpError error = HttpError::None;
    std::string message;  // why it failed; empty on success
    bool Ok() const { return error == HttpError::None; }
};

struct HttpRequest {
    std::string verb = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;                  // sent when not empty (and always for POST)
};

struct HttpResponse {
    long status = 0;
    // The status line and header lines of the final answer as received, each ended by CR LF.
    std::string rawHeaders;
    std::string effectiveUrl;  // the address that answered, after redirects

    // The value of the first header line of that name (without regard to case), trimmed.
    std::optional<std::string> Header(std::string_view name) const;
    bool IsSuccess() const { return status >= 200 && status <= 299; }
};

// Called once when the answer's status and headers are in, before any body piece; false
// stops the request (HttpError::Aborted).
using HttpHeadHandler = std::function<bool(const HttpResponse&)>;
// Called for each piece of the body in order; false stops the request (HttpError::Aborted).
using HttpBodyHandler = std::function<bool(const char* data, std::size_t size)>;

class HttpSession {
public:
    explicit HttpSession(HttpSessionOptions options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const HttpSessionOptions& Options() const { return options_; }

    // Sends the request and streams the answer; `response` holds the status and headers
    // of whatever answer arrived, also when the result is a failure.
    HttpResult Send(const HttpRequest& request, HttpResponse& response, const HttpBodyHandler& onBody,
                    const HttpHeadHandler& onHead = {});
    // A GET whose body is collected into `body`; a body beyond `maxBodySize` bytes stops
    // the request (HttpError::Aborted).
    HttpResult Get(const std::string& url, HttpResponse& response, std::string& body,
                   std::size_t maxBodySize = 64 * 1024 * 1024);

    // Stops every request of this session that is running now or starts later.
    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }

private:
    struct Shared;

    HttpSessionOptions options_;
    std::unique_ptr<Shared> shared_;
    std::atomic<bool> cancelled_{false};
};

// The scheme of an address, lower-cased ("https" of "HTTPS://host/"); empty when it has none.
std::string UrlScheme(std::string_view url);

}  // namespace platform
