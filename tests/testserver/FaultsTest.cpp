// Fault rules change the answers they match; redirects, published files and the connection
// count.

#include "tests/testserver/ServerFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vqtest {
namespace {

using vqserver::FaultKind;
using vqserver::FaultRule;

// Builds a rule with the other fields at their defaults. As the tests below rely on, such a rule
// changes the first matching request and leaves the next one alone. 39321 is the features command,
// which needs no options.
FaultRule Rule(FaultKind kind, int command = 39321)
{
    FaultRule rule;
    rule.kind = kind;
    rule.command = command;
    return rule;
}

class FaultsTest : public ServerTest {};

// Takes the features answer once without faults as the reference, then runs each row with just its
// own rule in force: send, check the changed answer, send again and expect the reference.
TEST_F(FaultsTest, EachKindChangesTheAnswerAsItSays)
{
    const std::string features = Post(*server, Framed(39321, "")).body;
    // The rows cut and pace this text by byte counts such as 20 and 50, so it has to be longer
    // than those.
    ASSERT_GT(features.size(), 100u);
    // check receives the reply and the seconds the request took, for the rows about time.
    struct Case {
        const char* what;
        FaultRule rule;
        std::function<void(const HttpReply&, double seconds)> check;
    };
    // Takes the rule by value, lets set fill in fields and returns the copy, so that each table
    // row can build its rule in one expression.
    auto with = [](FaultRule r, auto set) {
        set(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"delay", with(Rule(FaultKind::Delay), [](FaultRule& r) { r.milliseconds = 300; }),
         [&](const HttpReply& r, double s) {
             // Just a lower bound is checked; an upper one would make the test depend on the speed
             // of the machine.
             EXPECT_GE(s, 0.3);
             EXPECT_EQ(r.body, features);
         }},
        {"slow body",
         with(Rule(FaultKind::SlowBody),
              [](FaultRule& r) {
                  r.bytes = 50;
                  r.milliseconds = 60;
              }),
         [&](const HttpReply& r, double s) {
             // 0.3 s is five pauses of 60 ms, so the features text must be long enough to go out
             // in several pieces of 50 bytes.
             EXPECT_GE(s, 0.3);
             EXPECT_EQ(r.body, features);
         }},
        {"dropped before the answer", Rule(FaultKind::DropBeforeAnswer),
         [](const HttpReply& r, double) { EXPECT_EQ(r.code, CURLE_GOT_NOTHING); }},
        {"dropped after 20 bytes", with(Rule(FaultKind::DropAfterBytes), [](FaultRule& r) { r.bytes = 20; }),
         [&](const HttpReply& r, double) {
             // libcurl reports this when the connection ends before Content-Length bytes have
             // come. What did arrive is kept, so the first 20 bytes can still be compared.
             EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
             EXPECT_EQ(r.body, features.substr(0, 20));
         }},
        {"any status", with(Rule(FaultKind::Status), [](FaultRule& r) { r.status = 503; }),
         [](const HttpReply& r, double) { EXPECT_EQ(r.status, 503); }},
        {"Content-Length beyond the body",
         with(Rule(FaultKind::ContentLengthBeyondBody), [](FaultRule& r) { r.bytes = 100; }),
         [&](const HttpReply& r, double) {
             // The same code as for a dropped body, yet here the body is whole: the header
             // announces 100 bytes more than are sent, and the client waits for them until the
             // connection ends.
             EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
             EXPECT_EQ(r.body, features);
             EXPECT_EQ(r.Header("Content-Length"), std::to_string(features.size() + 100));
         }},
        {"BodySize wrong", with(Rule(FaultKind::BodySizeWrong), [](FaultRule& r) { r.bytes = 5; }),
         [](const HttpReply& r, double) {
             EXPECT_NE(r.body.find("BodySize=5\r\n"), std::string::npos);
             // Starts as the opposite of what is expected, so the check passes only if ReadRecords
             // sets it.
             bool complete = true;
             ReadRecords(r.body, complete);
             EXPECT_FALSE(complete);
         }},
        {"BodySize missing", Rule(FaultKind::BodySizeMissing),
         [](const HttpReply& r, double) { EXPECT_EQ(r.body.find("BodySize"), std::string::npos); }},
        {"error mark", with(Rule(FaultKind::ErrorMark), [](FaultRule& r) { r.text = "Archive offline"; }),
         [](const HttpReply& r, double) {
             EXPECT_EQ(r.status, 200);
             // One comparison tests two things: the mark starts within the first 2048 bytes, and
             // it is there at all, since npos is far larger than 2048.
             EXPECT_LT(r.body.find("ErrorMessage=Archive offline\r\n"), 2048u);
         }},
        {"unknown record type", Rule(FaultKind::UnknownRecordType),
         [](const HttpReply& r, double) {
             bool complete = false;
             // at(0) throws when no record was read, which fails the test instead of reading past
             // the end.
             EXPECT_EQ(ReadRecords(r.body, complete).at(0).type, "");
         }},
        {"empty answer", Rule(FaultKind::EmptyAnswer),
         [](const HttpReply& r, double) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.body, "");
         }},
        {"oversized answer", with(Rule(FaultKind::OversizedAnswer), [](FaultRule& r) { r.bytes = 13'000'000; }),
         [](const HttpReply& r, double) {
             EXPECT_GE(r.body.size(), 13'000'000u);
             bool complete = false;
             // The padding must not harm the framing: 13,000,000 bytes still read as two complete
             // records.
             EXPECT_EQ(ReadRecords(r.body, complete).size(), 2u);
             EXPECT_TRUE(complete);
         }},
        {"trailing CR LF", Rule(FaultKind::TrailingCrLf),
         [&](const HttpReply& r, double) { EXPECT_EQ(r.body, features + "\r\n"); }},
        {"new cookie", Rule(FaultKind::NewCookie),
         [](const HttpReply& r, double) { EXPECT_FALSE(SetCookieSession(r).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the rule of the row before, so that one which did not fire cannot spoil this
        // row.
        server->ClearFaults();
        server->AddFault(c.rule);
        const std::string cookie = LogOn();  // log-ons are not matched by rules for 39321
        // The clock starts after the log-on, so the log-on's time does not help a delay row to
        // pass.
        const auto start = std::chrono::steady_clock::now();
        HttpRequest request;
        request.url = server->Url();
        request.body = Framed(39321, "");
        request.cookie = cookie;
        request.timeoutMs = 20000;
        const HttpReply reply = Send(request);
        c.check(reply, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // A rule changes one answer unless told otherwise.
        const HttpReply after = Post(*server, Framed(39321, ""), server->SessionOf("demo"));
        EXPECT_EQ(after.body, features);
    }
}

// The two commands alternate, and each rule counts the requests of its own command. firstRequest =
// 2 with times = 2 changes the second and third features answers; firstRequest = 3 with times = 0
// changes the third entity answer and all later ones. The different statuses, 500 and 502, tell
// which rule answered.
TEST_F(FaultsTest, RulesMatchTheirCommandAndCountTheirRequests)
{
    FaultRule rule = Rule(FaultKind::Status);
    rule.status = 500;
    rule.firstRequest = 2;
    rule.times = 2;
    server->AddFault(rule);
    FaultRule always = Rule(FaultKind::Status, 2179);
    always.status = 502;
    always.firstRequest = 3;
    always.times = 0;
    server->AddFault(always);
    std::vector<long> features;
    std::vector<long> entities;
    for (int i = 0; i < 5; ++i) {
        features.push_back(Post(*server, Framed(39321, "")).status);
        entities.push_back(Post(*server, Framed(2179, "")).status);
    }
    EXPECT_EQ(features, (std::vector<long>{200, 500, 500, 200, 200}));
    EXPECT_EQ(entities, (std::vector<long>{200, 200, 502, 502, 502}));
}

// Asks for three images and lets a rule change how many come back. The first series must hold at
// least three objects for the counts 2 and 4 below to be right.
TEST_F(FaultsTest, ImageListsCanMissImagesOrCarryOnesNotAskedFor)
{
    const vqserver::CatalogueStudy& study = StudyWith(2);
    std::string list;
    int asked = 0;
    for (const vqserver::CatalogueObject& o : study.series.front().objects) {
        // Joins entries of the form UID=name with tabs; the empty-list test keeps a tab from
        // standing in front of the first one.
        if (asked++ < 3)
            list += (list.empty() ? "" : "\t") + o.sopInstanceUID + "=" + o.objectName;
    }
    // ImageList comes last and has no CR LF, a form the server accepts for command 897.
    const std::string request =
        Framed(897, "PatientID=" + study.patientID + "\r\nImageType=dcm\r\nImageQuality=High\r\nImageList=" + list);
    FaultRule fewer = Rule(FaultKind::FewerImages, 897);
    // For this kind, bytes is the number of images left out: 3 asked, 1 missing, 2 records.
    fewer.bytes = 1;
    server->AddFault(fewer);
    EXPECT_EQ(Records(Post(*server, request)).size(), 2u);
    server->ClearFaults();
    server->AddFault(Rule(FaultKind::ExtraImage, 897));
    const std::vector<ReadRecord> records = Records(Post(*server, request));
    ASSERT_EQ(records.size(), 4u);
    // The fourth record must name a file that was not in the request, not repeat one that was.
    EXPECT_EQ(list.find(records.back().Key("ImageFilename")), std::string::npos);
}

TEST_F(FaultsTest, RedirectsGoOnceToASecondInstance)
{
    // A server of its own on another port. It needs its own demo account, or the log-on sent on to
    // it would not be answered with a Logon record.
    vqserver::ArchiveTestServer second;
    second.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(second.Start());
    for (const int status : {301, 302, 303}) {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            SCOPED_TRACE(std::to_string(status) + " " + host);
            server->ClearFaults();
            FaultRule rule = Rule(FaultKind::Redirect, 1);
            rule.status = status;
            // The rule names scheme, host and port; the server adds its servlet path, as the check
            // of the Location header shows.
            rule.location = std::string("http://") + host + ":" + std::to_string(second.Port());
            server->AddFault(rule);
            // The redirect itself must come back here, so the test sends the second request by
            // hand.
            const HttpReply reply = Post(*server, "Command=1\n");
            EXPECT_EQ(reply.status, status);
            const std::string location = reply.Header("Location");
            EXPECT_EQ(location, rule.location + server->ServletPath());
            // The client sends the same body to the new address; the second instance answers.
            HttpRequest again;
            again.url = location;
            again.body = "Command=1\n";
            EXPECT_EQ(Records(Send(again)).at(0).type, "Logon");
            EXPECT_EQ(Post(*server, "Command=1\n").status, 200) << "only one redirect";
        }
    }
    server->ClearFaults();
    // A rule for -1 also hits a request for 39321, so it is not tied to one command. Without a
    // location the redirect goes out with no target.
    FaultRule bare = Rule(FaultKind::Redirect, -1);
    bare.status = 302;
    server->AddFault(bare);
    const HttpReply reply = Get(*server, "?Command=39321&Options=");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.Header("Location"), "");
}

// Published files lie beside the servlet path and are fetched without a user. They are logged with
// command 0, so a rule for command 0 applies to them: 4 of the 11 bytes arrive, "<man".
TEST_F(FaultsTest, PublishedFilesAreServedWithoutCredentials)
{
    server->PublishFile("/updates/manifest.xml", "<manifest/>");
    HttpRequest request;
    request.method = "GET";
    request.url = server->BaseUrl() + "/updates/manifest.xml";
    request.credentials = false;
    EXPECT_EQ(Send(request).body, "<manifest/>");
    FaultRule slow = Rule(FaultKind::DropAfterBytes, 0);
    slow.bytes = 4;
    server->AddFault(slow);
    const HttpReply cut = Send(request);
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body, "<man");
    EXPECT_EQ(server->RequestLog().back().command, 0);
    request.url = server->BaseUrl() + "/updates/other.xml";
    EXPECT_EQ(Send(request).status, 404);
}

// Five clients at once, each answer held back 600 ms, so that all five connections are open
// together. With a much shorter delay the first could finish before the last connects, and the
// peak would stay below 5.
TEST_F(FaultsTest, TheConnectionsAndTheirPeakAreCounted)
{
    FaultRule delay = Rule(FaultKind::Delay);
    delay.milliseconds = 600;
    delay.times = 0;
    server->AddFault(delay);
    // Connections made before this point are subtracted, so the test does not depend on what the
    // setup opened.
    const int before = server->ConnectionCount();
    std::vector<std::thread> clients;
    // Atomic because the five threads add to it at the same time; it is read after they have all
    // been joined.
    std::atomic<int> ok{0};
    for (int i = 0; i < 5; ++i)
        clients.emplace_back([&] { ok += Post(*server, Framed(39321, "")).status == 200; });
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(ok.load(), 5);
    EXPECT_EQ(server->ConnectionCount() - before, 5);
    EXPECT_EQ(server->PeakConnections(), 5);
    // The distinct connection numbers in the log must equal the count, so every counted connection
    // carried a request and no number was given twice.
    std::set<int> connections;
    for (const vqserver::LogEntry& e : server->RequestLog())
        connections.insert(e.connection);
    EXPECT_EQ(connections.size(), static_cast<std::size_t>(server->ConnectionCount()));
}

// Sends the same request twice, first refused and then allowed. The status is read from the server
// after each, because a refused change must leave it empty and not just answer with an Error
// record.
TEST_F(FaultsTest, StatusChangesAreRefusedWhenTold)
{
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    const std::string body = Framed(648, "StudyPatientID=" + study.patientID +
                                             "\r\nStudyInstanceUID=" + study.studyUID + "\r\nStudyStatus=READ\r\n");
    server->RefuseStatusChanges(true);
    const ReadRecord refused = Records(Post(*server, body)).at(0);
    EXPECT_EQ(refused.type, "Error");
    EXPECT_EQ(refused.body, "Failed to change the study status");
    EXPECT_EQ(server->StudyStatus(study.studyUID), "");
    server->RefuseStatusChanges(false);
    EXPECT_EQ(Records(Post(*server, body)).at(0).type, "Information");
    EXPECT_EQ(server->StudyStatus(study.studyUID), "READ");
}

}  // namespace
}  // namespace vqtest
