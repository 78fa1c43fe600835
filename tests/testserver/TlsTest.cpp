// HTTPS with certificates made at test time: the good one verifies against the test CA under
// both names, the three bad ones do not.

#include "tests/testserver/ServerFixture.h"

namespace vqtest {
namespace {

// The URL is built from `host`, so the client checks the certificate against that name while it
// reaches the same port. Without the CA it names a file that is not meant to exist, which leaves
// curl no authority to verify against.
HttpReply LogOnOver(const vqserver::ArchiveTestServer& server, const std::string& host, bool withCa)
{
    HttpRequest request;
    request.url = "https://" + host + ":" + std::to_string(server.Port()) + server.ServletPath();
    request.body = "Command=1\n";
    if (withCa)
        request.caFile = server.CaFile().string();
    else
        request.caFile = "/nonexistent-ca.pem";
    return Send(request);
}

class GoodCertificateTest : public ServerTest {
protected:
    // SetUp calls this on the fully constructed fixture, so the override takes effect before the
    // server is created.
    vqserver::ServerOptions Options() override
    {
        vqserver::ServerOptions options;
        options.tls = true;
        return options;
    }
};

TEST_F(GoodCertificateTest, VerifiesAgainstTheTestCaUnderBothNames)
{
    EXPECT_EQ(server->BaseUrl().substr(0, 8), "https://");
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const HttpReply reply = LogOnOver(*server, host, true);
        // Fatal, because status and records mean nothing when the transfer itself failed.
        ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(Records(reply).at(0).type, "Logon");
    }
    // Any error will do here, as curl may report an unreadable CA file differently from a failed
    // verification.
    EXPECT_NE(LogOnOver(*server, "127.0.0.1", false).code, CURLE_OK) << "no trust without the test CA";
}

// Each certificate kind needs a server of its own, so the test does without the fixture and
// repeats its test data check and account.
TEST(BadCertificateTest, FailVerificationAgainstTheTestCa)
{
    VQ_REQUIRE_TESTDATA();
    for (const vqserver::CertificateKind kind :
         {vqserver::CertificateKind::SelfSigned, vqserver::CertificateKind::WrongName,
          vqserver::CertificateKind::Expired}) {
        SCOPED_TRACE(static_cast<int>(kind));
        vqserver::ServerOptions options;
        options.tls = true;
        options.certificate = kind;
        vqserver::ArchiveTestServer server(options);
        server.AddUser(vqserver::Account("demo", "demo"));
        ASSERT_TRUE(server.Start());
        const HttpReply reply = LogOnOver(server, "127.0.0.1", true);
        // The exact code matters: a refused connection or another fault must not pass for a
        // rejected certificate.
        EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.code);
        // The client gives up during the handshake, before it sends any HTTP request.
        EXPECT_TRUE(server.RequestLog().empty()) << "nothing reached the servlet";
    }
}

}  // namespace
}  // namespace vqtest
