// The session's own requests against the archive test server: log-on with the account, roles
// and update offer it carries, the feature flags, study statuses, application entities and
// facilities, and the log-out that forgets the cookie whatever the server does.

#include "tests/net/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

// Runs each test once by POST and once by GET, since both ways of sending must lead to the same
// results. StartServer() has to come before Logon(), which reads the port from the running server.
class SessionCommands : public vqtest::SessionFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Returns the HTTP status of the log-on, such as 200 or 401. The two verbs need different
    // command texts: GET takes the start of a query string, POST a line of the request body. The
    // default account is the one StartServer() creates.
    int Logon(CVostInternetSession& session, UserRoles& roles, UserAccountInfo& account,
              const std::string& user = "demo", const std::string& password = "demo")
    {
        const bool get = std::string(GetParam()) == "GET";
        return get ? session.LogonVostServerByGet("VostQuil", "127.0.0.1", server_->Port(), "?Command=1&Options=", user,
                                                  password, false, roles, account)
                   : session.LogonVostServerByPost("VostQuil", "127.0.0.1", server_->Port(), "Command=1\n", user,
                                                   password, false, roles, account);
    }
    // The requests other than log-on take the verb as text, so the test parameter can be handed
    // straight on.
    std::string Verb() const { return GetParam(); }
};

}  // namespace

// The generator puts the verb into the test name in place of an index, so a failure shows which
// way of sending broke.
INSTANTIATE_TEST_SUITE_P(Verbs, SessionCommands, ::testing::Values("POST", "GET"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(SessionCommands, LogonFillsTheAccountRolesAndUpdateOffer)
{
    vqserver::ArchiveTestServer& server = StartServer();
    // One log-on scenario: set changes the account on the server before the log-on, and check
    // looks at what the client made of the answer. The results are spread over three objects, so
    // check receives the session, the roles and the account.
    struct Case {
        const char* name;
        std::function<void(vqserver::UserAccount&)> set;
        std::function<void(const CVostInternetSession&, const UserRoles&, const UserAccountInfo&)> check;
    };
    const Case cases[] = {
        {"no password keys", [](vqserver::UserAccount&) {},
         [](const CVostInternetSession&, const UserRoles&, const UserAccountInfo& a) {
             // Keys the server does not send leave these texts empty, whereas the three dates
             // below read "N-A".
             for (const std::string* text : {&a.minPasswordLength, &a.maxPasswordLength, &a.passwordContents,
                                             &a.passwordMessage, &a.defaultPassword, &a.accountMessage})
                 EXPECT_EQ(*text, "");
             EXPECT_EQ(a.passwordExpiration, "N-A");
             EXPECT_EQ(a.passwordLock, "N-A");
             EXPECT_EQ(a.accountExpiration, "N-A");
         }},
        {"every password key",
         [](vqserver::UserAccount& u) {
             u.minPasswordLength = "8";
             u.maxPasswordLength = "20";
             u.passwordContents = "AN";
             u.passwordExpiration = "20240131";
             u.passwordLock = "20231201";
             u.passwordMessage = "Change it soon";
             u.accountExpiration = "20251231";
             u.accountMessage = "Account ok";
             u.defaultPassword = "YES";
             // The log-on message ends up in the session's m_strMessage, while accountMessage
             // stays with the account data.
             u.logonMessage = "Welcome";
         },
         [](const CVostInternetSession& s, const UserRoles&, const UserAccountInfo& a) {
             EXPECT_EQ(a.minPasswordLength, "8");
             EXPECT_EQ(a.maxPasswordLength, "20");
             EXPECT_EQ(a.passwordContents, "AN");
             // Dates arrive as year, month, day and are handed out as month/day/year: "20240131"
             // becomes "01/31/2024".
             EXPECT_EQ(a.passwordExpiration, "01/31/2024");
             EXPECT_EQ(a.passwordLock, "12/01/2023");
             EXPECT_EQ(a.passwordMessage, "Change it soon");
             EXPECT_EQ(a.defaultPassword, "YES");
             EXPECT_EQ(a.accountExpiration, "12/31/2025");
             EXPECT_EQ(a.accountMessage, "Account ok");
             EXPECT_EQ(s.m_strMessage, "Welcome");
         }},
        {"radiologist and physician, any order and separator",
         [](vqserver::UserAccount& u) { u.userRoles = "PHYSICIAN;RADIOLOGIST"; },
         [](const CVostInternetSession&, const UserRoles& r, const UserAccountInfo&) {
             // The role numbers follow from comparing the cases: RADIOLOGIST is the role shared
             // with the technologist supervisor case, and 3 is the number both expect, so
             // PHYSICIAN is 4 here and TECH_SUPERVISOR is 2 there. The order in the text does not
             // matter, and neither does a semicolon or a space between the names.
             EXPECT_TRUE(r.Get(3));
             EXPECT_TRUE(r.Get(4));
             EXPECT_FALSE(r.Get(0));
             EXPECT_FALSE(r.Get(2));
         }},
        {"administrator sets admin", [](vqserver::UserAccount& u) { u.userRoles = "ADMINISTRATOR"; },
         [](const CVostInternetSession&, const UserRoles& r, const UserAccountInfo&) {
             // ADMINISTRATOR sets role 0 and does not bring the radiologist's role with it.
             EXPECT_TRUE(r.Get(0));
             EXPECT_FALSE(r.Get(3));
         }},
        {"technologist supervisor", [](vqserver::UserAccount& u) { u.userRoles = "RADIOLOGIST TECH_SUPERVISOR"; },
         [](const CVostInternetSession&, const UserRoles& r, const UserAccountInfo&) {
             EXPECT_TRUE(r.Get(2));
             EXPECT_TRUE(r.Get(3));
         }},
        {"update required in any letter case",
         [](vqserver::UserAccount& u) {
             u.availableVersion = "9.1.2";
             u.installUrl = "https://example.invalid/setup";
             u.updateRequired = "tRuE";
         },
         [](const CVostInternetSession& s, const UserRoles&, const UserAccountInfo&) {
             // The update offer is kept on the session, not in the account data.
             EXPECT_EQ(s.m_strAvailableVersion, "9.1.2");
             EXPECT_EQ(s.m_strInstallURL, "https://example.invalid/setup");
             EXPECT_TRUE(s.m_bUpdateRequired);
         }},
    };
    // Each round adds "demo" again with other settings and relies on the newest account being the
    // one in force. Session, roles and account are created afresh, so nothing a previous case
    // filled in can satisfy a check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vqserver::UserAccount user = vqserver::Account("demo", "demo");
        c.set(user);
        server.AddUser(user);
        auto session = NewSession();
        UserRoles roles;
        UserAccountInfo account;
        // On a failure the session's message is printed, which tells more than the status alone.
        ASSERT_EQ(Logon(*session, roles, account), 200) << session->m_strMessage;
        c.check(*session, roles, account);
    }
    // A refused log-on still hands out what it got: the server's reason.
    vqserver::UserAccount refused = vqserver::Account("demo", "demo");
    // The reason for the refusal is expected in the account's passwordMessage, although the log-on
    // itself returns 401.
    refused.unauthorizedMessage = "Account disabled";
    server.AddUser(refused);
    auto session = NewSession();
    UserRoles roles;
    UserAccountInfo account;
    EXPECT_EQ(Logon(*session, roles, account, "demo", "wrong"), 401);
    EXPECT_EQ(account.passwordMessage, "Account disabled");
}

TEST_P(SessionCommands, FeaturesStatusesEntitiesAndFacilities)
{
    vqserver::ArchiveTestServer& server = StartServer();
    vqserver::ServerFeatures features;
    // Only some features are set here. The others keep the test server's defaults, which is why
    // MultipleImagesDownload and ServerStudyStatusList are expected to be true further down.
    features.holdUnholdStudy = false;
    features.sendImagesBackToServer = true;
    features.checkUpdates = false;
    server.SetFeatures(features);
    // READ leaves its study flag and display name at their defaults; the client is expected to
    // report the flag as true and to show "READ" as the display name.
    vqserver::StudyStatusEntry read{"READ"};
    read.order = true;
    read.unread = false;
    vqserver::StudyStatusEntry unread{"UNREAD"};
    unread.study = false;
    unread.unread = true;
    unread.notScheduled = true;
    server.SetStudyStatuses({read, unread});
    // The fields here are name, entity title, organisation and node. The client stores the last
    // two the other way round, as the checks on entities[1] show.
    server.SetApplicationEntities({{"Room 1", "AE_ONE", "Org A", "node1"}, {"Room 2", "AE_TWO", "Org B", "node2"}});
    vqserver::Site north;
    north.name = "North";
    north.description = "North site";
    // Six one-letter parts make it visible which part lands in which text of the facility.
    north.addressParts = {"a", "b", "c", "d", "e", "f"};
    north.contactPhone = "111";
    north.otherPhone = "222";
    north.faxNumber = "333";
    north.options = "opt";
    north.sendOption = "send";
    north.locations = {{"ER", "North", "Emergency", "444", "555", "er@example.invalid", "YES"}};
    vqserver::Site south;
    south.name = "South";
    // An empty third part and no fifth or sixth part test how the joined address copes with gaps.
    south.addressParts = {"1", "2", "", "4"};
    server.SetSites({north, south});

    auto session = NewSession();
    const int port = server.Port();
    ServerFeatures got;
    ASSERT_TRUE(session->RequestServerFeatures("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, got));
    EXPECT_TRUE(got.MultipleImagesDownload) << "\"True\" in mixed case reads as true";
    EXPECT_FALSE(got.HoldUnholdStudy);
    EXPECT_TRUE(got.SendImagesBackToServer);
    EXPECT_FALSE(got.CheckUpdates);
    EXPECT_TRUE(got.ServerStudyStatusList);

    // The list starts with three blank entries, so a size of 2 afterwards proves that the request
    // replaces the content and does not append to it.
    std::vector<StudyStatusDesc> statuses(3);
    ASSERT_TRUE(
        session->RequestServerStudyStatuses("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, statuses));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].name, "READ");
    EXPECT_EQ(statuses[0].displayName, "READ");
    EXPECT_TRUE(statuses[0].StatusOrder);
    EXPECT_TRUE(statuses[0].StatusStudy);
    EXPECT_FALSE(statuses[0].StatusUnread);
    EXPECT_EQ(statuses[1].name, "UNREAD");
    EXPECT_FALSE(statuses[1].StatusStudy);
    EXPECT_TRUE(statuses[1].StatusUnread);
    EXPECT_TRUE(statuses[1].StatusNotScheduled);

    std::vector<LocationDesc> entities;
    ASSERT_TRUE(session->RequestVostLocations("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, entities));
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[1].texts[0], "Room 2");
    EXPECT_EQ(entities[1].texts[1], "AE_TWO");
    // Node comes before organisation here, the reverse of the order in which the server was given
    // them.
    EXPECT_EQ(entities[1].texts[2], "node2");
    EXPECT_EQ(entities[1].texts[3], "Org B");
    // A second request gives the list again, not twice.
    ASSERT_TRUE(session->RequestVostLocations("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, entities));
    EXPECT_EQ(entities.size(), 2u);

    std::vector<LocationDesc> locations;
    std::vector<FacilityDesc> facilities;
    // One request fills both lists: the facilities, each with its own locations, and a flat list
    // of the locations.
    ASSERT_TRUE(session->RequestPatientLocations("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false,
                                                 locations, facilities));
    ASSERT_EQ(facilities.size(), 2u);
    const FacilityDesc& n = facilities[0];
    EXPECT_EQ(n.texts[0], "North");
    // The site's name fills the first two texts, so the description follows only at index 2.
    EXPECT_EQ(n.texts[1], "North");
    EXPECT_EQ(n.texts[2], "North site");
    // This text joins the third to fifth address parts with a comma and a space: "c", "d" and "e"
    // give "c, d, e".
    EXPECT_EQ(n.texts[3], "c, d, e");
    // The six parts also appear singly in texts 4 to 9: i = 0 compares texts[4] with "a", and i =
    // 5 compares texts[9] with "f".
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(n.texts[4 + i], std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(n.texts[10], "111");
    EXPECT_EQ(n.texts[11], "222");
    EXPECT_EQ(n.texts[12], "333");
    EXPECT_EQ(n.texts[13], "opt");
    EXPECT_EQ(n.texts[14], "send");
    ASSERT_EQ(n.locations.size(), 1u);
    EXPECT_EQ(n.locations[0].texts[0], "ER");
    // The location's second field is found at index 3, and the remaining ones follow in the order
    // the server was given them.
    EXPECT_EQ(n.locations[0].texts[3], "North");
    EXPECT_EQ(n.locations[0].texts[4], "Emergency");
    EXPECT_EQ(n.locations[0].texts[5], "444");
    EXPECT_EQ(n.locations[0].texts[6], "555");
    EXPECT_EQ(n.locations[0].texts[7], "er@example.invalid");
    EXPECT_EQ(n.locations[0].texts[8], "YES");
    EXPECT_EQ(facilities[1].texts[3], "4") << "empty parts add no separator";
    // Index 9 is the sixth address part, which South does not have, so it must be empty.
    EXPECT_EQ(facilities[1].texts[9], "");
    // Only North has a location, so the flat list holds one entry.
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].texts[0], "ER");

    // A failed request leaves the lists alone, except the status list, which it empties.
    vqserver::FaultRule rule;
    // The rule names no command and sets times to 0, and the test relies on it failing each of the
    // four different requests that follow.
    rule.kind = vqserver::FaultKind::Status;
    rule.status = 500;
    rule.times = 0;
    server.AddFault(rule);
    EXPECT_FALSE(session->RequestVostLocations("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, entities));
    // The two entries from the earlier successful request must survive the failure.
    EXPECT_EQ(entities.size(), 2u);
    EXPECT_FALSE(session->RequestPatientLocations("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false,
                                                  locations, facilities));
    EXPECT_EQ(facilities.size(), 2u);
    EXPECT_FALSE(session->RequestServerFeatures("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, got));
    EXPECT_FALSE(
        session->RequestServerStudyStatuses("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false, statuses));
    // An empty list after a failure keeps the caller from using statuses of an earlier answer.
    EXPECT_TRUE(statuses.empty());
}

TEST_P(SessionCommands, LogoutForgetsTheCookieEvenWithoutAnAnswer)
{
    vqserver::ArchiveTestServer& server = StartServer();
    auto session = NewSession();
    UserRoles roles;
    UserAccountInfo account;
    ASSERT_EQ(Logon(*session, roles, account), 200);
    // The cookie is looked up by host and user through a static function, so it outlives a single
    // request and can be checked without the session object.
    EXPECT_FALSE(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo").empty());
    EXPECT_EQ(session->LogoutVostServer("VostQuil", "127.0.0.1", server.Port(), Verb(), "demo", "demo", false), 200);
    EXPECT_TRUE(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo").empty());
    // The log-out must end the session on the server too, not just drop the client's cookie.
    EXPECT_TRUE(server.SessionOf("demo").empty());

    // The same session object has to be able to log on again after a log-out. This also stores a
    // new cookie for the second half to lose.
    ASSERT_EQ(Logon(*session, roles, account), 200);
    EXPECT_FALSE(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo").empty());
    // The port is read while the server is still running, so that the log-out goes to an address
    // where nobody answers any more.
    const int port = server.Port();
    server.Stop();
    // The caller learns of the failure from the status, yet the cookie must be gone all the same;
    // otherwise a later request could present a session the user has already left.
    EXPECT_NE(session->LogoutVostServer("VostQuil", "127.0.0.1", port, Verb(), "demo", "demo", false), 200);
    EXPECT_TRUE(CVostInternetSession::StoredJSessionId("127.0.0.1", "demo").empty());
}
