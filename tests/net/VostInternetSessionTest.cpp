/*
 * Sends requests through CVostInternetSession to servers on the loopback address and compares two
 * views of each exchange: the result, message and state the session reports, and what the server
 * recorded. A test starts a server, points a session at its path with Aim, sends by Post or Get,
 * then reads the request log. Results are HTTP statuses, or 0 for a redirect not followed, -1 for
 * a stopped session, -2 for a failed transfer and -7 for a cancelled one. Settings, stored session
 * cookies and the user context probe are shared across sessions, so the fixture resets them around
 * each test.
 */
#include "net/VostInternetSession.h"

#include "config/DataFromINI.h"
#include "foundation/Base64.h"
#include "net/ServerProtocol.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback listener that keeps every request's bytes as they came and answers each with one
// Information record: the oracle for the header lines, which the archive server's log leaves out.
class RawCaptureServer {
public:
    // Opens the socket and puts it in the listening state before the thread starts, so a client
    // that connects straight after construction waits in the backlog even if Run has not yet
    // reached its first poll.
    RawCaptureServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, which lets the system choose a free one; tests can then run
        // side by side without fighting over a fixed number.
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        // Reads back the port the system chose, in network byte order, for Port() to hand to the
        // client.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // The order matters: the flag lets Run leave its loop, join waits for that, and only then is
    // the descriptor closed, so the thread cannot poll or accept on a closed listener. When idle
    // the wait is about 50 ms at most; a half-sent request can stretch it to the 5 s read limit.
    ~RawCaptureServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    // Returns a copy made under the lock, so a test can go through the requests while the thread
    // may still add others.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection at a time: reads a request to its end, stores it, answers and closes.
    // A client that wants to send another request must therefore connect again.
    void Run()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The short poll, rather than a blocking accept, is what lets the loop look at stop_
            // again when nobody connects.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string bytes;
            char buffer[4096];
            // Bounds the reading of one request. If the client goes silent, closes early or never
            // completes its body, the bytes received so far are still stored and answered.
            const auto deadline = Clock::now() + 5s;
            while (Clock::now() < deadline) {
                const std::size_t end = bytes.find("\r\n\r\n");
                if (end != std::string::npos) {
                    // Works out when the request is complete. 16 is the length of "Content-Length:
                    // ", and stoul stops at the carriage return after the digits. The body
                    // "Command=39321\r\nSize=0\r\n" has 23 bytes, so reading ends at 4 + 23 bytes
                    // past the start of the blank-line mark. A GET without the header counts as
                    // length 0 and ends at the mark itself.
                    const std::size_t at = bytes.find("Content-Length: ");
                    const std::size_t length = at == std::string::npos ? 0 : std::stoul(bytes.substr(at + 16));
                    if (bytes.size() >= end + 4 + length)
                        break;
                }
                pollfd c{connection, POLLIN, 0};
                if (poll(&c, 1, 50) <= 0)
                    continue;
                const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                bytes.append(buffer, static_cast<std::size_t>(got));
            }
            {
                // Stored before the answer goes out, so a client that has received its answer is
                // sure to find its request in Requests().
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(bytes);
            }
            // The record's two header lines take 30 bytes and "hi" takes 2, so the answer
            // announces 32. The BodySize of 2 counts only the text, which the session is expected
            // to hand on as its message.
            const std::string body = "Glob=Information\r\nBodySize=2\r\nhi";
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a write to a client that has already gone into an error return;
            // without it SIGPIPE would end the whole test process.
            send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Written by the destroying thread and read by the serving one without the mutex, hence
    // atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards requests_; mutable so that the const Requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Gives each test fresh settings and an empty cookie store, and holds the helpers that connect a
// session with a server. Cookies and probe are static in CVostInternetSession, so without the
// resets a log-on in one test would be visible in the next.
class VostInternetSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        CreateDataFromINI();
        // In seconds. Tests that need a time-out to strike, or to stay out of the way, set their
        // own value after this.
        gDataFromINI->RequestTimeout = 5;
        gDataFromINI->UseUserContext = false;
        gDataFromINI->TrustedCertificatesFile = std::string();
        CVostInternetSession::ForgetAllJSessionIds();
        platform::HttpCookies::EndBrowserSession();
        // An empty function removes the probe; a test that wants a user context installs its own.
        CVostInternetSession::SetUserContextProbe({});
    }
    void TearDown() override
    {
        CVostInternetSession::SetUserContextProbe({});
        CVostInternetSession::ForgetAllJSessionIds();
        DestroyDataFromINI();
    }

    // Starts a server with two accounts, enough to tell the credentials and cookies of one user
    // from another's. The start is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value. The caller owns the server and must keep it alive while sessions use
    // it.
    std::unique_ptr<vqserver::ArchiveTestServer> StartServer(vqserver::ServerOptions options = {})
    {
        auto server = std::make_unique<vqserver::ArchiveTestServer>(options);
        server->AddUser(vqserver::Account("demo", "demo"));
        server->AddUser(vqserver::Account("ann", "secret"));
        std::string error;
        EXPECT_TRUE(server->Start(&error)) << error;
        return server;
    }

    // Has to come before the first Post or Get of a session: the path is a member of the session
    // and not an argument of the request calls.
    static void Aim(CVostInternetSession& session, const vqserver::ArchiveTestServer& server)
    {
        session.m_sServerPath = server.ServletPath();
    }

    static int Post(CVostInternetSession& session, const vqserver::ArchiveTestServer& server, const std::string& text,
                    const std::string& user = "demo", const std::string& password = "demo", bool logon = false,
                    const std::string& host = "127.0.0.1")
    {
        return session.GetVostFileByPost("VostQuil", host, "Archive", server.Port(), text, user, password,
                                         server.BaseUrl().rfind("https", 0) == 0, logon, nullptr);
    }
    // The agent name differs from the one Post uses, and the host is fixed. The text is the query
    // part, from its question mark on, where Post takes the body.
    static int Get(CVostInternetSession& session, const vqserver::ArchiveTestServer& server, const std::string& text,
                   const std::string& user = "demo", const std::string& password = "demo", bool logon = false)
    {
        return session.GetVostFileByGet("VOST Quil", "127.0.0.1", "Archive", server.Port(), text, user, password,
                                        server.BaseUrl().rfind("https", 0) == 0, logon, nullptr);
    }
};

std::string Base64(const std::string& text)
{
    return CUtilities::Base64Encode(text.data(), text.size());
}

// Extracts the session cookie's value, or an empty string when none was sent. 11 is the length of
// "JSESSIONID=": in "JSESSIONID=ab; x=1" the semicolon is at 13, so 13 - 0 - 11 = 2 characters are
// taken. Without a semicolon find returns npos, the count becomes huge and substr stops at the end
// of the string.
std::string CookieOf(const vqserver::LogEntry& entry)
{
    const std::size_t at = entry.cookies.find("JSESSIONID=");
    return at == std::string::npos ? std::string()
                                   : entry.cookies.substr(at + 11, entry.cookies.find(';', at) - at - 11);
}

}  // namespace

// Sends the same seven commands through one session, first by POST and then by GET, and compares
// what was logged with the very texts that were built.
TEST_F(VostInternetSessionTest, SessionCommandsArriveByteForByteByBothVerbs)
{
    const auto server = StartServer();
    // The names hold a blank and a double quote on purpose, since these are characters the GET
    // form has to escape.
    const std::string images =
        ServerProtocol::MultipleImageOptions("P 1", "DCM", "100", {{"1.2.3", "a b.dcm"}, {"1.2.4", "c\"d"}});
    // The order counts: 1 is the log-on whose session the later commands need, 897 stands at index
    // 5 where the escaping check looks for it, and 4 is last so that its answer decides the final
    // glob type.
    const int commands[] = {1, 39321, 28751, 2179, 1155, 897, 4};
    for (const bool get : {false, true}) {
        SCOPED_TRACE(get ? "GET" : "POST");
        server->ClearLog();
        CVostInternetSession session;
        Aim(session, *server);
        std::vector<std::string> sent;
        for (const int command : commands) {
            const std::string text = command == 897 ? ServerProtocol::MultipleImageRequest(images, get)
                                                    : ServerProtocol::SessionCommandText(command, get);
            sent.push_back(text);
            const int result = get ? Get(session, *server, text, "demo", "demo", command == 1)
                                   : Post(session, *server, text, "demo", "demo", command == 1);
            // Only these commands must succeed. For the others the test is about how the request
            // arrives, whatever the server answers.
            if (command == 1 || command == 4 || command == 39321) {
                EXPECT_EQ(result, 200) << command << ": " << session.m_strMessage;
            }
        }
        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        // Stops the test on a mismatch, because the loop below uses one index for the log, the
        // commands and the sent texts.
        ASSERT_EQ(log.size(), sent.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE(commands[i]);
            EXPECT_EQ(log[i].command, commands[i]) << log[i].note;
            EXPECT_EQ(log[i].method, get ? "GET" : "POST");
            if (get) {
                // A blank may not stand on the request line: it goes as %20.
                std::string target = ServerProtocol::GetTarget(server->ServletPath(), sent[i]);
                // The search resumes at the place just replaced; "%20" holds no blank, so the loop
                // moves on and ends when find returns npos.
                for (std::size_t at = 0; (at = target.find(' ', at)) != std::string::npos;)
                    target.replace(at, 1, "%20");
                EXPECT_EQ(log[i].target, target);
                EXPECT_TRUE(log[i].body.empty());
            } else {
                // By POST the command travels in the body alone and the request line names only
                // the servlet.
                EXPECT_EQ(log[i].target, server->ServletPath());
                EXPECT_EQ(log[i].body, sent[i]);
            }
            // Every request after the log-on carries the session the log-on started.
            if (i > 0) {
                EXPECT_TRUE(log[i].sessionValid) << log[i].cookies;
            }
        }
        // 897 by GET: the options were escaped as a whole, the last pass turned the quote.
        if (get) {
            // The option lines' own equals signs and line ends must not be taken for parts of the
            // query: "PatientID=P 1", a line end and "ImageType=DCM" arrive as
            // PatientID%3DP%201%0D%0AImageType%3DDCM.
            EXPECT_NE(log[5].target.find("Options=PatientID%3DP%201%0D%0AImageType%3DDCM"), std::string::npos)
                << log[5].target;
            // %09 is the tab between the two images, and the quote in the second name has become
            // %22.
            EXPECT_NE(log[5].target.find("ImageList%3D1.2.3%3Da%20b.dcm%091.2.4%3Dc%22d"), std::string::npos);
        }
        EXPECT_EQ(session.m_nLastGlobType, ServerProtocol::GLOB_LOGOFF);
    }
}

// Sends one POST with a user context and one GET without it to the raw listener, then compares the
// header lines literally.
TEST_F(VostInternetSessionTest, HeaderLinesAgentsAndTheUserContextAsSent)
{
    RawCaptureServer capture;
    vqtest::TempDir dir;
    vqtest::LogCapture logLines(dir);
    CVostInternetSession session;
    // Given without a leading slash; the request lines checked below must have one all the same.
    session.m_sServerPath = "vost/servlet";
    gDataFromINI->UseUserContext = true;
    gDataFromINI->CCOWUserID = std::string("ccow.id.42");
    // The context needs this probe to answer true as well as the setting and the id above. The
    // user name is then followed by a tab and the id.
    CVostInternetSession::SetUserContextProbe([] { return true; });
    // The password contains a colon on purpose. Basic credentials are split at the first colon, so
    // "demo:pa:ss" still yields the user demo and the password pa:ss.
    EXPECT_EQ(session.GetVostFileByPost("VostQuil", "127.0.0.1", "Archive", capture.Port(),
                                        "Command=39321\r\nSize=0\r\n", "demo", "pa:ss", false, false, nullptr),
              200);
    // UseUserContext stays on, so the plain name in the GET can only come from the missing probe.
    CVostInternetSession::SetUserContextProbe({});
    EXPECT_EQ(session.m_strMessage, "hi");
    EXPECT_EQ(session.GetVostFileByGet("VOST Quil", "127.0.0.1", "Archive", capture.Port(),
                                       "?Command=4&Options=", "demo", "pa:ss", false, false, nullptr),
              200);
    const std::vector<std::string> requests = capture.Requests();
    // Must hold before the two references below are taken.
    ASSERT_EQ(requests.size(), 2u);
    const std::string& post = requests[0];
    const std::string& get = requests[1];
    EXPECT_EQ(post.rfind("POST /vost/servlet HTTP/1.1\r\n", 0), 0u) << post;
    EXPECT_NE(post.find("\r\nUser-Agent: VostQuil\r\n"), std::string::npos);
    EXPECT_NE(post.find("\r\nContent-Type: application/binary\r\n"), std::string::npos);
    // The absence checks include the preceding line end, so they match only at the start of a
    // header line and not inside some other value.
    EXPECT_EQ(post.find("\r\nAccept:"), std::string::npos) << post;
    EXPECT_EQ(post.find("\r\nExpect:"), std::string::npos);
    // The body has to follow the blank line directly and unchanged.
    EXPECT_NE(post.find("\r\n\r\nCommand=39321\r\nSize=0\r\n"), std::string::npos);
    EXPECT_NE(post.find("\r\nAuthorization: Basic " + Base64("demo\tccow.id.42:pa:ss") + "\r\n"), std::string::npos)
        << post;

    EXPECT_EQ(get.rfind("GET /vost/servlet/?Command=4&Options= HTTP/1.1\r\n", 0), 0u) << get;
    EXPECT_NE(get.find("\r\nUser-Agent: VOST Quil\r\n"), std::string::npos);
    EXPECT_NE(get.find("\r\nAccept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, "
                       "image/gif, image/jpg, image/png, image/mng, image/bmp, text/plain, text/html, text/htm\r\n"),
              std::string::npos);
    EXPECT_EQ(get.find("Content-Type"), std::string::npos);
    // Without the probe the name goes alone.
    EXPECT_NE(get.find("\r\nAuthorization: Basic " + Base64("demo:pa:ss") + "\r\n"), std::string::npos);

    // The log may show the user name with its context, but neither the password nor the text of a
    // command may appear in it.
    const std::string text = logLines.Text();
    EXPECT_NE(text.find("CVostInternetSession::GetVostFileByPost - pstrUserName = demo\tccow.id.42"),
              std::string::npos);
    EXPECT_EQ(text.find("pa:ss"), std::string::npos);
    EXPECT_EQ(text.find("Command="), std::string::npos);
}

// Lets two users take turns on one host and follows their cookies through the static store, which
// is looked up by host and user.
TEST_F(VostInternetSessionTest, EachServerAndUserKeepsItsOwnSessionCookie)
{
    const auto server = StartServer();
    CVostInternetSession demo;
    CVostInternetSession ann;
    Aim(demo, *server);
    Aim(ann, *server);
    const std::string features = ServerProtocol::SessionCommandText(39321, false);

    ASSERT_EQ(Post(demo, *server, "Command=1\n", "demo", "demo", true), 200);
    const std::string demoCookie = server->SessionOf("demo");
    EXPECT_EQ(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo"), demoCookie);
    // Another log-on drops the library's cookies and marks the others for restoring.
    ASSERT_EQ(Post(ann, *server, "Command=1\n", "ann", "secret", true), 200);
    const std::string annCookie = server->SessionOf("ann");
    // The dollar sign marks a cookie that is kept but has to be set again before use. It exists
    // only in the store: demo's next request must carry the bare value.
    EXPECT_EQ(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo"), "$" + demoCookie);
    EXPECT_EQ(CVostInternetSession::StoredJSessionId("127.0.0.1", "ann"), annCookie);

    // Taking turns forces a change of cookie at each request; a cookie left over from the previous
    // user would show up in the log comparison below.
    EXPECT_EQ(Post(demo, *server, features), 200);
    EXPECT_EQ(Post(ann, *server, features, "ann", "secret"), 200);
    EXPECT_EQ(Post(demo, *server, features), 200);

    // A new cookie from the server replaces the stored one.
    server->RenewSession("demo");
    // This request still goes out with the old cookie, and its answer brings the new one. That is
    // why SessionOf is read only afterwards, and why the next request is the first to carry the
    // renewed value.
    EXPECT_EQ(Post(demo, *server, features), 200);
    const std::string renewed = server->SessionOf("demo");
    EXPECT_NE(renewed, demoCookie);
    EXPECT_EQ(Post(demo, *server, features), 200);
    EXPECT_EQ(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo"), renewed);

    const std::vector<vqserver::LogEntry> log = server->RequestLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(CookieOf(log[0]), "");
    EXPECT_EQ(CookieOf(log[1]), "");  // the log-on went without demo's cookie
    const std::pair<std::string, std::string> expected[] = {
        {"demo", demoCookie}, {"ann", annCookie}, {"demo", demoCookie}, {"demo", demoCookie}, {"demo", renewed}};
    // The two log-ons fill entries 0 and 1, so expected[i] belongs to log[i + 2]. Entry 5 is the
    // request that triggered the renewal and still shows the old cookie; entry 6 shows the new
    // one.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 2);
        EXPECT_EQ(log[i + 2].user, expected[i].first);
        EXPECT_EQ(CookieOf(log[i + 2]), expected[i].second);
        EXPECT_TRUE(log[i + 2].sessionValid);
    }
    demo.RemoveJSessionId();
    EXPECT_EQ(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo"), "");
}

// Checks how HTTP statuses and redirects become results, using one table for the failures, the
// redirects that are followed and those that are refused.
TEST_F(VostInternetSessionTest, StatusCodesAndRedirects)
{
    const auto server = StartServer();
    const std::string base = "http://127.0.0.1:" + std::to_string(server->Port());
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    CVostInternetSession session;
    Aim(session, *server);

    // The account is added again under the same name with a text for refused log-ons. A wrong
    // password must give 401 and bring that text to the session's account data.
    vqserver::UserAccount demo = server->User("demo");
    demo.unauthorizedMessage = "Your password has expired";
    server->AddUser(demo);
    EXPECT_EQ(Post(session, *server, features, "demo", "wrong"), 401);
    EXPECT_EQ(session.m_UserAccount.passwordMessage, "Your password has expired");

    struct Case {
        const char* what;
        vqserver::FaultRule rule;
        std::string text;
        int result;
        // How many requests must reach the server, counting the one sent after a redirect.
        std::size_t requests;
    };
    // times is the number of requests the rule applies to; 2 makes the followed request meet a
    // redirect as well.
    auto rule = [](vqserver::FaultKind kind, int status, std::string location, int times = 1) {
        vqserver::FaultRule r;
        r.kind = kind;
        r.status = status;
        r.location = std::move(location);
        r.times = times;
        return r;
    };
    const std::string localhost = "http://localhost:" + std::to_string(server->Port());
    // One redirect is followed; a second is returned as its own status, so a loop ends after two
    // requests. A redirect without an address gives 0. Towards another host an ordinary command
    // goes on without credentials and meets 401, while the password change, 1681, is not sent on
    // at all.
    const Case cases[] = {
        {"403", rule(vqserver::FaultKind::Status, 403, ""), features, 403, 1},
        {"500", rule(vqserver::FaultKind::Status, 500, ""), features, 500, 1},
        {"one 302 followed", rule(vqserver::FaultKind::Redirect, 302, base), features, 200, 2},
        {"303 followed", rule(vqserver::FaultKind::Redirect, 303, base), features, 200, 2},
        {"a second redirect ends", rule(vqserver::FaultKind::Redirect, 302, base, 2), features, 302, 2},
        {"no Location", rule(vqserver::FaultKind::Redirect, 301, ""), features, 0, 1},
        {"to another host without credentials", rule(vqserver::FaultKind::Redirect, 302, localhost), features, 401, 2},
        {"a password change never to another host", rule(vqserver::FaultKind::Redirect, 302, localhost),
         "Command=1681\r\nSize=0\r\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->ClearFaults();
        // The size check counts only this case's requests, so the log has to start empty.
        server->ClearLog();
        server->AddFault(c.rule);
        EXPECT_EQ(Post(session, *server, c.text), c.result) << session.m_strMessage;
        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        ASSERT_EQ(log.size(), c.requests);
        if (c.requests == 2) {
            // The followed request is a repeated POST with the same body, after a 303 too.
            EXPECT_EQ(log[1].body, log[0].body);
            EXPECT_EQ(log[1].target, server->ServletPath());
            EXPECT_EQ(log[1].user, c.rule.location == localhost ? "" : "demo");
            if (c.rule.location == localhost) {
                EXPECT_EQ(log[1].cookies, "");
            }
        }
    }
    // GET asks for the object of the new address.
    server->ClearFaults();
    server->ClearLog();
    server->AddFault(rule(vqserver::FaultKind::Redirect, 302, base));
    EXPECT_EQ(Get(session, *server, "?Command=39321&Options="), 200);
    const std::vector<vqserver::LogEntry> log = server->RequestLog();
    ASSERT_EQ(log.size(), 2u);
    // Equal targets show that the query, which carries the whole command, survives the redirect.
    EXPECT_EQ(log[1].target, log[0].target);
}

// An origin is scheme, host and port together. Two servers on one address that differ only by port
// show that an equal host name is not enough to pass on credentials.
TEST_F(VostInternetSessionTest, RedirectsCarryCredentialsAndTheCookieOnlyToTheServersOwnOrigin)
{
    const auto server = StartServer();
    const auto other = StartServer();  // another service on the same host
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    CVostInternetSession session;
    Aim(session, *server);
    ASSERT_EQ(Post(session, *server, ServerProtocol::SessionCommandText(1, false), "demo", "demo", true), 200)
        << session.m_strMessage;
    const std::string cookie = server->SessionOf("demo");
    // With an empty cookie the comparisons below would pass without proving anything.
    ASSERT_FALSE(cookie.empty());

    struct Case {
        const char* what;
        std::string location;
        // Does not own the server; both servers are held by the test and outlive the table.
        vqserver::ArchiveTestServer* target;
    };
    const Case cases[] = {
        {"the same origin", server->BaseUrl(), server.get()},
        {"the same host on another port", other->BaseUrl(), other.get()},
        {"another host name", "http://localhost:" + std::to_string(other->Port()), other.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->ClearLog();
        other->ClearLog();
        vqserver::FaultRule redirect;
        redirect.kind = vqserver::FaultKind::Redirect;
        redirect.status = 302;
        redirect.location = c.location;
        server->AddFault(redirect);
        const int result = Post(session, *server, features);
        const std::vector<vqserver::LogEntry> first = server->RequestLog();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0].user, "demo");
        EXPECT_EQ(CookieOf(first[0]), cookie);
        const std::vector<vqserver::LogEntry> second = c.target->RequestLog();
        // When the redirect leads back to the first server its log holds both requests; the other
        // server sees only the followed one.
        ASSERT_EQ(second.size(), c.target == server.get() ? 2u : 1u);
        const vqserver::LogEntry& followed = second.back();
        if (c.target == server.get()) {
            EXPECT_EQ(result, 200) << session.m_strMessage;
            EXPECT_EQ(followed.user, "demo");
            EXPECT_EQ(CookieOf(followed), cookie);
        } else {
            // The status comes from the second server, which got no user name and no cookie and so
            // turns the request down.
            EXPECT_EQ(result, 401) << "followed without credentials";
            EXPECT_EQ(followed.user, "");
            EXPECT_EQ(followed.cookies, "");
        }
    }
    // The session still holds its own cookie for its own server.
    server->ClearLog();
    // Shows that the detours neither replaced nor dropped the stored cookie.
    EXPECT_EQ(Post(session, *server, features), 200);
    ASSERT_EQ(server->RequestLog().size(), 1u);
    EXPECT_EQ(CookieOf(server->RequestLog()[0]), cookie);

    // A password change needs the credentials: it is refused, with a clear text.
    other->ClearLog();
    vqserver::FaultRule redirect;
    redirect.kind = vqserver::FaultKind::Redirect;
    redirect.status = 302;
    redirect.location = other->BaseUrl();
    server->AddFault(redirect);
    EXPECT_EQ(Post(session, *server, "Command=1681\r\nSize=0\r\n"), 0);
    EXPECT_NE(session.m_strMessage.find("redirected"), std::string::npos) << session.m_strMessage;
    EXPECT_TRUE(other->RequestLog().empty());
}

// Covers the rule for a minimum transfer rate: an answer that never falls silent for long, yet
// comes too slowly, must still end.
TEST_F(VostInternetSessionTest, ATricklingAnswerEndsAsATimeOutWithinItsWindow)
{
    const auto server = StartServer();
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    // Set well above the two-second gaps of the trickle, so the silence time-out cannot fire and
    // only the rate rule can end the request.
    gDataFromINI->RequestTimeout = 10;
    gDataFromINI->MinimumTransferRate = 1024;
    gDataFromINI->MinimumTransferRateWindow = 3;
    vqserver::FaultRule trickle;
    trickle.kind = vqserver::FaultKind::SlowBody;
    trickle.command = 39321;
    trickle.bytes = 1;
    trickle.milliseconds = 2000;
    server->AddFault(trickle);
    CVostInternetSession session;
    Aim(session, *server);
    const auto start = Clock::now();
    EXPECT_EQ(Post(session, *server, features), -2);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 2900ms);
    // The lower bound shows that a full window was allowed, less 100 ms of tolerance. The upper
    // one, 6 s, lies below the 10 s silence time-out, so that time-out cannot have been the cause.
    EXPECT_LT(took, 3s + 3s);
    EXPECT_NE(session.m_strMessage.find("bytes a second"), std::string::npos) << session.m_strMessage;
    EXPECT_TRUE(session.IsClosed());

    // A fast answer is untouched by the rule, and so is a server that takes longer than the
    // window to begin its answer (the silence time-out covers that wait); 0 switches the rule
    // off.
    EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
    vqserver::FaultRule late;
    late.kind = vqserver::FaultKind::Delay;
    late.command = 39321;
    // Longer than the 3 s window but shorter than the 10 s time-out, so it would fail only if the
    // rate were measured before the answer begins.
    late.milliseconds = 4000;
    server->AddFault(late);
    EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
    gDataFromINI->MinimumTransferRate = 0;
    // 40 bytes in 700 ms is about 57 a second, far below the former limit of 1024, so the answer
    // can arrive in full only because the rule is off.
    trickle.bytes = 40;
    trickle.milliseconds = 700;
    server->AddFault(trickle);
    const auto slowStart = Clock::now();
    EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
    EXPECT_GT(Clock::now() - slowStart, 3s) << "the answer was not slow enough to show the rule off";
}

TEST_F(VostInternetSessionTest, TlsVerifiesTheServerCertificate)
{
    vqserver::ServerOptions options;
    options.tls = true;
    const auto good = StartServer(options);
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    // Removes authorities named by the environment, so the first request below has nothing by
    // which to accept the test server.
    vqtest::ScopedEnv noFile("SSL_CERT_FILE", nullptr);
    vqtest::ScopedEnv noDir("SSL_CERT_DIR", nullptr);
    {
        CVostInternetSession session;
        Aim(session, *good);
        EXPECT_EQ(Post(session, *good, features), -2);
        EXPECT_NE(session.m_strMessage.find("certificate"), std::string::npos) << session.m_strMessage;
        gDataFromINI->TrustedCertificatesFile = good->CaFile().string();
        EXPECT_EQ(Post(session, *good, features), 200) << session.m_strMessage;
        // Cleared before the variable is set, so the next success can come only from
        // SSL_CERT_FILE. Either source is thus shown to be enough alone.
        gDataFromINI->TrustedCertificatesFile = std::string();
        vqtest::ScopedEnv trust("SSL_CERT_FILE", good->CaFile().string());
        EXPECT_EQ(Post(session, *good, features), 200) << session.m_strMessage;

        // HTTPS never goes down to HTTP.
        const auto plain = StartServer();
        vqserver::FaultRule down;
        down.kind = vqserver::FaultKind::Redirect;
        down.status = 302;
        down.location = plain->BaseUrl();
        good->AddFault(down);
        // The first server is trusted at this point, so the redirect does arrive; the refusal is
        // about leaving TLS, and the plain server must not see a request.
        EXPECT_EQ(Post(session, *good, features), 0);
        EXPECT_TRUE(plain->RequestLog().empty());
    }
    for (const vqserver::CertificateKind kind :
         {vqserver::CertificateKind::SelfSigned, vqserver::CertificateKind::WrongName,
          vqserver::CertificateKind::Expired}) {
        SCOPED_TRACE(static_cast<int>(kind));
        options.certificate = kind;
        const auto bad = StartServer(options);
        // The server's own CA file is trusted here, so a refusal does not merely repeat the case
        // of an unknown authority above.
        vqtest::ScopedEnv trust("SSL_CERT_FILE", bad->CaFile().string());
        CVostInternetSession session;
        Aim(session, *bad);
        EXPECT_EQ(Post(session, *bad, features), -2);
        EXPECT_FALSE(session.m_strMessage.empty());
        // Nothing in the log means the connection ended before a request, and with it the
        // credentials, was sent.
        EXPECT_TRUE(bad->RequestLog().empty());
    }
}

// Runs through broken, late, cancelled and stopped requests, checking each time the result and,
// where it matters, how soon the call returned.
TEST_F(VostInternetSessionTest, FaultsEndRequestsCleanlyAndInTime)
{
    const auto server = StartServer();
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    auto fault = [](vqserver::FaultKind kind, long bytes = 0, int milliseconds = 0) {
        vqserver::FaultRule r;
        r.kind = kind;
        r.command = 39321;
        r.bytes = bytes;
        r.milliseconds = milliseconds;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<vqserver::FaultRule> rules;
    };
    // The drop before the answer comes first, on a new server, because on a kept connection such a
    // drop leads to a second attempt and not to -2. The second case combines two rules: 100000
    // bytes make the body long enough to be cut after 5000.
    const Case cases[] = {
        {"dropped before the answer", {fault(vqserver::FaultKind::DropBeforeAnswer)}},
        {"dropped in the body",
         {fault(vqserver::FaultKind::OversizedAnswer, 100000), fault(vqserver::FaultKind::DropAfterBytes, 5000)}},
        {"Content-Length beyond the body", {fault(vqserver::FaultKind::ContentLengthBeyondBody, 100)}},
    };
    CVostInternetSession session;
    Aim(session, *server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->ClearFaults();
        for (const vqserver::FaultRule& r : c.rules)
            server->AddFault(r);
        // Emptied first, so that a text found afterwards was written by this request.
        session.m_strMessage.clear();
        EXPECT_EQ(Post(session, *server, features), -2);
        EXPECT_FALSE(session.m_strMessage.empty());
        EXPECT_TRUE(session.IsClosed());
    }

    server->ClearFaults();
    gDataFromINI->RequestTimeout = 2;
    server->AddFault(fault(vqserver::FaultKind::Delay, 0, 4000));
    auto start = Clock::now();
    EXPECT_EQ(Post(session, *server, features), -2);
    const auto took = Clock::now() - start;
    EXPECT_GT(took, 1900ms);
    // Below the 4 s delay, which proves that the time-out ended the wait and not the late answer.
    EXPECT_LT(took, 3500ms);
    EXPECT_NE(session.m_strMessage.find("2 s"), std::string::npos) << session.m_strMessage;

    // A slow body: cancel, and another thread's Cleanup, end it at once.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "Cleanup");
        server->ClearFaults();
        // 400000 bytes in pieces of 2000 every 50 ms take about 10 s, so the answer is still under
        // way when the other thread acts after 400 ms.
        server->AddFault(fault(vqserver::FaultKind::OversizedAnswer, 400000));
        server->AddFault(fault(vqserver::FaultKind::SlowBody, 2000, 50));
        // Holds clock ticks, taken just before the other thread acts, to measure how long Post
        // needs to return after being asked.
        std::atomic<long long> askedAt{0};
        std::thread other([&] {
            std::this_thread::sleep_for(400ms);
            askedAt = Clock::now().time_since_epoch().count();
            if (cancel)
                session.m_bCancel = true;
            else
                session.Cleanup();
        });
        EXPECT_EQ(Post(session, *server, features), -7);
        const auto ended = Clock::now();
        other.join();
        EXPECT_LT(ended - Clock::time_point(Clock::duration(askedAt.load())), 200ms);
        EXPECT_TRUE(session.IsClosed());
        // The flag must be down again when Post returns, or the session's next request would be
        // cancelled as well.
        EXPECT_FALSE(session.m_bCancel);
    }

    // Stop before a request: nothing is opened.
    server->ClearFaults();
    // Compared afterwards to show that a stopped session does not even connect.
    const int connections = server->ConnectionCount();
    session.m_bStop = true;
    EXPECT_EQ(Post(session, *server, features), -1);
    EXPECT_EQ(server->ConnectionCount(), connections);
}

// ---- kept connections ----------------------------------------------------------------------

TEST_F(VostInternetSessionTest, OneConnectionCarriesTheThreadsRequestsWithTheirOwnCredentials)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
        vqserver::ServerOptions options;
        options.tls = tls;
        const auto server = StartServer(options);
        if (tls)
            gDataFromINI->TrustedCertificatesFile = server->CaFile().string();
        const std::string features = ServerProtocol::SessionCommandText(39321, false);
        // Two sessions of one thread, two users, both verbs.
        CVostInternetSession first;
        CVostInternetSession second;
        Aim(first, *server);
        Aim(second, *server);
        EXPECT_EQ(Post(first, *server, features), 200) << first.m_strMessage;
        EXPECT_EQ(Post(first, *server, features), 200) << first.m_strMessage;
        EXPECT_EQ(Post(second, *server, features, "ann", "secret"), 200) << second.m_strMessage;
        EXPECT_EQ(Get(first, *server, ServerProtocol::SessionCommandText(39321, true)), 200) << first.m_strMessage;
        EXPECT_EQ(Post(second, *server, features, "ann", "secret"), 200) << second.m_strMessage;

        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        ASSERT_EQ(log.size(), 5u);
        // The users in sending order; the turns between demo and ann would reveal a name left over
        // on the shared connection.
        const char* const users[] = {"demo", "demo", "ann", "demo", "ann"};
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].connection, log[0].connection) << i;
            EXPECT_EQ(log[i].user, users[i]) << i;
            EXPECT_EQ(log[i].status, 200) << i;
        }
        EXPECT_EQ(server->ConnectionCount(), 1);
        gDataFromINI->TrustedCertificatesFile = std::string();
    }
}

// Each block first makes sure of a kept connection, then gives it a reason to fail, and compares
// connection numbers to see whether it was used again.
TEST_F(VostInternetSessionTest, AKeptConnectionIsLeftWhenItCannotServeTheNextRequest)
{
    const auto server = StartServer();
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    auto fault = [](vqserver::FaultKind kind, long bytes = 0, int milliseconds = 0, int times = 1) {
        vqserver::FaultRule r;
        r.kind = kind;
        r.command = 39321;
        r.bytes = bytes;
        r.milliseconds = milliseconds;
        r.times = times;
        return r;
    };
    CVostInternetSession session;
    Aim(session, *server);
    // A request answered in full, so that the next one finds the connection kept.
    const auto keep = [&] {
        server->ClearFaults();
        EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
        return server->RequestLog().back().connection;
    };

    {
        SCOPED_TRACE("the server closes the kept connection before its answer: sent again on a new one");
        const int kept = keep();
        server->AddFault(fault(vqserver::FaultKind::DropBeforeAnswer));
        EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        // The last two entries are the two attempts: the lost one on the kept connection and the
        // repeated one on a new connection.
        EXPECT_EQ(log[log.size() - 2].connection, kept);
        EXPECT_NE(log.back().connection, kept);
    }
    {
        SCOPED_TRACE("a server that closes every connection before its answer still fails the request");
        keep();
        // Here times is 0, which keeps the rule in force for the second attempt too, so trying
        // again cannot rescue the request.
        server->AddFault(fault(vqserver::FaultKind::DropBeforeAnswer, 0, 0, 0));
        session.m_strMessage.clear();
        EXPECT_EQ(Post(session, *server, features), -2);
        EXPECT_FALSE(session.m_strMessage.empty());
    }
    {
        SCOPED_TRACE("cancelled in the middle of an answer: that connection is not used again");
        const int kept = keep();
        server->AddFault(fault(vqserver::FaultKind::OversizedAnswer, 400000));
        server->AddFault(fault(vqserver::FaultKind::SlowBody, 2000, 50));
        // Taken before the request is sent, so any growth of the log means that the server has
        // received it.
        const std::size_t before = server->RequestLog().size();
        std::thread other([&] {
            // The server has taken the request and sends its answer slowly.
            const auto end = Clock::now() + 30s;
            // The limit lets the thread end, and join return, even if the request never arrives.
            while (server->RequestLog().size() == before && Clock::now() < end)
                std::this_thread::sleep_for(5ms);
            session.m_bCancel = true;
        });
        EXPECT_EQ(Post(session, *server, features), -7);
        other.join();
        // Confirms that the cancelled request really used the kept connection. Part of its answer
        // is still unread there and would be mixed into the next one, so the request after it
        // needs a new connection.
        EXPECT_EQ(server->RequestLog().back().connection, kept);
        EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
        EXPECT_NE(server->RequestLog().back().connection, kept);
    }
    {
        SCOPED_TRACE("no answer on a kept connection: the receive time-out still ends it");
        const int kept = keep();
        gDataFromINI->RequestTimeout = 1;
        server->AddFault(fault(vqserver::FaultKind::Delay, 0, 4000));
        const auto start = Clock::now();
        EXPECT_EQ(Post(session, *server, features), -2);
        const auto took = Clock::now() - start;
        EXPECT_GT(took, 900ms);
        // Between the 1 s time-out and the 4 s delay, so the time-out must have ended it.
        EXPECT_LT(took, 3000ms);
        gDataFromINI->RequestTimeout = 5;
        // The last entry is still on the kept connection: a request that timed out is not sent a
        // second time, unlike one whose connection was dropped.
        EXPECT_EQ(server->RequestLog().back().connection, kept);
        EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
        EXPECT_NE(server->RequestLog().back().connection, kept);
    }
}

// A connection is verified only when it is opened. This checks that keeping it does not let later
// requests get round a changed trust setting.
TEST_F(VostInternetSessionTest, AKeptTlsConnectionServesOnlyRequestsThatTrustItsServer)
{
    vqserver::ServerOptions options;
    options.tls = true;
    const auto server = StartServer(options);
    // With no authority from the environment, the setting alone decides whether the server is
    // trusted.
    vqtest::ScopedEnv noTrust("SSL_CERT_FILE", nullptr);
    vqtest::ScopedEnv noDirectory("SSL_CERT_DIR", nullptr);
    const std::string features = ServerProtocol::SessionCommandText(39321, false);
    CVostInternetSession session;
    Aim(session, *server);
    gDataFromINI->TrustedCertificatesFile = server->CaFile().string();
    ASSERT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
    ASSERT_EQ(server->RequestLog().size(), 1u);

    // The setting no longer names the server's authority: the verified connection is not taken.
    gDataFromINI->TrustedCertificatesFile = std::string();
    EXPECT_EQ(Post(session, *server, features), -2);
    EXPECT_FALSE(session.m_strMessage.empty());
    // The count stays at 1: the request went neither over the kept connection nor over a new one.
    EXPECT_EQ(server->RequestLog().size(), 1u);

    gDataFromINI->TrustedCertificatesFile = server->CaFile().string();
    // Naming the authority again is enough to succeed, so the refusal has no lasting effect on the
    // session.
    EXPECT_EQ(Post(session, *server, features), 200) << session.m_strMessage;
    EXPECT_EQ(server->RequestLog().size(), 2u);
}
