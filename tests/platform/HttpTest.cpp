#include "platform/Http.h"
#include "tests/common/TestSupport.h"
#include "tests/updater/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <random>

using namespace platform;
using namespace std::chrono_literals;
using vqtest::TestHttpsServer;

namespace {

// Every test trusts the test authority as the system's trust store would.
class Http : public ::testing::Test {
protected:
    vqtest::ScopedEnv trust_{"SSL_CERT_FILE", vqtest::Certificates().authority.string()};
    vqtest::ScopedEnv noDir_{"SSL_CERT_DIR", nullptr};
};

std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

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
    const std::string body = RandomBytes(700 * 1024);
    server.Serve("/dir/file.bin", body);

    HttpSession session(Quick());
    HttpRequest request;
    request.url = server.Url("/dir/file.bin");
    HttpResponse response;
    std::string received;
    int pieces = 0;
    long statusAtHead = 0;
    const HttpResult result = session.Send(
        request, response,
        [&](const char* data, std::size_t size) {
            EXPECT_EQ(statusAtHead, 200) << "body before head";
            received.append(data, size);
            ++pieces;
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
    EXPECT_EQ(response.Header("content-length"), std::to_string(body.size()));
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
    const Case cases[] = {
        {TestHttpsServer::Kind::WrongName, true, "certificate for another host name"},
        {TestHttpsServer::Kind::SelfSigned, true, "self-signed certificate"},
        {TestHttpsServer::Kind::Https, false, "authority not in the system's trust store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpsServer server(c.kind);
        server.Serve("/x", "secret");
        vqtest::ScopedEnv trust("SSL_CERT_FILE", c.trustAuthority ? std::optional<std::string>(
                                                                        vqtest::Certificates().authority.string())
                                                                  : std::nullopt);
        HttpSession session(Quick());
        HttpResponse response;
        std::string body;
        const HttpResult result = session.Get(server.Url("/x"), response, body);
        EXPECT_EQ(result.error, HttpError::Certificate) << result.message;
        EXPECT_TRUE(body.empty());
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

    EXPECT_EQ(session.Get(plain.Url("/file"), response, body).error, HttpError::InvalidAddress);
    EXPECT_EQ(session.Get("ftp://127.0.0.1/file", response, body).error, HttpError::InvalidAddress);
    EXPECT_EQ(session.Get(secure.Url("/to-plain"), response, body).error, HttpError::Redirect);
    EXPECT_TRUE(plain.Requests().empty());

    ASSERT_TRUE(session.Get(secure.Url("/to-secure"), response, body).Ok());
    EXPECT_EQ(body, "secure text");
    EXPECT_EQ(response.effectiveUrl, secure.Url("/target"));

    const std::size_t before = secure.Requests().size();
    EXPECT_EQ(session.Get(secure.Url("/loop"), response, body).error, HttpError::Redirect);
    EXPECT_EQ(secure.Requests().size() - before, 6u);  // the first request and five redirects

    // Without redirects the 3xx answer is the result.
    HttpSession noRedirects(Quick());
    ASSERT_TRUE(noRedirects.Get(secure.Url("/to-secure"), response, body).Ok());
    EXPECT_EQ(response.status, 301);
    EXPECT_EQ(response.Header("Location"), secure.Url("/target"));
}

TEST_F(Http, BrokenAndSilentAnswersFailInBoundedTime)
{
    TestHttpsServer server;
    const std::string body = RandomBytes(50000);
    server.ServeTruncated("/short", body, 20000);
    server.ServeLate("/late", "late", 4s);

    HttpSessionOptions options = Quick();
    options.receiveTimeout = 1s;
    HttpSession session(options);
    HttpResponse response;
    std::string received;
    EXPECT_EQ(session.Get(server.Url("/short"), response, received).error, HttpError::Transfer);
    EXPECT_LE(received.size(), 20000u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Get(server.Url("/late"), response, received).error, HttpError::Timeout);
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
    HttpResult result = session.Send(
        request, response, [&](const char*, std::size_t) { return bodySeen = true; },
        [](const HttpResponse&) { return false; });
    EXPECT_EQ(result.error, HttpError::Aborted);
    EXPECT_FALSE(bodySeen);

    std::size_t received = 0;
    result = session.Send(request, response, [&](const char*, std::size_t size) {
        received += size;
        return received < 100000;
    });
    EXPECT_EQ(result.error, HttpError::Aborted);

    result = session.Send(request, response, [&](const char*, std::size_t) {
        session.Cancel();
        return true;
    });
    EXPECT_EQ(result.error, HttpError::Aborted);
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
    HttpSession other(Quick());
    ASSERT_TRUE(other.Get(server.Url("/data"), response, body).Ok());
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
    EXPECT_EQ(UrlScheme("a b:c"), "");
}
