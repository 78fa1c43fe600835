/*
 * Exercises the two HTTP clients against a local test server: HttpSession, which takes whole
 * addresses and pushes the body into handlers, and HttpFile, which is sent first and then read
 * piece by piece. The fixture makes the test authority trusted; single tests withdraw that trust
 * in an inner scope. The server logs its requests, so tests can prove what was sent and also what
 * never left. HttpFile shares cookies and the connection limit across the process, so tests that
 * change them undo it.
 */
#include "platform/Http.h"
#include "platform/HttpFile.h"
#include "tests/common/TestSupport.h"
#include "tests/updater/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;
using vqtest::TestHttpsServer;

namespace {

// Every test trusts the test authority as the system's trust store would.
class Http : public ::testing::Test {
protected:
    // Held as members, so the trust is in place before a test body creates its first session and
    // lasts until that body ends.
    vqtest::ScopedEnv trust_{"SSL_CERT_FILE", vqtest::Certificates().authority.string()};
    vqtest::ScopedEnv noDir_{"SSL_CERT_DIR", nullptr};
};

// The seed is fixed, so a failure repeats with the same data, and a short result is the beginning
// of a longer one. Random content makes lost, repeated or swapped pieces show up in a comparison.
std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Limits short enough that a hanging request fails the test instead of stalling the run. Tests
// that need a tighter limit or other rules change their own copy.
HttpSessionOptions Quick()
{
    HttpSessionOptions options;
    options.agent = "VostQuil Test";
    options.connectTimeout = 5s;
    options.receiveTimeout = 5s;
    options.totalTimeout = 30s;
    return options;
}

}  // namespace

TEST_F(Http, StreamsTheBodyInPiecesAfterTheHead)
{
    TestHttpsServer server;
    // Large enough to arrive in several pieces, which the count further down relies on.
    const std::string body = RandomBytes(700 * 1024);
    server.Serve("/dir/file.bin", body);

    HttpSession session(Quick());
    HttpRequest request;
    request.url = server.Url("/dir/file.bin");
    HttpResponse response;
    std::string received;
    int pieces = 0;
    // Stays zero until the head handler runs, so the body handler can tell whether the head really
    // came first.
    long statusAtHead = 0;
    const HttpResult result = session.Send(
        request, response,
        [&](const char* data, std::size_t size) {
            EXPECT_EQ(statusAtHead, 200) << "body before head";
            received.append(data, size);
            ++pieces;
            // True asks for more; false would end the request as aborted.
            return true;
        },
        [&](const HttpResponse& head) {
            statusAtHead = head.status;
            return true;
        });
    ASSERT_TRUE(result.Ok()) << result.message;
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.IsSuccess());
    EXPECT_EQ(received, body);
    EXPECT_GT(pieces, 1);
    // Header names are matched without regard to case, as HTTP requires.
    EXPECT_EQ(response.Header("content-length"), std::to_string(body.size()));
    // rfind from position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(response.rawHeaders.rfind("HTTP/1.1 200", 0), 0u) << response.rawHeaders;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].agent, "VostQuil Test");
}

TEST_F(Http, AnErrorStatusIsAnAnswerNotAFailure)
{
    TestHttpsServer server;
    HttpSession session(Quick());
    HttpResponse response;
    std::string body;
    const HttpResult result = session.Get(server.Url("/missing"), response, body);
    // The result speaks about the transfer and the response about the server's answer: a 404 that
    // arrives whole is Ok() without being a success.
    ASSERT_TRUE(result.Ok()) << result.message;
    EXPECT_EQ(response.status, 404);
    EXPECT_FALSE(response.IsSuccess());
    EXPECT_EQ(body, "not found");
}

TEST_F(Http, RefusesServersThatFailVerification)
{
    struct Case {
        TestHttpsServer::Kind kind;
        bool trustAuthority;
        const char* what;
    };
    // Each row has one thing wrong. The first two keep the authority trusted, so the certificate
    // itself must cause the refusal; the last uses the regular server and takes the trust away.
    const Case cases[] = {
        {TestHttpsServer::Kind::WrongName, true, "certificate for another host name"},
        {TestHttpsServer::Kind::SelfSigned, true, "self-signed certificate"},
        {TestHttpsServer::Kind::Https, false, "authority not in the system's trust store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpsServer server(c.kind);
        server.Serve("/x", "secret");
        // Overrides the fixture's setting for this round and has to stand before the session is
        // made.
        vqtest::ScopedEnv trust("SSL_CERT_FILE",
                                c.trustAuthority ? std::optional<std::string>(vqtest::Certificates().authority.string())
                                                 : std::nullopt);
        HttpSession session(Quick());
        HttpResponse response;
        std::string body;
        const HttpResult result = session.Get(server.Url("/x"), response, body);
        EXPECT_EQ(result.error, HttpError::Certificate) << result.message;
        EXPECT_TRUE(body.empty());
        // The handshake fails before any HTTP is sent, so the server must not have logged even the
        // request line.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(Http, HttpsOnlySessionsNeitherRequestNorFollowPlainAddresses)
{
    TestHttpsServer secure;
    TestHttpsServer plain(TestHttpsServer::Kind::Plain);
    plain.Serve("/file", "plain text");
    secure.Serve("/target", "secure text");
    secure.Redirect("/to-plain", plain.Url("/file"));
    secure.Redirect("/to-secure", secure.Url("/target"), 301);
    secure.Redirect("/loop", secure.Url("/loop"));

    HttpSessionOptions options = Quick();
    options.httpsOnly = true;
    options.maxRedirects = 5;
    HttpSession session(options);
    HttpResponse response;
    std::string body;

    // The address is refused for its scheme. The check of the plain server's log below covers both
    // this direct request and the redirect that leads there.
    EXPECT_EQ(session.Get(plain.Url("/file"), response, body).error, HttpError::InvalidAddress);
    EXPECT_EQ(session.Get("ftp://127.0.0.1/file", response, body).error, HttpError::InvalidAddress);
    // The first hop is allowed and answered; it is the target of the redirect that breaks the
    // rule, hence a different error from above.
    EXPECT_EQ(session.Get(secure.Url("/to-plain"), response, body).error, HttpError::Redirect);
    EXPECT_TRUE(plain.Requests().empty());

    ASSERT_TRUE(session.Get(secure.Url("/to-secure"), response, body).Ok());
    EXPECT_EQ(body, "secure text");
    // After a redirect the response names the address that finally answered, not the one asked
    // for.
    EXPECT_EQ(response.effectiveUrl, secure.Url("/target"));

    // The log already holds the earlier requests, so only the difference belongs to the loop.
    const std::size_t before = secure.Requests().size();
    EXPECT_EQ(session.Get(secure.Url("/loop"), response, body).error, HttpError::Redirect);
    EXPECT_EQ(secure.Requests().size() - before, 6u);  // the first request and five redirects

    // Without redirects the 3xx answer is the result.
    HttpSession noRedirects(Quick());
    // Quick() leaves maxRedirects at its default, and the test expects that default to follow
    // none.
    ASSERT_TRUE(noRedirects.Get(secure.Url("/to-secure"), response, body).Ok());
    EXPECT_EQ(response.status, 301);
    EXPECT_EQ(response.Header("Location"), secure.Url("/target"));
}

TEST_F(Http, BrokenAndSilentAnswersFailInBoundedTime)
{
    TestHttpsServer server;
    const std::string body = RandomBytes(50000);
    // The server stops after 20000 of 50000 bytes. The missing rest must count as a failed
    // transfer, not as a short file.
    server.ServeTruncated("/short", body, 20000);
    server.ServeLate("/late", "late", 4s);

    HttpSessionOptions options = Quick();
    options.receiveTimeout = 1s;
    HttpSession session(options);
    HttpResponse response;
    std::string received;
    EXPECT_EQ(session.Get(server.Url("/short"), response, received).error, HttpError::Transfer);
    // Only an upper bound: how much of the part that was sent gets through before the break is
    // left open.
    EXPECT_LE(received.size(), 20000u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Get(server.Url("/late"), response, received).error, HttpError::Timeout);
    // The server would answer after 4 s, so ending sooner shows that the 1 s limit cut the wait
    // and not the late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3900ms);

    // A request to a port where nothing listens.
    EXPECT_EQ(session.Get("https://127.0.0.1:1/x", response, received).error, HttpError::Connect);
}

TEST_F(Http, HandlersAndCancelStopARequest)
{
    TestHttpsServer server;
    server.Serve("/big", RandomBytes(1 << 20));
    HttpSession session(Quick());
    HttpRequest request;
    request.url = server.Url("/big");
    HttpResponse response;

    bool bodySeen = false;
    // The assignment in the body handler both records the call and returns true, so only the head
    // handler's false can stop this request.
    HttpResult result = session.Send(
        request, response, [&](const char*, std::size_t) { return bodySeen = true; },
        [](const HttpResponse&) { return false; });
    EXPECT_EQ(result.error, HttpError::Aborted);
    EXPECT_FALSE(bodySeen);

    std::size_t received = 0;
    result = session.Send(request, response, [&](const char*, std::size_t size) {
        received += size;
        // Ends the request with the piece that brings the total to 100000 bytes or more, well
        // short of the full 1 MiB.
        return received < 100000;
    });
    EXPECT_EQ(result.error, HttpError::Aborted);

    result = session.Send(request, response, [&](const char*, std::size_t) {
        // The handler still returns true, so the abort can only come from Cancel(), here called
        // from within the request it ends.
        session.Cancel();
        return true;
    });
    EXPECT_EQ(result.error, HttpError::Aborted);
    // Cancelling lasts: a later request on the same session is aborted as well.
    EXPECT_EQ(session.Send(request, response, {}).error, HttpError::Aborted);
}

TEST_F(Http, CookiesAreSharedWithinASessionOnly)
{
    TestHttpsServer server;
    server.Serve("/login", "ok", "session=abc123; Path=/");
    server.Serve("/data", "data");
    HttpResponse response;
    std::string body;
    {
        HttpSession session(Quick());
        ASSERT_TRUE(session.Get(server.Url("/login"), response, body).Ok());
        ASSERT_TRUE(session.Get(server.Url("/data"), response, body).Ok());
    }
    // A new session starts without the cookies of the one before, even for the same server.
    HttpSession other(Quick());
    ASSERT_TRUE(other.Get(server.Url("/data"), response, body).Ok());
    // The three requests in order: the login, which has no cookie yet, the same session with the
    // cookie it was given, and the other session without it.
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cookie, "");
    EXPECT_EQ(seen[1].cookie, "session=abc123");
    EXPECT_EQ(seen[2].cookie, "");
}

TEST(HttpUrl, SchemeIsLowerCasedAndNeedsAColon)
{
    EXPECT_EQ(UrlScheme("HTTPS://h/x"), "https");
    EXPECT_EQ(UrlScheme("http://h"), "http");
    EXPECT_EQ(UrlScheme("/local/path"), "");
    EXPECT_EQ(UrlScheme("://x"), "");
    // A colon alone is not enough: a space cannot be part of a scheme, so the text before it is
    // not taken for one.
    EXPECT_EQ(UrlScheme("a b:c"), "");
}

namespace {

// HttpFile takes host and port here and the path separately, where a session gets one whole
// address. Tests adjust the returned copy.
HttpConnectionSettings SettingsFor(const TestHttpsServer& server, bool secure = true)
{
    HttpConnectionSettings settings;
    settings.agent = "VostQuil Test";
    settings.host = "127.0.0.1";
    settings.port = server.Port();
    settings.secure = secure;
    settings.connectTimeout = 5s;
    settings.receiveTimeout = 5s;
    return settings;
}

}  // namespace

TEST_F(Http, AFileIsReadInFullPiecesIntoTheCallersBuffer)
{
    TestHttpsServer server;
    const std::string body = RandomBytes(700 * 1024 + 5);
    server.Serve("/file.bin", body);

    HttpFile file(SettingsFor(server), "GET", "/file.bin");
    ASSERT_TRUE(file.SendRequest().Ok()) << file.LastResult().message;
    EXPECT_EQ(file.StatusCode(), 200);
    EXPECT_EQ(file.RawHeaders().rfind("HTTP/1.1 200", 0), 0u);
    std::string received;
    std::vector<long> counts;
    // Not a power of two, so the caller's reads do not line up with the sizes data tends to arrive
    // in. The 716805 bytes of the body need 43 full reads and a last one of 12336.
    char buffer[16383];
    long count = 0;
    while ((count = file.Read(buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(count));
        counts.push_back(count);
    }
    EXPECT_EQ(count, 0) << file.LastResult().message;
    EXPECT_EQ(received, body);
    // Every read but the last fills the buffer.
    for (std::size_t i = 0; i + 1 < counts.size(); ++i)
        ASSERT_EQ(counts[i], 16383) << "read " << i;
    // At the end Read() keeps returning 0; once the file is closed it returns -1, so the end of
    // the data and a misuse stay distinct.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    file.Close();
    EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
}

TEST_F(Http, FileFailuresAreReportedNotSwallowed)
{
    TestHttpsServer server;
    server.ServeTruncated("/short", RandomBytes(50000), 20000);
    server.ServeLate("/late", "late", 4s);
    char buffer[16383];
    {
        HttpFile file(SettingsFor(server), "GET", "/short");
        // The head arrives whole, so sending succeeds and the break only shows while reading.
        ASSERT_TRUE(file.SendRequest().Ok());
        std::size_t total = 0;
        long count = 0;
        while ((count = file.Read(buffer, sizeof buffer)) > 0)
            total += static_cast<std::size_t>(count);
        // A loop that stops at any count below 1 must still look at the sign: 0 would mean a
        // complete file, -1 a cut one.
        EXPECT_EQ(count, -1);
        EXPECT_EQ(file.LastResult().error, HttpError::Transfer) << file.LastResult().message;
        EXPECT_LE(total, 20000u);
    }
    {
        HttpConnectionSettings settings = SettingsFor(server);
        settings.receiveTimeout = 1s;
        HttpFile file(settings, "GET", "/late");
        const auto start = std::chrono::steady_clock::now();
        // Here not even the head arrives, so the time-out already ends SendRequest(). The bound of
        // 2.5 s lies before the server's answer at 4 s.
        EXPECT_EQ(file.SendRequest().error, HttpError::Timeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    }
    {
        // Not in the trust store, but in the caller's own PEM file.
        vqtest::ScopedEnv noTrust("SSL_CERT_FILE", nullptr);
        server.Serve("/x", "x");
        // Server and environment are the same for both files, so the PEM file in the settings is
        // the only thing that can turn the refusal into a success.
        HttpFile refused(SettingsFor(server), "GET", "/x");
        EXPECT_EQ(refused.SendRequest().error, HttpError::Certificate);
        HttpConnectionSettings settings = SettingsFor(server);
        settings.trustedCertificatesFile = vqtest::Certificates().authority.string();
        HttpFile trusted(settings, "GET", "/x");
        EXPECT_TRUE(trusted.SendRequest().Ok()) << trusted.LastResult().message;
    }
}

TEST_F(Http, AThreadsNextRequestsAreWholeAfterAnAnswerLeftHalfway)
{
    const std::string body = RandomBytes(600 * 1024);
    char buffer[16383];
    // Reads to the end and checks that the end was a clean 0, so callers need only compare the
    // contents.
    const auto readAll = [&](HttpFile& file) {
        std::string received;
        long count = 0;
        while ((count = file.Read(buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
        EXPECT_EQ(count, 0) << file.LastResult().message;
        return received;
    };
    for (const bool secure : {true, false}) {
        SCOPED_TRACE(secure ? "HTTPS" : "HTTP");
        TestHttpsServer target(secure ? TestHttpsServer::Kind::Https : TestHttpsServer::Kind::Plain);
        target.Serve("/big", body);
        target.ServeLate("/late", "late", 3s);
        {
            // Closed after one piece of a long answer.
            HttpFile first(SettingsFor(target, secure), "GET", "/big");
            ASSERT_TRUE(first.SendRequest().Ok()) << first.LastResult().message;
            // Takes 16383 of 614400 bytes and lets the file go out of scope with the rest unread.
            ASSERT_EQ(first.Read(buffer, sizeof buffer), static_cast<long>(sizeof buffer));
        }
        // Same thread, same server: if the connection were used again with the old answer still in
        // it, the leftover bytes would turn up as this file's head or body.
        HttpFile second(SettingsFor(target, secure), "GET", "/big");
        ASSERT_TRUE(second.SendRequest().Ok()) << second.LastResult().message;
        EXPECT_EQ(second.StatusCode(), 200);
        // Compared inside EXPECT_TRUE, so a mismatch does not print 600 KB twice.
        EXPECT_TRUE(readAll(second) == body);
        second.Close();

        // After an answer read to its end, a silent server still runs into the receive time-out.
        HttpConnectionSettings settings = SettingsFor(target, secure);
        // The shorter limit belongs to this file alone and must hold even if its connection was
        // opened under the 5 s setting.
        settings.receiveTimeout = 1s;
        HttpFile late(settings, "GET", "/late");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(late.SendRequest().error, HttpError::Timeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    }

    // A connection verified with the caller's PEM file does not serve a request without it.
    TestHttpsServer server;
    server.Serve("/x", "x");
    vqtest::ScopedEnv noTrust("SSL_CERT_FILE", nullptr);
    HttpConnectionSettings trusting = SettingsFor(server);
    trusting.trustedCertificatesFile = vqtest::Certificates().authority.string();
    HttpFile trusted(trusting, "GET", "/x");
    ASSERT_TRUE(trusted.SendRequest().Ok()) << trusted.LastResult().message;
    EXPECT_EQ(readAll(trusted), "x");
    // Closing after a complete read leaves a connection that could be used again, which is just
    // what the next file must not be given.
    trusted.Close();
    HttpFile refused(SettingsFor(server), "GET", "/x");
    EXPECT_EQ(refused.SendRequest().error, HttpError::Certificate) << refused.LastResult().message;
}

TEST_F(Http, AnotherThreadEndsARequestThroughItsFlag)
{
    TestHttpsServer server;
    server.ServeLate("/late", "late", 3s);
    // Atomic, because one thread writes the flag while the other reads it from inside
    // SendRequest().
    std::atomic<bool> stop{false};
    HttpFile file(SettingsFor(server), "GET", "/late");
    // The check has to be called while the request waits for an answer, since the server stays
    // silent for 3 s.
    file.SetAbortCheck([&stop] { return stop.load(); });
    std::thread other([&stop] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.SendRequest().error, HttpError::Aborted);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread uses the flag by reference, so it must be finished before the flag goes out of
    // scope.
    other.join();
    // The flag is raised after 200 ms, which leaves about as long again for the waiting request to
    // notice it.
    EXPECT_LT(took, 400ms);
}

TEST_F(Http, ConnectionsPerHostAreLimitedProcessWide)
{
    TestHttpsServer server;
    server.Serve("/x", "x");
    // The limit holds for the whole process, so the old value is kept and set again at the end for
    // the tests that follow.
    const int before = ConnectionsPerHost();
    EXPECT_EQ(before, 12);
    SetConnectionsPerHost(1);
    {
        // Sent but neither read nor closed, so it keeps the only connection the limit allows.
        HttpFile first(SettingsFor(server), "GET", "/x");
        ASSERT_TRUE(first.SendRequest().Ok());
        // The second waits for the first one's connection; it gives up after 300 ms.
        const auto deadline = std::chrono::steady_clock::now() + 300ms;
        HttpFile second(SettingsFor(server), "GET", "/x");
        // The abort check must also run while a request is still queued for a connection;
        // otherwise this one would wait for as long as the first stays open.
        second.SetAbortCheck([deadline] { return std::chrono::steady_clock::now() > deadline; });
        EXPECT_EQ(second.SendRequest().error, HttpError::Aborted);
        // Just the first request is in the log: the second gave up before it was sent.
        EXPECT_EQ(server.Requests().size(), 1u);
        // Closing hands the connection back, so the third file can go ahead at once.
        first.Close();
        HttpFile third(SettingsFor(server), "GET", "/x");
        EXPECT_TRUE(third.SendRequest().Ok());
    }
    SetConnectionsPerHost(before);
}

TEST_F(Http, OneCookieStoreServesEveryFileOfTheProcess)
{
    TestHttpsServer server;
    server.Serve("/app/login", "ok", "JSESSIONID=abc; Path=/app");
    server.Serve("/app/data", "data");
    server.Serve("/other", "other");
    // Only an address to look cookies up with; nothing is requested from it.
    const std::string appUrl = server.Url("/app/servlet");
    char buffer[64];
    auto fetch = [&](const std::string& target) {
        HttpFile file(SettingsFor(server), "GET", target);
        ASSERT_TRUE(file.SendRequest().Ok());
        // Reads the answer to its end before the file goes, so no fetch leaves a half-read one
        // behind.
        while (file.Read(buffer, sizeof buffer) > 0) {}
    };
    fetch("/app/login");
    // The lookup follows the cookie's scope: set for /app, it is found below that path but not at
    // /other, nor under another host name for the same machine.
    EXPECT_EQ(HttpCookies::Get(appUrl, "JSESSIONID"), "abc");
    EXPECT_EQ(HttpCookies::Get(server.Url("/other"), "JSESSIONID"), "");
    EXPECT_EQ(HttpCookies::Get("https://localhost:" + std::to_string(server.Port()) + "/app", "JSESSIONID"), "");
    fetch("/app/data");
    fetch("/other");

    // Cuts the address back to its folder, /app/servlet to /app, and puts a value into the store
    // as if a server had sent it. It replaces the one from the login.
    ASSERT_TRUE(HttpCookies::Set(appUrl.substr(0, appUrl.rfind('/')), "JSESSIONID", "restored"));
    EXPECT_EQ(HttpCookies::Get(appUrl, "JSESSIONID"), "restored");
    fetch("/app/data");
    // The cookie has no expiry date, so it ends with the browser session and the next request goes
    // out without it.
    HttpCookies::EndBrowserSession();
    EXPECT_EQ(HttpCookies::Get(appUrl, "JSESSIONID"), "");
    fetch("/app/data");

    const auto seen = server.Requests();
    // Login, data, other, data, data: one entry for each fetch, in order, so the indexes below
    // show what the store held at that moment.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].cookie, "JSESSIONID=abc");
    EXPECT_EQ(seen[2].cookie, "");
    EXPECT_EQ(seen[3].cookie, "JSESSIONID=restored");
    EXPECT_EQ(seen[4].cookie, "");
}

TEST(HttpUrl, RequestTargetsKeepTheirBytesAndEscapeWhatMayNotStandOnTheRequestLine)
{
    // The port is written even when it is the scheme's default, and the existing %3D stays as it
    // is instead of becoming %253D.
    EXPECT_EQ(BuildRequestUrl(false, "127.0.0.1", 80, "/a/?Command=1&Options=X%3DY"),
              "http://127.0.0.1:80/a/?Command=1&Options=X%3DY");
    // A target without a leading slash gets one, so that it cannot run into the port.
    EXPECT_EQ(BuildRequestUrl(true, "host", 443, "servlet"), "https://host:443/servlet");
    // '?' and '=' keep their meaning. A bare '#' would start a fragment, which is not sent, and a
    // space would end the target on the request line; control bytes and bytes above 0x7F are
    // escaped one by one.
    EXPECT_EQ(BuildRequestUrl(false, "h", 1, "/p?A=B C#\x01\xE9"), "http://h:1/p?A=B%20C%23%01%E9");
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(BuildRequestUrl(false, "::1", 8080, "/"), "http://[::1]:8080/");
}
