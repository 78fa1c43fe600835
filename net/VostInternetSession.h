#pragma once
// CVostInternetSession: the HTTP and HTTPS client of the server protocol. One request runs at
// a time on an object, on its owner's thread: it opens its own request on a new connection,
// sends it, follows at most one redirect, reads a successful answer and saves the session
// cookie, then closes everything again. Between requests the object keeps what the answers
// delivered for its owner to read.
//
// From other threads come only the stop and cancel flags and Cleanup; each of them sets a flag
// that the running transfer reads within 100 ms, so no request object is touched from a
// foreign thread.

#include "config/ServerInfo.h"
#include "platform/HttpFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CDownloadItem;

class CVostInternetSession {
public:
    CVostInternetSession();
    virtual ~CVostInternetSession();
    CVostInternetSession(const CVostInternetSession&) = delete;
    CVostInternetSession& operator=(const CVostInternetSession&) = delete;

    // The result is the HTTP status, the reader's result, 0 (nothing to send, a redirect not
    // followed), -1 (stopped), -2 (the transfer failed; m_strMessage says why) or -7 (cancelled).
    int GetVostFileByPost(const std::string& agent, const std::string& host, const std::string& serverNickname,
                          int port, const std::string& request, const std::string& userName,
                          const std::string& password, bool useHttps, bool endBrowserSession, CDownloadItem* item);
    int GetVostFileByGet(const std::string& agent, const std::string& host, const std::string& serverNickname, int port,
                         const std::string& request, const std::string& userName, const std::string& password,
                         bool useHttps, bool endBrowserSession, CDownloadItem* item);

    // Closes the request objects. Called from another thread while a request runs, it asks
    // the request to end (-7) and returns at once; the request then closes on its own thread.
    void Cleanup();

    // The session cookie table (process-wide, one lock).
    void GetJSessionId();
    void UpdateJSessionId(bool endBrowserSession);
    void RemoveJSessionId();
    void MarkOtherCookiesForRestore();

    // The table's text for a host and user ("$" in front: to be put back before the next
    // request), empty when there is none.
    static std::string StoredJSessionId(const std::string& host, const std::string& userName);
    // Empties the table (the end of a test, the end of the program).
    static void ForgetAllJSessionIds();

    // Whether a CCOW user context has been received; the application shell sets the probe.
    static void SetUserContextProbe(std::function<bool()> probe);

    bool IsClosed() const { return m_bClosed; }
    bool IsRunning() const { return running_; }

    // Set by the owner from other threads.
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCancel{false};

    // Set by every owner before the first request.
    std::string m_sServerPath;
    std::string m_strSpoolRoot;
    std::string m_strImageDirectory;
    std::string m_strThirdPath;
    std::string m_strJpegFileName;
    int m_nMonitorIndex = 0;

    // What the last request delivered.
    std::string m_strMessage;
    std::string m_strInformation;
    int m_nLastGlobType = 0;
    UserAccountInfo m_UserAccount;
    std::string m_strInstallURL;
    std::string m_strAvailableVersion;
    bool m_bUpdateRequired = false;

    // Of the current request.
    std::string m_strHost;
    std::string m_strServerNickname;
    int m_nPort = 0;
    std::string m_strUserName;
    bool m_bUseHttps = false;
    bool m_bGetMode = false;

private:
    int Request(bool get, const std::string& agent, const std::string& host, const std::string& serverNickname,
                int port, const std::string& request, const std::string& userName, const std::string& password,
                bool useHttps, bool endBrowserSession, CDownloadItem* item);
    int RunRequest(bool get, const std::string& agent, const std::string& requestText, const std::string& password,
                   bool endBrowserSession, CDownloadItem* item);
    // Opens and sends one request; 0 when it was sent, else the request's result.
    int OpenAndSend(bool get, const platform::HttpConnectionSettings& settings, const std::string& target,
                    const std::string& body);
    // The result for a transfer that failed or was stopped.
    int FailureResult(const platform::HttpResult& result, bool get);
    bool StopCheck();
    void CloseObjects();

    // The reader of answers that are not streamed images.
    int WriteFile(CDownloadItem* item, bool isPasswordChange);
    bool GetGlobInformation(std::string_view data);
    bool GetLoginInformation(std::string_view data);

    std::string CookieKey() const;
    std::string CookieUrl() const;

    std::unique_ptr<platform::HttpFile> m_pFile;
    std::atomic<bool> m_bClosed{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::thread::id> requestThread_{};
};
