/*
 * Checks the server set functions on lists built in memory. A comma-separated text is split into
 * names, validation then compares those names with the server list, and the default lookup picks
 * one index across servers and sets together. Validation and the lookup change the lists they are
 * given: they drop names and set or clear marks.
 */
#include "config/ServerList.h"
#include "config/ServerSet.h"

#include <gtest/gtest.h>

namespace {

// Builds an entry that can be found by its nickname or nickname:port; the host differs from the
// nickname so that a match by host would show.
ServerInfo Server(const std::string& nickname, int port = 80, int type = SERVER_TYPE_HTTP)
{
    ServerInfo s;
    s.nickname = nickname;
    s.host = nickname + ".example";
    s.port = port;
    s.type = type;
    return s;
}

ServerInfo Offline()
{
    ServerInfo s;
    s.type = SERVER_TYPE_OFFLINE;
    s.nickname = kOfflineServerName;
    return s;
}

}  // namespace

TEST(SplitNameList, DoubledCommasTrailingCommasAndBlanks)
{
    // Pairs of commas are read from the left as one literal comma and a single comma separates
    // names. "A,,,B" is therefore "A" plus a literal comma, then a separator, then "B".
    struct Case {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"A,B,,C", {"A", "B,C"}}, {"A,", {"A"}},   {",A,B", {"", "A", "B"}}, {"A, B", {"A", " B"}}, {"", {}},
        {"A,,", {"A,"}},          {",,A", {",A"}}, {"A,,,B", {"A,", "B"}},
    };
    for (const Case& c : cases) {
        // The old content must be replaced, not added to.
        std::vector<std::string> names{"left over"};
        SplitNameList(c.text, names);
        EXPECT_EQ(names, c.names) << "text: " << c.text;
    }
}

TEST(ServerSets, ValidationDropsUnknownNamesAndMarksTheFirstDefaultSet)
{
    ServerInfoList servers{Offline(), Server("A"), Server("B", 8080)};
    ServerSetList sets(3);
    sets[0].nickname = "first";
    sets[0].isDefault = true;
    SplitNameList("b:8080,nobody,,A", sets[0].servers);
    // The leading comma yields an empty name, which matches no server and is dropped.
    SplitNameList(",A", sets[0].archiveServers);
    sets[1].nickname = "empty";
    SplitNameList("x,y", sets[1].servers);
    sets[2].nickname = "later default";
    sets[2].isDefault = true;
    SplitNameList("A", sets[2].servers);

    ValidateServerSets(sets, &servers);
    EXPECT_EQ(sets[0].servers, (std::vector<std::string>{"b:8080"}));  // "nobody,A" is one unknown name
    EXPECT_EQ(sets[0].archiveServers, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(sets[1].servers.empty());
    EXPECT_TRUE(servers[2].startupMark);
    EXPECT_FALSE(servers[1].startupMark);  // a default on a later set marks nothing

    ValidateServerSets(sets, nullptr);  // no list: nothing happens
    EXPECT_EQ(GetServerSetAt(sets, 5).nickname, "");
    EXPECT_FALSE(RemoveServerSetAt(sets, 3));
    // Removing the middle set moves "later default" from index 2 to 1.
    EXPECT_TRUE(RemoveServerSetAt(sets, 1));
    EXPECT_EQ(GetServerSetAt(sets, 1).nickname, "later default");
}

TEST(GetDefaultServerIndex, FirstMarkWinsSetsCountAfterServersAndFallbacks)
{
    {
        ServerInfoList servers{Offline(), Server("A"), Server("B")};
        // With no mark anywhere the flag chooses the fallback: false gives index 0, true passes
        // over the off-line entry to index 1. The chosen server is marked as default.
        EXPECT_EQ(GetDefaultServerIndex(&servers, nullptr, false), 0);
        EXPECT_TRUE(servers[0].isDefault);
    }
    {
        ServerInfoList servers{Offline(), Server("A"), Server("B")};
        EXPECT_EQ(GetDefaultServerIndex(&servers, nullptr, true), 1);
        EXPECT_TRUE(servers[1].isDefault);
    }
    {
        ServerInfoList servers{Offline(), Server("A"), Server("B")};
        servers[1].isDefault = servers[2].isDefault = true;
        ServerSetList sets(2);
        sets[0].isDefault = sets[1].isDefault = true;
        // A marked server wins over marked sets. Each list keeps its first mark and loses the
        // later one.
        EXPECT_EQ(GetDefaultServerIndex(&servers, &sets, false), 1);
        EXPECT_FALSE(servers[2].isDefault);
        EXPECT_TRUE(sets[0].isDefault);
        EXPECT_FALSE(sets[1].isDefault);
    }
    {
        ServerInfoList servers{Offline(), Server("A")};
        ServerSetList sets(2);
        sets[1].isDefault = true;
        // Sets are numbered after the servers: 2 servers + set index 1 = 3. Without a server list
        // the same set is 1.
        EXPECT_EQ(GetDefaultServerIndex(&servers, &sets, true), 3);
        EXPECT_EQ(GetDefaultServerIndex(nullptr, &sets, false), 1);
    }
    {
        ServerInfoList onlyOffline{Offline()};
        // An off-line entry alone is no default, whatever the flag says.
        EXPECT_EQ(GetDefaultServerIndex(&onlyOffline, nullptr, false), -1);
        EXPECT_EQ(GetDefaultServerIndex(&onlyOffline, nullptr, true), -1);
        ServerInfoList empty;
        EXPECT_EQ(GetDefaultServerIndex(&empty, nullptr, true), -1);
    }
}
