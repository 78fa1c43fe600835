// The feedback mail's SMTP client against a scripted peer (refusals, closes, multi-line replies,
// silence, the second port) and against the real aiosmtpd server, plain and with STARTTLS.

#include "app/MailSender.h"

#include "platform/Notice.h"
#include "tests/app/SmtpTestPeers.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/server/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vqtest::ScriptedSmtpPeer;

// Puts a CR before each LF so that parts read back with bare LF can be compared with CRLF
// originals. The input must not contain CRLF already, since that would become CR CR LF.
std::string CrLfLines(std::string text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The accepting part of a dialogue up to DATA; `rcpt` is the reply to RCPT TO.
void AcceptUpToRcpt(ScriptedSmtpPeer::Session& s, const std::string& rcpt)
{
    // The server speaks first in SMTP. The three reads then take HELO, MAIL FROM and RCPT TO, and
    // the client's next command is left for the caller to read.
    s.Send("220 peer ready\r\n");
    s.ReadLine();
    s.Send("250 hello\r\n");
    s.ReadLine();
    s.Send("250 sender ok\r\n");
    s.ReadLine();
    s.Send(rcpt);
}

// Outcome of one SendTo call. When connected is false, sent stays false too and error holds the
// reason given by Connect.
struct SendResult {
    bool connected = false;
    bool sent = false;
    std::string error;
};

// Runs one whole mail session on a fresh sender: connect, fill in the message, send, disconnect. A
// failed connect returns early, so the message setters are reached only with a greeted connection.
SendResult SendTo(int port, const std::string& body = "hello", const std::vector<std::string>& attachments = {},
                  bool tls = false, const std::string& caFile = {})
{
    CMailSender sender;
    SendResult result;
    EXPECT_TRUE(sender.Init());
    result.connected = sender.Connect("127.0.0.1", port);
    if (!result.connected) {
        result.error = sender.GetErrorText();
        return result;
    }
    sender.SetBody(body);
    sender.SetSubject("[Comment] test");
    sender.SetFrom("\"Tester\" <tester@example.org>");
    sender.SetTo("support@example.org");
    for (const std::string& file : attachments)
        sender.AddAttachment(file);
    sender.SetUseTls(tls, caFile);
    // The envelope addresses are passed bare, while SetFrom above carries the display name for the
    // message header.
    result.sent = sender.SendMail("tester@example.org", "support@example.org");
    // Taken before Disconnect, so the text describes the sending and nothing later.
    result.error = sender.GetErrorText();
    sender.Disconnect();
    return result;
}

struct MailSenderTest : ::testing::Test {
    // The timeout is static and would carry over into the next test. The destructor restores it
    // even when an ASSERT leaves the test early.
    ~MailSenderTest() override { CMailSender::SetReplyTimeout(std::chrono::seconds(30)); }
    vqtest::TempDir dir;
    // Must stay below dir, because members are initialised in order of declaration and the log is
    // built from the directory.
    vqtest::LogCapture log{dir};
};

TEST_F(MailSenderTest, RefusedRecipientEndsWithQuitAndNoData)
{
    ScriptedSmtpPeer peer([](ScriptedSmtpPeer::Session& s) {
        AcceptUpToRcpt(s, "550 5.1.1 No such user\r\n");
        // rfind with position 0 matches only at the start of the line, so this asks whether the
        // command begins with QUIT.
        if (s.ReadLine().rfind("QUIT", 0) == 0)
            s.Send("221 bye\r\n");
        s.Drain();
    });
    const SendResult result = SendTo(peer.Port());
    ASSERT_TRUE(result.connected);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.error, "Error during receiving RCPT TO from mail server.\n550 5.1.1 No such user");
    const std::string received = peer.Received();
    EXPECT_NE(received.find("HELO "), std::string::npos);
    // Searching for both commands as one string proves that nothing was sent between the refusal
    // and QUIT.
    EXPECT_NE(received.find("RCPT TO:<support@example.org>\r\nQUIT\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.find("DATA"), std::string::npos);
}

TEST_F(MailSenderTest, RefusedDataSendsNoMessage)
{
    ScriptedSmtpPeer peer([](ScriptedSmtpPeer::Session& s) {
        AcceptUpToRcpt(s, "250 ok\r\n");
        // This read takes the DATA command, which the peer then refuses.
        s.ReadLine();
        s.Send("554 no data today\r\n");
        if (s.ReadLine().rfind("QUIT", 0) == 0)
            s.Send("221 bye\r\n");
        s.Drain();
    });
    const SendResult result = SendTo(peer.Port(), "Subject line\nMAIL FROM:<x@y>");
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.error, "Error during receiving DATA from mail server.\n554 no data today");
    const std::string received = peer.Received();
    // The body says "Subject line" without a colon, so a match could come only from a message
    // header.
    EXPECT_EQ(received.find("Subject:"), std::string::npos) << received;
    EXPECT_NE(received.find("DATA\r\nQUIT\r\n"), std::string::npos) << received;
}

// The HELO gets no reply, and the client then tries QUIT, which fails as well. The later failure
// replaces the earlier text, so the error names QUIT although the session broke at HELO.
TEST_F(MailSenderTest, CloseAfterGreetingGivesTheLastFailure)
{
    ScriptedSmtpPeer peer([](ScriptedSmtpPeer::Session& s) {
        s.Send("220 going away\r\n");
        s.CloseSending();
        s.Drain();
    });
    const SendResult result = SendTo(peer.Port());
    ASSERT_TRUE(result.connected);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.error, "Error during receiving QUIT from mail server.");
    EXPECT_EQ(peer.Received().find("MAIL FROM"), std::string::npos);
}

TEST_F(MailSenderTest, MultiLineRepliesAreReadWhole)
{
    ScriptedSmtpPeer peer([](ScriptedSmtpPeer::Session& s) {
        // A hyphen after the code announces further lines and a space marks the last one. The
        // second line is split over two sends with a pause, so the client has to keep a partial
        // line until its end arrives.
        s.Send("220-peer.example ESMTP\r\n220-second line");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.Send(" of the greeting\r\n220 ready\r\n");
        s.ReadLine();
        s.Send("250-peer.example\r\n250-SIZE 1000\r\n250 HELP\r\n");
        s.ReadLine();
        s.Send("250 ok\r\n");
        s.ReadLine();
        // A continued reply to RCPT TO: if the client stopped at its first line, the rest would be
        // taken for the reply to DATA.
        s.Send("250-ok\r\n250 really\r\n");
        s.ReadLine();
        s.Send("354 go ahead\r\n");
        // After 354 the client sends the message rather than commands, so it is read as one block
        // here; the next ReadLine takes QUIT.
        s.ReadData();
        s.Send("250 queued\r\n");
        s.ReadLine();
        s.Send("221 bye\r\n");
        s.Drain();
    });
    const SendResult result = SendTo(peer.Port());
    EXPECT_TRUE(result.sent) << result.error;
    EXPECT_EQ(result.error, "");
}

TEST_F(MailSenderTest, SilentServerFailsAfterTheWait)
{
    // Short enough to keep the test quick; the fixture puts the usual 30 seconds back.
    CMailSender::SetReplyTimeout(std::chrono::milliseconds(300));
    ScriptedSmtpPeer peer([](ScriptedSmtpPeer::Session& s) {
        s.Send("220 ready\r\n");
        s.Drain();
    });
    const auto start = std::chrono::steady_clock::now();
    const SendResult result = SendTo(peer.Port());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.sent);
    // Unlike after a closed connection, the error still names HELO, the command that was left
    // waiting.
    EXPECT_EQ(result.error, "Error during receiving HELO from mail server.");
    // Five seconds leave room for a slow machine, yet lie far below the 30 seconds a client that
    // ignored the setting would wait.
    EXPECT_LT(took, std::chrono::seconds(5));

    // Without any greeting it is Connect that fails, so no mail command is reached.
    ScriptedSmtpPeer mute([](ScriptedSmtpPeer::Session& s) { s.Drain(); });
    const SendResult greeting = SendTo(mute.Port());
    EXPECT_FALSE(greeting.connected);
    EXPECT_EQ(greeting.error, "Error during receiving reply from mail server.");
}

TEST_F(MailSenderTest, PortOutOfRangeTriesTheMailServicePort)
{
    // The fallback is pointed at a free port so that the second attempt fails as well and its
    // error text can be checked.
    CMailSender::SetFallbackPort(vqtest::FreeLoopbackPort());
    const int second = CMailSender::FallbackPort();
    // Valid TCP ports run from 1 to 65535, so these values lie below and above the range.
    for (const int port : {0, 70000}) {
        CMailSender sender;
        ASSERT_FALSE(sender.Connect("127.0.0.1", port)) << port;
        EXPECT_EQ(sender.GetErrorText().rfind(
                      "Could not connect to mail server \"127.0.0.1\" (port " + std::to_string(second) + ").\n", 0),
                  0u)
            << sender.GetErrorText();
    }
    // The log shows a first attempt at port 25 in place of 0 or 70000; only after it failed did
    // the client go on to the fallback port.
    EXPECT_TRUE(log.Text().find("Could not connect to mail server \"127.0.0.1\" (port 25). Try another port.") !=
                std::string::npos);
    // The fallback port is static, so it is put back for the tests that follow.
    CMailSender::SetFallbackPort(25);
}

TEST_F(MailSenderTest, UnknownHostIsReported)
{
    CMailSender sender;
    // The .invalid domain is reserved and does not resolve, so the test depends on no real host.
    EXPECT_FALSE(sender.Connect("no-such-host.invalid", 25));
    // Only the start is compared, because the text after the line break depends on the resolver.
    EXPECT_EQ(
        sender.GetErrorText().rfind("Could not get IP address for SMTP mail server \"no-such-host.invalid\".\n", 0),
        0u);
}

// Composing needs no connection, so the exact bytes can be compared without a server.
TEST_F(MailSenderTest, AsciiMessageIsTheDocumentedForm)
{
    vqtest::WriteFile(dir / "notes.txt", "one\r\n.two\r\n");
    CMailSender sender;
    // A line starting with a dot gets a second one, since a lone dot would end the message in
    // SMTP: "." becomes ".." and "..x" becomes "...x". Bare LF becomes CRLF.
    sender.SetBody("Hi\n.\n..x");
    // The line break is dropped from the header value, so the Bcc text stays part of the subject
    // and forms no header of its own.
    sender.SetSubject("[Comment] Hello\r\nBcc: evil@example.org");
    sender.SetFrom("\"A\" <a@example.org>");
    sender.SetTo("b@example.org");
    sender.AddAttachment((dir / "notes.txt").string());
    // The two numbers given to ComposeMessage form the boundary, which makes the output
    // predictable here.
    const std::string b = "------1_boundary_2------";
    // The attachment's dots are doubled like the body's. Its own final CRLF is kept and another
    // one follows, which belongs to the boundary line. The last boundary ends in two extra
    // hyphens.
    EXPECT_EQ(sender.ComposeMessage(1, 2),
              "Subject: [Comment] HelloBcc: evil@example.org\r\nFrom: \"A\" <a@example.org>\r\nTo: b@example.org\r\n"
              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                  b + "\"\r\n\r\nThis is a multipart message in MIME format.\r\n\r\n--" + b +
                  "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHi\r\n..\r\n...x\r\n--" + b +
                  "\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Transfer-Encoding: 7bit\r\n"
                  "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\none\r\n..two\r\n\r\n--" +
                  b + "--\r\n");
}

TEST_F(MailSenderTest, UnreadableAttachmentIsSkippedAfterABox)
{
    std::vector<platform::NoticeRequest> boxes;
    // Catches the message boxes instead of showing them and answers each with OK, so the test does
    // not wait for a user.
    platform::SetNoticeAnswerer([&](const platform::NoticeRequest& request) {
        boxes.push_back(request);
        return platform::IDOK;
    });
    vqtest::WriteFile(dir / "kept.txt", "kept\r\n");
    CMailSender sender;
    sender.AddAttachment((dir / "missing.txt").string());
    sender.AddAttachment((dir / "kept.txt").string());
    const std::string message = sender.ComposeMessage(1, 2);
    // The answerer refers to the local vector, so it is removed before the first ASSERT that could
    // leave the test.
    platform::SetNoticeAnswerer({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("No such file or directory"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_EQ(message.find("missing.txt"), std::string::npos);
    // The missing file does not stop the composing: the attachment after it is still included
    // whole.
    EXPECT_NE(message.find("filename=\"kept.txt\"\r\n\r\nkept\r\n"), std::string::npos);
}

TEST_F(MailSenderTest, RealServerStoresTheMultipartMessage)
{
    vqtest::AiosmtpdServer server(dir.path());
    // The lone dot would cut the message short without dot doubling, and the line with two dots
    // would lose one at the server.
    const std::string first = "2024-01-01 line one\r\n.\r\n..dots\r\nlast\r\n";
    const std::string second = "OS: Linux\r\nMemory: 1 GB\r\n";
    vqtest::WriteFile(dir / "Logfile_2024-01-01.txt", first);
    vqtest::WriteFile(dir / "SystemInfo.txt", second);
    const SendResult result = SendTo(server.Port(), "Comment line\n.\nafter the dot",
                                     {(dir / "Logfile_2024-01-01.txt").string(), (dir / "SystemInfo.txt").string()});
    ASSERT_TRUE(result.sent) << result.error;
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The directory is created first, as the parsed parts are read from it below.
    fs::create_directories(dir / "parts");
    const std::string parsed = vqtest::ParseStoredMessage(messages[0], dir / "parts");
    EXPECT_NE(parsed.find("multipart=True"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("Subject=[Comment] test"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("From=Tester <tester@example.org>"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("part1=text/plain;Logfile_2024-01-01.txt"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("part2=text/plain;SystemInfo.txt"), std::string::npos) << parsed;
    // Part 0 is the body and the attachments follow in the order they were added. The body comes
    // back without a trailing line break, as it was given.
    EXPECT_EQ(CrLfLines(vqtest::ReadFile(dir / "parts/part0")), "Comment line\r\n.\r\nafter the dot");
    EXPECT_EQ(CrLfLines(vqtest::ReadFile(dir / "parts/part1")), first);
    EXPECT_EQ(CrLfLines(vqtest::ReadFile(dir / "parts/part2")), second);
}

TEST_F(MailSenderTest, EightBitTextGoesAsUtf8QuotedPrintable)
{
    vqtest::AiosmtpdServer server(dir.path());
    CMailSender sender;
    ASSERT_TRUE(sender.Connect("127.0.0.1", server.Port()));
    // The literal is split because a hex escape takes every hex digit that follows, so the "e"
    // would be read as part of \x9f.
    sender.SetBody("Gr\xc3\xbc\xc3\x9f"
                   "e = 100 \xe2\x82\xac");
    sender.SetSubject("[Comment] \xc3\x9c"
                      "bersicht");
    sender.SetFrom("\"J\xc3\xb6rg\" <j@example.org>");
    sender.SetTo("support@example.org");
    ASSERT_TRUE(sender.SendMail("j@example.org", "support@example.org")) << sender.GetErrorText();
    sender.Disconnect();
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The stored file shows the encoding used for transport, while the parsed result further down
    // shows whether it decodes to the original text.
    const std::string raw = vqtest::ReadFile(messages[0]);
    EXPECT_NE(raw.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(raw.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    fs::create_directories(dir / "parts");
    const std::string parsed = vqtest::ParseStoredMessage(messages[0], dir / "parts");
    EXPECT_NE(parsed.find("Subject=[Comment] \xc3\x9c"
                          "bersicht"),
              std::string::npos)
        << parsed;
    EXPECT_NE(parsed.find("From=J\xc3\xb6rg <j@example.org>"), std::string::npos) << parsed;
    // The body also contains "=", the escape character of quoted-printable, so it comes back
    // intact only if that was encoded too.
    EXPECT_EQ(vqtest::ReadFile(dir / "parts/part0"), "Gr\xc3\xbc\xc3\x9f"
                                                     "e = 100 \xe2\x82\xac");
}

// Adds two separate sets of certificates: the server uses the first, and the second supplies an
// authority that did not sign the server's certificate.
struct TlsMailTest : MailSenderTest {
    TlsMailTest()
    {
        std::string error;
        EXPECT_TRUE(certificates.Make(dir / "certs", &error)) << error;
        EXPECT_TRUE(other.Make(dir / "other", &error)) << error;
    }
    vqserver::TestCertificates certificates;
    vqserver::TestCertificates other;
    std::string Cert() const { return certificates.CertFile(vqserver::CertificateKind::Good).string(); }
    std::string Key() const { return certificates.KeyFile(vqserver::CertificateKind::Good).string(); }
};

TEST_F(TlsMailTest, StartTlsWithTheTestAuthorityDelivers)
{
    // The server refuses mail before STARTTLS: arrival shows the message went over TLS.
    vqtest::AiosmtpdServer server(dir.path(), Cert(), Key(), true);
    // The CA file given here is the one the client checks the server's certificate against.
    const SendResult result = SendTo(server.Port(), "over tls", {}, true, certificates.CaFile().string());
    ASSERT_TRUE(result.sent) << result.error;
    EXPECT_EQ(server.Messages().size(), 1u);
    EXPECT_NE(server.Output().find("STARTTLS"), std::string::npos);
}

TEST_F(TlsMailTest, AnotherAuthorityFailsAndNothingArrives)
{
    vqtest::AiosmtpdServer server(dir.path(), Cert(), Key(), true);
    const SendResult result = SendTo(server.Port(), "never", {}, true, other.CaFile().string());
    EXPECT_FALSE(result.sent);
    // The rest of the text comes from the failed negotiation, so only the fixed start is compared.
    EXPECT_EQ(result.error.rfind("TLS negotiation with mail server \"127.0.0.1\" failed: ", 0), 0u) << result.error;
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(TlsMailTest, ServerWithoutStartTlsIsRefused)
{
    // Built without certificate and key, this server has no STARTTLS to offer. A client asked for
    // TLS must then give up instead of sending in plain text.
    vqtest::AiosmtpdServer server(dir.path());
    const SendResult result = SendTo(server.Port(), "never", {}, true, certificates.CaFile().string());
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.error, "The mail server \"127.0.0.1\" does not offer STARTTLS.");
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(TlsMailTest, PlainSendToTheTlsServerUsesHeloOnly)
{
    // The last argument is false here, so the server has TLS available but also takes mail without
    // it.
    vqtest::AiosmtpdServer server(dir.path(), Cert(), Key(), false);
    const SendResult result = SendTo(server.Port(), "plain");
    ASSERT_TRUE(result.sent) << result.error;
    EXPECT_EQ(server.Messages().size(), 1u);
    const std::string output = server.Output();
    EXPECT_NE(output.find("HELO"), std::string::npos) << output;
    // Extensions are listed only in reply to EHLO, so a client that says HELO neither sees
    // STARTTLS nor asks for it.
    EXPECT_EQ(output.find("STARTTLS"), std::string::npos);
}

}  // namespace
