#include "platform/Http.h"

#include "platform/ProfileDocument.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

const char* EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// State of one request that libcurl's callbacks reach through their user pointer.
struct Transfer {
    HttpSession* session = nullptr;
    CURL* easy = nullptr;
    HttpResponse* response = nullptr;
    const HttpBodyHandler* onBody = nullptr;
    const HttpHeadHandler* onHead = nullptr;
    bool headDelivered = false;
    bool stoppedByHandler = false;

    bool DeliverHead()
    {
        if (headDelivered)
            return true;
        headDelivered = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response->status);
        if (*onHead && !(*onHead)(*response)) {
            stoppedByHandler = true;
            return false;
        }
        return true;
    }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each answer (a redirect, a 100 Continue, the final one) begins with its status line;
    // only the last answer's lines are kept.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/")
        transfer->response->rawHeaders.clear();
    transfer->response->rawHeaders.append(line);
    return size * count;
}

size_t OnBodyPiece(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->DeliverHead())
        return CURL_WRITEFUNC_ERROR;
    if (*transfer->onBody && !(*transfer->onBody)(data, bytes)) {
        transfer->stoppedByHandler = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->session->IsCancelled() ? 1 : 0;
}

HttpError ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return HttpError::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return HttpError::Tls;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Redirect;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return HttpError::Aborted;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::Transfer;
    default:
        return HttpError::Other;
    }
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle()
    {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Append(const std::string& line)
    {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            return false;
        list = grown;
        return true;
    }
};

}  // namespace

// The cookie store, the connection pool, name look-ups and TLS sessions of one session,
// shared by its requests under one lock per kind of data.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared()
    {
        share = curl_share_init();
        if (share == nullptr)
            throw std::runtime_error("libcurl share could not be created");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~Shared() { curl_share_cleanup(share); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::optional<std::string> HttpResponse::Header(std::string_view name) const
{
    std::string_view rest(rawHeaders);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ProfileLower(ProfileTrim(line.substr(0, colon))) == ProfileLower(name))
            return std::string(ProfileTrim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::string UrlScheme(std::string_view url)
{
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '+' || c == '-' || c == '.';
        if (!allowed)
            return {};
        scheme.push_back(c);
    }
    return ProfileLower(scheme);
}

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options))
{
    InitCurlOnce();
    shared_ = std::make_unique<Shared>();
}

HttpSession::~HttpSession() = default;

HttpResult HttpSession::Send(const HttpRequest& request, HttpResponse& response, const HttpBodyHandler& onBody,
                             const HttpHeadHandler& onHead)
{
    response = HttpResponse();
    const std::string scheme = UrlScheme(request.url);
    if (scheme != "https" && (options_.httpsOnly || scheme != "http"))
        return {HttpError::InvalidAddress, options_.httpsOnly ? "only https: addresses are requested"
                                                              : "not an http: or https: address"};
    if (cancelled_)
        return {HttpError::Aborted, "cancelled"};

    EasyHandle easy;
    if (easy.handle == nullptr)
        return {HttpError::Other, "libcurl handle could not be created"};
    CURL* h = easy.handle;
    Transfer transfer{this, h, &response, &onBody, &onHead};
    std::array<char, CURL_ERROR_SIZE> errorText{};

    HeaderList headers;
    for (const std::string& line : request.headers) {
        if (line.find_first_of("\r\n") != std::string::npos)
            return {HttpError::Other, "a header line holds a line break"};
        if (!headers.Append(line))
            return {HttpError::Other, "out of memory"};
    }

    const char* protocols = options_.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText.data());
    if (!options_.agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, options_.agent.c_str());
    if (headers.list != nullptr)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* file = EnvironmentValue("SSL_CERT_FILE"))
        curl_easy_setopt(h, CURLOPT_CAINFO, file);
    if (const char* dir = EnvironmentValue("SSL_CERT_DIR"))
        curl_easy_setopt(h, CURLOPT_CAPATH, dir);

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    // Less than one byte a second over the receive time-out counts as silence.
    const long silentSeconds = static_cast<long>((options_.receiveTimeout.count() + 999) / 1000);
    if (silentSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, silentSeconds);
    }
    if (options_.totalTimeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));

    if (request.verb == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }
    if (!request.body.empty() || request.verb == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBodyPiece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
        response.effectiveUrl = effective;

    if (code == CURLE_OK) {
        // An answer without a body still reports its head.
        if (!transfer.DeliverHead())
            return {HttpError::Aborted, "stopped by the caller"};
        return {};
    }
    if (transfer.stoppedByHandler)
        return {HttpError::Aborted, "stopped by the caller"};
    if (cancelled_)
        return {HttpError::Aborted, "cancelled"};
    HttpError error = ErrorOf(code);
    // The first address passed the scheme check, so a refused protocol now is a redirect's.
    if (error == HttpError::InvalidAddress && code == CURLE_UNSUPPORTED_PROTOCOL)
        error = HttpError::Redirect;
    std::string message = curl_easy_strerror(code);
    if (errorText[0] != '\0')
        message += std::string(": ") + errorText.data();
    return {error, message};
}

HttpResult HttpSession::Get(const std::string& url, HttpResponse& response, std::string& body,
                            std::size_t maxBodySize)
{
    body.clear();
    HttpRequest request;
    request.url = url;
    return Send(request, response, [&body, maxBodySize](const char* data, std::size_t size) {
        if (size > maxBodySize - body.size())
            return false;
        body.append(data, size);
        return true;
    });
}

}  // namespace platform
