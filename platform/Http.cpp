/*
 * Sends HTTP and HTTPS requests through libcurl, with a fresh easy handle for each Send.
 * curl_easy_perform blocks the calling thread and calls back into the functions here: header lines
 * gather in the response, the first body piece hands the head to the caller, and the pieces follow
 * in order. The Transfer on Send's stack links the callbacks to the caller's handlers and records
 * whether one of them stopped the request. Concurrent Sends share the options, the libcurl share
 * and the cancel flag.
 */
#include "platform/Http.h"

#include "platform/HttpCommon.h"
#include "platform/ProfileDocument.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

// State of one request that libcurl's callbacks reach through their user pointer.
struct Transfer {
    HttpSession* session = nullptr;
    CURL* easy = nullptr;
    HttpResponse* response = nullptr;
    const HttpBodyHandler* onBody = nullptr;
    const HttpHeadHandler* onHead = nullptr;
    bool headDelivered = false;
    bool stoppedByHandler = false;

    // Runs the head handler at most once: the flag is set before the call, so later body pieces
    // and the check at the end of Send pass straight through. effectiveUrl is still empty in the
    // handler, since Send fills it after the transfer.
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

// libcurl calls this even while no data moves, so a Cancel from another thread also ends a silent
// request. A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->session->IsCancelled() ? 1 : 0;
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
        // On failure curl_slist_append returns null and leaves the old list intact, so list keeps
        // its value and the destructor can still free it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            return false;
        list = grown;
        return true;
    }
};

}  // namespace

// The cookie store, the connection pool, name look-ups and TLS sessions of one session.
struct HttpSession::Shared : httpdetail::LockedShare {
    Shared() : LockedShare(true) {}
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
    // Only the characters before the first colon are checked: "localhost:8080" gives "localhost",
    // which Send then refuses.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                             c == '-' || c == '.';
        if (!allowed)
            return {};
        scheme.push_back(c);
    }
    return ProfileLower(scheme);
}

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options))
{
    // libcurl must be started before Shared creates its share handle. Either step can throw
    // std::runtime_error.
    httpdetail::InitCurlOnce();
    shared_ = std::make_unique<Shared>();
}

// Defined here because unique_ptr needs the complete Shared to delete it. Every Send must have
// returned before the session is destroyed.
HttpSession::~HttpSession() = default;

HttpResult HttpSession::Send(const HttpRequest& request, HttpResponse& response, const HttpBodyHandler& onBody,
                             const HttpHeadHandler& onHead)
{
    response = HttpResponse();
    const std::string scheme = UrlScheme(request.url);
    if (scheme != "https" && (options_.httpsOnly || scheme != "http"))
        return {HttpError::InvalidAddress,
                options_.httpsOnly ? "only https: addresses are requested" : "not an http: or https: address"};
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
        // A line break inside an entry would add further lines to the request head.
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
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->Handle());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only
    // Keeps libcurl from using signals for time-outs, which would act on the whole process while
    // Sends run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText.data());
    if (!options_.agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, options_.agent.c_str());
    if (headers.list != nullptr)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    // Must outlive curl_easy_perform, because ApplyVerification may give libcurl a pointer to
    // these bytes instead of a copy.
    std::string certificates;
    httpdetail::ApplyVerification(h, {}, certificates);

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    // Less than one byte a second over the receive time-out counts as silence.
    const long silentSeconds = static_cast<long>((options_.receiveTimeout.count() + 999) / 1000);
    // libcurl takes whole seconds here, so the time-out was rounded up: 1500 ms gives 2499 / 1000
    // = 2 s, while 0 ms gives 0 and sets no limit.
    if (silentSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, silentSeconds);
    }
    if (options_.totalTimeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));

    httpdetail::ApplyVerb(h, request.verb, request.body);

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBodyPiece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    // Read again because a transfer that fails before its first body piece has not run
    // DeliverHead.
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
    // A handler's stop and a cancel both surface as libcurl errors, so they are looked for before
    // the code is translated. A transfer that completed counts as a success even if Cancel came
    // during it.
    if (transfer.stoppedByHandler)
        return {HttpError::Aborted, "stopped by the caller"};
    if (cancelled_)
        return {HttpError::Aborted, "cancelled"};
    HttpError error = httpdetail::ErrorOf(code);
    // The first address passed the scheme check, so a refused protocol now is a redirect's.
    if (error == HttpError::InvalidAddress && code == CURLE_UNSUPPORTED_PROTOCOL)
        error = HttpError::Redirect;
    return {error, httpdetail::MessageOf(code, errorText.data())};
}

HttpResult HttpSession::Get(const std::string& url, HttpResponse& response, std::string& body, std::size_t maxBodySize)
{
    body.clear();
    HttpRequest request;
    request.url = url;
    return Send(request, response, [&body, maxBodySize](const char* data, std::size_t size) {
        // body never exceeds maxBodySize, so the subtraction cannot wrap. With a limit of 10 and 8
        // bytes held, a piece of 3 is more than the 2 left: the request stops and body keeps its 8
        // bytes.
        if (size > maxBodySize - body.size())
            return false;
        body.append(data, size);
        return true;
    });
}

}  // namespace platform
