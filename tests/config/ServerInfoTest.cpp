/*
 * Checks the server entry type and the free functions that work on lists of such entries, all in
 * memory and without an INI file. Server names are compared without regard to letter case, while
 * site and study status names must match exactly. List functions that take an index accept one out
 * of range and answer with false or a default entry. The login functions take no list argument and
 * work on the shared global list, so the test that fills it also empties it.
 */
#include "config/ServerInfo.h"

#include <gtest/gtest.h>

TEST(ServerInfo, DefaultsDescribeAndNames)
{
    ServerInfo s;
    EXPECT_EQ(s.type, SERVER_TYPE_HTTP);
    EXPECT_EQ(s.callingAETitle, "VOST_PV01");
    EXPECT_EQ(s.calledAETitle, "SERVER01");
    EXPECT_EQ(s.multipleImageDownload, 1);
    EXPECT_TRUE(s.acceptUpdates);
    EXPECT_EQ(s.GetHttpVerb(), "POST");
    EXPECT_EQ(s.GetRetrieveMethod(), "C_GET");

    s.nickname = "pacs1";
    s.host = "archive";
    s.port = 8080;
    s.servicePath = "srv/path";
    s.verb = 1;
    s.accessMethod = 2;
    EXPECT_EQ(s.Describe(), "Protocol:HTTP Host:archive Port:8080 servletPath:srv/path");
    EXPECT_EQ(s.GetHttpVerb(), "GET");
    EXPECT_EQ(s.GetRetrieveMethod(), "C_MOVE");

    // A name matches as the nickname alone or as nickname:port, with letter case ignored.
    // "PACS1:8080" fits the port set above, "pacs1:80" names another port, and a trailing blank or
    // an empty name matches nothing.
    struct Case {
        const char* name;
        bool named;
    } cases[] = {{"pacs1", true}, {"PACS1", true},        {"PACS1:8080", true}, {"pacs1:80", false},
                 {"pacs", false}, {"pacs1:8080 ", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(s.IsNamed(c.name), c.named) << c.name;

    ServerInfo offline;
    offline.type = SERVER_TYPE_OFFLINE;
    offline.nickname = kOfflineServerName;
    EXPECT_EQ(offline.Describe(), "Protocol:Off-line Host: Port:0");
    // A type outside the known kinds leaves the protocol text empty, but the rest of the line is
    // still built.
    offline.type = 9;
    EXPECT_EQ(offline.Describe(), "Protocol: Host: Port:0");
}

TEST(ServerInfo, ListOperationsHandOutCopies)
{
    ServerInfoList list(3);
    list[0].nickname = "Off-line";
    list[1].nickname = "A";
    list[2].nickname = "B";
    list[2].port = 81;
    list[2].hidden = true;
    list[2].facilities.resize(1);
    list[2].facilities[0].texts[1] = "Clinic";

    ServerInfo copy = GetServerAt(list, 2);
    // The nested facilities are copied too, so this edit reaches the list only through SetServerAt
    // below.
    copy.facilities[0].texts[1] = "Changed";
    EXPECT_EQ(list[2].facilities[0].texts[1], "Clinic");
    EXPECT_TRUE(SetServerAt(list, 2, copy));
    EXPECT_EQ(list[2].facilities[0].texts[1], "Changed");
    EXPECT_FALSE(SetServerAt(list, 3, copy));
    EXPECT_EQ(GetServerAt(list, -1).nickname, "");
    EXPECT_EQ(GetServerAt(list, 3).callingAETitle, "VOST_PV01");

    EXPECT_EQ(FindServerIndexByName(list, "b:81"), 2);
    EXPECT_EQ(FindServerIndexByName(list, "C"), -1);
    EXPECT_EQ(FindServerIndexByName({}, "A"), -1);
    ServerInfo found;
    // The preset nickname shows that a failed lookup leaves the output entry untouched.
    found.nickname = "unchanged";
    EXPECT_FALSE(GetServerByName(list, "C", found));
    EXPECT_EQ(found.nickname, "unchanged");
    EXPECT_TRUE(GetServerByName(list, "a", found));
    EXPECT_EQ(found.nickname, "A");
    // Three entries minus the hidden "B" gives 2; the off-line entry counts as visible.
    EXPECT_EQ(GetVisibleServerCount(list), 2);

    ServerInfoList target(5);
    CopyServerList(target, list);
    EXPECT_EQ(target.size(), 3u);
    // Copying a list onto itself must keep its entries, so the target cannot simply be cleared
    // first.
    CopyServerList(target, target);
    EXPECT_EQ(target.size(), 3u);
    EXPECT_TRUE(RemoveServerAt(target, 0));
    // Two entries are left after the first removal, so index 2 is now past the end.
    EXPECT_FALSE(RemoveServerAt(target, 2));
    EXPECT_EQ(target[0].nickname, "A");

    FacilityDesc a, b;
    a.locations.resize(1);
    b.locations.resize(1);
    EXPECT_TRUE(a.Equals(b));
    b.locations[0].texts[8] = "x";
    EXPECT_FALSE(a.Equals(b));
    b.locations.clear();
    EXPECT_FALSE(a.Equals(b));
}

TEST(ServerInfo, CurrentSiteLookups)
{
    ServerInfo s;
    EXPECT_EQ(s.FindSite("any"), -1);
    EXPECT_FALSE(s.GetCurrentSiteFlag());
    EXPECT_FALSE(s.IsDeliverySite());
    UserDesc site;
    site.name = "north";
    site.firstFlag = true;
    site.type = "delivery_mordalix";
    s.users.push_back(site);
    s.currentSite = "north";
    EXPECT_EQ(s.FindSite("north"), 0);
    EXPECT_EQ(s.FindSite("North"), -1);
    EXPECT_TRUE(s.GetCurrentSiteFlag());
    EXPECT_FALSE(s.GetCurrentSiteFlag2());
    EXPECT_TRUE(s.IsDeliverySite());
    site.secondFlag = true;
    s.UpdateSite(site);
    EXPECT_TRUE(s.GetCurrentSiteFlag2());
    UserDesc other;
    other.name = "south";
    // UpdateSite replaces a site it finds by name, as with "north" above. An unknown name is not
    // appended, so the count stays 1.
    s.UpdateSite(other);
    EXPECT_EQ(s.users.size(), 1u);
}

TEST(ServerInfo, GlobalListLogin)
{
    ServerInfo s;
    s.nickname = "G";
    GlobalServerList().push_back(s);
    SetServerLogin("g", "doctor", "pw", "north");
    ASSERT_NE(FindGlobalServer("G"), nullptr);
    EXPECT_EQ(FindGlobalServer("G")->userName, "doctor");
    ClearServerLogin("G");
    EXPECT_EQ(FindGlobalServer("G")->password, "");
    SetServerLogin("nobody", "x", "y", "z");  // no entry: nothing changes
    // The list outlives this test, so the entry is taken out again before other tests can see it.
    GlobalServerList().clear();
    EXPECT_EQ(FindGlobalServer("G"), nullptr);
}

TEST(ServerInfo, MergeStudyStatusesTakesDefaultsAndAppendsNewOnes)
{
    auto status = [](const char* name, bool isDefault, bool unread) {
        StudyStatusDesc s;
        s.name = name;
        s.isDefault = isDefault;
        s.StatusUnread = unread;
        return s;
    };
    ServerInfo server;
    server.studyStatuses = {status("READ", false, false), status("NEW", true, true)};
    // "READ" is already there and "new" differs from "NEW" by case, so two of the three statuses
    // are appended: 2 + 2 = 4.
    server.MergeStudyStatuses({status("READ", true, true), status("new", false, false), status("HOLD", false, true)});
    ASSERT_EQ(server.studyStatuses.size(), 4u);
    EXPECT_TRUE(server.studyStatuses[0].isDefault);      // the flag is taken ...
    EXPECT_FALSE(server.studyStatuses[0].StatusUnread);  // ... and nothing else
    EXPECT_TRUE(server.studyStatuses[1].isDefault);      // "new" is another name
    EXPECT_EQ(server.studyStatuses[2].name, "new");
    EXPECT_EQ(server.studyStatuses[3].name, "HOLD");
    EXPECT_TRUE(server.studyStatuses[3].StatusUnread);
}
