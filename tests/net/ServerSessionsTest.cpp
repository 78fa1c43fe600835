// The server session registry: counts per (server, user, password), and the log-out of the
// sessions nobody uses any more, seen in the archive test server's request log.

#include "net/ServerSessions.h"
#include "tests/common/LogCapture.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace vqtest;

// Gives each test control over the list of servers that the registry's log-out pass looks its
// entries up in. The tests register and unregister sessions, run LogoutUnusedServerSessions() and
// then compare the counts with the requests the archive test server logged.
class ServerSessionsTest : public NetManagerFixture {
protected:
    void UseServers(std::vector<ServerInfo> servers)
    {
        // The lambda keeps its own copy of the vector, so the source still works after the
        // caller's list has gone.
        SetAllServersSource([servers] { return servers; });
    }
};

TEST_F(ServerSessionsTest, CountsPerServerUserAndPassword)
{
    IncrementServerSession("Archive", "demo", "one");
    IncrementServerSession("Archive", "demo", "one");
    // Two increments less one decrement leave a count of 1.
    DecrementServerSession("Archive", "demo", "one");
    EXPECT_EQ(GetServerSessionCount("Archive", "demo", "one"), 1);

    // The same user with another password is another session; case matters.
    IncrementServerSession("Archive", "demo", "two");
    IncrementServerSession("archive", "demo", "one");
    // The entries are Archive/demo/one, Archive/demo/two and archive/demo/one, which makes three.
    EXPECT_EQ(GetServerSessionEntryCount(), 3u);

    DecrementServerSession("Archive", "nobody", "x");
    // Decrementing an unknown key creates no entry: -1 means "not registered", while 0 means
    // "registered but unused".
    EXPECT_EQ(GetServerSessionCount("Archive", "nobody", "x"), -1);
    DecrementServerSession("Archive", "demo", "two");
    // The second decrement meets a count of 0 and leaves it there. It must not reach -1, which
    // would read as a missing entry.
    DecrementServerSession("Archive", "demo", "two");
    EXPECT_EQ(GetServerSessionCount("Archive", "demo", "two"), 0);

    // The texts are hashed apart: "ab"+"c" is not "a"+"bc".
    IncrementServerSession("ab", "c", "");
    EXPECT_EQ(GetServerSessionCount("a", "bc", ""), -1);
}

TEST_F(ServerSessionsTest, OnlyTheLastLogOutEndsTheSessionOnTheServer)
{
    vqserver::ArchiveTestServer& server = StartServer();
    server.AddUser(vqserver::Account("reader", "s3cret-pw"));
    ServerInfo archive = Record("Archive", server, false);
    archive.userName = "reader";
    archive.password = "s3cret-pw";
    UseServers({archive});
    LogCapture log(dir_);

    RegisterServerSession(&archive);  // the current server
    RegisterServerSession(&archive);  // a frame's server list
    // Two registrations less one leave 1, so the pass below must send nothing.
    UnregisterServerSession(&archive);
    LogoutUnusedServerSessions();
    EXPECT_TRUE(Requests(server, kWebLogout).empty());
    EXPECT_EQ(GetServerSessionCount("Archive", "reader", "s3cret-pw"), 1);

    // The count is now 0, so the pass sends one log-out and drops the entry, after which the count
    // reads -1.
    UnregisterServerSession(&archive);
    LogoutUnusedServerSessions();
    const auto logouts = Requests(server, kWebLogout);
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts.front().user, "reader");
    EXPECT_EQ(GetServerSessionCount("Archive", "reader", "s3cret-pw"), -1);

    // With the entry gone, another pass has nothing to end and the request count stays at 1.
    LogoutUnusedServerSessions();
    EXPECT_EQ(Requests(server, kWebLogout).size(), 1u);
    EXPECT_EQ(log.Text().find("s3cret-pw"), std::string::npos);
}

TEST_F(ServerSessionsTest, DicomAndForgottenServersGoWithoutARequestButLoseTheirSites)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    ServerInfo dicom = Record("Modality", server, false, SERVER_TYPE_DICOM);
    dicom.sites = {SiteDesc{"Ward", "", {}, {}, "ward"}};
    StartServices(&archive);
    ASSERT_TRUE(NetManager::AddServer(&dicom, "demo", "demo"));
    ASSERT_EQ(NetManager::GetFacilities().size(), 2u);  // its site and the server itself

    UseServers({archive, dicom});
    RegisterServerSession(&dicom);
    UnregisterServerSession(&dicom);
    // "Gone" is not in the list given to UseServers, so its unused entry has no server record to
    // log out from.
    IncrementServerSession("Gone", "demo", "demo");
    DecrementServerSession("Gone", "demo", "demo");
    LogoutUnusedServerSessions();

    EXPECT_TRUE(server.RequestLog().empty());
    EXPECT_TRUE(NetManager::GetFacilities().empty());
    // Both entries are dropped even though neither led to a request.
    EXPECT_EQ(GetServerSessionEntryCount(), 0u);
}

TEST_F(ServerSessionsTest, FindServerByNameTakesNicknameOrNicknameAndPort)
{
    ServerInfo first;
    first.nickname = "Archive";
    first.port = 8080;
    ServerInfo second;
    second.nickname = "Other";
    // The null pointer stands first, so each lookup has to step over it.
    const std::vector<const ServerInfo*> servers{nullptr, &first, &second};
    // Unlike the session keys above, nicknames match in any letter case.
    EXPECT_EQ(FindServerByName("archive", servers), &first);
    EXPECT_EQ(FindServerByName("Archive:8080", servers), &first);
    // When a port is given it must match as well: 8081 is not 8080.
    EXPECT_EQ(FindServerByName("Archive:8081", servers), nullptr);
    EXPECT_EQ(FindServerByName("Other", servers), &second);
    EXPECT_EQ(FindServerByName("None", servers), nullptr);
}

}  // namespace
