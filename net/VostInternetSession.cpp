/*
 * Runs one GET or POST to the server and reports how it ended as a number: -1 for stopped, -7 for
 * cancelled, -2 for a failed transfer, otherwise mostly the HTTP status or the result of writing
 * the answer. Both public calls go through Request, which records the connection data, lets
 * RunRequest do the work and then cleans up whatever happened. RunRequest puts the right session
 * cookie in place, sends, follows one redirect itself and hands the answer to a write method. The
 * cookie table is shared by the sessions and has its own lock. Other threads end a request through
 * flags, while the thread that runs it closes the connection.
 */
#include "net/VostInternetSession.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/VostCriticalSection.h"
#include "cache/DownloadItem.h"
#include "net/ServerProtocol.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

constexpr const char* kGetAccept =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm";
// As long as CCOWUserID holds this text it counts as not set, and RunRequest doesn't add it to the
// user name.
constexpr const char* kDefaultCcowUserID = "user.id.XXXXYYYZ";

// host + "+" + user name -> the session cookie; "$" in front: put it back before the next
// request of that server and user.
struct CookieTable {
    // Must allow the same thread to lock it twice: UpdateJSessionId holds it while it calls
    // MarkOtherCookiesForRestore, which locks it again.
    CUtilities::CVostCriticalSection lock;
    std::map<std::string, std::string> entries;
};

CookieTable& Cookies()
{
    static CookieTable table;
    return table;
}

std::function<bool()>& UserContextProbe()
{
    static std::function<bool()> probe;
    return probe;
}

std::mutex& ProbeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The probe runs with the mutex held, so it must not call SetUserContextProbe, which would lock
// the same mutex again. Without a probe there is no user context.
bool HasUserContext()
{
    std::lock_guard<std::mutex> lock(ProbeMutex());
    return UserContextProbe() && UserContextProbe()();
}

}  // namespace

CVostInternetSession::CVostInternetSession() = default;

// Calls CloseObjects and not Cleanup, which may do nothing on a thread other than that of the last
// request. No request may still be running here.
CVostInternetSession::~CVostInternetSession()
{
    RemoveOutputFile();
    CloseObjects();
}

void CVostInternetSession::SetUserContextProbe(std::function<bool()> probe)
{
    std::lock_guard<std::mutex> lock(ProbeMutex());
    UserContextProbe() = std::move(probe);
}

int CVostInternetSession::GetVostFileByPost(const std::string& agent, const std::string& host,
                                            const std::string& serverNickname, int port, const std::string& request,
                                            const std::string& userName, const std::string& password, bool useHttps,
                                            bool endBrowserSession, CDownloadItem* item)
{
    return Request(false, agent, host, serverNickname, port, request, userName, password, useHttps, endBrowserSession,
                   item);
}

int CVostInternetSession::GetVostFileByGet(const std::string& agent, const std::string& host,
                                           const std::string& serverNickname, int port, const std::string& request,
                                           const std::string& userName, const std::string& password, bool useHttps,
                                           bool endBrowserSession, CDownloadItem* item)
{
    return Request(true, agent, host, serverNickname, port, request, userName, password, useHttps, endBrowserSession,
                   item);
}

// Common path of both calls. The members set first are the ones RunRequest and the cookie methods
// read, so cookies are looked up for this host and user.
int CVostInternetSession::Request(bool get, const std::string& agent, const std::string& host,
                                  const std::string& serverNickname, int port, const std::string& request,
                                  const std::string& userName, const std::string& password, bool useHttps,
                                  bool endBrowserSession, CDownloadItem* item)
{
    m_strHost = host;
    m_strServerNickname = serverNickname;
    m_nPort = port;
    m_strUserName = userName;
    m_bUseHttps = useHttps;
    m_bClosed = false;
    // A stop-request that came before this request began is kept: it ends this request.
    abortRequested_ = false;
    m_nFailedObjects = 0;
    if (get)
        m_bGetMode = true;
    // Stored before running_ is set, so that a Cleanup from another thread that sees a running
    // request compares itself with the right thread.
    requestThread_ = std::this_thread::get_id();
    running_ = true;
    int result = 0;
    try {
        result = RunRequest(get, agent, request, password, endBrowserSession, item);
    } catch (const std::exception& e) {
        const char* method = get ? "GetVostFileByGet" : "GetVostFileByPost";
        VQ_LOG(LOG_INFORMATION, "Exception in %s: %s", method, e.what());
        // An exception without a text still leaves a message for the caller.
        m_strMessage = *e.what() != '\0' ? e.what() : StrFormat("Exception in %s.", method);
        result = -2;
    }
    // Done here once for normal ends, early returns and exceptions, so RunRequest may return from
    // its middle.
    RemoveOutputFile();
    CloseObjects();
    // A stop-request that came after the request's last look at it was meant for this one.
    m_bCancel = false;
    running_ = false;
    return result;
}

// Only m_bStop is looked at. Neither this method nor Request clears it, so while it stays set it
// also ends the requests that follow.
bool CVostInternetSession::StopCheck()
{
    if (!m_bStop)
        return false;
    CloseObjects();
    return true;
}

// A stop is looked for again after each longer step, so an answer that arrives too late isn't
// processed. The order matters: the cookie is put in place before sending, and headers are read
// before the file object is closed.
int CVostInternetSession::RunRequest(bool get, const std::string& agent, const std::string& requestText,
                                     const std::string& password, bool endBrowserSession, CDownloadItem* item)
{
    if (StopCheck())
        return -1;
    if (m_bCancel) {
        VQ_LOG(LOG_INFORMATION, "Operation canceled!!!");
        return -7;
    }

    // Regular images stream into a file; a chain of them comes in one answer of command 897.
    std::string text = requestText;
    // Stays empty unless a chain of regular images is requested. Later this alone decides between
    // WriteSingleImage and WriteMultipleImage.
    ObjectMap objects;
    const bool streamed = item != nullptr && item->CommandCode == REQUEST_IMAGE_REGULAR;
    if (item != nullptr)
        text = streamed && item->GetNext() != nullptr ? BuildMultipleImageRequest(get, item, objects)
                                                      : item->GetRequestText();

    // A copy, so m_strUserName and with it the cookie key stay without the added ID. With user
    // "user1" and ID "id7" the server gets "user1", a tab and "id7".
    std::string authUser = m_strUserName;
    if (gDataFromINI != nullptr && HasUserContext() && gDataFromINI->UseUserContext &&
        gDataFromINI->CCOWUserID.get() != kDefaultCcowUserID) {
        authUser += "\t" + gDataFromINI->CCOWUserID.get();
        VQ_LOG(LOG_TRACE, "CVostInternetSession::%s - pstrUserName = %s",
               get ? "GetVostFileByGet" : "GetVostFileByPost", authUser.c_str());
    }

    platform::HttpConnectionSettings settings;
    settings.agent = agent;
    settings.host = m_strHost;
    settings.port = m_nPort;
    settings.secure = m_bUseHttps;
    settings.user = authUser;
    settings.password = password;
    using namespace std::chrono_literals;
    settings.connectTimeout = 30s;
    // Values below 2 all become one second: -5, 0 and 1 give 1, while 2 stays 2. A zero or
    // negative timeout thus never reaches the connection.
    const int requestTimeout = gDataFromINI != nullptr ? gDataFromINI->RequestTimeout.load() : 120;
    settings.receiveTimeout = std::chrono::seconds(requestTimeout < 2 ? 1 : requestTimeout);
    if (gDataFromINI != nullptr) {
        settings.trustedCertificatesFile = gDataFromINI->TrustedCertificatesFile.get();
        // Negative settings are raised to 0 before the cast; as an unsigned number, -1 would
        // become an enormous minimum rate.
        settings.minimumBytesPerSecond =
            static_cast<std::size_t>(std::max(0, gDataFromINI->MinimumTransferRate.load()));
        settings.minimumRateWindow = std::chrono::seconds(std::max(1, gDataFromINI->MinimumTransferRateWindow.load()));
    }

    // Has to come before the connection is opened, so that this request already carries the
    // restored cookie.
    UpdateJSessionId(endBrowserSession);
    if (StopCheck())
        return -1;

    // A GET carries the request text in its target and sends an empty body. A POST goes to the
    // bare servlet path with the text as its body.
    const std::string target = get ? ServerProtocol::GetTarget(m_sServerPath, text) : m_sServerPath;
    // 0 means that an answer is waiting in m_pFile. With any other value OpenAndSend has already
    // closed the objects.
    if (const int failed = OpenAndSend(get, settings, target, get ? std::string() : text); failed != 0)
        return failed;

    int status = static_cast<int>(m_pFile->StatusCode());
    if (StopCheck())
        return -1;
    if (status == 401) {
        std::string message;
        // Read before CloseObjects, which destroys the headers. Without this header the earlier
        // passwordMessage is kept.
        if (ServerProtocol::RawHeaderValue(m_pFile->RawHeaders(), "Error-Message: ", message))
            m_UserAccount.passwordMessage = message;
        CloseObjects();
        return 401;
    }
    if (status == 301 || status == 302 || status == 303) {
        std::string location;
        ServerProtocol::Address address;
        // A redirect without a usable target ends with 0, which is no HTTP status.
        if (!ServerProtocol::RawHeaderValue(m_pFile->RawHeaders(), "Location: ", location) ||
            !ServerProtocol::SplitAddress(location, address)) {
            CloseObjects();
            return 0;
        }
        CloseObjects();
        // Never from HTTPS down to HTTP. The credentials and the session cookie belong to this
        // server's origin: another port or scheme of the same host is another service.
        if (m_bUseHttps && !address.secure)
            return 0;
        // Host names ignore case, port and scheme must match exactly. From port 443 to port 8443
        // of the same host is therefore another origin.
        const bool sameOrigin =
            EqualsNoCase(address.host, m_strHost) && address.port == m_nPort && address.secure == m_bUseHttps;
        // The text of this command would itself travel to the other address, so clearing the user
        // and password of the connection wouldn't be enough.
        if (!sameOrigin && text.find("Command=1681") != std::string::npos) {
            m_strMessage = "The server redirected the request to another address; the credentials are not sent there.";
            VQ_LOG(LOG_ERROR, "CVostInternetSession - a password change redirected to %s:%d was not followed",
                   address.host.c_str(), address.port);
            return 0;
        }
        // Timeouts, certificate file and minimum rate carry over from the first connection; only
        // the address and, for another origin, the credentials and cookies change.
        platform::HttpConnectionSettings second = settings;
        second.host = address.host;
        second.port = address.port;
        second.secure = address.secure;
        if (!sameOrigin) {
            second.user.clear();
            second.password.clear();
            second.useCookies = false;
        }
        if (StopCheck())
            return -1;
        // A GET takes its target from the Location header. A POST is repeated as a POST with the
        // same body and keeps m_sServerPath.
        if (const int failed =
                OpenAndSend(get, second, get ? address.object : m_sServerPath, get ? std::string() : text);
            failed != 0)
            return failed;
        status = static_cast<int>(m_pFile->StatusCode());
        if (StopCheck())
            return -1;
        // Stricter than after a direct answer: only 200 goes on. A second redirect ends here with
        // its status, so redirects can't form an endless chain.
        if (status != 200) {
            CloseObjects();
            return status;
        }
    }
    int result = status;
    // For a 2xx answer the result of the write method replaces the status. Other statuses, such as
    // 404, are returned unchanged and nothing is written.
    if (status >= 200 && status <= 299) {
        if (!streamed)
            result = WriteFile(item, text.find("Command=1681") != std::string::npos);
        else if (objects.empty())
            result = WriteSingleImage(item);
        else
            result = WriteMultipleImage(objects);
    }
    // Also reached for a direct answer with an error status, so a session cookie that came with it
    // is kept.
    GetJSessionId();
    CloseObjects();
    return result;
}

int CVostInternetSession::OpenAndSend(bool get, const platform::HttpConnectionSettings& settings,
                                      const std::string& target, const std::string& body)
{
    m_pFile = std::make_unique<platform::HttpFile>(settings, get ? "GET" : "POST", target);
    // The flags let HttpFile give up when another thread asks for it. The check refers to this
    // session, which must therefore outlive the file object.
    m_pFile->SetAbortCheck([this] { return m_bStop || m_bCancel || abortRequested_; });
    if (get)
        m_pFile->AddRequestHeader(kGetAccept, true);
    else
        m_pFile->AddRequestHeader("Content-Type: application/binary", true);
    const platform::HttpResult sent = m_pFile->SendRequest(body);
    if (sent.Ok())
        return 0;
    const int result = FailureResult(sent, get);
    CloseObjects();
    return result;
}

// A broken-off transfer also arrives here as a failure, so the flags are tested before the error.
// A stop or cancel then returns its own code and leaves m_strMessage untouched.
int CVostInternetSession::FailureResult(const platform::HttpResult& result, bool get)
{
    if (m_bStop)
        return -1;
    // Cancel and a Cleanup from another thread give the same result. Only m_bCancel is cleared
    // here; abortRequested_ is cleared when the next request starts.
    if (m_bCancel || abortRequested_) {
        m_bCancel = false;
        return -7;
    }
    // The library's text says what failed; it never holds the target, the body or a credential.
    if (get) {
        VQ_LOG(LOG_INFORMATION, "File transfer failed!! - %s", result.message.c_str());
        m_strMessage = !result.message.empty() ? result.message : "Some crazy unknown error";
    } else {
        VQ_LOG(LOG_INFORMATION, "CInternetException in GetVostFileByPost\n");
        VQ_LOG(LOG_INFORMATION, "pEx->GetErrorMessage() - %s", result.message.c_str());
        m_strMessage = !result.message.empty() ? result.message : "CInternetException in GetVostFileByPost.";
    }
    return -2;
}

// May be called from any thread. During a request a foreign thread only sets a flag, because
// closing m_pFile there would take it away while the request is using it.
void CVostInternetSession::Cleanup()
{
    if (running_ && std::this_thread::get_id() != requestThread_.load()) {
        // Another thread gave up waiting: the request ends on its own thread.
        abortRequested_ = true;
        return;
    }
    // The empty thread id means that no request has run yet. A foreign thread calling after a
    // request has ended does nothing, since Request has already closed its objects.
    if (std::this_thread::get_id() == requestThread_.load() || requestThread_.load() == std::thread::id())
        CloseObjects();
}

void CVostInternetSession::CloseObjects()
{
    // A call that arrives while another one is closing returns at once and doesn't wait, so
    // m_pFile isn't closed twice at the same time.
    if (closing_.exchange(true))
        return;
    try {
        if (m_pFile != nullptr)
            m_pFile->Close();
        m_pFile.reset();
    } catch (const std::exception&) {
        VQ_LOG(LOG_INFORMATION, "CException in CVostInternetSession::Cleanup()");
    }
    // Set even when closing threw an exception. closing_ is released last, otherwise later calls
    // would find it set and do nothing.
    m_bClosed = true;
    closing_ = false;
}

// ---- session cookie ------------------------------------------------------------------------

std::string CVostInternetSession::CookieKey() const
{
    return m_strHost + "+" + m_strUserName;
}

std::string CVostInternetSession::CookieUrl() const
{
    // The servlet path's own leading "/" is not doubled.
    std::string path = m_sServerPath;
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return StrFormat("%s://%s:%d/%s", m_bUseHttps ? "https" : "http", m_strHost.c_str(), m_nPort, path.c_str());
}

void CVostInternetSession::GetJSessionId()
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    try {
        const std::string key = CookieKey();
        // A known cookie is never overwritten here. A new one gets in only after UpdateJSessionId
        // or RemoveJSessionId has erased the old entry.
        if (table.entries.count(key) != 0)
            return;
        const std::string cookie = platform::HttpCookies::Get(CookieUrl(), "JSESSIONID");
        if (!cookie.empty())
            table.entries[key] = cookie;
    } catch (const std::exception&) {
        VQ_LOG(LOG_INFORMATION, "Exception in CVostInternetSession::GetJSessionId");
    }
}

// The table keeps a cookie for each server and user, while HttpCookies holds what is really sent.
// This brings the two into line before a request; an entry that is missing needs nothing.
void CVostInternetSession::UpdateJSessionId(bool endBrowserSession)
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    try {
        // Ending the browser session affects the other servers and users too, so their entries are
        // marked and each is put back before its own next request.
        if (endBrowserSession) {
            platform::HttpCookies::EndBrowserSession();
            MarkOtherCookiesForRestore();
            return;
        }
        const auto it = table.entries.find(CookieKey());
        if (it == table.entries.end())
            return;
        bool restore = false;
        // The mark is taken off first, because the comparison and Set need the bare cookie. If
        // HttpCookies already holds that value, nothing more is done.
        if (!it->second.empty() && it->second.front() == '$') {
            it->second.erase(0, 1);
            restore = true;
        }
        const std::string current = platform::HttpCookies::Get(CookieUrl(), "JSESSIONID");
        // With "$A1" in the table and "B2" in HttpCookies, A1 is put back and the other entries
        // are marked. With an unmarked "A1" and the same "B2", the entry is erased instead.
        if (current.empty() || current != it->second) {
            if (restore) {
                platform::HttpCookies::EndBrowserSession();
                platform::HttpCookies::Set(CookieUrl(), "JSESSIONID", it->second);
                MarkOtherCookiesForRestore();
            } else {
                // The server has issued a new cookie; GetJSessionId takes it after the answer.
                table.entries.erase(it);
            }
        }
    } catch (const std::exception&) {
        VQ_LOG(LOG_INFORMATION, "Exception in CVostInternetSession::UpdateJSessionId");
    }
}

void CVostInternetSession::MarkOtherCookiesForRestore()
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    const std::string key = CookieKey();
    for (auto& [other, cookie] : table.entries)
        if (other != key && (cookie.empty() || cookie.front() != '$'))
            cookie.insert(0, "$");
}

// Removes the entry from the table only. The cookie in HttpCookies stays, and GetJSessionId can
// take it up again after a later answer.
void CVostInternetSession::RemoveJSessionId()
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    try {
        table.entries.erase(CookieKey());
    } catch (const std::exception&) {
        VQ_LOG(LOG_INFORMATION, "Exception in CVostInternetSession::RemoveJSessionId");
    }
}

// The key must be joined exactly as in CookieKey. The text is returned as stored, so a leading "$"
// may still be on it; an unknown pair gives an empty string.
std::string CVostInternetSession::StoredJSessionId(const std::string& host, const std::string& userName)
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    const auto it = table.entries.find(host + "+" + userName);
    return it == table.entries.end() ? std::string() : it->second;
}

// Empties the table for every server and user, marked entries included, so none of them is put
// back later. HttpCookies isn't touched.
void CVostInternetSession::ForgetAllJSessionIds()
{
    CookieTable& table = Cookies();
    std::lock_guard<CUtilities::CVostCriticalSection> lock(table.lock);
    table.entries.clear();
}
