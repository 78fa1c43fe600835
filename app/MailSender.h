#pragma once
// CMailSender: the small SMTP client of the feedback mail. One TCP connection (POSIX sockets),
// one message: a text part and one text attachment per file, in MIME multipart form. Every reply
// is read whole (multi-line replies too) and checked; the first refusal ends the dialogue with
// QUIT. Plain SMTP unless STARTTLS is asked for, which then verifies the server's certificate
// chain and host name and never falls back to plain text. No authentication.

#include <chrono>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class CMailSender {
public:
    CMailSender() = default;
    virtual ~CMailSender();
    CMailSender(const CMailSender&) = delete;
    CMailSender& operator=(const CMailSender&) = delete;

    // Sockets need no start-up here: always true.
    bool Init();
    // Opens the connection (port 1 to 65535, else 25; a refused connect tries the "mail" service
    // port once more) and reads the greeting, which must be 220.
    bool Connect(const std::string& server, int port);
    void SetBody(const std::string& text) { m_strBody = text; }
    void SetSubject(const std::string& text) { m_strSubject = text; }
    void SetFrom(const std::string& text) { m_strFrom = text; }
    void SetTo(const std::string& text) { m_strTo = text; }
    void AddAttachment(const std::string& fileName) { m_Attachments.push_back(fileName); }
    // STARTTLS before the mail, verified against the system's CA store or `caFile` when given.
    void SetUseTls(bool useTls, const std::string& caFile)
    {
        m_bUseTls = useTls;
        m_strCAFile = caFile;
    }
    // The SMTP dialogue with the bare envelope addresses; true when every step was accepted.
    bool SendMail(const std::string& from, const std::string& to);
    bool Disconnect();
    // The reason of the last failure.
    const std::string& GetErrorText() const { return m_strError; }
    // A send or receive result that is neither 0 nor -1; otherwise logged with the socket error.
    static bool Check(long result);

    // The message as it goes after DATA (lines dot-stuffed), with the boundary's
    // two numbers given. Attachments that cannot be read are skipped after a box.
    std::string ComposeMessage(int first, int second) const;

    // Test hooks: the longest wait for a reply, and the port tried when the system knows no
    // "mail" service.
    static void SetReplyTimeout(std::chrono::milliseconds timeout);
    static void SetFallbackPort(int port);
    static int FallbackPort();

private:
    bool SendAll(const std::string& data);
    // One whole reply (all lines of a multi-line one); false on close, error or time-out.
    bool ReadReply(std::string& reply);
    // Sends the command (empty: none) and reads its reply; true when its code is one of
    // `accepted`. On failure the error text is set from the two texts (and the reply).
    bool Step(const std::string& command, std::initializer_list<int> accepted, const char* sendFailure,
              const char* receiveFailure, std::string* reply = nullptr);
    bool StartTls(const std::string& localHost);
    void CloseSocket();

    std::string m_strServer;
    int m_nPort = 0;
    int m_Socket = -1;
    std::string m_strError;
    std::string m_strBody;
    std::string m_strSubject;
    std::string m_strFrom;
    std::string m_strTo;
    std::vector<std::string> m_Attachments;
    bool m_bUseTls = false;
    std::string m_strCAFile;
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSsl = nullptr;
    std::string m_Pending;  // bytes received after the last reply's end
};
