/*
 * Sends one mail with attachments over SMTP, in plain text or after STARTTLS. Connect opens the
 * connection and reads the greeting, SendMail then goes through the whole dialogue including QUIT,
 * and Disconnect drains and closes the socket. Commands pass through Step, which pairs SendAll
 * with ReadReply and compares the reply code; both use TLS as soon as m_pSsl is set. m_strError
 * keeps the text of a failure for the caller, and m_Pending keeps bytes read beyond the current
 * reply. The calls block the calling thread.
 */
#include "app/MailSender.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "platform/Notice.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace {

// Shared by all senders in the process. Connect reads it when it sets up the socket, so a change
// does not reach a connection already open.
std::atomic<long long> gReplyTimeoutMs{30000};
std::atomic<int> gFallbackPort{25};

constexpr const char* kCrLf = "\r\n";

// A single byte above 0x7F makes this false, which switches a whole header value, body or
// attachment to its encoded form.
bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

// Header values and command arguments never carry a line break of their own.
std::string WithoutLineBreaks(std::string_view text)
{
    // A break inside a value would begin a new header or command: "Hi\r\nTo: x" becomes the
    // harmless single line "HiTo: x".
    std::string out;
    for (const char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string EncodedWord(std::string_view text)
{
    // The B stands for Base64. The two UTF-8 bytes C3 A9 of "é" give "=?utf-8?B?w6k=?=".
    return "=?utf-8?B?" + CUtilities::Base64Encode(text.data(), text.size()) + "?=";
}

// A header value as it may stand in a header: 8-bit text as an encoded word; in an address
// ("name" <addr>) only the name is encoded.
std::string HeaderValue(std::string_view raw, bool address)
{
    const std::string text = WithoutLineBreaks(raw);
    if (IsAscii(text))
        return text;
    if (address) {
        // The last "<" begins the address, so one inside the name does no harm. Without any, the
        // whole value is encoded below.
        const std::size_t open = text.rfind('<');
        if (open != std::string::npos) {
            std::string name = Trim(std::string_view(text).substr(0, open));
            // An encoded word is not recognised inside quotes, so "Zoë" loses them before it is
            // encoded.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            return EncodedWord(name) + " " + text.substr(open);
        }
    }
    return EncodedWord(text);
}

// The text's lines (LF or CR LF ended; a last line without an end counts too).
std::vector<std::string> SplitLines(std::string_view text)
{
    // "a\r\nb" gives "a" and "b", "a\n\n" gives "a" and an empty line, and an empty text gives no
    // line at all.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Quoted-printable lines of one text line (soft breaks keep each under 76 characters).
void AppendQuotedPrintable(std::string& out, std::string_view line)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        std::string piece;
        // "=" is the escape sign itself, and a space or tab at the end of a line could be stripped
        // on the way. Byte E9 becomes "=E9", high half first.
        if (c == '=' || c > 0x7E || (c < 0x20 && c != '\t') || (last && (c == ' ' || c == '\t')))
            piece = {'=', kHex[c >> 4], kHex[c & 15]};
        else
            piece = std::string(1, static_cast<char>(c));
        // 75 characters plus the "=" of the soft break make 76, the format's limit. Testing the
        // whole piece keeps an escape together: at width 73 a three-character one moves to the
        // next line.
        if (width + piece.size() > 75) {
            out += "=\r\n";
            width = 0;
        }
        out += piece;
        width += piece.size();
    }
}

// The text's lines, each ended by CR LF, quoted-printable when asked; a line that begins with
// "." gets one more in front, so that no line ends the data early.
std::string BodyLines(std::string_view text, bool quotedPrintable)
{
    std::string lines;
    for (const std::string& line : SplitLines(text)) {
        std::string encoded;
        if (quotedPrintable)
            AppendQuotedPrintable(encoded, line);
        else
            encoded = line;
        std::size_t start = 0;
        // Soft breaks have made several lines out of one, and each of them can begin with a dot:
        // ".x" goes out as "..x". The "<=" lets an empty line through once, so that it still
        // yields its CR LF.
        while (start <= encoded.size()) {
            std::size_t end = encoded.find("\r\n", start);
            if (end == std::string::npos)
                end = encoded.size();
            if (end > start && encoded[start] == '.')
                lines += '.';
            lines.append(encoded, start, end - start);
            lines += kCrLf;
            start = end + 2;
        }
    }
    return lines;
}

std::string PartHeaders(bool ascii)
{
    // Ends after its own header line; the caller adds further headers or the empty line that
    // starts the content.
    return ascii ? std::string("Content-Transfer-Encoding: 7bit") + kCrLf
                 : std::string("Content-Transfer-Encoding: quoted-printable") + kCrLf;
}

std::string LocalHostName()
{
    // The zeroed buffer and the size less one keep the name terminated even if it is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string TlsErrorText()
{
    // Takes the oldest entry from OpenSSL's error queue. An empty queue points to trouble below
    // TLS, hence the socket's error text.
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return CUtilities::GetSocketErrorText();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

CMailSender::~CMailSender()
{
    CloseSocket();
}

void CMailSender::SetReplyTimeout(std::chrono::milliseconds timeout)
{
    gReplyTimeoutMs = timeout.count();
}

void CMailSender::SetFallbackPort(int port)
{
    gFallbackPort = port;
}

int CMailSender::FallbackPort()
{
    // The system's services table comes first and holds the port in network byte order; the
    // configured fallback counts only if it has no "mail" entry.
    if (const servent* service = ::getservbyname("mail", "tcp"))
        return ntohs(static_cast<std::uint16_t>(service->s_port));
    return gFallbackPort;
}

bool CMailSender::Init()
{
    return true;
}

bool CMailSender::Check(long result)
{
    // For both recv and send paths 0 is a failure as well: when reading, it means that the server
    // has closed the connection.
    if (result != 0 && result != -1)
        return true;
    VQ_LOG(LOG_ERROR, "CMailSender::Check failed: %s", CUtilities::GetSocketErrorText().c_str());
    return false;
}

void CMailSender::CloseSocket()
{
    // The TLS objects go before the descriptor they work on; SSL_set_fd leaves closing that to us.
    // Resetting each member makes repeated calls harmless, which Connect, Disconnect and the
    // destructor rely on.
    if (m_pSsl != nullptr) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    if (m_pContext != nullptr) {
        SSL_CTX_free(m_pContext);
        m_pContext = nullptr;
    }
    if (m_Socket >= 0) {
        ::close(m_Socket);
        m_Socket = -1;
    }
}

bool CMailSender::Connect(const std::string& server, int port)
{
    CloseSocket();
    // Leftovers of an earlier connection would otherwise be taken for the new server's greeting.
    m_Pending.clear();
    m_strServer = server;
    // Ports outside the valid range, such as 0 or 70000, become 25.
    m_nPort = port >= 1 && port <= 65535 ? port : 25;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(server.c_str(), nullptr, &hints, &found);
    if (resolved != 0 || found == nullptr) {
        m_strError = StrFormat("Could not get IP address for SMTP mail server \"%s\".\n%s", server.c_str(),
                               resolved != 0 ? ::gai_strerror(resolved) : CUtilities::GetSocketErrorText().c_str());
        VQ_LOG(LOG_ERROR, "CMailSender::Connect - %s", m_strError.c_str());
        return false;
    }
    sockaddr_storage address{};
    // The first address found is copied because the list is freed before connecting. No service
    // was asked for, so connectTo puts in the port.
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const socklen_t length = found->ai_addrlen;
    const int family = found->ai_family;
    ::freeaddrinfo(found);

    // Gives 1 when connected, 0 when the connection failed and -1 when there is no socket. Each
    // try starts with a fresh socket, as one whose connect failed cannot be reused reliably.
    const auto connectTo = [&](int onPort) {
        if (m_Socket >= 0)
            ::close(m_Socket);
        m_Socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_Socket < 0)
            return -1;
        if (family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<std::uint16_t>(onPort));
        else
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<std::uint16_t>(onPort));
        return ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 1 : 0;
    };

    int connected = connectTo(m_nPort);
    if (connected < 0) {
        m_strError = StrFormat("Could not open a socket for mail server \"%s\".\n%s", server.c_str(),
                               CUtilities::GetSocketErrorText().c_str());
        VQ_LOG(LOG_ERROR, "CMailSender::Connect - %s", m_strError.c_str());
        return false;
    }
    if (connected == 0) {
        VQ_LOG(LOG_INFORMATION, "Could not connect to mail server \"%s\" (port %d). Try another port. %s",
               server.c_str(), m_nPort, CUtilities::GetSocketErrorText().c_str());
        // The second try goes to the same address. The log has the first port, while the error
        // text names the second, the one that failed last.
        const int second = FallbackPort();
        connected = connectTo(second);
        if (connected != 1) {
            m_strError = StrFormat("Could not connect to mail server \"%s\" (port %d).\n%s", server.c_str(), second,
                                   CUtilities::GetSocketErrorText().c_str());
            VQ_LOG(LOG_ERROR, "CMailSender::Connect - %s", m_strError.c_str());
            CloseSocket();
            return false;
        }
        // m_nPort now tells the port really in use.
        m_nPort = second;
    }

    const long long ms = gReplyTimeoutMs;
    timeval wait{};
    // 1500 ms splits into 1 s and 500000 µs. The limits hold for each single receive or send, not
    // for the dialogue as a whole.
    wait.tv_sec = static_cast<time_t>(ms / 1000);
    wait.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(m_Socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);

    m_strError.clear();
    // With an empty command Step only reads: the server speaks first, and 220 is its greeting.
    return Step({}, {220}, "", "Error during receiving reply from mail server.");
}

bool CMailSender::SendAll(const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        long result = 0;
        // SSL_write takes an int length, so TLS data goes out in pieces of at most 1048576 bytes.
        // Either way may accept less than offered, and the loop continues from there.
        if (m_pSsl != nullptr)
            result = SSL_write(m_pSsl, data.data() + sent,
                               static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 20)));
        else
            result = ::send(m_Socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // errno describes the outcome only for the plain socket call; OpenSSL reports its errors
        // in its own way.
        if (result < 0 && errno == EINTR && m_pSsl == nullptr)
            continue;
        if (!Check(result))
            return false;
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

bool CMailSender::ReadReply(std::string& reply)
{
    reply.clear();
    for (;;) {
        // Whole lines first: the reply ends with the line whose code is followed by no "-".
        std::size_t end;
        while ((end = m_Pending.find('\n')) != std::string::npos) {
            std::string line = m_Pending.substr(0, end + 1);
            m_Pending.erase(0, end + 1);
            reply += line;
            // "250-SIZE" is followed by more lines, "250 OK" is the last one. A line too short to
            // have a fourth character also ends the reply. Whatever follows stays in m_Pending for
            // the next call.
            if (line.size() < 4 || line[3] != '-')
                return true;
        }
        if (m_Socket < 0)
            return false;
        char buffer[4096];
        long result = 0;
        if (m_pSsl != nullptr)
            result = SSL_read(m_pSsl, buffer, sizeof buffer);
        else
            result = ::recv(m_Socket, buffer, sizeof buffer, 0);
        // Saved at once, because the logging inside Check may change errno.
        const int error = errno;
        if (result < 0 && error == EINTR && m_pSsl == nullptr)
            continue;
        if (!Check(result)) {
            // A server silent past the wait gets no QUIT (it would be waited for again).
            if (result < 0 && (error == EAGAIN || error == EWOULDBLOCK))
                CloseSocket();
            return false;
        }
        m_Pending.append(buffer, static_cast<std::size_t>(result));
    }
}

bool CMailSender::Step(const std::string& command, std::initializer_list<int> accepted, const char* sendFailure,
                       const char* receiveFailure, std::string* replyOut)
{
    // On failure m_strError gets one of the two texts; on success it is left as it was, which
    // SendMail's last line builds on.
    if (!command.empty() && !SendAll(command)) {
        m_strError = sendFailure;
        return false;
    }
    std::string reply;
    if (!ReadReply(reply)) {
        m_strError = receiveFailure;
        return false;
    }
    if (replyOut != nullptr)
        *replyOut = reply;
    // A reply shorter than three characters gives code 0, which no caller accepts.
    const int code = reply.size() >= 3 ? std::atoi(reply.substr(0, 3).c_str()) : 0;
    for (const int ok : accepted)
        if (code == ok)
            return true;
    // The server's own words are appended to the error text, without their final line break.
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    m_strError = std::string(receiveFailure) + "\n" + reply;
    return false;
}

bool CMailSender::StartTls(const std::string& localHost)
{
    std::string capabilities;
    if (!Step("EHLO " + localHost + kCrLf, {250}, "Error during sending EHLO to mail server.",
              "Error during receiving EHLO from mail server.", &capabilities))
        return false;
    // The reply is searched in upper case because servers may write the keyword in any case.
    // Without the offer the mail fails; it is not sent unprotected instead.
    if (ToUpper(capabilities).find("STARTTLS") == std::string::npos) {
        m_strError = StrFormat("The mail server \"%s\" does not offer STARTTLS.", m_strServer.c_str());
        return false;
    }
    if (!Step(std::string("STARTTLS") + kCrLf, {220}, "Error during sending STARTTLS to mail server.",
              "Error during receiving STARTTLS from mail server."))
        return false;
    m_Pending.clear();  // nothing sent before the handshake may count as protected

    // Once the handshake has been agreed, plain commands make no sense to the server. Closing the
    // socket also makes SendMail leave out its QUIT.
    const auto fail = [this](const std::string& reason) {
        m_strError =
            StrFormat("TLS negotiation with mail server \"%s\" failed: %s", m_strServer.c_str(), reason.c_str());
        VQ_LOG(LOG_ERROR, "CMailSender::SendMail - %s", m_strError.c_str());
        CloseSocket();
        return false;
    };
    m_pContext = SSL_CTX_new(TLS_client_method());
    if (m_pContext == nullptr)
        return fail(TlsErrorText());
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    // Without this a client finishes the handshake even when the certificate chain does not
    // verify.
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
    // A configured CA file replaces the system's certificates, it does not add to them.
    const bool caLoaded = m_strCAFile.empty()
                              ? SSL_CTX_set_default_verify_paths(m_pContext) == 1
                              : SSL_CTX_load_verify_locations(m_pContext, m_strCAFile.c_str(), nullptr) == 1;
    if (!caLoaded)
        return fail("the CA certificates cannot be read: " + TlsErrorText());
    m_pSsl = SSL_new(m_pContext);
    if (m_pSsl == nullptr)
        return fail(TlsErrorText());
    SSL_set_fd(m_pSsl, m_Socket);
    // The first call tells the server which host is wanted, so it can pick its certificate; the
    // second makes verification compare the certificate with that name. Both must come before
    // SSL_connect.
    SSL_set_tlsext_host_name(m_pSsl, m_strServer.c_str());
    SSL_set1_host(m_pSsl, m_strServer.c_str());
    if (SSL_connect(m_pSsl) != 1) {
        // A certificate problem has its own, clearer text, so it is preferred to the general
        // error.
        const long verify = SSL_get_verify_result(m_pSsl);
        return fail(verify != X509_V_OK ? X509_verify_cert_error_string(verify) : TlsErrorText());
    }
    // The session starts anew after the handshake, so the greeting is repeated, this time
    // encrypted.
    return Step("EHLO " + localHost + kCrLf, {250}, "Error during sending EHLO to mail server.",
                "Error during receiving EHLO from mail server.");
}

std::string CMailSender::ComposeMessage(int first, int second) const
{
    // Numbers 12 and 345 give "------12_boundary_345------". Each separator line puts "--" in
    // front of it, and the last one adds "--" at the end too.
    const std::string boundary = StrFormat("------%d_boundary_%d------", first, second);
    const bool bodyAscii = IsAscii(m_strBody);
    std::string message;
    message += "Subject: " + HeaderValue(m_strSubject, false) + kCrLf;
    message += "From: " + HeaderValue(m_strFrom, true) + kCrLf;
    message += "To: " + HeaderValue(m_strTo, true) + kCrLf;
    message += std::string("MIME-Version: 1.0") + kCrLf;
    message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf + kCrLf;
    message += std::string("This is a multipart message in MIME format.") + kCrLf + kCrLf;
    message += "--" + boundary + kCrLf;
    // The charset is named only when there are 8-bit characters; these are declared as UTF-8
    // without conversion.
    message += std::string("Content-Type: text/plain") + (bodyAscii ? "" : "; charset=utf-8") + kCrLf;
    message += PartHeaders(bodyAscii) + kCrLf;
    message += BodyLines(m_strBody, !bodyAscii);
    for (const std::string& path : m_Attachments) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // An unreadable attachment is reported to the user and left out; the mail goes on
            // without it. errno is read before anything else can change it.
            const std::string reason = CUtilities::GetErrorText(errno);
            platform::MessageBox(path + "\n" + reason, "Error", platform::MB_OK | platform::MB_ICONERROR);
            continue;
        }
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = WithoutLineBreaks(GetFileNameOfPath(path));
        const bool ascii = IsAscii(content);
        message += "--" + boundary + kCrLf;
        message += "Content-Type: text/plain; " + std::string(ascii ? "" : "charset=utf-8; ") + "name=\"" + name +
                   "\"" + kCrLf;
        message += PartHeaders(ascii);
        message += "Content-Disposition: attachment; filename=\"" + name + "\"" + kCrLf + kCrLf;
        // Attachments are treated as text like the body: every line end becomes CR LF, and the
        // encoding is chosen for each file separately.
        message += BodyLines(content, !ascii);
        message += kCrLf;
    }
    message += "--" + boundary + "--" + kCrLf;
    return message;
}

bool CMailSender::SendMail(const std::string& from, const std::string& to)
{
    m_strError.clear();
    // Connect must have succeeded before; a socket closed after a timeout ends here too.
    if (m_Socket < 0) {
        m_strError = "Error during sending HELO to mail server.";
        return false;
    }
    const std::string localHost = LocalHostName();
    // Takes leave of the server if the connection still stands, and returns false so that a failed
    // step can end with `return quit()`.
    const auto quit = [this] {
        if (m_Socket >= 0)
            Step(std::string("QUIT") + kCrLf, {221}, "Error during sending QUIT to mail server.",
                 "Error during receiving QUIT from mail server.");
        return false;
    };
    if (m_bUseTls) {
        if (!StartTls(localHost))
            return quit();
    } else if (!Step("HELO " + localHost + kCrLf, {250}, "Error during sending HELO to mail server.",
                     "Error during receiving HELO from mail server.")) {
        return quit();
    }
    if (!Step("MAIL FROM:<" + WithoutLineBreaks(from) + ">" + kCrLf, {250},
              "Error during sending MAIL FROM to mail server.", "Error during receiving MAIL FROM from mail server."))
        return quit();
    // 251 means that the server will forward the mail for a recipient who is not local, so it
    // counts as accepted.
    if (!Step("RCPT TO:<" + WithoutLineBreaks(to) + ">" + kCrLf, {250, 251},
              "Error during sending RCPT TO to mail server.", "Error during receiving RCPT TO from mail server."))
        return quit();
    if (!Step(std::string("DATA") + kCrLf, {354}, "Error during sending DATA to mail server.",
              "Error during receiving DATA from mail server."))
        return quit();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int first = std::rand() % 32768;
    const int second = std::rand() % 32768;
    // Sent without Step, because the server stays silent until it has seen the end mark.
    if (!SendAll(ComposeMessage(first, second))) {
        m_strError = "Error during sending data to mail server.";
        return quit();
    }
    // A dot alone on a line ends the data. BodyLines has doubled leading dots, so this is the
    // first such line the server sees.
    if (!Step(std::string(kCrLf) + "." + kCrLf, {250}, "Error during sending end-message to mail server.",
              "Error during receiving end-message from mail server."))
        return quit();
    Step(std::string("QUIT") + kCrLf, {221}, "Error during sending QUIT to mail server.",
         "Error during receiving QUIT from mail server.");
    // Cleared at the start and untouched by successful steps, m_strError is empty here unless the
    // QUIT just above failed.
    return m_strError.empty();
}

bool CMailSender::Disconnect()
{
    if (m_Socket < 0)
        return true;
    // Sends TLS's own closing notice, which has to go out before the write side is shut.
    if (m_pSsl != nullptr)
        SSL_shutdown(m_pSsl);
    if (::shutdown(m_Socket, SHUT_WR) != 0) {
        m_strError = StrFormat("Shutdown failed with error: \"%s\"", CUtilities::GetSocketErrorText().c_str());
        VQ_LOG(LOG_ERROR, "CMailSender::Disconnect - %s", m_strError.c_str());
        CloseSocket();
        return false;
    }
    // Reads until the server closes its side. The bytes are thrown away, so they are taken
    // straight from the socket even under TLS. An error or timeout is noted in m_strError, but the
    // result stays true.
    for (;;) {
        char piece[16];
        const long result = ::recv(m_Socket, piece, sizeof piece, 0);
        if (result == 0)
            break;
        if (result < 0) {
            m_strError = "Error during receiving data from mail server.";
            break;
        }
    }
    CloseSocket();
    return true;
}
