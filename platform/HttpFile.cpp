/*
 * Turns libcurl's callback-driven transfer into a blocking request whose body the caller pulls
 * piece by piece. SendRequest takes a host slot, configures an easy handle and drives the thread's
 * multi handle until the final header block is in. Read then hands out carried bytes first and
 * drives the same transfer until the buffer is full or the transfer ends. Impl holds the state
 * shared by the callbacks and the drive loop, without a lock because both run on the calling
 * thread. Header lines must be added before SendRequest, and Close belongs on the thread that
 * sent, since the multi handle is that thread's.
 */
#include "platform/HttpFile.h"

#include "platform/HttpCommon.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A line that would pass this total is left out whole, so the kept text never ends in half a line;
// the transfer itself goes on.
constexpr std::size_t kMaxRawHeaders = 64 * 1024;
// The longest single sleep in both the slot wait and the transfer loop, and so the bound on how
// late an abort is noticed while idle.
constexpr long kPollMs = 50;

// Changes A to Z only and ignores the locale, so the bytes of UTF-8 sequences pass through and a
// host gives the same key under every locale.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The cookie store, name look-ups and TLS sessions of every request of the process. It lives
// until the process ends: requests of late-ending threads may still use it.
CURLSH* ProcessShare()
{
    // The static initialiser runs once even when several threads make the first request together.
    // The library start must come before the share is made. Connections stay out of the share
    // because each thread's multi handle keeps its own.
    static httpdetail::LockedShare* share = [] {
        httpdetail::InitCurlOnce();
        return new httpdetail::LockedShare(false);
    }();
    return share->Handle();
}

// Requests under way per host name, process-wide (idle kept connections do not count).
class HostSlots {
public:
    static HostSlots& Instance()
    {
        static HostSlots instance;
        return instance;
    }

    // True means the caller holds one slot and owes one Release with the same key; false means the
    // abort check fired and nothing is held. The check runs with the mutex locked, so it must not
    // call into this class.
    bool Acquire(const std::string& host, const HttpAbortCheck& aborted)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The entry is looked up anew on each turn because Release may have erased it during the
        // wait; a missing one is created with 0. Re-testing is needed since a wake-up may concern
        // another host, or another thread may have taken the slot first. With a limit of 12, the
        // thirteenth request to a host waits here.
        while (open_[host] >= limit_) {
            if (aborted && aborted())
                return false;
            // The wait is timed because an abort flag set elsewhere does not signal the condition
            // variable.
            changed_.wait_for(lock, std::chrono::milliseconds(kPollMs));
        }
        ++open_[host];
        return true;
    }
    void Release(const std::string& host)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Dropping the entry at zero keeps the map down to hosts in use instead of every host
            // ever asked.
            if (--open_[host] <= 0)
                open_.erase(host);
        }
        // Waiters for different hosts share this one condition variable, so waking a single thread
        // could pick one that still cannot go on.
        changed_.notify_all();
    }
    void SetLimit(int limit)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A limit below 1 would make every Acquire wait until its abort check fires. Lowering
            // the limit takes no slot back: new requests wait until the host's count has fallen
            // below it.
            limit_ = std::max(1, limit);
        }
        changed_.notify_all();
    }
    int Limit()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return limit_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> open_;
    int limit_ = 12;
};

// Idle connections that one thread keeps for its next requests.
constexpr long kIdleConnectionsPerThread = 4;

// The transfer driver of this thread's requests. It outlives them and owns the connections
// they leave open: a request whose answer was read to its end gives its connection back, and
// the thread's next request to the same host, port and scheme, with the same certificate
// checks, goes out on it without a new connect or TLS handshake. A request closed before its
// end closes its connection. The connections stay with this thread (nothing else touches
// them) and close when it ends.
class ThreadMulti {
public:
    static CURLM* Handle()
    {
        // Built at the thread's first request. If curl_multi_init fails, the null stays for the
        // life of the thread and SendRequest reports it each time.
        thread_local ThreadMulti multi;
        return multi.handle_;
    }

private:
    ThreadMulti() : handle_(curl_multi_init())
    {
        if (handle_ != nullptr)
            curl_multi_setopt(handle_, CURLMOPT_MAXCONNECTS, kIdleConnectionsPerThread);
    }
    // Requests must be closed before their thread ends, because Impl::Release still removes its
    // easy handle from this multi handle.
    ~ThreadMulti()
    {
        if (handle_ != nullptr)
            curl_multi_cleanup(handle_);
    }
    CURLM* handle_;
};

// An easy handle on the process's cookie store, for the cookie operations.
struct CookieHandle {
    CURL* handle = nullptr;
    CookieHandle()
    {
        CURLSH* share = ProcessShare();
        handle = curl_easy_init();
        if (handle != nullptr) {
            curl_easy_setopt(handle, CURLOPT_SHARE, share);
            // Setting this option switches on the handle's cookie engine, which then works on the
            // store of the share.
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
        }
    }
    // Freeing the handle leaves the cookies in place, as they belong to the share.
    ~CookieHandle()
    {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
    }
    CookieHandle(const CookieHandle&) = delete;
    CookieHandle& operator=(const CookieHandle&) = delete;
};

struct UrlParts {
    std::string scheme, host, path;
};

// Uses libcurl's own URL parser. On false, when the address does not parse or has no host, `parts`
// may be partly filled and must not be used.
bool SplitUrl(const std::string& url, UrlParts& parts)
{
    CURLU* u = curl_url();
    if (u == nullptr)
        return false;
    // Dot segments such as "/a/../b" stay as written, matching CURLOPT_PATH_AS_IS on the requests,
    // so cookie paths are compared with the path that is really sent.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) == CURLUE_OK;
    // Leaves `out` untouched when the part is absent. The text is allocated by libcurl and has to
    // go back through curl_free.
    auto get = [&](CURLUPart part, std::string& out) {
        char* value = nullptr;
        if (curl_url_get(u, part, &value, 0) == CURLUE_OK && value != nullptr) {
            out = value;
            curl_free(value);
        }
    };
    if (ok) {
        get(CURLUPART_SCHEME, parts.scheme);
        get(CURLUPART_HOST, parts.host);
        get(CURLUPART_PATH, parts.path);
        parts.scheme = LowerAscii(parts.scheme);
        parts.host = LowerAscii(parts.host);
        if (parts.path.empty())
            parts.path = "/";
    }
    curl_url_cleanup(u);
    return ok && !parts.host.empty();
}

// A bare prefix is not enough: cookie path "/app" covers "/app" and "/app/x" but not "/apple",
// whose next byte is no slash. "/app/" covers "/app/x" through its own final slash.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // The index is in range: the prefix matched and the strings differ, so the request path is the
    // longer one.
    return (!cookiePath.empty() && cookiePath.back() == '/') || requestPath[cookiePath.size()] == '/';
}

}  // namespace

std::string BuildRequestUrl(bool secure, const std::string& host, int port, const std::string& target)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = secure ? "https://" : "http://";
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the port's: "::1" with port 80 gives "[::1]:80". The host is expected without brackets.
    url += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    url += ":" + std::to_string(port);
    if (target.empty() || target.front() != '/')
        url += '/';
    for (const char c : target) {
        // Where char is signed, a byte above 0x7F would be negative and its shifted value would
        // index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        // A blank (0x20) becomes "%20". "#" is escaped because it would begin a fragment, which is
        // not sent to the server. "%" passes through, so a target that is already escaped is not
        // escaped twice.
        if (byte <= 0x20 || byte >= 0x7F || c == '#') {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        } else {
            url += c;
        }
    }
    return url;
}

void SetConnectionsPerHost(int limit)
{
    HostSlots::Instance().SetLimit(limit);
}
int ConnectionsPerHost()
{
    return HostSlots::Instance().Limit();
}

namespace HttpCookies {

// Lists the whole store and applies the sending rules here, since libcurl offers no look-up by
// name. An empty result can mean no match, a failure or a cookie whose value is empty.
std::string Get(const std::string& url, const std::string& name)
{
    UrlParts parts;
    if (!SplitUrl(url, parts))
        return {};
    CookieHandle cookies;
    if (cookies.handle == nullptr)
        return {};
    curl_slist* list = nullptr;
    // The list is a copy that this function owns, so every path after a successful call has to
    // reach curl_slist_free_all.
    if (curl_easy_getinfo(cookies.handle, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return {};
    std::string best;
    std::size_t bestPathLength = 0;
    bool found = false;
    const std::time_t now = std::time(nullptr);
    for (const curl_slist* item = list; item != nullptr; item = item->next) {
        // Netscape form: domain, tail match, path, secure, expiry, name, value (TAB separated).
        std::vector<std::string> fields;
        std::string field;
        std::istringstream line(item->data);
        while (std::getline(line, field, '\t'))
            fields.push_back(field);
        // getline yields no last field when the value is empty, so such a line splits into six.
        // Padding makes the indexes up to 6 valid and leaves the value empty.
        if (fields.size() < 7)
            fields.resize(7);
        std::string domain = fields[0];
        // libcurl marks HttpOnly cookies by this ten-character prefix on the domain; left in
        // place, it would keep them from matching any host.
        if (domain.rfind("#HttpOnly_", 0) == 0)
            domain.erase(0, 10);
        domain = LowerAscii(domain);
        const bool tail = fields[1] == "TRUE";
        if (!domain.empty() && domain.front() == '.')
            domain.erase(0, 1);
        const bool hostMatches = parts.host == domain ||
                                 (tail && parts.host.size() > domain.size() &&
                                  parts.host.compare(parts.host.size() - domain.size(), domain.size(), domain) == 0 &&
                                  parts.host[parts.host.size() - domain.size() - 1] == '.');
        if (!hostMatches || fields[5] != name || !PathMatches(parts.path, fields[2]))
            continue;
        if (fields[3] == "TRUE" && parts.scheme != "https")
            continue;
        // Expiry 0 marks a session cookie, which has no date to compare.
        const long long expires = std::atoll(fields[4].c_str());
        if (expires != 0 && expires < static_cast<long long>(now))
            continue;
        // The longest matching path wins, and on a tie the one listed first. `found` lets a first
        // match in even when its path length is 0.
        if (!found || fields[2].size() > bestPathLength) {
            best = fields[6];
            bestPathLength = fields[2].size();
            found = true;
        }
    }
    curl_slist_free_all(list);
    return best;
}

// A TAB or line break would shift the fields of the cookie line built below. "=" is refused in the
// name only, because a value may contain it.
bool Set(const std::string& url, const std::string& name, const std::string& value)
{
    UrlParts parts;
    if (!SplitUrl(url, parts) || name.empty() || name.find_first_of("\t\r\n;=") != std::string::npos ||
        value.find_first_of("\t\r\n;") != std::string::npos)
        return false;
    CookieHandle cookies;
    if (cookies.handle == nullptr)
        return false;
    // A session cookie (expiry 0) for this host only.
    const std::string line = parts.host + "\tFALSE\t" + parts.path + "\tFALSE\t0\t" + name + "\t" + value;
    // This puts the line into the shared store at once, without a transfer, so the next request
    // that uses cookies can send it.
    return curl_easy_setopt(cookies.handle, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

void EndBrowserSession()
{
    CookieHandle cookies;
    // "SESS" is libcurl's command for erasing session cookies; those with an expiry date stay.
    if (cookies.handle != nullptr)
        curl_easy_setopt(cookies.handle, CURLOPT_COOKIELIST, "SESS");
}

}  // namespace HttpCookies

// The callbacks get this object as their user pointer, so it must keep its address for as long as
// the easy handle lives.
struct HttpFile::Impl {
    HttpConnectionSettings settings;
    std::string verb;
    std::string url;
    std::string hostKey;
    std::vector<std::string> headers;
    HttpAbortCheck aborted;

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string body;
    std::string certificates;
    // libcurl writes here while the transfer runs, so the buffer must outlive the easy handle.
    std::array<char, CURL_ERROR_SIZE> errorText{};
    // True from a successful Acquire until Release, so the slot is given back exactly once.
    bool slotHeld = false;
    bool closed = false;
    bool sent = false;

    std::string rawHeaders;
    // Set by the blank line of a final answer, or by body bytes at the latest; it is what
    // SendRequest waits for.
    bool headComplete = false;
    long status = 0;
    bool done = false;
    CURLcode doneCode = CURLE_OK;
    HttpResult last;

    // Bytes libcurl handed over that the caller's buffer had no room for.
    std::string carry;
    // Bytes of `carry` before this position are already delivered.
    std::size_t carryPos = 0;
    // Set only while Read is driving the transfer; null makes OnBody pause instead of writing.
    char* dest = nullptr;
    std::size_t destSize = 0;
    std::size_t destFilled = 0;
    bool paused = false;

    bool started = false;  // connected (and past the TLS handshake): the receive clock runs
    Clock::time_point lastData;
    // The minimum rate's window: time spent waiting for bytes of an answer that has begun
    // (not while the caller's buffer is full, nor while the caller is away) and the bytes
    // that came in it. Before the first byte the silence time-out alone applies, so a server
    // may take its time to prepare an answer.
    bool answering = false;
    Clock::duration windowWaited{};
    std::size_t windowBytes = 0;

    // A new socket: its connect and TLS handshake are timed by the connect time-out alone
    // (also when a kept connection turned out closed and the request goes out on a new one).
    static int OnNewSocket(void* user, curl_socket_t, curlsocktype)
    {
        static_cast<Impl*>(user)->started = false;
        return CURL_SOCKOPT_OK;
    }

    // Called once a connection is made or a kept one is taken, before the request goes out.
    static int OnConnected(void* user, char*, char*, int, int)
    {
        auto* self = static_cast<Impl*>(user);
        self->started = true;
        // Without a fresh start here, the time spent connecting would count as the server's
        // silence.
        self->lastData = Clock::now();
        self->answering = false;
        self->windowWaited = {};
        self->windowBytes = 0;
        return CURL_PREREQFUNC_OK;
    }

    // Also stores the result for LastResult. A stored failure makes later reads return -1.
    HttpResult Fail(HttpError error, std::string message)
    {
        last = {error, std::move(message)};
        return last;
    }

    // libcurl calls this once for each complete header line. It must report every byte as taken,
    // even for a line dropped by the size cap, or the transfer fails.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const std::size_t bytes = size * count;
        const std::string_view line(data, bytes);
        self->lastData = Clock::now();
        self->answering = true;
        self->windowBytes += bytes;
        // Each answer (a 100 Continue, the final one) begins with its status line.
        if (line.substr(0, 5) == "HTTP/") {
            self->rawHeaders.clear();
            self->headComplete = false;
        }
        if (self->rawHeaders.size() + bytes <= kMaxRawHeaders)
            self->rawHeaders.append(line);
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            // A blank line also ends an interim answer: after "100 Continue" the code is 100, so
            // the wait goes on until a code from 200 up arrives.
            if (code >= 200 || code == 0)
                self->headComplete = true;
        }
        return bytes;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const std::size_t bytes = size * count;
        self->lastData = Clock::now();
        self->headComplete = true;
        // Pausing refuses the block whole, and libcurl delivers it again after the transfer
        // resumes. Unread carried bytes force a pause too, since a second block would overwrite
        // them.
        if (self->dest == nullptr || self->destFilled == self->destSize || self->carryPos < self->carry.size()) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Counted only after the pause test, so a refused block is not counted twice when it comes
        // again.
        self->windowBytes += bytes;
        const std::size_t room = self->destSize - self->destFilled;
        // `now` is a byte count here. With room for 1000 bytes and a block of 16384, 1000 go to
        // the caller and 15384 to `carry`; the block is still reported as taken in full, because
        // libcurl treats a smaller count as an error.
        const std::size_t now = std::min(room, bytes);
        std::memcpy(self->dest + self->destFilled, data, now);
        self->destFilled += now;
        if (now < bytes) {
            self->carry.assign(data + now, bytes - now);
            self->carryPos = 0;
        }
        return bytes;
    }

    // Runs the transfer until `ready` holds, the transfer ends, or it must stop.
    // True when the window just ended with fewer bytes than the minimum rate asks for.
    bool BelowMinimumRate(Clock::duration waited)
    {
        if (settings.minimumBytesPerSecond == 0 || settings.minimumRateWindow.count() <= 0)
            return false;
        windowWaited += waited;
        if (windowWaited < settings.minimumRateWindow)
            return false;
        // The time really waited is used, as a loop turn can overshoot the window: at 100 bytes a
        // second and 30.05 s waited, fewer than 3005 bytes count as slow.
        const double seconds = std::chrono::duration<double>(windowWaited).count();
        const bool slow =
            static_cast<double>(windowBytes) < seconds * static_cast<double>(settings.minimumBytesPerSecond);
        // Each window is judged alone, so an early burst earns no credit for later ones.
        windowWaited = {};
        windowBytes = 0;
        return slow;
    }

    // False means that Fail has stored the reason. True can also mean that the transfer ended with
    // an error, so callers must look at `done` and `doneCode` afterwards.
    template <class Ready>
    bool Drive(Ready ready)
    {
        Clock::time_point tick = Clock::now();
        while (!ready() && !done) {
            if (aborted && aborted()) {
                Fail(HttpError::Aborted, "the request was aborted");
                return false;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                Fail(HttpError::Other, "the transfer could not go on");
                return false;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    doneCode = message->data.result;
                }
            }
            // Tested again because the perform above may have delivered what was awaited;
            // otherwise a finished wait could still sleep or be reported as a time-out.
            if (ready() || done)
                break;
            // Before `started` the connect time-out is in charge, and while paused the silence is
            // not the server's.
            if (started && !paused && Clock::now() - lastData > settings.receiveTimeout) {
                Fail(HttpError::Timeout,
                     "the server sent nothing for " +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(settings.receiveTimeout).count()) +
                         " s");
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (started && answering && !paused && BelowMinimumRate(now - tick)) {
                Fail(HttpError::Timeout,
                     "the server sent fewer than " + std::to_string(settings.minimumBytesPerSecond) +
                         " bytes a second for " +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(settings.minimumRateWindow).count()) +
                         " s");
                return false;
            }
            // Each turn adds only the time since the previous one. `tick` starts anew with every
            // Drive call, which keeps the caller's time between reads out of the window.
            tick = now;
            // Returns early on socket activity, so the interval delays abort and time-out checks
            // but not data.
            curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        }
        return true;
    }

    // The easy handle leaves the multi handle before it is freed, and the header list goes after
    // the handle that refers to it. The multi handle is only forgotten, as the thread owns it. The
    // slot is returned last, so a waiting request starts after this transfer is gone. Null
    // pointers make this work for a request that was never sent.
    void Release()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle(multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
        if (slotHeld)
            HostSlots::Instance().Release(hostKey);
        slotHeld = false;
    }
};

HttpFile::HttpFile(HttpConnectionSettings settings, std::string verb, std::string target) : impl_(new Impl)
{
    httpdetail::InitCurlOnce();
    impl_->settings = std::move(settings);
    impl_->verb = std::move(verb);
    // Reads the settings through impl_ because the parameter has been moved from.
    impl_->url = BuildRequestUrl(impl_->settings.secure, impl_->settings.host, impl_->settings.port, target);
    impl_->hostKey = LowerAscii(impl_->settings.host);
}

HttpFile::~HttpFile()
{
    Close();
}

bool HttpFile::AddRequestHeader(const std::string& line, bool onlyIfNew)
{
    const std::size_t colon = line.find(':');
    // A line break inside the line would turn one header into two on the wire.
    if (colon == std::string::npos || colon == 0 || line.find_first_of("\r\n") != std::string::npos)
        return false;
    const std::string name = LowerAscii(line.substr(0, colon));
    // True here means that the header is present, not that this line was added. Names compare
    // without regard to case, so "accept: a" keeps out "Accept: b".
    if (onlyIfNew) {
        for (const std::string& have : impl_->headers)
            if (LowerAscii(have.substr(0, have.find(':'))) == name)
                return true;
    }
    impl_->headers.push_back(line);
    return true;
}

// The check runs on the requesting thread on every turn of the wait loops, so it should be quick.
// An empty function turns it off.
void HttpFile::SetAbortCheck(HttpAbortCheck check)
{
    impl_->aborted = std::move(check);
}

HttpResult HttpFile::SendRequest(const std::string& body)
{
    Impl& d = *impl_;
    if (d.closed || d.sent)
        return d.Fail(HttpError::Other, "the request was closed or sent already");
    d.sent = true;
    if (d.aborted && d.aborted())
        return d.Fail(HttpError::Aborted, "the request was aborted");
    // Queueing comes before any handle exists, so the connect time-out does not run while the
    // request waits for its slot.
    if (!HostSlots::Instance().Acquire(d.hostKey, d.aborted))
        return d.Fail(HttpError::Aborted, "the request was aborted");
    // From here the slot stays taken until Close, even when a later step fails.
    d.slotHeld = true;

    d.multi = ThreadMulti::Handle();
    d.easy = curl_easy_init();
    if (d.multi == nullptr || d.easy == nullptr)
        return d.Fail(HttpError::Other, "libcurl handle could not be created");
    CURL* h = d.easy;

    bool haveAccept = false;
    bool haveContentType = false;
    for (const std::string& line : d.headers) {
        const std::string name = LowerAscii(line.substr(0, line.find(':')));
        haveAccept = haveAccept || name == "accept";
        haveContentType = haveContentType || name == "content-type";
        d.headerList = curl_slist_append(d.headerList, line.c_str());
    }
    // Only the header lines the caller gave: no library defaults.
    if (!haveAccept)
        d.headerList = curl_slist_append(d.headerList, "Accept:");
    // A name with a colon and no value makes libcurl leave out the header it would add itself,
    // such as the form content type of a POST.
    if (!haveContentType)
        d.headerList = curl_slist_append(d.headerList, "Content-Type:");
    // Otherwise libcurl may announce a large body with "Expect: 100-continue" and hold it back for
    // the server's consent.
    d.headerList = curl_slist_append(d.headerList, "Expect:");
    if (d.headerList == nullptr)
        return d.Fail(HttpError::Other, "out of memory");

    curl_easy_setopt(h, CURLOPT_URL, d.url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect reaches the caller as its 3xx status and Location line.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The share holds the cookie store: a request that must not carry the cookies goes
    // without it (and without the name and TLS-session caches it also shares).
    if (d.settings.useCookies) {
        curl_easy_setopt(h, CURLOPT_SHARE, ProcessShare());
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }
    // Keeps libcurl from using signals for time-outs, which does not work with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d.errorText.data());
    // Without this, a proxy's "200" answer to CONNECT would reach OnHeader and be taken for the
    // final answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, d.headerList);
    if (!d.settings.agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, d.settings.agent.c_str());
    if (!d.settings.user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, d.settings.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, d.settings.password.c_str());
    }
    httpdetail::ApplyVerification(h, d.settings.trustedCertificatesFile, d.certificates);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d.settings.connectTimeout.count()));

    // The transfer goes on during Read, when the caller's string may be gone, so the request keeps
    // its own copy.
    d.body = body;
    httpdetail::ApplyVerb(h, d.verb, d.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &Impl::OnNewSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &d);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &d);

    // Only registers the handle; nothing goes out until Drive performs.
    if (curl_multi_add_handle(d.multi, h) != CURLM_OK)
        return d.Fail(HttpError::Other, "the transfer could not start");
    d.lastData = Clock::now();
    // If body bytes arrive during this wait, OnBody has no destination and pauses the transfer
    // until the first Read resumes it.
    if (!d.Drive([&d] { return d.headComplete; }))
        return d.last;
    if (d.done && d.doneCode != CURLE_OK)
        return d.Fail(httpdetail::ErrorOf(d.doneCode), httpdetail::MessageOf(d.doneCode, d.errorText.data()));
    if (!d.headComplete)
        return d.Fail(HttpError::Transfer, "the server sent no answer");
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &d.status);
    d.last = {};
    return d.last;
}

long HttpFile::StatusCode() const
{
    return impl_->status;
}
const std::string& HttpFile::RawHeaders() const
{
    return impl_->rawHeaders;
}
const HttpResult& HttpFile::LastResult() const
{
    return impl_->last;
}
const std::string& HttpFile::Url() const
{
    return impl_->url;
}

long HttpFile::Read(char* buffer, std::size_t size)
{
    Impl& d = *impl_;
    // The first failure sticks: later reads return -1 and keep its reason.
    if (d.closed || d.easy == nullptr || !d.last.Ok()) {
        if (d.last.Ok())
            d.Fail(HttpError::Other, "the request is not open");
        return -1;
    }
    // With 15384 bytes carried and reads of 8192, the first read is served from memory alone; the
    // second takes the remaining 7192 and drives the transfer for 1000 more.
    std::size_t filled = std::min(size, d.carry.size() - d.carryPos);
    std::memcpy(buffer, d.carry.data() + d.carryPos, filled);
    d.carryPos += filled;
    // Must be emptied before driving, because OnBody pauses as long as carried bytes are unread.
    if (d.carryPos == d.carry.size()) {
        d.carry.clear();
        d.carryPos = 0;
    }
    if (filled < size && !d.done) {
        d.dest = buffer;
        d.destSize = size;
        d.destFilled = filled;
        // Time the caller spent away from the transfer does not count as the server's silence.
        d.lastData = Clock::now();
        if (d.paused) {
            // Cleared before resuming, since curl_easy_pause may call OnBody at once and OnBody
            // may pause again. The destination is set earlier for the same reason.
            d.paused = false;
            curl_easy_pause(d.easy, CURLPAUSE_CONT);
        }
        const bool going = d.Drive([&d] { return d.destFilled == d.destSize; });
        filled = d.destFilled;
        // No later callback may write into a buffer that the caller can free after this call.
        d.dest = nullptr;
        if (!going)
            return -1;
    }
    // Bytes that came before a broken end are delivered first: a loss after 300 bytes returns 300,
    // and the next call returns -1. This keeps a cut-off body apart from a complete one, which
    // returns 0.
    if (filled == 0 && d.done && d.doneCode != CURLE_OK) {
        d.Fail(httpdetail::ErrorOf(d.doneCode), httpdetail::MessageOf(d.doneCode, d.errorText.data()));
        return -1;
    }
    return static_cast<long>(filled);
}

void HttpFile::Close()
{
    if (impl_ == nullptr || impl_->closed)
        return;
    // Status, raw headers and the last result remain readable after closing; only the transfer's
    // resources go.
    impl_->closed = true;
    impl_->Release();
}

}  // namespace platform
